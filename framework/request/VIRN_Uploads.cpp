#include "framework/request/VIRN_Uploads.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/rtl/SysUtils.h"

namespace {

// Temporary files are ".VIRN_upload_<process>_<n>.part": hidden from a listing, and never taken for
// an upload's final "VIRN_..." name.
const std::string kTemporaryPrefix = ".VIRN_upload_";
const std::string kTemporarySuffix = ".part";

std::atomic<unsigned long> temporaryCounter{0};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether path names the stored file (and not one stored under its name since).
bool StillThere(const TVIRN_UploadedFile& file) {
    struct stat st {};
    return ::lstat(file.Path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == file.Device &&
           static_cast<std::uint64_t>(st.st_ino) == file.Inode;
}

}  // namespace

void TVIRN_Uploads::Add(TVIRN_UploadedFile file) {
    bytes_ += file.Size;
    files_.push_back(std::move(file));
}

void TVIRN_Uploads::TakeAll(TVIRN_Uploads& from) {
    for (TVIRN_UploadedFile& file : from.files_) Add(std::move(file));
    from.files_.clear();
    from.bytes_ = 0;
}

void TVIRN_Uploads::ForgetMoved() {
    std::erase_if(files_, [this](const TVIRN_UploadedFile& file) {
        if (StillThere(file)) return false;
        bytes_ -= file.Size;
        return true;
    });
}

void TVIRN_Uploads::RemoveAll() noexcept {
    for (const TVIRN_UploadedFile& file : files_)
        if (StillThere(file)) ::unlink(file.Path.c_str());
    files_.clear();
    bytes_ = 0;
}

TVIRN_UploadFile::TVIRN_UploadFile(const std::string& dir, const std::string& stamp, const std::string& base)
    : dir_(dir), stamp_(stamp), base_(base), path_(dir + "VIRN_" + stamp + "_" + base) {
    if (base.empty()) {
        path_.clear();
        return;
    }
    const std::string process = std::to_string(::getpid());
    for (int attempt = 0; !file_; ++attempt) {
        temporary_ =
            dir + kTemporaryPrefix + process + "_" + std::to_string(++temporaryCounter) + kTemporarySuffix;
        const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // A name taken by a leftover of an earlier process with this number: the next one.
        if (fd < 0 && errno == EEXIST && attempt < 10000) continue;
        if (fd < 0) throw Exception("Cannot create file \"" + path_ + "\". " + std::strerror(errno));
        // The lock tells RemoveUploadLeftovers that a live process writes the file (on a file
        // system without locks the upload is stored all the same). Should the clean-up have
        // removed the file between its creation and the lock, another is made.
        ::flock(fd, LOCK_EX);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0 && attempt < 10000) {
            ::close(fd);
            continue;
        }
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            const int error = errno;
            ::unlink(temporary_.c_str());
            ::close(fd);
            throw Exception("Cannot create file \"" + path_ + "\". " + std::strerror(error));
        }
    }
}

TVIRN_UploadFile::~TVIRN_UploadFile() {
    if (!file_) return;
    ::unlink(temporary_.c_str());
    std::fclose(file_);
}

TVIRN_UploadedFile TVIRN_UploadFile::Commit() {
    TVIRN_UploadedFile stored;
    if (!file_) return stored;
    struct stat st {};
    if (std::fflush(file_) != 0 || ::fstat(::fileno(file_), &st) != 0)
        throw Exception("Cannot write file \"" + path_ + "\"");
    // A hard link takes the final name only when it is free, so no upload replaces another; the
    // temporary name goes once the final one is there. The lock is held throughout.
    for (int n = 1;; ++n) {
        path_ = dir_ + "VIRN_" + stamp_ + (n > 1 ? "_" + std::to_string(n) : "") + "_" + base_;
        if (::link(temporary_.c_str(), path_.c_str()) == 0) break;
        if (errno != EEXIST || n >= 10000)
            throw Exception("Cannot create file \"" + path_ + "\". " + std::strerror(errno));
    }
    ::unlink(temporary_.c_str());
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
        ::unlink(path_.c_str());
        throw Exception("Cannot write file \"" + path_ + "\"");
    }
    stored.Path = path_;
    stored.Size = static_cast<std::uint64_t>(st.st_size);
    stored.Device = static_cast<std::uint64_t>(st.st_dev);
    stored.Inode = static_cast<std::uint64_t>(st.st_ino);
    return stored;
}

int RemoveUploadLeftovers(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) continue;
        const std::string path = directory + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A writer holds the lock until its file has its final name; a killed one holds nothing.
        struct stat opened {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && SameFile(opened, named) && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}
