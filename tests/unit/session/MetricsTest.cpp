// The session figures the manager reports through the extension's metrics export.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "SessionTestSupport.h"

namespace {

using Reported = std::map<std::string, std::string>;

// The export's lines as name -> "kind value".
Reported ReportedMetrics() {
    char buffer[1024];
    DWORD size = sizeof buffer;
    EXPECT_EQ(GetExtensionMetrics(buffer, &size), TRUE);
    Reported reported;
    std::istringstream lines(std::string(buffer, size - 1));
    for (std::string name, kind, value; lines >> name >> kind >> value;) reported[name] = kind + " " + value;
    return reported;
}

Reported Figures(int live, int created, int expired, int refused, int requests = 0) {
    return {{"sessions_live", "gauge " + std::to_string(live)},
            {"sessions_created", "counter " + std::to_string(created)},
            {"sessions_expired", "counter " + std::to_string(expired)},
            {"sessions_refused", "counter " + std::to_string(refused)},
            {"session_requests", "counter " + std::to_string(requests)}};
}

class SessionMetricsTest : public ::testing::Test {
  protected:
    TTestClock clock;
    TTestSite site;
};

TEST_F(SessionMetricsTest, CountersMoveWithCreatedRefusedAndExpiredSessions) {
    EXPECT_EQ(ReportedMetrics(), Figures(0, 0, 0, 0));
    site.Serve({});
    clock.AdvanceSeconds(300);
    const TAnswer second = site.Serve({});
    EXPECT_EQ(ReportedMetrics(), Figures(2, 2, 0, 0));

    // A request that names its live session is counted; one naming no live session is not, nor is
    // a first visit.
    const TVisit again{.id = TTestSite::IdText(site.created.back()), .key = second.key};
    EXPECT_EQ(site.Serve(again).status, 200);
    EXPECT_EQ(site.Serve(again).status, 200);
    site.mgr->HTMLTimeOut().Add("<p>gone</p>");
    EXPECT_EQ(site.Serve({.id = "999:Main", .key = second.key}).body, "<p>gone</p>\r\n");
    EXPECT_EQ(ReportedMetrics(), Figures(2, 2, 0, 0, 2));

    // Over the limit: the busy page is a refusal, a visitor sent to a route site is not.
    site.mgr->SetMaxConcurrentSessions(2);
    EXPECT_EQ(site.Serve({}).status, 200);
    site.mgr->SetRouteWhen(rwWhenFull);
    site.mgr->RouteSites().Add("http://other.example/app");
    EXPECT_EQ(site.Serve({}).status, 302);
    EXPECT_EQ(ReportedMetrics(), Figures(2, 2, 0, 1, 2));

    // The older session times out; the newer one is still within its 600 seconds.
    clock.AdvanceSeconds(301);
    site.mgr->CollectGarbage();
    EXPECT_EQ(ReportedMetrics(), Figures(1, 2, 1, 1, 2));

    // A session that ends after its request is created and gone again, but did not expire.
    site.mgr->SetMaxConcurrentSessions(-1);
    site.onNewPage = [](TTestPage* page) { page->session->SetStateless(true); };
    site.Serve({});
    EXPECT_EQ(ReportedMetrics(), Figures(1, 3, 1, 1, 2));

    // Once the manager is gone the module reports nothing.
    site.mgr.reset();
    EXPECT_EQ(ReportedMetrics(), Reported{});
}

}  // namespace
