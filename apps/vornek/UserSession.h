// The field dictionary's per-user holder: the session the manager serves, a database connection
// and the page module, created together for each new visitor and freed together when the session
// ends.
//
//   TVIRN_Session* session = (new TUserSession(sessionModule))->Session();  // create-session
//   delete session->Owner();                                               // destroy-session
//
// The page module's body HTML1 lives on another module than the session, so the holder links the
// two itself: HTML1 becomes the session's main body and serves that session.
#pragma once

#include "platform/vcl/Component.h"

class TADOConnection;
class TfLogin;
class TfWebSessionMgr;
class TVIRN_Session;

class TUserSession : public TComponent {
  public:
    // Creates, in this order, Session (its time-out the manager's default), Connection (not opened;
    // the module's connection string) and PageModule, links HTML1 to the session and opens the
    // page's query. Raises when the query cannot be opened.
    explicit TUserSession(TfWebSessionMgr* AOwner);
    // Frees Session, then PageModule, then the rest.
    ~TUserSession() override;

    TVIRN_Session* Session() const { return session_; }
    TADOConnection* Connection() const { return connection_; }
    TfLogin* PageModule() const { return pageModule_; }

    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    // Session, then PageModule, then the rest.
    void FreeParts();

    TVIRN_Session* session_ = nullptr;      // owned
    TADOConnection* connection_ = nullptr;  // owned
    TfLogin* pageModule_ = nullptr;         // owned
};
