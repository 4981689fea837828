// The part of a session manager that keeps its sessions beyond the process, in a session store.
//
// The manager makes one when its SessionStore is set and calls it at a few points only: where a
// request names a session that is not in memory (Restore), where a request has finished with a
// session that goes on (Changed, through the entry's dirty flag), where a session leaves the
// table for good (Ended), where a new session number is drawn (NextNumber), in the garbage pass
// (Sweep) and at the manager's end (StoreAll). Its writer thread writes changed sessions within a
// second of their answer (with helper threads when many changed), stores idle ones away (IdleToStore) and
// removes the snapshots of ended ones, always outside the manager's locks and never on a request's path.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "framework/pages/VIRN_PageState.h"
#include "framework/session/VIRN_SessionStore.h"
#include "framework/session/VIRN_Snapshot.h"

class TVIRN_Session;
class TVIRN_SessionMgr;
class TVIRN_CustomRequest;
class TVIRN_CustomResponse;

class TVIRN_SessionKeeper {
  public:
    // How long a request for a stored session waits for the process that held the store to hand
    // it over before it is answered as naming no session.
    static constexpr int HandoverWaitMs = 20000;
    // How often the writer thread writes what changed.
    static constexpr int WritePeriodMs = 700;
    // How long a request that the front sent on from a holder that did not answer waits for that
    // holder's heartbeat to lapse before the visitor is sent back to it.
    static constexpr int TakeOverWaitMs = 2000;

    TVIRN_SessionKeeper(TVIRN_SessionMgr& manager, std::unique_ptr<TVIRN_SessionStore> store);
    // Stops the writer thread (StoreAll has written what was live) and frees the reference sessions.
    ~TVIRN_SessionKeeper();

    TVIRN_SessionStore& Store() const { return *store_; }
    // Whether this process holds the store's sessions.
    bool Claimed() const { return claimed_.load(); }

    // The stored session of that identifier, restored into the table and used by one request, when
    // the request's key matches and it has not expired; otherwise none. A session that another
    // site of a shared store holds is taken over when that site no longer beats; while it does,
    // the answer sends the visitor there (its Location set). Called with no manager lock.
    TVIRN_Session* Restore(std::int32_t id, TVIRN_CustomRequest* request, TVIRN_CustomResponse* response);
    // With a store that several sites share, this site's heartbeat; none otherwise.
    const TVIRN_Heartbeat* Heartbeat() const { return heartbeat_; }
    // Whether this site still holds that session of the table, which a request acquired while the
    // heartbeat may have lapsed since it was last confirmed (Heartbeat). When another site took it
    // over the request gives it up, the session leaves the table and the answer sends the visitor
    // to the holder (its Location set); a store that does not answer raises, the session given up
    // too. Called with no manager lock.
    bool Confirm(TVIRN_Session* session, TVIRN_CustomRequest* request, TVIRN_CustomResponse* response);
    // The session's entry turned dirty: it is written at the next round.
    void Changed(std::int32_t id);
    // Whether the store holds a snapshot of that session that has not ended (with no manager lock).
    bool Holds(std::int32_t id);
    // The session left the table for good: its snapshot goes.
    void Ended(std::int32_t id);
    // A number for a new session (the create lock is held). A counted one costs the store a call
    // only once a block (NumberBlock numbers); a random one is taken in the store each time.
    std::int32_t NextNumber(bool random);
    // Removes the snapshots that expired and belong to no session in memory, with the uploads they name.
    void Sweep();
    // Stops the writer thread and writes every session of the table; no request runs any longer. The
    // uploads of the sessions written are left on disk when the manager then destroys them.
    void StoreAll();

    // What a session of that kind built just now was read from, for its row of the table: 0 outside
    // dev mode, where the descriptions never change; in dev mode, where an edited description is
    // read at the next build, the generation of the description texts (DescriptionGeneration), and
    // a reference session of that layout is built at once when there is none, while it is current.
    std::uint64_t Layout(TVIRN_SessionKind kind);
    // The snapshot of a session of that layout (its request lock held by the caller).
    std::string Snapshot(TVIRN_Session& session, TVIRN_SessionKind kind, bool authenticated,
                         std::uint64_t layout);
    // When that session's snapshot expires: wall-clock seconds since 1970.
    static std::int64_t ExpiresAt(const TVIRN_Session& session);

  private:
    void Run();
    // Reserves the next block of counted numbers and notes those of them the store holds.
    void ReserveBlock(std::uint32_t site);
    // One round of the writer thread; true when idle sessions are left for the next one.
    bool Round();
    void WriteChanged(const std::vector<std::int32_t>& ids);
    // Writes the changed sessions ids[first], ids[first + step], ...; those a request holds go to again.
    void WriteChangedPart(const std::vector<std::int32_t>& ids, std::size_t first, std::size_t step,
                          std::vector<std::int32_t>& again);
    void RemoveEnded();
    // Stores away sessions idle for longer than that, up to IdlePerRound; true when it took that many.
    bool StoreIdle(int idleSeconds);
    // Stores away those of the sessions ids that are still idle and that no request holds; returns
    // how many it freed.
    std::size_t StoreIdlePart(const std::vector<std::int32_t>& ids, int idleSeconds);
    // False when the batch could not be written: its sessions are written again at a later round.
    // The first failure is logged, and the first success after it.
    bool WriteBatch(const std::vector<TVIRN_SessionStore::TWrite>& batch) noexcept;
    // Marks those sessions of the table changed once more.
    void Requeue(const std::vector<std::int32_t>& ids);
    // Leaves the sessions that another site of a shared store has taken over out of the table.
    void DropTakenAway();
    // Leaves those sessions out of the table, each one that no request holds.
    void Drop(const std::vector<std::int32_t>& ids);
    // Whether the request offers the key of that session, compared with its keyed hash; the key
    // then in key.
    bool OfferedKey(std::int32_t id, const TVIRN_CustomRequest* request, const std::string& keyHash,
                    std::string& key) const;
    // The snapshot of a session another site holds, when this site has taken it over; otherwise
    // false, and the answer sends a visitor with the session's key to the holder.
    bool TakeOver(std::int32_t id, TVIRN_CustomRequest* request, TVIRN_CustomResponse* response,
                  std::optional<std::string>& bytes);
    // The answer that sends the visitor to the holder's prefix, the key cookie along when the
    // request offered the key; none for a holder without a public prefix.
    void SendTo(std::int32_t id, const TVIRN_SessionStore::THolder& holder, bool keyMatches,
                const std::string& key, const TVIRN_CustomRequest* request,
                TVIRN_CustomResponse* response) const;
    // A never-served session of one kind and layout, built once and read once, which the page side
    // compares with: shared by every writer thread.
    struct TReference {
        TVIRN_SessionKind Kind;
        std::uint64_t Layout;
        TVIRN_Session* Session;
        std::string Build;  // its page module's build, which its snapshots name
        std::shared_ptr<const TVIRN_FreshPageState> State;
    };
    // The reference of that kind and layout; made when missing (from the descriptions as they are).
    const TReference& Fresh(TVIRN_SessionKind kind, std::uint64_t layout);
    // Builds a session of that kind through the application's create event.
    TVIRN_Session* Build(TVIRN_SessionKind kind, TVIRN_CustomRequest* request);
    void Log(const std::string& line) noexcept;

    TVIRN_SessionMgr& manager_;
    std::unique_ptr<TVIRN_SessionStore> store_;
    const TVIRN_Heartbeat* heartbeat_;  // the store's
    std::string module_;                // the module's file name without extension
    std::atomic<bool> claimed_{false};
    std::atomic<bool> writeFailing_{false};  // the last write failed; said once in the log
    // One a kind, and in dev mode one a kind and layout; made by whoever first needs it.
    std::deque<TReference> references_;
    std::mutex freshLock_;                        // references_
    std::mutex mutex_;                            // the queue and sets below, the stop flag and the waits
    std::condition_variable wake_;                // the writer thread's wait
    std::condition_variable claimedCv_;           // requests waiting for the claim
    std::vector<std::int32_t> changed_;           // written at the next round
    std::unordered_set<std::int32_t> ended_;      // snapshots to remove; not restored meanwhile
    std::unordered_set<std::int32_t> unwritten_;  // live sessions whose last snapshot failed
    bool stop_ = false;
    std::mutex restoring_[64];      // one restore of an identifier at a time, by its low bits
    std::uint32_t nextNumber_ = 0;  // the reserved block [nextNumber_, blockEnd_); create lock
    std::uint32_t blockEnd_ = 0;
    std::unordered_set<std::int32_t> heldInBlock_;  // identifiers of the block the store held; create lock
    std::thread writer_;
};
