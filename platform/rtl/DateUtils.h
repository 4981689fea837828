// Date-times as the platform keeps them: a double counting days since 1899-12-30 00:00 local time,
// the fraction being the time of day.
//
// Also here: the clock (Now, Date, Time, GetTickCount), which tests can replace with a fake; the
// format settings each module owns (FormatSettings()); and text conversions in both directions
// (FormatDateTime, DateTimeToStr, StrToDate, ...).
//
//     FormatSettings().ShortDateFormat = "yyyy/mm/dd";      // while the module starts
//     std::string stamp = FormatDateTime("yyyymmdd_hhnnss", Now());
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using TDateTime = double;

// Raises EConvertError for a date or time that does not exist.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// The current local date and time, to the millisecond; Date is its whole days, Time its fraction.
TDateTime Now();
// The local date and time of an instant given as seconds and nanoseconds since 1970 (UTC), to the
// millisecond, in the time zone of the process.
TDateTime LocalDateTime(std::int64_t seconds, long nanoseconds);
TDateTime Date();
TDateTime Time();
// Milliseconds from a fixed point in the past, never going backwards (unaffected by clock changes).
// 64 bits wide, so it does not wrap.
uint64_t GetTickCount();
// Replace the clocks for tests (and anything that wants to simulate time passing). An empty
// function restores the real clock.
void SetClockForTesting(std::function<TDateTime()> now);
void SetTickCountForTesting(std::function<uint64_t()> ticks);

// How dates, times and numbers are written and read. Names of months and days are English.
struct TFormatSettings {
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    std::string ShortDateFormat = "yyyy/m/d";
    std::string LongDateFormat = "dddd, mmmm d, yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // A two-digit year is placed within this many years before the current year, and after it.
    int TwoDigitYearCenturyWindow = 50;
};

// The module's settings: one copy per module, used by every conversion that is not given settings
// of its own. Change them while the module starts, before requests run.
TFormatSettings& FormatSettings();

// Writes value with the pattern letters (case does not matter):
//   yyyy yy  year;  m mm mmm mmmm  month (number, padded, short and long name);
//   d dd ddd dddd  day (number, padded, short and long name); ddddd dddddd  short and long date;
//   h hh  hour;  n nn  minute (m and mm right after an hour mean minutes too);  s ss  second;
//   z zzz  millisecond;  t tt  short and long time;  c  short date and, unless the time is
//   exactly midnight, a blank and the long time;  am/pm a/p  12-hour clock with that marker in the
//   pattern's case;  ampm  12-hour clock with TimeAMString or TimePMString;
//   /  the date separator;  :  the time separator;  '...' and "..."  literal text.
// Any other character is copied.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings);

// The short date, a blank and the long time; the time is left out when it is exactly 0.
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);
// Appends DateTimeToStr's text, the same bytes, reading the two patterns once for many values.
void AppendDateTime(std::string& out, TDateTime value, const TFormatSettings& settings);

// DateTimeToStr's text of many values under one set of settings, for a writer that fills a buffer
// of its own (a grid's column of dates): the short date and long time patterns are read into steps
// once, with the separators and the names they show, so that no value looks at the settings again.
//
//   const TDateTimeText& dates = TDateTimeText::Of(FormatSettings());
//   if (dates.MaxSize() > 0) at = dates.Write(at, value);  // at has MaxSize() bytes of room
class TDateTimeText {
  public:
    explicit TDateTimeText(const TFormatSettings& settings);
    // The thread's writer for the settings, made anew when they show dates otherwise than the
    // last ones it was asked for did; it holds until the next call.
    static const TDateTimeText& Of(const TFormatSettings& settings);

    // The most bytes Write writes; 0 for patterns that only DateTimeToStr writes (quotes, 12-hour
    // markers, nested formats, bytes beyond ASCII).
    std::size_t MaxSize() const { return maxSize_; }
    // Every byte Write may write but a digit: the literals, separators and names of the patterns,
    // the blank before the time and the minus sign of a field before the year 1.
    const std::string& OtherBytes() const { return otherBytes_; }
    // True when the settings show dates as those it was made from did.
    bool Reads(const TFormatSettings& settings) const;
    // Writes the text of value at `at` (MaxSize() > 0) and returns its end.
    char* Write(char* at, TDateTime value) const;

    enum TStepKind : std::uint8_t {
        skLiteral,
        skDateSeparator,
        skTimeSeparator,
        skYear2,
        skYear4,
        skMonth,
        skMonthShort,
        skMonthLong,
        skDay,
        skDayShort,
        skDayLong,
        skHour,
        skMinute,
        skSecond,
        skMillisecond
    };
    struct TStep {
        TStepKind Kind;
        char Width;  // digits at least; the character itself for a literal
    };

  private:
    std::string shortDate_, longTime_;
    char dateSeparator_, timeSeparator_;
    std::vector<TStep> steps_;  // the date's, then the time's
    std::size_t dateSteps_ = 0;
    // The names the steps show, none unless they show some.
    std::vector<std::string> monthNames_;  // month 0's short name, the short ones, then the long ones
    std::vector<std::string> dayNames_;    // short, then long
    bool dayOfWeek_ = false;
    std::size_t maxSize_ = 0;
    std::string otherBytes_;
};
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);

// Reads a date as numbers separated by the date separator, in the order of the short date format
// (day, month and year); two numbers are month and day of the current year; a two-digit year is
// placed by TwoDigitYearCenturyWindow. Raises EConvertError "'<text>' is not a valid date".
TDateTime StrToDate(std::string_view text);
TDateTime StrToDate(std::string_view text, const TFormatSettings& settings);
// Reads h:n[:s[.z]] with the time separator and an optional AM or PM marker.
// Raises EConvertError "'<text>' is not a valid time".
TDateTime StrToTime(std::string_view text);
TDateTime StrToTime(std::string_view text, const TFormatSettings& settings);
// A date, optionally followed by blanks and a time.
// Raises EConvertError "'<text>' is not a valid date and time".
TDateTime StrToDateTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings);
