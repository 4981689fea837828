/*
 * Checks the page drawn from a statistics store by searching the finished text for exact
 * fragments. The first test fills two of the four groups under a fixed clock, so the averages and
 * the bars they land in are known, and the untouched groups must say they are empty. The second
 * passes no store at all.
 */
#include <gtest/gtest.h>

#include "framework/session/VIRN_SesStat.h"
#include "framework/session/VIRN_StatsPage.h"
#include "tests/unit/session/SessionTestSupport.h"

namespace {

// The clock stands on Sunday 2024-03-03, 13:20.
TEST(StatsPage, DrawsEachGroupsAveragesAsBarsInTheirPeriods) {
    // The clock must stand before samples are added, since their time picks the bars.
    TTestClock clock;
    TVIRN_SesStat stats;
    // With the 300 below, the average is (200 + 300) / 2 = 250.
    stats.AddSampleValue("Response", "ann", 200, "a");
    stats.AddSampleValue("Response", "bob", 300, "b");
    stats.AddSampleValue("Sendsize", "ann", 4096, "a");
    // The angle brackets in the name show that it is escaped.
    const std::string page = RenderStatisticsPage(&stats, 7, "site<1>");

    EXPECT_NE(page.find("<h1>Statistics of site&lt;1&gt;</h1>"), std::string::npos);
    EXPECT_NE(page.find("Live sessions: 7"), std::string::npos);
    EXPECT_NE(page.find("Samples: 2; average 250 ms; smallest 200; largest 300"), std::string::npos);
    // One bar in each of the four charts of a group with samples: hour 13, day 3, Sunday, March.
    for (const char* bar : {"<title>13: 250 ms, 2 samples</title>", "<title>3: 250 ms, 2 samples</title>",
                            "<title>Sun: 250 ms, 2 samples</title>", "<title>Mar: 250 ms, 2 samples</title>",
                            "<title>13: 4096 bytes, 1 samples</title>"})
        EXPECT_NE(page.find(bar), std::string::npos) << bar;
    size_t charts = 0;
    // Each search starts one character past the last match, so no chart counts twice.
    for (size_t at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at + 1)) ++charts;
    EXPECT_EQ(charts, 8u);  // two groups with samples, four periods each
    EXPECT_NE(page.find("<h2>Net response</h2>\n<p>No samples yet.</p>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(StatsPage, WithoutAStoreSaysStatisticsAreOff) {
    const std::string page = RenderStatisticsPage(nullptr, 0, "s");
    EXPECT_NE(page.find("Statistics are not gathered"), std::string::npos);
    EXPECT_EQ(page.find("<svg"), std::string::npos);
}

}  // namespace
