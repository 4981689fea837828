/*
 * Registers the two module classes by name during static initialisation, then builds modules of
 * either class from a text and finds the session on them.
 */
#include "tests/unit/session/snapshots/SnapshotFixtures.h"

#include <memory>

#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

namespace {

[[maybe_unused]] const auto registration =
    TClassRegistrar<TSnapModule, TComponent>("TSnapModule").Handler("Clicked", &TSnapModule::Clicked);
[[maybe_unused]] const auto otherRegistration =
    TClassRegistrar<TSnapOtherModule, TComponent>("TSnapOtherModule");

}  // namespace

// The caller owns the result. Until release, the unique_ptr frees the module if ReadComponent
// throws.
TComponent* ReadSnapModule(const std::string& text) {
    std::unique_ptr<TComponent> module;
    if (text.find(": TSnapOtherModule") != std::string::npos)
        module = std::make_unique<TSnapOtherModule>(nullptr);
    else
        module = std::make_unique<TSnapModule>(nullptr);
    ReadComponent(module.get(), text);
    return module.release();
}

TVIRN_Session& SessionOf(TComponent& module) {
    return dynamic_cast<TVIRN_Session&>(*module.FindComponent("Session"));
}
