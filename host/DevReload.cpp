#include "host/DevReload.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "host/HostText.h"

namespace virnhost {

namespace {

// What a rebuild does to a module file: the linker writes it in place or a new one (a new inode)
// is created or moved over it.
constexpr std::uint32_t watchedEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_ATTRIB;

// Listens on the event stream and reloads the page once the stream is served by a process other
// than the one that answered the page (whose generation the tag's query carries). A page with a
// session's form posts that form as it stands, with no event: the new process restores the
// session, takes what was typed and answers the page in its new layout. Any other page reloads.
constexpr std::string_view reloadScript =
    R"js(// Dev mode: the page reloads itself once the host serves a new build of its modules.
(function () {
  "use strict";
  var script = document.currentScript;
  if (!script || !window.EventSource) return;
  var source = new URL(script.src);
  var generation = source.searchParams.get("g");
  var events = new EventSource(new URL("events", source).href);
  events.onmessage = function (message) {
    if (message.data === generation) return;
    events.close();
    var forms = document.forms;
    for (var i = 0; i < forms.length; i++) {
      if (forms[i].elements.namedItem("_VIRN_SESSIONID")) {
        var event = forms[i].elements.namedItem("_VIRN_EVENTID");
        if (event) event.value = "";
        HTMLFormElement.prototype.submit.call(forms[i]);
        return;
      }
    }
    location.reload();
  };
})();
)js";

}  // namespace

bool ModuleWatch::Identity::operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

ModuleWatch::Identity ModuleWatch::IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

ModuleWatch::ModuleWatch(const std::vector<std::string>& modules) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        throw EDevWatchError(std::string("--dev: cannot watch the module files: ") + std::strerror(errno));
    for (const auto& path : modules) {
        const std::filesystem::path file = std::filesystem::absolute(path);
        const std::string folder = file.parent_path().string();
        const int watch = ::inotify_add_watch(fd_, folder.c_str(), watchedEvents);
        if (watch < 0) {
            const int error = errno;
            ::close(fd_);
            throw EDevWatchError("--dev: cannot watch " + folder + ": " + std::strerror(error));
        }
        // The watch is in place before the identity is taken, so a change from now on is reported.
        files_.push_back({file.string(), file.filename().string(), watch, IdentityOf(file.string())});
    }
}

ModuleWatch::~ModuleWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool ModuleWatch::TakeEvents() {
    alignas(inotify_event) char buffer[8192];
    bool relevant = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return relevant;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                relevant = true;  // events were lost: look at every file
                continue;
            }
            const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
            relevant = relevant || std::any_of(files_.begin(), files_.end(), [&](const File& file) {
                           return file.folder == event->wd && file.name == name;
                       });
        }
    }
}

ModuleWatch::State ModuleWatch::Look(std::string& changed) {
    State state = State::unchanged;
    for (auto& file : files_) {
        const Identity now = IdentityOf(file.path);
        if (now == file.loaded) continue;
        if (now.size < 0 || !WholeSharedObject(file.path)) {
            state = State::settling;
            continue;
        }
        file.loaded = now;
        changed = file.path;
        return State::changed;
    }
    return state;
}

bool WholeSharedObject(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Elf64_Ehdr head{};
    struct stat info {};
    const bool read =
        ::pread(fd, &head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!read || std::memcmp(head.e_ident, ELFMAG, SELFMAG) != 0 || head.e_ident[EI_CLASS] != ELFCLASS64 ||
        head.e_type != ET_DYN)
        return false;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t sections = head.e_shoff + std::uint64_t(head.e_shnum) * head.e_shentsize;
    const std::uint64_t segments = head.e_phoff + std::uint64_t(head.e_phnum) * head.e_phentsize;
    return head.e_shoff > 0 && head.e_phoff > 0 && sections <= size && segments <= size;
}

std::string_view DevReloadScript() {
    return reloadScript;
}

const std::string& DevGeneration() {
    static const std::string generation =
        std::to_string(::getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    return generation;
}

bool AddDevScript(std::string_view body, std::string_view src, std::string& out) {
    std::size_t at = std::string_view::npos;
    constexpr std::string_view close = "</body";
    for (std::size_t i = body.size() >= close.size() ? body.size() - close.size() + 1 : 0; i-- > 0;)
        if (iequals(body.substr(i, close.size()), close)) {
            at = i;
            break;
        }
    if (at == std::string_view::npos) {
        bool document = false;
        for (std::size_t i = 0; !document && i + 5 <= body.size(); ++i)
            document = iequals(body.substr(i, 5), "<html");
        if (!document) return false;
        at = body.size();
    }
    out.assign(body.substr(0, at))
        .append("<script src=\"")
        .append(src)
        .append("\"></script>")
        .append(body.substr(at));
    return true;
}

}  // namespace virnhost
