// The session module of the layouts example: one per loaded module, holding the session manager.
// For every new visitor its create-session handler makes a page module (TLayoutsPages, without
// owner) and returns its session; the destroy-session handler frees that page module again.
#pragma once

#include <string>

#include "framework/session/VIRN_SessionMgr.h"
#include "platform/vcl/Component.h"

class TLayoutsSession : public TComponent {
  public:
    explicit TLayoutsSession(TComponent* AOwner) : TComponent(AOwner) {}
    // Destroys the manager (and with it every session) while the handlers it calls still exist.
    ~TLayoutsSession() override { DestroyComponents(); }

    // Handlers bound by the description.
    void SessionMgrCreateSession(TVIRN_Session*& NewSession, TVIRN_CustomRequest* Request);
    void SessionMgrDestroySession(TVIRN_Session* Session);
};
