// virn-host upgraded in place by SIGHUP: a new copy takes the listening socket over while clients
// keep sending, the old process finishes what it holds, unloads its modules and exits; with a
// session store every session goes on in the copy, no click lost and none counted twice; a copy
// that cannot start leaves the old process serving. The supervisor hears of each step through its
// notify socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "HostHarness.h"

namespace fs = std::filesystem;
using namespace hosttest;
using namespace std::chrono_literals;

namespace {

const std::string hostBinary = VIRN_HOST_BINARY;
const std::string echoModule = VIRN_ECHO_MODULE;
const std::string probeModule = VIRN_PROBE_MODULE;
const std::string tallyModule = VIRN_TALLY_MODULE;

// The supervisor's end of the notify socket, named to the host by NOTIFY_SOCKET.
class NotifySocket {
  public:
    explicit NotifySocket(const fs::path& path) : path_(path.string()) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        ::unlink(path_.c_str());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~NotifySocket() {
        if (fd_ >= 0) ::close(fd_);
        ::unlink(path_.c_str());
    }
    std::string Environment() const { return "NOTIFY_SOCKET=" + path_; }
    // The next message, or "" when none comes within limit.
    std::string Next(std::chrono::milliseconds limit = 20s) {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || ::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return {};
        char buffer[512];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

  private:
    std::string path_;
    int fd_ = -1;
};

// The MAINPID of a "READY=1\nMAINPID=N" message, or -1.
pid_t MainPid(const std::string& message) {
    const std::string prefix = "READY=1\nMAINPID=";
    return message.compare(0, prefix.size(), prefix) == 0 ? std::atoi(message.c_str() + prefix.size()) : -1;
}

// The process that answers /probe.so?pid=1 on a new connection, or -1.
pid_t ServingPid(int port) {
    const HttpAnswer answer = Exchange(port, Get("/probe.so?pid=1"));
    return answer.status == 200 ? std::atoi(answer.body.c_str()) : -1;
}

// Client threads that send requests back to back over keep-alive connections, as a load tool does,
// and count how they were answered. Each client asks next for its next request and hands each
// whole answer to check, which names what is wrong with it (empty when nothing is); both are called
// on the client's own thread. A reused connection that the server closed before any byte of the
// next answer is the one failure an HTTP client retries on its own: the request never reached the
// server, and it is sent again on a new connection. Everything else counts against the host.
class LoadLoop {
  public:
    using Next = std::function<std::string(unsigned client)>;
    using Check = std::function<std::string(unsigned client, const HttpAnswer& answer)>;
    struct Tally {
        std::size_t answered = 0, refused = 0, non2xx = 0, lost = 0, wrong = 0, retried = 0, closing = 0;
        std::string firstProblem;
    };

    LoadLoop(int port, unsigned clients, Next next, Check check)
        : port_(port), next_(std::move(next)), check_(std::move(check)) {
        for (unsigned i = 0; i < clients; ++i) threads_.emplace_back([this, i] { Client(i); });
    }
    ~LoadLoop() { Stop(); }

    // Waits (bounded) until count more answers came.
    void WaitForAnswers(std::size_t count) {
        const std::size_t goal = answered_ + count;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (answered_ < goal && std::chrono::steady_clock::now() < deadline) ::poll(nullptr, 0, 5);
    }
    Tally Stop() {
        stop_ = true;
        for (auto& t : threads_) t.join();
        threads_.clear();
        std::lock_guard<std::mutex> lock(lock_);
        return tally_;
    }

  private:
    void Note(std::size_t Tally::*count, const std::string& problem = {}) {
        std::lock_guard<std::mutex> lock(lock_);
        ++(tally_.*count);
        if (!problem.empty() && tally_.firstProblem.empty()) tally_.firstProblem = problem;
    }

    void Client(unsigned client) {
        std::unique_ptr<RawClient> connection;
        bool reused = false;
        std::string request;
        while (!stop_) {
            if (!connection) {
                connection = std::make_unique<RawClient>(port_);
                reused = false;
                if (!connection->Connected()) {
                    Note(&Tally::refused, "connection refused");
                    connection.reset();
                    continue;
                }
            }
            if (request.empty()) request = next_(client);
            const bool sent = connection->Send(request);
            // A stored session waits for the old process to hand it over.
            const HttpAnswer answer = sent ? connection->Read(30s) : HttpAnswer();
            if (!answer.complete) {
                const bool closedUnanswered =
                    connection->Pending() == 0 && (!sent || connection->ClosedByPeer(0ms));
                if (reused && closedUnanswered)
                    Note(&Tally::retried);
                else
                    Note(&Tally::lost, request.substr(0, request.find('\r')) + ": no whole answer");
                connection.reset();
                continue;
            }
            const std::string line = request.substr(0, request.find('\r'));
            request.clear();
            ++answered_;
            Note(&Tally::answered);
            if (answer.status / 100 != 2)
                Note(&Tally::non2xx, line + " answered " + std::to_string(answer.status));
            else if (const std::string wrong = check_(client, answer); !wrong.empty())
                Note(&Tally::wrong, line + ": " + wrong);
            if (answer.Header("connection") == "close") {
                Note(&Tally::closing);
                connection.reset();
            } else {
                reused = true;
            }
        }
    }

    const int port_;
    const Next next_;
    const Check check_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> answered_{0};
    std::mutex lock_;
    Tally tally_;
};

// What no load may have seen across an upgrade.
void ExpectClean(const LoadLoop::Tally& tally) {
    EXPECT_GT(tally.answered, 0u);
    EXPECT_EQ(tally.refused, 0u) << tally.firstProblem;
    EXPECT_EQ(tally.non2xx, 0u) << tally.firstProblem;
    EXPECT_EQ(tally.lost, 0u) << tally.firstProblem;
    EXPECT_EQ(tally.wrong, 0u) << tally.firstProblem;
    // The old process's keep-alive connections ended with an answer that said so.
    EXPECT_GT(tally.closing, 0u);
}

class HostUpgrade : public ::testing::Test {
  protected:
    void SetUp() override {
        // The copy an upgrade starts outlives its parent, the host this test started.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        dir_ = fs::path(::testing::TempDir()) / ("virn-upgrade-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        WriteFile(dir_ / "web" / "index.html", "<html>index</html>");
        notify_ = std::make_unique<NotifySocket>(dir_ / "notify");
    }
    void TearDown() override {
        notify_.reset();
        fs::remove_all(dir_);
    }

    fs::path dir_;
    std::unique_ptr<NotifySocket> notify_;
};

TEST_F(HostUpgrade, SighupUnderLoadRefusesNothingAndHandsOver) {
    const fs::path report = dir_ / "report";
    HostProcess host({hostBinary, "--listen", "127.0.0.1:0", "--loops", "2", "--web", (dir_ / "web").string(),
                      "--module", probeModule, "--module", echoModule},
                     {"VIRN_PROBE_REPORT=" + report.string(), notify_->Environment()});
    ASSERT_TRUE(host.Started()) << host.Stderr();
    const pid_t old = host.Pid();
    EXPECT_EQ(MainPid(notify_->Next()), old);

    RawClient idle(host.Port());
    idle.Send(Get("/index.html"));
    ASSERT_EQ(idle.Read().status, 200);
    // Static files and two modules, in turn; the probe's answers name the process that served them.
    const std::vector<std::string> targets{"/index.html", "/probe.so?pid=1", "/echo.so?n=1"};
    std::vector<std::size_t> sent(4, 0);
    std::mutex pidsLock;
    std::set<pid_t> pids;
    LoadLoop load(
        host.Port(), 4,
        [&](unsigned client) { return Get(targets[(client + sent[client]++) % targets.size()]); },
        [&](unsigned, const HttpAnswer& answer) {
            if (answer.Header("x-probe") == "yes") {
                std::lock_guard<std::mutex> lock(pidsLock);
                pids.insert(std::atoi(answer.body.c_str()));
            }
            return std::string();
        });
    load.WaitForAnswers(300);
    // A call in flight at the signal is answered by the old process before its modules go.
    auto slow = std::make_unique<RawClient>(host.Port());
    slow->Send(Get("/probe.so?sleep=400"));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ReadReport(report) != "busy\n" && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 5);  // the module notes the call in a file
    ASSERT_EQ(ReadReport(report), "busy\n");
    ::kill(old, SIGHUP);

    EXPECT_EQ(notify_->Next(), "RELOADING=1");
    const pid_t copy = MainPid(notify_->Next());
    ASSERT_GT(copy, 0);
    ASSERT_NE(copy, old);
    AdoptedHost adopted(copy);
    const HttpAnswer inFlight = slow->Read();
    EXPECT_EQ(inFlight.status, 200);
    EXPECT_EQ(inFlight.body, "probe");
    slow.reset();
    EXPECT_TRUE(idle.ClosedByPeer(5s));
    EXPECT_EQ(host.Wait(20s), 0) << host.Stderr();
    // The old process has terminated its modules, and only it: the copy still has them loaded.
    EXPECT_EQ(ReadReport(report), "busy\nterminated 0\n");
    load.WaitForAnswers(300);
    ExpectClean(load.Stop());
    EXPECT_EQ(pids, (std::set<pid_t>{old, copy}));
    EXPECT_EQ(ServingPid(host.Port()), copy);
    const std::string log = host.Stderr();
    EXPECT_NE(log.find("upgrade: process " + std::to_string(copy) + " serves now"), std::string::npos) << log;

    EXPECT_EQ(adopted.Stop(), 0);
    EXPECT_EQ(ReadReport(report), "busy\nterminated 0\nterminated 0\n");
}

// One visitor of the tally module: its session field and the cookies its first visit set.
struct TallyVisitor {
    std::string field;    // "_VIRN_SESSIONID" value
    std::string cookies;  // for the Cookie header
    int clicks = 0;       // the count its last answer showed
};

std::string FirstMatch(const std::string& text, const std::regex& pattern) {
    std::smatch m;
    return std::regex_search(text, m, pattern) ? m[1].str() : std::string();
}

TallyVisitor OpenTally(int port) {
    TallyVisitor visitor;
    const HttpAnswer page = Exchange(port, Get("/tally.so"));
    visitor.field = FirstMatch(page.body, std::regex("name=\"_VIRN_SESSIONID\" value=\"([^\"]*)\""));
    const auto [first, last] = page.headers.equal_range("set-cookie");
    for (auto it = first; it != last; ++it)
        visitor.cookies += (visitor.cookies.empty() ? "" : "; ") + it->second.substr(0, it->second.find(';'));
    return visitor;
}

std::string TallyClick(const TallyVisitor& visitor) {
    std::string field = visitor.field;
    field.replace(field.find(':'), 1, "%3A");
    const std::string body = "_VIRN_SESSIONID=" + field + "&_VIRN_EVENTID=2%3AButton1%3A";
    return "POST /tally.so HTTP/1.1\r\nHost: t\r\nCookie: " + visitor.cookies +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(HostUpgrade, EverySessionsCountGoesOnAcrossTheUpgrade) {
    // Each click of a session is answered by the process that holds the session, which counts it
    // once: the old process up to the hand-over, the copy from the session's snapshot after it.
    const fs::path report = dir_ / "report";
    HostProcess host({hostBinary, "--listen", "127.0.0.1:0", "--loops", "2", "--module", tallyModule,
                      "--module", probeModule},
                     {"VIRN_SESSION_STORE=file:" + (dir_ / "store").string(),
                      "VIRN_PROBE_REPORT=" + report.string(), notify_->Environment()});
    ASSERT_TRUE(host.Started()) << host.Stderr();
    const pid_t old = host.Pid();
    EXPECT_EQ(MainPid(notify_->Next()), old);
    constexpr unsigned clients = 4, perClient = 2;
    std::vector<TallyVisitor> visitors;
    for (unsigned i = 0; i < clients * perClient; ++i) {
        visitors.push_back(OpenTally(host.Port()));
        ASSERT_FALSE(visitors.back().field.empty() || visitors.back().cookies.empty()) << host.Stderr();
    }
    std::vector<std::size_t> turn(clients, 0);
    const std::regex shown("clicks ([0-9]+)");
    LoadLoop load(
        host.Port(), clients,
        [&](unsigned client) { return TallyClick(visitors[client * perClient + turn[client] % perClient]); },
        [&](unsigned client, const HttpAnswer& answer) {
            TallyVisitor& visitor = visitors[client * perClient + turn[client]++ % perClient];
            const std::string clicks = FirstMatch(answer.body, shown);
            const int expected = visitor.clicks + 1;
            visitor.clicks = clicks.empty() ? -1 : std::atoi(clicks.c_str());
            return visitor.clicks == expected ? std::string()
                                              : "session " + visitor.field + " showed '" + clicks +
                                                    "' for click " + std::to_string(expected);
        });
    load.WaitForAnswers(200);
    // A slow call keeps the old process, and its hold on the stored sessions, a while longer.
    auto slow = std::make_unique<RawClient>(host.Port());
    slow->Send(Get("/probe.so?sleep=1500"));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ReadReport(report) != "busy\n" && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 5);  // the module notes the call in a file
    ASSERT_EQ(ReadReport(report), "busy\n");
    ::kill(old, SIGHUP);
    EXPECT_EQ(notify_->Next(), "RELOADING=1");
    const pid_t copy = MainPid(notify_->Next());
    ASSERT_GT(copy, 0);
    AdoptedHost adopted(copy);
    // While the old process still runs its slow call and holds the stored sessions, a first visit
    // is answered at once: by the copy, once the old process stops accepting, which makes a new
    // session without waiting for the old one to let go.
    while (host.Stderr().find("process " + std::to_string(old) + " finishes") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 5);
    EXPECT_FALSE(OpenTally(host.Port()).field.empty());
    EXPECT_FALSE(slow->WaitReadable(0ms));
    EXPECT_EQ(slow->Read().status, 200);
    slow.reset();
    EXPECT_EQ(host.Wait(30s), 0) << host.Stderr();
    load.WaitForAnswers(200);
    ExpectClean(load.Stop());
    for (const auto& visitor : visitors) EXPECT_GT(visitor.clicks, 0) << visitor.field;
    EXPECT_EQ(adopted.Stop(), 0);
}

TEST_F(HostUpgrade, CopyThatCannotStartLeavesTheOldServing) {
    // The module is loaded afresh from its file: a broken file put in its place (by rename, so the
    // running process keeps the one it mapped) makes the copy fail.
    const fs::path module = dir_ / "modules" / "probe.so";
    fs::create_directories(module.parent_path());
    fs::copy_file(probeModule, module);
    HostProcess host({hostBinary, "--listen", "127.0.0.1:0", "--metrics-listen", "127.0.0.1:0", "--module",
                      module.string()},
                     {notify_->Environment()});
    ASSERT_TRUE(host.Started()) << host.Stderr();
    const pid_t old = host.Pid();
    const std::string metricsAt = "metrics on 127.0.0.1:";
    const std::string started = host.Stderr();
    ASSERT_NE(started.find(metricsAt), std::string::npos) << started;
    const int metricsPort = std::atoi(started.c_str() + started.find(metricsAt) + metricsAt.size());
    EXPECT_EQ(MainPid(notify_->Next()), old);
    auto replaceModule = [&](const std::string& content) {
        WriteFile(module.string() + ".new", content);
        fs::rename(module.string() + ".new", module);
    };
    replaceModule("not a shared object");
    ::kill(old, SIGHUP);
    EXPECT_EQ(notify_->Next(), "RELOADING=1");
    EXPECT_EQ(notify_->Next(), "READY=1");
    const std::string log = host.Stderr();
    EXPECT_NE(log.find("cannot load module"), std::string::npos) << log;
    EXPECT_NE(log.find("upgrade failed: the new process exited with status 1; process " +
                       std::to_string(old) + " goes on serving"),
              std::string::npos)
        << log;
    EXPECT_EQ(ServingPid(host.Port()), old);

    // Mended, the next SIGHUP upgrades.
    replaceModule(ReadReport(probeModule));
    ::kill(old, SIGHUP);
    EXPECT_EQ(notify_->Next(), "RELOADING=1");
    const pid_t copy = MainPid(notify_->Next());
    ASSERT_GT(copy, 0);
    AdoptedHost adopted(copy);
    EXPECT_EQ(host.Wait(20s), 0) << host.Stderr();
    EXPECT_EQ(ServingPid(host.Port()), copy);
    // The metrics address went over with the main one.
    EXPECT_EQ(Exchange(metricsPort, Get("/_virn/health")).status, 200);
    EXPECT_EQ(Exchange(metricsPort, Get("/_virn/metrics")).status, 200);
    EXPECT_EQ(adopted.Stop(), 0);
}

}  // namespace
