#include "platform/db/SharedDatabase.h"

#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <unordered_map>

#include "platform/db/DB.h"
#include "platform/rtl/SysUtils.h"

namespace {

const size_t kMaxIdle = 4;  // idle connections kept per database

std::uint64_t NextVersion() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// Both registries live until the process ends (never destroyed), so data sets that outlive
// static destruction can still give their snapshots and connections back.
std::mutex& DatabasesMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::map<std::string, std::weak_ptr<SharedDatabase>>& Databases() {
    static auto* databases = new std::map<std::string, std::weak_ptr<SharedDatabase>>;
    return *databases;
}

// The keys that may name a SQLite database's file, in the order they are looked for.
const char* const kSqliteFileKeys[] = {"Data Source", "DataSource", "Database"};

// The file of a resolved SQLite connection, "" when it is no plain file (":memory:", a "file:" URI).
std::string SqliteFile(const TConnectionString& cs) {
    for (const char* key : kSqliteFileKeys) {
        if (!cs.Has(key)) continue;
        const std::string path = Trim(cs.Value(key));
        return !path.empty() && path.front() == '/' ? path : std::string();
    }
    return std::string();
}

bool SameStat(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

SharedDatabase::Lease::~Lease() {
    if (owner_ && connection_) owner_->Release(std::move(connection_));
}

SharedDatabase::FileState SharedDatabase::ReadFileState() const {
    FileState state;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);  // before the stat: a later write is stamped after it
    state.readAt = now.tv_sec;
    if (file_.empty() || ::stat(file_.c_str(), &state.file) != 0) return state;
    state.valid = true;
    state.hasWal = ::stat((file_ + "-wal").c_str(), &state.wal) == 0;
    return state;
}

bool SharedDatabase::FileState::SameAs(const FileState& other) const {
    return valid && other.valid && SameStat(file, other.file) && hasWal == other.hasWal &&
           (!hasWal || SameStat(wal, other.wal));
}

bool SharedDatabase::FileState::Settled() const {
    // A file's time stamp lags the clock by a tick and some file systems keep whole seconds: two
    // seconds after its last write, any further write is sure to change it.
    const time_t newest = std::max(file.st_mtim.tv_sec, hasWal ? wal.st_mtim.tv_sec : time_t(0));
    return valid && newest + 2 < readAt;
}

TConnectionString SharedDatabase::Resolved(const TConnectionString& cs) {
    if (ProviderOf(cs) != TProviderKind::SQLite) return cs;
    TConnectionString resolved = cs;
    for (const char* key : kSqliteFileKeys) {
        if (!cs.Has(key)) continue;
        const std::string path = Trim(cs.Value(key));
        if (path.empty()) throw EDatabaseError("The connection string names no Data Source");
        if (path.front() != '/' && path != ":memory:" && path.rfind("file:", 0) != 0)
            resolved.SetValue(key, IncludeTrailingPathDelimiter(ModuleDirectory()) + path);
        return resolved;
    }
    throw EDatabaseError("The connection string names no Data Source");
}

std::shared_ptr<SharedDatabase> SharedDatabase::For(const TConnectionString& cs) {
    TConnectionString resolved = Resolved(cs);
    std::string key = resolved.Text();
    std::lock_guard<std::mutex> lock(DatabasesMutex());
    auto& databases = Databases();
    auto& slot = databases[key];
    if (auto live = slot.lock()) return live;
    for (auto it = databases.begin(); it != databases.end();) {
        if (it->second.expired() && it->first != key)
            it = databases.erase(it);
        else
            ++it;
    }
    auto created = std::make_shared<SharedDatabase>(std::move(resolved), key);
    slot = created;
    return created;
}

SharedDatabase::SharedDatabase(TConnectionString cs, std::string key)
    : cs_(std::move(cs)),
      provider_(ProviderOf(cs_)),
      key_(std::move(key)),
      masked_(cs_.Masked()),
      file_(provider_ == TProviderKind::SQLite ? SqliteFile(cs_) : std::string()),
      version_(NextVersion()) {}

SharedDatabase::~SharedDatabase() {
    if (notify_ >= 0) ::close(notify_);
}

void SharedDatabase::StartNotify() {
    if (file_.empty() || notify_ >= 0) return;
    const size_t slash = file_.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : file_.substr(0, slash);
    notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_ < 0) return;
    const uint32_t events = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                            IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    if (::inotify_add_watch(notify_, folder.c_str(), events) < 0) {
        ::close(notify_);
        notify_ = -1;
        return;
    }
    watched_ = true;
}

bool SharedDatabase::Quiet() {
    const std::string name = file_.substr(file_.rfind('/') + 1);
    const std::string wal = name + "-wal";
    bool quiet = true;
    bool dropped = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(notify_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) dropped = true;
            if (event->mask & IN_Q_OVERFLOW) quiet = false;
            if (event->len > 0 && (name == event->name || wal == event->name)) quiet = false;
        }
    }
    if (dropped) {
        // The descriptor stays open until the end: a quick look may still be asking it.
        watched_ = false;
        quick_ = false;
        return false;
    }
    return quiet;
}

SharedDatabase::Lease SharedDatabase::Acquire() {
    std::shared_ptr<SharedDatabase> self = shared_from_this();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!idle_.empty()) {
            std::unique_ptr<DriverConnection> c = std::move(idle_.back());
            idle_.pop_back();
            if (c->Healthy()) return Lease(self, std::move(c));
        }
    }
    return Lease(self, OpenDriverConnection(cs_));
}

void SharedDatabase::Release(std::unique_ptr<DriverConnection> connection) {
    if (!connection->Healthy()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(connection));
}

std::uint64_t SharedDatabase::Version() {
    if (provider_ == TProviderKind::SQLite) {
        // The quick look, without the lock: no event queued, and no caller under the lock holding
        // events it took from the queue but has not yet acted on (it raises draining_ before it
        // reads the queue and lowers it once version_ is up to date, so an event taken before this
        // look began is seen here as draining_ or as the new version).
        if (quick_.load()) {
            int queued = 0;
            if (::ioctl(notify_, FIONREAD, &queued) == 0 && queued == 0 && !draining_.load()) return version_;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        draining_ = true;
        struct TDrained {
            std::atomic<bool>& flag;
            ~TDrained() { flag = false; }
        } drained{draining_};
        // Nothing told of the file since the watcher last looked: nothing changed, and the
        // database is not asked.
        if (watcher_ && watched_ && Quiet()) return version_;
        // Without a watched folder: the file and its write-ahead log as they were when the watcher
        // last looked, long enough ago that no commit since can have left them the same.
        FileState now = ReadFileState();
        if (watcher_ && !watched_ && watchedState_.Settled() && now.SameAs(watchedState_)) return version_;
        if (!watcher_) {
            StartNotify();  // before the watcher's first look: any commit after that look is told
            watcher_ = OpenDriverConnection(cs_);
            watchedVersion_ = watcher_->DataVersion();
        } else if (std::int64_t seen = watcher_->DataVersion(); seen != watchedVersion_) {
            watchedVersion_ = seen;
            version_ = NextVersion();
        }
        watchedState_ = now;  // read before the watcher looked: what the watcher saw covers it
        quick_ = watched_;
    }
    return version_;
}

void SharedDatabase::Changed() {
    version_ = NextVersion();
}

// ---------------------------------------------------------------------------------------------------

namespace {

struct Store {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<const Snapshot>> snapshots;
    std::atomic<bool> sharing{true};
};

Store& TheStore() {
    static auto* store = new Store;
    return *store;
}

void Forget(const std::string& key) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto it = store.snapshots.find(key);
    if (it != store.snapshots.end() && it->second.expired()) store.snapshots.erase(it);
}

}  // namespace

std::shared_ptr<const Snapshot> SnapshotStore::Acquire(
    const std::string& key, const std::function<std::shared_ptr<Snapshot>()>& load) {
    Store& store = TheStore();
    if (!store.sharing) return load();
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        auto it = store.snapshots.find(key);
        if (it != store.snapshots.end())
            if (auto live = it->second.lock()) return live;
    }
    std::shared_ptr<Snapshot> loaded = load();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto& slot = store.snapshots[key];
    if (auto live = slot.lock()) return live;  // another data set read it meanwhile
    // The entry leaves the store with the snapshot's last user.
    auto* holder = new std::shared_ptr<Snapshot>(std::move(loaded));
    std::shared_ptr<const Snapshot> shared(holder->get(), [holder, key](const Snapshot*) {
        delete holder;
        Forget(key);
    });
    slot = shared;
    return shared;
}

void SnapshotStore::SetSharing(bool sharing) {
    TheStore().sharing = sharing;
}

bool SnapshotStore::Sharing() {
    return TheStore().sharing;
}

int SnapshotStore::Count() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    int n = 0;
    for (auto& [key, weak] : store.snapshots)
        if (!weak.expired()) ++n;
    return n;
}
