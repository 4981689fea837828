// Upgrading virn-host in place. On SIGHUP the running host starts a new copy of its executable with
// the same command line and hands it the listening sockets as inherited descriptors; the copy loads
// its modules afresh from their files, takes the sockets over instead of binding them, and reports
// back through a pipe once it accepts connections. Only then does the old process stop accepting,
// finish what is in flight, unload its modules and exit; since the sockets never close, no
// connection is refused meanwhile. A copy that fails to start (exits, or is not ready in time) is
// reported, and the old process goes on serving.
//
// The supervisor is told through its notify socket (NOTIFY_SOCKET, when set): READY=1 with the
// serving process's MAINPID once a host accepts connections, RELOADING=1 while an upgrade starts a
// copy, STOPPING=1 at shut-down.
//
//   InheritedSockets inherited = TakeInheritedSockets();   // at start, before any thread runs
//   ...                                                   // bind, or adopt inherited.listen
//   ReportReady(inherited);                               // once connections are accepted
//
//   // on SIGHUP, in the serving process:
//   HostUpgrade upgrade(executable, commandLine, listenFd, metricsFd, [](const UpgradeOutcome& o) { ... });
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace virnhost {

// A hand-over that cannot be used: a descriptor that names no listening socket, a malformed variable.
class EHostUpgradeError : public Exception {
    using Exception::Exception;
};

// What the process that started this one handed over; -1 where nothing was (a host started afresh).
struct InheritedSockets {
    int listen = -1;   // the main listening socket
    int metrics = -1;  // the --metrics-listen socket
    int ready = -1;    // the pipe on which the old process waits for this one to serve
};

// Takes the hand-over from the environment and removes its variables, so that modules and later
// copies do not see them. Calls setenv: only while the process has a single thread.
InheritedSockets TakeInheritedSockets();

// Tells the old process, if there is one, and the supervisor that this process serves now.
void ReportReady(InheritedSockets& inherited);

// Sends state to the supervisor's notify socket; does nothing without NOTIFY_SOCKET.
void NotifySupervisor(std::string_view state);

// The file of the running program, as the process was started from it. A newer file put in its
// place (by rename, as package upgrades do) is what an upgrade starts.
std::string OwnExecutable();

struct UpgradeOutcome {
    bool ready = false;  // the new copy serves; otherwise why says what went wrong
    pid_t pid = -1;      // the new copy's process, or -1 when it could not be started
    std::string why;
};

// One attempt to start a new copy; a thread of its own starts it and waits for its word, then calls
// done once (from that thread). The destructor stops a copy that has not reported and waits for it.
class HostUpgrade {
  public:
    HostUpgrade(std::string executable, std::vector<std::string> commandLine, int listenFd, int metricsFd,
                std::function<void(const UpgradeOutcome&)> done);
    ~HostUpgrade();
    HostUpgrade(const HostUpgrade&) = delete;
    HostUpgrade& operator=(const HostUpgrade&) = delete;

    // The host stops for good: a copy that is starting is stopped too, and done is not called.
    void Cancel() { cancelled_ = true; }

  private:
    void Attempt();
    UpgradeOutcome StartAndWait();

    const std::string executable_;
    const std::vector<std::string> commandLine_;  // argv of this process, passed on unchanged
    const int listenFd_, metricsFd_;              // handed over; metricsFd_ -1 when there is none
    const std::function<void(const UpgradeOutcome&)> done_;
    std::atomic<bool> cancelled_{false};
    std::thread thread_;
};

}  // namespace virnhost
