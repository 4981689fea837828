#include "framework/session/VIRN_SessionStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "framework/session/VIRN_PgSessionStore.h"
#include "platform/rtl/Random.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr std::uint32_t NumberMask = 0xFFFFFF;
constexpr std::size_t SecretSize = 32;
constexpr off_t MaxSnapshot = 64 << 20;  // larger files are not read

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

class TFd {
  public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Reset(); }
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, std::string& out, off_t limit) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (static_cast<off_t>(out.size()) + n > limit) return false;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// One file per session in a folder of the running user's own: MODULE-ID.snap, written as
// .MODULE-ID.PID.tmp, flushed and renamed into place, its modification time set to when it
// expires so the sweep needs no read. MODULE-SITE.lock is held (flock) by the process that holds
// the site's sessions; MODULE-SITE.seq is the next session number to reserve; secret.key keys
// the snapshots' hashes.
class TFileSessionStore final : public TVIRN_SessionStore {
  public:
    TFileSessionStore(std::string folder, std::string module, int site)
        : folder_(std::move(folder)), module_(std::move(module)), site_(site) {
        while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
        OpenFolder();
        LoadSecret();
        lock_.Reset(::openat(dir_.Get(), (module_ + "-" + IntToStr(site_) + ".lock").c_str(),
                             O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (lock_.Get() < 0)
            throw Exception(SystemError("Cannot open the session store's lock file in", folder_));
    }

    std::string Describe() const override { return "file:" + folder_; }
    const std::string& Secret() const override { return secret_; }

    bool Claim() override {
        if (claimed_) return true;
        claimed_ = ::flock(lock_.Get(), LOCK_EX | LOCK_NB) == 0;
        if (claimed_) AdoptSpares();
        return claimed_;
    }

    void Write(const std::vector<TWrite>& batch) override {
        if (batch.empty()) return;
        std::vector<std::string> spare;  // written, not yet in place; back to the pool on failure
        spare.reserve(batch.size());
        struct TGiveBack {
            TFileSessionStore& store;
            std::vector<std::string>& names;
            std::size_t placed = 0;
            ~TGiveBack() {
                for (std::size_t i = placed; i < names.size(); ++i) store.Recycle(std::move(names[i]));
            }
        } giveBack{*this, spare};
        // Many snapshots are flushed by one sync of the file system; a few by one sync each.
        const bool syncEach = batch.size() <= 4;
        for (const TWrite& write : batch) {
            spare.push_back(Spare());
            // A recycled file is overwritten, not emptied first: its block stays allocated, so
            // nothing is freed (and discarded) on the way.
            TFd fd(::openat(dir_.Get(), spare.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                            0600));
            const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(write.ExpiresAt), 0}};
            if (fd.Get() < 0 ||
                ::pwrite(fd.Get(), write.Bytes.data(), write.Bytes.size(), 0) !=
                    static_cast<ssize_t>(write.Bytes.size()) ||
                ::ftruncate(fd.Get(), static_cast<off_t>(write.Bytes.size())) != 0 ||
                ::futimens(fd.Get(), times) != 0 || (syncEach && ::fdatasync(fd.Get()) != 0))
                throw Exception(SystemError("Cannot write a session snapshot in", folder_));
        }
        if (!syncEach && ::syncfs(dir_.Get()) != 0)
            throw Exception(SystemError("Cannot flush the session store", folder_));
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // Exchanged with the snapshot it replaces, whose file goes to the pool; a first
            // snapshot is renamed into place.
            const std::string name = FileName(batch[i].ID);
            if (::renameat2(dir_.Get(), spare[i].c_str(), dir_.Get(), name.c_str(), RENAME_EXCHANGE) == 0) {
                Recycle(spare[i]);
            } else if ((errno != ENOENT && errno != EINVAL) ||
                       ::renameat(dir_.Get(), spare[i].c_str(), dir_.Get(), name.c_str()) != 0) {
                throw Exception(SystemError("Cannot put a session snapshot in place in", folder_));
            }
            giveBack.placed = i + 1;
        }
        ::fsync(dir_.Get());
    }

    std::optional<std::string> Read(std::int32_t id) override {
        TFd fd(::openat(dir_.Get(), FileName(id).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.Get() < 0) {
            if (errno == ENOENT) return std::nullopt;
            throw Exception(SystemError("Cannot read a session snapshot in", folder_));
        }
        // What cannot be read whole (too large to be a snapshot, a failing disk) is read in part,
        // and the reader refuses it as truncated.
        std::string bytes;
        ReadAll(fd.Get(), bytes, MaxSnapshot);
        return bytes;
    }

    void Remove(std::int32_t id) override {
        std::string spare = SpareName();
        if (::renameat(dir_.Get(), FileName(id).c_str(), dir_.Get(), spare.c_str()) == 0)
            Recycle(std::move(spare));
    }

    bool Holds(std::int32_t id) override {
        struct stat st;
        return ::fstatat(dir_.Get(), FileName(id).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(st.st_mode) && st.st_size > 0;
    }

    bool Take(std::int32_t id, std::int64_t expiresAt) override {
        TFd fd(::openat(dir_.Get(), FileName(id).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.Get() < 0) return false;
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(expiresAt), 0}};
        ::futimens(fd.Get(), times);
        return true;
    }

    std::vector<std::int32_t> Held(std::int32_t first, std::uint32_t count) override {
        // Take creates the file exclusively: any file of the name holds the number, expired or not.
        std::vector<std::int32_t> held;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(first) + i);
            struct stat st;
            if (::fstatat(dir_.Get(), FileName(id).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                held.push_back(id);
        }
        return held;
    }

    std::vector<std::int32_t> Expired(std::int64_t now) override {
        std::vector<std::int32_t> expired;
        ForEachSnapshot([&](std::int32_t id, const struct stat& st) {
            if (st.st_mtime < now) expired.push_back(id);
        });
        return expired;
    }

    std::uint32_t ReserveNumbers(std::uint32_t count) override {
        const std::string name = module_ + "-" + IntToStr(site_) + ".seq";
        TFd fd(::openat(dir_.Get(), name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.Get() < 0 || ::flock(fd.Get(), LOCK_EX) != 0)
            throw Exception(SystemError("Cannot open the session number file in", folder_));
        std::string text;
        ReadAll(fd.Get(), text, 64);
        std::uint32_t next = static_cast<std::uint32_t>(StrToIntDef(Trim(text), 0)) & NumberMask;
        if (next == 0) {
            // No sequence yet (or a damaged one): go on past every number a snapshot holds.
            ForEachSnapshot([&](std::int32_t id, const struct stat&) {
                next = std::max(next, (static_cast<std::uint32_t>(id) & NumberMask) + 1);
            });
            next = std::max<std::uint32_t>(next & NumberMask, 1);
        }
        std::uint32_t after = next + count;
        if (after > NumberMask) after = 1;
        const std::string stored = IntToStr(static_cast<int>(after)) + "\n";
        if (::ftruncate(fd.Get(), 0) != 0 ||
            ::pwrite(fd.Get(), stored.data(), stored.size(), 0) != static_cast<ssize_t>(stored.size()) ||
            ::fdatasync(fd.Get()) != 0)
            throw Exception(SystemError("Cannot write the session number file in", folder_));
        return next;
    }

  private:
    // Files are recycled rather than deleted: on a file system that discards freed blocks at once,
    // freeing a file's blocks costs milliseconds, so a replaced or removed snapshot's file becomes
    // the next snapshot's, through a pool of spare files (.MODULE-SITE.PID.N.tmp). At most
    // PoolLimit spares are kept; the pool stays on disk for the next holder to adopt.
    static constexpr std::size_t PoolLimit = 8192;

    std::string SpareName() {
        std::lock_guard hold(poolLock_);
        return "." + module_ + "-" + IntToStr(site_) + "." + IntToStr(static_cast<int>(::getpid())) + "." +
               std::to_string(++spareCount_) + ".tmp";
    }
    // A spare file of the pool, or the name of a new one.
    std::string Spare() {
        {
            std::lock_guard hold(poolLock_);
            if (!pool_.empty()) {
                std::string name = std::move(pool_.back());
                pool_.pop_back();
                return name;
            }
        }
        return SpareName();
    }
    void Recycle(std::string name) {
        {
            std::lock_guard hold(poolLock_);
            if (pool_.size() < PoolLimit) {
                pool_.push_back(std::move(name));
                return;
            }
        }
        ::unlinkat(dir_.Get(), name.c_str(), 0);
    }
    // The spares of processes that no longer run, for this one's pool.
    void AdoptSpares() {
        const std::string prefix = "." + module_ + "-" + IntToStr(site_) + ".";
        const int copy = ::dup(dir_.Get());
        DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
        if (!dir) {
            if (copy >= 0) ::close(copy);
            return;
        }
        ::rewinddir(dir);
        const std::string own = IntToStr(static_cast<int>(::getpid()));
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
                name.compare(name.size() - 4, 4, ".tmp") != 0)
                continue;
            const std::string pid = name.substr(prefix.size(), name.find('.', prefix.size()) - prefix.size());
            const int owner = StrToIntDef(pid, 0);
            if (owner <= 0 || pid == own || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
            std::lock_guard hold(poolLock_);
            if (pool_.size() >= PoolLimit) break;
            pool_.push_back(name);
        }
        ::closedir(dir);
    }

    std::string FileName(std::int32_t id) const {
        return module_ + "-" + std::to_string(static_cast<std::uint32_t>(id)) + ".snap";
    }

    // Every snapshot file of this module and site, with its status.
    template <typename F>
    void ForEachSnapshot(F each) {
        const int copy = ::dup(dir_.Get());
        DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
        if (!dir) {
            if (copy >= 0) ::close(copy);
            throw Exception(SystemError("Cannot list the session store", folder_));
        }
        ::rewinddir(dir);
        const std::string prefix = module_ + "-";
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name.size() <= prefix.size() + 5 || name.substr(0, prefix.size()) != prefix ||
                name.substr(name.size() - 5) != ".snap")
                continue;
            const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 5);
            if (digits.empty() || digits.size() > 10 ||
                digits.find_first_not_of("0123456789") != std::string_view::npos)
                continue;
            const unsigned long long value = std::stoull(std::string(digits));
            if (value > 0xFFFFFFFFull || static_cast<int>(value >> 24) != site_) continue;
            struct stat st;
            if (::fstatat(dir_.Get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                continue;
            each(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)), st);
        }
        ::closedir(dir);
    }

    // Made 0700 when missing; refused when another user owns it or others may write it.
    void OpenFolder() {
        if (folder_.empty()) throw Exception("The session store setting 'file:' names no folder");
        if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
            throw Exception(SystemError("Cannot make the session store folder", folder_));
        dir_.Reset(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (dir_.Get() < 0 || ::fstat(dir_.Get(), &st) != 0)
            throw Exception(SystemError("Cannot open the session store folder", folder_));
        if (st.st_uid != ::geteuid())
            throw Exception("The session store folder " + folder_ + " belongs to another user: refused");
        if (st.st_mode & (S_IWGRP | S_IWOTH))
            throw Exception("The session store folder " + folder_ +
                            " may be written by other users: refused");
    }

    // secret.key: made once, by whichever process comes first, whole (linked into place).
    void LoadSecret() {
        const char* name = "secret.key";
        for (int attempt = 0; attempt < 2; ++attempt) {
            TFd fd(::openat(dir_.Get(), name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            if (fd.Get() >= 0) {
                struct stat st;
                if (::fstat(fd.Get(), &st) != 0 || (st.st_mode & 077) != 0 || st.st_uid != ::geteuid())
                    throw Exception("The session store's secret " + folder_ + "/" + name +
                                    " may be read by other users: refused");
                std::string bytes;
                if (!ReadAll(fd.Get(), bytes, 1024) || bytes.size() != SecretSize)
                    throw Exception("The session store's secret " + folder_ + "/" + name + " is damaged");
                secret_ = std::move(bytes);
                return;
            }
            if (errno != ENOENT)
                throw Exception(SystemError("Cannot read the session store's secret in", folder_));
            char secret[SecretSize];
            RandomBytes(secret, sizeof secret);
            const std::string temporary = ".secret." + IntToStr(static_cast<int>(::getpid())) + ".tmp";
            TFd out(::openat(dir_.Get(), temporary.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
            const bool written =
                out.Get() >= 0 && WriteAll(out.Get(), secret, sizeof secret) && ::fsync(out.Get()) == 0;
            // Linking fails when another process was first: its secret is read instead.
            if (written) ::linkat(dir_.Get(), temporary.c_str(), dir_.Get(), name, 0);
            ::unlinkat(dir_.Get(), temporary.c_str(), 0);
            if (!written) throw Exception(SystemError("Cannot make the session store's secret in", folder_));
        }
        throw Exception("Cannot read the session store's secret in " + folder_);
    }

    std::string folder_;
    std::string module_;
    int site_;
    TFd dir_;               // the folder, for every *at call
    TFd lock_;              // MODULE-SITE.lock; flocked while the claim is held
    bool claimed_ = false;  // set once; the lock goes with the process or the store
    std::string secret_;
    std::mutex poolLock_;            // the pool and the spare count
    std::vector<std::string> pool_;  // spare files, free to overwrite
    std::uint64_t spareCount_ = 0;   // spare files named so far
};

}  // namespace

std::unique_ptr<TVIRN_SessionStore> OpenSessionStore(const std::string& setting, const std::string& module,
                                                     int site, const std::string& prefix) {
    if (setting.empty()) return nullptr;
    if (setting.rfind("file:", 0) == 0)
        return std::make_unique<TFileSessionStore>(setting.substr(5), module, site);
    if (setting.rfind("postgresql:", 0) == 0)
        return OpenPgSessionStore(setting.substr(11), module, site, prefix);
    // Only the kind is named: the rest may hold a password.
    throw Exception("Unknown session store kind '" + setting.substr(0, setting.find(':')) +
                    "' (expected file:FOLDER or postgresql:CONNECTION)");
}
