#include "framework/session/VIRN_SessionModule.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "framework/request/VIRN_ISAPI.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ModuleDescription.h"

namespace {

std::unique_ptr<TComponent>& SessionModule() {
    static std::unique_ptr<TComponent> module;
    return module;
}

// A deployment names each host's own settings file in VIRN_SITE_SETTINGS: every session manager of
// the session module that keeps its settings nowhere else loads them from that INI file, from the
// section named after the module's file ("quillet.so" reads [quillet]). A file that cannot be read
// stops the module's start, rather than letting a site run with the defaults of another.
void LoadSiteSettings(TComponent& module) {
    const char* file = std::getenv("VIRN_SITE_SETTINGS");
    if (!file || !*file) return;
    for (int i = 0; i < module.ComponentCount(); ++i) {
        auto* manager = dynamic_cast<TVIRN_SessionMgr*>(module.Components(i));
        if (!manager || manager->Storage() != storeNone) continue;
        if (::access(file, R_OK) != 0)
            throw Exception("The site settings file " + std::string(file) +
                            " (VIRN_SITE_SETTINGS) cannot be read");
        manager->SetStorage(storeIniFile);
        manager->SetStoragePath(file);
        manager->SetSectionName(ChangeFileExt(manager->ModuleFile(), ""));
        manager->LoadSettings();
    }
}

// Each manager's session store is opened once its settings are final; a store that cannot be
// opened stops the module's start with a message that names it.
void OpenSessionStores(TComponent& module) {
    for (int i = 0; i < module.ComponentCount(); ++i)
        if (auto* manager = dynamic_cast<TVIRN_SessionMgr*>(module.Components(i)))
            manager->OpenSessionStore();
}

}  // namespace

bool VIRN_RegisterSessionModule(std::function<TComponent*()> create) {
    RegisterModuleLifetime(
        [create = std::move(create)] {
            std::unique_ptr<TComponent> module(create());
            LoadSiteSettings(*module);
            // The page modules are made at the first visits; their descriptions are read now, in
            // the module's code page, so that a fault in one stops the module where it loads.
            CheckModuleDescriptions();
            OpenSessionStores(*module);
            SessionModule() = std::move(module);
        },
        [] { SessionModule().reset(); });
    return true;
}

TComponent* VIRN_SessionModule() {
    return SessionModule().get();
}
