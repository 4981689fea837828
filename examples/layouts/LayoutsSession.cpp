#include "examples/layouts/LayoutsSession.h"

#include "examples/layouts/LayoutsPages.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/vcl/ModuleDescription.h"
#include "platform/vcl/Properties.h"

namespace {

[[maybe_unused]] const auto kRegistration =
    TClassRegistrar<TLayoutsSession, TComponent>("TLayoutsSession")
        .Handler("SessionMgrCreateSession", &TLayoutsSession::SessionMgrCreateSession)
        .Handler("SessionMgrDestroySession", &TLayoutsSession::SessionMgrDestroySession);

[[maybe_unused]] const bool kRegistered = VIRN_RegisterSessionModule(
    [] { return CreateModule<TLayoutsSession>(nullptr, ModuleDescription("LayoutsSession")); });

}  // namespace

void TLayoutsSession::SessionMgrCreateSession(TVIRN_Session*& NewSession, TVIRN_CustomRequest*) {
    NewSession = CreateModule<TLayoutsPages>(nullptr, ModuleDescription("LayoutsPages"))->Session();
}

void TLayoutsSession::SessionMgrDestroySession(TVIRN_Session* Session) {
    // The session is a component of the page module, so deleting its owner frees the session and
    // its pages together.
    delete Session->Owner();
}
