// Expiry of idle sessions by the garbage-collection pass and the garbage thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "SessionTestSupport.h"

namespace {

class GarbageTest : public ::testing::Test {
protected:
    TTestClock clock;
    TTestSite site;
};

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
        session->OnGarbageCollection = [&visited, session](TVIRN_SessionMgr*) { visited.push_back(session->SessionID()); };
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
    EXPECT_THAT(reported, ::testing::HasSubstr("Mgr: Garbage collection failed: DestroySession not defined for Mgr"));
    delete page;
}

}  // namespace
