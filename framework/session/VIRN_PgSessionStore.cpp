// The session store in a PostgreSQL database that several sites share ("postgresql:CONNECTION").
//
// Two tables, made when missing:
//   virn_sessions       one row a session: module, identifier, the site that holds it, a version
//                       raised by every write and claim, the key's keyed hash, the last request,
//                       the expiry and the snapshot (an empty one: a number taken, nothing written)
//   virn_session_sites  one row a module and site: its public prefix, the running instance, the
//                       heartbeat (the database's clock) and the next session number to reserve;
//                       the secret that seals the snapshots sits in the row of site -1
// A site is alive while its heartbeat is younger than AliveMs; its own thread beats every BeatMs,
// both on the database's clock.
// Every statement is bound: values reach SQL only as parameters.
#include "framework/session/VIRN_PgSessionStore.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "framework/session/VIRN_Snapshot.h"
#include "platform/db/Driver.h"
#include "platform/rtl/Random.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr std::size_t SecretSize = 32;
constexpr int SecretSite = -1;  // the sites table's row that holds the secret
constexpr int BeatMs = PgSessionStoreBeatMs;
constexpr int AliveMs = PgSessionStoreAliveMs;

const char* const CreateTables =
    "CREATE TABLE IF NOT EXISTS virn_sessions ("
    " module text NOT NULL, id integer NOT NULL, site integer NOT NULL, version bigint NOT NULL DEFAULT 1,"
    " key_hash bytea, last_request timestamptz, expires_at timestamptz NOT NULL,"
    " snapshot bytea NOT NULL DEFAULT ''::bytea, PRIMARY KEY (module, id));"
    "CREATE INDEX IF NOT EXISTS virn_sessions_expiry ON virn_sessions (module, expires_at);"
    "CREATE INDEX IF NOT EXISTS virn_sessions_site ON virn_sessions (module, site);"
    "CREATE TABLE IF NOT EXISTS virn_session_sites ("
    " module text NOT NULL, site integer NOT NULL, prefix text NOT NULL DEFAULT '', instance text,"
    " beat timestamptz, next_number integer NOT NULL DEFAULT 0, secret bytea, PRIMARY KEY (module, site))";

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& text) {
    auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(value(text[i]) << 4 | value(text[i + 1]));
    return out;
}

class TPgSessionStore final : public TVIRN_SessionStore {
  public:
    TPgSessionStore(const std::string& connection, std::string module, int site, std::string prefix)
        : module_(std::move(module)), site_(site), prefix_(std::move(prefix)) {
        cs_ = TConnectionString(connection);
        cs_.SetValue("Provider", "PostgreSQL");
        // A store that does not answer must not hold a request long.
        if (!cs_.Has("Connect Timeout")) cs_.SetValue("Connect Timeout", "2");
        if (!cs_.Has("Command Timeout")) cs_.SetValue("Command Timeout", "5");
        instance_ = IntToStr(static_cast<int>(::getpid())) + "-" + RandomHexKey(8);
        TConnectionString shown(connection);
        describe_ = "postgresql:" + shown.Masked();
        try {
            Prepare();
        } catch (const std::exception& e) {
            throw Exception("The session store " + describe_ + " cannot be opened: " + e.what());
        }
    }

    ~TPgSessionStore() override {
        {
            std::lock_guard hold(beatLock_);
            stopBeat_ = true;
        }
        beatWake_.notify_all();
        if (beater_.joinable()) beater_.join();
        // A site that stops in order gives its sessions up at once: another site may take them.
        if (claimed_) {
            try {
                Run([&](DriverConnection& c) {
                    return c.Execute(
                        "UPDATE virn_session_sites SET beat = NULL WHERE module = $1 AND site = $2 AND "
                        "instance = $3",
                        {module_, site_, instance_}, "");
                });
            } catch (const std::exception&) {
                // Then its heartbeat lapses by itself.
            }
        }
    }

    void SetLog(std::function<void(const std::string&)> log) override {
        log_ = std::move(log);
        if (!created_.empty() && log_) log_(created_);
        created_.clear();
    }

    std::string Describe() const override { return describe_; }
    const std::string& Secret() const override { return secret_; }

    bool Claim() override {
        if (claimed_) return true;
        // Taken over when no other instance of this site beats: a site number runs once.
        const auto sent = std::chrono::steady_clock::now();
        const std::int64_t taken = Run([&](DriverConnection& c) {
            return c.Execute(
                "INSERT INTO virn_session_sites (module, site, prefix, instance, beat, next_number) VALUES "
                "($1, $2, $3, $4, now(), 0) "
                "ON CONFLICT (module, site) DO UPDATE SET prefix = EXCLUDED.prefix, instance = "
                "EXCLUDED.instance, beat = now() "
                "WHERE virn_session_sites.beat IS NULL OR virn_session_sites.instance = EXCLUDED.instance OR "
                "virn_session_sites.beat < now() - $5 * interval '1 millisecond'",
                {module_, site_, prefix_, instance_, AliveMs}, "");
        });
        if (taken != 1) return false;
        heartbeat_.Beaten(sent);
        // A block of numbers reserved now, while the database answers, numbers new visitors even
        // when it does not answer later.
        try {
            std::lock_guard hold(reservedLock_);
            reserved_ = {Reserve(PrefetchNumbers), PrefetchNumbers};
        } catch (const std::exception&) {
            // Reserved at the first new session instead.
        }
        claimed_ = true;
        beater_ = std::thread([this] { Beat(); });
        return true;
    }

    void Write(const std::vector<TWrite>& batch) override {
        if (batch.empty()) return;
        std::vector<std::int32_t> lost;
        Run([&](DriverConnection& c) {
            lost.clear();
            c.Execute("BEGIN", {}, "");
            try {
                // Rows go RowsPerStatement at a time, one round trip each, in the batch's one
                // transaction; the rows the statement returns are those written. A statement
                // writes a row once: a second snapshot of one session goes into the next.
                for (std::size_t i = 0; i < batch.size();) {
                    const std::size_t first = i;
                    std::unordered_set<std::int32_t> ids;
                    std::string sql =
                        "INSERT INTO virn_sessions (module, id, site, key_hash, last_request, expires_at, "
                        "snapshot) "
                        "VALUES ";
                    std::vector<Variant> params{module_, site_};
                    for (; i < batch.size() && i - first < RowsPerStatement && ids.insert(batch[i].ID).second;
                         ++i) {
                        const TWrite& write = batch[i];
                        TVIRN_SnapshotContent content;
                        std::string why;
                        std::string keyHash;
                        std::int64_t lastMs = 0;
                        if (DecodeSnapshot(secret_, module_, write.Bytes, content, why)) {
                            keyHash = Hex(content.Record.KeyHash);
                            lastMs = content.Record.LastAccessMs;
                        }
                        const std::size_t n = params.size();
                        const auto at = [&](std::size_t k) { return "$" + std::to_string(n + k); };
                        if (i > first) sql += ", ";
                        sql += "($1, " + at(1) + "::integer, $2, decode(" + at(2) +
                               ", 'hex'), to_timestamp(" + at(3) + " / 1000.0), to_timestamp(" + at(4) +
                               "), decode(" + at(5) + ", 'hex'))";
                        params.insert(params.end(),
                                      {write.ID, keyHash, lastMs, write.ExpiresAt, Hex(write.Bytes)});
                    }
                    // Only the holder writes: a row another site has claimed stays as it is.
                    sql +=
                        " ON CONFLICT (module, id) DO UPDATE SET version = virn_sessions.version + 1, "
                        "key_hash = EXCLUDED.key_hash, last_request = EXCLUDED.last_request, "
                        "expires_at = EXCLUDED.expires_at, snapshot = EXCLUDED.snapshot "
                        "WHERE virn_sessions.site = EXCLUDED.site RETURNING id";
                    auto rows = c.Query(sql, params, "");
                    for (int r = 0; r < rows->RowCount(); ++r)
                        ids.erase(static_cast<std::int32_t>(rows->Value(r, 0).AsInteger()));
                    lost.insert(lost.end(), ids.begin(), ids.end());
                }
                c.Execute("COMMIT", {}, "");
            } catch (...) {
                if (c.Healthy()) {
                    try {
                        c.Execute("ROLLBACK", {}, "");
                    } catch (...) {
                    }
                }
                throw;
            }
            return 0;
        });
        if (!lost.empty()) {
            std::lock_guard hold(lostLock_);
            lost_.insert(lost_.end(), lost.begin(), lost.end());
        }
    }

    const TVIRN_Heartbeat* Heartbeat() const override { return &heartbeat_; }

    void HoldBeats(bool held) {
        std::lock_guard hold(beatLock_);
        beatsHeld_ = held;
    }

    std::vector<std::int32_t> TakenAway() override {
        std::lock_guard hold(lostLock_);
        return std::exchange(lost_, {});
    }

    std::optional<std::string> Read(std::int32_t id) override {
        std::optional<std::string> bytes;
        Run([&](DriverConnection& c) {
            auto rows = c.Query(
                "SELECT encode(snapshot, 'hex') FROM virn_sessions WHERE module = $1 AND id = $2 AND site = "
                "$3",
                {module_, id, site_}, "");
            if (rows->RowCount() == 1) bytes = Unhex(rows->Value(0, 0).AsString());
            return 0;
        });
        return bytes;
    }

    bool Holds(std::int32_t id) override {
        try {
            // Whichever site holds it: the key of a session that moved is not stale.
            return Run([&](DriverConnection& c) {
                       return c
                           .Query(
                               "SELECT 1 FROM virn_sessions WHERE module = $1 AND id = $2 AND "
                               "length(snapshot) > 0 AND expires_at >= now()",
                               {module_, id}, "")
                           ->RowCount();
                   }) > 0;
        } catch (const std::exception&) {
            return true;  // a store that does not answer drops no key
        }
    }

    std::optional<THolder> Holder(std::int32_t id) override {
        std::optional<THolder> holder;
        Run([&](DriverConnection& c) {
            auto rows = c.Query(
                "SELECT s.site, s.version, COALESCE(encode(s.key_hash, 'hex'), ''), "
                "COALESCE(t.beat >= now() - $3 * interval '1 millisecond', false), COALESCE(t.prefix, '') "
                "FROM virn_sessions s LEFT JOIN virn_session_sites t ON t.module = s.module AND t.site = "
                "s.site "
                "WHERE s.module = $1 AND s.id = $2 AND s.expires_at >= now() AND length(s.snapshot) > 0",
                {module_, id, AliveMs}, "");
            if (rows->RowCount() == 1) {
                holder = THolder{static_cast<int>(rows->Value(0, 0).AsInteger()),
                                 rows->Value(0, 1).AsInteger(), Unhex(rows->Value(0, 2).AsString()),
                                 rows->Value(0, 3).AsBoolean(), rows->Value(0, 4).AsString()};
            }
            return 0;
        });
        return holder;
    }

    bool TakeOver(std::int32_t id, const THolder& from) override {
        // One statement, one transaction: the row moves only if nobody moved or wrote it since it
        // was read and its holder still does not beat.
        return Run([&](DriverConnection& c) {
                   return c.Execute(
                       "UPDATE virn_sessions SET site = $3, version = version + 1 WHERE module = $1 AND id = "
                       "$2 AND site = $4 "
                       "AND version = $5 AND NOT EXISTS (SELECT 1 FROM virn_session_sites t WHERE t.module = "
                       "$1 AND "
                       "t.site = $4 AND t.beat >= now() - $6 * interval '1 millisecond')",
                       {module_, id, site_, from.Site, from.Version, AliveMs}, "");
               }) == 1;
    }

    void Remove(std::int32_t id) override {
        // This site's rows, and those of sites that no longer beat.
        Run([&](DriverConnection& c) {
            return c.Execute(
                "DELETE FROM virn_sessions s WHERE s.module = $1 AND s.id = $2 AND (s.site = $3 OR NOT "
                "EXISTS "
                "(SELECT 1 FROM virn_session_sites t WHERE t.module = $1 AND t.site = s.site AND "
                "t.beat >= now() - $4 * interval '1 millisecond'))",
                {module_, id, site_, AliveMs}, "");
        });
    }

    bool Take(std::int32_t id, std::int64_t expiresAt) override {
        return Run([&](DriverConnection& c) {
                   return c.Execute(
                       "INSERT INTO virn_sessions (module, id, site, expires_at) VALUES ($1, $2, $3, "
                       "to_timestamp($4)) "
                       "ON CONFLICT (module, id) DO UPDATE SET site = EXCLUDED.site, version = "
                       "virn_sessions.version + 1, "
                       "key_hash = NULL, last_request = NULL, expires_at = EXCLUDED.expires_at, snapshot = "
                       "''::bytea "
                       "WHERE virn_sessions.expires_at < now()",
                       {module_, id, site_, expiresAt}, "");
               }) == 1;
    }

    std::vector<std::int32_t> Held(std::int32_t first, std::uint32_t count) override {
        // Take finds a number taken while its row has not expired, whichever site holds it.
        std::vector<std::int32_t> ids;
        Run([&](DriverConnection& c) {
            auto rows = c.Query(
                "SELECT id FROM virn_sessions WHERE module = $1 AND id >= $2 AND id < $3 AND expires_at >= "
                "now()",
                {module_, first, static_cast<std::int64_t>(first) + count}, "");
            ids.clear();
            for (int r = 0; r < rows->RowCount(); ++r)
                ids.push_back(static_cast<std::int32_t>(rows->Value(r, 0).AsInteger()));
            return 0;
        });
        return ids;
    }

    std::vector<std::int32_t> Expired(std::int64_t now) override {
        std::vector<std::int32_t> ids;
        Run([&](DriverConnection& c) {
            auto rows = c.Query(
                "SELECT s.id FROM virn_sessions s WHERE s.module = $1 AND s.expires_at < to_timestamp($2) "
                "AND "
                "(s.site = $3 OR NOT EXISTS (SELECT 1 FROM virn_session_sites t WHERE t.module = $1 AND "
                "t.site = s.site "
                "AND t.beat >= now() - $4 * interval '1 millisecond')) LIMIT 10000",
                {module_, now, site_, AliveMs}, "");
            ids.clear();
            for (int r = 0; r < rows->RowCount(); ++r)
                ids.push_back(static_cast<std::int32_t>(rows->Value(r, 0).AsInteger()));
            return 0;
        });
        return ids;
    }

    std::uint32_t ReserveNumbers(std::uint32_t count) override {
        {
            std::lock_guard hold(reservedLock_);
            if (reserved_.second >= count) return std::exchange(reserved_, {0, 0}).first;
        }
        return Reserve(count);
    }

  private:
    std::uint32_t Reserve(std::uint32_t count) {
        std::uint32_t first = 0;
        Run([&](DriverConnection& c) {
            // A site's first block starts past every number of its own that a row holds.
            auto rows = c.Query(
                "UPDATE virn_session_sites t SET next_number = CASE WHEN o.start + $3 > 16777215 THEN 1 ELSE "
                "o.start + $3 END "
                "FROM (SELECT CASE WHEN next_number > 0 THEN next_number ELSE GREATEST(1, COALESCE((SELECT "
                "max(id & 16777215) + 1 "
                "FROM virn_sessions WHERE module = $1 AND ((id::bigint & 4294967295) >> 24) = $2), 1)) END "
                "AS start "
                "FROM virn_session_sites WHERE module = $1 AND site = $2 FOR UPDATE) o "
                "WHERE t.module = $1 AND t.site = $2 RETURNING o.start",
                {module_, site_, static_cast<std::int64_t>(count)}, "");
            if (rows->RowCount() != 1)
                throw Exception("The session store has no row for site " + IntToStr(site_));
            first = static_cast<std::uint32_t>(rows->Value(0, 0).AsInteger()) & 0xFFFFFF;
            return 0;
        });
        return first == 0 ? 1 : first;
    }

    // Runs work on a connection of the pool, made when none is free. A broken connection is
    // dropped; a statement that fails on a connection that was broken before it ran is tried once
    // more on a new one.
    template <typename F>
    std::int64_t Run(F work) {
        for (int attempt = 0;; ++attempt) {
            std::unique_ptr<DriverConnection> connection;
            {
                std::lock_guard hold(poolLock_);
                if (!pool_.empty()) {
                    connection = std::move(pool_.back());
                    pool_.pop_back();
                }
            }
            const bool reused = connection != nullptr;
            if (!connection) connection = OpenDriverConnection(cs_);
            try {
                const std::int64_t result = work(*connection);
                std::lock_guard hold(poolLock_);
                if (pool_.size() < PoolLimit) pool_.push_back(std::move(connection));
                return result;
            } catch (const std::exception&) {
                if (connection->Healthy()) {
                    std::lock_guard hold(poolLock_);
                    if (pool_.size() < PoolLimit) pool_.push_back(std::move(connection));
                    throw;
                }
                if (!reused || attempt > 0) throw;
                // A connection the server closed while it lay in the pool: every pooled one is stale.
                std::lock_guard hold(poolLock_);
                pool_.clear();
            }
        }
    }

    void Prepare() {
        Run([&](DriverConnection& c) {
            auto found = c.Query(
                "SELECT to_regclass('virn_sessions') IS NOT NULL AND to_regclass('virn_session_sites') IS "
                "NOT NULL",
                {}, "");
            if (!found->Value(0, 0).AsBoolean()) {
                // Two sites starting at once may both create: the loser's statement fails on the
                // catalog's unique key, and the tables are there all the same.
                try {
                    c.Execute(CreateTables, {}, "");
                    created_ = "Session store " + describe_ +
                               ": created the tables virn_sessions and virn_session_sites";
                } catch (const std::exception&) {
                    if (!c.Healthy()) throw;
                    c.Execute(CreateTables, {}, "");
                }
            }
            char secret[SecretSize];
            RandomBytes(secret, sizeof secret);
            c.Execute(
                "INSERT INTO virn_session_sites (module, site, secret) VALUES ('', $1, decode($2, 'hex')) "
                "ON CONFLICT (module, site) DO NOTHING",
                {SecretSite, Hex(std::string(secret, sizeof secret))}, "");
            auto rows = c.Query(
                "SELECT encode(secret, 'hex') FROM virn_session_sites WHERE module = '' AND site = $1",
                {SecretSite}, "");
            secret_ = rows->RowCount() == 1 ? Unhex(rows->Value(0, 0).AsString()) : std::string();
            if (secret_.size() != SecretSize) throw Exception("its secret is damaged");
            return 0;
        });
    }

    // The heartbeat: this site's row says it is alive, on a connection of its own so a busy pool
    // never delays it.
    void Beat() {
        std::unique_ptr<DriverConnection> connection;
        std::unique_lock hold(beatLock_);
        while (!stopBeat_) {
            const bool held = beatsHeld_;
            hold.unlock();
            try {
                if (!connection || !connection->Healthy()) connection = OpenDriverConnection(cs_);
                const auto sent = std::chrono::steady_clock::now();
                if (!held &&
                    connection->Execute("UPDATE virn_session_sites SET beat = now() WHERE module = $1 "
                                        "AND site = $2 AND instance = $3",
                                        {module_, site_, instance_}, "") == 1)
                    heartbeat_.Beaten(sent);
            } catch (const std::exception&) {
                // The writer's failures say that the store is away; the beat comes back with it.
                heartbeat_.Failed();
                connection.reset();
            }
            hold.lock();
            beatWake_.wait_for(hold, std::chrono::milliseconds(BeatMs), [this] { return stopBeat_; });
        }
    }

    static constexpr std::size_t PoolLimit = 8;
    static constexpr std::size_t RowsPerStatement = 100;  // snapshots written by one statement
    static constexpr std::uint32_t PrefetchNumbers = 1024;

    TConnectionString cs_;
    std::string describe_;
    std::string module_;
    int site_;
    std::string prefix_;
    std::string instance_;  // this process's run of the site: pid and a random part
    std::string secret_;
    std::string created_;  // the line that says the tables were made, until there is a log
    std::function<void(const std::string&)> log_;
    std::atomic<bool> claimed_{false};
    std::mutex poolLock_;
    std::vector<std::unique_ptr<DriverConnection>> pool_;
    std::mutex reservedLock_;
    std::pair<std::uint32_t, std::uint32_t> reserved_{0, 0};  // a block reserved at the claim: first, count
    std::mutex lostLock_;
    std::vector<std::int32_t> lost_;  // written while another site held them
    std::mutex beatLock_;
    std::condition_variable beatWake_;
    bool stopBeat_ = false;
    bool beatsHeld_ = false;  // a stalled site, for tests
    std::thread beater_;
    // No other site counts this one gone before AliveMs have passed since its last beat was written;
    // a beat's period is the margin for the time a beat and a request take.
    TVIRN_Heartbeat heartbeat_{std::chrono::milliseconds(AliveMs - BeatMs)};
};

}  // namespace

std::unique_ptr<TVIRN_SessionStore> OpenPgSessionStore(const std::string& connection,
                                                       const std::string& module, int site,
                                                       const std::string& prefix) {
    return std::make_unique<TPgSessionStore>(connection, module, site, prefix);
}

void HoldPgSessionStoreBeats(TVIRN_SessionStore& store, bool held) {
    dynamic_cast<TPgSessionStore&>(store).HoldBeats(held);
}
