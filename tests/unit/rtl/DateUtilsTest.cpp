#include <gtest/gtest.h>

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
