/*
 * Registers a factory for the session module and supplies the two handlers through which its
 * manager makes and frees a visitor's pages. The manager deals only in sessions, so the page
 * module is reached through the session's owner.
 */
#include "examples/layouts/LayoutsSession.h"

#include "examples/layouts/LayoutsPages.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

const std::string TLayoutsSession::Description = R"(object LayoutsSession: TLayoutsSession
  object SessionMgr: TVIRN_SessionMgr
    OnCreateSession = SessionMgrCreateSession
    OnDestroySession = SessionMgrDestroySession
    SiteName = 'Layouts example'
    DefaultSessionTimeout = 600
    CheckTimeoutInterval = 60
  end
end
)";

namespace {

[[maybe_unused]] const auto kRegistration =
    TClassRegistrar<TLayoutsSession, TComponent>("TLayoutsSession")
        .Handler("SessionMgrCreateSession", &TLayoutsSession::SessionMgrCreateSession)
        .Handler("SessionMgrDestroySession", &TLayoutsSession::SessionMgrDestroySession);

[[maybe_unused]] const bool kRegistered = VIRN_RegisterSessionModule(
    [] { return CreateModule<TLayoutsSession>(nullptr, TLayoutsSession::Description); });

}  // namespace

void TLayoutsSession::SessionMgrCreateSession(TVIRN_Session*& NewSession, TVIRN_CustomRequest*) {
    // Without an owner, the page module lives until the destroy handler deletes it.
    NewSession = CreateModule<TLayoutsPages>(nullptr, TLayoutsPages::Description)->Session();
}

void TLayoutsSession::SessionMgrDestroySession(TVIRN_Session* Session) {
    // The session is a component of the page module, so deleting its owner frees the session and
    // its pages together.
    delete Session->Owner();
}
