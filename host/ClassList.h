// virn-host --classes MODULE.so: prints the class reference of an extension module (every class it
// registers, with published properties and events) from its GetExtensionClasses export. The module
// is opened and its static initialisers run, but GetExtensionVersion is never called, so the
// application does not start: no session module, no database, no threads.
//
//   virn-host --classes build/apps/quillet/quillet.so > quillet-classes.txt
#pragma once

#include <iosfwd>
#include <string>

namespace virnhost {

// Writes the reference to out and answers 0; on failure writes the reason to err and answers 1.
int PrintModuleClasses(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace virnhost
