// A page module class for snapshot tests: a plain module with one handler, read from a text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/pages/VIRN_Session.h"
#include "platform/vcl/Component.h"

class TSnapModule : public TComponent {
  public:
    using TComponent::TComponent;
    // A handler that events can be bound to by name.
    void Clicked(TObject*) {}
};

// Another module class, whose snapshots a TSnapModule must not take.
class TSnapOtherModule : public TComponent {
  public:
    using TComponent::TComponent;
};

// A TSnapModule (or a TSnapOtherModule, for a text of that class) read from text (which names it and its
// components).
TComponent* ReadSnapModule(const std::string& text);

// What restoring logs, line by line.
struct TLogLines {
    std::vector<std::string> Lines;
    std::function<void(const std::string&)> Sink() {
        return [this](const std::string& line) { Lines.push_back(line); };
    }
};

// The session named "Session" on a module.
TVIRN_Session& SessionOf(TComponent& module);
