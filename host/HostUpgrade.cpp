/*
 * Lets a running host start a copy of itself that takes over its listening sockets. In the old
 * process a HostUpgrade thread spawns the executable with the sockets and a pipe at fixed
 * descriptor numbers, names those numbers in environment variables and waits on the pipe. The new
 * process collects them with TakeInheritedSockets and, once it serves, writes a byte through
 * ReportReady. The outcome goes to the done callback on the upgrade thread, unless the upgrade was
 * cancelled. NotifySupervisor reports state to a service manager through the socket named in
 * NOTIFY_SOCKET.
 */
#include "host/HostUpgrade.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace virnhost {

namespace {

using Clock = std::chrono::steady_clock;

// The environment by which a host hands its sockets to the copy it starts.
constexpr std::string_view listenVariable = "VIRN_HOST_LISTEN_FD";
constexpr std::string_view metricsVariable = "VIRN_HOST_METRICS_FD";
constexpr std::string_view readyVariable = "VIRN_HOST_READY_FD";

// Time for a new copy to load its modules and serve; one that takes longer is stopped.
constexpr auto readyWait = std::chrono::seconds(60);

// Returns -1 when the variable is not set, as in a host started by hand. A value that is set must
// be a whole, non-negative number of a descriptor that is open now, which fcntl with F_GETFD tests
// without changing it.
int TakeDescriptor(std::string_view name) {
    const std::string key(name);
    const char* text = std::getenv(key.c_str());
    if (!text) return -1;
    const std::string_view value = text;
    int fd = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), fd);
    if (ec != std::errc() || end != value.data() + value.size() || fd < 0 || ::fcntl(fd, F_GETFD) < 0)
        throw EHostUpgradeError(key + "='" + std::string(value) + "' names no open descriptor");
    ::unsetenv(key.c_str());
    // Whatever the modules start must not hold the sockets or the pipe.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

std::string ExitText(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

// The "=" must follow the name directly, so a longer variable that merely begins with one of these
// names is kept. The size test comes first because it makes entry[name.size()] valid.
bool IsHandOverVariable(std::string_view entry) {
    for (const std::string_view name : {listenVariable, metricsVariable, readyVariable})
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
            return true;
    return false;
}

}  // namespace

// Each variable is removed as it is read, so a second call finds none and returns -1 for all
// three. This changes the environment, so call it before other threads use getenv.
InheritedSockets TakeInheritedSockets() {
    InheritedSockets inherited;
    inherited.listen = TakeDescriptor(listenVariable);
    inherited.metrics = TakeDescriptor(metricsVariable);
    inherited.ready = TakeDescriptor(readyVariable);
    return inherited;
}

void ReportReady(InheritedSockets& inherited) {
    if (inherited.ready >= 0) {
        const char ready = 'R';
        // Only an interrupted write is repeated; any other failure ends the loop and the host
        // carries on.
        while (::write(inherited.ready, &ready, 1) < 0 && errno == EINTR) {
        }
        ::close(inherited.ready);
        // Marks the pipe as used, so another call cannot write to a number that may by then belong
        // to something else.
        inherited.ready = -1;
    }
    // MAINPID makes the supervisor follow this process from now on instead of the one that started
    // it.
    NotifySupervisor("READY=1\nMAINPID=" + std::to_string(::getpid()));
}

void NotifySupervisor(std::string_view state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    // An equal length is refused too, which leaves room for the final zero.
    if (length >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path, length);
    // The name of an abstract socket begins with a zero byte and all its bytes count, so the
    // address length below is computed from the name and leaves out the terminating zero.
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // an abstract socket
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    (void)::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
    ::close(fd);
}

std::string OwnExecutable() {
    std::string path(4096, '\0');
    // readlink adds no final zero, so its result sets the length. On failure the path is empty,
    // which StartAndWait reports as "own file unknown".
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return path;
}

// The thread runs as soon as thread_ is initialized, and members are initialized in the order of
// their declaration, so thread_ must be declared after everything Attempt uses.
HostUpgrade::HostUpgrade(std::string executable, std::vector<std::string> commandLine, int listenFd,
                         int metricsFd, std::function<void(const UpgradeOutcome&)> done)
    : executable_(std::move(executable)),
      commandLine_(std::move(commandLine)),
      listenFd_(listenFd),
      metricsFd_(metricsFd),
      done_(std::move(done)),
      thread_([this] { Attempt(); }) {}

// May block for a while: the waiting loop notices the flag within about 100 ms, sends SIGTERM and
// then waits for the copy to end. The done callback must not destroy this object, since the thread
// would then join itself.
HostUpgrade::~HostUpgrade() {
    cancelled_ = true;
    thread_.join();
}

void HostUpgrade::Attempt() {
    const UpgradeOutcome outcome = StartAndWait();
    if (!cancelled_) done_(outcome);
}

// Starts the copy with the sockets and the write end of a pipe as descriptors 3, 4 (and 5), every
// other descriptor of this process closed, and waits until it writes to the pipe (it serves), the
// pipe ends without a word (it exited) or the time is up (it is killed).
UpgradeOutcome HostUpgrade::StartAndWait() {
    UpgradeOutcome outcome;
    int pipeFds[2];
    if (executable_.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        outcome.why = "cannot start a new copy: " +
                      std::string(executable_.empty() ? "own file unknown" : std::strerror(errno));
        return outcome;
    }
    // The order decides the numbers in the copy: the listening socket gets 3, the metrics socket 4
    // if there is one, and the pipe comes last, at 5 or 4.
    std::vector<int> passed{listenFd_};
    if (metricsFd_ >= 0) passed.push_back(metricsFd_);
    passed.push_back(pipeFds[1]);
    std::vector<std::string> environment;
    // Hand-over entries from this host's own start are left out, so the copy sees only the numbers
    // set below.
    for (char** entry = environ; *entry; ++entry)
        if (!IsHandOverVariable(*entry)) environment.emplace_back(*entry);
    constexpr int firstPassed = 3;
    environment.push_back(std::string(listenVariable) + "=" + std::to_string(firstPassed));
    if (metricsFd_ >= 0)
        environment.push_back(std::string(metricsVariable) + "=" + std::to_string(firstPassed + 1));
    environment.push_back(std::string(readyVariable) + "=" + std::to_string(firstPassed + passed.size() - 1));

    // Each descriptor goes first to a number above all of them, then to its place, so that no
    // move overwrites one that is still to be moved.
    const int count = static_cast<int>(passed.size());
    // With 4, 3 and 9 to pass, above is 10: they are copied to 10, 11 and 12 and from there to 3,
    // 4 and 5. The second term keeps the interim numbers clear of the final ones when the
    // originals are low.
    const int above = std::max(*std::max_element(passed.begin(), passed.end()) + 1, firstPassed + count);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int i = 0; i < count; ++i) posix_spawn_file_actions_adddup2(&actions, passed[i], above + i);
    for (int i = 0; i < count; ++i) posix_spawn_file_actions_adddup2(&actions, above + i, firstPassed + i);
    // Also closes the interim copies; only 0 to 2 and the passed descriptors are left.
    posix_spawn_file_actions_addclosefrom_np(&actions, firstPassed + count);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // A spawned process inherits the signal mask of the calling thread; with an empty one, a
    // SIGTERM blocked here still reaches the copy.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    // Both arrays point into commandLine_ and environment, which must stay unchanged until the
    // spawn; a null pointer ends each.
    std::vector<char*> argv, envp;
    for (const auto& arg : commandLine_) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    // posix_spawn returns the error number itself, hence strerror(failed) and not errno.
    const int failed =
        ::posix_spawn(&child, executable_.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (failed != 0) {
        ::close(pipeFds[0]);
        outcome.why = "cannot start " + executable_ + ": " + std::strerror(failed);
        return outcome;
    }
    outcome.pid = child;

    const auto deadline = Clock::now() + readyWait;
    bool stopSent = false, killed = false;
    // Relies on this process having closed its own write end: only then does the pipe report its
    // end when the copy exits.
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        // The 100 ms limit lets the loop look at cancelled_ and the deadline even while the pipe
        // is silent.
        if (::poll(&p, 1, 100) > 0) {
            char word = 0;
            const ssize_t n = ::read(pipeFds[0], &word, 1);
            if (n < 0 && errno == EINTR) continue;
            // A copy that reports ready after cancellation does not count as a success: the loop
            // goes on to send it SIGTERM. On success the child is left running and not waited for.
            if (n == 1 && !cancelled_) {
                ::close(pipeFds[0]);
                outcome.ready = true;
                return outcome;
            }
            if (n <= 0) break;  // the copy ended, or closed the pipe on its way to ending
        }
        if (cancelled_ && !stopSent) {
            ::kill(child, SIGTERM);
            stopSent = true;
        }
        // The kill does not leave the loop; the end of the pipe that follows does. It also covers
        // a copy that ignores SIGTERM.
        if (!killed && Clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            killed = true;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Collects the exit status, so that the ended child does not remain as a zombie.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The timeout is tested first, as ExitText would only tell that signal 9 ended the process.
    outcome.why = killed ? "the new process did not serve within " + std::to_string(readyWait.count()) + " s"
                         : "the new process " + ExitText(status);
    return outcome;
}

}  // namespace virnhost
