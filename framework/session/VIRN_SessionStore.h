// Where a session manager keeps its sessions' snapshots beyond the process.
//
// A store is opened from the manager's SessionStore setting for one module and site:
//
//   std::unique_ptr<TVIRN_SessionStore> store = OpenSessionStore("file:/var/lib/virn/sessions", "quillet",
//   2); if (store->Claim()) ...                   // this process now holds the site's stored sessions
//   store->Write(batch);                      // each snapshot whole or not at all
//   std::optional<std::string> bytes = store->Read(id);
//
// One process at a time holds a module's and site's sessions (Claim): the holder restores them; a
// process that starts while another still holds them serves new sessions and waits for the claim
// before it restores one. Numbers for new sessions are reserved in blocks that no other process is
// given, and always above every number stored. The kinds of store are the small interface below;
// a new kind implements it and gets a prefix in OpenSessionStore.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How this site's heartbeat in a store that several sites share stands, as every request of a
// session in memory reads it: the site may serve such a session from memory only while its last
// beat is young enough that no other site can have found it gone, and since it last confirmed that
// it still holds the session. Lapses counts the gaps between two beats sent (or between the last
// one and now) long enough for another site to take sessions over; a request that finds a gap now,
// or a count other than the one its session was confirmed at, confirms with the store first.
class TVIRN_Heartbeat {
  public:
    // grace: how long after a beat was sent no other site can count this one gone (the time
    // others wait, less a beat's period as margin for the send and the request).
    explicit TVIRN_Heartbeat(std::chrono::milliseconds grace) : grace_(grace) {}

    // A beat sent at that time has been written. A gap before it is counted before the time is
    // kept: whoever reads the new time reads the new count too.
    void Beaten(std::chrono::steady_clock::time_point sent) {
        const std::int64_t at = sent.time_since_epoch().count();
        const std::int64_t last = last_.load(std::memory_order_relaxed);
        if (last != 0 && at - last > Grace()) lapses_.fetch_add(1, std::memory_order_release);
        last_.store(at, std::memory_order_release);
        away_.store(false, std::memory_order_relaxed);
    }
    // A beat that could not be sent: the store does not answer this site. Its sessions are then
    // served from memory, and each is confirmed once the store answers again.
    // Anyone who finds the store not answering may say so (a request that asked it, as well as the
    // beat); the next beat written clears it.
    void Failed() const { away_.store(true, std::memory_order_relaxed); }
    bool Away() const { return away_.load(std::memory_order_relaxed); }
    std::uint64_t Lapses() const { return lapses_.load(std::memory_order_acquire); }
    // Whether a session confirmed at that count is still held for sure: no gap since, none now.
    // Before its first beat the site holds nothing another site could take.
    bool Holds(std::uint64_t confirmed) const {
        const std::int64_t last = last_.load(std::memory_order_acquire);
        if (last == 0) return true;
        if (std::chrono::steady_clock::now().time_since_epoch().count() - last > Grace()) return false;
        return lapses_.load(std::memory_order_acquire) == confirmed;
    }

  private:
    std::int64_t Grace() const {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(grace_).count();
    }

    const std::chrono::milliseconds grace_;
    std::atomic<std::int64_t> last_{0};  // when the last beat written was sent; steady clock ticks
    std::atomic<std::uint64_t> lapses_{0};
    mutable std::atomic<bool> away_{false};
};

class TVIRN_SessionStore {
  public:
    // One snapshot to write: the session's identifier, its bytes, and the wall-clock second (since
    // 1970) after which it has expired unless written again.
    struct TWrite {
        std::int32_t ID;
        std::string Bytes;
        std::int64_t ExpiresAt;
    };

    virtual ~TVIRN_SessionStore() = default;

    // What log lines name the store by ("file:/srv/sessions").
    virtual std::string Describe() const = 0;
    // The secret that keys the hashes and seals of the store's snapshots; the same for every
    // process that opens the store.
    virtual const std::string& Secret() const = 0;
    // Tries, without waiting, to become the process that holds the stored sessions; true once held.
    virtual bool Claim() = 0;
    // Writes each snapshot whole, durably, replacing the one of that identifier. Raises on failure
    // (the snapshots already in place stay as they were).
    virtual void Write(const std::vector<TWrite>& batch) = 0;
    // The snapshot of that identifier; none when there is none. An empty text is a number taken by
    // a session of which no snapshot was written yet.
    virtual std::optional<std::string> Read(std::int32_t id) = 0;
    virtual void Remove(std::int32_t id) = 0;
    // Whether a snapshot of that identifier is written (a taken number is not).
    virtual bool Holds(std::int32_t id) = 0;
    // Takes a number for a new session when no snapshot holds it and no other process has taken
    // it; false when it is taken. Unless a snapshot replaces it, the number is free again after
    // expiresAt (wall-clock seconds since 1970) or when removed.
    virtual bool Take(std::int32_t id, std::int64_t expiresAt) = 0;
    // Of the count consecutive identifiers from first on (one site's), those that Take would find
    // taken: held by a snapshot or a taken number. A block of ReserveNumbers is checked so once, as
    // no other process numbers from it, instead of taking each of its numbers as it is used.
    virtual std::vector<std::int32_t> Held(std::int32_t first, std::uint32_t count) = 0;
    // The identifiers whose snapshots expired before now (wall-clock seconds since 1970).
    virtual std::vector<std::int32_t> Expired(std::int64_t now) = 0;
    // The first of count session numbers that no process was given before, above every number the
    // store holds; numbers go round within 24 bits (0 is never handed out).
    virtual std::uint32_t ReserveNumbers(std::uint32_t count) = 0;

    // A store that several sites share says which site holds a session. The file store keeps one
    // site's sessions and has none of these.
    struct THolder {
        int Site;              // the site that holds the session now
        std::int64_t Version;  // raised by every write and claim
        std::string KeyHash;   // SessionKeyHash of the session's key
        bool Alive;            // the holder still beats
        std::string Prefix;    // the holder's public prefix (/site2), where its visitors are sent
    };
    // The holder of a live session of that identifier, whichever site it is; none when there is none.
    virtual std::optional<THolder> Holder(std::int32_t) { return std::nullopt; }
    // Makes this site the session's holder, in one step and only while it is still held by from's
    // site at from's version and that site does not beat; true when it now holds it.
    virtual bool TakeOver(std::int32_t, const THolder&) { return false; }
    // The sessions whose writes since the last call were refused since another site holds them.
    virtual std::vector<std::int32_t> TakenAway() { return {}; }
    // This site's heartbeat, which requests read to learn whether another site may have taken its
    // sessions over meanwhile; none for a store no other site shares.
    virtual const TVIRN_Heartbeat* Heartbeat() const { return nullptr; }
    // Where the store writes what it says once (the tables it made).
    virtual void SetLog(std::function<void(const std::string&)>) {}
};

// The store a SessionStore setting names, for the module (file name without extension) and site:
// "file:FOLDER" or "postgresql:CONNECTION" (a store that several sites share, which records the
// site's public prefix). Raises Exception, naming the setting or the folder, when it cannot be
// opened. An empty setting is no store (nullptr).
std::unique_ptr<TVIRN_SessionStore> OpenSessionStore(const std::string& setting, const std::string& module,
                                                     int site, const std::string& prefix = "");
