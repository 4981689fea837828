#include "framework/session/VIRN_SessionModule.h"

#include <memory>

#include "framework/request/VIRN_ISAPI.h"

namespace {

std::unique_ptr<TComponent>& SessionModule() {
    static std::unique_ptr<TComponent> module;
    return module;
}

}  // namespace

bool VIRN_RegisterSessionModule(std::function<TComponent*()> create) {
    RegisterModuleLifetime([create = std::move(create)] { SessionModule().reset(create()); },
                           [] { SessionModule().reset(); });
    return true;
}

TComponent* VIRN_SessionModule() { return SessionModule().get(); }
