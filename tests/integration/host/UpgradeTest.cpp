// virn-host upgraded in place by SIGHUP: a new copy takes the listening socket over while clients
// keep sending, the old process finishes what it holds, unloads its modules and exits; a copy that
// cannot start leaves the old process serving. The supervisor hears of each step through its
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
#include <memory>
#include <mutex>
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

// The supervisor's end of the notify socket, named to the host by NOTIFY_SOCKET.
class NotifySocket {
public:
    explicit NotifySocket(const fs::path& path) : path_(path.string())
    {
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
    ~NotifySocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
        ::unlink(path_.c_str());
    }
    std::string Environment() const { return "NOTIFY_SOCKET=" + path_; }
    // The next message, or "" when none comes within limit.
    std::string Next(std::chrono::milliseconds limit = 20s)
    {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || ::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
            return {};
        char buffer[512];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The MAINPID of a "READY=1\nMAINPID=N" message, or -1.
pid_t MainPid(const std::string& message)
{
    const std::string prefix = "READY=1\nMAINPID=";
    return message.compare(0, prefix.size(), prefix) == 0 ? std::atoi(message.c_str() + prefix.size()) : -1;
}

// The process that answers /probe.so?pid=1 on a new connection, or -1.
pid_t ServingPid(int port)
{
    const HttpAnswer answer = Exchange(port, Get("/probe.so?pid=1"));
    return answer.status == 200 ? std::atoi(answer.body.c_str()) : -1;
}

// Client threads that send requests back to back over keep-alive connections, as a load tool does,
// and count how they were answered. A reused connection that the server closed before any byte of
// the next answer is the one failure an HTTP client retries on its own: the request is sent again
// on a new connection. Everything else counts against the host.
class LoadLoop {
public:
    struct Tally {
        std::size_t answered = 0, refused = 0, non2xx = 0, lost = 0, retried = 0, closing = 0;
        std::set<pid_t> pids;        // the processes that answered /probe.so?pid=1
        std::string firstProblem;
    };

    LoadLoop(int port, unsigned threads, std::vector<std::string> targets) : port_(port), targets_(std::move(targets))
    {
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this, i] { Client(i); });
    }
    ~LoadLoop() { Stop(); }

    // Waits (bounded) until count more answers came.
    void WaitForAnswers(std::size_t count)
    {
        const std::size_t goal = answered_ + count;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (answered_ < goal && std::chrono::steady_clock::now() < deadline)
            ::poll(nullptr, 0, 5);
    }
    Tally Stop()
    {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
        threads_.clear();
        std::lock_guard<std::mutex> lock(lock_);
        return tally_;
    }

private:
    void Note(std::size_t Tally::*count, const std::string& problem = {})
    {
        std::lock_guard<std::mutex> lock(lock_);
        ++(tally_.*count);
        if (!problem.empty() && tally_.firstProblem.empty())
            tally_.firstProblem = problem;
    }

    void Client(unsigned first)
    {
        std::unique_ptr<RawClient> client;
        bool reused = false;
        for (std::size_t i = first; !stop_;) {
            if (!client) {
                client = std::make_unique<RawClient>(port_);
                reused = false;
                if (!client->Connected()) {
                    Note(&Tally::refused, "connection refused");
                    client.reset();
                    continue;
                }
            }
            const std::string& target = targets_[i % targets_.size()];
            const bool sent = client->Send(Get(target));
            const HttpAnswer answer = sent ? client->Read(10s) : HttpAnswer();
            if (!answer.complete) {
                const bool closedUnanswered = client->Pending() == 0 && (!sent || client->ClosedByPeer(0ms));
                if (reused && closedUnanswered)
                    Note(&Tally::retried);
                else
                    Note(&Tally::lost, target + ": no whole answer");
                client.reset();
                continue;
            }
            ++i;
            ++answered_;
            Note(&Tally::answered);
            if (answer.status / 100 != 2)
                Note(&Tally::non2xx, target + " answered " + std::to_string(answer.status));
            if (target.find("pid=1") != std::string::npos) {
                std::lock_guard<std::mutex> lock(lock_);
                tally_.pids.insert(std::atoi(answer.body.c_str()));
            }
            if (answer.Header("connection") == "close") {
                Note(&Tally::closing);
                client.reset();
            } else {
                reused = true;
            }
        }
    }

    const int port_;
    const std::vector<std::string> targets_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> answered_{0};
    std::mutex lock_;
    Tally tally_;
};

class HostUpgrade : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy an upgrade starts outlives its parent, the host this test started.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        dir_ = fs::path(::testing::TempDir()) / ("virn-upgrade-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        WriteFile(dir_ / "web" / "index.html", "<html>index</html>");
        notify_ = std::make_unique<NotifySocket>(dir_ / "notify");
    }
    void TearDown() override
    {
        notify_.reset();
        fs::remove_all(dir_);
    }

    fs::path dir_;
    std::unique_ptr<NotifySocket> notify_;
};

TEST_F(HostUpgrade, SighupUnderLoadRefusesNothingAndHandsOver)
{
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
    LoadLoop load(host.Port(), 4, {"/index.html", "/probe.so?pid=1", "/echo.so?n=1"});
    load.WaitForAnswers(300);
    // A call in flight at the signal is answered by the old process before its modules go.
    RawClient slow(host.Port());
    slow.Send(Get("/probe.so?sleep=400"));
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
    const HttpAnswer inFlight = slow.Read();
    EXPECT_EQ(inFlight.status, 200);
    EXPECT_EQ(inFlight.body, "probe");
    EXPECT_TRUE(idle.ClosedByPeer(5s));
    EXPECT_EQ(host.Wait(20s), 0) << host.Stderr();
    // The old process has terminated its modules, and only it: the copy still has them loaded.
    EXPECT_EQ(ReadReport(report), "busy\nterminated 0\n");
    load.WaitForAnswers(300);
    const LoadLoop::Tally tally = load.Stop();

    EXPECT_EQ(tally.refused, 0u) << tally.firstProblem;
    EXPECT_EQ(tally.non2xx, 0u) << tally.firstProblem;
    EXPECT_EQ(tally.lost, 0u) << tally.firstProblem;
    EXPECT_EQ(tally.pids, (std::set<pid_t>{old, copy}));
    // The old process's keep-alive connections ended with an answer that said so.
    EXPECT_GT(tally.closing, 0u);
    EXPECT_EQ(ServingPid(host.Port()), copy);
    const std::string log = host.Stderr();
    EXPECT_NE(log.find("upgrade: process " + std::to_string(copy) + " serves now"), std::string::npos) << log;

    EXPECT_EQ(adopted.Stop(), 0);
    EXPECT_EQ(ReadReport(report), "busy\nterminated 0\nterminated 0\n");
}

TEST_F(HostUpgrade, CopyThatCannotStartLeavesTheOldServing)
{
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
    EXPECT_NE(log.find("upgrade failed: the new process exited with status 1; process " + std::to_string(old) +
                       " goes on serving"),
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
