#include "apps/vornek/WebSessionMgr.h"

#include "apps/vornek/UserSession.h"
#include "apps/vornek/VornekSettings.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_Utils.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ModuleDescription.h"
#include "platform/vcl/Properties.h"

const TModuleDescription& TfWebSessionMgr::Description() {
    return ModuleDescription("WebSessionMgr");
}

const std::string TfWebSessionMgr::SettingsFileName = "vornek.ini";

namespace {

const auto registration =
    TClassRegistrar<TfWebSessionMgr, TComponent>("TfWebSessionMgr")
        .Event("OnCreate", &TfWebSessionMgr::OnCreate)
        .Handler("DataModuleCreate", &TfWebSessionMgr::DataModuleCreate)
        .Handler("SessionMgrCreateSession", &TfWebSessionMgr::SessionMgrCreateSession)
        .Handler("SessionMgrDestroySession", &TfWebSessionMgr::SessionMgrDestroySession);

// Made when the server has loaded the module; the pages are Big5.
[[maybe_unused]] const bool registered = VIRN_RegisterSessionModule([] {
    SetModuleCodePage("cp950");
    return CreateModule<TfWebSessionMgr>(nullptr, TfWebSessionMgr::Description());
});

}  // namespace

TfWebSessionMgr::~TfWebSessionMgr() {
    // Both steps belong in this destructor, while holdersLock_ and the Notification override still
    // exist. Do not hold the lock here: the manager's sessions end through
    // SessionMgrDestroySession, which takes it, and std::mutex cannot be locked twice by one
    // thread.
    delete SessionMgr();
    DestroyComponents();
}

TVIRN_SessionMgr* TfWebSessionMgr::SessionMgr() const {
    return dynamic_cast<TVIRN_SessionMgr*>(FindComponent("SessionMgr"));
}

void TfWebSessionMgr::Loaded() {
    TComponent::Loaded();
    if (OnCreate) OnCreate(this);
}

void TfWebSessionMgr::DataModuleCreate(TObject*) {
    // The grid shows dates as 2024/03/05.
    FormatSettings().ShortDateFormat = "yyyy/mm/dd";

    moduleFolder_ = IncludeTrailingPathDelimiter(SessionMgr()->ModuleDirectory());
    TVornekSettings settings;
    const std::string path = moduleFolder_ + SettingsFileName;
    // A missing file is accepted and leaves an empty connection string and the default product
    // name; a file that exists but cannot be read stops the module's creation.
    if (FileExists(path)) {
        std::string text;
        if (!ReadFileBytes(path, text)) throw Exception("Cannot read the settings file " + path);
        settings.SetText(text);
    }
    // TUserSession takes this string when it is constructed, so a later change through OnLoad
    // reaches only sessions created afterwards.
    connectionString_ = settings.ConnectionString();
    // A deployment's site settings may name the database instead (ConnectString).
    SessionMgr()->OnLoad = [this](TObject*, const std::string& section, TRegistry*, TIniFile* ini) {
        if (!ini) return;
        const std::string site = ini->ReadString(section, "ConnectString", "");
        if (!site.empty()) connectionString_ = site;
    };
    // The deployer's product name is the page title; it is written as UTF-8.
    SessionMgr()->SetVariable("PRODUCTNAME", HtmlEscape(ToModuleCodePage(settings.ProductName())));
}

// The lock covers the whole construction, including opening the page's query, so sessions start
// one at a time. If the constructor raises, NewSession is left unassigned and the lock is
// released.
void TfWebSessionMgr::SessionMgrCreateSession(TVIRN_Session*& NewSession, TVIRN_CustomRequest*) {
    std::lock_guard hold(holdersLock_);
    NewSession = (new TUserSession(this))->Session();
}

void TfWebSessionMgr::SessionMgrDestroySession(TVIRN_Session* Session) {
    std::lock_guard hold(holdersLock_);
    // The session's owner is its TUserSession, not this module; deleting the holder also frees the
    // connection and the page.
    delete Session->Owner();
}

void TfWebSessionMgr::Notification(TComponent* AComponent, TOperation Operation) {
    // Unlike the base class, this does not pass the change on to every owned component: no holder
    // refers to another, and walking their pages would reach objects other threads are using.
    if (Operation == opRemove) RemoveFreeNotification(AComponent);
    TComponent* manager = SessionMgr();
    // The manager is not told of its own removal.
    if (manager && manager != AComponent) manager->Notification(AComponent, Operation);
}
