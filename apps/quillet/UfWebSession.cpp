#include "apps/quillet/UfWebSession.h"

#include <memory>
#include <mutex>

#include "apps/quillet/UfMainWebModule.h"
#include "framework/request/VIRN_ISAPI.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

const std::string TfWebSession::Description = R"(object fWebSession: TfWebSession
  object VIRN_SessionMgr1: TVIRN_SessionMgr
    GatherStatistics = False
    NetworkStatistics = False
    MaxRequestSize = -1
    CheckTimeoutInterval = 60
    GarbageCollection = True
    OnCreateSession = VIRN_SessionMgr1CreateSession
    OnDestroySession = VIRN_SessionMgr1DestroySession
    WebAdministrator = 'the WEB administrator'
    SiteName = 'zeqVIRN'
    SiteID = 0
    DefaultSessionTimeout = 600
    MaxConcurrentSessions = -1
    MaxIdenticalUser = -1
    AutoLogoutOldIdenticalUser = False
    RandomSessionID = False
    RouteHow = rhRandom
    RouteWhen = rwNever
    Storage = storeNone
    AutoLoad = False
    AutoSave = False
    Version = 'zeqVIRN v. 3.0'
    VariableType = virnVarTypeStandard
    Charset = 'BIG5'
  end
end
)";

namespace {

const auto registration = TClassRegistrar<TfWebSession, TComponent>("TfWebSession")
                              .Handler("VIRN_SessionMgr1CreateSession", &TfWebSession::VIRN_SessionMgr1CreateSession)
                              .Handler("VIRN_SessionMgr1DestroySession", &TfWebSession::VIRN_SessionMgr1DestroySession);

// The module's one session module, made by the first request. It cannot be made while the module
// loads: the module's static initialisers run before those of the framework library linked into
// it, so the class registry the description is read with is not complete at that time.
std::unique_ptr<TfWebSession>& SessionModule() {
    static std::unique_ptr<TfWebSession> module;
    return module;
}

std::once_flag created;

// Serves the first request: makes the session module, whose manager then takes over every later
// request, and hands it this one.
[[maybe_unused]] const bool bootstrap = [] {
    RegisterRequestHandler(
        [](TVIRN_CustomRequest* request, TVIRN_CustomResponse* response) {
            std::call_once(created, [] {
                SessionModule().reset(CreateModule<TfWebSession>(nullptr, TfWebSession::Description));
            });
            SessionModule()->VIRN_SessionMgr1()->ServeRequest(request, response);
        },
        &created);
    return true;
}();

}  // namespace

TVIRN_SessionMgr* TfWebSession::VIRN_SessionMgr1() const {
    return dynamic_cast<TVIRN_SessionMgr*>(FindComponent("VIRN_SessionMgr1"));
}

void TfWebSession::VIRN_SessionMgr1CreateSession(TVIRN_Session*& NewSession, TVIRN_CustomRequest*) {
    NewSession = CreateModule<TfMainWebModule>(nullptr, TfMainWebModule::Description)->Client_User_Session();
}

void TfWebSession::VIRN_SessionMgr1DestroySession(TVIRN_Session* Session) { delete Session->Owner(); }
