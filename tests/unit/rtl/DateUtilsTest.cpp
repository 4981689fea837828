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

TEST(DateUtils, TimeOfDayRoundsToMilliseconds) {
    TDateTime t = EncodeDate(2007, 3, 5) + EncodeTime(23, 59, 59, 999);
    int h, n, s, z;
    DecodeTime(t, h, n, s, z);
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + z, 235959999);
    EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

}  // namespace
