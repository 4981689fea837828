// The field dictionary's session module: one per loaded module, holding the session manager
// SessionMgr and the database settings every session connects with.
//
// The framework creates it when the server has loaded the module, after setting the module's code
// page to CP950 (see WebSessionMgr.cpp). Its creation event DataModuleCreate sets the date format
// and reads "vornek.ini" from the module's folder; from then on the manager serves every request. For each
// new visitor the manager's create-session handler makes a TUserSession, owned by this module, whose session
// it returns; the destroy-session handler frees that holder again.
//
// Sessions start on request threads and end on the garbage thread at the same time, under
// different manager locks, so the two handlers share a lock of their own around the list of
// holders; and a holder coming or going is not passed on to the other holders, whose pages belong
// to the threads serving their visitors.
#pragma once

#include <mutex>
#include <string>

#include "framework/session/VIRN_SessionMgr.h"
#include "platform/vcl/Component.h"

class TModuleDescription;

class TfWebSessionMgr : public TComponent {
  public:
    // The description the module is created from, WebSessionMgr.vdf.
    static const TModuleDescription& Description();
    // The settings file, looked for in the module folder.
    static const std::string SettingsFileName;

    explicit TfWebSessionMgr(TComponent* AOwner) : TComponent(AOwner) {}
    // Destroys the manager first: it frees every remaining session through the destroy-session
    // handler, so each holder goes exactly once and while the handler still exists.
    ~TfWebSessionMgr() override;

    TVIRN_SessionMgr* SessionMgr() const;

    // The manager's module folder, ending in a delimiter; set by DataModuleCreate.
    const std::string& ModuleFolder() const { return moduleFolder_; }
    // The connection string built from the settings file; empty without one. It may hold the
    // database password: never log it.
    const std::string& ConnectionString() const { return connectionString_; }

    // Runs once the description has been read (bound to DataModuleCreate).
    TNotifyEvent OnCreate;

    // Handlers bound by the description.
    void DataModuleCreate(TObject* Sender);
    void SessionMgrCreateSession(TVIRN_Session*& NewSession, TVIRN_CustomRequest* Request);
    void SessionMgrDestroySession(TVIRN_Session* Session);

    // Tells only the manager of changes among the module's components (see the class comment).
    void Notification(TComponent* AComponent, TOperation Operation) override;

  protected:
    void Loaded() override;

  private:
    std::string moduleFolder_;
    std::string connectionString_;  // secret: may hold the password
    std::mutex holdersLock_;        // the owned holders, added and freed on different threads
};
