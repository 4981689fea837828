// quillet.so served by virn-host: sessions are created, found again through the identifier and the
// key cookie, and refused with a wrong key.
#include <gtest/gtest.h>

#include <regex>

#include "tests/integration/host/HostHarness.h"

using namespace hosttest;

namespace {

// Both tests share one host process, so sessions made by one are still in it when the other runs.
// Each test therefore works only with the identifier and key from its own first request, and
// neither depends on the order.
class QuilletTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        host_ = new HostProcess({VIRN_HOST_BINARY, "--listen", "127.0.0.1:0", "--web", VIRN_WEB_DIR, "--module",
                                 VIRN_QUILLET_MODULE});
    }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
    }
    // A failed assertion here makes gtest skip the test body, so no request goes to a host that
    // did not start.
    void SetUp() override { ASSERT_TRUE(host_->Started()) << host_->Stderr(); }

    // The host listens on port 0, so the system picks a free port and the address has to be built
    // from Port().
    static std::string Url() { return "http://127.0.0.1:" + std::to_string(host_->Port()) + "/quillet.so"; }
    // The value of the hidden session field of a page.
    static std::string SessionField(const std::string& page) {
        std::smatch m;
        std::regex field("name=\"_VIRN_SESSIONID\" value=\"([^\"]*)\"");
        return std::regex_search(page, m, field) ? m[1].str() : std::string();
    }
    // The key from the Set-Cookie header of the session key.
    static std::string Key(const HttpAnswer& answer) {
        std::smatch m;
        std::regex cookie("_VIRN_SESSIONKEY=([0-9a-f]{32})");
        // The header needs a named variable: the match holds iterators into the searched string,
        // which must outlive it.
        const std::string header = answer.Header("set-cookie");
        return std::regex_search(header, m, cookie) ? m[1].str() : std::string();
    }
    // Curl sends the --data text as a form POST without encoding it. An empty key still sends the
    // cookie, with an empty value.
    static HttpAnswer Post(const std::string& id, const std::string& key) {
        return Curl({"-b", "_VIRN_SESSIONKEY=" + key, "--data", "_VIRN_SESSIONID=" + id, Url()});
    }

    static HostProcess* host_;
};

HostProcess* QuilletTest::host_ = nullptr;

TEST_F(QuilletTest, FirstRequestCreatesASessionAndTheKeyFindsItAgain) {
    const HttpAnswer first = Curl({Url()});
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.Header("content-type"), "text/html; charset=BIG5");
    const std::string id = SessionField(first.body);
    ASSERT_NE(id.find(":VIRN_HTML2"), std::string::npos) << first.body;
    const std::string cookie = first.Header("set-cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("path=/quillet.so"), std::string::npos) << cookie;
    const std::string key = Key(first);
    ASSERT_FALSE(key.empty()) << cookie;

    const HttpAnswer second = Post(id, key);
    ASSERT_EQ(second.status, 200);
    EXPECT_EQ(SessionField(second.body), id);
    // The first GET was request 1, so a 2 shows that the POST reached the same session.
    EXPECT_NE(second.body.find(", request 2."), std::string::npos) << second.body;
    EXPECT_EQ(second.Count("set-cookie"), 0u);  // the key is issued once
}

// Refused posts must not count as requests: after two of them the right key still gets request 2.
TEST_F(QuilletTest, WrongOrMissingKeyGetsTheTimeOutAnswer) {
    const HttpAnswer first = Curl({Url()});
    const std::string id = SessionField(first.body);
    ASSERT_FALSE(id.empty()) << first.body;
    // The answer names only the part before the colon: "12:VIRN_HTML2" gives "12".
    const std::string number = id.substr(0, id.find(':'));
    for (const std::string& key : {std::string(32, '0'), std::string()}) {
        const HttpAnswer answer = Post(id, key);
        // A refusal also has status 200, so only the body tells it apart.
        EXPECT_EQ(answer.status, 200);
        EXPECT_NE(answer.body.find("Session ID not Found:  " + number + "  (Session may have timed out)"),
                  std::string::npos)
            << answer.body;
    }
    // The session itself is untouched and still answers its owner.
    EXPECT_NE(Post(id, Key(first)).body.find(", request 2."), std::string::npos);
}

}  // namespace
