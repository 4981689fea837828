#include "framework/session/VIRN_SessionKeeper.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <shared_mutex>
#include <thread>

#include "framework/pages/VIRN_PageState.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_HTMLRequest.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Response.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "platform/rtl/Random.h"
#include "platform/vcl/ModuleDescription.h"

namespace {

constexpr std::uint32_t NumberMask = 0xFFFFFF;
constexpr std::uint32_t NumberBlock = 1024;    // numbers reserved from the store at a time
constexpr std::size_t BatchLimit = 5000;       // snapshots held in memory before they are written
constexpr std::size_t ChangedPerWorker = 500;  // changed sessions of a round that make another writer thread
constexpr std::size_t IdlePerRound = 20000;    // idle sessions stored away in one round at most
constexpr std::size_t IdleBatch = 1000;        // idle sessions held locked at a time by one thread
constexpr double MsPerDay = 86400000.0;

// The module's clock (Now) in milliseconds since 1970-01-01 00:00 local time: what snapshots,
// expiry and the store's sweep count in, so that they agree with the garbage pass's idle times.
std::int64_t WallMs() {
    return std::llround((Now() - EncodeDate(1970, 1, 1)) * MsPerDay);
}
std::int64_t ToWallMs(TDateTime when) {
    return std::llround((when - EncodeDate(1970, 1, 1)) * MsPerDay);
}
TDateTime FromWallMs(std::int64_t ms) {
    return EncodeDate(1970, 1, 1) + static_cast<double>(ms) / MsPerDay;
}

std::string IdText(std::int32_t id) {
    return std::to_string(static_cast<std::uint32_t>(id));
}

// The uploads a snapshot names, as the list a session holds.
TVIRN_Uploads UploadsOf(const TVIRN_SnapshotRecord& record) {
    TVIRN_Uploads files;
    for (const TVIRN_UploadedFile& file : record.Uploads) files.Add(file);
    return files;
}

// Runs part(first, step) on as many threads as count / perThread asks for (at least one, at most
// eight or the cores), the calling thread among them: part first takes the items first,
// first + step, first + 2 * step, ...
void InParallel(std::size_t count, std::size_t perThread,
                const std::function<void(std::size_t first, std::size_t step)>& part) {
    const std::size_t threads = std::clamp<std::size_t>(
        count / perThread, 1, std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(part, t, threads);
    part(0, threads);
    for (std::thread& helper : helpers) helper.join();
}

// A process other than this one that still runs.
bool OtherProcessRuns(std::uint32_t pid) {
    if (pid == 0 || pid == static_cast<std::uint32_t>(::getpid())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

TVIRN_SessionKeeper::TVIRN_SessionKeeper(TVIRN_SessionMgr& manager, std::unique_ptr<TVIRN_SessionStore> store)
    : manager_(manager),
      store_(std::move(store)),
      heartbeat_(store_->Heartbeat()),
      module_(ChangeFileExt(manager.ModuleFile(), "")) {
    store_->SetLog([this](const std::string& line) { Log(line); });
    claimed_ = store_->Claim();
    writer_ = std::thread([this] { Run(); });
}

TVIRN_SessionKeeper::~TVIRN_SessionKeeper() {
    {
        std::lock_guard hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    claimedCv_.notify_all();
    if (writer_.joinable()) writer_.join();
    std::vector<TVIRN_Session*> fresh;
    for (const TReference& reference : references_) fresh.push_back(reference.Session);
    references_.clear();
    manager_.DestroyRemoved(fresh);
}

void TVIRN_SessionKeeper::Log(const std::string& line) noexcept {
    manager_.LogFailure(line);
}

// --- The request's side --------------------------------------------------------------------------

void TVIRN_SessionKeeper::Changed(std::int32_t id) {
    std::lock_guard hold(mutex_);
    changed_.push_back(id);
}

bool TVIRN_SessionKeeper::Holds(std::int32_t id) {
    {
        std::lock_guard hold(mutex_);
        if (ended_.count(id)) return false;
    }
    return store_->Holds(id);
}

void TVIRN_SessionKeeper::Ended(std::int32_t id) {
    std::lock_guard hold(mutex_);
    ended_.insert(id);
    unwritten_.erase(id);
}

TVIRN_Session* TVIRN_SessionKeeper::Restore(std::int32_t id, TVIRN_CustomRequest* request,
                                            TVIRN_CustomResponse* response) {
    if (!claimed_) {
        // Another process still holds the stored sessions: this one waits for them to be handed over.
        std::unique_lock hold(mutex_);
        if (!claimedCv_.wait_for(hold, std::chrono::milliseconds(HandoverWaitMs),
                                 [this] { return claimed_.load() || stop_; }) ||
            stop_)
            return nullptr;
    }
    std::lock_guard one(restoring_[static_cast<std::uint32_t>(id) % std::size(restoring_)]);
    // Restored by another request meanwhile.
    if (TVIRN_Session* live = manager_.AcquireSession(id, request)) return live;
    {
        std::lock_guard hold(mutex_);
        if (ended_.count(id)) return nullptr;  // ended; its snapshot is about to go
    }
    std::optional<std::string> bytes = store_->Read(id);
    if (!bytes && !TakeOver(id, request, response, bytes)) return nullptr;
    if (bytes->empty()) return nullptr;  // a number taken and not written yet

    TVIRN_SnapshotContent content;
    std::string why;
    if (!DecodeSnapshot(store_->Secret(), module_, *bytes, content, why) || content.Record.ID != id) {
        if (why.empty()) why = "it names another session";
        Log("Session snapshot " + IdText(id) + " of " + store_->Describe() + " refused: " + why);
        Ended(id);
        return nullptr;
    }
    const TVIRN_SnapshotRecord& record = content.Record;
    // The session's uploads go with it when it has ended here; otherwise they are its own again.
    TVIRN_Uploads uploads = UploadsOf(record);
    // Expiry counts from the last request, across processes.
    if (std::llround(static_cast<double>(WallMs() - record.LastAccessMs) / 1000.0) > record.TimeOutLength) {
        uploads.RemoveAll();
        Ended(id);
        return nullptr;
    }
    std::string key;
    const bool keyMatches = OfferedKey(id, request, record.KeyHash, key);
    if (manager_.checkSessionKey_ && !keyMatches) return nullptr;
    // Written by a process that ran beside the holder and may still serve it.
    if (OtherProcessRuns(record.WriterPid)) return nullptr;

    TVIRN_Session* session = Build(record.Kind, request);
    std::uint64_t layout = 0;
    try {
        layout = Layout(record.Kind);
        int lines = 0;
        const bool restored =
            VIRN_RestorePageState(*session, content.PageState, [&](const std::string& line) {
                ++lines;
                Log("Session " + IdText(id) + " restored from " + store_->Describe() + ": " + line);
            });
        if (!restored) {
            if (lines == 0)
                Log("Session snapshot " + IdText(id) + " of " + store_->Describe() +
                    " refused: bad page state");
            manager_.DestroySession(session);
            uploads.RemoveAll();
            Ended(id);
            return nullptr;
        }
        session->SetSessionID(id);
        session->SetSessionKey(keyMatches ? key : RandomHexKey(16));
        session->SetInfo(manager_.info_);
        session->SetCreated(FromWallMs(record.CreatedMs));
        session->SetLastAccess(FromWallMs(record.LastAccessMs));
        session->SetManager(&manager_);
        session->SetTimeOutLength(record.TimeOutLength);
        session->SetHitCount(record.HitCount);
        session->SetCachedUserName(record.UserName);
    } catch (...) {
        manager_.DestroySession(session);
        throw;
    }
    manager_.GiveUploads(session, std::move(uploads));
    {
        std::lock_guard hold(manager_.tableLock_);
        if (manager_.index_.count(id) == 0) {
            manager_.AddEntry(session, 1, record.Kind, record.Authenticated, layout);
            return session;
        }
    }
    // Only reachable through a number handed out twice: the session in the table keeps the files.
    manager_.TakeUploads(session);
    manager_.DestroySession(session);
    return manager_.AcquireSession(id, request);
}

bool TVIRN_SessionKeeper::OfferedKey(std::int32_t id, const TVIRN_CustomRequest* request,
                                     const std::string& keyHash, std::string& key) const {
    // The key cookie of the session's identifier, every one of that name the browser sent (a cookie
    // planted for another path must not hide the session's own), compared with the stored hash.
    const auto isKey = [&](std::string_view value) {
        if (!ConstantTimeEquals(SessionKeyHash(store_->Secret(), value), keyHash)) return false;
        key = value;
        return true;
    };
    const std::string name = TVIRN_SessionMgr::SessionKeyCookieName(id);
    const TVIRN_Cookie* offered = request->Cookies.FindCookie(name);
    return offered &&
           (isKey(offered->Value) || AnyCookieValue(std::string(request->HeaderView("COOKIE")), name, isKey));
}

bool TVIRN_SessionKeeper::TakeOver(std::int32_t id, TVIRN_CustomRequest* request,
                                   TVIRN_CustomResponse* response, std::optional<std::string>& bytes) {
    std::optional<TVIRN_SessionStore::THolder> holder = store_->Holder(id);
    if (!holder || holder->Site == manager_.siteID_) return false;
    // Without the session's key a request learns nothing of where the session is.
    std::string key;
    const bool keyMatches = OfferedKey(id, request, holder->KeyHash, key);
    if (manager_.checkSessionKey_ && !keyMatches) return false;
    // Addressed at the holder's own prefix, the front found the holder not answering and sent the
    // request on: a holder that is gone stops beating within moments.
    if (holder->Alive && !holder->Prefix.empty() && request->HeaderView("X_VIRN_PREFIX") == holder->Prefix) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TakeOverWaitMs);
        while (holder && holder->Alive && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holder = store_->Holder(id);
        }
        if (!holder || holder->Site == manager_.siteID_) return false;
    }
    if (!holder->Alive) {
        if (store_->TakeOver(id, *holder)) {
            bytes = store_->Read(id);
            return bytes.has_value();
        }
        // Another site was quicker: the visitor goes to the winner.
        holder = store_->Holder(id);
        if (!holder || holder->Site == manager_.siteID_) return false;
    }
    SendTo(id, *holder, keyMatches, key, request, response);
    return false;
}

void TVIRN_SessionKeeper::SendTo(std::int32_t id, const TVIRN_SessionStore::THolder& holder, bool keyMatches,
                                 const std::string& key, const TVIRN_CustomRequest* request,
                                 TVIRN_CustomResponse* response) const {
    // Same path and query under the holder's prefix; a post keeps its method and body. A holder
    // without a public prefix cannot be reached from here.
    if (holder.Prefix.empty()) return;
    response->Body.Clear();
    const std::string method = UpperCase(request->LookUpVariable("REQUEST_METHOD"));
    response->StatusCode = method.empty() || method == "GET" || method == "HEAD" ? 302 : 307;
    const std::string query = request->LookUpVariable("QUERY_STRING");
    response->Location = holder.Prefix + request->ScriptName + request->LookUpVariable("PATH_INFO") +
                         (query.empty() ? std::string() : "?" + query);
    if (keyMatches) {
        // The browser keeps the key for the path it was issued on; the holder's path needs it too.
        TVIRN_Cookie* cookie = response->Cookies.SetCookie(TVIRN_SessionMgr::SessionKeyCookieName(id), key);
        cookie->Path = holder.Prefix + request->ScriptName;
        cookie->HttpOnly = true;
        cookie->SameSite = "Strict";
        cookie->Secure = SameText(request->Https, "on");
        cookie->Expires = -1.0;
    }
}

bool TVIRN_SessionKeeper::Confirm(TVIRN_Session* session, TVIRN_CustomRequest* request,
                                  TVIRN_CustomResponse* response) {
    const std::int32_t id = session->SessionID();
    // The request gives its use up before the session can go; one that was its last closes it.
    const auto leave = [&] {
        if (manager_.ReleaseSession(session, false)) manager_.FinishEndedSession(session);
    };
    // A store that does not answer cannot be asked: the session is served from memory, as every
    // session is while the store is away, and stays unconfirmed until the store answers again.
    if (heartbeat_->Away()) return true;
    // Read before the store is asked: a lapse that begins meanwhile has the session confirmed again.
    const std::uint64_t lapses = heartbeat_->Lapses();
    std::optional<TVIRN_SessionStore::THolder> holder;
    try {
        holder = store_->Holder(id);
    } catch (const std::exception&) {
        heartbeat_->Failed();  // the requests after this one do not wait for the store again
        return true;
    }
    // No row is a session not written yet: no other site can hold it.
    if (!holder || holder->Site == manager_.siteID_) {
        std::shared_lock table(manager_.tableLock_);
        auto found = manager_.index_.find(id);
        if (found != manager_.index_.end()) found->second->Confirmed.store(lapses, std::memory_order_relaxed);
        return true;
    }
    leave();
    // Whichever request of it is the last one to leave drops it, or the writer once a write is refused.
    Drop({id});
    std::string key;
    const bool keyMatches = OfferedKey(id, request, holder->KeyHash, key);
    SendTo(id, *holder, keyMatches, key, request, response);
    return false;
}

std::int32_t TVIRN_SessionKeeper::NextNumber(bool random) {
    const auto site = static_cast<std::uint32_t>(manager_.siteID_) << 24;
    auto inUse = [&](std::uint32_t number) {
        std::shared_lock hold(manager_.tableLock_);
        return manager_.NumberInUse(static_cast<std::int32_t>(number));
    };
    if (!random) {
        // Numbered from blocks that no other process numbers from: only what the store held in
        // the block when it was reserved is skipped, and a new session asks the store nothing.
        for (;;) {
            if (nextNumber_ == blockEnd_) ReserveBlock(site);
            const std::uint32_t number = nextNumber_++;
            if (number != 0 && !heldInBlock_.count(site | number) && !inUse(number))
                return static_cast<std::int32_t>(number);
        }
    }
    const std::int64_t takenUntil = WallMs() / 1000 + 24 * 3600;
    for (;;) {
        const std::uint32_t number = SecureRandom32() % 0x800000u;
        if (number == 0 || inUse(number)) continue;
        if (store_->Take(static_cast<std::int32_t>(site | number), takenUntil))
            return static_cast<std::int32_t>(number);
    }
}

void TVIRN_SessionKeeper::ReserveBlock(std::uint32_t site) {
    nextNumber_ = store_->ReserveNumbers(NumberBlock);
    blockEnd_ = std::min(nextNumber_ + NumberBlock, NumberMask + 1);
    heldInBlock_.clear();
    try {
        for (std::int32_t id :
             store_->Held(static_cast<std::int32_t>(site | nextNumber_), blockEnd_ - nextNumber_))
            heldInBlock_.insert(id);
    } catch (const std::exception&) {
        // A store that does not answer: the block was given to no other process and lies above
        // every number stored (until the numbers go round), so new visitors are still served.
    }
}

// --- Snapshots -----------------------------------------------------------------------------------

std::int64_t TVIRN_SessionKeeper::ExpiresAt(const TVIRN_Session& session) {
    const double idle = (Now() - session.LastAccess()) * 86400.0;
    return WallMs() / 1000 + session.TimeOutLength() - std::llround(idle) + 1;
}

TVIRN_Session* TVIRN_SessionKeeper::Build(TVIRN_SessionKind kind, TVIRN_CustomRequest* request) {
    TVIRN_Session* session = nullptr;
    if (kind == skAdmin && manager_.OnCreateAdminSession)
        manager_.OnCreateAdminSession(session, request);
    else if (kind == skGuest && manager_.OnCreateGuestSession)
        manager_.OnCreateGuestSession(session, false, request);
    else if (manager_.OnCreateSession)
        manager_.OnCreateSession(session, request);
    if (!session) throw Exception("CreateSession Failed");
    return session;
}

const TVIRN_SessionKeeper::TReference& TVIRN_SessionKeeper::Fresh(TVIRN_SessionKind kind,
                                                                  std::uint64_t layout) {
    std::lock_guard hold(freshLock_);
    for (const TReference& reference : references_)
        if (reference.Kind == kind && reference.Layout == layout) return reference;
    TVIRN_Session* fresh = Build(kind, nullptr);
    fresh->SetManager(&manager_);
    references_.push_back({kind, layout, fresh,
                           fresh->Owner() ? VIRN_ModuleBuild(*fresh->Owner()) : std::string(),
                           VIRN_ReadFreshPageState(*fresh)});
    return references_.back();
}

std::uint64_t TVIRN_SessionKeeper::Layout(TVIRN_SessionKind kind) {
    if (!DescriptionDevMode()) return 0;
    const std::uint64_t layout = DescriptionGeneration();
    Fresh(kind, layout);
    return layout;
}

std::string TVIRN_SessionKeeper::Snapshot(TVIRN_Session& session, TVIRN_SessionKind kind, bool authenticated,
                                          std::uint64_t layout) {
    const TReference& fresh = Fresh(kind, layout);
    TVIRN_SnapshotRecord record;
    record.ID = session.SessionID();
    record.KeyHash = SessionKeyHash(store_->Secret(), session.SessionKey());
    record.UserName = session.CachedUserName();
    record.Kind = kind;
    record.Authenticated = authenticated;
    record.CreatedMs = ToWallMs(session.Created());
    record.LastAccessMs = ToWallMs(session.LastAccess());
    record.TimeOutLength = session.TimeOutLength();
    record.HitCount = session.HitCount();
    record.WriterPid = claimed_ ? 0 : static_cast<std::uint32_t>(::getpid());
    record.Uploads = manager_.UploadsOf(&session);
    return EncodeSnapshot(store_->Secret(), module_, fresh.Build, record,
                          VIRN_SavePageState(session, *fresh.State));
}

bool TVIRN_SessionKeeper::WriteBatch(const std::vector<TVIRN_SessionStore::TWrite>& batch) noexcept {
    if (batch.empty()) return true;
    try {
        store_->Write(batch);
        {
            std::lock_guard hold(mutex_);
            if (!unwritten_.empty())
                for (const TVIRN_SessionStore::TWrite& write : batch) unwritten_.erase(write.ID);
        }
        if (writeFailing_.exchange(false))
            Log("Session snapshots are written to " + store_->Describe() + " again");
        return true;
    } catch (const std::exception& e) {
        if (!writeFailing_.exchange(true))
            Log("Writing " + std::to_string(batch.size()) + " session snapshot(s) failed: " + e.what() +
                "; the sessions are served from memory and written once the store answers");
        return false;
    }
}

void TVIRN_SessionKeeper::Requeue(const std::vector<std::int32_t>& ids) {
    if (ids.empty()) return;
    std::shared_lock table(manager_.tableLock_);
    std::lock_guard hold(mutex_);
    for (std::int32_t id : ids) {
        auto found = manager_.index_.find(id);
        if (found != manager_.index_.end() && !found->second->Dirty.exchange(true)) changed_.push_back(id);
    }
}

void TVIRN_SessionKeeper::DropTakenAway() {
    const std::vector<std::int32_t> ids = store_->TakenAway();
    if (!ids.empty()) Drop(ids);
}

void TVIRN_SessionKeeper::Drop(const std::vector<std::int32_t>& ids) {
    std::vector<TVIRN_Session*> gone;
    {
        // A request that holds one now finishes it; the next write finds it taken again.
        std::lock_guard hold(manager_.tableLock_);
        for (std::int32_t id : ids) {
            auto found = manager_.index_.find(id);
            if (found == manager_.index_.end()) continue;
            auto entry = found->second;
            if (entry->Users == 0 && !entry->Session->Ending() && entry->Session->TryLock()) {
                gone.push_back(entry->Session);
                manager_.RemoveEntry(entry, false);
            }
        }
    }
    if (!gone.empty())
        Log(std::to_string(gone.size()) + " session(s) left to the site of " + store_->Describe() +
            " that took them over");
    manager_.DestroyRemoved(gone);
}

// --- The writer thread ---------------------------------------------------------------------------

void TVIRN_SessionKeeper::Run() {
    std::unique_lock hold(mutex_);
    bool more = false;  // the last round left idle sessions to store away
    while (!stop_) {
        // Until the claim is granted it is tried often, so the handover is quick.
        if (!more)
            wake_.wait_for(hold, std::chrono::milliseconds(claimed_ ? WritePeriodMs : 50),
                           [this] { return stop_; });
        if (stop_) break;
        hold.unlock();
        try {
            more = Round();
        } catch (const std::exception& e) {
            more = false;
            Log(std::string("The session writer failed: ") + e.what());
        }
        hold.lock();
    }
}

bool TVIRN_SessionKeeper::Round() {
    if (!claimed_ && store_->Claim()) {
        {
            std::lock_guard hold(mutex_);
            claimed_ = true;
        }
        claimedCv_.notify_all();
        // What was written before names this process as its writer, which a later holder refuses
        // while a process of that number runs: written again, as the holder's.
        std::vector<std::int32_t> all;
        {
            std::shared_lock table(manager_.tableLock_);
            for (const TVIRN_SessionMgr::TEntry& entry : manager_.table_) all.push_back(entry.ID);
        }
        Requeue(all);
    }
    std::vector<std::int32_t> changed;
    {
        std::lock_guard hold(mutex_);
        changed.swap(changed_);
    }
    if (!changed.empty()) WriteChanged(changed);
    // After the writes: a session that ended while it was written loses that snapshot too.
    RemoveEnded();
    // Only the holder stores sessions away: what it writes, no other process holds.
    const int idle = claimed_ ? manager_.IdleToStore() : 0;
    return idle > 0 && StoreIdle(idle);
}

void TVIRN_SessionKeeper::WriteChanged(const std::vector<std::int32_t>& ids) {
    // Many changed sessions are written by several threads, each its share of them; a session is
    // written only under its request lock, so never by two at once.
    std::vector<std::int32_t> again;  // busy with something that will not mark them changed
    std::mutex againLock;
    InParallel(ids.size(), ChangedPerWorker, [&](std::size_t first, std::size_t step) {
        std::vector<std::int32_t> part;
        WriteChangedPart(ids, first, step, part);
        std::lock_guard hold(againLock);
        again.insert(again.end(), part.begin(), part.end());
    });
    Requeue(again);
    DropTakenAway();
}

void TVIRN_SessionKeeper::WriteChangedPart(const std::vector<std::int32_t>& ids, std::size_t first,
                                           std::size_t step, std::vector<std::int32_t>& again) {
    std::vector<TVIRN_SessionStore::TWrite> batch;
    for (std::size_t i = first; i < ids.size(); i += step) {
        const std::int32_t id = ids[i];
        TVIRN_Session* session = nullptr;
        TVIRN_SessionKind kind;
        bool authenticated;
        std::uint64_t layout;
        {
            // Counted as a user, so that nothing removes the session while it is written.
            std::shared_lock hold(manager_.tableLock_);
            auto found = manager_.index_.find(id);
            if (found == manager_.index_.end()) continue;
            TVIRN_SessionMgr::TEntry& entry = *found->second;
            if (entry.Session->Ending()) continue;
            entry.Dirty.store(false, std::memory_order_relaxed);
            entry.Users.fetch_add(1, std::memory_order_relaxed);
            session = entry.Session;
            kind = entry.Kind;
            authenticated = entry.Authenticated;
            layout = entry.Layout;
        }
        if (session->TryLock()) {
            try {
                batch.push_back({id, Snapshot(*session, kind, authenticated, layout), ExpiresAt(*session)});
            } catch (const std::exception& e) {
                Log("Session " + IdText(id) + " could not be written: " + e.what());
                std::lock_guard hold(mutex_);
                unwritten_.insert(id);  // tried again at the next change, and at the stop
            }
            session->Unlock();
        } else {
            // A request holds it and marks it again when it ends; the garbage pass does not.
            again.push_back(id);
        }
        if (manager_.ReleaseSession(session, false)) {
            try {
                manager_.FinishEndedSession(session);
            } catch (const std::exception& e) {
                Log(std::string("Ending a session failed: ") + e.what());
            }
        }
        if (batch.size() >= BatchLimit) {
            if (!WriteBatch(batch))
                for (const TVIRN_SessionStore::TWrite& write : batch) again.push_back(write.ID);
            batch.clear();
        }
    }
    if (!WriteBatch(batch))
        for (const TVIRN_SessionStore::TWrite& write : batch) again.push_back(write.ID);
}

void TVIRN_SessionKeeper::RemoveEnded() {
    std::vector<std::int32_t> ended;
    {
        std::lock_guard hold(mutex_);
        ended.assign(ended_.begin(), ended_.end());
    }
    for (std::int32_t id : ended) store_->Remove(id);
    std::lock_guard hold(mutex_);
    for (std::int32_t id : ended) ended_.erase(id);
}

bool TVIRN_SessionKeeper::StoreIdle(int idleSeconds) {
    // Chosen without locking a session; each is locked, looked at again and written by one of
    // several threads, a batch at a time, so a request that finds one waits for one batch at most.
    // A round takes IdlePerRound at most, so that changed sessions wait for one round only; the
    // next round follows at once.
    std::vector<std::int32_t> ids;
    {
        const TDateTime now = Now();
        std::shared_lock hold(manager_.tableLock_);
        for (const TVIRN_SessionMgr::TEntry& entry : manager_.table_) {
            if (ids.size() >= IdlePerRound) break;
            if (entry.Users.load() == 0 && !entry.Session->Ending() &&
                (now - entry.Session->LastAccess()) * 86400.0 > idleSeconds)
                ids.push_back(entry.ID);
        }
    }
    if (ids.empty()) return false;
    std::atomic<std::size_t> freed{0};
    InParallel(ids.size(), IdleBatch, [&](std::size_t first, std::size_t step) {
        std::vector<std::int32_t> part;
        for (std::size_t i = first; i < ids.size(); i += step) {
            part.push_back(ids[i]);
            if (part.size() == IdleBatch) {
                freed += StoreIdlePart(part, idleSeconds);
                part.clear();
            }
        }
        freed += StoreIdlePart(part, idleSeconds);
    });
    TVIRN_SessionMgr::GiveMemoryBack(freed);
    return ids.size() == IdlePerRound;
}

std::size_t TVIRN_SessionKeeper::StoreIdlePart(const std::vector<std::int32_t>& ids, int idleSeconds) {
    struct TIdle {
        TVIRN_Session* Session;
        TVIRN_SessionKind Kind;
        bool Authenticated;
        std::uint64_t Layout;
    };
    std::vector<TIdle> idle;            // changed since their last snapshot
    std::vector<TVIRN_Session*> clean;  // in the store as they are
    {
        const TDateTime now = Now();
        std::shared_lock hold(manager_.tableLock_);
        std::lock_guard failed(mutex_);
        for (std::int32_t id : ids) {
            auto found = manager_.index_.find(id);
            if (found == manager_.index_.end()) continue;
            const TVIRN_SessionMgr::TEntry& entry = *found->second;
            TVIRN_Session* session = entry.Session;
            if (entry.Users.load() != 0 || session->Ending() ||
                (now - session->LastAccess()) * 86400.0 <= idleSeconds || !session->TryLock())
                continue;
            // Only a request (which counts as a user) or this thread marks it changed again.
            if (entry.Dirty.load() || unwritten_.count(id))
                idle.push_back({session, entry.Kind, entry.Authenticated, entry.Layout});
            else
                clean.push_back(session);
        }
    }
    if (idle.empty() && clean.empty()) return 0;
    std::vector<TVIRN_SessionStore::TWrite> batch;
    std::vector<TVIRN_Session*> written;
    for (const TIdle& one : idle) {
        try {
            batch.push_back({one.Session->SessionID(),
                             Snapshot(*one.Session, one.Kind, one.Authenticated, one.Layout),
                             ExpiresAt(*one.Session)});
            written.push_back(one.Session);
        } catch (const std::exception& e) {
            Log("Session " + IdText(one.Session->SessionID()) + " could not be stored away: " + e.what());
            one.Session->Unlock();
        }
    }
    const bool stored = WriteBatch(batch);
    std::vector<TVIRN_Session*> gone;
    {
        // A request that found a session meanwhile waits for its lock: that one stays in memory.
        std::lock_guard hold(manager_.tableLock_);
        auto leave = [&](TVIRN_Session* session, bool inStore) {
            auto entry = manager_.FindEntry(session);
            if (inStore && entry != manager_.table_.end() && entry->Users == 0) {
                manager_.RemoveEntry(entry, false);
                manager_.TakeUploads(session);  // on disk still: the snapshot names them
                gone.push_back(session);
            } else {
                session->Unlock();
            }
        };
        for (TVIRN_Session* session : clean) leave(session, true);
        for (TVIRN_Session* session : written) leave(session, stored);
    }
    manager_.DestroyRemoved(gone, false);
    return gone.size();
}

void TVIRN_SessionKeeper::Sweep() {
    if (!claimed_) return;
    for (std::int32_t id : store_->Expired(WallMs() / 1000)) {
        // Not restored meanwhile: a restore holds this lock until the session is in the table.
        std::lock_guard one(restoring_[static_cast<std::uint32_t>(id) % std::size(restoring_)]);
        {
            std::shared_lock hold(manager_.tableLock_);
            if (manager_.index_.count(id)) continue;  // in memory: its own expiry decides
        }
        // The session has ended in the store: its uploads go with it.
        TVIRN_SnapshotContent content;
        std::string why;
        const std::optional<std::string> bytes = store_->Read(id);
        if (bytes && DecodeSnapshot(store_->Secret(), module_, *bytes, content, why) &&
            content.Record.ID == id)
            UploadsOf(content.Record).RemoveAll();
        store_->Remove(id);
    }
}

void TVIRN_SessionKeeper::StoreAll() {
    {
        std::lock_guard hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    claimedCv_.notify_all();
    if (writer_.joinable()) writer_.join();
    RemoveEnded();

    struct TLive {
        TVIRN_Session* Session;
        TVIRN_SessionKind Kind;
        bool Authenticated;
        std::uint64_t Layout;
    };
    // A session that did not change since the writer wrote it is in the store as it is: only the
    // others are written. Every one of them is stored, not ended: the manager's end leaves the
    // uploads of all on disk.
    std::vector<TLive> live;
    std::size_t unchanged = 0;
    {
        std::lock_guard hold(manager_.tableLock_);
        std::lock_guard failed(mutex_);
        live.reserve(manager_.table_.size());
        for (TVIRN_SessionMgr::TEntry& entry : manager_.table_) {
            if (entry.Session->Ending()) continue;
            if (entry.Dirty.exchange(false) || unwritten_.count(entry.ID)) {
                live.push_back({entry.Session, entry.Kind, entry.Authenticated, entry.Layout});
            } else {
                manager_.TakeUploads(entry.Session);
                ++unchanged;
            }
        }
    }
    if (live.empty() && unchanged == 0) return;
    const auto start = std::chrono::steady_clock::now();
    // The sessions are written by several threads, all comparing with the same fresh module read
    // once. No request runs: nothing else uses the sessions.
    for (const TLive& one : live) Fresh(one.Kind, one.Layout);
    std::atomic<std::size_t> written{0};
    InParallel(live.size(), 1000, [&](std::size_t first, std::size_t step) {
        std::vector<TVIRN_SessionStore::TWrite> batch;
        std::vector<TVIRN_Session*> sessions;  // those of the batch
        auto flush = [&] {
            if (WriteBatch(batch)) {
                written += batch.size();
                for (TVIRN_Session* session : sessions) manager_.TakeUploads(session);
            }
            batch.clear();
            sessions.clear();
        };
        for (std::size_t i = first; i < live.size(); i += step) {
            const TLive& one = live[i];
            if (!one.Session->TryLock()) continue;  // held by the garbage pass's handlers: it has ended
            try {
                batch.push_back({one.Session->SessionID(),
                                 Snapshot(*one.Session, one.Kind, one.Authenticated, one.Layout),
                                 ExpiresAt(*one.Session)});
                sessions.push_back(one.Session);
            } catch (const std::exception& e) {
                Log("Session " + IdText(one.Session->SessionID()) + " could not be written: " + e.what());
            }
            one.Session->Unlock();
            if (batch.size() >= BatchLimit) flush();
        }
        flush();
    });
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    Log(std::to_string(written.load()) + " session(s) written to " + store_->Describe() + " in " +
        std::to_string(ms) + " ms; " + std::to_string(unchanged) + " unchanged since their last write");
}
