// The session manager: turns the stream of HTTP requests of one extension module into per-user
// sessions.
//
// The application places exactly one TVIRN_SessionMgr on its session module and gives it at least
// OnCreateSession (build a page module without owner and return its session) and OnDestroySession
// (free that page module). The manager registers itself with the extension entry when it is
// created, so every request of the module reaches ServeRequest:
//
//   mgr->OnCreateSession = [](TVIRN_Session*& session, TVIRN_CustomRequest*) {
//       session = (new TMyPageModule(nullptr))->Session();
//   };
//   mgr->OnDestroySession = [](TVIRN_Session* session) { delete session->Owner(); };
//
// For each request it reads the session identifier the browser sent back ("_VIRN_SESSIONID":
// identifier in decimal, ":", body name; a field wins over the cookie), checks the session key
// cookie issued with the session under a name of its own ("_VIRN_SESSIONKEY_" + identifier), and
// hands the request to that session under its request lock. A request that would change a session
// and that the browser marks as coming from another origin is refused with 403. Without a live
// session it authenticates the visitor when asked to, may send the visitor to a route site, applies
// the session limits (answering a busy page) and creates a session.
// Every failure becomes the manager's error page. A garbage thread ends idle sessions.
//
// Locks nest in the order create lock, session table lock, destroy lock; the authentication lock and
// the small lock of the variables and the route index are taken alone. A session is never destroyed
// while a request uses it.
//
// The manager also registers a metrics handler with the entry, which reports to the server's
// metrics page sessions_live (sessions in the table), sessions_created, sessions_expired (ended by
// the time-out) and sessions_refused (turned away by the limits); it reads atomic figures only, so
// it never waits for a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/VIRN_Context.h"
#include "framework/core/VIRN_Storage.h"
#include "framework/pages/VIRN_Variables.h"
#include "framework/request/VIRN_Uploads.h"
#include "framework/session/VIRN_Admin.h"
#include "framework/session/VIRN_SesStat.h"
#include "framework/session/VIRN_Snapshot.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Thread.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Component.h"

class TVIRN_Session;
class TVIRN_CustomRequest;
class TVIRN_CustomResponse;
class TVIRN_SessionMgr;
class TVIRN_SessionKeeper;
struct TVIRN_Metric;

// How a route site is chosen.
enum TVIRN_RouteHow { rhRandom, rhRoundRobin };
// When new visitors are sent to a route site.
enum TVIRN_RouteWhen { rwNever, rwWhenFull, rwAllways };

// The background thread of a session manager: waits CheckTimeoutInterval seconds on the manager's
// stop event, runs a garbage-collection pass, and again, until the manager stops it. A failed pass
// is logged and the thread goes on; a new interval restarts the wait.
class TGarbageThread : public TThread {
  public:
    explicit TGarbageThread(TVIRN_SessionMgr* manager) : manager_(manager) {}
    ~TGarbageThread() override;

    TVIRN_SessionMgr* Manager() const { return manager_; }
    // Passes run so far (failed ones included).
    int PassCount() const { return passCount_.load(); }

  protected:
    void Execute() override;

  private:
    TVIRN_SessionMgr* manager_;
    std::atomic<int> passCount_{0};
};

// A named counter of the manager; Saved ones are kept with the settings.
struct TVIRN_Sequence {
    std::string Name;
    std::int32_t Value = 0;
    bool Saved = false;
};

class TVIRN_SessionMgr : public TComponent, public TVIRN_StorageSettings, public IVIRN_SiteContext {
  public:
    using TTerminateEvent = TEventHandler<bool(int Flags)>;
    using TSessionEvent = TEventHandler<void(TVIRN_Session* Session)>;
    using TCreateSessionEvent = TEventHandler<void(TVIRN_Session*& NewSession, TVIRN_CustomRequest* Request)>;
    using TCreateGuestSessionEvent =
        TEventHandler<void(TVIRN_Session*& NewSession, bool TriedToBeAdmin, TVIRN_CustomRequest* Request)>;
    using TAuthenticateEvent = TEventHandler<void(const std::string& RemoteHost, const std::string& UserName,
                                                  const std::string& Password, bool& Authenticated)>;
    using TValidateRequestEvent =
        TEventHandler<void(TVIRN_CustomRequest* Request, TVIRN_CustomResponse* Response, bool& Accept)>;
    using TInvalidSessionEvent = TEventHandler<void(TObject* Sender, bool& CreateNew)>;
    using TExceptionEvent = TEventHandler<void(TObject* Sender, Exception& E, bool& Handled)>;
    using TGarbageCollectionEvent = TEventHandler<void(TVIRN_SessionMgr* SesMgr)>;

    // The text Version always reads.
    static const std::string VersionText;
    // SessionIDName (the identifier field, query key and cookie) comes with IVIRN_SiteContext.
    // The start of the name of the cookie that carries a session's key; the session's identifier in
    // decimal follows (SessionKeyCookieName).
    static const std::string SessionKeyPrefix;
    // A browser keeps at most this many key cookies of one module: a new session beyond them
    // expires the cookie of the browser's oldest session.
    static constexpr int MaxKeyCookies = 16;
    // The sequence every manager registers at creation (not saved).
    static const std::string ImageSequenceName;

    // Registers the request, termination and metrics handlers with the extension entry and starts
    // the garbage thread.
    explicit TVIRN_SessionMgr(TComponent* AOwner);
    // Stops the garbage thread, frees the statistics, destroys every remaining session through
    // OnDestroySession and removes the registrations with the entry.
    ~TVIRN_SessionMgr() override;

    // --- Published properties -----------------------------------------------------------------

    // Record response times and sizes; setting it true the first time creates the statistics store.
    bool GatherStatistics() const { return gatherStatistics_.load(); }
    void SetGatherStatistics(bool on);
    // Also record the network time the browser measured.
    bool NetworkStatistics() const override { return networkStatistics_; }
    void SetNetworkStatistics(bool on) { networkStatistics_ = on; }
    // Stored only; no request is measured against it.
    int MaxRequestSize() const { return maxRequestSize_; }
    void SetMaxRequestSize(int size) { maxRequestSize_ = size; }
    // Seconds between two garbage-collection passes. A change restarts the garbage thread's current
    // wait, so the new interval counts from the change.
    int CheckTimeoutInterval() const { return checkTimeoutInterval_.load(); }
    void SetCheckTimeoutInterval(int seconds);
    // Whether the passes run at all.
    bool GarbageCollection() const { return garbageCollection_.load(); }
    void SetGarbageCollection(bool on) { garbageCollection_ = on; }
    // Manager variables, name=value lines substituted into every answer. Change them while requests
    // run only through SetVariable.
    TStrings& Variables() { return variables_; }
    void SetVariables(const TStrings& lines);
    // Named on the error page.
    const std::string& WebAdministrator() const override { return webAdministrator_; }
    void SetWebAdministrator(const std::string& text) { webAdministrator_ = text; }
    // Named on the busy pages and the error page; the realm of the Basic challenge.
    const std::string& SiteName() const override { return siteName_; }
    void SetSiteName(const std::string& name) { siteName_ = name; }
    // 0 to 255, the high byte of every session identifier; -1 draws one when the manager is loaded.
    // Other values raise Exception "SiteID must be between -1 to 255.".
    int SiteID() const override { return siteID_; }
    void SetSiteID(int id);
    // Administrator credentials and the request log; cleared when that component is freed.
    TVIRN_Admin* Admin() const { return admin_; }
    void SetAdmin(TVIRN_Admin* admin);
    // Seconds; given to a new session whose TimeOutLength is negative.
    int DefaultSessionTimeout() const { return defaultSessionTimeout_; }
    void SetDefaultSessionTimeout(int seconds) { defaultSessionTimeout_ = seconds; }
    // Below 0: no limit; 0: no new sessions; above 0: at most this many sessions.
    int MaxConcurrentSessions() const { return maxConcurrentSessions_; }
    void SetMaxConcurrentSessions(int count) { maxConcurrentSessions_ = count; }
    // Above 0: at most this many sessions per user name.
    int MaxIdenticalUser() const { return maxIdenticalUser_; }
    void SetMaxIdenticalUser(int count) { maxIdenticalUser_ = count; }
    // End older sessions of the same user name instead of refusing the new one.
    bool AutoLogoutOldIdenticalUser() const { return autoLogoutOldIdenticalUser_; }
    void SetAutoLogoutOldIdenticalUser(bool on) { autoLogoutOldIdenticalUser_ = on; }
    // Random session numbers (from the secure source) instead of a counter.
    bool RandomSessionID() const { return randomSessionID_; }
    void SetRandomSessionID(bool on) { randomSessionID_ = on; }
    // Addresses of cooperating sites, one a line.
    TStrings& RouteSites() { return routeSites_; }
    void SetRouteSites(const TStrings& lines) { routeSites_.Assign(lines); }
    TVIRN_RouteHow RouteHow() const { return routeHow_; }
    void SetRouteHow(TVIRN_RouteHow how) { routeHow_ = how; }
    TVIRN_RouteWhen RouteWhen() const { return routeWhen_; }
    void SetRouteWhen(TVIRN_RouteWhen when) { routeWhen_ = when; }
    // Page lines answered when an identifier names no live session; empty: the error page.
    TStrings& HTMLTimeOut() { return htmlTimeOut_; }
    void SetHTMLTimeOut(const TStrings& lines) { htmlTimeOut_.Assign(lines); }
    // Copied into every new session's Info.
    const std::string& Info() const { return info_; }
    void SetInfo(const std::string& text) { info_ = text; }
    // Always VersionText; assignments are ignored.
    const std::string& Version() const { return VersionText; }
    void SetVersion(const std::string&) {}
    // Marker style of Variables.
    TVIRN_VariableType VariableType() const { return variableType_; }
    void SetVariableType(TVIRN_VariableType type) { variableType_ = type; }
    // Check the session key cookie on every request of a session (on by default).
    bool CheckSessionKey() const { return checkSessionKey_; }
    void SetCheckSessionKey(bool on) { checkSessionKey_ = on; }
    // When set, the HTML and WML content types carry "; charset=" + this.
    const std::string& Charset() const { return charset_; }
    void SetCharset(const std::string& charset) { charset_ = charset; }
    // Where sessions are kept beyond the process: empty (in memory only), "file:FOLDER" or
    // "postgresql:CONNECTION" (shared by several sites). The
    // environment variable VIRN_SESSION_STORE, when set, overrides it for every manager of the
    // process. Read by OpenSessionStore.
    const std::string& SessionStore() const { return sessionStore_; }
    void SetSessionStore(const std::string& store) { sessionStore_ = store; }
    // The path under which a front publishes this site (/site1), where a site sharing the store
    // sends the visitors of sessions this site holds. Read by OpenSessionStore.
    const std::string& SitePrefix() const { return sitePrefix_; }
    void SetSitePrefix(const std::string& prefix) { sitePrefix_ = prefix; }
    // With a store, seconds of idleness after which a session lives only in the store until its
    // next request; 0: never.
    int IdleToStore() const { return idleToStore_.load(); }
    void SetIdleToStore(int seconds) { idleToStore_ = seconds; }
    // The uploads one session may hold at once: files, and their bytes together; below 0 no limit. A
    // request of a live session that would take it past either answers 413, and its files are
    // removed. Files a handler moved away no longer count.
    int MaxSessionUploads() const { return maxSessionUploads_; }
    void SetMaxSessionUploads(int count) { maxSessionUploads_ = count; }
    std::int64_t MaxSessionUploadSize() const { return maxSessionUploadSize_; }
    void SetMaxSessionUploadSize(std::int64_t bytes) { maxSessionUploadSize_ = bytes; }

    // Events; each is optional and checked before it is called. OnCreateSession and
    // OnDestroySession are needed by every application.
    TTerminateEvent OnTerminate;                    // asked when the server wants to unload the module
    TSessionEvent OnFirstSession;                   // after the first session of the manager's life
    TCreateSessionEvent OnCreateSession;            // creates a session for a new visitor
    TCreateSessionEvent OnCreateAdminSession;       // creates a session for an authenticated administrator
    TCreateGuestSessionEvent OnCreateGuestSession;  // for a visitor whose credentials were refused
    TSessionEvent OnDestroySession;                 // frees a session that ended, with its page module
    TAuthenticateEvent OnAuthenticate;              // checks Basic credentials of every new session
    TValidateRequestEvent OnValidateRequest;        // may refuse a request before anything else happens
    TInvalidSessionEvent OnInvalidSession;          // the identifier names no live session
    TExceptionEvent OnException;                    // before the error page is built
    TGarbageCollectionEvent OnGarbageCollection;    // every garbage-collection pass

    // --- Run-time state and operations --------------------------------------------------------

    // The extension module's file name without directory, and its directory ending in a delimiter.
    const std::string& ModuleFile() const override { return moduleFile_; }
    TVIRN_SessionMgr* AsManager() override { return this; }
    const std::string& ModuleDirectory() const { return moduleDirectory_; }
    // The statistics store; none until GatherStatistics was first set.
    TVIRN_SesStat* Statistics() const { return statistics_.load(); }
    TGarbageThread& GarbageThread() const { return *garbageThread_; }

    // The request handler registered with the entry.
    void ServeRequest(TVIRN_CustomRequest* request, TVIRN_CustomResponse* response);
    // The termination handler: the answer of OnTerminate (true without one); the manager then
    // destroys itself whatever the answer.
    bool HandleTerminate(int flags);

    // The name of the cookie that carries the key of the session with that identifier.
    static std::string SessionKeyCookieName(std::int32_t id);

    // The first session in the table with that site and number, or none.
    TVIRN_Session* FindSession(int site, int number) const;
    int SessionCount() const;
    // Sessions whose user name (trimmed, lower-cased) equals name (trimmed, lower-cased).
    int CountUserSessions(const std::string& name) const;
    // Walks the sessions of that user name from the newest: keeps the first keep of them and ends
    // the others. A session busy with a request is left for the next call.
    void LogoutUserSessions(const std::string& name, int keep);
    // Calls OnDestroySession under the destroy lock, then removes the uploads the session still
    // holds; raises Exception when it is not assigned.
    void DestroySession(TVIRN_Session* session);
    // When the session is marked as ending and neither a request nor the garbage collection uses it:
    // removal from the table, OnLogoff, DestroySession.
    void CloseEndedSession(TVIRN_Session* session);

    // Sets name=value in Variables, replacing the first line of that name or appending one.
    void SetVariable(const std::string& name, const std::string& value);
    // Text with the markers of Variables replaced; unchanged while Variables is empty. A start marker
    // without an end stays text: the answer holds more than the author wrote.
    std::string SubstituteVariables(const std::string& text) const;

    // The next route site by RouteHow; empty when RouteWhen is rwNever or there are none.
    std::string NextRouteSite();
    // Answers a 302 to NextRouteSite; leaves the response unchanged when there is none.
    void RedirectToRouteSite(const std::string& userName, TVIRN_CustomResponse* response);

    // One garbage-collection pass (run by the garbage thread): trims the statistics, asks
    // OnGarbageCollection, then ends every idle session whose OnTimeOut does not veto it. Sessions
    // busy with a request are left for the next pass. A pass that ends many sessions gives the
    // memory they held back to the system. The handlers run with no manager lock held
    // (each session's own request lock is held around its handlers), so they may call back.
    void CollectGarbage();

    // The named counters. SetSequence raises a counter to value (it never goes down) or appends a
    // new one; a counter once marked saved stays saved. A name holding ":" raises Exception.
    void SetSequence(const std::string& name, std::int32_t value, bool saved);
    std::vector<TVIRN_Sequence> Sequences() const;
    // Frees every sequence (the manager's destruction).
    void ClearSequences();

    // Opens the session store that VIRN_SESSION_STORE or SessionStore names, once, when the module
    // starts (after its settings were loaded). Raises Exception naming the store when it cannot be
    // opened, or when its folder may be written by others.
    void OpenSessionStore();
    // The open session store's side, or none.
    TVIRN_SessionKeeper* Keeper() const { return keeper_.get(); }

    // The settings in the store of Storage (VIRN_Settings.cpp): limits, names, routing and time-outs,
    // then the saved sequences; OnSave or OnLoad between the two. Loading raises, naming the store
    // and the value, when a value cannot be read.
    void SaveSettings();
    void LoadSettings();

  protected:
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    friend class TGarbageThread;
    friend class TVIRN_SessionKeeper;

    // One row of the session table.
    struct TEntry {
        TVIRN_Session* Session;
        std::int32_t ID;  // the session's identifier, kept here so look-ups touch no session
        // Requests that found the session and have not finished with it; they change it under the
        // shared table lock, everything else reads it holding the lock alone.
        std::atomic<int> Users;
        TVIRN_SessionKind Kind = skVisitor;  // the create event that made it
        bool Authenticated = false;          // its user's credentials were checked
        std::uint64_t Layout = 0;            // with a session store: what it was built from (Keeper's Layout)
        // With a session store: changed since the writer last took it; the request that raises
        // it queues the session for writing.
        std::atomic<bool> Dirty{false};
        // With a store that several sites share: the heartbeat's lapse count when this site last
        // knew it held the session (TVIRN_Heartbeat).
        std::atomic<std::uint64_t> Confirmed{0};
    };
    using TTable = std::list<TEntry>;
    // What one request knows about the session it serves.
    struct TServed;

    // Steps of ServeRequest that may raise; the caller turns a failure into the error answer.
    void ServeIdentified(TServed& served, TVIRN_CustomRequest* request, TVIRN_CustomResponse* response);
    void SetServerApp(const std::string& scriptName);
    // A request of a live session; true when it was an AJAX call answered by a control.
    bool ServeSession(TServed& served, const std::string& bodyName, TVIRN_CustomRequest* request,
                      TVIRN_CustomResponse* response);
    void StartSession(TServed& served, TVIRN_CustomRequest* request, TVIRN_CustomResponse* response);
    // The session (locked by the caller) produces the answer, in the response's lines or, when
    // nothing (an event, the end of a stateless session, the statistics) looks at them before the
    // manager's substitution, in served.Page, with whether it may hold a marker of the manager's
    // style; returns the processing time its current body's page posted, or a negative value.
    double RunSession(TVIRN_Session* session, const std::string& bodyName, TVIRN_CustomRequest* request,
                      TVIRN_CustomResponse* response, bool statistics, TServed& served);
    // Gives the request's uploads to its session (locked by the caller); false, with the response
    // set to 413, when they would take the session past its limits.
    bool AdoptUploads(TVIRN_Session* session, TVIRN_CustomRequest* request, TVIRN_CustomResponse* response);
    // The uploads the session holds, which the manager forgets: its destruction removes them no
    // longer. A session stored away leaves them on disk so, for its snapshot names them.
    TVIRN_Uploads TakeUploads(const TVIRN_Session* session);
    // Gives a restored session, before any request can find it, the uploads its snapshot named.
    void GiveUploads(const TVIRN_Session* session, TVIRN_Uploads uploads);
    // The files the session holds, for its snapshot (its request lock held by the caller).
    std::vector<TVIRN_UploadedFile> UploadsOf(const TVIRN_Session* session);
    // Basic credentials of the request into AuthUser and AuthPassword; false without them.
    static bool ReadBasicCredentials(TVIRN_CustomRequest* request);
    // The request's credentials are the administrator component's (never while its password is empty).
    bool IsAdministrator(const TVIRN_CustomRequest* request) const;
    // The statistics page for the administrator, else the Basic challenge.
    void ServeStatistics(TVIRN_CustomRequest* request, TVIRN_CustomResponse* response);
    bool Authenticate(TVIRN_CustomRequest* request, TVIRN_CustomResponse* response, bool adminRequest,
                      bool& isAdmin);
    // Applies the session limits; true when the answer is a busy page or a redirect.
    bool LimitReached(TVIRN_CustomRequest* request, TVIRN_CustomResponse* response);
    // The session of that identifier when its key matches, marked as used by one more request.
    // With unconfirmed, that is set when another site may have taken the session over since this
    // one last knew it held it (the keeper's Confirm tells).
    TVIRN_Session* AcquireSession(std::int32_t id, const TVIRN_CustomRequest* request,
                                  bool* unconfirmed = nullptr);
    // Ends one request's use of a session; true when the caller must now close the session (it was
    // ending and this was its last request; it has been removed from the table). With a store, a
    // session that goes on is marked changed unless changed is false.
    bool ReleaseSession(TVIRN_Session* session, bool changed = true);
    // OnLogoff and DestroySession of a session already removed from the table; it is destroyed
    // also when OnLogoff raises.
    void FinishEndedSession(TVIRN_Session* session);
    // DestroySession of each session, already removed from the table and called with no manager
    // lock held; a failing destroy handler is logged and the others still run.
    // The memory they held goes back to the system when many were freed, unless giveBack is false
    // (a caller that frees more in parts calls GiveMemoryBack once for all).
    void DestroyRemoved(const std::vector<TVIRN_Session*>& sessions, bool giveBack = true) noexcept;
    // Gives the memory of freed sessions back to the system when they were many: the allocator would
    // otherwise keep it for later sessions, however long none come. It walks the whole heap, and
    // stops other threads' allocations while it does: once for many sessions, never for each.
    static void GiveMemoryBack(std::size_t freed) noexcept;
    // "DestroySession not defined for " + Name.
    [[noreturn]] void RaiseNoDestroyHandler() const;
    // Counts the new session and gives its number (under the create lock).
    std::int32_t NextSessionNumber();
    // A random number not in use (RandomSessionID).
    std::int32_t NewSessionNumber() const;
    // Whether the request offers the session's key under the session's key cookie name: the one
    // place that decides whether a browser holds a session. Constant time in the key; no allocation.
    bool SessionKeyMatches(const TVIRN_Session& session, const TVIRN_CustomRequest* request) const;
    // Expires, in the answer, the key cookies the browser sent that name no live session of theirs
    // (ended, timed out, or planted), and beyond MaxKeyCookies those of its oldest sessions. The
    // cookie of the session keep is left alone.
    void ExpireStaleKeyCookies(const TVIRN_CustomRequest* request, TVIRN_CustomResponse* response,
                               std::optional<std::int32_t> keep) const;
    // Sets a key cookie of that name in the answer; an empty key expires it.
    static void SetKeyCookie(const std::string& name, const std::string& key,
                             const TVIRN_CustomRequest* request, TVIRN_CustomResponse* response);
    // A request that would change a session (it names one or carries a body) from another origin:
    // answers 403 and logs it (at most once a minute); true when it did.
    bool RefuseForeignOrigin(bool namesSession, const TVIRN_CustomRequest* request,
                             TVIRN_CustomResponse* response);
    // Whether a session in the table, or one being built, has that number (the table lock is held).
    bool NumberInUse(std::int32_t number) const;
    // Sessions in the table plus those being built: of everyone, or of one user name.
    int SlotsTaken() const;
    int SlotsTaken(const std::string& name) const;
    // Sessions in the table of that normalised user name (the table lock is held).
    int CountInTable(const std::string& wanted) const;
    // Gives up the slot reserved for a session being built under that number (the table lock is held).
    void EraseSlot(std::int32_t number);
    // The failure path: OnException, else the error page.
    void Fail(Exception& e, const TServed& served, TVIRN_CustomRequest* request,
              TVIRN_CustomResponse* response);
    void ErrorPage(const Exception& e, const TServed& served, const TVIRN_CustomRequest* request,
                   TVIRN_CustomResponse* response) const;
    void LogErrorPage(const Exception& e, const TServed& served) const;
    void BusyPage(TVIRN_CustomResponse* response, const std::string& text) const;
    void RecordStatistics(TDateTime start, const std::string& user, const std::string& label,
                          TVIRN_CustomRequest* request, TVIRN_CustomResponse* response);
    std::string ContentTypeFor(const TVIRN_CustomRequest* request) const;
    // The table row of a session, or the end (the table lock is held).
    TTable::iterator FindEntry(const TVIRN_Session* session);
    // Appends and removes rows, keeping the index (the table lock is held).
    void AddEntry(TVIRN_Session* session, int users, TVIRN_SessionKind kind = skVisitor,
                  bool authenticated = false, std::uint64_t layout = 0);
    // ended: the session leaves for good (its snapshot goes), rather than to the store.
    void RemoveEntry(TTable::iterator entry, bool ended = true);
    bool Logs(TVIRN_Logging level) const;
    // The metrics handler: the session figures below, read without a lock.
    void ReportMetrics(std::vector<TVIRN_Metric>& metrics) const;
    // Reports a failure that has no request to answer: to the Admin log while it logs, else to
    // standard error.
    void LogFailure(const std::string& what) noexcept;

    std::atomic<bool> gatherStatistics_{false};
    bool networkStatistics_ = false;
    int maxRequestSize_ = -1;
    std::atomic<int> checkTimeoutInterval_{60};
    std::atomic<bool> garbageCollection_{true};
    TStringList variables_;  // guarded by sharedLock_ while requests run
    mutable std::shared_ptr<const TStringList> variablesSnapshot_;  // what requests substitute
    mutable std::atomic<bool> variablesChanged_{true};              // the snapshot must be taken again
    // The SERVERAPP value Variables has held since its last change, or none: a request bringing
    // that script name leaves Variables alone without taking the lock. The texts it points to are
    // kept (one per script name seen, guarded by sharedLock_) until the manager goes.
    std::atomic<const std::string*> serverApp_{nullptr};
    std::vector<std::unique_ptr<const std::string>> serverApps_;
    std::string webAdministrator_ = "the WEB administrator";
    std::string siteName_ = "zeqVIRN";
    int siteID_ = 0;
    TVIRN_Admin* admin_ = nullptr;
    int defaultSessionTimeout_ = 600;
    int maxConcurrentSessions_ = -1;
    int maxIdenticalUser_ = -1;
    bool autoLogoutOldIdenticalUser_ = false;
    bool randomSessionID_ = false;
    TStringList routeSites_;
    TVIRN_RouteHow routeHow_ = rhRandom;
    TVIRN_RouteWhen routeWhen_ = rwNever;
    TStringList htmlTimeOut_;
    std::string info_;
    TVIRN_VariableType variableType_ = virnVarTypeStandard;
    bool checkSessionKey_ = true;
    std::string charset_;
    std::string sessionStore_;
    std::string sitePrefix_;
    std::atomic<int> idleToStore_{0};
    std::unique_ptr<TVIRN_SessionKeeper> keeper_;  // with a session store; made by OpenSessionStore
    int maxSessionUploads_ = 1000;
    std::int64_t maxSessionUploadSize_ = std::int64_t{1} << 30;

    std::string moduleFile_;
    std::string moduleDirectory_;
    TTable table_;  // live sessions in creation order; guarded by tableLock_
    std::unordered_map<std::int32_t, TTable::iterator> index_;  // table_ rows by identifier
    std::int32_t sessionCounter_ = 0;                           // guarded by createLock_
    // A session being built outside the create lock: its number and the user name it counts for.
    struct TSlot {
        std::int32_t Number;
        std::string User;  // normalised
    };
    std::vector<TSlot> slots_;                       // reserved under the create lock; guarded by tableLock_
    std::atomic<std::size_t> liveSessions_{0};       // table_.size(), for readers that take no lock
    std::atomic<std::uint64_t> sessionsCreated_{0};  // sessions that entered the table
    std::atomic<std::uint64_t> sessionsExpired_{0};  // sessions ended by the garbage pass's time-out
    std::atomic<std::uint64_t> sessionsRefused_{0};  // new visitors turned away by the limits
    std::atomic<std::uint64_t> foreignRefused_{0};   // requests from another origin since the last log line
    std::atomic<std::int64_t> foreignLogAfter_{0};   // steady-clock seconds before which none is logged
    // Requests answered by the live session they named; on a line of its own, as every request
    // of every thread adds to it.
    alignas(64) std::atomic<std::uint64_t> sessionRequests_{0};
    int routeIndex_ = -1;                              // guarded by sharedLock_
    std::unique_ptr<TVIRN_SesStat> statisticsStore_;   // owns the store; created once
    std::atomic<TVIRN_SesStat*> statistics_{nullptr};  // published after creation
    std::vector<TVIRN_Sequence> sequences_;            // guarded by sequenceLock_
    mutable TCriticalSection createLock_;
    // Shared by requests that find a live session and by those that let go of one that goes on, so
    // that concurrent requests never wait on one another for it; held alone by everything else.
    mutable std::shared_mutex tableLock_;
    // Re-entrant: a destroy handler may end further sessions through DestroySession.
    mutable std::recursive_mutex destroyLock_;
    mutable TCriticalSection authLock_;
    mutable TCriticalSection sharedLock_;  // variables and route index
    mutable TCriticalSection sequenceLock_;
    mutable TCriticalSection statisticsLock_;  // creation of the store
    // The uploads each session holds. The lock guards the map only: a session's list is used by its
    // requests, which take turns, and by its destruction, when no request has it.
    std::mutex uploadLock_;
    std::unordered_map<const TVIRN_Session*, TVIRN_Uploads> uploads_;
    TEvent stopEvent_;                   // auto-reset; ends the garbage thread's wait
    std::atomic<bool> stopping_{false};  // the wait ended for good: the thread finishes
    std::unique_ptr<TGarbageThread> garbageThread_;
};
