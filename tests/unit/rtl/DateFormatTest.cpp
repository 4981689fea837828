/*
 * Checks how dates and times are turned into text and read back, and how the clock can be
 * replaced. Most cases format one fixed moment, Sample(), or parse text and compare it with values
 * from EncodeDate and EncodeTime. The installed clock and tick source are global, so a test that
 * sets one must put it back with nullptr, or later tests would see the false time.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "tests/unit/rtl/MessageOf.h"

namespace {

// 2007-03-05 (a Monday) 14:07:09.045
TDateTime Sample() {
    return EncodeDate(2007, 3, 5) + EncodeTime(14, 7, 9, 45);
}

// Letters work in either case, and their number sets the padding: "zzz" gives 045 where "z" gives
// 45. An "m" is a month unless it follows an hour, quoted text is copied, and an unknown letter
// such as "x" stands for itself.
TEST(FormatDateTime, PatternLetters) {
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"yyyy/mm/dd hh:nn:ss.zzz", "2007/03/05 14:07:09.045"},
        {"yy-m-d h:n:s z", "07-3-5 14:7:9 45"},
        {"YYYYMMDD_HHNNSS", "20070305_140709"},
        {"mmddyyyyhhnnss", "03052007140709"},
        {"hh:mm", "14:07"},  // m right after an hour is minutes
        {"mmm mmmm ddd dddd", "Mar March Mon Monday"},
        {"h:nn am/pm|h:nn AM/PM|h a/p|hh ampm", "2:07 pm|2:07 PM|2 p|02 PM"},
        {"'at' hh \"o'clock\" yyyy", "at 14 o'clock 2007"},
        {"ddddd|t|tt", "2007/3/5|14:07|14:07:09"},
        {"c", "2007/3/5 14:07:09"},
        {"x", "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, Sample()), c.expected) << c.format;

    // A value with no time part: hour 0 reads as 12 on the twelve-hour clock, and "c" leaves the
    // time out altogether.
    TDateTime midnight = EncodeDate(2007, 3, 5);
    EXPECT_EQ(FormatDateTime("h am/pm", midnight), "12 am");
    EXPECT_EQ(FormatDateTime("c", midnight), "2007/3/5");
}

TEST(FormatDateTime, SeparatorsAndNamedFormatsComeFromTheSettings) {
    TFormatSettings s;
    // "/" and ":" in a pattern are placeholders for these separators, so "yyyy/mm/dd" comes out
    // with "-".
    s.DateSeparator = '-';
    s.TimeSeparator = '.';
    s.ShortDateFormat = "dd/mm/yyyy";
    s.LongTimeFormat = "hh:nn";
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", Sample(), s), "2007-03-05 14.07");
    EXPECT_EQ(DateTimeToStr(Sample(), s), "05-03-2007 14.07");
    EXPECT_EQ(DateToStr(Sample(), s), "05-03-2007");
    EXPECT_EQ(TimeToStr(Sample(), s), "14.07");
}

// AppendDateTime writes the patterns it has compiled itself; it must give DateTimeToStr's text for
// every width of every field, years of one to four digits among them.
TEST(AppendDateTime, WritesWhatDateTimeToStrWrites) {
    const std::pair<const char*, const char*> patterns[] = {{"yyyy/m/d", "hh:nn:ss"},
                                                            {"yy/mm/dd", "h:n:s.zzz"},
                                                            {"d/m/yyyy", "hh:nn:ss.z"},
                                                            {"mm.dd.yy", "h:nn"}};
    const int years[] = {1, 9, 10, 99, 100, 999, 1000, 2007, 9999};
    // Zero has no time part, while 7 ms is not zero although its hours, minutes and seconds all
    // are.
    const TDateTime times[] = {0, EncodeTime(0, 0, 0, 7), EncodeTime(9, 5, 3, 45),
                               EncodeTime(23, 59, 59, 999)};
    for (const auto& [date, time] : patterns) {
        TFormatSettings s;
        s.ShortDateFormat = date;
        s.LongTimeFormat = time;
        for (int year : years)
            for (TDateTime t : times) {
                // Month and day vary with the year but stay valid, as the day never passes 28:
                // 2007 gives 2007 % 12 + 1 = 4 and 2007 % 28 + 1 = 20, so 20 April.
                const TDateTime value = EncodeDate(year, year % 12 + 1, year % 28 + 1) + t;
                // The text already there must survive, which shows that the call appends.
                std::string out = "x";
                AppendDateTime(out, value, s);
                EXPECT_EQ(out, "x" + DateTimeToStr(value, s)) << date << " " << time << " " << year;
            }
    }
}

TEST(DateTimeToStr, ModuleDefaults) {
    EXPECT_EQ(DateTimeToStr(Sample()), "2007/3/5 14:07:09");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2007, 12, 25)), "2007/12/25");
    EXPECT_EQ(TimeToStr(EncodeTime(9, 5, 0, 0)), "09:05:00");
}

TEST(StrToDate, ReadsTheShortDateOrder) {
    EXPECT_EQ(StrToDate("2007/3/5"), EncodeDate(2007, 3, 5));
    EXPECT_EQ(StrToDate(" 2007/03/05 "), EncodeDate(2007, 3, 5));
    TFormatSettings dmy;
    dmy.ShortDateFormat = "dd.mm.yyyy";
    dmy.DateSeparator = '.';
    EXPECT_EQ(StrToDate("5.3.2007", dmy), EncodeDate(2007, 3, 5));

    // The fixed clock makes the results for a missing or two-digit year independent of the day the
    // test runs: with 2024 as the current year, "07" is 2007 but "80" is 1980, not 2080.
    SetClockForTesting([] { return EncodeDate(2024, 6, 1); });
    EXPECT_EQ(StrToDate("3/5"), EncodeDate(2024, 3, 5));     // current year
    EXPECT_EQ(StrToDate("07/3/5"), EncodeDate(2007, 3, 5));  // within the window
    EXPECT_EQ(StrToDate("80/3/5"), EncodeDate(1980, 3, 5));
    EXPECT_EQ(StrToDate("0080/3/5"), EncodeDate(80, 3, 5));  // four digits are taken as written
    SetClockForTesting(nullptr);

    for (const char* bad :
         {"", "2007", "2007/2/30", "2007/13/1", "2007-3-5", "2007/3/5/1", "a/b/c", "2007/3/5 x"})
        EXPECT_EQ(MessageOf<EConvertError>([&] { StrToDate(bad); }),
                  "'" + std::string(bad) + "' is not a valid date")
            << bad;
}

TEST(StrToDateTime, DateWithOptionalTime) {
    EXPECT_EQ(StrToDateTime("2007/3/5"), EncodeDate(2007, 3, 5));
    EXPECT_EQ(StrToDateTime("2007/3/5 14:07:09"), EncodeDate(2007, 3, 5) + EncodeTime(14, 7, 9, 0));
    EXPECT_EQ(StrToDateTime("2007/3/5 2:07 PM"), EncodeDate(2007, 3, 5) + EncodeTime(14, 7, 0, 0));
    EXPECT_EQ(StrToDateTime("2007/3/5 12:00 am"), EncodeDate(2007, 3, 5));
    EXPECT_EQ(StrToTime("14:07:09.045"), EncodeTime(14, 7, 9, 45));
    // The formatted text has no milliseconds, so the 45 ms of the sample are lost and the value
    // read back equals the one in whole seconds.
    EXPECT_EQ(StrToDateTime(DateTimeToStr(Sample())), StrToDateTime("2007/3/5 14:07:09"));
    for (const char* bad : {"2007/3/5 25:00", "2007/3/5 13:00 PM", "2007/3/5 14", "2007/3/5 14:07 later"})
        EXPECT_EQ(MessageOf<EConvertError>([&] { StrToDateTime(bad); }),
                  "'" + std::string(bad) + "' is not a valid date and time")
            << bad;
    EXPECT_EQ(MessageOf<EConvertError>([] { StrToTime("9"); }), "'9' is not a valid time");
}

TEST(Clock, NowFollowsTheInstalledClock) {
    TDateTime fake = Sample();
    // The clock captures fake by reference, so changing the variable moves the time without
    // installing it again.
    SetClockForTesting([&] { return fake; });
    EXPECT_EQ(Now(), Sample());
    fake += 1.5;
    EXPECT_EQ(Now(), Sample() + 1.5);
    // One and a half days after 5 March 14:07:09.045 is 7 March 02:07:09.045: the half day crosses
    // midnight.
    EXPECT_EQ(Date(), EncodeDate(2007, 3, 7));
    // Taking the day off a floating-point value leaves a rounding error, hence the tolerance.
    EXPECT_NEAR(Time(), EncodeTime(2, 7, 9, 45), 1e-9);
    SetClockForTesting(nullptr);
    // The real clock is back: a date after the sample's.
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));

    uint64_t ticks = 1000;
    SetTickCountForTesting([&] { return ticks; });
    EXPECT_EQ(GetTickCount(), 1000u);
    ticks += 600400;
    EXPECT_EQ(GetTickCount(), 601400u);
    SetTickCountForTesting(nullptr);
    uint64_t first = GetTickCount();
    // The real counter may not have moved between two calls, so equal values are accepted.
    EXPECT_GE(GetTickCount(), first);
}

}  // namespace
