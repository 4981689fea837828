// Expiry of idle sessions by the garbage-collection pass and the garbage thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "SessionTestSupport.h"

namespace {

class GarbageTest : public ::testing::Test {
  protected:
    TTestClock clock;
    TTestSite site;
};

// Runs call on a thread of its own; when it deadlocks, the test program ends with a message
// instead of hanging until the test runner gives up.
template <class Call>
void WithoutDeadlock(Call call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return done.get();
    std::fprintf(stderr, "deadlock: a handler that called back into the manager never returned\n");
    std::_Exit(1);
}

TEST_F(GarbageTest, IdleLongerThanTheTimeOutEnds) {
    struct Case {
        double idleSeconds;
        bool ends;
    };
    for (const Case c : {Case{600.4, false}, Case{600.6, true}, Case{0, false}}) {
        TTestSite fresh;
        fresh.Serve({});
        ASSERT_EQ(fresh.created.back()->TimeOutLength(), 600);
        clock.AdvanceSeconds(c.idleSeconds);
        fresh.mgr->CollectGarbage();
        EXPECT_EQ(fresh.mgr->SessionCount(), c.ends ? 0 : 1) << c.idleSeconds;
        EXPECT_EQ(fresh.Destroyed(), c.ends ? 1 : 0) << c.idleSeconds;
    }
}

TEST_F(GarbageTest, TimeOutEventMayVetoAtEveryPass) {
    std::vector<int> elapsed;
    bool accept = false;
    site.onNewPage = [&](TTestPage* page) {
        page->session->OnTimeOut = [&](TVIRN_SessionMgr* mgr, int idle, bool& acceptTimeout) {
            EXPECT_EQ(mgr, site.mgr.get());
            elapsed.push_back(idle);
            acceptTimeout = accept;
        };
    };
    site.Serve({});
    clock.AdvanceSeconds(700);
    site.mgr->CollectGarbage();
    clock.AdvanceSeconds(60);
    site.mgr->CollectGarbage();
    EXPECT_EQ(elapsed, (std::vector<int>{700, 760}));
    EXPECT_EQ(site.mgr->SessionCount(), 1);
    accept = true;
    site.mgr->CollectGarbage();
    EXPECT_EQ(site.mgr->SessionCount(), 0);
}

TEST_F(GarbageTest, PassesVisitNewestFirstAndCanBeSwitchedOff) {
    std::vector<int> visited;
    int managerPasses = 0;
    site.mgr->OnGarbageCollection = [&](TVIRN_SessionMgr*) { ++managerPasses; };
    site.onNewPage = [&](TTestPage* page) {
        TVIRN_Session* session = page->session;
        session->OnGarbageCollection = [&visited, session](TVIRN_SessionMgr*) {
            visited.push_back(session->SessionID());
        };
    };
    for (int i = 0; i < 3; ++i) site.Serve({});
    site.mgr->SetGarbageCollection(false);
    clock.AdvanceSeconds(3600);
    site.mgr->CollectGarbage();
    EXPECT_EQ(managerPasses, 0);
    EXPECT_TRUE(visited.empty());
    EXPECT_EQ(site.mgr->SessionCount(), 3);

    site.mgr->SetGarbageCollection(true);
    site.mgr->CollectGarbage();
    EXPECT_EQ(managerPasses, 1);
    EXPECT_EQ(visited, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(site.mgr->SessionCount(), 0);
}

TEST_F(GarbageTest, SessionServingARequestIsLeftForTheNextPass) {
    TAnswer first = site.Serve({});
    TVIRN_Session* session = site.created.back();
    clock.AdvanceSeconds(1000);
    // A request that is inside the session when the pass comes.
    site.PageOf(session)->main->OnShow = [&](TObject*) { site.mgr->CollectGarbage(); };
    TAnswer again = site.Serve({.id = TTestSite::IdText(session), .key = first.key});
    EXPECT_EQ(again.body, "<p>Main 1 /test.so</p>\r\n");
    EXPECT_EQ(site.mgr->SessionCount(), 1);
    // The same holds for a session whose lock someone holds.
    site.PageOf(session)->main->OnShow = nullptr;
    clock.AdvanceSeconds(1000);
    ASSERT_TRUE(session->Lock());
    site.mgr->CollectGarbage();
    EXPECT_EQ(site.mgr->SessionCount(), 1);
    session->Unlock();
    site.mgr->CollectGarbage();
    EXPECT_EQ(site.mgr->SessionCount(), 0);
    EXPECT_FALSE(site.DestroyedTwice());
}

// A pass locks only the sessions it is looking at, a slice at a time: while the handlers of the
// newest sessions run, a request to one of the oldest (many sessions further on) is answered.
TEST_F(GarbageTest, APassHoldsBackNoRequestOfASessionItHasNotReachedYet) {
    const TAnswer oldest = site.Serve({});
    const std::string oldestId = TTestSite::IdText(site.created.back());
    for (int i = 0; i < 1500; ++i) site.Serve({});
    std::future<TAnswer> request;
    std::future_status answered = std::future_status::deferred;
    site.created.back()->OnGarbageCollection = [&](TVIRN_SessionMgr*) {
        request =
            std::async(std::launch::async, [&] { return site.Serve({.id = oldestId, .key = oldest.key}); });
        answered = request.wait_for(std::chrono::seconds(5));
    };
    WithoutDeadlock([&] { site.mgr->CollectGarbage(); });
    EXPECT_EQ(answered, std::future_status::ready);
    EXPECT_EQ(request.get().body, "<p>Main 1 /test.so</p>\r\n");
}

// Every handler of a pass may ask the manager about its sessions or end further sessions; none of
// them runs under a manager lock that such a call would wait for.
TEST_F(GarbageTest, HandlersMayCallBackIntoTheManager) {
    TVIRN_SessionMgr* mgr = site.mgr.get();
    std::vector<int> counts;
    mgr->OnGarbageCollection = [&](TVIRN_SessionMgr* m) { counts.push_back(m->SessionCount()); };
    site.onNewPage = [&](TTestPage* page) {
        TVIRN_Session* session = page->session;
        session->OnGarbageCollection = [&, session](TVIRN_SessionMgr* m) {
            EXPECT_EQ(m->FindSession(0, session->SessionID()), session);
            counts.push_back(m->CountUserSessions(""));
        };
        session->OnTimeOut = [&](TVIRN_SessionMgr* m, int, bool& accept) {
            counts.push_back(m->SessionCount());
            accept = true;
        };
    };
    const auto destroy = mgr->OnDestroySession;
    mgr->OnDestroySession = [&, destroy](TVIRN_Session* session) {
        counts.push_back(mgr->SessionCount());
        destroy(session);
    };
    site.Serve({});
    site.Serve({});
    clock.AdvanceSeconds(1000);
    WithoutDeadlock([&] { mgr->CollectGarbage(); });
    // The pass: the manager's event, then per session (newest first) its two events, an expired
    // session leaving the table right after them; then the destroy handlers.
    EXPECT_EQ(counts, (std::vector<int>{2, 2, 2, 1, 1, 0, 0}));
    EXPECT_EQ(mgr->SessionCount(), 0);
    EXPECT_EQ(site.Destroyed(), 2);

    // Logging out an older session of the same user, as a new one starts.
    mgr->SetAutoLogoutOldIdenticalUser(true);
    mgr->SetMaxIdenticalUser(1);
    counts.clear();
    WithoutDeadlock([&] {
        site.Serve({.remoteUser = "ann"});
        site.Serve({.remoteUser = "ann"});
    });
    EXPECT_EQ(counts, (std::vector<int>{0}));
    EXPECT_EQ(mgr->SessionCount(), 1);
    mgr->OnDestroySession = destroy;  // the manager outlives counts
}

// A destroy handler that raises fails only its own session: it is out of the table, called once,
// and the pass goes on with the others.
TEST_F(GarbageTest, ARaisingDestroyHandlerEndsItsSessionOnceAndThePassGoesOn) {
    const auto destroy = site.mgr->OnDestroySession;
    site.mgr->OnDestroySession = [destroy](TVIRN_Session* session) {
        destroy(session);
        throw Exception("destroy handler failed");
    };
    site.Serve({});
    site.Serve({});
    clock.AdvanceSeconds(1000);
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(site.mgr->CollectGarbage());
    EXPECT_THAT(testing::internal::GetCapturedStderr(), ::testing::HasSubstr("destroy handler failed"));
    EXPECT_EQ(site.mgr->SessionCount(), 0);
    EXPECT_EQ(site.Destroyed(), 2);
    site.mgr.reset();
    EXPECT_EQ(site.Destroyed(), 2);
    EXPECT_FALSE(site.DestroyedTwice());
}

TEST_F(GarbageTest, FailedPassIsReportedAndTheThreadGoesOn) {
    site.Serve({});
    site.mgr->OnDestroySession.Clear();
    clock.AdvanceSeconds(1000);
    EXPECT_THROW(site.mgr->CollectGarbage(), Exception);
    EXPECT_EQ(site.mgr->SessionCount(), 1);

    // On the thread: passes keep coming after failures.
    TTestPage* page = site.PageOf(site.created.back());
    testing::internal::CaptureStderr();
    site.mgr->SetCheckTimeoutInterval(0);
    const TGarbageThread& thread = site.mgr->GarbageThread();
    for (int i = 0; i < 100000 && thread.PassCount() < 3; ++i) std::this_thread::yield();
    EXPECT_GE(thread.PassCount(), 3);
    EXPECT_FALSE(thread.Finished());
    site.mgr.reset();  // cannot destroy the session either: reported too
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_THAT(reported,
                ::testing::HasSubstr("Mgr: Garbage collection failed: DestroySession not defined for Mgr"));
    delete page;
}

}  // namespace
