// The statistics store and what the manager records in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SessionTestSupport.h"

namespace {

// Exercises a store on its own, without a manager. The fixed clock decides the time stamp and the
// period buckets of each sample.
class StatTest : public ::testing::Test {
  protected:
    TTestClock clock;  // Sunday 3 March 2024, 13:20
    TVIRN_SesStat stats;
    // FindGroup returns null for an unknown name, so pass only names of existing groups.
    TVIRN_SesStatGroup& Group(const char* name) { return *stats.FindGroup(name); }
};

TEST_F(StatTest, FourGroupsInOrder) {
    ASSERT_EQ(stats.GroupCount(), 4);
    const char* names[] = {"Response", "Net response", "Sendsize", "Recvsize"};
    const int keep[] = {70, 100, 50, 50};
    const int kind[] = {0, 0, 2, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stats.Group(i).Name, names[i]);
        EXPECT_EQ(stats.Group(i).KeepCount, keep[i]);
        EXPECT_EQ(stats.Group(i).Kind, kind[i]);
        // An empty group's minimum starts far above real samples, so the first one replaces it.
        EXPECT_EQ(stats.Group(i).Min, 9.99e41);
    }
    EXPECT_EQ(stats.FindGroup("response"), nullptr);  // names match exactly
}

TEST_F(StatTest, DurationsAreWholeMillisecondsTruncated) {
    const TDateTime t0 = clock.Now();
    // Going through t0 brings in the rounding of real time stamps. Near day 45354 a double moves
    // in steps of about 0.0006 ms, so a 1500 ms difference can come out slightly short, and plain
    // truncation would make it 1499. The 249.9 ms here must still drop to 249.
    stats.AddSample("Response", "ann", (t0 + 249.9 / 86400000.0) - t0, "a");
    // Exact millisecond differences of two time stamps keep their last millisecond.
    stats.AddSample("Response", "ann", (t0 + EncodeTime(0, 0, 1, 500)) - t0, "b");
    stats.AddSample("Sendsize", "ann", 1234.5, "c");
    // A sample for an unknown group is dropped without an error and leaves the other groups alone.
    stats.AddSample("no such group", "ann", 1, "d");
    const auto samples = Group("Response").Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].Value, 249);
    EXPECT_EQ(samples[1].Value, 1500);
    EXPECT_EQ(samples[0].User, "ann");
    EXPECT_EQ(samples[0].Label, "a");
    EXPECT_EQ(samples[0].Time, clock.Now());
    EXPECT_EQ(Group("Response").Min, 249);  // the first sample sets the minimum
    EXPECT_EQ(Group("Response").Max, 1500);
    EXPECT_EQ(Group("Response").Sum, 1749);
    EXPECT_EQ(Group("Sendsize").Samples()[0].Value, 1234.5);  // sizes stay as they are
}

// Hours index their buckets directly, weekdays count from Sunday as 0, and days and months are
// zero-based. 3 March 13:20 falls in hour 13, weekday 0, day 2, month 2; 31 December 00:05 in hour
// 0, weekday 2, day 30, month 11.
TEST_F(StatTest, PeriodBuckets) {
    stats.AddSample("Recvsize", "", 10, "");
    clock.Set(EncodeDate(2024, 12, 31) + EncodeTime(0, 5, 0, 0));  // a Tuesday
    stats.AddSample("Recvsize", "", 5, "");
    const TVIRN_SesStatGroup& g = Group("Recvsize");
    EXPECT_EQ(g.HourCount[13], 1);
    EXPECT_EQ(g.HourSum[13], 10);
    EXPECT_EQ(g.WeekdayCount[0], 1);  // Sunday
    EXPECT_EQ(g.DayCount[2], 1);
    EXPECT_EQ(g.MonthSum[2], 10);
    EXPECT_EQ(g.HourSum[0], 5);
    EXPECT_EQ(g.WeekdaySum[2], 5);
    EXPECT_EQ(g.DaySum[30], 5);
    EXPECT_EQ(g.MonthCount[11], 1);
    EXPECT_EQ(g.Count, 2);
}

// Response keeps 70 samples, so of the labels 0 to 119 the oldest 50 go and "50" becomes the
// first. The clock stands still, so age here means order of insertion. Count is a running total
// and stays at 120.
TEST_F(StatTest, TrimKeepsTheNewestSamples) {
    for (int i = 0; i < 120; ++i) stats.AddSample("Response", "", 0, IntToStr(i));
    stats.TrimSamples();
    const auto samples = Group("Response").Samples();
    ASSERT_EQ(samples.size(), 70u);
    EXPECT_EQ(samples.front().Label, "50");
    EXPECT_EQ(samples.back().Label, "119");
    EXPECT_EQ(Group("Response").Count, 120);
}

TEST_F(StatTest, ResetGroupFreesSubStatistics) {
    TVIRN_SesStatGroup& g = Group("Sendsize");
    stats.AddSample("Sendsize", "", 7, "");
    g.SubStatistics.AddBlock("by page", "data");
    EXPECT_EQ(g.SubStatistics.Block(0), "data");
    g.ResetGroup();
    EXPECT_EQ(g.SubStatistics.Count(), 0);
    EXPECT_EQ(g.Count, 0);
    EXPECT_EQ(g.Min, 9.99e41);
    // Bucket 13 held the sample added at 13:20, so this shows that the period buckets are cleared
    // too.
    EXPECT_EQ(g.HourCount[13], 0);
}

// site is declared after clock and so destroyed first: its remaining sessions end while the fixed
// clock is still installed.
class ManagerStatTest : public ::testing::Test {
  protected:
    TTestClock clock;
    TTestSite site;
    // Statistics() is null until gathering has been switched on once, so call this only after
    // SetGatherStatistics(true).
    TVIRN_SesStatGroup& Group(const char* name) { return *site.mgr->Statistics()->FindGroup(name); }
};

// Switching gathering off and on again must return the same object, otherwise the samples
// collected so far would be lost.
TEST_F(ManagerStatTest, StoreIsCreatedOnceAndKept) {
    EXPECT_EQ(site.mgr->Statistics(), nullptr);
    site.mgr->SetGatherStatistics(true);
    TVIRN_SesStat* store = site.mgr->Statistics();
    ASSERT_NE(store, nullptr);
    site.mgr->SetGatherStatistics(true);
    site.mgr->SetGatherStatistics(false);
    site.mgr->SetGatherStatistics(true);
    EXPECT_EQ(site.mgr->Statistics(), store);
    EXPECT_EQ(store->GroupCount(), 4);
}

TEST_F(ManagerStatTest, RequestsAreRecordedWithTheirLabels) {
    site.mgr->SetGatherStatistics(true);
    site.mgr->SetNetworkStatistics(true);
    TAnswer first = site.Serve({.authorization = BasicAuth("ann:pw")});
    TVIRN_Session* session = site.created.back();
    // The time set on the body is recorded by the next request, which is why two requests leave
    // just one "Net response" sample.
    site.PageOf(session)->main->SetClientProcessTime(42);
    site.Serve({.id = TTestSite::IdText(session), .key = first.key});

    const auto responses = Group("Response").Samples();
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].Label, "Site:0 Session ID:1 (New)");
    EXPECT_EQ(responses[0].User, "ann");
    EXPECT_EQ(responses[1].Label, "Site:0 Session ID:1 Net address:127.0.0.1");
    // The second visit sends no authorization; the user name comes from the session the first one
    // opened.
    EXPECT_EQ(responses[1].User, "ann");
    // The size of the page the session produced, before the manager's variables went in.
    EXPECT_EQ(Group("Sendsize").Samples()[0].Value,
              std::string("<p>Main 1 [!--SERVERAPP--!]</p>\r\n").size());
    const auto net = Group("Net response").Samples();
    ASSERT_EQ(net.size(), 1u);
    EXPECT_EQ(net[0].Value, 42);
    EXPECT_EQ(net[0].Label, "Site:0 Session ID:1 Net address:127.0.0.1 Input:_VIRN_SESSIONID=1:Main\r\n");
}

TEST_F(ManagerStatTest, RefusalsAreRecordedBusyPagesAreNot) {
    site.mgr->SetGatherStatistics(true);
    // The handler leaves its bool untouched, which refuses the visitor before a session exists,
    // hence the label "No session".
    site.mgr->OnAuthenticate = [](const std::string&, const std::string&, const std::string&, bool&) {};
    site.Serve({});
    // Without this the second visit would be refused by the handler again and never reach the
    // session limit of 0.
    site.mgr->OnAuthenticate.Clear();
    site.mgr->SetMaxConcurrentSessions(0);
    site.Serve({});
    const auto responses = Group("Response").Samples();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].Label, "No session");
}

// CollectGarbage trims the store as well as ending sessions: 120 samples shrink to the 70 Response
// keeps, while Count still covers them all.
TEST_F(ManagerStatTest, GarbagePassTrimsTheSamples) {
    site.mgr->SetGatherStatistics(true);
    for (int i = 0; i < 120; ++i) site.mgr->Statistics()->AddSample("Response", "", 0, "");
    site.mgr->CollectGarbage();
    EXPECT_EQ(Group("Response").SampleCount(), 70);
    EXPECT_EQ(Group("Response").Count, 120);
}

}  // namespace
