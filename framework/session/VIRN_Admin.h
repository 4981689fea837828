// The administrator component: the credentials an administrator logs in with and the session
// manager's request log.
//
// Place one on the session module and point the manager's Admin property at it. A visitor who asks
// for the query text "admin" and sends Basic credentials matching AdminUser and AdminPassword
// (compared without regard to case) gets an administrator session through the manager's
// OnCreateAdminSession. While Logging reads true, the manager writes the events of level AutoLog
// to LogFile, one dated line each:
//
//   admin->SetLogFile("/var/log/quillet/requests.log");
//   admin->SetLogging(true);
//   admin->SetAutoLog(logLevel1);
//   admin->WriteLog("REQ:User %s (%s) authenticated", {user, host});
//
// The password is a secret: it is never logged or shown, and the log never receives it.
#pragma once

#include <initializer_list>
#include <string>

#include "framework/core/VIRN_Storage.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Component.h"

// Which manager events are logged; each level includes the lower ones.
enum TVIRN_Logging {
    logNothing,
    logLevel1,  // authentication outcomes and redirects to route sites
    logLevel2,  // also session creation and every request of a session
    logAll,     // also the header and field lists of every request
};

class TVIRN_Admin : public TComponent, public TVIRN_StorageSettings {
  public:
    static const std::string DefaultLogoutHTML;

    explicit TVIRN_Admin(TComponent* AOwner);
    // Saves the settings first when AutoSave is set.
    ~TVIRN_Admin() override;

    // Administrator user name, compared without regard to case.
    const std::string& AdminUser() const { return adminUser_; }
    void SetAdminUser(const std::string& name) { adminUser_ = name; }
    // Administrator password; while it is empty no administrator log-in succeeds.
    const std::string& AdminPassword() const { return adminPassword_; }
    void SetAdminPassword(const std::string& password) { adminPassword_ = password; }
    // A page text for applications to show on log-out; the framework does not read it.
    const std::string& LogoutHTML() const { return logoutHTML_; }
    void SetLogoutHTML(const std::string& html) { logoutHTML_ = html; }
    // True only while the stored flag is set and LogFile is not empty.
    bool Logging() const { return logging_ && !logFile_.empty(); }
    void SetLogging(bool on) { logging_ = on; }
    const std::string& LogFile() const { return logFile_; }
    void SetLogFile(const std::string& path) { logFile_ = path; }
    TVIRN_Logging AutoLog() const { return autoLog_; }
    void SetAutoLog(TVIRN_Logging level) { autoLog_ = level; }

    // Appends the current date and time (short date, long time), a blank and the filled format as
    // one line to LogFile while Logging reads true; otherwise does nothing. Creates the file when it
    // is missing; raises Exception when it cannot be written. Safe from any thread.
    void WriteLog(std::string_view format, std::initializer_list<TVarRec> args);
    void WriteLog(std::string_view format, const std::vector<TVarRec>& args);

    // "LogFile", "AdminUser" and "AdminPassword" in the store of Storage, then OnSave or OnLoad. The
    // password is stored encrypted (VIRN_Secret.h); a plain one from an older store is read as it is.
    // Loading raises, naming the store and the value, when a value cannot be read.
    void SaveSettings();
    void LoadSettings();

  protected:
    // Loads the settings when AutoLoad is set.
    void Loaded() override;

  private:
    std::string adminUser_ = "admin";
    std::string adminPassword_;  // secret: never logged
    std::string logoutHTML_ = DefaultLogoutHTML;
    bool logging_ = false;
    std::string logFile_;
    TVIRN_Logging autoLog_ = logNothing;
    TCriticalSection logLock_;  // one log line at a time
};
