// The orders demo's sessions as the host shows them: its figures on the metrics page, and its
// session key cookie and the origin of its posts behind a trusted front that says the client spoke
// HTTPS.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/integration/apps/DemoSite.h"

namespace fs = std::filesystem;
using namespace appstest;

namespace {

// The tests share one site, so sessions made by one test still show in the host's figures when the
// next one runs.
class QuilletSessions : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The trusted address is the loopback one from which the tests' own requests arrive, so
        // the host heeds the X-Forwarded-Proto headers they send.
        site_ = new DemoSite(fs::path(::testing::TempDir()) / ("virn-sessions-" + std::to_string(::getpid())),
                             true, {}, {"--trusted-proxy", "127.0.0.1"});
    }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(site_->Started()) << site_->HostStderr(); }

    // Returns the figures keyed by metric name and label, with the label value unquoted, as in the
    // names used below.
    static std::map<std::string, double> Scrape() {
        const hosttest::HttpAnswer answer =
            hosttest::Exchange(site_->Port(), "GET /_virn/metrics HTTP/1.1\r\nHost: t\r\n\r\n");
        EXPECT_EQ(answer.status, 200);
        return hosttest::ParsedMetrics(answer.body);
    }

    static DemoSite* site_;
};

DemoSite* QuilletSessions::site_ = nullptr;

TEST_F(QuilletSessions, LiveAndCreatedSessionsMoveWithTheSessionsMade) {
    std::map<std::string, double> before = Scrape();
    ASSERT_FALSE(before.empty()) << "the parser refused the metrics text";
    const std::string live = "virn_app_sessions_live{module=quillet.so}";
    const std::string created = "virn_app_sessions_created_total{module=quillet.so}";
    // The names are checked for presence here because operator[] further down would quietly turn a
    // missing one into 0.
    ASSERT_EQ(before.count(live), 1u);
    for (const char* name : {"expired", "refused"})
        EXPECT_EQ(before.count("virn_app_sessions_" + std::string(name) + "_total{module=quillet.so}"), 1u)
            << name;

    // Three visitors; the first comes back within its session, which makes no new one.
    for (int i = 0; i < 3; ++i) {
        // A jar for each visitor keeps their cookies apart, so each GET starts a session of its
        // own.
        Visitor visitor(*site_, "jar" + std::to_string(i));
        const hosttest::HttpAnswer first = visitor.Get("/quillet.so");
        ASSERT_EQ(first.status, 200) << first.body;
        // Only visitor 0 goes on to post. That makes four requests in all but three sessions.
        if (i > 0) continue;
        const std::string id = HiddenValue(first.body, "_VIRN_SESSIONID");
        const hosttest::HttpAnswer again = visitor.Post("/quillet.so", {{"_VIRN_SESSIONID", id}});
        EXPECT_EQ(HiddenValue(again.body, "_VIRN_SESSIONID"), id);
    }
    std::map<std::string, double> after = Scrape();
    // Differences are compared, not totals, since other tests on this site may have made sessions
    // before. If 2 were live at the first scrape, 5 must be live now.
    EXPECT_EQ(after[live] - before[live], 3);
    EXPECT_EQ(after[created] - before[created], 3);
    // The field dictionary counts its own sessions; none were made there.
    EXPECT_EQ(after["virn_app_sessions_created_total{module=vornek.so}"],
              before["virn_app_sessions_created_total{module=vornek.so}"]);
}

TEST_F(QuilletSessions, TheKeyCookieIsSecureWhenTheTrustedFrontSaysTheClientSpokeHttps) {
    struct Case {
        std::vector<std::string> headers;
        bool secure;
    };
    // Only a reported https marks the cookie secure; a reported http and no report at all both
    // leave it unmarked.
    const Case cases[] = {
        {{"-H", "X-Forwarded-Proto: https"}, true}, {{"-H", "X-Forwarded-Proto: http"}, false}, {{}, false}};
    for (const Case& c : cases) {
        std::vector<std::string> args = c.headers;
        args.push_back(site_->Url("/quillet.so"));
        const hosttest::HttpAnswer answer = hosttest::Curl(args);
        ASSERT_EQ(answer.status, 200) << answer.body;
        const std::string cookie = answer.Header("set-cookie");
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // prefix of the cookie.
        ASSERT_EQ(cookie.rfind("_VIRN_SESSIONKEY_", 0), 0u) << cookie;
        EXPECT_EQ(cookie.find("; secure") != std::string::npos, c.secure) << cookie;
    }
}

// Behind the front the request's own origin is the one the front reports: HTTPS, and the host the
// browser named.
TEST_F(QuilletSessions, BehindATrustedFrontTheOriginIsComparedWithTheSchemeItReports) {
    const Visitor browser(*site_, "front.jar");
    // This GET also puts the session's key cookie in the jar, which the posts below need to reach
    // the same session.
    const std::string id = HiddenValue(browser.Get("/quillet.so").body, "_VIRN_SESSIONID");
    ASSERT_FALSE(id.empty());
    // Must equal the host and port in the URL curl is given, so that the cases differ from the
    // request's own origin in scheme alone.
    const std::string authority = "127.0.0.1:" + std::to_string(site_->Port());
    struct Case {
        std::vector<std::string> headers;
        bool served;
    };
    // With https reported, an https origin matches and an http one does not. Without a report the
    // request counts as plain http, so the results are reversed.
    const Case cases[] = {
        {{"X-Forwarded-Proto: https", "Origin: https://" + authority}, true},
        {{"X-Forwarded-Proto: https", "Origin: http://" + authority}, false},
        {{"Origin: https://" + authority}, false},
        {{"Origin: http://" + authority}, true},
    };
    for (const Case& c : cases) {
        // All four posts use one session. The last is served after two refusals, which shows that
        // a refused post does not end it.
        const hosttest::HttpAnswer answer = browser.Post("/quillet.so", {{"_VIRN_SESSIONID", id}}, c.headers);
        EXPECT_EQ(answer.status, c.served ? 200 : 403) << c.headers.back() << " " << c.headers.front();
        // A refused answer must not carry the session's page either: its hidden field is absent or
        // differs from the identifier.
        EXPECT_EQ(HiddenValue(answer.body, "_VIRN_SESSIONID") == id, c.served) << answer.body;
    }
}

}  // namespace
