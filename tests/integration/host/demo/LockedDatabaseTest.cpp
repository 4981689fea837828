// The demo modules in a real virn-host with a single event loop while a session waits on its
// database: a SQLite file that another process (this test) holds locked, or a PostgreSQL server that
// accepts the connection and never answers. The waiting visitor gets the error page once the
// database's timeout runs out, and all the while static files, the other demo's sessions and new
// connections are served.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/db/Driver.h"
#include "tests/integration/host/HostHarness.h"

namespace fs = std::filesystem;
using namespace hosttest;
using namespace std::chrono_literals;

namespace {

void Seed(const std::string& option, const fs::path& file) {
    std::string output;
    ASSERT_EQ(
        RunProcess({VIRN_SEED_BINARY, option, "Provider=SQLite;Data Source=" + file.string()}, output, 60s),
        0)
        << output;
}

// A fresh folder with both modules and their seeded databases, and vornek.ini when given.
fs::path MakeSite(const std::string& name, const std::string& vornekIni = "") {
    const fs::path dir = fs::path(::testing::TempDir()) / ("virn-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(VIRN_QUILLET_MODULE, dir / "quillet.so");
    fs::copy_file(VIRN_VORNEK_MODULE, dir / "vornek.so");
    Seed("--orders", dir / "orders.db");
    Seed("--fields", dir / "vornek.db");
    if (!vornekIni.empty()) std::ofstream(dir / "vornek.ini") << vornekIni;
    return dir;
}

// One event loop: without the relief threads, the waiting call would stall all its connections.
std::vector<std::string> SiteHost(const fs::path& dir) {
    return {VIRN_HOST_BINARY,
            "--listen",
            "127.0.0.1:0",
            "--loops",
            "1",
            "--web",
            VIRN_WEB_DIR,
            "--module",
            (dir / "quillet.so").string(),
            "--module",
            (dir / "vornek.so").string()};
}

std::string Get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n";
}

TEST(LockedDatabase, OtherVisitorsAreServedWhileASessionWaitsOnTheLock) {
    const fs::path dir = MakeSite("locked");
    HostProcess host(SiteHost(dir));
    ASSERT_TRUE(host.Started()) << host.Stderr();

    auto lock = OpenDriverConnection(
        TConnectionString("Provider=SQLite;Data Source=" + (dir / "orders.db").string()));
    lock->Execute("BEGIN EXCLUSIVE", {}, "");
    RawClient waiting(host.Port());
    waiting.Send(Get("/quillet.so"));
    ASSERT_FALSE(waiting.WaitReadable(300ms));  // the session is being made, and waits on the file

    for (int i = 0; i < 5; ++i) {
        const HttpAnswer script = Exchange(host.Port(), Get("/AjaxCtrl.js"));
        EXPECT_EQ(script.status, 200) << i;
        EXPECT_FALSE(script.body.empty()) << i;
    }
    const HttpAnswer other = Exchange(host.Port(), Get("/vornek.so"));
    EXPECT_EQ(other.status, 200);
    EXPECT_NE(other.body.find("_VIRN_SESSIONID"), std::string::npos);
    EXPECT_FALSE(waiting.WaitReadable(0ms));  // all of that while the first visitor still waited

    // The wait is bounded by the database's busy timeout, and the visitor gets the error page.
    const HttpAnswer failed = waiting.Read(60s);
    EXPECT_EQ(failed.status, 500);
    EXPECT_NE(failed.body.find("database is locked"), std::string::npos) << failed.body;
    lock->Execute("COMMIT", {}, "");
    const HttpAnswer served = Exchange(host.Port(), Get("/quillet.so"));
    EXPECT_NE(served.body.find("_VIRN_SESSIONID"), std::string::npos);
    EXPECT_EQ(served.body.find("database is locked"), std::string::npos);
    fs::remove_all(dir);
}

TEST(SilentDatabase, OtherVisitorsAreServedWhileASessionWaitsOnAServerThatNeverAnswers) {
    // A stopped process that listens: the kernel completes the connection, and nothing ever answers.
    HostProcess silent({VIRN_HOST_BINARY, "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(silent.Started());
    ASSERT_EQ(::kill(silent.Pid(), SIGSTOP), 0);
    const fs::path dir = MakeSite(
        "silent", "ConnectString=Provider=PostgreSQL;Host=127.0.0.1;Port=" + std::to_string(silent.Port()) +
                      ";Database=x;User ID=x;Connect Timeout=2\n");
    HostProcess host(SiteHost(dir));
    ASSERT_TRUE(host.Started()) << host.Stderr();
    RawClient waiting(host.Port());
    waiting.Send(Get("/vornek.so"));
    ASSERT_FALSE(waiting.WaitReadable(300ms));  // the session is being made, and waits on the server
    const HttpAnswer script = Exchange(host.Port(), Get("/AjaxCtrl.js"));
    EXPECT_EQ(script.status, 200);
    const HttpAnswer other = Exchange(host.Port(), Get("/quillet.so"));
    EXPECT_NE(other.body.find("_VIRN_SESSIONID"), std::string::npos);
    EXPECT_FALSE(waiting.WaitReadable(0ms));
    // The connect timeout ends the wait with the error page.
    const HttpAnswer failed = waiting.Read(60s);
    EXPECT_EQ(failed.status, 500);
    EXPECT_NE(failed.body.find("Cannot connect to PostgreSQL"), std::string::npos) << failed.body;
    ::kill(silent.Pid(), SIGCONT);
    fs::remove_all(dir);
}

}  // namespace
