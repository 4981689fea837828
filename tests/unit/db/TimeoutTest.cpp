// Database waits are bounded: a SQLite file locked by another connection, a PostgreSQL server that
// accepts but never answers the connection, a statement that runs too long and a server that stops
// answering in the middle of one. Each ends in an EDatabaseError with a message that says why.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/db/ADODB.h"
#include "platform/db/Driver.h"
#include "tests/unit/db/DbTestSupport.h"

using ::testing::HasSubstr;

namespace {

std::string SqliteFile(const TempDir& dir) {
    const std::string cs = "Provider=SQLite;Data Source=" + dir.Path() + "/locked.db";
    OpenDriverConnection(TConnectionString(cs), true)
        ->Execute("CREATE TABLE t (id integer PRIMARY KEY)", {}, "");
    return cs;
}

TEST(DatabaseTimeouts, LockedSqliteFileFailsAfterTheBusyTimeout) {
    TempDir dir;
    const std::string cs = SqliteFile(dir);
    auto holder = OpenDriverConnection(TConnectionString(cs));
    holder->Execute("BEGIN EXCLUSIVE", {}, "");
    TADOQuery query(nullptr);
    query.SetConnectionString(cs + ";Busy Timeout=200");
    query.SQL()->SetText("select * from t");
    EXPECT_THAT(MessageOf([&] { query.Open(); }), HasSubstr("database is locked"));
    holder->Execute("COMMIT", {}, "");
    query.Open();  // the same query goes through once the lock is gone
    EXPECT_TRUE(query.Active());
}

TEST(DatabaseTimeouts, TimeoutSettingsMustBeWholeNumbers) {
    TempDir dir;
    const std::string cs = SqliteFile(dir);
    for (const char* bad : {"soon", "-1", "1.5", ""})
        EXPECT_THAT(MessageOf([&] { OpenDriverConnection(TConnectionString(cs + ";Busy Timeout=" + bad)); }),
                    HasSubstr("Busy Timeout '" + std::string(bad) + "' is not a whole number"))
            << bad;
    EXPECT_THAT(
        MessageOf([] {
            OpenDriverConnection(TConnectionString("Provider=PostgreSQL;Host=127.0.0.1;Command Timeout=x"));
        }),
        HasSubstr("Command Timeout 'x'"));
}

// A socket that listens on loopback but never accepts: the kernel completes the connection and then
// nothing ever answers, like a server that hangs.
class SilentServer {
  public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(DatabaseTimeouts, PostgresServerThatNeverAnswersFailsAfterTheConnectTimeout) {
    SilentServer server;
    ASSERT_GT(server.Port(), 0);
    const std::string cs = "Provider=PostgreSQL;Host=127.0.0.1;Port=" + std::to_string(server.Port()) +
                           ";Database=x;User ID=x;Password=hidden;Connect Timeout=1";
    const std::string message = MessageOf([&] { OpenDriverConnection(TConnectionString(cs)); });
    EXPECT_THAT(message, HasSubstr("Cannot connect to PostgreSQL"));
    EXPECT_THAT(message, ::testing::Not(HasSubstr("hidden")));
}

// The backend of a connection stopped with SIGSTOP, continued however the test ends.
class StoppedBackend {
  public:
    explicit StoppedBackend(pid_t pid) : pid_(pid) { stopped_ = ::kill(pid_, SIGSTOP) == 0; }
    ~StoppedBackend() {
        if (stopped_) ::kill(pid_, SIGCONT);
    }
    bool Stopped() const { return stopped_; }

  private:
    pid_t pid_;
    bool stopped_ = false;
};

TEST(DatabaseTimeouts, PostgresStatementsAreBoundedByTheCommandTimeout) {
    const std::optional<std::string> base = PostgresForTest();
    if (!base) return;
    auto connection = OpenDriverConnection(TConnectionString(*base + ";Command Timeout=1"));
    // The server cancels a statement that runs longer; the connection stays usable.
    EXPECT_THAT(MessageOf([&] { connection->Execute("SELECT pg_sleep(5)", {}, ""); }),
                HasSubstr("statement timeout"));
    EXPECT_TRUE(connection->Healthy());
    const auto pid = connection->Query("SELECT pg_backend_pid()", {}, "")->Value(0, 0).AsInteger();
    {
        // A server that stops answering mid-statement is given up, and so is the connection.
        StoppedBackend stopped(static_cast<pid_t>(pid));
        ASSERT_TRUE(stopped.Stopped());
        EXPECT_THAT(MessageOf([&] { connection->Execute("SELECT 1", {}, ""); }),
                    HasSubstr("did not answer within 1 s"));
    }
    EXPECT_FALSE(connection->Healthy());
    EXPECT_THAT(MessageOf([&] { connection->Execute("SELECT 1", {}, ""); }), HasSubstr("given up"));
}

}  // namespace
