/*
 * Starts child processes, collects their exit, and talks HTTP to them through curl or a loopback
 * socket. Spawn and WaitExit carry both HostProcess and RunProcess, while ParseAnswer turns the
 * text that Curl or RawClient gathered into an HttpAnswer. Loops that poll more than once fix one
 * deadline first and spend what is left of it, so many small reads cannot stretch the limit. A
 * process id is held only until its exit has been collected; a RawClient holds bytes past the
 * current answer in pending_ for the next call.
 */
#include "HostHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace hosttest {

namespace {

using Clock = std::chrono::steady_clock;

std::string Lower(std::string s) {
    // Taking unsigned char matters: tolower is undefined for the negative values a plain char can
    // hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Never negative, because poll takes a negative timeout as "wait forever". A deadline passed 5 ms
// ago gives 0, so poll only checks and returns.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Starts args[0] with stdout to stdoutFd (or inherited when -1) and stderr to stderrPath.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int stdoutFd,
            const std::string& stderrPath) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Extra entries come before the inherited ones, so a lookup that takes the first match, as
    // glibc's getenv does, finds the test's TMPDIR and not the inherited one.
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    std::vector<char*> envp;
    // Pointers are taken only now that envStrings is full; growing it could move the strings and
    // leave earlier pointers dangling.
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (!stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so args[0] must be a path. It returns the error number
    // itself instead of setting errno.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

}  // namespace

int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // The child is reaped here, so the caller must forget pid afterwards. A child ended by
        // SIGKILL (9) gives 137.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 || Clock::now() >= deadline) return -1;
        ::poll(nullptr, 0, 20);  // polling a child's exit has no descriptor to wait on
    }
}

std::string HttpAnswer::Header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

// Until the blank line after the head has come, the result is the default one, with status 0 and
// complete false; callers can therefore parse again after each read.
HttpAnswer ParseAnswer(const std::string& text, bool headOnly) {
    HttpAnswer answer;
    const auto end = text.find("\r\n\r\n");
    if (end == std::string::npos || text.compare(0, 5, "HTTP/") != 0) return answer;
    std::istringstream lines(text.substr(0, end));
    std::string line;
    std::getline(lines, line);
    // In "HTTP/1.1 200 OK" the first nine characters are the version and a blank, and the next
    // three are the code.
    answer.status = std::atoi(line.substr(9, 3).c_str());
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        // For an empty or all-blank value find_first_not_of gives npos, and the erase then clears
        // the whole string.
        value.erase(0, value.find_first_not_of(' '));
        answer.headers.emplace(Lower(line.substr(0, colon)), value);
    }
    answer.body = text.substr(end + 4);
    const std::string length = answer.Header("content-length");
    // These answers end with their head even when it has a Content-Length, so waiting for the
    // announced bytes would run into the limit.
    if (headOnly || answer.status == 304 || answer.status == 204 || answer.status / 100 == 1) {
        answer.body.clear();
        answer.complete = true;
    } else if (!length.empty()) {
        const auto n = std::stoull(length);
        answer.complete = answer.body.size() >= n;
        // Cuts off what belongs to a following pipelined answer: with length 5, "helloHTTP/1.1
        // ..." becomes "hello". Without a Content-Length, complete stays false and the body is
        // whatever has come so far.
        if (answer.complete) answer.body.resize(n);
    }
    return answer;
}

HostProcess::HostProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    char path[] = "/tmp/virn-host-stderr-XXXXXX";
    const int fd = ::mkstemp(path);
    ::close(fd);
    stderrPath_ = path;
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    // The parent's write end is closed right after this, so that a host that exits early ends the
    // pipe and the loop below stops at once instead of waiting out its 10 s.
    pid_ = Spawn(args, env, out[1], stderrPath_);
    ::close(out[1]);
    // The first stdout line names the real port; give the host 10 s to get there.
    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (text.find('\n') == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    if (text.compare(0, prefix.size(), prefix) == 0) port_ = std::atoi(text.c_str() + prefix.size());
}

HostProcess::~HostProcess() {
    // The guard matters: kill with -1 would signal every process this user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        WaitExit(pid_, std::chrono::seconds(5));
    }
    ::unlink(stderrPath_.c_str());
}

int HostProcess::Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    return Wait(std::chrono::seconds(15));
}

int HostProcess::Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    const int status = WaitExit(pid_, limit);
    // Once reaped, the number may be given to another process, so it is dropped. After a timeout
    // it is kept, and the destructor still kills the host.
    if (status >= 0) pid_ = -1;
    return status;
}

AdoptedHost::~AdoptedHost() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        WaitExit(pid_, std::chrono::seconds(5));
    }
}

int AdoptedHost::Stop() {
    ::kill(pid_, SIGTERM);
    const int status = WaitExit(pid_, std::chrono::seconds(15));
    if (status >= 0) pid_ = -1;
    return status;
}

std::string HostProcess::Stderr() const {
    // Read afresh on each call, so tests can poll it while the host runs and still read it after
    // the exit; the destructor removes the file.
    std::ifstream in(stderrPath_);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

long HostProcess::PeakResidentKb() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadReport(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n";
}

int RunProcess(const std::vector<std::string>& args, std::string& output, std::chrono::seconds limit) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    const pid_t pid = Spawn(args, {}, out[1], "/dev/null");
    ::close(out[1]);
    output.clear();
    const auto deadline = Clock::now() + limit;
    // The output is drained before the exit is awaited, since a child blocked on a full pipe would
    // never end.
    while (true) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
        char buffer[65536];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // Grants one second beyond what is left, so a child that closed its output just at the
    // deadline can still exit normally.
    const int status = WaitExit(pid, std::chrono::milliseconds(MillisecondsLeft(deadline) + 1000));
    if (status < 0) {
        ::kill(pid, SIGKILL);
        WaitExit(pid, std::chrono::seconds(5));
    }
    // Still -1 after a forced kill, so a timeout cannot be mistaken for an exit status.
    return status;
}

std::map<std::string, double> ParsedMetrics(const std::string& text) {
    static const char script[] = R"(
import sys
from prometheus_client.parser import text_string_to_metric_families
for family in text_string_to_metric_families(sys.argv[1]):
    for sample in family.samples:
        labels = ",".join(k + "=" + v for k, v in sorted(sample.labels.items()))
        print(sample.name + "{" + labels + "} " + repr(float(sample.value)))
)";
    std::string output;
    const int status = RunProcess({"/usr/bin/python3", "-c", script, text}, output, std::chrono::seconds(30));
    std::map<std::string, double> samples;
    if (status != 0) return samples;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // The last blank is the separator, because label values may hold blanks too. "up{job=a b}
        // 1.0" gives the key "up{job=a b}" and 1.
        const auto space = line.rfind(' ');
        samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return samples;
}

HttpAnswer Curl(const std::vector<std::string>& args) {
    // curl's own 60 s limit lies below the 70 s given to RunProcess, so curl normally gives up by
    // itself before it is killed.
    std::vector<std::string> full{"/usr/bin/curl", "-s", "-i", "--max-time", "60"};
    full.insert(full.end(), args.begin(), args.end());
    std::string output;
    RunProcess(full, output, std::chrono::seconds(70));
    // curl prints interim 100 Continue answers first; the final answer is the last one.
    while (output.compare(0, 12, "HTTP/1.1 100") == 0) {
        const auto end = output.find("\r\n\r\n");
        output.erase(0, end == std::string::npos ? output.size() : end + 4);
    }
    const bool head = std::find(args.begin(), args.end(), "-I") != args.end();
    return ParseAnswer(output, head);
}

RawClient::RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        // poll ignores a negative descriptor, so on a failed connection Read and ReadUntil wait
        // out their limit and return what they have, while Send returns false.
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawClient::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the
        // test program. send may take only a part, hence the loop.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

void RawClient::CloseWrite() {
    ::shutdown(fd_, SHUT_WR);
}

bool RawClient::WaitDelivered(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int unacknowledged = 0;
        // SIOCOUTQ counts bytes the peer's TCP has not acknowledged. Zero means they reached its
        // kernel, not that the host has read them.
        if (::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0) return false;
        if (unacknowledged == 0) return true;
        if (Clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 1);
    }
}

HttpAnswer RawClient::Read(std::chrono::milliseconds limit, bool headOnly) {
    const auto deadline = Clock::now() + limit;
    // An earlier read may already have brought this answer in whole, and then no further input
    // would arrive to wake poll.
    HttpAnswer answer = ParseAnswer(pending_, headOnly);
    while (!answer.complete) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        pending_.append(buffer, static_cast<std::size_t>(n));
        answer = ParseAnswer(pending_, headOnly);
    }
    if (answer.complete) {
        const auto headEnd = pending_.find("\r\n\r\n") + 4;
        // Removes exactly one answer, so a pipelined one behind it stays for the next Read. An
        // incomplete answer is left in place.
        pending_.erase(0, headEnd + answer.body.size());
    }
    return answer;
}

const std::string& RawClient::ReadUntil(const std::string& marker, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (pending_.find(marker) == std::string::npos) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    // Nothing is consumed: the marker and all before it stay in pending_, and the returned
    // reference changes with later reads.
    return pending_;
}

bool RawClient::WaitReadable(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

bool RawClient::ClosedByPeer(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // An error such as a reset counts as closed too. Bytes that came before the end are
        // discarded and never reach pending_, so read wanted answers first.
        if (n <= 0) return true;
    }
}

HttpAnswer Exchange(int port, const std::string& request) {
    RawClient client(port);
    // The result is not checked, because a host may refuse a large body and answer before it has
    // taken all of it.
    client.Send(request);
    return client.Read();
}

std::string BodyHash(const std::string& bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    // unsigned char keeps bytes above 127 from being sign-extended, and the product wraps modulo
    // 2^64.
    for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace hosttest
