// Requests through the session manager: identifiers, the session key, limits, routing and the
// pages it answers itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "SessionTestSupport.h"
#include "framework/core/VIRN_JsObjects.h"
#include "platform/rtl/SysUtils.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class SessionMgrTest : public ::testing::Test {
  protected:
    TTestClock clock;
    TTestSite site;

    // A new visitor's session and the key cookie it was given.
    TVIRN_Session* NewSession(TAnswer* answer = nullptr, const TVisit& visit = {}) {
        TAnswer a = site.Serve(visit);
        EXPECT_EQ(a.status, 200) << a.body;
        if (answer) *answer = a;
        return site.created.empty() ? nullptr : site.created.back();
    }
    TAnswer Again(TVIRN_Session* session, const std::string& key, const std::string& body = "Main") {
        return site.Serve({.id = TTestSite::IdText(session, body), .key = key});
    }
};

TEST_F(SessionMgrTest, FirstRequestCreatesSessionAndIssuesKeyCookie) {
    TAnswer first;
    TVIRN_Session* session = NewSession(&first);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(site.mgr->SessionCount(), 1);
    EXPECT_EQ(session->SessionID(), 1);
    EXPECT_EQ(session->Manager(), site.mgr.get());
    // The manager variable SERVERAPP is filled into every answer.
    EXPECT_EQ(first.body, "<p>Main 1 /test.so</p>\r\n");
    EXPECT_EQ(first.contentType, "text/html");
    ASSERT_NE(first.keyCookie, nullptr);
    EXPECT_EQ(first.key.size(), 32u);
    EXPECT_EQ(first.key, session->SessionKey());
    EXPECT_TRUE(first.keyCookie->HttpOnly);
    EXPECT_EQ(first.keyCookie->SameSite, "Strict");
    EXPECT_EQ(first.keyCookie->Path, "/test.so");
    EXPECT_EQ(first.keyCookie->Expires, -1.0);  // gone when the browser closes
    EXPECT_THAT(first.text, HasSubstr("Set-Cookie: _VIRN_SESSIONKEY_1=" + first.key));

    TAnswer again = Again(session, first.key, "other");  // body names compare without case
    EXPECT_EQ(again.body, "<p>Other 1 /test.so</p>\r\n");
    EXPECT_EQ(session->HitCount(), 2);
    // The key is issued once and never echoed back.
    EXPECT_EQ(again.keyCookie, nullptr);
    EXPECT_EQ(site.mgr->SessionCount(), 1);
}

TEST_F(SessionMgrTest, KeyCookieIsSecureWhenTheRequestCameOverHttps) {
    struct Case {
        const char* https;
        bool secure;
    };
    for (const Case c :
         {Case{"", false}, Case{"off", false}, Case{"on", true}, Case{"ON", true}, Case{"on ", false}}) {
        TAnswer answer;
        NewSession(&answer, {.https = c.https});
        ASSERT_NE(answer.keyCookie, nullptr) << c.https;
        EXPECT_EQ(answer.keyCookie->Secure, c.secure) << c.https;
        EXPECT_EQ(answer.text.find("; secure") != std::string::npos, c.secure) << c.https;
    }
}

TEST_F(SessionMgrTest, KeysDifferBetweenSessions) {
    TAnswer a, b;
    NewSession(&a);
    NewSession(&b);
    EXPECT_NE(a.key, b.key);
}

// Two windows of one browser: each session's key travels under a name of its own, so the second
// session neither takes over nor replaces the first one's cookie, and both go on answering.
TEST_F(SessionMgrTest, EachSessionOfABrowserKeepsItsOwnKeyCookie) {
    TAnswer a, b;
    TVIRN_Session* first = NewSession(&a);
    TVIRN_Session* second = NewSession(&b, {.cookies = {{a.keyCookie->Name, a.key}}});
    ASSERT_NE(second, first);
    EXPECT_EQ(b.keyCookie->Name, TVIRN_SessionMgr::SessionKeyCookieName(second->SessionID()));
    EXPECT_NE(b.key, a.key);
    EXPECT_EQ(b.expiredKeys, std::vector<std::string>{});  // the first window's cookie stays
    const std::vector<std::pair<std::string, std::string>> jar = {{a.keyCookie->Name, a.key},
                                                                  {b.keyCookie->Name, b.key}};
    for (TVIRN_Session* session : {first, second}) {
        const TAnswer again = site.Serve({.id = TTestSite::IdText(session), .cookies = jar});
        EXPECT_EQ(again.body, "<p>Main " + IntToStr(session->SessionID()) + " /test.so</p>\r\n");
        EXPECT_EQ(again.keyCookie, nullptr);  // issued once, never echoed
        EXPECT_TRUE(again.expiredKeys.empty());
    }
    // One session's key opens no other session.
    EXPECT_THAT(site.Serve({.id = TTestSite::IdText(second), .cookies = {{b.keyCookie->Name, a.key}}}).body,
                HasSubstr("Session ID not Found"));
}

// Whoever plants a key cookie in a victim's browser learns nothing: not under the name the next
// session will use, nor under the name of a live session of the victim's, nor under the old name.
TEST_F(SessionMgrTest, APlantedKeyCookieIsNeverTakenOver) {
    TAnswer mine;
    TVIRN_Session* victim = NewSession(&mine);
    const std::string planted(32, 'a');
    const std::string next = TVIRN_SessionMgr::SessionKeyCookieName(victim->SessionID() + 1);
    TAnswer fresh;
    TVIRN_Session* session = NewSession(
        &fresh,
        {.cookies = {{next, planted}, {mine.keyCookie->Name, planted}, {"_VIRN_SESSIONKEY", mine.key}}});
    ASSERT_EQ(session->SessionID(), victim->SessionID() + 1);
    EXPECT_NE(fresh.key, planted);
    EXPECT_NE(fresh.key, mine.key);
    EXPECT_EQ(session->SessionKey(), fresh.key);
    // The new session's own cookie replaces the planted one; the planted value under the victim's
    // live session's name opens nothing and is expired.
    EXPECT_EQ(fresh.keyCookie->Name, next);
    EXPECT_EQ(fresh.expiredKeys, std::vector<std::string>{mine.keyCookie->Name});
    EXPECT_THAT(site.Serve({.id = TTestSite::IdText(session), .cookies = {{next, planted}}}).body,
                HasSubstr("Session ID not Found"));
    EXPECT_THAT(Again(session, fresh.key).body, HasSubstr("Main " + IntToStr(session->SessionID())));

    // One planted for a shorter path comes after the session's own, and the parsed cookies keep
    // only that last one: the session is still found by its own, and the planted one opens nothing.
    const std::string both = "HTTP_COOKIE=" + next + "=" + fresh.key + "; " + next + "=" + planted;
    EXPECT_THAT(
        site.Serve({.id = TTestSite::IdText(session), .cookies = {{next, planted}}, .headers = {both}}).body,
        HasSubstr("Main " + IntToStr(session->SessionID())));
    const std::string plantedOnly = "HTTP_COOKIE=" + next + "=" + planted + "; " + next + "=" + planted;
    EXPECT_THAT(
        site.Serve({.id = TTestSite::IdText(session), .cookies = {{next, planted}}, .headers = {plantedOnly}})
            .body,
        HasSubstr("Session ID not Found"));
}

// A browser holds no more key cookies than it has live sessions: the cookie of a session that ends
// with its request is expired in that answer, those of sessions that ended otherwise at the next
// request that finds its session gone or starts a new one, and beyond MaxKeyCookies the oldest go.
TEST_F(SessionMgrTest, KeyCookiesOfEndedSessionsAreExpired) {
    TAnswer a, b;
    TVIRN_Session* ending = NewSession(&a);
    TVIRN_Session* staying = NewSession(&b);
    const std::string endingName = a.keyCookie->Name;
    site.PageOf(ending)->main->OnShow = [ending](TObject*) { ending->EndSession(); };
    const TAnswer last = Again(ending, a.key);
    EXPECT_EQ(last.expiredKeys, std::vector<std::string>{endingName});
    EXPECT_THAT(last.text,
                HasSubstr("Set-Cookie: " + endingName + "=; path=/test.so; expires=Thu, 01 Jan 1970"));

    // The browser kept the cookie (an answer it never read): the next request that names the gone
    // session expires it, and leaves the live one alone.
    const std::vector<std::pair<std::string, std::string>> jar = {
        {endingName, a.key}, {b.keyCookie->Name, b.key}, {TVIRN_SessionMgr::SessionKeyPrefix + "x", "1"}};
    const TAnswer gone = site.Serve(
        {.id = endingName.substr(TVIRN_SessionMgr::SessionKeyPrefix.size()) + ":Main", .cookies = jar});
    EXPECT_THAT(gone.body, HasSubstr("Session ID not Found"));
    EXPECT_EQ(gone.expiredKeys,
              (std::vector<std::string>{endingName, TVIRN_SessionMgr::SessionKeyPrefix + "x"}));
    // A new session of the same browser does the same.
    TAnswer c;
    NewSession(&c, {.cookies = jar});
    EXPECT_EQ(c.expiredKeys,
              (std::vector<std::string>{endingName, TVIRN_SessionMgr::SessionKeyPrefix + "x"}));
    EXPECT_EQ(Again(staying, b.key).status, 200);

    // One browser, many windows: the new session's cookie and the newest others stay, the oldest go.
    std::vector<std::pair<std::string, std::string>> many;
    std::vector<std::string> names;
    for (int i = 0; i < TVIRN_SessionMgr::MaxKeyCookies + 1; ++i) {
        TAnswer answer;
        clock.AdvanceSeconds(1);
        NewSession(&answer, {.cookies = many});
        names.push_back(answer.keyCookie->Name);
        many.emplace_back(answer.keyCookie->Name, answer.key);
        EXPECT_EQ(answer.expiredKeys.size(), i < TVIRN_SessionMgr::MaxKeyCookies ? 0u : 1u) << i;
    }
    EXPECT_EQ(site.created.size(), 3u + TVIRN_SessionMgr::MaxKeyCookies + 1);
    TAnswer beyond;
    NewSession(&beyond, {.cookies = many});
    EXPECT_EQ(beyond.expiredKeys, (std::vector<std::string>{names[0], names[1]}));
}

// A post, an event or an AJAX call that the browser marks as coming from another origin is refused
// before it reaches a session; without those headers, or from the page's own origin, it is served.
TEST_F(SessionMgrTest, RequestsFromAnotherOriginThatWouldChangeASessionAreRefused) {
    TAnswer a;
    TVIRN_Session* session = NewSession(&a);
    struct Case {
        std::vector<std::string> headers;
        bool refused;
    };
    const Case cases[] = {
        {{}, false},
        {{"HTTP_SEC_FETCH_SITE=same-origin"}, false},
        {{"HTTP_SEC_FETCH_SITE=none"}, false},
        {{"HTTP_SEC_FETCH_SITE=same-site"}, true},
        {{"HTTP_SEC_FETCH_SITE=Cross-Site"}, true},
        {{"HTTP_HOST=shop.example:8080", "HTTP_ORIGIN=http://shop.example:8080"}, false},
        {{"HTTP_HOST=SHOP.example", "HTTP_ORIGIN=http://shop.example:80"}, false},
        {{"HTTP_HOST=shop.example:8080", "HTTP_ORIGIN=http://shop.example:8081"}, true},  // another port
        {{"HTTP_HOST=shop.example", "HTTP_ORIGIN=http://evil.shop.example"}, true},       // a sibling
        {{"HTTP_HOST=shop.example", "HTTP_ORIGIN=https://shop.example"}, true},           // another scheme
        {{"HTTP_HOST=shop.example", "HTTP_ORIGIN=null"}, true},
        {{"HTTP_ORIGIN=http://shop.example"}, true},  // no Host to compare with
    };
    for (const Case& c : cases) {
        const std::string what = c.headers.empty() ? "no header" : c.headers.back();
        const TAnswer event =
            site.Serve({.id = TTestSite::IdText(session), .key = a.key, .headers = c.headers});
        EXPECT_EQ(event.status, c.refused ? 403 : 200) << what;
        // A post that names no session (it would start one) is refused alike.
        const TAnswer post = site.Serve({.headers = c.headers, .contentLength = 10});
        EXPECT_EQ(post.status, c.refused ? 403 : 200) << what;
        if (!c.refused) continue;
        EXPECT_THAT(event.text, HasSubstr("HTTP/1.0 403 Forbidden\r\n"));
        EXPECT_THAT(event.body, HasSubstr("another origin"));
        EXPECT_TRUE(event.cookieNames.empty()) << what;
    }
    EXPECT_EQ(session->HitCount(), 1 + 5);  // the first visit and the five served events
    // Behind a trusted front the scheme is the one it reports (HTTPS "on").
    EXPECT_EQ(site.Serve({.id = TTestSite::IdText(session),
                          .key = a.key,
                          .https = "on",
                          .headers = {"HTTP_HOST=shop.example", "HTTP_ORIGIN=https://shop.example"}})
                  .status,
              200);
    // A first visit by a link from elsewhere (no body, no identifier) starts a session as always.
    EXPECT_EQ(site.Serve({.headers = {"HTTP_SEC_FETCH_SITE=cross-site"}}).status, 200);
}

TEST_F(SessionMgrTest, FieldWinsOverCookie) {
    TAnswer a, b;
    TVIRN_Session* first = NewSession(&a);
    TVIRN_Session* second = NewSession(&b);
    TAnswer answer =
        site.Serve({.id = TTestSite::IdText(second), .cookieId = TTestSite::IdText(first), .key = b.key});
    EXPECT_EQ(answer.body, "<p>Main 2 /test.so</p>\r\n");
    // The identifier cookie alone finds its session too.
    answer = site.Serve({.cookieId = TTestSite::IdText(first), .key = a.key});
    EXPECT_EQ(answer.body, "<p>Main 1 /test.so</p>\r\n");
}

TEST_F(SessionMgrTest, IdentifierThatNamesNoSession) {
    TAnswer a;
    TVIRN_Session* session = NewSession(&a);
    const std::string id = IntToStr(session->SessionID());
    struct Case {
        const char* what;
        TVisit visit;
        std::string expected;
    };
    const std::string notFound = "Session ID not Found:  " + id + "  (Session may have timed out)";
    const Case cases[] = {
        {"unknown number",
         {.id = "999:Main", .key = a.key},
         "Session ID not Found:  999  (Session may have timed out)"},
        {"missing key", {.id = id + ":Main"}, notFound},
        {"wrong key", {.id = id + ":Main", .key = std::string(32, '0')}, notFound},
        {"not a number", {.id = "abc:Main", .key = a.key}, "'abc' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        TAnswer answer = site.Serve(c.visit);
        EXPECT_EQ(answer.status, 500) << c.what;
        EXPECT_THAT(answer.body, HasSubstr("OOPS.... An error occured.")) << c.what;
        EXPECT_THAT(answer.body, HasSubstr("Error.......:<b>" + c.expected + "</b>")) << c.what;
    }
    EXPECT_EQ(session->HitCount(), 1);
    EXPECT_EQ(site.mgr->SessionCount(), 1);
}

TEST_F(SessionMgrTest, ScriptLeftOnTheThreadByAnEarlierRequestIsDropped) {
    TVIRN_JsCtrl::Current().AddAlert("stale");  // as a request that ended without a template page
    site.Serve({});
    EXPECT_EQ(TVIRN_JsCtrl::Current().GetScript().find("stale"), std::string::npos);
}

TEST_F(SessionMgrTest, TimeOutPageIsAnsweredAsWritten) {
    TStringList page;
    page.Add("<p>Gone. [!--SERVERAPP--!]</p>");
    site.mgr->SetHTMLTimeOut(page);
    TAnswer answer = site.Serve({.id = "77:Main"});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "<p>Gone. [!--SERVERAPP--!]</p>\r\n");
    EXPECT_EQ(site.mgr->SessionCount(), 0);
}

TEST_F(SessionMgrTest, InvalidSessionMayAskForANewOne) {
    int asked = 0;
    site.mgr->OnInvalidSession = [&](TObject* sender, bool& createNew) {
        EXPECT_EQ(sender, site.mgr.get());
        ++asked;
        createNew = true;
    };
    TAnswer answer = site.Serve({.id = "77:Main"});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(answer.body, "<p>Main 1 /test.so</p>\r\n");
    EXPECT_EQ(site.mgr->SessionCount(), 1);
}

TEST_F(SessionMgrTest, IdentifierWithoutColonStartsASession) {
    NewSession();
    TAnswer answer = site.Serve({.id = "1"});
    EXPECT_EQ(answer.body, "<p>Main 2 /test.so</p>\r\n");
    EXPECT_EQ(site.mgr->SessionCount(), 2);
}

TEST_F(SessionMgrTest, KeyCheckCanBeTurnedOff) {
    site.mgr->SetCheckSessionKey(false);
    TVIRN_Session* session = NewSession();
    TAnswer answer = site.Serve({.id = TTestSite::IdText(session)});
    EXPECT_EQ(answer.body, "<p>Main 1 /test.so</p>\r\n");
}

TEST_F(SessionMgrTest, HighSiteGivesNegativeIdentifiersThatStillWork) {
    site.mgr->SetSiteID(200);
    TAnswer a;
    TVIRN_Session* session = NewSession(&a);
    EXPECT_LT(session->SessionID(), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(session->SessionID()), (200u << 24) + 1);
    EXPECT_EQ(site.mgr->FindSession(200, 1), session);
    TAnswer again = Again(session, a.key);
    EXPECT_EQ(again.body, "<p>Main " + IntToStr(session->SessionID()) + " /test.so</p>\r\n");
}

TEST_F(SessionMgrTest, SiteIDRange) {
    for (int ok : {-1, 0, 255}) EXPECT_NO_THROW(site.mgr->SetSiteID(ok));
    for (int bad : {-2, 256}) {
        try {
            site.mgr->SetSiteID(bad);
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "SiteID must be between -1 to 255.");
        }
    }
}

TEST_F(SessionMgrTest, RandomSessionNumbersStayWithin23Bits) {
    site.mgr->SetRandomSessionID(true);
    std::set<int> numbers;
    for (int i = 0; i < 20; ++i) numbers.insert(NewSession()->SessionID());
    EXPECT_EQ(numbers.size(), 20u);
    for (int n : numbers) EXPECT_LT(n, 0x800000);
}

TEST_F(SessionMgrTest, FirstSessionEventOnce) {
    int calls = 0;
    site.mgr->OnFirstSession = [&](TVIRN_Session* session) {
        ++calls;
        EXPECT_EQ(session->SessionID(), 1);
    };
    NewSession();
    NewSession();
    EXPECT_EQ(calls, 1);
}

TEST_F(SessionMgrTest, NewSessionTakesManagerSettings) {
    site.mgr->SetInfo("from manager");
    site.mgr->SetDefaultSessionTimeout(90);
    site.onNewPage = [](TTestPage* page) { page->session->SetTimeOutLength(-1); };
    TVIRN_Session* session = NewSession();
    EXPECT_EQ(session->Info(), "from manager");
    EXPECT_EQ(session->TimeOutLength(), 90);
    EXPECT_EQ(session->Created(), clock.Now());
    EXPECT_EQ(session->LastAccess(), clock.Now());
}

TEST_F(SessionMgrTest, BusyPages) {
    struct Case {
        const char* what;
        int maxSessions;
        int maxIdentical;
        int existing;
        std::string page;
    };
    const std::string welcome = "<BODY><P><H1>Welcome</H1></P><P>zeqVIRN(0)";
    const Case cases[] = {
        {"closed", 0, -1, 0,
         welcome + " is currently not accepting new sessions.</P><P>Please try later.</P></BODY>\r\n"},
        {"full", 2, -1, 2,
         welcome + " is currently fully booked. (2 active sessions).</P><P>Please try later.</P></BODY>\r\n"},
        {"identical", -1, 1, 1,
         welcome + " only allow you to be logged in 1 times with the same username.</P><P>If you cant do a "
                   "proper logout at this time then please wait another 10-20 minutes, and try to logon "
                   "again.</P></BODY>\r\n"},
    };
    for (const Case& c : cases) {
        TTestSite fresh;
        for (int i = 0; i < c.existing; ++i) fresh.Serve({});
        fresh.mgr->SetMaxConcurrentSessions(c.maxSessions);
        fresh.mgr->SetMaxIdenticalUser(c.maxIdentical);
        TAnswer answer = fresh.Serve({});
        EXPECT_EQ(answer.status, 200) << c.what;
        EXPECT_EQ(answer.body, c.page) << c.what;
        EXPECT_EQ(fresh.mgr->SessionCount(), c.existing) << c.what;
    }
}

TEST_F(SessionMgrTest, FullSiteRedirectsWhenAskedTo) {
    site.mgr->SetMaxConcurrentSessions(0);
    site.mgr->SetRouteWhen(rwWhenFull);
    site.mgr->RouteSites().Add("http://other.example/app");
    TAnswer answer = site.Serve({});
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(answer.location, "http://other.example/app");
    EXPECT_EQ(site.mgr->SessionCount(), 0);
}

TEST_F(SessionMgrTest, AutoLogoutKeepsTheNewestEarlierSessions) {
    site.mgr->SetAutoLogoutOldIdenticalUser(true);
    site.mgr->SetMaxIdenticalUser(2);
    for (int i = 0; i < 3; ++i) NewSession(nullptr, {.authorization = BasicAuth("ann:pw")});
    NewSession(nullptr, {.authorization = BasicAuth("bob:pw")});
    // The fourth of ann: ann's newest earlier session stays, the two before it end.
    NewSession(nullptr, {.authorization = BasicAuth("  ANN :x")});
    EXPECT_EQ(site.Destroyed(), 2);
    EXPECT_EQ(site.mgr->SessionCount(), 3);
    EXPECT_EQ(site.mgr->CountUserSessions("ann"), 2);
    EXPECT_NE(site.mgr->FindSession(0, 3), nullptr);
    EXPECT_EQ(site.mgr->FindSession(0, 1), nullptr);
}

TEST_F(SessionMgrTest, LogoutLeavesASessionThatIsServingARequest) {
    TVIRN_Session* busy = NewSession();
    NewSession();
    ASSERT_TRUE(busy->TryLock());  // as a request does
    site.mgr->LogoutUserSessions("", 0);
    EXPECT_EQ(site.mgr->SessionCount(), 1);
    busy->Unlock();
    site.mgr->LogoutUserSessions("", 0);
    EXPECT_EQ(site.mgr->SessionCount(), 0);
    EXPECT_FALSE(site.DestroyedTwice());
}

TEST_F(SessionMgrTest, RoundRobinTakesSitesInTurn) {
    site.mgr->SetRouteWhen(rwAllways);
    site.mgr->SetRouteHow(rhRoundRobin);
    for (const char* s : {"http://a/", "http://b/", "http://c/"}) site.mgr->RouteSites().Add(s);
    std::vector<std::string> chosen;
    for (int i = 0; i < 4; ++i) chosen.push_back(site.Serve({}).location);
    EXPECT_EQ(chosen, (std::vector<std::string>{"http://a/", "http://b/", "http://c/", "http://a/"}));
    EXPECT_EQ(site.mgr->SessionCount(), 0);
}

TEST_F(SessionMgrTest, AlwaysRoutingStillServesExistingSessions) {
    TAnswer a;
    TVIRN_Session* session = NewSession(&a);
    site.mgr->SetRouteWhen(rwAllways);
    // Without route sites the answer is what authentication left: an empty page.
    TAnswer empty = site.Serve({});
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
    EXPECT_EQ(site.mgr->SessionCount(), 1);

    site.mgr->RouteSites().Add("http://elsewhere/");
    EXPECT_EQ(site.Serve({}).location, "http://elsewhere/");
    EXPECT_EQ(Again(session, a.key).body, "<p>Main 1 /test.so</p>\r\n");
}

TEST_F(SessionMgrTest, RandomRouteStaysWithinTheList) {
    site.mgr->SetRouteWhen(rwAllways);
    EXPECT_EQ(site.mgr->NextRouteSite(), "");
    site.mgr->RouteSites().Add("http://a/");
    site.mgr->RouteSites().Add("http://b/");
    for (int i = 0; i < 20; ++i)
        EXPECT_THAT(site.mgr->NextRouteSite(), ::testing::AnyOf("http://a/", "http://b/"));
    site.mgr->SetRouteWhen(rwNever);
    EXPECT_EQ(site.mgr->NextRouteSite(), "");
}

TEST_F(SessionMgrTest, StatelessSessionEndsAfterItsRequest) {
    int logoffs = 0;
    site.onNewPage = [&](TTestPage* page) {
        page->session->SetStateless(true);
        page->session->OnLogoff = [&] { ++logoffs; };
    };
    TAnswer answer = site.Serve({});
    EXPECT_EQ(answer.body, "<p>Main 1 /test.so</p>\r\n");
    EXPECT_EQ(site.mgr->SessionCount(), 0);
    EXPECT_EQ(site.Destroyed(), 1);
    EXPECT_EQ(logoffs, 1);
}

TEST_F(SessionMgrTest, EndedSessionWithoutDestroyHandlerGivesTheErrorPage) {
    site.mgr->OnDestroySession.Clear();
    TTestPage* made = nullptr;
    site.onNewPage = [&](TTestPage* page) {
        made = page;
        page->session->SetStateless(true);
    };
    TAnswer answer = site.Serve({});
    EXPECT_THAT(answer.body, HasSubstr("DestroySession not defined for Mgr"));
    // The session was created before the failure: the page names it.
    EXPECT_THAT(answer.body, HasSubstr("<br>  Session site:<b>0</b>\r\n<br>  Session ID..:<b>1</b>\r\n"));
    // It has left the table, and without a destroy handler only the application that made it can
    // free it.
    EXPECT_EQ(site.mgr->SessionCount(), 0);
    delete made;
}

TEST_F(SessionMgrTest, CreateFailures) {
    site.mgr->OnCreateSession = [](TVIRN_Session*&, TVIRN_CustomRequest*) {};
    EXPECT_THAT(site.Serve({}).body, HasSubstr("CreateSession Failed"));
    site.mgr->OnCreateSession.Clear();
    EXPECT_THAT(site.Serve({}).body, HasSubstr("CreateSession not defined for Mgr"));
}

// Nothing is left behind when a session cannot be started or ended as planned.
TEST_F(SessionMgrTest, SessionsThatFailToStartOrEndAreStillDestroyedOnce) {
    // The create handler leaves the new session locked: it cannot serve, and is freed.
    site.onNewPage = [](TTestPage* page) { ASSERT_TRUE(page->session->Lock()); };
    EXPECT_THAT(site.Serve({}).body, HasSubstr("CreateSession Failed: the new session is locked"));
    EXPECT_EQ(site.mgr->SessionCount(), 0);
    EXPECT_EQ(site.Destroyed(), 1);

    // The log-off handler of a session that ends after its request raises: the session still goes.
    site.onNewPage = [](TTestPage* page) {
        TVIRN_Session* session = page->session;
        session->OnLogoff = [] { throw Exception("log-off failed"); };
        page->main->OnShow = [session](TObject*) { session->EndSession(); };
    };
    EXPECT_THAT(site.Serve({}).body, HasSubstr("log-off failed"));
    EXPECT_EQ(site.mgr->SessionCount(), 0);
    EXPECT_EQ(site.Destroyed(), 2);
    site.mgr.reset();
    EXPECT_EQ(site.Destroyed(), 2);
    EXPECT_FALSE(site.DestroyedTwice());
}

// Library and application code may raise the standard exceptions: they reach both exception events
// and the error page like the framework's own.
TEST_F(SessionMgrTest, StandardExceptionsTakeTheExceptionEventsAndTheErrorPage) {
    std::vector<std::string> offered;
    site.mgr->OnException = [&](TObject*, Exception& e, bool&) {
        offered.push_back("manager: " + e.Message());
    };
    site.onNewPage = [&](TTestPage* page) {
        page->session->OnException = [&](TObject*, Exception& e, bool&) {
            offered.push_back("session: " + e.Message());
        };
        page->main->OnShow = [](TObject*) { throw std::out_of_range("no such row"); };
    };
    TAnswer answer;
    ASSERT_NO_THROW(answer = site.Serve({}));
    EXPECT_EQ(answer.status, 500);
    EXPECT_THAT(answer.body, HasSubstr("OOPS.... An error occured."));
    EXPECT_THAT(answer.body, HasSubstr("Error.......:<b>no such row</b>"));
    EXPECT_EQ(offered, (std::vector<std::string>{"session: no such row", "manager: no such row"}));
}

TEST_F(SessionMgrTest, ValidateRequestMayRefuse) {
    site.mgr->OnValidateRequest = [](TVIRN_CustomRequest*, TVIRN_CustomResponse* response, bool& accept) {
        accept = false;
        response->StatusCode = 200;
        response->Body.Add("refused [!--SERVERAPP--!]");
    };
    EXPECT_EQ(site.Serve({}).body, "refused [!--SERVERAPP--!]\r\n");
    site.mgr->OnValidateRequest = [](TVIRN_CustomRequest*, TVIRN_CustomResponse*, bool& accept) {
        accept = false;
    };
    EXPECT_THAT(site.Serve({}).body, HasSubstr("Content type '' not accepted."));
    EXPECT_EQ(site.mgr->SessionCount(), 0);
}

TEST_F(SessionMgrTest, ErrorPageTexts) {
    site.mgr->SetSiteName("Shop");
    site.mgr->SetSiteID(3);
    site.mgr->SetWebAdministrator("Ann");
    TAnswer a;
    TVIRN_Session* session = NewSession(&a);
    site.PageOf(session)->other->failRender = true;
    const std::string id = TTestSite::IdText(session, "Other");
    const std::string when = DateTimeToStr(clock.Now());

    TAnswer html = site.Serve({.id = id, .key = a.key});
    EXPECT_EQ(html.status, 500);
    EXPECT_EQ(html.contentType, "text/html");
    EXPECT_EQ(
        html.body,
        "<HTML><BODY><tt><font size=5><u>OOPS.... An error occured.</u></font><br><br>Please report this "
        "message and what happened to Ann.<br><br>  Site........:<b>Shop(3)</b><br>  Error.......:<b>render "
        "failed &lt;here&gt;</b><br>  Application.:<b>/test.so</b>\r\n"
        "<br>  Session site:<b>3</b>\r\n"
        "<br>  Session ID..:<b>1</b>\r\n"
        "<br>  Body........:<b>Other</b>\r\n"
        "<br><br><hr><i>" +
            when + "</i><br><hr></tt></BODY></HTML>\r\n");

    TVisit wap{.id = id, .key = a.key, .accept = "text/vnd.wap.wml"};
    TAnswer wml = site.Serve(wap);
    EXPECT_EQ(wml.contentType, "text/vnd.wap.wml");
    EXPECT_EQ(wml.body,
              "<?xml version=\"1.0\"?>\r\n"
              "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
              "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\r\n"
              "<wml>\r\n"
              "<card name=\"Exception\" title=\"EXCEPTION\" newcontext=\"true\">\r\n"
              "<p><u>OOPS.... An error occured.</u></p><br/>\r\n"
              "<p>Please report this message and what happened to Ann.<br/>\r\n"
              "  Site........:<b>Shop(3)</b><br/>\r\n"
              "  Error.......:<b>render failed &lt;here&gt;</b><br/>\r\n"
              "  Application.:<b>/test.so</b>\r\n"
              "<br/>  Session site:<b>3</b>\r\n"
              "<br/>  Session ID..:<b>1</b>\r\n"
              "<br/>  Body........:<b>Other</b>\r\n"
              "</p><hr/><i>" +
                  when +
                  "</i>\r\n"
                  "</card></wml>\r\n");

    // Without a session the page has no session lines.
    TAnswer plain = site.Serve({.id = "9:Main"});
    EXPECT_THAT(plain.body, Not(HasSubstr("Session site")));
    EXPECT_THAT(plain.body, HasSubstr("<br>  Application.:<b>/test.so</b>\r\n<br><br><hr><i>"));
}

// Every exception that reaches the error page is one line of the log, with the module, the session
// and the message; what the browser sent cannot break the line. A handled exception logs nothing.
TEST_F(SessionMgrTest, ErrorPagesAreLoggedOnceWithModuleSessionAndMessage) {
    TAnswer a;
    TVIRN_Session* session = NewSession(&a);
    site.PageOf(session)->other->failRender = true;
    const std::string module = site.mgr->ModuleFile();
    struct Case {
        TVisit visit;
        std::string line;
    };
    const Case cases[] = {
        {{.id = TTestSite::IdText(session, "Other"), .key = a.key},
         module + ": session " + IntToStr(session->SessionID()) + ": error page: render failed <here>\n"},
        {{.id = "x\r\ny:Main"},
         module + ": no session: error page: 'x%0D%0Ay' is not a valid integer value\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const TAnswer answer = site.Serve(c.visit);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(answer.status, 500);
    }
    site.mgr->OnException = [](TObject*, Exception&, bool& handled) { handled = true; };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(site.Serve({.id = "9:Main"}).status, 200);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(SessionMgrTest, ExceptionEventMayAnswerInstead) {
    site.mgr->OnException = [](TObject*, Exception& e, bool& handled) {
        handled = e.Message().find("not Found") != std::string::npos;
    };
    site.mgr->SetSiteID(0);
    TAnswer handled = site.Serve({.id = "5:Main"});
    EXPECT_EQ(handled.status, 200);
    EXPECT_EQ(handled.body, "");
    EXPECT_THAT(site.Serve({.id = "x:Main"}).body, HasSubstr("OOPS"));
}

TEST_F(SessionMgrTest, LockWaitThatRunsOutNeverEntersTheSession) {
    TAnswer a;
    TVIRN_Session* session = NewSession(&a);
    session->SetLockWaitMs(1);
    ASSERT_TRUE(session->Lock());  // another request holds the session
    TAnswer answer = Again(session, a.key);
    session->Unlock();
    EXPECT_THAT(answer.body, HasSubstr("Session 1 is busy"));
    EXPECT_EQ(site.PageOf(session)->renders, 1);
    EXPECT_EQ(Again(session, a.key).body, "<p>Main 1 /test.so</p>\r\n");
}

TEST_F(SessionMgrTest, CharsetJoinsTheContentType) {
    site.mgr->SetCharset("BIG5");
    EXPECT_EQ(site.Serve({}).contentType, "text/html; charset=BIG5");
    EXPECT_EQ(site.Serve({.accept = "application/vnd.wap.wmlc"}).contentType,
              "text/vnd.wap.wml; charset=BIG5");
}

TEST_F(SessionMgrTest, ManagerVariables) {
    site.mgr->SetVariable("GREETING", "hello");
    site.mgr->SetVariable("greeting", "hi");  // names compare without case: replaced
    EXPECT_EQ(site.mgr->Variables().Count(), 1);
    EXPECT_EQ(site.mgr->SubstituteVariables("[!--GREETING--!] there"), "hi there");
    site.mgr->SetVariableType(virnVarTypeHTMLComment);
    EXPECT_EQ(site.mgr->SubstituteVariables("<!-- VIRN greeting -->"), "hi");
}

// The manager fills its markers however they reach the page: left by the session's pass, put in by
// a session value, in a style the session's pass does not look for, or added by a handler after it.
// The page's own marker is " [!--SERVERAPP--!]"; GREETING is the manager's.
TEST_F(SessionMgrTest, ManagerMarkersAreFilledWhereverTheyComeFrom) {
    TAnswer first;
    TVIRN_Session* session = NewSession(&first);
    ASSERT_NE(session, nullptr);
    site.mgr->SetVariable("GREETING", "hello");
    struct Case {
        const char* what;
        std::vector<std::string> sessionVariables;
        TVIRN_VariableType sessionStyle, managerStyle;
        std::string addedAfter;  // a line AfterProcessRequest adds to the answer
        std::string body;
    };
    const Case cases[] = {
        {"the session fills a plain value",
         {"SERVERAPP=plain"},
         virnVarTypeStandard,
         virnVarTypeStandard,
         "",
         "<p>Main 1 plain</p>\r\n"},
        {"the session leaves the marker",
         {"OTHER=1"},
         virnVarTypeStandard,
         virnVarTypeStandard,
         "",
         "<p>Main 1 /test.so</p>\r\n"},
        {"a session value holds a manager marker",
         {"SERVERAPP=[!--GREETING--!]!"},
         virnVarTypeStandard,
         virnVarTypeStandard,
         "",
         "<p>Main 1 hello!</p>\r\n"},
        {"the session's style is another",
         {"SERVERAPP=plain"},
         virnVarTypeHTMLComment,
         virnVarTypeStandard,
         "",
         "<p>Main 1 /test.so</p>\r\n"},
        {"a value holds a marker of the manager's other style",
         {"SERVERAPP=<!-- VIRN GREETING -->"},
         virnVarTypeStandard,
         virnVarTypeHTMLComment,
         "",
         "<p>Main 1 hello</p>\r\n"},
        {"a handler adds a marker after the pass",
         {"SERVERAPP=plain"},
         virnVarTypeStandard,
         virnVarTypeStandard,
         "[!--GREETING--!]",
         "<p>Main 1 plain</p>\r\nhello\r\n"},
    };
    for (const Case& c : cases) {
        session->Variables().Clear();
        for (const std::string& line : c.sessionVariables) session->Variables().Add(line);
        session->SetVariableType(c.sessionStyle);
        site.mgr->SetVariableType(c.managerStyle);
        session->AfterProcessRequest.Clear();
        if (!c.addedAfter.empty())
            session->AfterProcessRequest = [&c](TVIRN_Session* s) { s->Response()->Body.Add(c.addedAfter); };
        EXPECT_EQ(Again(session, first.key).body, c.body) << c.what;
    }
}

// SERVERAPP follows the script name of each request, also after the application changed or
// removed the manager's variables between requests.
TEST_F(SessionMgrTest, ServerAppIsTheScriptNameOfEveryRequest) {
    TAnswer first;
    TVIRN_Session* session = NewSession(&first);
    ASSERT_NE(session, nullptr);
    const auto page = [&](const std::string& scriptName) {
        return site.Serve({.id = TTestSite::IdText(session), .key = first.key, .scriptName = scriptName})
            .body;
    };
    EXPECT_EQ(page("/test.so"), "<p>Main 1 /test.so</p>\r\n");
    EXPECT_EQ(page("/other.so"), "<p>Main 1 /other.so</p>\r\n");
    EXPECT_EQ(page("/test.so"), "<p>Main 1 /test.so</p>\r\n");
    site.mgr->SetVariable("SERVERAPP", "/changed");
    EXPECT_EQ(page("/test.so"), "<p>Main 1 /test.so</p>\r\n");
    site.mgr->SetVariables(TStringList());
    EXPECT_EQ(page("/test.so"), "<p>Main 1 /test.so</p>\r\n");
    site.mgr->Variables().Clear();
    EXPECT_EQ(site.mgr->Variables().Count(), 0);
    EXPECT_EQ(page("/test.so"), "<p>Main 1 /test.so</p>\r\n");
    EXPECT_EQ(site.mgr->Variables().Values("SERVERAPP"), "/test.so");
}

// A body that renders the text it is given.
class TTextBody : public TVIRN_Body {
  public:
    using TVIRN_Body::TVIRN_Body;
    void RenderHTML(std::string& out) override { out = text; }
    std::string text;
};

// The answer holds what controls wrote from the browser and from data: a start marker there without
// an end is text, not a broken page, on every later request too.
TEST_F(SessionMgrTest, AStartMarkerWithoutAnEndInTheAnswerStaysText) {
    site.mgr->SetVariable("M", "m");
    site.onNewPage = [](TTestPage* page) {
        auto* body = new TTextBody(page);
        body->SetName("Texted");
        body->text = "[!--S--!] [!--M--!] typed: [!--TEMPLATE SESSIONID";
        page->session->SetMainBody(body);
        page->session->SetVariable("S", "s");
    };
    const TAnswer first = site.Serve({});
    EXPECT_EQ(first.body, "s m typed: [!--TEMPLATE SESSIONID\r\n");
    EXPECT_EQ(Again(site.created.back(), first.key, "Texted").body, first.body);
}

// The answer's bytes after the session's and the manager's substitutions: every line break of the
// page and of the values becomes CR LF, each pass on its own, and the page ends with one. They are
// the same whether the page's lines are needed between the passes (an event after the request, the
// statistics) or not, for a new session and for a later request.
TEST_F(SessionMgrTest, AnswerTextHasCRLFLineBreaksAfterBothSubstitutions) {
    const struct {
        const char* page;
        const char* expected;
    } cases[] = {
        {"a\rb\r", "a\r\nb\r\n"},
        {"x\ny", "x\r\ny\r\n"},
        {"", ""},
        {"[!--S--!]|[!--M--!]", "1\r\n2|3\r\n4\r\n"},
        // The page's CR is a line break before the manager's value begins with LF: two breaks.
        {"p\r[!--M2--!]", "p\r\n\r\nq\r\n"},
        // The session's value ends with CR where the page goes on with LF: one break.
        {"[!--S2--!]\nz", "v\r\nz\r\n"},
        {"[!--S3--!]", "3\r\n4\r\n"},  // a session value naming a manager variable
    };
    site.mgr->SetVariable("M", "3\r4");
    site.mgr->SetVariable("M2", "\nq");
    const char* text = "";
    const auto newPage = [&](TTestPage* page) {
        auto* body = new TTextBody(page);
        body->SetName("Texted");
        body->text = text;
        page->session->SetMainBody(body);
        page->session->SetVariable("S", "1\n2");
        page->session->SetVariable("S2", "v\r");
        page->session->SetVariable("S3", "[!--M--!]");
    };
    for (const char* mode : {"plain", "statistics", "event"}) {
        site.mgr->SetGatherStatistics(std::string(mode) == "statistics");
        for (const auto& c : cases) {
            text = c.page;
            site.onNewPage = [&, event = std::string(mode) == "event"](TTestPage* page) {
                newPage(page);
                if (event) page->session->AfterProcessRequest = [](TVIRN_Session*) {};
            };
            const TAnswer first = site.Serve({});
            const TAnswer again = Again(site.created.back(), first.key, "Texted");
            for (const TAnswer* answer : {&first, &again}) {
                EXPECT_EQ(answer->body, c.expected) << mode << " " << c.page;
                EXPECT_THAT(answer->text, ::testing::EndsWith("\r\n\r\n" + std::string(c.expected)))
                    << mode << " " << c.page;
            }
        }
    }
}

// An event after the request finds the page in the answer's lines, the session's markers filled and
// the manager's not yet; a line it changes or adds is in the answer, and the manager's markers in it
// are filled as well.
TEST_F(SessionMgrTest, AnEventAfterTheRequestReadsAndChangesThePageLines) {
    site.mgr->SetVariable("M", "m");
    std::vector<std::string> seen;
    site.onNewPage = [&](TTestPage* page) {
        auto* body = new TTextBody(page);
        body->SetName("Texted");
        body->text = "one\r[!--S--!]\n[!--M--!]";
        page->session->SetMainBody(body);
        page->session->SetVariable("S", "s");
        page->session->AfterProcessRequest = [&](TVIRN_Session* session) {
            TStrings& lines = session->Response()->Body;
            seen.assign(static_cast<const TStringList&>(lines).begin(),
                        static_cast<const TStringList&>(lines).end());
            lines.Put(0, "ONE [!--M--!]");
            lines.Add("added");
        };
    };
    const TAnswer first = site.Serve({});
    const TAnswer again = Again(site.created.back(), first.key, "Texted");
    for (const TAnswer* answer : {&first, &again}) {
        EXPECT_EQ(seen, (std::vector<std::string>{"one", "s", "[!--M--!]"}));
        EXPECT_EQ(answer->body, "ONE m\r\ns\r\nm\r\nadded\r\n");
        EXPECT_THAT(answer->text,
                    ::testing::EndsWith("Content-Length: 20\r\nContent:\r\n\r\n" + answer->body));
    }
}

TEST_F(SessionMgrTest, VersionCannotBeChanged) {
    site.mgr->SetVersion("other");
    EXPECT_EQ(site.mgr->Version(), "zeqVIRN v. 3.0");
}

}  // namespace
