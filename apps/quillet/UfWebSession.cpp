#include "apps/quillet/UfWebSession.h"

#include "apps/quillet/UfMainWebModule.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/IniFiles.h"
#include "platform/vcl/ModuleDescription.h"
#include "platform/vcl/Properties.h"

const TModuleDescription& TfWebSession::Description() {
    return ModuleDescription("UfWebSession");
}

namespace {

const auto registration =
    TClassRegistrar<TfWebSession, TComponent>("TfWebSession")
        .Handler("VIRN_SessionMgr1CreateSession", &TfWebSession::VIRN_SessionMgr1CreateSession)
        .Handler("VIRN_SessionMgr1DestroySession", &TfWebSession::VIRN_SessionMgr1DestroySession);

// Made when the server has loaded the module; the pages are Big5.
[[maybe_unused]] const bool registered = VIRN_RegisterSessionModule([] {
    SetModuleCodePage("cp950");
    auto* module = CreateModule<TfWebSession>(nullptr, TfWebSession::Description());
    // A deployment's site settings may name the orders database (ConnectString).
    module->VIRN_SessionMgr1()->OnLoad = [](TObject*, const std::string& section, TRegistry*, TIniFile* ini) {
        if (ini) TfMainWebModule::SiteConnectionString() = ini->ReadString(section, "ConnectString", "");
    };
    return module;
});

}  // namespace

TVIRN_SessionMgr* TfWebSession::VIRN_SessionMgr1() const {
    return dynamic_cast<TVIRN_SessionMgr*>(FindComponent("VIRN_SessionMgr1"));
}

void TfWebSession::VIRN_SessionMgr1CreateSession(TVIRN_Session*& NewSession, TVIRN_CustomRequest*) {
    NewSession =
        CreateModule<TfMainWebModule>(nullptr, TfMainWebModule::Description())->Client_User_Session();
}

void TfWebSession::VIRN_SessionMgr1DestroySession(TVIRN_Session* Session) {
    delete Session->Owner();
}
