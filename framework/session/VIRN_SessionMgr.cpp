#include "framework/session/VIRN_SessionMgr.h"

#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "framework/controls/VIRN_Ajax.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_Body.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_Crypt.h"
#include "framework/request/VIRN_HTMLRequest.h"
#include "framework/request/VIRN_ISAPI.h"
#include "framework/request/VIRN_Utils.h"
#include "framework/session/VIRN_SessionKeeper.h"
#include "framework/session/VIRN_StatsPage.h"
#include "platform/rtl/Random.h"
#include "platform/vcl/Properties.h"

const std::string TVIRN_SessionMgr::VersionText = "zeqVIRN v. 3.0";
const std::string TVIRN_SessionMgr::SessionKeyPrefix = "_VIRN_SESSIONKEY_";
const std::string TVIRN_SessionMgr::ImageSequenceName = "VIRN_IMAGE_SEQUENCE";

namespace {

using Mgr = TVIRN_SessionMgr;

const bool routeNames =
    RegisterEnum<TVIRN_RouteHow>("TVIRN_RouteHow", {"rhRandom", "rhRoundRobin"}) &&
    RegisterEnum<TVIRN_RouteWhen>("TVIRN_RouteWhen", {"rwNever", "rwWhenFull", "rwAllways"});

const bool registration = [] {
    auto registrar = TClassRegistrar<Mgr, TComponent>("TVIRN_SessionMgr");
    registrar.Boolean("GatherStatistics", &Mgr::GatherStatistics, &Mgr::SetGatherStatistics, false)
        .Boolean("NetworkStatistics", &Mgr::NetworkStatistics, &Mgr::SetNetworkStatistics, false)
        .Integer("MaxRequestSize", &Mgr::MaxRequestSize, &Mgr::SetMaxRequestSize, -1)
        .Integer("CheckTimeoutInterval", &Mgr::CheckTimeoutInterval, &Mgr::SetCheckTimeoutInterval, 60)
        .Boolean("GarbageCollection", &Mgr::GarbageCollection, &Mgr::SetGarbageCollection, true)
        .Event(
            "OnTerminate", [](Mgr & m) -> auto& { return m.OnTerminate; })
        .Event(
            "OnFirstSession", [](Mgr & m) -> auto& { return m.OnFirstSession; })
        .Event(
            "OnCreateSession", [](Mgr & m) -> auto& { return m.OnCreateSession; })
        .Event(
            "OnCreateAdminSession", [](Mgr & m) -> auto& { return m.OnCreateAdminSession; })
        .Event(
            "OnCreateGuestSession", [](Mgr & m) -> auto& { return m.OnCreateGuestSession; })
        .Event(
            "OnDestroySession", [](Mgr & m) -> auto& { return m.OnDestroySession; })
        .Event(
            "OnAuthenticate", [](Mgr & m) -> auto& { return m.OnAuthenticate; })
        .Event(
            "OnValidateRequest", [](Mgr & m) -> auto& { return m.OnValidateRequest; })
        .Event(
            "OnInvalidSession", [](Mgr & m) -> auto& { return m.OnInvalidSession; })
        .Event(
            "OnException", [](Mgr & m) -> auto& { return m.OnException; })
        .Strings("Variables", [](Mgr& m) -> TStrings& { return m.Variables(); })
        .String("WebAdministrator", &Mgr::WebAdministrator, &Mgr::SetWebAdministrator,
                std::string("the WEB administrator"))
        .String("SiteName", &Mgr::SiteName, &Mgr::SetSiteName, std::string("zeqVIRN"))
        .Integer("SiteID", &Mgr::SiteID, &Mgr::SetSiteID, 0)
        .Reference("Admin", &Mgr::Admin, &Mgr::SetAdmin)
        .Integer("DefaultSessionTimeout", &Mgr::DefaultSessionTimeout, &Mgr::SetDefaultSessionTimeout, 600)
        .Integer("MaxConcurrentSessions", &Mgr::MaxConcurrentSessions, &Mgr::SetMaxConcurrentSessions, -1)
        .Integer("MaxIdenticalUser", &Mgr::MaxIdenticalUser, &Mgr::SetMaxIdenticalUser, -1)
        .Boolean("AutoLogoutOldIdenticalUser", &Mgr::AutoLogoutOldIdenticalUser,
                 &Mgr::SetAutoLogoutOldIdenticalUser, false)
        .Boolean("RandomSessionID", &Mgr::RandomSessionID, &Mgr::SetRandomSessionID, false)
        .Strings("RouteSites", [](Mgr& m) -> TStrings& { return m.RouteSites(); })
        .Enum("RouteHow", &Mgr::RouteHow, &Mgr::SetRouteHow, rhRandom)
        .Enum("RouteWhen", &Mgr::RouteWhen, &Mgr::SetRouteWhen, rwNever);
    RegisterStorageProperties(registrar)
        .Event(
            "OnGarbageCollection", [](Mgr & m) -> auto& { return m.OnGarbageCollection; })
        .Strings("HTMLTimeOut", [](Mgr& m) -> TStrings& { return m.HTMLTimeOut(); })
        .String("Info", &Mgr::Info, &Mgr::SetInfo, std::string())
        .String("Version", &Mgr::Version, &Mgr::SetVersion, Mgr::VersionText)
        .Enum("VariableType", &Mgr::VariableType, &Mgr::SetVariableType, virnVarTypeStandard)
        .Boolean("CheckSessionKey", &Mgr::CheckSessionKey, &Mgr::SetCheckSessionKey, true)
        .String("Charset", &Mgr::Charset, &Mgr::SetCharset, std::string())
        .String("SessionStore", &Mgr::SessionStore, &Mgr::SetSessionStore, std::string())
        .Integer("IdleToStore", &Mgr::IdleToStore, &Mgr::SetIdleToStore, 0)
        .Integer("MaxSessionUploads", &Mgr::MaxSessionUploads, &Mgr::SetMaxSessionUploads, 1000)
        .Integer("MaxSessionUploadSize", &Mgr::MaxSessionUploadSize, &Mgr::SetMaxSessionUploadSize,
                 std::int64_t{1} << 30);
    return routeNames;
}();

// Session identifiers: the site in the high byte, the session number in the low 24 bits.
constexpr std::uint32_t NumberMask = 0xFFFFFF;

std::int32_t MakeSessionID(int site, std::int32_t number) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(site) << 24) |
                                     (static_cast<std::uint32_t>(number) & NumberMask));
}
int SiteOf(std::int32_t id) {
    return static_cast<int>(static_cast<std::uint32_t>(id) >> 24);
}
int NumberOf(std::int32_t id) {
    return static_cast<int>(static_cast<std::uint32_t>(id) & NumberMask);
}

std::string NormalUserName(const std::string& name) {
    return LowerCase(Trim(name));
}

// The key cookie name of an identifier, made in place: the per-request key check allocates nothing.
class TKeyCookieName {
  public:
    explicit TKeyCookieName(std::int32_t id) {
        const std::string& prefix = TVIRN_SessionMgr::SessionKeyPrefix;
        std::memcpy(text_, prefix.data(), prefix.size());
        const char* end = std::to_chars(text_ + prefix.size(), std::end(text_), id).ptr;
        size_ = static_cast<std::size_t>(end - text_);
    }
    std::string_view View() const { return {text_, size_}; }

  private:
    char text_[40];
    std::size_t size_;
};

// The identifier a key cookie name carries; none for a name that is not one.
std::optional<std::int32_t> KeyCookieID(std::string_view name) {
    const std::string& prefix = TVIRN_SessionMgr::SessionKeyPrefix;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::int32_t id = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + prefix.size(), end, id);
    if (error != std::errc() || stop != end) return std::nullopt;
    return id;
}

bool IsKeyCookieName(std::string_view name) {
    const std::string& prefix = TVIRN_SessionMgr::SessionKeyPrefix;
    return name.substr(0, prefix.size()) == prefix;
}

// Freeing at least this many sessions at once (a garbage pass that ends them, or idle ones stored
// away) gives the memory they held back to the system: the allocator would otherwise keep it for
// later sessions, however long none come.
constexpr std::size_t TrimAfterFreeing = 256;

// Sessions a garbage pass locks and looks at together, between two holds of the table lock.
constexpr std::size_t GarbageSlice = 512;

constexpr TDateTime UnixEpoch = 25569.0;  // 1 January 1970, the expiry of a cookie to drop

// True for the header line name of the Authorization header, with or without the server's prefix.
bool IsHeader(const std::string& lineName, const std::string& header) {
    return SameText(lineName, header) || SameText(lineName, "HTTP_" + header);
}

// The header list as the request log shows it: without the Authorization header, and with the
// session key cookie hidden in whatever form its name arrived.
std::string LoggedHeaders(const TStrings& headers) {
    TStringList shown;
    for (int i = 0; i < headers.Count(); ++i) {
        const std::string name = headers.Names(i);
        if (IsHeader(name, "AUTHORIZATION")) continue;
        if (IsHeader(name, "COOKIE")) {
            const std::string& line = headers[i];
            shown.Add(name + "=" +
                      HideCookies(line.substr(line.find('=') + 1), TVIRN_SessionMgr::SessionKeyPrefix));
        } else {
            shown.Add(headers[i]);
        }
    }
    return shown.Text();
}

// Unlocks a session when the scope ends, however it ends, noting the name of its next body for the
// error page (which must not look at the session once another request may hold it).
class TSessionLockHold {
  public:
    TSessionLockHold(TVIRN_Session* session, std::string& nextBody)
        : session_(session), nextBody_(nextBody) {}
    TSessionLockHold(const TSessionLockHold&) = delete;
    TSessionLockHold& operator=(const TSessionLockHold&) = delete;
    ~TSessionLockHold() { Release(); }
    void Release() {
        if (!session_) return;
        const TVIRN_Body* next = session_->NextBody();
        nextBody_ = next ? next->Name() : std::string();
        session_->SetRequest(nullptr);  // the request dies with its call; nothing may keep it
        session_->SetResponse(nullptr);
        session_->Unlock();
        session_ = nullptr;
    }

  private:
    TVIRN_Session* session_;
    std::string& nextBody_;
};

}  // namespace

// What one request knows about the session it serves, for the error page and the clean-up.
struct TVIRN_SessionMgr::TServed {
    TVIRN_Session* Session = nullptr;  // found or created
    bool Used = false;                 // this request counts among the session's users
    std::optional<std::int32_t> ID;    // the session's identifier; the error page names it even
                                       // after the session has ended
    std::string NextBody;              // the session's next body when it was unlocked
    std::optional<std::string> Page;   // the session's page while it is not yet in the answer's lines
    bool PageMayHoldMarker = true;     // false when Page certainly holds no start marker of the
                                       // manager's style
};

// --- Garbage thread ------------------------------------------------------------------------------

TGarbageThread::~TGarbageThread() {
    Terminate();
    WaitFor();
}

void TGarbageThread::Execute() {
    while (!Terminated()) {
        const long long seconds = std::max(0, manager_->CheckTimeoutInterval());
        const auto ms = static_cast<std::uint32_t>(std::min<long long>(seconds * 1000, INFINITE - 1));
        if (manager_->stopEvent_.WaitFor(ms) != wrTimeout) {
            if (manager_->stopping_) return;
            continue;  // a new interval: wait again with it
        }
        try {
            manager_->CollectGarbage();
        } catch (const std::exception& e) {
            manager_->LogFailure(std::string("Garbage collection failed: ") + e.what());
        }
        ++passCount_;
    }
}

// --- Construction and destruction ----------------------------------------------------------------

TVIRN_SessionMgr::TVIRN_SessionMgr(TComponent* AOwner) : TComponent(AOwner) {
    moduleFile_ = ExtractFileName(::ModuleFileName());
    moduleDirectory_ = ::ModuleDirectory();
    variables_.OnChange = [this](TStrings&) {
        variablesChanged_ = true;
        serverApp_ = nullptr;
    };
    SetSequence(ImageSequenceName, 0, false);
    RegisterRequestHandler(
        [this](TVIRN_CustomRequest* rq, TVIRN_CustomResponse* rs) { ServeRequest(rq, rs); }, this);
    RegisterTerminateHandler([this](DWORD flags) { return HandleTerminate(static_cast<int>(flags)); }, this);
    RegisterMetricsHandler([this](std::vector<TVIRN_Metric>& metrics) { ReportMetrics(metrics); }, this);
    garbageThread_ = std::make_unique<TGarbageThread>(this);
    garbageThread_->Start();
}

TVIRN_SessionMgr::~TVIRN_SessionMgr() {
    SaveOnDestruction([this] { SaveSettings(); }, [this](const std::string& what) { LogFailure(what); });
    // No request may reach the manager from here on; those in flight finish first.
    UnregisterRequestHandler(this);
    UnregisterTerminateHandler(this);
    UnregisterMetricsHandler(this);
    stopping_ = true;
    stopEvent_.SetEvent();
    garbageThread_->WaitFor();
    if (keeper_) keeper_->StoreAll();
    // Closed once everything is written, before the sessions are freed: a process waiting for the
    // store's sessions (an upgrade) serves them from here on.
    keeper_.reset();
    statistics_ = nullptr;
    statisticsStore_.reset();
    std::vector<TVIRN_Session*> remaining;
    {
        std::lock_guard hold(tableLock_);
        for (const TEntry& entry : table_) remaining.push_back(entry.Session);
        table_.clear();
        index_.clear();
        liveSessions_ = 0;
    }
    DestroyRemoved(remaining);
    ClearSequences();
    garbageThread_.reset();
}

void TVIRN_SessionMgr::Loaded() {
    TComponent::Loaded();
    if (siteID_ < 0) siteID_ = Random(255);
    if (AutoLoad()) LoadSettings();
}

void TVIRN_SessionMgr::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == admin_) admin_ = nullptr;
}

bool TVIRN_SessionMgr::HandleTerminate(int flags) {
    const bool result = OnTerminate ? OnTerminate(flags) : true;
    delete this;
    return result;
}

// --- Properties ----------------------------------------------------------------------------------

void TVIRN_SessionMgr::SetGatherStatistics(bool on) {
    std::lock_guard hold(statisticsLock_);
    if (on == gatherStatistics_) return;
    if (on && !statisticsStore_) {
        statisticsStore_ = std::make_unique<TVIRN_SesStat>();
        statistics_ = statisticsStore_.get();
    }
    gatherStatistics_ = on;
}

void TVIRN_SessionMgr::SetCheckTimeoutInterval(int seconds) {
    if (checkTimeoutInterval_.exchange(seconds) != seconds) stopEvent_.SetEvent();
}

void TVIRN_SessionMgr::SetVariables(const TStrings& lines) {
    std::lock_guard hold(sharedLock_);
    variables_.Assign(lines);
}

void TVIRN_SessionMgr::SetSiteID(int id) {
    if (id < -1 || id > 255) throw Exception("SiteID must be between -1 to 255.");
    siteID_ = id;
}

void TVIRN_SessionMgr::OpenSessionStore() {
    if (keeper_) return;
    const char* process = std::getenv("VIRN_SESSION_STORE");
    const std::string setting = process && *process ? std::string(process) : sessionStore_;
    if (auto store = ::OpenSessionStore(setting, ChangeFileExt(moduleFile_, ""), siteID_, sitePrefix_))
        keeper_ = std::make_unique<TVIRN_SessionKeeper>(*this, std::move(store));
}

void TVIRN_SessionMgr::SetAdmin(TVIRN_Admin* admin) {
    if (admin_) admin_->RemoveFreeNotification(this);
    admin_ = admin;
    if (admin_) admin_->FreeNotification(this);
}

// --- Variables and routing -----------------------------------------------------------------------

void TVIRN_SessionMgr::SetVariable(const std::string& name, const std::string& value) {
    std::lock_guard hold(sharedLock_);
    const int index = variables_.IndexOfName(name);
    const std::string line = name + "=" + value;
    if (index >= 0 && variables_[index] == line) return;  // the same on every request: no new snapshot
    variables_.SetValue(name, value);
}

std::string TVIRN_SessionMgr::SubstituteVariables(const std::string& text) const {
    std::shared_ptr<const TStringList> variables;
    {
        std::lock_guard hold(sharedLock_);
        if (variablesChanged_.exchange(false))
            variablesSnapshot_ = std::make_shared<const TStringList>(variables_);
        variables = variablesSnapshot_;
    }
    if (variables->Count() == 0) return text;
    return Substitute(text, *variables, variableType_, TUnclosedMarker::Keep);
}

std::string TVIRN_SessionMgr::NextRouteSite() {
    if (routeWhen_ == rwNever || routeSites_.Count() == 0) return {};
    std::lock_guard hold(sharedLock_);
    if (routeHow_ == rhRandom) {
        routeIndex_ = Random(routeSites_.Count());
    } else if (++routeIndex_ >= routeSites_.Count()) {
        routeIndex_ = 0;
    }
    return routeSites_[routeIndex_];
}

void TVIRN_SessionMgr::RedirectToRouteSite(const std::string& userName, TVIRN_CustomResponse* response) {
    const std::string address = NextRouteSite();
    if (address.empty()) return;
    if (Logs(logLevel1)) admin_->WriteLog("REQ:Redirecting request for user %s to %s", {userName, address});
    response->Body.Clear();
    response->StatusCode = 302;
    response->Location = address;
}

// --- The session table ---------------------------------------------------------------------------

TVIRN_SessionMgr::TTable::iterator TVIRN_SessionMgr::FindEntry(const TVIRN_Session* session) {
    auto found = index_.find(session->SessionID());
    return found != index_.end() && found->second->Session == session ? found->second : table_.end();
}

void TVIRN_SessionMgr::AddEntry(TVIRN_Session* session, int users, TVIRN_SessionKind kind, bool authenticated,
                                std::uint64_t layout) {
    table_.emplace_back(session, session->SessionID(), users, kind, authenticated, layout);
    if (const TVIRN_Heartbeat* beat = keeper_ ? keeper_->Heartbeat() : nullptr)
        table_.back().Confirmed.store(beat->Lapses(), std::memory_order_relaxed);
    try {
        index_[session->SessionID()] = std::prev(table_.end());
    } catch (...) {
        table_.pop_back();
        throw;
    }
    liveSessions_ = table_.size();
}

void TVIRN_SessionMgr::RemoveEntry(TTable::iterator entry, bool ended) {
    if (keeper_ && ended) keeper_->Ended(entry->ID);
    index_.erase(entry->ID);
    table_.erase(entry);
    liveSessions_ = table_.size();
}

TVIRN_Session* TVIRN_SessionMgr::FindSession(int site, int number) const {
    std::lock_guard hold(tableLock_);
    auto found = index_.find(MakeSessionID(site, number));
    return found == index_.end() ? nullptr : found->second->Session;
}

int TVIRN_SessionMgr::SessionCount() const {
    std::lock_guard hold(tableLock_);
    return static_cast<int>(table_.size());
}

int TVIRN_SessionMgr::CountUserSessions(const std::string& name) const {
    const std::string wanted = NormalUserName(name);
    std::lock_guard hold(tableLock_);
    return CountInTable(wanted);
}

int TVIRN_SessionMgr::CountInTable(const std::string& wanted) const {
    // The user name cached at creation: the request a session last served is gone by now.
    return static_cast<int>(std::count_if(table_.begin(), table_.end(), [&](const TEntry& e) {
        return NormalUserName(e.Session->CachedUserName()) == wanted;
    }));
}

int TVIRN_SessionMgr::SlotsTaken() const {
    std::lock_guard hold(tableLock_);
    return static_cast<int>(table_.size() + slots_.size());
}

int TVIRN_SessionMgr::SlotsTaken(const std::string& name) const {
    const std::string wanted = NormalUserName(name);
    std::lock_guard hold(tableLock_);
    return CountInTable(wanted) +
           static_cast<int>(
               std::count_if(slots_.begin(), slots_.end(), [&](const TSlot& s) { return s.User == wanted; }));
}

void TVIRN_SessionMgr::EraseSlot(std::int32_t number) {
    std::erase_if(slots_, [number](const TSlot& s) { return s.Number == number; });
}

void TVIRN_SessionMgr::LogoutUserSessions(const std::string& name, int keep) {
    const std::string wanted = NormalUserName(name);
    std::vector<TVIRN_Session*> ended;
    bool unhandled = false;  // a session to end while no destroy handler is assigned
    {
        std::lock_guard hold(tableLock_);
        for (auto entry = table_.end(); entry != table_.begin();) {
            --entry;
            TVIRN_Session* session = entry->Session;
            if (NormalUserName(session->CachedUserName()) != wanted) continue;
            if (keep > 0) {
                --keep;
                continue;
            }
            if (entry->Users > 0 || !session->TryLock()) continue;  // busy: left for the next call
            if (!OnDestroySession) {
                session->Unlock();
                unhandled = true;
                break;
            }
            RemoveEntry(entry++);
            ended.push_back(session);
        }
    }
    // Destroyed with the table lock released: the destroy handler may call back into the manager.
    DestroyRemoved(ended);
    if (unhandled) RaiseNoDestroyHandler();
}

void TVIRN_SessionMgr::RaiseNoDestroyHandler() const {
    throw Exception(Format("DestroySession not defined for %s", {Name()}));
}

void TVIRN_SessionMgr::DestroySession(TVIRN_Session* session) {
    if (!OnDestroySession) RaiseNoDestroyHandler();
    // The session's uploads go with it, also when its destroy handler fails.
    struct RemoveWhenDone {
        TVIRN_Uploads files;
        ~RemoveWhenDone() { files.RemoveAll(); }
    } uploads{TakeUploads(session)};
    std::lock_guard hold(destroyLock_);
    OnDestroySession(session);
}

TVIRN_Uploads TVIRN_SessionMgr::TakeUploads(const TVIRN_Session* session) {
    TVIRN_Uploads files;
    std::lock_guard hold(uploadLock_);
    if (auto held = uploads_.find(session); held != uploads_.end()) {
        files = std::move(held->second);
        uploads_.erase(held);
    }
    return files;
}

void TVIRN_SessionMgr::GiveUploads(const TVIRN_Session* session, TVIRN_Uploads uploads) {
    if (uploads.Empty()) return;
    std::lock_guard hold(uploadLock_);
    uploads_[session].TakeAll(uploads);
}

std::vector<TVIRN_UploadedFile> TVIRN_SessionMgr::UploadsOf(const TVIRN_Session* session) {
    std::lock_guard hold(uploadLock_);
    auto held = uploads_.find(session);
    return held == uploads_.end() ? std::vector<TVIRN_UploadedFile>() : held->second.Files();
}

bool TVIRN_SessionMgr::AdoptUploads(TVIRN_Session* session, TVIRN_CustomRequest* request,
                                    TVIRN_CustomResponse* response) {
    TVIRN_Uploads* held;
    {
        std::lock_guard hold(uploadLock_);
        held = &uploads_[session];  // the map's elements stay put while it grows
    }
    held->ForgetMoved();
    const TVIRN_Uploads& sent = request->Uploads;
    const bool tooMany = maxSessionUploads_ >= 0 && held->Count() + sent.Count() > maxSessionUploads_;
    const bool tooLarge = maxSessionUploadSize_ >= 0 &&
                          held->Bytes() + sent.Bytes() > static_cast<std::uint64_t>(maxSessionUploadSize_);
    if (tooMany || tooLarge) {
        // Logged like every refusal, so that a limit set too low shows where developers look.
        LogFailure(Format("Uploads of session %d refused with 413: %d files of %s bytes would pass its limit",
                          {NumberOf(session->SessionID()), held->Count() + sent.Count(),
                           std::to_string(held->Bytes() + sent.Bytes())}));
        response->Body.Clear();
        response->StatusCode = 413;
        return false;  // the request keeps its files, which go once it is answered
    }
    held->TakeAll(request->Uploads);
    return true;
}

void TVIRN_SessionMgr::DestroyRemoved(const std::vector<TVIRN_Session*>& sessions, bool giveBack) noexcept {
    for (TVIRN_Session* session : sessions) {
        try {
            DestroySession(session);
        } catch (const std::exception& e) {
            LogFailure(std::string("Destroying a session failed: ") + e.what());
        }
    }
    if (giveBack) GiveMemoryBack(sessions.size());
}

void TVIRN_SessionMgr::GiveMemoryBack(std::size_t freed) noexcept {
    if (freed >= TrimAfterFreeing) malloc_trim(0);
}

void TVIRN_SessionMgr::CloseEndedSession(TVIRN_Session* session) {
    {
        std::lock_guard hold(tableLock_);
        auto entry = FindEntry(session);
        if (entry == table_.end() || entry->Users > 0 || !session->Ending()) return;
        // The garbage collection may be running the session's handlers: it is left to it then.
        if (!session->TryLock()) return;
        RemoveEntry(entry);
    }
    FinishEndedSession(session);
}

void TVIRN_SessionMgr::FinishEndedSession(TVIRN_Session* session) {
    // The session is out of the table: nothing else will destroy it, whatever OnLogoff does.
    try {
        if (session->OnLogoff) session->OnLogoff();
    } catch (...) {
        DestroySession(session);
        throw;
    }
    DestroySession(session);
}

TVIRN_Session* TVIRN_SessionMgr::AcquireSession(std::int32_t id, const TVIRN_CustomRequest* request,
                                                bool* unconfirmed) {
    std::shared_lock hold(tableLock_);
    auto found = index_.find(id);
    if (found == index_.end()) return nullptr;
    TEntry& entry = *found->second;
    // An ending session takes no further requests; a missing or wrong key makes the identifier name
    // no session, exactly like one that timed out.
    if (entry.Session->Ending()) return nullptr;
    if (checkSessionKey_ && !SessionKeyMatches(*entry.Session, request)) return nullptr;
    // Whoever removes a row holds the lock alone and first sees this count.
    entry.Users.fetch_add(1, std::memory_order_relaxed);
    if (unconfirmed && keeper_) {
        const TVIRN_Heartbeat* beat = keeper_->Heartbeat();
        *unconfirmed = beat && !beat->Holds(entry.Confirmed.load(std::memory_order_relaxed));
    }
    return entry.Session;
}

bool TVIRN_SessionMgr::ReleaseSession(TVIRN_Session* session, bool changed) {
    {
        // A session that goes on only loses a user. Ending is read under the same shared hold: whoever
        // ends a session from outside a request and closes it takes the lock alone, so either it sees
        // this request gone or this request sees the session ending.
        std::shared_lock hold(tableLock_);
        auto entry = FindEntry(session);
        if (entry == table_.end()) return false;
        if (!session->Ending()) {
            if (keeper_ && changed && !entry->Dirty.exchange(true, std::memory_order_relaxed))
                keeper_->Changed(entry->ID);
            entry->Users.fetch_sub(1, std::memory_order_relaxed);
            return false;
        }
    }
    // The request still counts as a user, so nothing removed the row meanwhile.
    std::lock_guard hold(tableLock_);
    auto entry = FindEntry(session);
    if (entry == table_.end()) return false;
    if (--entry->Users > 0 || !session->Ending()) return false;
    RemoveEntry(entry);
    return true;
}

std::string TVIRN_SessionMgr::SessionKeyCookieName(std::int32_t id) {
    return std::string(TKeyCookieName(id).View());
}

bool TVIRN_SessionMgr::SessionKeyMatches(const TVIRN_Session& session,
                                         const TVIRN_CustomRequest* request) const {
    const TKeyCookieName name(session.SessionID());
    const TVIRN_Cookie* offered = request->Cookies.FindCookie(name.View());
    if (!offered) return false;
    if (ConstantTimeEquals(offered->Value, session.SessionKey())) return true;
    // A cookie of the same name planted for another path or a parent domain comes beside the
    // session's own, and the parsed cookies keep only the last: every one of the name is tried, so
    // that a planted cookie cannot lock the browser out of its session.
    const auto isKey = [&](std::string_view value) {
        return ConstantTimeEquals(value, session.SessionKey());
    };
    return AnyCookieValue(std::string(request->HeaderView("COOKIE")), name.View(), isKey);
}

void TVIRN_SessionMgr::SetKeyCookie(const std::string& name, const std::string& key,
                                    const TVIRN_CustomRequest* request, TVIRN_CustomResponse* response) {
    // Strict: a link from another site carries no key, so it cannot run events in a session. Over
    // HTTPS (directly or behind a trusted front) the browser must never send the key in clear.
    TVIRN_Cookie* cookie = response->Cookies.SetCookie(name, key);
    cookie->Path = request->ScriptName;
    cookie->HttpOnly = true;
    cookie->SameSite = "Strict";
    cookie->Secure = SameText(request->Https, "on");
    cookie->Expires = key.empty() ? UnixEpoch : -1.0;  // expired: the browser drops it
}

void TVIRN_SessionMgr::ExpireStaleKeyCookies(const TVIRN_CustomRequest* request,
                                             TVIRN_CustomResponse* response,
                                             std::optional<std::int32_t> keep) const {
    struct TLive {
        const std::string* Name;
        TDateTime Created;
    };
    std::vector<const std::string*> stale;
    std::vector<TLive> live;
    {
        std::optional<std::shared_lock<std::shared_mutex>> hold;  // taken at the first key cookie
        for (int i = 0; i < request->Cookies.Count(); ++i) {
            const std::string& name = request->Cookies[i]->Name;
            if (!IsKeyCookieName(name)) continue;
            const std::optional<std::int32_t> id = KeyCookieID(name);
            if (id && id == keep) continue;
            if (!hold) hold.emplace(tableLock_);
            const auto found = id ? index_.find(*id) : index_.end();
            const TVIRN_Session* session = found == index_.end() ? nullptr : found->second->Session;
            if (session && !session->Ending() && SessionKeyMatches(*session, request))
                live.push_back({&name, session->Created()});
            else
                stale.push_back(&name);
        }
    }
    // The key cookie of a session that lives in the store is not stale; looked at with no lock held.
    if (keeper_)
        std::erase_if(stale, [&](const std::string* name) {
            const std::optional<std::int32_t> id = KeyCookieID(*name);
            return id && keeper_->Holds(*id);
        });
    const std::size_t room = MaxKeyCookies - (keep ? 1 : 0);
    if (live.size() > room) {
        // Sessions made in one clock tick keep the browser's order, which is the order it got them.
        std::stable_sort(live.begin(), live.end(),
                         [](const TLive& a, const TLive& b) { return a.Created < b.Created; });
        for (std::size_t i = 0; i < live.size() - room; ++i) stale.push_back(live[i].Name);
    }
    for (const std::string* name : stale) SetKeyCookie(*name, std::string(), request, response);
}

bool TVIRN_SessionMgr::RefuseForeignOrigin(bool namesSession, const TVIRN_CustomRequest* request,
                                           TVIRN_CustomResponse* response) {
    if ((!namesSession && request->ContentLength <= 0) || !request->FromAnotherOrigin()) return false;
    response->Cookies.Clear();
    response->StatusCode = 403;
    response->Body.SetText(
        "Refused: this request came from a page of another origin. "
        "Open the application at its own address.");
    // One line a minute at most: a page that posts in a loop must not fill the log.
    foreignRefused_.fetch_add(1);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    std::int64_t after = foreignLogAfter_.load();
    if (now >= after && foreignLogAfter_.compare_exchange_strong(after, now + 60)) {
        const std::uint64_t count = std::max<std::uint64_t>(foreignRefused_.exchange(0), 1);
        LogFailure(
            Format("Refused %d request(s) from another origin in the last minute; the latest from %s "
                   "(Origin: %s, Sec-Fetch-Site: %s)",
                   {static_cast<int>(count), request->RemoteAddr, std::string(request->HeaderView("ORIGIN")),
                    std::string(request->HeaderView("SEC_FETCH_SITE"))}));
    }
    return true;
}

bool TVIRN_SessionMgr::NumberInUse(std::int32_t number) const {
    return index_.count(MakeSessionID(siteID_, number)) > 0 ||
           std::any_of(slots_.begin(), slots_.end(), [number](const TSlot& s) { return s.Number == number; });
}

std::int32_t TVIRN_SessionMgr::NewSessionNumber() const {
    std::lock_guard hold(tableLock_);
    std::int32_t number;
    do {
        number = static_cast<std::int32_t>(SecureRandom32() % 0x800000u);
    } while (NumberInUse(number));
    return number;
}

// --- Garbage collection --------------------------------------------------------------------------

void TVIRN_SessionMgr::CollectGarbage() {
    if (!GarbageCollection()) return;
    if (TVIRN_SesStat* stats = Statistics()) stats->TrimSamples();
    if (OnGarbageCollection) OnGarbageCollection(this);

    // The sessions take part newest first, a slice at a time: each slice is chosen and locked under
    // the shared table lock (requests share it, so they go on meanwhile), its handlers run with no
    // manager lock held, so a handler may call back into the manager, and each expired session leaves
    // the table right after them under a short exclusive hold. A session serving (or about to serve) a
    // request is left for the next pass: its page objects belong to that request's thread. Sessions that come
    // after the pass began are new, and are not visited.
    std::vector<std::int32_t> order;
    {
        std::shared_lock hold(tableLock_);
        order.reserve(table_.size());
        for (auto entry = table_.rbegin(); entry != table_.rend(); ++entry) order.push_back(entry->ID);
    }
    std::size_t freed = 0;
    bool unhandled = false;  // a session expired while no destroy handler is assigned
    for (std::size_t first = 0; first < order.size(); first += GarbageSlice) {
        const std::size_t last = std::min(order.size(), first + GarbageSlice);
        std::vector<TVIRN_Session*> idle;
        {
            std::shared_lock hold(tableLock_);
            for (std::size_t i = first; i < last; ++i) {
                auto found = index_.find(order[i]);
                if (found != index_.end() && found->second->Users.load() == 0 &&
                    found->second->Session->TryLock())
                    idle.push_back(found->second->Session);
            }
        }
        std::vector<TVIRN_Session*> expired;
        for (TVIRN_Session* session : idle) {
            bool expire = false;
            try {
                if (session->OnGarbageCollection) session->OnGarbageCollection(this);
                const int seconds =
                    static_cast<int>(std::lround((Now() - session->LastAccess()) * 24 * 3600));
                if (seconds > session->TimeOutLength()) {
                    bool accept = true;
                    if (session->OnTimeOut) session->OnTimeOut(this, seconds, accept);
                    expire = accept && OnDestroySession;
                    unhandled = unhandled || (accept && !OnDestroySession);
                }
            } catch (const std::exception& e) {
                LogFailure(Format("Garbage collection of session %d failed: %s",
                                  {NumberOf(session->SessionID()), std::string(e.what())}));
            }
            if (expire) {
                // A request that found the session meanwhile waits for its lock: the session stays.
                std::lock_guard hold(tableLock_);
                auto entry = FindEntry(session);
                expire = entry != table_.end() && entry->Users == 0;
                if (expire) {
                    RemoveEntry(entry);
                    ++sessionsExpired_;
                }
            }
            if (expire)
                expired.push_back(session);
            else
                session->Unlock();
        }
        DestroyRemoved(expired, false);
        freed += expired.size();
    }
    GiveMemoryBack(freed);
    if (keeper_) keeper_->Sweep();
    if (unhandled) RaiseNoDestroyHandler();
}

void TVIRN_SessionMgr::LogFailure(const std::string& what) noexcept {
    try {
        if (admin_ && admin_->Logging()) {
            admin_->WriteLog("%s", {what});
            return;
        }
    } catch (...) {
        // The log itself failed; standard error is what is left.
    }
    std::fprintf(stderr, "%s: %s\n", Name().c_str(), what.c_str());
}

bool TVIRN_SessionMgr::Logs(TVIRN_Logging level) const {
    return admin_ && admin_->AutoLog() >= level;
}

void TVIRN_SessionMgr::ReportMetrics(std::vector<TVIRN_Metric>& metrics) const {
    metrics.push_back({"sessions_live", mkGauge, static_cast<double>(liveSessions_.load())});
    metrics.push_back({"sessions_created", mkCounter, static_cast<double>(sessionsCreated_.load())});
    metrics.push_back({"sessions_expired", mkCounter, static_cast<double>(sessionsExpired_.load())});
    metrics.push_back({"sessions_refused", mkCounter, static_cast<double>(sessionsRefused_.load())});
    metrics.push_back({"session_requests", mkCounter, static_cast<double>(sessionRequests_.load())});
}

// --- Serving requests ----------------------------------------------------------------------------

std::string TVIRN_SessionMgr::ContentTypeFor(const TVIRN_CustomRequest* request) const {
    std::string type = request->WapKind == 30 ? "text/vnd.wap.wml" : "text/html";
    if (!charset_.empty()) type += "; charset=" + charset_;
    return type;
}

void TVIRN_SessionMgr::ServeRequest(TVIRN_CustomRequest* request, TVIRN_CustomResponse* response) {
    // The script collector belongs to this thread: whatever an earlier request left in it (one that
    // ended without a template page) must not reach this answer.
    TVIRN_JsCtrl::BeginRequest();
    TServed served;
    // A failure takes the failure path, a standard exception of library or application code as
    // an Exception with its text.
    auto guarded = [&](auto step) {
        try {
            step();
        } catch (Exception& e) {
            Fail(e, served, request, response);
        } catch (const std::exception& e) {
            Exception failure(e.what());
            Fail(failure, served, request, response);
        }
    };
    try {
        guarded([&] { ServeIdentified(served, request, response); });
        if (!served.Used) return;
        served.Used = false;
        if (!ReleaseSession(served.Session)) return;
        // The session ended with this request: the browser forgets its key.
        SetKeyCookie(SessionKeyCookieName(*served.ID), std::string(), request, response);
        guarded([&] { FinishEndedSession(served.Session); });
    } catch (...) {
        // Anything else passes on to the entry; the session must not stay marked busy.
        if (served.Used) ReleaseSession(served.Session);
        throw;
    }
}

void TVIRN_SessionMgr::ServeIdentified(TServed& served, TVIRN_CustomRequest* request,
                                       TVIRN_CustomResponse* response) {
    request->DetectWap();
    const std::string* serverApp = serverApp_.load(std::memory_order_acquire);
    if (!serverApp || *serverApp != request->ScriptName) SetServerApp(request->ScriptName);

    bool accept = true;
    if (OnValidateRequest) OnValidateRequest(request, response, accept);
    if (!accept) {
        if (response->Body.Count() > 0) return;
        throw Exception(Format("Content type '%s' not accepted.", {request->ContentType}));
    }
    if (Logs(logAll))
        admin_->WriteLog("HEADER:%s, QUERY:%s", {LoggedHeaders(request->Headers), request->Fields.Text()});
    // The administrator's statistics page answers the query text "statistics" and starts no session.
    if (request->Fields.Count() > 0 && LowerCase(request->Fields[0]) == "statistics")
        return ServeStatistics(request, response);

    // The posted or query field wins over the cookie.
    std::string idText;
    if (const TVIRN_Cookie* cookie = request->Cookies.FindCookie(SessionIDName)) idText = cookie->Value;
    const std::string field = request->Fields.Values(SessionIDName);
    if (!field.empty()) idText = field;

    response->ContentType = ContentTypeFor(request);
    response->AttachmentName.clear();
    response->Location.clear();
    response->Cookies.Assign(request->Cookies);
    // Key cookies are issued once, with their attributes; echoing them would drop those.
    for (int i = response->Cookies.Count() - 1; i >= 0; --i)
        if (IsKeyCookieName(response->Cookies[i]->Name)) response->Cookies.Delete(i);

    const std::size_t colon = idText.find(':');
    const std::string id = colon == std::string::npos ? std::string() : idText.substr(0, colon);
    const std::string bodyName = colon == std::string::npos ? idText : idText.substr(colon + 1);

    if (RefuseForeignOrigin(!id.empty(), request, response)) return;
    if (!id.empty()) {
        bool unconfirmed = false;
        served.Session = AcquireSession(StrToInt(id), request, &unconfirmed);
        if (unconfirmed && !keeper_->Confirm(served.Session, request, response)) {
            served.Session = nullptr;
            if (!response->Location.empty()) return;  // another site took it over
        } else if (!served.Session && keeper_) {
            served.Session = keeper_->Restore(StrToInt(id), request, response);
            if (!served.Session && !response->Location.empty()) return;  // another site holds it
        }
        served.Used = served.Session != nullptr;
        if (served.Used) served.ID = served.Session->SessionID();
        if (!served.Session) {
            ExpireStaleKeyCookies(request, response, std::nullopt);
            bool createNew = false;
            if (OnInvalidSession) OnInvalidSession(this, createNew);
            if (!createNew) {
                if (htmlTimeOut_.Count() == 0)
                    throw Exception(Format("Session ID not Found:  %s  (Session may have timed out)", {id}));
                response->Body.Assign(htmlTimeOut_);
                response->StatusCode = 200;
                return;
            }
        }
    }

    bool ajax = false;
    if (served.Session)
        ajax = ServeSession(served, bodyName, request, response);
    else
        StartSession(served, request, response);
    // The answer goes on as one text: its lines are made only should something still ask for them.
    // Its line breaks are CR LF already (RunSession made them so, and a list's text has them) before
    // the manager's markers are filled, so that a break in a value is a break of its own; most
    // answers hold no marker, and then the text is not copied again.
    // A page that the session's pass has shown to hold no marker is not looked through again; the
    // answer's lines always are, as a handler may have changed them since.
    if (!ajax) {
        const bool look = !served.Page || served.PageMayHoldMarker;
        std::string text = served.Page ? std::move(*served.Page) : response->Body.Text();
        if (look && text.find(VariableStartMarker(variableType_)) != std::string::npos)
            response->Body.SetTextDeferred(SubstituteVariables(text));
        else
            response->Body.SetCRLFTextDeferred(std::move(text));
    }
}

void TVIRN_SessionMgr::SetServerApp(const std::string& scriptName) {
    SetVariable("SERVERAPP", scriptName);
    std::lock_guard hold(sharedLock_);
    if (variables_.Values("SERVERAPP") != scriptName) return;  // changed again meanwhile
    auto known =
        std::find_if(serverApps_.begin(), serverApps_.end(),
                     [&](const std::unique_ptr<const std::string>& name) { return *name == scriptName; });
    if (known == serverApps_.end())
        known = serverApps_.insert(known, std::make_unique<const std::string>(scriptName));
    serverApp_.store(known->get(), std::memory_order_release);
}

bool TVIRN_SessionMgr::ServeSession(TServed& served, const std::string& bodyName,
                                    TVIRN_CustomRequest* request, TVIRN_CustomResponse* response) {
    TVIRN_Session* session = served.Session;
    const TDateTime start = Now();
    session->SetLastAccess(start);
    const int site = SiteOf(session->SessionID());
    const int number = NumberOf(session->SessionID());
    if (Logs(logLevel2))
        admin_->WriteLog("REQ:Request from site %d, session %d. This site is %d", {site, number, siteID_});

    // Without the lock the session is not entered: two requests of one session never overlap.
    if (!session->Lock())
        throw Exception(Format("Session %d is busy: its request lock was not granted in time", {number}));
    TSessionLockHold hold(session, served.NextBody);
    if (!request->Uploads.Empty() && !AdoptUploads(session, request, response)) return false;
    session->SetRequest(request);
    session->SetResponse(response);
    response->StatusCode = 200;
    if (session->BeforeProcessRequest) session->BeforeProcessRequest(session);
    // An AJAX call is answered by its control: no page, no statistics, no end-of-session check.
    if (HandleAjaxRequest(session, request, response)) {
        sessionRequests_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // Read once: the page's lines must be there when the statistics measure them.
    const bool statistics = GatherStatistics();
    const double clientTime = RunSession(session, bodyName, request, response, statistics, served);
    const std::string user = session->UserName();
    hold.Release();
    sessionRequests_.fetch_add(1, std::memory_order_relaxed);

    if (statistics) {
        const std::string label = "Site:" + IntToStr(site) + " Session ID:" + IntToStr(number) +
                                  " Net address:" + request->RemoteAddr;
        RecordStatistics(start, user, label, request, response);
        if (NetworkStatistics() && clientTime >= 0)
            Statistics()->AddSampleValue("Net response", user, clientTime,
                                         label + " Input:" + request->Fields.Text());
    }
    return false;
}

double TVIRN_SessionMgr::RunSession(TVIRN_Session* session, const std::string& bodyName,
                                    TVIRN_CustomRequest* request, TVIRN_CustomResponse* response,
                                    bool statistics, TServed& served) {
    std::string output;
    session->ProcessRequest(bodyName, request, output);
    // The session's variables are filled and the line breaks made CR LF in one pass, the breaks of
    // the values with them; the pass tells too whether a start marker of the manager's style may be
    // left, so that the manager need not look through the page again. Put into the answer only
    // when something looks at it before the manager's substitution.
    bool mayHoldMarker = true;
    std::string text = session->SubstituteVariablesWithCRLF(std::move(output), variableType_, mayHoldMarker);
    if (session->AfterProcessRequest || session->Stateless() || statistics) {
        response->Body.SetCRLFTextDeferred(std::move(text));
    } else {
        served.Page = std::move(text);
        served.PageMayHoldMarker = mayHoldMarker;
    }
    if (session->AfterProcessRequest) session->AfterProcessRequest(session);
    if (session->Stateless()) session->EndSession();
    const TVIRN_Body* body = session->CurrentBody();
    return body ? body->ClientProcessTime() : -1.0;
}

void TVIRN_SessionMgr::StartSession(TServed& served, TVIRN_CustomRequest* request,
                                    TVIRN_CustomResponse* response) {
    if (!OnCreateSession) throw Exception(Format("CreateSession not defined for %s", {Name()}));
    const TDateTime start = Now();
    request->AuthUser.clear();
    request->AuthPassword.clear();
    response->StatusCode = 200;
    const bool adminRequest = request->Fields.Count() > 0 && LowerCase(request->Fields[0]) == "admin";

    bool isAdmin = false;
    bool accepted;
    {
        std::lock_guard hold(authLock_);
        accepted = Authenticate(request, response, adminRequest, isAdmin);
    }
    if (Logs(logLevel2)) admin_->WriteLog("REQ:Creating new session for user %s", {request->AuthUser});
    if (routeWhen_ == rwAllways && !adminRequest && !isAdmin) {
        RedirectToRouteSite(request->AuthUser, response);
        return;
    }
    const bool guest = !accepted && !request->AuthUser.empty() && OnCreateGuestSession;
    if (!accepted && !guest) {
        if (GatherStatistics()) RecordStatistics(start, request->AuthUser, "No session", request, response);
        return;
    }

    TVIRN_Session* session = nullptr;
    std::int32_t number;
    bool first;
    std::string key;
    std::optional<TSessionLockHold> hold;
    {
        // The limits are checked, and a slot and a number are reserved, under the create lock: a
        // visitor arriving meanwhile counts the slot, so concurrent visitors can neither overshoot
        // the limits nor draw the number of a session still being built.
        std::lock_guard create(createLock_);
        if (!isAdmin && LimitReached(request, response)) {
            if (response->StatusCode != 302) ++sessionsRefused_;  // one sent to a route site is not refused
            return;
        }
        number = NextSessionNumber();
        first = sessionCounter_ == 1;
        std::lock_guard table(tableLock_);
        slots_.push_back({number, NormalUserName(request->AuthUser)});
    }
    // The application builds the session with no manager lock held, beside other visitors' builds;
    // whatever fails before the session enters the table gives its slot back.
    try {
        if (guest) {
            response->StatusCode = 200;
            response->AttachmentName.clear();
            OnCreateGuestSession(session, adminRequest, request);
        } else if (isAdmin && OnCreateAdminSession) {
            OnCreateAdminSession(session, request);
        } else {
            OnCreateSession(session, request);
        }
        if (!session) throw Exception("CreateSession Failed");
        const TVIRN_SessionKind kind = guest                             ? skGuest
                                       : isAdmin && OnCreateAdminSession ? skAdmin
                                                                         : skVisitor;
        const std::uint64_t layout = keeper_ ? keeper_->Layout(kind) : 0;

        // Everything a look-up compares is set before the session enters the table. Every session
        // gets a key of its own, whatever the browser offers, so nobody can plant a key and learn
        // a victim's; it travels under a name of its own, so the browser's other windows keep theirs.
        key = RandomHexKey(16);
        session->SetSessionID(MakeSessionID(siteID_, number));
        session->SetSessionKey(key);
        session->SetInfo(info_);
        const TDateTime now = Now();
        session->SetLastAccess(now);
        session->SetCreated(now);
        session->SetManager(this);
        if (session->TimeOutLength() < 0) session->SetTimeOutLength(defaultSessionTimeout_);
        // No request can know the new session yet, so its lock is free unless the create handler
        // kept it; waiting for that would stall this visitor for good.
        if (!session->TryLock()) {
            DestroySession(session);  // it never entered the table: nothing else would free it
            throw Exception("CreateSession Failed: the new session is locked");
        }
        hold.emplace(session, served.NextBody);
        session->SetRequest(request);
        session->SetResponse(response);
        session->SetCachedUserName(session->UserName());
        session->SetCachedPassword(request->AuthPassword);
        {
            // The slot becomes the table's row in one step: the count of the limits never dips.
            std::lock_guard table(tableLock_);
            AddEntry(session, 1, kind, accepted && (isAdmin || static_cast<bool>(OnAuthenticate)), layout);
            EraseSlot(number);
        }
    } catch (...) {
        std::lock_guard table(tableLock_);
        EraseSlot(number);
        throw;
    }
    ++sessionsCreated_;
    served.Session = session;
    served.Used = true;
    served.ID = session->SessionID();

    response->StatusCode = 200;
    SetKeyCookie(SessionKeyCookieName(session->SessionID()), key, request, response);
    ExpireStaleKeyCookies(request, response, session->SessionID());

    if (first && OnFirstSession) OnFirstSession(session);
    if (session->BeforeProcessRequest) session->BeforeProcessRequest(session);
    const bool statistics = GatherStatistics();
    RunSession(session, std::string(), request, response, statistics, served);
    hold->Release();

    if (statistics)
        RecordStatistics(start, request->AuthUser,
                         "Site:" + IntToStr(siteID_) + " Session ID:" + IntToStr(number) + " (New)", request,
                         response);
}

bool TVIRN_SessionMgr::LimitReached(TVIRN_CustomRequest* request, TVIRN_CustomResponse* response) {
    const std::string site = siteName_ + "(" + IntToStr(siteID_) + ")";
    const std::string welcome = "<BODY><P><H1>Welcome</H1></P><P>" + site;
    if (maxConcurrentSessions_ == 0) {
        if (routeWhen_ == rwWhenFull)
            RedirectToRouteSite(request->AuthUser, response);
        else
            BusyPage(
                response,
                welcome + " is currently not accepting new sessions.</P><P>Please try later.</P></BODY>");
        return true;
    }
    const int count = SlotsTaken();
    if (maxConcurrentSessions_ > 0 && count >= maxConcurrentSessions_) {
        if (routeWhen_ == rwWhenFull)
            RedirectToRouteSite(request->AuthUser, response);
        else
            BusyPage(response, welcome + " is currently fully booked. (" + IntToStr(count) +
                                   " active sessions).</P><P>Please try later.</P></BODY>");
        return true;
    }
    if (autoLogoutOldIdenticalUser_) {
        LogoutUserSessions(request->AuthUser, maxIdenticalUser_ - 1);
    } else if (maxIdenticalUser_ > 0 && SlotsTaken(request->AuthUser) >= maxIdenticalUser_) {
        BusyPage(response,
                 welcome + " only allow you to be logged in " + IntToStr(maxIdenticalUser_) +
                     " times with the same username.</P><P>If you cant do a proper logout at this time " +
                     "then please wait another 10-20 minutes, and try to logon again.</P></BODY>");
        return true;
    }
    return false;
}

void TVIRN_SessionMgr::BusyPage(TVIRN_CustomResponse* response, const std::string& text) const {
    response->Body.Clear();
    response->Body.Add(text);
}

std::int32_t TVIRN_SessionMgr::NextSessionNumber() {
    ++sessionCounter_;
    if (keeper_) return keeper_->NextNumber(randomSessionID_);
    if (randomSessionID_) return NewSessionNumber();
    // Counted numbers wrap within 24 bits and skip numbers still in use, so an identifier never
    // spills into the site byte nor names two sessions.
    std::lock_guard hold(tableLock_);
    std::uint32_t candidate = static_cast<std::uint32_t>(sessionCounter_);
    while (NumberInUse(static_cast<std::int32_t>(candidate & NumberMask))) ++candidate;
    return static_cast<std::int32_t>(candidate & NumberMask);
}

bool TVIRN_SessionMgr::ReadBasicCredentials(TVIRN_CustomRequest* request) {
    const std::string& auth = request->Authorization;
    const std::size_t space = auth.find(' ');
    if (space == std::string::npos || UpperCase(auth.substr(0, space)) != "BASIC") return false;
    const std::string decoded = Base64Decode(auth.substr(space + 1));
    const std::size_t colon = decoded.find(':');
    request->AuthUser = colon == std::string::npos ? std::string() : decoded.substr(0, colon);
    request->AuthPassword = colon == std::string::npos ? decoded : decoded.substr(colon + 1);
    return true;
}

bool TVIRN_SessionMgr::IsAdministrator(const TVIRN_CustomRequest* request) const {
    return admin_ && !admin_->AdminPassword().empty() &&
           ConstantTimeEquals(LowerCase(admin_->AdminUser()), LowerCase(request->AuthUser)) &&
           ConstantTimeEquals(admin_->AdminPassword(), request->AuthPassword);
}

void TVIRN_SessionMgr::ServeStatistics(TVIRN_CustomRequest* request, TVIRN_CustomResponse* response) {
    response->Cookies.Clear();
    if (!ReadBasicCredentials(request) || !IsAdministrator(request)) {
        response->AttachmentName = siteName_;
        response->StatusCode = 401;
        response->Body.SetText("Access denied.");
        return;
    }
    response->StatusCode = 200;
    response->ContentType = "text/html; charset=utf-8";
    response->HeaderLines.Add("Cache-Control: no-store");
    response->Body.SetText(RenderStatisticsPage(Statistics(), SessionCount(), siteName_));
}

bool TVIRN_SessionMgr::Authenticate(TVIRN_CustomRequest* request, TVIRN_CustomResponse* response,
                                    bool adminRequest, bool& isAdmin) {
    isAdmin = false;
    bool ok = false;
    if (ReadBasicCredentials(request)) {
        const std::string& host = request->RemoteHost;
        if (adminRequest) {
            if (Logs(logLevel1))
                admin_->WriteLog("REQ:User %s (%s) like to be administrator", {request->AuthUser, host});
            if (OnCreateAdminSession && IsAdministrator(request)) {
                ok = true;
                isAdmin = true;
            }
        } else if (OnAuthenticate) {
            OnAuthenticate(host, request->AuthUser, request->AuthPassword, ok);
        }
        if (Logs(logLevel1))
            admin_->WriteLog(ok ? "REQ:User %s (%s) authenticated" : "REQ:User %s (%s) NOT authenticated",
                             {request->AuthUser, host});
        if (ok) return true;
    }
    if (adminRequest || OnAuthenticate) {
        response->AttachmentName = siteName_;
        response->StatusCode = 401;
        return false;
    }
    // No check is configured: whatever credentials came are taken as they are.
    if (request->AuthUser.empty()) request->AuthUser = request->RemoteUser;
    return true;
}

void TVIRN_SessionMgr::RecordStatistics(TDateTime start, const std::string& user, const std::string& label,
                                        TVIRN_CustomRequest* request, TVIRN_CustomResponse* response) {
    TVIRN_SesStat* stats = Statistics();
    stats->AddSample("Response", user, Now() - start, label);
    stats->AddSample("Sendsize", user, static_cast<double>(response->Body.TextSize()), label);
    stats->AddSample("Recvsize", user, request->ContentLength, label);
}

// --- Failures ------------------------------------------------------------------------------------

void TVIRN_SessionMgr::Fail(Exception& e, const TServed& served, TVIRN_CustomRequest* request,
                            TVIRN_CustomResponse* response) {
    response->StatusCode = 200;
    response->Body.Clear();
    bool handled = false;
    if (OnException) {
        try {
            OnException(this, e, handled);
        } catch (const std::exception& inner) {
            LogFailure(std::string("OnException failed: ") + inner.what());
            handled = false;
        }
    }
    if (!handled) ErrorPage(e, served, request, response);
}

// The log line of an exception that reached the error page: the module, the session and the
// message, on one line whatever the message holds (it may quote what a browser sent).
void TVIRN_SessionMgr::LogErrorPage(const Exception& e, const TServed& served) const {
    std::string message;
    message.reserve(e.Message().size());
    for (const char c : e.Message()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) {
            message += c;
            continue;
        }
        static const char hex[] = "0123456789ABCDEF";
        message += {'%', hex[byte >> 4], hex[byte & 15]};
    }
    const std::string session = served.ID ? "session " + IntToStr(*served.ID) : std::string("no session");
    std::fprintf(stderr, "%s: %s: error page: %s\n", moduleFile_.c_str(), session.c_str(), message.c_str());
}

void TVIRN_SessionMgr::ErrorPage(const Exception& e, const TServed& served,
                                 const TVIRN_CustomRequest* request, TVIRN_CustomResponse* response) const {
    const std::string message = HtmlEscape(e.Message());
    const std::string site = siteName_ + "(" + IntToStr(siteID_) + ")";
    const std::string when = DateTimeToStr(Now());
    TStringList& body = response->Body;
    body.Clear();
    std::string sessionSite, sessionNumber;
    const std::string& nextBody = served.NextBody;
    if (served.ID) {
        sessionSite = IntToStr(SiteOf(*served.ID));
        sessionNumber = IntToStr(NumberOf(*served.ID));
    }
    if (request->WapKind == 30) {
        body.Add("<?xml version=\"1.0\"?>");
        body.Add(
            "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
            "\"http://www.wapforum.org/DTD/wml_1.1.xml\">");
        body.Add("<wml>");
        body.Add("<card name=\"Exception\" title=\"EXCEPTION\" newcontext=\"true\">");
        body.Add("<p><u>OOPS.... An error occured.</u></p><br/>");
        body.Add("<p>Please report this message and what happened to " + webAdministrator_ + ".<br/>");
        body.Add("  Site........:<b>" + site + "</b><br/>");
        body.Add("  Error.......:<b>" + message + "</b><br/>");
        body.Add("  Application.:<b>" + request->ScriptName + "</b>");
        if (served.ID) {
            body.Add("<br/>  Session site:<b>" + sessionSite + "</b>");
            body.Add("<br/>  Session ID..:<b>" + sessionNumber + "</b>");
            if (!nextBody.empty()) body.Add("<br/>  Body........:<b>" + nextBody + "</b>");
        }
        body.Add("</p><hr/><i>" + when + "</i>");
        body.Add("</card></wml>");
    } else {
        body.Add(
            "<HTML><BODY><tt><font size=5><u>OOPS.... An error occured.</u></font><br><br>Please report "
            "this message and what happened to " +
            webAdministrator_ + ".<br><br>  Site........:<b>" + site + "</b><br>  Error.......:<b>" +
            message + "</b><br>  Application.:<b>" + request->ScriptName + "</b>");
        if (served.ID) {
            body.Add("<br>  Session site:<b>" + sessionSite + "</b>");
            body.Add("<br>  Session ID..:<b>" + sessionNumber + "</b>");
            if (!nextBody.empty()) body.Add("<br>  Body........:<b>" + nextBody + "</b>");
        }
        body.Add("<br><br><hr><i>" + when + "</i><br><hr></tt></BODY></HTML>");
    }
    // The error page follows the charset of every other answer, and tells clients, fronts and the
    // host's figures that the request failed.
    response->ContentType = ContentTypeFor(request);
    response->StatusCode = 500;
    LogErrorPage(e, served);
}
