// The per-user session of a web application.
//
// An application places one TVIRN_Session on each page module, beside the bodies (pages) and the
// controls of that module. The session manager creates a fresh page module for every new browser
// user (through the application's create-session event), keeps the session in its table and hands it
// every later request of that user. The session decides which body handles a request and which body
// answers it, and returns the answer text:
//
//   session->Lock();                       // the manager serialises the requests of one session
//   session->SetRequest(&request);
//   session->SetResponse(&response);
//   std::string page;
//   session->ProcessRequest(bodyName, &request, page);   // empty bodyName: the first request
//   page = session->SubstituteVariables(page);
//   session->Unlock();
//
// The session also carries session variables (substituted into every answer), the browser facts of
// the last request, a hit counter, the time of the last access and the request lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/VIRN_Context.h"
#include "framework/pages/VIRN_Variables.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Component.h"
#include "platform/vcl/Properties.h"

class TVIRN_Body;
class TVIRN_SessionMgr;
class TVIRN_StateReader;
class TVIRN_StateWriter;
class TVIRN_CustomRequest;
class TVIRN_CustomResponse;

// Which render operation of a body answers a request.
enum TVIRN_Produce {
    prodAuto,  // WML for WAP devices (request WapKind 30), HTML for every other browser
    prodHTML,
    prodWML,
};

class TVIRN_Session final : public TComponent, public IVIRN_SessionContext {
  public:
    using TSessionEvent = TEventHandler<void(TVIRN_Session* Session)>;
    using TFirstLogonEvent = TEventHandler<void(const std::string& RemoteHost)>;
    using TLogoffEvent = TEventHandler<void()>;
    using TTimeOutEvent = TEventHandler<void(TVIRN_SessionMgr* SesMgr, int ElapsedTime, bool& AcceptTimeout)>;
    using TGarbageCollectionEvent = TEventHandler<void(TVIRN_SessionMgr* SesMgr)>;
    using TExceptionEvent = TEventHandler<void(TObject* Sender, Exception& E, bool& Handled)>;
    using TRequestEvent = TEventHandler<void(TVIRN_Session* Session, bool First)>;
    using TSaveStateEvent = TEventHandler<void(TVIRN_Session* Session, TVIRN_StateWriter& State)>;
    using TRestoreStateEvent = TEventHandler<void(TVIRN_Session* Session, const TVIRN_StateReader& State)>;

    // The text Version always reads.
    static const std::string VersionText;
    // How long Lock waits for the session by default: 72,000,000 ms (20 hours).
    static constexpr std::uint32_t DefaultLockWaitMs = 72000000;

    explicit TVIRN_Session(TComponent* AOwner);
    ~TVIRN_Session() override;

    // --- Published properties -----------------------------------------------------------------

    // The start page, shown on the first request. Cleared when the body is freed.
    TVIRN_Body* MainBody() const { return mainBody_; }
    void SetMainBody(TVIRN_Body* body);
    // When set, the first request shows this body instead of MainBody. Cleared when the body is freed.
    TVIRN_Body* AuthBody() const { return authBody_; }
    void SetAuthBody(TVIRN_Body* body);
    // Session variables, name=value lines, substituted into every answer. Assigning copies the lines.
    TStrings& Variables() { return variables_; }
    const TStrings& Variables() const { return variables_; }
    void SetVariables(const TStrings& lines) { variables_.Assign(lines); }
    // Idle seconds after which garbage collection may end the session; a negative value is replaced
    // by the manager's default when the session is registered.
    int TimeOutLength() const { return timeOutLength_; }
    void SetTimeOutLength(int seconds) { timeOutLength_ = seconds; }
    // When true, every request runs the request's browser detection and the session keeps the result.
    bool DoDetermineBrowser() const { return doDetermineBrowser_; }
    void SetDoDetermineBrowser(bool on) { doDetermineBrowser_ = on; }
    // Free text; the manager copies its own Info into it when the session is registered.
    const std::string& Info() const { return info_.Get(); }
    void SetInfo(const std::string& text) { info_.Set(text); }
    // When true, the manager ends the session after each request.
    bool Stateless() const { return stateless_; }
    void SetStateless(bool on) { stateless_ = on; }
    // Stored only.
    bool EnableCookies() const { return enableCookies_; }
    void SetEnableCookies(bool on) { enableCookies_ = on; }
    // Always VersionText; assignments are ignored.
    const std::string& Version() const { return VersionText; }
    void SetVersion(const std::string&) {}
    TVIRN_Produce Produce() const { return produce_; }
    void SetProduce(TVIRN_Produce produce) { produce_ = produce; }
    // Marker style of the session variables.
    TVIRN_VariableType VariableType() const { return variableType_; }
    void SetVariableType(TVIRN_VariableType type) { variableType_ = type; }
    // A package-information component: a reference only, cleared when that component is freed. With
    // one set, the package module's direct components are searched for bodies too.
    TComponent* PackageMgr() const { return packageMgr_; }
    void SetPackageMgr(TComponent* component);

    // Events; each is optional and checked before it is called.
    TFirstLogonEvent OnFirstLogon;                // first request, with the request's remote host
    TLogoffEvent OnLogoff;                        // the manager ends the session after a request
    TTimeOutEvent OnTimeOut;                      // garbage collection asks before ending an idle session
    TGarbageCollectionEvent OnGarbageCollection;  // every garbage-collection pass
    TExceptionEvent OnException;                  // handling or rendering a request raised
    TSessionEvent BeforeProcessRequest;           // the manager, before the session handles a request
    TSessionEvent AfterProcessRequest;            // the manager, after the answer is in the response
    TRequestEvent OnRequest;                      // start of every request; First for the first one
    // Session snapshots (VIRN_PageState.h) keep the published properties, the data sets and the
    // bodies by themselves; what the application keeps elsewhere it writes as name=value pairs when
    // a snapshot is made, and reads back once the snapshot has been applied to a fresh module.
    TSaveStateEvent OnSaveState;
    TRestoreStateEvent OnRestoreState;

    // --- Run-time state -----------------------------------------------------------------------

    // Site number in the high 8 bits, session number in the low 24; set by the manager.
    int SessionID() const override { return sessionID_; }
    void SetSessionID(int id) { sessionID_ = id; }
    // The random key the manager issued for this session (32 hexadecimal characters), checked on
    // every request. Never logged or shown.
    const std::string& SessionKey() const { return sessionKey_; }
    void SetSessionKey(const std::string& key) { sessionKey_ = key; }
    TVIRN_SessionMgr* Manager() const { return manager_ ? manager_->AsManager() : nullptr; }
    void SetManager(IVIRN_SiteContext* manager) { manager_ = manager; }
    IVIRN_SiteContext* Site() const override { return manager_; }
    // The request being served and its response, set by the manager before each request.
    TVIRN_CustomRequest* Request() const override { return request_; }
    void SetRequest(TVIRN_CustomRequest* request) { request_ = request; }
    TVIRN_CustomResponse* Response() const { return response_; }
    void SetResponse(TVIRN_CustomResponse* response) { response_ = response; }
    TDateTime Created() const { return created_; }
    void SetCreated(TDateTime when) { created_ = when; }
    TDateTime LastAccess() const { return lastAccess_.load(); }
    void SetLastAccess(TDateTime when) { lastAccess_.store(when); }
    // Requests processed so far, first requests included.
    int HitCount() const { return hitCount_; }
    void SetHitCount(int count) { hitCount_ = count; }
    // The user name and password the manager took from the first request.
    const std::string& CachedUserName() const { return cachedUserName_.Get(); }
    void SetCachedUserName(const std::string& name) { cachedUserName_.Set(name); }
    const std::string& CachedPassword() const { return cachedPassword_.Get(); }
    void SetCachedPassword(const std::string& password) { cachedPassword_.Set(password); }
    // The browser facts of the last request, when DoDetermineBrowser is on: kind 0 until detected,
    // version -1.0 until detected.
    int BrowserKind() const { return browserKind_; }
    double BrowserVersion() const { return browserVersion_; }
    // The body that handles the request being served (after a request: the body last served).
    TVIRN_Body* CurrentBody() const { return currentBody_; }
    TVIRN_Parent* CurrentPage() const override;
    TVIRN_Session* AsSession() override { return this; }
    void SetCurrentBody(TVIRN_Body* body) { currentBody_ = body; }
    // The body that answers; Show on a body changes it during event handling.
    TVIRN_Body* NextBody() const { return nextBody_; }
    void SetNextBody(TVIRN_Body* body) { nextBody_ = body; }
    // Set on a session brought back from a snapshot: a post to a body that no longer exists is then
    // answered by MainBody as a first request would be (without OnFirstLogon), rather than failing.
    bool Restored() const { return restored_; }
    void SetRestored(bool on) { restored_ = on; }
    // Set by EndSession: the manager ends the session once the current request is answered.
    bool Ending() const { return ending_; }
    void EndSession() { ending_ = true; }

    // Further components searched for bodies after the owner; the session owns and frees them.
    void AddAdditionalModule(std::unique_ptr<TComponent> module);
    void ClearAdditionalModules();
    // A component holding extra bodies, searched (its direct components) when PackageMgr is set. The
    // session owns it; replacing or destroying it first clears the session of every body on it.
    void SetPackageModule(std::unique_ptr<TComponent> module);

    // --- Operations ---------------------------------------------------------------------------

    // Handles one request and produces the answer text. An empty bodyName marks the session's first
    // request (MainBody or AuthBody renders, nothing posted is applied); otherwise the named body
    // handles the post and the body that ends up as NextBody renders.
    void ProcessRequest(const std::string& bodyName, TVIRN_CustomRequest* request, std::string& output);
    // Renders body into output by the render choice (Produce and the request's WAP kind), then writes
    // the session cookie when the body asks for it.
    void RenderBody(TVIRN_Body* body, std::string& output);
    // The body whose name equals name without regard to case: the owner's components depth-first,
    // then the additional modules, then the package module. The first component of that name wins;
    // when it is not a body, nothing is found.
    TVIRN_Body* FindBody(const std::string& name) const;
    // Replaces the markers of Variables in text, in the session's VariableType. The text is a whole
    // answer, control output included: a start marker without an end stays text.
    std::string SubstituteVariables(const std::string& text) const;
    // TextWithCRLF(SubstituteVariables(text)), made in one pass: the answer as it goes out. The pass
    // tells too whether a start marker of the style watched may be left in it (mayHoldWatched).
    std::string SubstituteVariablesWithCRLF(std::string text, TVIRN_VariableType watched,
                                            bool& mayHoldWatched) const;
    // Sets name=value in Variables, replacing the first line of that name or appending one.
    void SetVariable(const std::string& name, const std::string& value);
    // The cached user name; else the request's AuthUser; else its RemoteUser; empty without a request.
    std::string UserName() const;

    // The request lock. Lock waits up to LockWaitMs for the session and returns false when the wait
    // ran out: the caller must then not use the session. TryLock takes it only when it is free now.
    // Unlock releases it once; an Unlock without a holder does nothing.
    bool Lock();
    bool TryLock();
    void Unlock();
    // Holders and waiters of the lock.
    int LockCount() const { return lockCount_.load(); }
    std::uint32_t LockWaitMs() const { return lockWaitMs_; }
    void SetLockWaitMs(std::uint32_t ms) { lockWaitMs_ = ms; }

    // Gives every body and script component of the owner this session; a session without an owner
    // is an assertion failure.
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    // Renders body into output by the render choice, without the cookie step; output and the
    // request's script collector are as before when rendering fails.
    void RenderChoice(TVIRN_Body* body, std::string& output);
    // Offers a failure of ProcessRequest to OnException and, when it is handled, renders the next
    // body into output; false when the failure must go on to the manager.
    bool Recover(Exception& e, bool first, std::string& output);
    // The first component, depth-first, whose lower-cased name is lowerName.
    TComponent* FindNamedIn(const TComponent* root, const std::string& lowerName) const;
    void ReleasePackageModule();

    TVIRN_Body* mainBody_ = nullptr;
    TVIRN_Body* authBody_ = nullptr;
    TStringList variables_;
    int timeOutLength_ = 600;
    bool doDetermineBrowser_ = false;
    TOnDemand<std::string> info_;  // rarely set, like the cached login below
    bool stateless_ = false;
    bool enableCookies_ = true;
    TVIRN_Produce produce_ = prodHTML;
    TVIRN_VariableType variableType_ = virnVarTypeStandard;
    TComponent* packageMgr_ = nullptr;

    int sessionID_ = 0;
    std::string sessionKey_;                // secret: never logged
    IVIRN_SiteContext* manager_ = nullptr;  // the manager (AsManager)
    TVIRN_CustomRequest* request_ = nullptr;
    TVIRN_CustomResponse* response_ = nullptr;
    TDateTime created_ = 0;
    std::atomic<TDateTime> lastAccess_{0};  // read by the garbage thread while a request runs
    int hitCount_ = 0;
    TOnDemand<std::string> cachedUserName_;
    TOnDemand<std::string> cachedPassword_;  // secret: never logged
    int browserKind_ = 0;
    double browserVersion_ = -1.0;
    TVIRN_Body* currentBody_ = nullptr;
    TVIRN_Body* nextBody_ = nullptr;
    std::atomic<bool> ending_{false};
    bool restored_ = false;
    std::vector<std::unique_ptr<TComponent>> additionalModules_;
    std::unique_ptr<TComponent> packageModule_;

    TSemaphore lock_{1, 1};          // the request lock: one holder at a time
    std::atomic<int> lockCount_{0};  // holders and waiters
    std::uint32_t lockWaitMs_ = DefaultLockWaitMs;
};
