// The metrics text: counts summed over the loops' shards, the histogram's buckets, and what the
// modules report, taken only where it is well formed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/HostMetrics.h"

namespace {

using namespace virnhost;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(HostMetrics, ModuleReportLinesAreTakenOnlyWhenWellFormed) {
    const auto samples = ParseModuleMetrics(
        "sessions_live gauge 12\n"
        "sessions_created counter 345\n"
        "ratio gauge -0.5\n"
        "Upper gauge 1\n"   // upper case
        "9lives gauge 1\n"  // starts with a digit
        "bad-name gauge 1\n"
        "x histogram 1\n"  // unknown kind
        "x gauge\n"        // no value
        "x gauge 1 2\n"    // two values
        "x gauge nan\n"
        "x gauge 1e999\n"  // not finite
        "x gauge 12abc\n"
        "x counter 1\r\n"  // a CR is not part of the number
        "\n"
        "last gauge 7");  // no final line break
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[0].name, "sessions_live");
    EXPECT_FALSE(samples[0].counter);
    EXPECT_EQ(samples[0].value, 12);
    EXPECT_TRUE(samples[1].counter);
    EXPECT_EQ(samples[1].value, 345);
    EXPECT_EQ(samples[2].value, -0.5);
    EXPECT_EQ(samples[3].name, "last");
    EXPECT_TRUE(ParseModuleMetrics(std::string(65, 'a') + " gauge 1").empty());  // name too long
}

TEST(HostMetrics, ShardsAreSummedAndTheHistogramIsCumulative) {
    HostMetrics metrics({"quillet.so", "vornek.so"}, 2);
    metrics.Shard(0).Requested(0);
    metrics.Shard(0).Answered(0, 200, 0.0005, 100);  // on a bound: counted in that bucket
    metrics.Shard(0).Finished(0);
    metrics.Shard(1).Requested(0);
    metrics.Shard(1).Answered(0, 200, 0.003, 50);
    metrics.Shard(1).Finished(0);
    metrics.Shard(1).Requested(0);  // still in flight
    metrics.Shard(1).Received(0, 1000, true);
    metrics.Shard(0).Received(0, 10, false);
    metrics.Shard(0).Requested(metrics.StaticTarget());
    metrics.Shard(0).Answered(metrics.StaticTarget(), 404, 100, 9);  // beyond the last bound
    metrics.Shard(0).Finished(metrics.StaticTarget());
    metrics.ConnectionRefused();
    const std::string text = metrics.Text({}, 7);
    for (const char* line : {
             "virn_http_requests_total{module=\"quillet.so\"} 3\n",
             "virn_http_requests_total{module=\"vornek.so\"} 0\n",
             "virn_http_requests_total{module=\"static\"} 1\n",
             "virn_http_requests_total{module=\"host\"} 0\n",
             "virn_http_responses_total{module=\"quillet.so\",code=\"200\"} 2\n",
             "virn_http_responses_total{module=\"static\",code=\"404\"} 1\n",
             "virn_http_requests_in_flight{module=\"quillet.so\"} 1\n",
             "virn_http_response_seconds_bucket{module=\"quillet.so\",le=\"0.0005\"} 1\n",
             "virn_http_response_seconds_bucket{module=\"quillet.so\",le=\"0.0025\"} 1\n",
             "virn_http_response_seconds_bucket{module=\"quillet.so\",le=\"0.005\"} 2\n",
             "virn_http_response_seconds_bucket{module=\"quillet.so\",le=\"+Inf\"} 2\n",
             "virn_http_response_seconds_count{module=\"quillet.so\"} 2\n",
             "virn_http_response_seconds_sum{module=\"quillet.so\"} 0.0035\n",
             "virn_http_response_seconds_bucket{module=\"static\",le=\"30\"} 0\n",
             "virn_http_response_seconds_bucket{module=\"static\",le=\"+Inf\"} 1\n",
             "virn_http_response_bytes_total{module=\"quillet.so\"} 150\n",
             "virn_http_request_bytes_total{module=\"quillet.so\"} 1010\n",
             "virn_http_upload_bytes_total{module=\"quillet.so\"} 1000\n",
             "virn_connections_open 7\n",
             "virn_connections_refused_total 1\n",
             "# TYPE virn_http_response_seconds histogram\n",
         })
        EXPECT_THAT(text, HasSubstr(line)) << line;
    EXPECT_THAT(text, Not(HasSubstr("code=\"500\"")));  // codes never answered are left out
    EXPECT_EQ(metrics.AnswerCounts(), "quillet.so 200:2, static 404:1");
    EXPECT_EQ(HostMetrics({"a.so"}, 1).AnswerCounts(), "none");
}

TEST(HostMetrics, ModuleReportsBecomeLabelledFamilies) {
    HostMetrics metrics({"a.so", "b\"c.so"}, 1);
    const std::string text =
        metrics.Text({"sessions_live gauge 2\nsessions_created counter 5\nsessions_live gauge 9\n",
                      "sessions_live gauge 4\nsessions_created gauge 1\nhits_total counter 3\n"},
                     0);
    // One family per name, each module's sample beneath it, the module name escaped.
    EXPECT_THAT(text, HasSubstr("# TYPE virn_app_sessions_live gauge\n"
                                "virn_app_sessions_live{module=\"a.so\"} 2\n"
                                "virn_app_sessions_live{module=\"b\\\"c.so\"} 4\n"));
    // Counters end in "_total" once; a name of two kinds keeps the first.
    EXPECT_THAT(text, HasSubstr("# TYPE virn_app_sessions_created_total counter\n"
                                "virn_app_sessions_created_total{module=\"a.so\"} 5\n#"));
    EXPECT_THAT(text, HasSubstr("virn_app_hits_total{module=\"b\\\"c.so\"} 3\n"));
    EXPECT_THAT(text, Not(HasSubstr("hits_total_total")));
    EXPECT_THAT(text, Not(HasSubstr("} 9\n")));  // a module's second line of one name
}

}  // namespace
