#include "apps/vornek/UserSession.h"

#include "apps/vornek/Login.h"
#include "apps/vornek/WebSessionMgr.h"
#include "framework/pages/VIRN_HTML.h"
#include "framework/pages/VIRN_Session.h"
#include "platform/db/ADODB.h"
#include "platform/vcl/ModuleDescription.h"

TUserSession::TUserSession(TfWebSessionMgr* AOwner) : TComponent(AOwner) {
    session_ = new TVIRN_Session(this);
    session_->SetName("Session");
    session_->SetTimeOutLength(AOwner->SessionMgr()->DefaultSessionTimeout());

    connection_ = new TADOConnection(this);
    connection_->SetName("Connection");
    connection_->SetLoginPrompt(false);
    connection_->SetConnectionString(AOwner->ConnectionString());

    try {
        pageModule_ = CreateModule<TfLogin>(this, TfLogin::Description());
        TVIRN_HTML* body = pageModule_->HTML1();
        session_->SetMainBody(body);
        body->SetSession(session_);

        // The settings file, when it names a database, decides where the dictionary is read from;
        // otherwise the query's own connection string does.
        TADOQuery* query = pageModule_->ADOQuery1();
        if (!connection_->ConnectionString().empty()) query->SetConnection(connection_);
        query->Open();
    } catch (...) {
        FreeParts();
        throw;
    }
}

TUserSession::~TUserSession() {
    FreeParts();
}

void TUserSession::FreeParts() {
    // The page module's bodies point at the session, which cannot reach them to clear that itself.
    if (pageModule_)
        for (int i = 0; i < pageModule_->ComponentCount(); ++i)
            if (auto* body = dynamic_cast<TVIRN_Body*>(pageModule_->Components(i))) body->SetSession(nullptr);
    delete session_;
    delete pageModule_;
    DestroyComponents();
}

void TUserSession::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (AComponent == session_) session_ = nullptr;
    if (AComponent == connection_) connection_ = nullptr;
    if (AComponent == pageModule_) pageModule_ = nullptr;
}
