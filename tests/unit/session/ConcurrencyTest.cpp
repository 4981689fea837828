// Many request threads over many sessions while the garbage thread expires sessions back to back.
// Also built with ThreadSanitizer (test_session_tsan).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "SessionTestSupport.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Runs visit on that many threads, released together once all of them have started.
void ArriveTogether(int visitors, const std::function<void()>& visit) {
    std::latch ready(visitors);
    std::vector<std::thread> pool;
    for (int v = 0; v < visitors; ++v) {
        pool.emplace_back([&] {
            ready.arrive_and_wait();
            visit();
        });
    }
    for (std::thread& thread : pool) thread.join();
}

TEST(SessionConcurrency, RequestsOfOneSessionNeverOverlapAndNoSessionIsLost) {
    constexpr int kept = 20;
    constexpr int threads = 64;
    constexpr int requestsPerThread = 60;

    TTestSite site;
    std::atomic<bool> keep{true};
    std::atomic<int> eventsDuringRequests{0};
    // Every session is eligible at every pass (time-out -1); the kept ones veto, the others go.
    site.mgr->SetDefaultSessionTimeout(-1);
    site.onNewPage = [&](TTestPage* page) {
        page->session->SetTimeOutLength(-1);
        page->session->OnTimeOut = [page, vetoes = keep.load(), &eventsDuringRequests](TVIRN_SessionMgr*, int,
                                                                                       bool& accept) {
            if (page->inside.load() != 0) ++eventsDuringRequests;
            accept = !vetoes;
        };
    };
    std::vector<TVisit> visits;
    std::vector<std::string> expected;
    for (int i = 0; i < kept; ++i) {
        TAnswer first = site.Serve({});
        TVIRN_Session* session = site.created.back();
        visits.push_back({.id = TTestSite::IdText(session), .key = first.key});
        expected.push_back("<p>Main " + IntToStr(session->SessionID()) + " /test.so</p>\r\n");
    }
    keep = false;
    site.mgr->SetCheckTimeoutInterval(0);

    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int r = 0; r < requestsPerThread; ++r) {
                if (r % 10 == 9) {
                    // A passing visitor: a session the garbage thread soon takes away again, and a
                    // second request that finds it or gets the time-out answer.
                    TAnswer first = site.Serve({});
                    const std::size_t from = first.body.find(' ') + 1;
                    const std::string id = first.body.substr(from, first.body.find(' ', from) - from);
                    site.Serve({.id = id + ":Main", .key = first.key});
                    continue;
                }
                const int k = (t + r) % kept;
                if (site.Serve(visits[k]).body != expected[k]) ++wrongAnswers;
            }
        });
    }
    for (std::thread& thread : pool) thread.join();

    EXPECT_EQ(wrongAnswers, 0);
    EXPECT_EQ(eventsDuringRequests, 0);
    EXPECT_GT(site.mgr->GarbageThread().PassCount(), 0);
    EXPECT_GT(site.Destroyed(), 0);  // passing visitors were expired while requests ran
    for (int k = 0; k < kept; ++k) {
        const TVIRN_Session* session = site.created[k];
        EXPECT_EQ(site.PageOf(session)->overlaps, 0) << k;
        EXPECT_EQ(site.mgr->FindSession(0, session->SessionID()), session) << k;
    }
    const int created = static_cast<int>(site.created.size());
    EXPECT_EQ(created, kept + threads * (requestsPerThread / 10));
    site.mgr.reset();
    EXPECT_EQ(site.Destroyed(), created);
    EXPECT_FALSE(site.DestroyedTwice());
}

// Requests of one session arrive together and one of them ends the session. Whichever request lets
// go of it last removes it from the table: it is destroyed once, and no request is left hanging.
TEST(SessionConcurrency, ASessionEndedWhileItsOtherRequestsRunIsDestroyedOnce) {
    constexpr int visitors = 32;
    constexpr int rounds = 20;
    TTestSite site;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> shown{0};
        site.onNewPage = [&](TTestPage* page) {
            TVIRN_Session* session = page->session;
            page->main->OnShow = [session, &shown](TObject*) {
                if (++shown == visitors / 2) session->EndSession();
            };
        };
        const TAnswer first = site.Serve({});
        const TVisit visit{.id = TTestSite::IdText(site.created.back()), .key = first.key};
        std::atomic<int> answered{0};
        ArriveTogether(visitors, [&] {
            if (site.Serve(visit).status != 0) ++answered;
        });
        ASSERT_EQ(answered, visitors) << "round " << round;
        ASSERT_EQ(site.mgr->SessionCount(), 0) << "round " << round;
        ASSERT_EQ(site.Destroyed(), round + 1) << "round " << round;
    }
    site.mgr.reset();
    EXPECT_EQ(site.Destroyed(), rounds);
    EXPECT_FALSE(site.DestroyedTwice());
}

TEST(SessionConcurrency, VisitorsArrivingTogetherNeverOvershootTheLimit) {
    constexpr int limit = 2;
    constexpr int visitors = 32;
    for (int round = 0; round < 20; ++round) {
        TTestSite site;
        site.mgr->SetMaxConcurrentSessions(limit);
        ArriveTogether(visitors, [&] { site.Serve({}); });
        ASSERT_EQ(site.mgr->SessionCount(), limit) << "round " << round;
        ASSERT_EQ(static_cast<int>(site.created.size()), limit) << "round " << round;
    }
}

// Create handlers run side by side: every build waits (up to a second) until another one has begun.
// The slots they reserve keep the limit exact, a failed build gives its slot back, and random
// numbers stay unique.
TEST(SessionConcurrency, SessionsAreBuiltSideBySideWithinTheLimits) {
    constexpr int limit = 6;
    constexpr int visitors = 24;
    constexpr int failing = 3;
    TTestSite site;
    site.mgr->SetMaxConcurrentSessions(limit);
    site.mgr->SetRandomSessionID(true);
    std::mutex buildLock;
    std::condition_variable buildBegun;
    int building = 0;  // builds under way, under buildLock
    int begun = 0;     // builds begun so far, under buildLock
    std::atomic<int> overlapped{0};
    std::atomic<int> builds{0};
    site.onNewPage = [&](TTestPage* page) {
        const int mine = ++builds;
        {
            std::unique_lock hold(buildLock);
            const bool alone = ++building == 1;
            const int mineBegun = ++begun;
            buildBegun.notify_all();
            if (!alone ||
                buildBegun.wait_for(hold, std::chrono::seconds(1), [&] { return begun > mineBegun; }))
                ++overlapped;
            --building;
        }
        if (mine <= failing) {
            delete page;
            throw Exception("no page today");
        }
    };
    ArriveTogether(visitors, [&] {
        // Turned away (full, or the build failed) while the site is not full yet: again.
        for (int tries = 0; tries < 20 && site.mgr->SessionCount() < limit; ++tries) site.Serve({});
    });

    EXPECT_GT(overlapped, 0);
    EXPECT_EQ(site.mgr->SessionCount(), limit);
    ASSERT_EQ(static_cast<int>(site.created.size()), limit);
    std::set<std::int32_t> ids;
    for (const TVIRN_Session* session : site.created) {
        ids.insert(session->SessionID());
        EXPECT_EQ(site.mgr->FindSession(0, session->SessionID()), session);
    }
    EXPECT_EQ(static_cast<int>(ids.size()), limit);
    EXPECT_GE(builds, limit + failing);
}

}  // namespace
