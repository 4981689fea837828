// Uploads through virn-host into the uploads module, whose sessions hold at most two: a request that
// names no live session leaves no file, a session's files stay until it ends (except one its handler
// moved away), a request past the session's limit answers 413, and a host killed in the middle of an
// upload leaves no file under a final name, only a temporary one that the next start removes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "HostHarness.h"

namespace fs = std::filesystem;
using namespace hosttest;
using namespace std::chrono_literals;

namespace {

class SessionUploads : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("virn-session-uploads-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(VIRN_UPLOADS_MODULE, dir_ / "uploads.so");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> Host() const {
        return {VIRN_HOST_BINARY, "--listen", "127.0.0.1:0", "--module", (dir_ / "uploads.so").string()};
    }
    // The names in the module's folder that begin with prefix.
    std::vector<std::string> Names(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename().string().starts_with(prefix))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// A multipart body with plain fields and files (field name, content; the client's name is the
// field name + ".txt").
std::string Body(const std::vector<std::pair<std::string, std::string>>& fields,
                 const std::vector<std::pair<std::string, std::string>>& files) {
    std::string body;
    for (const auto& [name, value] : fields)
        body += "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    for (const auto& [name, content] : files)
        body += "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + name +
                ".txt\"\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n";
    return body + "--B--\r\n";
}

std::string Post(const std::string& body, const std::string& cookie, std::size_t length = 0) {
    return "POST /uploads.so HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=B\r\n" +
           (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") +
           "Content-Length: " + std::to_string(length ? length : body.size()) + "\r\n\r\n" + body;
}

TEST_F(SessionUploads, FilesBelongToALiveSessionAndGoWithIt) {
    HostProcess host(Host());
    ASSERT_TRUE(host.Started()) << host.Stderr();
    const int port = host.Port();

    // Nobody's: no session named, so nothing stays once it is answered.
    EXPECT_EQ(Exchange(port, Post(Body({}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}), "")).status, 200);
    EXPECT_TRUE(Names("VIRN_").empty());

    const HttpAnswer first = Exchange(port, "GET /uploads.so HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_EQ(first.status, 200);
    std::smatch id, key;
    ASSERT_TRUE(std::regex_search(first.body, id, std::regex("name=\"_VIRN_SESSIONID\" value=\"([^\"]+)\"")))
        << first.body;
    const std::string cookies = first.Header("set-cookie");
    ASSERT_TRUE(std::regex_search(cookies, key, std::regex("(_VIRN_SESSIONKEY_-?[0-9]+=[0-9a-f]+)")))
        << cookies;
    const std::string cookie = key[1].str();
    const std::pair<std::string, std::string> session{"_VIRN_SESSIONID", id[1].str()};

    EXPECT_EQ(Exchange(port, Post(Body({session}, {{"one", "first"}}), cookie)).status, 200);
    ASSERT_EQ(Names("VIRN_").size(), 1u);
    // Two more would make three: refused, and the two are not kept.
    EXPECT_EQ(Exchange(port, Post(Body({session}, {{"two", "2"}, {"three", "3"}}), cookie)).status, 413);
    EXPECT_EQ(Names("VIRN_").size(), 1u);
    // The handler moves this one away: it is the session's no longer.
    EXPECT_EQ(Exchange(port, Post(Body({session, {"keep", "moved"}}, {{"moved", "kept"}}), cookie)).status,
              200);
    ASSERT_EQ(Names("VIRN_").size(), 2u);
    EXPECT_TRUE(Names("VIRN_")[0].ends_with(".kept") || Names("VIRN_")[1].ends_with(".kept"));

    EXPECT_EQ(Exchange(port, Post(Body({session, {"end", "1"}}, {}), cookie)).status, 200);
    const std::vector<std::string> left = Names("VIRN_");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].ends_with("_moved.txt.kept")) << left[0];
    EXPECT_TRUE(Names(".VIRN_upload_").empty());
}

// With a session store, a graceful stop writes the session away instead of ending it: its upload
// stays, and after the restart the session still owns it (it counts against the limit of two) until
// it ends.
TEST_F(SessionUploads, AStoredSessionKeepsItsUploadAcrossARestart) {
    const std::vector<std::string> env{"VIRN_SESSION_STORE=file:" + (dir_ / "store").string()};
    std::string cookie;
    std::pair<std::string, std::string> session;
    {
        HostProcess host(Host(), env);
        ASSERT_TRUE(host.Started()) << host.Stderr();
        const HttpAnswer first = Exchange(host.Port(), "GET /uploads.so HTTP/1.1\r\nHost: t\r\n\r\n");
        std::smatch id, key;
        ASSERT_TRUE(
            std::regex_search(first.body, id, std::regex("name=\"_VIRN_SESSIONID\" value=\"([^\"]+)\"")))
            << first.body;
        const std::string cookies = first.Header("set-cookie");
        ASSERT_TRUE(std::regex_search(cookies, key, std::regex("(_VIRN_SESSIONKEY_-?[0-9]+=[0-9a-f]+)")))
            << cookies;
        cookie = key[1].str();
        session = {"_VIRN_SESSIONID", id[1].str()};
        EXPECT_EQ(Exchange(host.Port(), Post(Body({session}, {{"one", "first"}}), cookie)).status, 200);
        ASSERT_EQ(Names("VIRN_").size(), 1u);
        EXPECT_EQ(host.Stop(), 0) << host.Stderr();
        EXPECT_NE(host.Stderr().find("1 session(s) written to file:"), std::string::npos) << host.Stderr();
    }
    const std::vector<std::string> kept = Names("VIRN_");
    ASSERT_EQ(kept.size(), 1u);

    HostProcess again(Host(), env);
    ASSERT_TRUE(again.Started()) << again.Stderr();
    const int port = again.Port();
    EXPECT_EQ(Exchange(port, Post(Body({session}, {{"two", "2"}, {"three", "3"}}), cookie)).status, 413);
    EXPECT_EQ(Names("VIRN_"), kept);
    EXPECT_EQ(Exchange(port, Post(Body({session}, {{"two", "2"}}), cookie)).status, 200);
    EXPECT_EQ(Names("VIRN_").size(), 2u);
    EXPECT_EQ(Exchange(port, Post(Body({session, {"end", "1"}}, {}), cookie)).status, 200);
    EXPECT_TRUE(Names("VIRN_").empty());
}

TEST_F(SessionUploads, AKilledHostLeavesOnlyATemporaryFileThatTheNextStartRemoves) {
    {
        HostProcess host(Host());
        ASSERT_TRUE(host.Started()) << host.Stderr();
        RawClient client(host.Port());
        const std::string head =
            "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.txt\"\r\n"
            "Content-Type: text/plain\r\n\r\n";
        client.Send(Post(head + std::string(100000, 'x'), "", head.size() + 1000000));
        for (int i = 0; i < 500 && Names(".VIRN_upload_").empty(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(Names(".VIRN_upload_").size(), 1u);
        ::kill(host.Pid(), SIGKILL);
    }
    EXPECT_TRUE(Names("VIRN_").empty());
    ASSERT_EQ(Names(".VIRN_upload_").size(), 1u);

    HostProcess again(Host());
    ASSERT_TRUE(again.Started()) << again.Stderr();
    EXPECT_TRUE(Names(".VIRN_upload_").empty());
    EXPECT_NE(again.Stderr().find("removed 1 unfinished uploads from " + dir_.string() + "/"),
              std::string::npos)
        << again.Stderr();
}

}  // namespace
