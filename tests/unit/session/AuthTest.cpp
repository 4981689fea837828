// Basic authentication of new visitors, administrator and guest sessions, and the request log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SessionTestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs requests through a test site and checks who gets in, as whom, and what reaches the log. The
// site's manager asks the administrator object for admin and statistics requests and the
// OnAuthenticate event, if set, for other visitors, then has one of the session events create the
// session. The fixture owns the administrator and counts its sessions, so a test can tell an admin
// login from an ordinary one.
class AuthTest : public ::testing::Test {
  protected:
    AuthTest() {
        admin = new TVIRN_Admin(nullptr);
        admin->SetAdminPassword("Secret");
        site.mgr->SetAdmin(admin);
        // Hands over to the ordinary creation event after counting, so administrator sessions are
        // built the same way as the others.
        site.mgr->OnCreateAdminSession = [this](TVIRN_Session*& session, TVIRN_CustomRequest* request) {
            ++adminSessions;
            site.mgr->OnCreateSession(session, request);
        };
    }
    // The body runs before the members are destroyed, so the administrator goes first while the
    // site's manager still exists.
    ~AuthTest() override { delete admin; }

    TTestClock clock;
    TTestSite site;
    TVIRN_Admin* admin;
    int adminSessions = 0;
};

TEST_F(AuthTest, AdminRequestWithoutCredentialsGetsTheChallenge) {
    site.mgr->SetSiteName("Shop");
    TAnswer answer = site.Serve({.firstField = "ADMIN"});
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.realm, "Shop");
    EXPECT_THAT(answer.text, HasSubstr("WWW-authenticate: Basic realm=\"Shop\"\r\n"));
    // A refused request must not leave a session behind.
    EXPECT_EQ(site.mgr->SessionCount(), 0);
}

// The last case has no colon and so no password part, and it is refused like a wrong password.
TEST_F(AuthTest, AdministratorCredentials) {
    struct Case {
        const char* credentials;
        bool admitted;
    };
    const Case cases[] = {
        {"admin:Secret", true},  {"ADMIN:Secret", true},  // the user name compares without regard to case,
        {"admin:sECRET", false},                          // the password exactly
        {"admin:secret", false}, {"admin:wrong", false}, {"other:Secret", false}, {"admin", false},
    };
    site.mgr->SetMaxConcurrentSessions(0);  // administrators are exempt from the limits
    for (const Case& c : cases) {
        // Reset for each case, so that the count below is that case's alone.
        adminSessions = 0;
        TAnswer answer = site.Serve({.authorization = BasicAuth(c.credentials), .firstField = "admin"});
        EXPECT_EQ(answer.status, c.admitted ? 200 : 401) << c.credentials;
        EXPECT_EQ(adminSessions, c.admitted ? 1 : 0) << c.credentials;
    }
}

// An empty administrator password admits nobody, even if the empty password sent equals it. With
// the password restored, the second half fails only for want of the event that creates the
// session.
TEST_F(AuthTest, AdministratorLoginNeedsPasswordAndEvent) {
    admin->SetAdminPassword("");
    EXPECT_EQ(site.Serve({.authorization = BasicAuth("admin:"), .firstField = "admin"}).status, 401);
    admin->SetAdminPassword("Secret");
    site.mgr->OnCreateAdminSession.Clear();
    EXPECT_EQ(site.Serve({.authorization = BasicAuth("admin:Secret"), .firstField = "admin"}).status, 401);
}

// The statistics page is the administrator's: it needs the administrator's credentials (not an
// administrator session), shows the live sessions and the charts, and starts no session.
TEST_F(AuthTest, StatisticsPageNeedsTheAdministrator) {
    site.mgr->SetSiteName("Shop");
    site.mgr->SetGatherStatistics(true);
    // Starts the one ordinary session that the page later reports as live and that the final count
    // still finds alone.
    site.Serve({});
    for (const char* credentials : {"", "admin:wrong", "other:Secret", "admin:secret", "admin:SECRET"}) {
        // The empty entry stands for a request with no credentials at all, so no header is built
        // for it.
        TAnswer refused = site.Serve(
            {.authorization = *credentials ? BasicAuth(credentials) : "", .firstField = "statistics"});
        EXPECT_EQ(refused.status, 401) << credentials;
        EXPECT_EQ(refused.realm, "Shop");
        // A refusal must not carry any of the charts.
        EXPECT_THAT(refused.text, Not(HasSubstr("<svg")));
    }
    TAnswer page = site.Serve({.authorization = BasicAuth("ADMIN:Secret"), .firstField = "Statistics"});
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.text, HasSubstr("Content-Type: text/html; charset=utf-8"));
    EXPECT_THAT(page.text, HasSubstr("Cache-Control: no-store"));
    EXPECT_THAT(page.text, HasSubstr("Live sessions: 1"));
    EXPECT_THAT(page.text, HasSubstr("<h2>Response</h2>"));
    EXPECT_THAT(page.text, HasSubstr("<svg"));
    EXPECT_EQ(site.mgr->SessionCount(), 1);
    EXPECT_EQ(adminSessions, 0);
    admin->SetAdminPassword("");
    EXPECT_EQ(site.Serve({.authorization = BasicAuth("admin:"), .firstField = "statistics"}).status, 401);
}

// With no OnAuthenticate event, the name and password are stored unchecked. Without an
// authorization header the name comes from the remote user.
TEST_F(AuthTest, WithoutChecksCredentialsAreTakenAsSent) {
    site.Serve({.authorization = BasicAuth("ann:pw")});
    EXPECT_EQ(site.created.back()->UserName(), "ann");
    EXPECT_EQ(site.created.back()->CachedPassword(), "pw");
    site.Serve({.remoteUser = "domain-user"});
    EXPECT_EQ(site.created.back()->UserName(), "domain-user");
}

TEST_F(AuthTest, AuthenticateEventAndGuests) {
    std::vector<std::string> asked;
    site.mgr->OnAuthenticate = [&](const std::string& host, const std::string& user,
                                   const std::string& password, bool& ok) {
        asked.push_back(host + "|" + user + "|" + password);
        ok = user == "ann" && password == "pw";
    };
    int guests = 0;
    // Called for a visitor who sent credentials that were refused. The flag stays false here
    // because no request asked for the administrator.
    site.mgr->OnCreateGuestSession = [&](TVIRN_Session*& session, bool triedToBeAdmin,
                                         TVIRN_CustomRequest* rq) {
        EXPECT_FALSE(triedToBeAdmin);
        ++guests;
        site.mgr->OnCreateSession(session, rq);
    };

    // Cuts off the six characters of the scheme name and its blank and puts a lower-case one in
    // their place, so the scheme must be matched without regard to case.
    EXPECT_EQ(site.Serve({.authorization = "basic " + BasicAuth("ann:pw").substr(6)}).status, 200);
    EXPECT_EQ(asked.back(), "localhost|ann|pw");
    EXPECT_EQ(guests, 0);

    TAnswer guest = site.Serve({.authorization = BasicAuth("bob:nope")});
    EXPECT_EQ(guest.status, 200);
    // A guest is served at once, so the answer carries no challenge, and the session keeps the
    // name that was refused.
    EXPECT_EQ(guest.realm, "");
    EXPECT_EQ(guests, 1);
    EXPECT_EQ(site.created.back()->UserName(), "bob");

    // No credentials means no guest: the visitor is challenged first, and the guest count stays at
    // 1.
    TAnswer anonymous = site.Serve({});
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(guests, 1);
    // The two sessions are those of ann and bob; the challenged visitor has none.
    EXPECT_EQ(site.mgr->SessionCount(), 2);
}

TEST_F(AuthTest, RefusedWithoutGuestEventIsChallenged) {
    // The handler leaves the result untouched and the visitor is refused, so the result must start
    // out false.
    site.mgr->OnAuthenticate = [](const std::string&, const std::string&, const std::string&, bool&) {};
    TAnswer answer = site.Serve({.authorization = BasicAuth("ann:pw")});
    EXPECT_EQ(answer.status, 401);
    EXPECT_THAT(answer.text, HasSubstr("\r\n\r\nAccess denied."));
}

// Adds a log file to the authentication fixture. Log reads the whole file back after the requests
// have been served, so tests compare the text that was really written. The file is removed before
// and after each test, because exact comparisons fail on leftover lines.
class LogTest : public AuthTest {
  protected:
    LogTest() {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's file.
        path = std::filesystem::temp_directory_path() /
               ("virn-session-log-" + std::to_string(::getpid()) + ".txt");
        std::filesystem::remove(path);
        admin->SetLogFile(path.string());
        admin->SetLogging(true);
    }
    ~LogTest() override { std::filesystem::remove(path); }
    // A file that was never written reads as an empty string, which is what the case that logs
    // nothing relies on.
    std::string Log() const {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path path;
};

// Clearing the file name only suspends logging: once a name is set again, it is on without another
// SetLogging. The exact comparison at the end shows that the first line was dropped, not kept for
// later.
TEST_F(LogTest, LoggingNeedsAFile) {
    admin->SetLogFile("");
    EXPECT_FALSE(admin->Logging());
    admin->WriteLog("nothing %d", {1});
    admin->SetLogFile(path.string());
    EXPECT_TRUE(admin->Logging());
    admin->WriteLog("line %d of %s", {1, "two"});
    EXPECT_EQ(Log(), DateTimeToStr(clock.Now()) + " line 1 of two\n");
}

TEST_F(LogTest, LevelsDecideWhatIsWritten) {
    struct Case {
        TVIRN_Logging level;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {logNothing, {}, {"REQ:", "HEADER:"}},
        {logLevel1,
         {"REQ:User admin (localhost) like to be administrator", "REQ:User admin (localhost) authenticated"},
         {"REQ:Creating", "HEADER:"}},
        {logLevel2,
         {"REQ:Creating new session for user admin", "REQ:Request from site 0, session 1. This site is 0"},
         {"HEADER:"}},
        {logAll, {"HEADER:HTTP_ACCEPT=text/html\r\n, QUERY:admin\r\n"}, {}},
    };
    for (const Case& c : cases) {
        // A new site for each case restarts the session numbers, so that session 1 in the expected
        // text holds.
        TTestSite fresh;
        fresh.mgr->SetAdmin(admin);
        // Bypasses the fixture's counter, whose event would create the session on the fixture's
        // site rather than this one.
        fresh.mgr->OnCreateAdminSession = fresh.mgr->OnCreateSession;
        admin->SetAutoLog(c.level);
        std::filesystem::remove(path);
        TAnswer first = fresh.Serve(
            {.authorization = BasicAuth("admin:Secret"), .firstField = "admin", .accept = "text/html"});
        // The second request continues the session with its id and key, which produces the line
        // about site and session and gives the key a chance to show up in the log.
        fresh.Serve({.id = TTestSite::IdText(fresh.created.back()), .key = first.key});
        const std::string log = Log();
        for (const std::string& line : c.present) EXPECT_THAT(log, HasSubstr(line)) << c.level;
        for (const std::string& line : c.absent) EXPECT_THAT(log, Not(HasSubstr(line))) << c.level;
        // Secrets never reach the log.
        EXPECT_THAT(log, Not(HasSubstr("ecret"))) << c.level;
        // The key is new in each run, so it is taken from the first answer.
        EXPECT_THAT(log, Not(HasSubstr(first.key))) << c.level;
        // The administrator outlives this case's site, so the two are separated before the site is
        // destroyed.
        fresh.mgr->SetAdmin(nullptr);
    }
}

// The authorization header is left out entirely, while the cookie header stays and only the key's
// value becomes a star. The request is built by hand so that the exact header lines are known.
TEST_F(LogTest, HeaderLineLeavesOutAuthorizationAndSessionKey) {
    admin->SetAutoLog(logAll);
    TTestRequest request;
    request.Headers.Add("HTTP_AUTHORIZATION=" + BasicAuth("ann:pw"));
    request.Headers.Add("HTTP_COOKIE=a=1; _VIRN_SESSIONKEY_7=0123abcd; b=2");
    request.Headers.Add("HTTP_HOST=localhost");
    TVIRN_ISAPIHTMLResponse response;
    site.mgr->ServeRequest(&request, &response);
    EXPECT_THAT(Log(), ::testing::StartsWith(DateTimeToStr(clock.Now()) +
                                             " HEADER:HTTP_COOKIE=a=1; _VIRN_SESSIONKEY_7=*; b=2\r\n"
                                             "HTTP_HOST=localhost\r\n, QUERY:\n"));
}

// Whatever form the key cookie's name takes, as long as the manager would read it as the key, its
// value stays out of the log.
TEST_F(LogTest, TheSessionKeyIsHiddenWhateverFormItsNameArrivedIn) {
    admin->SetAutoLog(logAll);
    // Percent codes are decoded before the name is compared: %5F is an underscore and %3D the
    // equals sign. In the third case only the key cookie is rewritten, with a blank put before it,
    // and the cookie after it keeps its spacing.
    const struct {
        const char* cookie;
        const char* shown;
    } cases[] = {
        {"_VIRN_SESSIONKEY_1 =0123abcd", "_VIRN_SESSIONKEY_1=*"},
        {"%5FVIRN_SESSIONKEY_-16777215=0123abcd", "_VIRN_SESSIONKEY_-16777215=*"},
        {"x=1;_VIRN%5FSESSIONKEY_1=0123abcd;y=2", "x=1; _VIRN_SESSIONKEY_1=*;y=2"},
        {"_VIRN_SESSIONKEY_1%3D0123abcd", "_VIRN_SESSIONKEY_1=*"},
        {"a=1; _VIRN_SESSIONKEY_1=0123abcd; _VIRN_SESSIONKEY_2=0123abcd",
         "a=1; _VIRN_SESSIONKEY_1=*; _VIRN_SESSIONKEY_2=*"},
        // A name that is no plain number shows nothing decoded: no line break reaches the log.
        {"_VIRN_SESSIONKEY_1%0D%0AX=0123abcd", "_VIRN_SESSIONKEY_*=*"},
    };
    for (const auto& c : cases) {
        // Each case needs a log of its own, or a line from an earlier cookie could satisfy the
        // check.
        std::filesystem::remove(path);
        TTestRequest request;
        request.Headers.Add(std::string("HTTP_COOKIE=") + c.cookie);
        TVIRN_ISAPIHTMLResponse response;
        site.mgr->ServeRequest(&request, &response);
        const std::string log = Log();
        // All cases use the same key value, so one search covers them, including the case with two
        // keys.
        EXPECT_THAT(log, Not(HasSubstr("0123abcd"))) << c.cookie;
        EXPECT_THAT(log, HasSubstr(std::string(" HEADER:HTTP_COOKIE=") + c.shown + "\r\n")) << c.cookie;
    }
}

// A page that posts from another origin in a loop leaves one line a minute, not one a request.
TEST_F(LogTest, RefusalsFromAnotherOriginAreLoggedOnceAMinute) {
    // All three requests are refused alike; only the logging is limited. The test does not advance
    // its clock between them, so they fall within the same minute.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(site.Serve({.id = "5:Main", .headers = {"HTTP_SEC_FETCH_SITE=same-site"}}).status, 403);
    const std::string log = Log();
    // The line is written at the first refusal, so it counts 1 rather than 3.
    EXPECT_THAT(log, HasSubstr("Refused 1 request(s) from another origin in the last minute; the latest from "
                               "127.0.0.1 (Origin: , Sec-Fetch-Site: same-site)\n"));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(LogTest, UnwritableLogFileBecomesTheErrorPage) {
    // At this level an ordinary request writes to the log, which is what brings the failure about.
    admin->SetAutoLog(logLevel2);
    // The missing directory makes opening the file fail. Setting the name is accepted, and the
    // error comes up only when the request is served, as text on the page.
    admin->SetLogFile((path / "no-such-dir" / "log.txt").string());
    EXPECT_THAT(site.Serve({}).body, HasSubstr("cannot write the log file"));
}

}  // namespace
