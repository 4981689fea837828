#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

TEST(DateUtils, DayZeroIsTheEpochAndRoundTrips) {
    struct Case {
        int y, m, d;
        double serial;
        int dow;
    } cases[] = {{1899, 12, 30, 0, 7},
                 {1900, 1, 1, 2, 2},
                 {2000, 2, 29, 36585, 3},
                 {2007, 3, 5, 39146, 2},
                 {1899, 12, 29, -1, 6}};
    for (auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
        int y, m, d;
        DecodeDate(c.serial, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
        EXPECT_EQ(DayOfWeek(c.serial), c.dow);
    }
}

// Local time of instants in zones given as rules (no zone files needed): across a change to summer
// time, in a zone whose offset has seconds, and in the same minute after the zone is set again.
TEST(DateUtils, LocalDateTimeFollowsTheZone) {
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    struct Case {
        const char* zone;
        std::int64_t seconds;
        int y, m, d, h, n, s;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1774745970, 2026, 3, 29, 1, 59, 30},  // 00:59:30 UTC
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1774746010, 2026, 3, 29, 3, 0, 10},   // 01:00:10 UTC
        {"XST-0:19:32", 59, 1970, 1, 1, 0, 20, 31},
        {"XST-0:19:32", 30, 1970, 1, 1, 0, 20, 2},
        {"UTC0", 1774746010, 2026, 3, 29, 1, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(LocalDateTime(c.seconds, 250000000),
                  EncodeDate(c.y, c.m, c.d) + EncodeTime(c.h, c.n, c.s, 250));
    }
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Every day of the calendar, leap days and the ends of months, years and centuries among them,
// decodes to the date it was encoded from, and counts on from the day before; days before the
// calendar's first decode to zeros.
TEST(DateUtils, EveryDayFromTheFirstToTheLastRoundTrips) {
    const TDateTime first = EncodeDate(1, 1, 1);
    TDateTime serial = first;
    int y, m, d;
    for (int year = 1; year <= 9999; ++year)
        for (int month = 1; month <= 12; ++month)
            for (int day = 1, days = DaysInMonth(year, month); day <= days; ++day, ++serial) {
                ASSERT_EQ(EncodeDate(year, month, day), serial);
                DecodeDate(serial, y, m, d);
                ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day) << serial;
            }
    EXPECT_EQ(serial - first, 3652059);
    for (const TDateTime before : {first - 1, first - 400}) {
        DecodeDate(before, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, 0) << before;
    }
}

TEST(DateUtils, TimeOfDayRoundsToMilliseconds) {
    TDateTime t = EncodeDate(2007, 3, 5) + EncodeTime(23, 59, 59, 999);
    int h, n, s, z;
    DecodeTime(t, h, n, s, z);
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + z, 235959999);
    EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

}  // namespace
