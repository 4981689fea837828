// What the data sets of one process share about a database: the connections not in use, the
// database's version, and the snapshots read from it.
//
//   auto db = SharedDatabase::For(TConnectionString("Provider=SQLite;Data Source=orders.db"));
//   {
//       auto lease = db->Acquire();               // a pooled connection, returned at scope end
//       lease->Execute("update ...", params, cp);
//   }
//   db->Changed();                                // the next opens read new snapshots
//
// One SharedDatabase exists per connection text (after a relative SQLite Data Source has been
// resolved against the module's directory). Connections are opened on demand and up to a few idle
// ones are kept, so a thousand sessions do not hold a thousand database connections.
//
// The version names the state of the data: it changes when a data set of this process writes
// (Changed()), and for SQLite also when PRAGMA data_version on a watching connection says another
// connection, of this process or another, committed. The watcher is asked only when the file or its
// write-ahead log may have changed since it last looked: the kernel has told of a write, creation,
// removal or renaming of either in their folder since then (inotify, whose events are queued before
// the writing call returns), or, where the folder cannot be watched, their stat differs or they were
// written within the last two seconds of that look. So an open that finds nothing changed costs one
// system call, takes no lock and asks no database. Thread-safe.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db/ConnectionString.h"
#include "platform/db/Driver.h"

class SharedDatabase : public std::enable_shared_from_this<SharedDatabase> {
  public:
    // A connection lent out; it goes back to the pool when the lease ends, unless broken.
    class Lease {
      public:
        Lease(std::shared_ptr<SharedDatabase> owner, std::unique_ptr<DriverConnection> connection)
            : owner_(std::move(owner)), connection_(std::move(connection)) {}
        Lease(Lease&&) = default;
        ~Lease();
        DriverConnection* operator->() const { return connection_.get(); }

      private:
        std::shared_ptr<SharedDatabase> owner_;
        std::unique_ptr<DriverConnection> connection_;
    };

    // The database of a connection string; raises EDatabaseError for an unknown provider or an
    // SQLite string without a Data Source.
    static std::shared_ptr<SharedDatabase> For(const TConnectionString& cs);
    // A relative SQLite Data Source made absolute against the module's directory.
    static TConnectionString Resolved(const TConnectionString& cs);

    TProviderKind Provider() const { return provider_; }
    // The connection text, password included: for keys, never for messages.
    const std::string& Key() const { return key_; }
    // The connection text with the password hidden, for messages.
    const std::string& Masked() const { return masked_; }

    // A connection: an idle one, or a new one (raises EDatabaseError when it cannot connect).
    Lease Acquire();
    std::uint64_t Version();
    void Changed();

    SharedDatabase(TConnectionString cs, std::string key);  // use For()
    ~SharedDatabase();
    SharedDatabase(const SharedDatabase&) = delete;
    SharedDatabase& operator=(const SharedDatabase&) = delete;

  private:
    // What stat says of a SQLite file and its write-ahead log, and when it was asked.
    struct FileState {
        bool valid = false;   // the file could be read (a plain file, present)
        bool hasWal = false;  // a "-wal" file lies beside it
        struct stat file {
        }, wal{};
        time_t readAt = 0;  // the clock just before the stat, whole seconds

        bool SameAs(const FileState& other) const;
        // Written last so long before readAt that any later write must change the time stamps.
        bool Settled() const;
    };

    void Release(std::unique_ptr<DriverConnection> connection);
    FileState ReadFileState() const;
    void StartNotify();
    // With the folder watched: true when no event about the file or its log came since the last
    // call. An event lost or a watch the kernel dropped counts as a change; the latter also ends
    // the watching, and the stat is compared from then on.
    bool Quiet();

    const TConnectionString cs_;
    const TProviderKind provider_;
    const std::string key_, masked_;
    const std::string file_;                               // SQLite: the database file, "" if none
    std::mutex mutex_;                                     // guards idle_ and the watcher
    std::vector<std::unique_ptr<DriverConnection>> idle_;  // connections not lent out
    std::unique_ptr<DriverConnection> watcher_;            // SQLite: reads PRAGMA data_version
    std::int64_t watchedVersion_ = 0;                      // the watcher's last data_version
    FileState watchedState_;                               // the file as it was when the watcher last looked
    int notify_ = -1;                                      // inotify on the file's folder, -1 if none
    bool watched_ = false;  // notify_ watches the folder; else stat is compared
    std::atomic<bool> quick_{
        false};  // watched_ and the watcher has looked: Version may look without the lock
    std::atomic<bool> draining_{false};   // a Version under the lock may hold events not yet acted on
    std::atomic<std::uint64_t> version_;  // unique across the process
};

// Snapshots by key (connection, SQL, parameters, code page, version): data sets that ask for the
// same key while a snapshot of it lives get the same rows. The store holds no rows itself; a
// snapshot goes with its last user.
class SnapshotStore {
  public:
    // The live snapshot of the key, or the one `load` reads (outside the store's lock).
    static std::shared_ptr<const Snapshot> Acquire(const std::string& key,
                                                   const std::function<std::shared_ptr<Snapshot>()>& load);
    // Sharing on (the default) or off; off, every open reads its own rows.
    static void SetSharing(bool sharing);
    static bool Sharing();
    // The number of snapshots alive in the store.
    static int Count();
};
