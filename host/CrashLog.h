// The host's last words: a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), in a module's
// handler or anywhere else, writes the signal and a backtrace with symbol names to the log (stderr)
// before the process ends, by that same signal, so that a supervisor sees a failure and restarts it.
//
//   LoadModules();
//   InstallCrashLog();   // once, after the modules are loaded: it notes every object then mapped
//
// The handler uses only async-signal-safe calls and backtrace(), whose unwinder the installation
// loads beforehand: it takes no lock of its own and allocates nothing. It reads
// the symbols of each frame's object from the object's file (the full symbol table when the file
// has one, the dynamic one otherwise), and only when the file is still the one that was loaded;
// otherwise, and for objects mapped after the installation, the frame shows its object and offset.
// Names are printed as Namespace::Class::Method where the mangled form is a plain nested name, and
// in their mangled form otherwise. The main thread gets an alternate signal stack, so that running
// out of stack there is reported too; other threads report what their remaining stack allows.
#pragma once

namespace virnhost {

void InstallCrashLog();

}  // namespace virnhost
