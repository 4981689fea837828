// The application's session module: the one module of an extension that holds its session manager.
// An application registers how to make it, once, at namespace scope:
//
//   const bool registered = VIRN_RegisterSessionModule(
//       [] { return CreateModule<TfWebSession>(nullptr, ModuleDescription("UfWebSession")); });
//
// The framework makes it when the server has loaded the extension (GetExtensionVersion), after
// every class registration of the module has run, so its description can name any framework
// class; until then requests get the not-registered answer. Then every embedded description that
// no module was made from yet (the page modules') is read and checked (CheckModuleDescriptions), so
// a fault in one fails the start-up with its file and line. It is freed when the server ends the
// extension (TerminateExtension), after the manager's termination handler, or when the module is
// unloaded.
#pragma once

#include <functional>

#include "platform/vcl/Component.h"

bool VIRN_RegisterSessionModule(std::function<TComponent*()> create);

// The session module made by the registered step, or none before start-up and after shut-down.
TComponent* VIRN_SessionModule();
