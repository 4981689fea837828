// A page module class for snapshot tests: a plain module with one handler, read from a text.
#pragma once

#include <string>

#include "framework/pages/VIRN_Session.h"
#include "platform/vcl/Component.h"

class TSnapModule : public TComponent {
public:
    using TComponent::TComponent;
    // A handler that events can be bound to by name.
    void Clicked(TObject*) {}
};

// A TSnapModule read from text (which names it and its components).
TComponent* ReadSnapModule(const std::string& text);

// The session named "Session" on a module.
TVIRN_Session& SessionOf(TComponent& module);
