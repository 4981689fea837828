// The orders demo's session module: one per loaded module, holding the session manager
// VIRN_SessionMgr1. Its handlers create a page module (TfMainWebModule, without owner) for every new
// visitor and free it again when the session ends.
//
// The framework creates it when the server has loaded the module, after setting the module's code
// page to CP950 (see UfWebSession.cpp); from then on the manager serves every request.
#pragma once

#include <string>

#include "framework/session/VIRN_SessionMgr.h"
#include "platform/vcl/Component.h"

class TModuleDescription;

class TfWebSession : public TComponent {
  public:
    // The description the module is created from, UfWebSession.vdf.
    static const TModuleDescription& Description();

    explicit TfWebSession(TComponent* AOwner) : TComponent(AOwner) {}
    // Destroys the manager (and with it every session) while the handlers it calls still exist.
    ~TfWebSession() override { DestroyComponents(); }

    TVIRN_SessionMgr* VIRN_SessionMgr1() const;

    // Handlers bound by the description.
    void VIRN_SessionMgr1CreateSession(TVIRN_Session*& NewSession, TVIRN_CustomRequest* Request);
    void VIRN_SessionMgr1DestroySession(TVIRN_Session* Session);
};
