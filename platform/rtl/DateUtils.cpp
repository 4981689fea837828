/*
 * Dates are doubles counting days since 1899-12-30, with the time of day as the fraction, and this
 * code builds, splits, writes and reads them. Reading a value goes through Split, which rounds to
 * the millisecond before the calendar and clock fields are worked out, so date, time and weekday
 * agree with each other. Text is written either by DateWriter, which interprets a pattern each
 * time, or by TDateTimeText, which compiles the usual pattern into steps and is kept per thread.
 * Parsing runs a Scanner over the text in the order of the short date format. The clocks and the
 * format settings are process-wide.
 */
#include "platform/rtl/DateUtils.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 0001-01-01 to 1899-12-30 in the proleptic Gregorian calendar.
constexpr int64_t kEpochDays = 693593;

// Counts the days of the full years before y, then the months before m, then the days. For
// 1899-12-30, 1898 years give 692770 + 474 - 18 + 4 = 693230, the eleven months before December
// add 334 and the day adds 29, which makes 693593, the value of kEpochDays. The month indexes kCum
// unchecked, so it must be 1 to 12.
int64_t DaysFromCivil(int y, int m, int d) {
    // Days since 0001-01-01 (day 0).
    int64_t days = 0;
    int64_t yy = y - 1;
    days = yy * 365 + yy / 4 - yy / 100 + yy / 400;
    static const int kCum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    days += kCum[m - 1];
    if (m > 2 && IsLeapYear(y)) days += 1;
    return days + d - 1;
}

// Splits a date-time into whole days since 1899-12-30 and milliseconds into that day, rounding to
// the nearest millisecond. Negative values count the fraction away from zero, as the platform does.
void Split(TDateTime value, int64_t& days, int64_t& ms) {
    // Truncation, not floor, keeps the fraction's distance from zero: -1.25 gives day -1 and a
    // fraction of 0.25, which is 06:00 on 1899-12-29.
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    days = static_cast<int64_t>(whole);
    const double scaled = frac * kMsPerDay;
    if (frac < 1.0) {
        // llround of a number from 0 to a day's milliseconds, halves up: a cast and a compare.
        ms = static_cast<int64_t>(scaled);
        if (scaled - static_cast<double>(ms) >= 0.5) ++ms;
    } else {
        ms = static_cast<int64_t>(std::llround(scaled));  // not a number
    }
    // Rounding can reach a full day, as for a time less than half a millisecond before midnight.
    // The carry into days keeps ms below kMsPerDay, so the hour worked out from it stays within 0
    // to 23.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        days += value < 0 ? -1 : 1;
    }
}

}  // namespace

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table without a check.
int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

TDateTime EncodeDate(int year, int month, int day) {
    // The order of the tests matters: DaysInMonth uses the month as a table index, so the month
    // has to be known to be in range before the day is compared with the month's length.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        throw EConvertError("Invalid argument to date encode");
    // The result is a whole number of days from the epoch: 2024-01-31 is day 738915 since
    // 0001-01-01, less 693593, so 45322. Dates before 1899-12-30 come out negative.
    return static_cast<double>(DaysFromCivil(year, month, day) - kEpochDays);
}

// Gives the fraction of a day: 18:00 is 64800000 ms out of 86400000, so 0.75. Second 60 is
// refused, which is why LocalDateTime limits the second before calling.
TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        throw EConvertError("Invalid argument to time encode");
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
}

namespace {

// The calendar date of n days since 0001-01-01, in the arithmetic of N: the 32-bit steps cost less
// and give the same for every n they hold.
template <class N>
void CivilFromCount(N n, int& year, int& month, int& day) {
    // Peels off whole cycles: 146097 days in 400 years, 36524 in 100, 1461 in 4 and 365 in one.
    // Each remainder is the day within the next smaller cycle.
    const N n400 = n / 146097;
    N r = n % 146097;
    N n100 = r / 36524;
    // The last day of a 400-year cycle would count as a fifth century, and the last day of a leap
    // year as a fifth year, so both quotients stop at 3. Day 146096 shows it: 146096 / 36524 is 4,
    // held to 3, then n4 is 24 with 1460 days left, n1 is 4, held to 3, and day 365 of year 400
    // remains, December 31.
    if (n100 == 4) n100 = 3;
    r -= n100 * 36524;
    const N n4 = r / 1461;
    r -= n4 * 1461;
    N n1 = r / 365;
    if (n1 == 4) n1 = 3;
    r -= n1 * 365;
    year = static_cast<int>(n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1);
    // The days of the year before each month. A month has 28 to 31 days, so the 32-day month
    // that r falls in is the right one or the one before it.
    static const int kBefore[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                       {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
    const int* before = kBefore[IsLeapYear(year) ? 1 : 0];
    const int dayOfYear = static_cast<int>(r);
    // Dividing by 32 gives a guess that is at most one month too low. Day 59 of a common year
    // gives 59 >> 5 = 1, February, and since before[2] is 59 the next line moves on to March, day
    // 1.
    int m = dayOfYear >> 5;
    if (dayOfYear >= before[m + 1]) ++m;
    month = m + 1;
    day = dayOfYear - before[m] + 1;
}

// The calendar date of a number of days since 1899-12-30; zeros before 0001-01-01.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    const int64_t n = days + kEpochDays;  // days since 0001-01-01
    if (n < 0) {
        year = month = day = 0;
        return;
    }
    // The range test has to come before the narrowing cast, because a larger count would wrap to a
    // wrong date in 32 bits.
    if (n <= static_cast<int64_t>(UINT32_MAX))
        CivilFromCount(static_cast<std::uint32_t>(n), year, month, day);
    else
        CivilFromCount(static_cast<std::uint64_t>(n), year, month, day);
}

// The time of day of ms milliseconds into it (0 to a day's milliseconds, which 32 bits hold).
void TimeFromMs(int64_t ms, int& hour, int& minute, int& second, int& millisecond) {
    const auto of = static_cast<std::uint32_t>(ms);
    hour = static_cast<int>(of / 3600000);
    minute = static_cast<int>(of / 60000 % 60);
    second = static_cast<int>(of / 1000 % 60);
    millisecond = static_cast<int>(of % 1000);
}

// Returns 1 for Sunday to 7 for Saturday. Day 0 gives 6 % 7 = 6, so 7, and day 1 gives 0, so 1.
int DayOfWeekFromDays(int64_t days) {
    // 1899-12-30 was a Saturday (7).
    int64_t w = (days + 6) % 7;
    // The remainder of a negative number is zero or negative in C++. Day -7 gives -1, which
    // becomes 6 and so Saturday again, a week before the epoch.
    if (w < 0) w += 7;
    return static_cast<int>(w) + 1;
}

}  // namespace

// The rounding in Split applies here too: a value less than half a millisecond before midnight
// decodes as the following day, matching the 00:00 that DecodeTime gives for it. A date before the
// year 1 yields three zeros, not an exception.
void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int64_t days, ms;
    Split(value, days, ms);
    CivilFromDays(days, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
    int64_t days, ms;
    Split(value, days, ms);
    TimeFromMs(ms, hour, minute, second, millisecond);
}

int DayOfWeek(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    return DayOfWeekFromDays(days);
}

// ---- clocks ------------------------------------------------------------------------------------

TDateTime LocalDateTime(std::int64_t seconds, long nanoseconds) {
    // The C library converts under a lock of its own, which every request's reading of the clock
    // would take. Zones change their offset on whole minutes, so within a minute local time moves
    // with UTC: each thread converts the start of the minute once and adds the seconds to it. A
    // zone whose offset has seconds of its own (or counts leap seconds) is converted every time,
    // and a zone set again since (tzset) is converted anew.
    struct Kept {
        // -1 is not a multiple of 60, so it matches no start of a minute and marks the entry as
        // empty.
        std::int64_t minute = -1;
        const char* names[2] = {nullptr, nullptr};
        long offset = 0;
        tm local{};
        bool Holds(std::int64_t m) const {
            // The zone names are compared as pointers, not as text, which is enough to notice that
            // the C library has set its zone data again and costs no string comparison.
            return m == minute && names[0] == tzname[0] && names[1] == tzname[1] && offset == timezone;
        }
    };
    thread_local Kept kept;
    // Rounds down to the start of the minute for times before 1970 as well: for -1 the inner
    // expression gives 59, so the minute starts at -60 and the second is 59. A plain remainder
    // would give a negative second there.
    const std::int64_t minute = seconds - ((seconds % 60) + 60) % 60;
    tm local{};
    if (!kept.Holds(minute)) {
        const time_t start = static_cast<time_t>(minute);
        localtime_r(&start, &kept.local);
        // A local second other than 0 at the start of a UTC minute shows that the zone's offset is
        // not in whole minutes. Marking the entry empty makes the Holds test below fail, so this
        // time is converted directly.
        kept.minute = kept.local.tm_sec == 0 ? minute : -1;
        kept.names[0] = tzname[0];
        kept.names[1] = tzname[1];
        kept.offset = timezone;
    }
    if (kept.Holds(minute)) {
        local = kept.local;
        local.tm_sec = static_cast<int>(seconds - minute);
    } else {
        const time_t at = static_cast<time_t>(seconds);
        localtime_r(&at, &local);
    }
    // The C library can report second 60 for a leap second, which EncodeTime would refuse with an
    // exception, so it is shown as 59. Nanoseconds are cut to milliseconds, not rounded, so the
    // value cannot reach 1000.
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                      static_cast<int>(nanoseconds / 1000000));
}

namespace {

// A replaceable clock: the real one unless a test installed a fake.
template <typename T>
class ReplaceableClock {
  public:
    explicit ReplaceableClock(T (*real)()) : real_(real) {}

    // Without a fake the read takes no lock, just the flag. With one, fake_ is tested again under
    // the lock, as Replace may have emptied it since the flag was read. The fake runs while the
    // lock is held, so it must not read or replace the same clock, or the thread would block on
    // itself.
    T Read() {
        if (!faked_.load(std::memory_order_acquire)) return real_();
        std::lock_guard<std::mutex> hold(lock_);
        return fake_ ? fake_() : real_();
    }

    // An empty function brings the real clock back. The flag is set from fake_ after the move,
    // because the parameter no longer tells whether it held a function.
    void Replace(std::function<T()> fake) {
        std::lock_guard<std::mutex> hold(lock_);
        fake_ = std::move(fake);
        faked_.store(static_cast<bool>(fake_), std::memory_order_release);
    }

  private:
    T (*real_)();
    std::atomic<bool> faked_{false};
    std::mutex lock_;
    std::function<T()> fake_;
};

TDateTime RealNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return LocalDateTime(ts.tv_sec, ts.tv_nsec);
}

// Milliseconds of the steady clock, which does not jump when the system time is set. The starting
// point is unspecified, so the difference between two readings is what carries meaning.
uint64_t RealTicks() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Being a local static, the clock is built on first use, so it also works for code that asks for
// the time during the start-up of other static objects.
ReplaceableClock<TDateTime>& WallClock() {
    static ReplaceableClock<TDateTime> clock(RealNow);
    return clock;
}

ReplaceableClock<uint64_t>& TickClock() {
    static ReplaceableClock<uint64_t> clock(RealTicks);
    return clock;
}

}  // namespace

TDateTime Now() {
    return WallClock().Read();
}

TDateTime Date() {
    return std::floor(Now());
}

// The clock is read once and kept: two readings on either side of midnight would subtract the
// floor of one day from the time of another.
TDateTime Time() {
    TDateTime now = Now();
    return now - std::floor(now);
}

uint64_t GetTickCount() {
    return TickClock().Read();
}

void SetClockForTesting(std::function<TDateTime()> now) {
    WallClock().Replace(std::move(now));
}

void SetTickCountForTesting(std::function<uint64_t()> ticks) {
    TickClock().Replace(std::move(ticks));
}

// One object for the whole process, handed out by reference and without a lock. The overloads
// without a settings argument read it at each call, so a change shows in the next text they write
// or read.
TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

// ---- writing -----------------------------------------------------------------------------------

namespace {

// The fields of one date-time after rounding. Year, month and day are 0 for a date before the year
// 1, dow is 1 to 7 or 0 when not asked for, and hasTime is false when the time rounds to midnight.
struct Parts {
    int year, month, day, hour, minute, second, ms, dow;
    bool hasTime;
};

// The parts of a date-time; the day of the week only when asked for (0 else).
Parts PartsOf(TDateTime value, bool dayOfWeek = true) {
    Parts p{};
    int64_t days, ms;
    Split(value, days, ms);
    CivilFromDays(days, p.year, p.month, p.day);
    TimeFromMs(ms, p.hour, p.minute, p.second, p.ms);
    p.dow = dayOfWeek ? DayOfWeekFromDays(days) : 0;
    p.hasTime = p.hour || p.minute || p.second || p.ms;
    return p;
}

// Zeros go in front of the whole text, a minus sign included: -5 at width 4 gives "00-5". A number
// longer than the width is not cut.
std::string Padded(int value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return digits;
}

// The word must be in lower case, since just the text is folded. The position must not lie past
// the end of the text, or the unsigned subtraction would wrap.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return true;
}

// True when the pattern (outside quotes) holds an am/pm, a/p or ampm marker.
bool UsesTwelveHours(std::string_view format) {
    char quote = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
                   StartsWithNoCase(format, i, "ampm")) {
            return true;
        }
    }
    return false;
}

// The name of a month from 1 to 12. A date before the year 1 has the month 0, which shows the text
// kept before the names: the PM marker before the short ones, December's short name before the
// long ones.
const std::string& MonthName(const TFormatSettings& fs, bool shortName, int month) {
    if (month >= 1)
        return (shortName ? fs.ShortMonthNames : fs.LongMonthNames)[static_cast<size_t>(month - 1)];
    return shortName ? fs.TimePMString : fs.ShortMonthNames[11];
}

// Interprets a pattern character by character and appends to out_. It keeps references to the
// parts and the settings, so both must outlive it, and Text moves the result out, which ends its
// use.
class DateWriter {
  public:
    DateWriter(const Parts& parts, const TFormatSettings& settings) : p_(parts), fs_(settings) {}

    void Write(std::string_view format, int depth = 0) {
        // The marker usually follows the hour in the pattern, so the whole pattern is searched
        // before the first field is written. A nested format goes through Write again and is
        // judged by its own text.
        bool twelve = UsesTwelveHours(format);
        // The flag changes when a field is written and is left alone by separators, quoted text
        // and literals. In "h:mm m" the mm is therefore the minutes, and the last m, which follows
        // the minutes, is the month.
        bool afterHour = false;  // an m right after an hour means minutes
        size_t i = 0;
        while (i < format.size()) {
            char c = format[i];
            char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (c == '\'' || c == '"') {
                size_t end = format.find(c, i + 1);
                // An open quote with no partner takes the rest of the pattern as literal text. The
                // position then lies one past the end, which the loop condition accepts.
                if (end == std::string_view::npos) end = format.size();
                out_.append(format.substr(i + 1, end - i - 1));
                i = end + 1;
                continue;
            }
            if (c == '/') {
                out_ += fs_.DateSeparator;
                ++i;
                continue;
            }
            if (c == ':') {
                out_ += fs_.TimeSeparator;
                ++i;
                continue;
            }
            // Markers are tried before runs are counted. An a that starts no marker falls through
            // to WriteField, which refuses it, so it is copied as it stands.
            if (lower == 'a' && WriteMarker(format, i)) continue;
            size_t run = 1;
            while (i + run < format.size() &&
                   std::tolower(static_cast<unsigned char>(format[i + run])) == lower)
                ++run;
            if (!std::isalpha(static_cast<unsigned char>(c)) ||
                !WriteField(lower, run, twelve, afterHour, depth)) {
                // One character is copied and passed even when the run was longer, so the
                // remaining copies each come through the loop again as literals.
                out_ += c;
                ++i;
                continue;
            }
            afterHour = lower == 'h';
            i += run;
        }
    }

    std::string Text() && { return std::move(out_); }

  private:
    // Writes an am/pm, a/p or ampm marker at format[i] and moves past it; false when there is none.
    bool WriteMarker(std::string_view format, size_t& i) {
        bool pm = p_.hour >= 12;
        if (StartsWithNoCase(format, i, "am/pm")) {
            // The marker is shown as spelled in the pattern, so "AM/PM" gives "PM" and "am/pm"
            // gives "pm". The "ampm" form below takes the texts from the settings instead.
            std::string_view shown = format.substr(i + (pm ? 3 : 0), 2);
            out_.append(shown);
            i += 5;
        } else if (StartsWithNoCase(format, i, "a/p")) {
            out_ += format[i + (pm ? 2 : 0)];
            i += 3;
        } else if (StartsWithNoCase(format, i, "ampm")) {
            out_ += pm ? fs_.TimePMString : fs_.TimeAMString;
            i += 4;
        } else {
            return false;
        }
        return true;
    }

    // Writes the field of `run` copies of the pattern letter; false for a letter that is no field.
    bool WriteField(char letter, size_t run, bool twelve, bool afterHour, int depth) {
        // Hour 0 and hour 12 both show as 12 on a 12-hour clock, and 13 shows as 1.
        int hour12 = p_.hour % 12 == 0 ? 12 : p_.hour % 12;
        int hour = twelve ? hour12 : p_.hour;
        switch (letter) {
            case 'y':
                out_ += run <= 2 ? Padded(p_.year % 100, 2) : Padded(p_.year, 4);
                return true;
            case 'm':
                // One or two m after an hour are minutes, but three or more are a month name even
                // there.
                if (afterHour && run <= 2) {
                    out_ += Padded(p_.minute, static_cast<int>(run));
                } else if (run <= 2) {
                    out_ += Padded(p_.month, static_cast<int>(run));
                } else {
                    out_ += MonthName(fs_, run == 3, p_.month);
                }
                return true;
            // The length of the run chooses the form: number, short name, long name, then the
            // short date format for five and the long one for six or more. The names need dow from
            // 1 to 7, so the parts must have been made with the day of the week.
            case 'd':
                if (run <= 2)
                    out_ += Padded(p_.day, static_cast<int>(run));
                else if (run == 3)
                    out_ += fs_.ShortDayNames[static_cast<size_t>(p_.dow - 1)];
                else if (run == 4)
                    out_ += fs_.LongDayNames[static_cast<size_t>(p_.dow - 1)];
                else
                    Nested(run == 5 ? fs_.ShortDateFormat : fs_.LongDateFormat, depth);
                return true;
            case 'h':
                out_ += Padded(hour, run >= 2 ? 2 : 1);
                return true;
            case 'n':
                out_ += Padded(p_.minute, run >= 2 ? 2 : 1);
                return true;
            case 's':
                out_ += Padded(p_.second, run >= 2 ? 2 : 1);
                return true;
            case 'z':
                out_ += Padded(p_.ms, run >= 3 ? 3 : 1);
                return true;
            case 't':
                Nested(run == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, depth);
                return true;
            case 'c':
                // The date pattern comes first and the time is added just when it is not midnight
                // to the millisecond, so 2024-01-31 00:00 shows as a bare date.
                Nested(fs_.ShortDateFormat, depth);
                if (p_.hasTime) {
                    out_ += ' ';
                    Nested(fs_.LongTimeFormat, depth);
                }
                return true;
            default:
                return false;
        }
    }

    // The named formats may not refer to themselves for ever.
    void Nested(const std::string& format, int depth) {
        // The caller's pattern runs at depth 0 and named formats at 1 and 2; a reference beyond
        // that writes nothing. A short date format that contains "ddddd" is thus expanded twice
        // and then stops.
        if (depth < 2) Write(format, depth + 1);
    }

    const Parts& p_;
    const TFormatSettings& fs_;
    std::string out_;
};

using TStep = TDateTimeText::TStep;

// The step of `run` copies of a letter as DateWriter::WriteField writes it; a literal for a letter
// that is no field; false for a nested format.
bool FieldStep(char letter, size_t run, bool afterHour, TStep& step) {
    // Must choose the same field and width as WriteField for each letter, as both paths have to
    // give the same text. For a letter that is no field it returns true and leaves the caller's
    // literal step as it was.
    const char upTo2 = run >= 2 ? 2 : 1;
    switch (letter) {
        case 'y':
            step = {run <= 2 ? TDateTimeText::skYear2 : TDateTimeText::skYear4, 0};
            return true;
        case 'm':
            if (run <= 2)
                step = {afterHour ? TDateTimeText::skMinute : TDateTimeText::skMonth, static_cast<char>(run)};
            else
                step = {run == 3 ? TDateTimeText::skMonthShort : TDateTimeText::skMonthLong, 0};
            return true;
        case 'd':
            if (run >= 5) return false;
            if (run <= 2)
                step = {TDateTimeText::skDay, static_cast<char>(run)};
            else
                step = {run == 3 ? TDateTimeText::skDayShort : TDateTimeText::skDayLong, 0};
            return true;
        case 'h':
            step = {TDateTimeText::skHour, upTo2};
            return true;
        case 'n':
            step = {TDateTimeText::skMinute, upTo2};
            return true;
        case 's':
            step = {TDateTimeText::skSecond, upTo2};
            return true;
        case 'z':
            step = {TDateTimeText::skMillisecond, static_cast<char>(run >= 3 ? 3 : 1)};
            return true;
        case 't':
        case 'c':
            return false;
        default:
            return true;  // stays the literal
    }
}

// Reads a pattern into steps: the fields with numbers and names, separators and other characters.
// False for a pattern with quotes, a 12-hour marker, a nested format or bytes beyond ASCII, which
// are left to DateWriter.
bool CompilePattern(std::string_view format, std::vector<TStep>& steps) {
    bool afterHour = false;  // as DateWriter: an m right after an hour means minutes
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\'' || c == '"') return false;
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        // Each a outside quotes is refused, marker or not, so the steps never need a 12-hour clock
        // and can write the hour as it is.
        if (lower == 'a') return false;
        size_t run = 1;
        while (i + run < format.size() && (format[i + run] == c || (format[i + run] | 0x20) == lower)) ++run;
        // Width has two uses: for a literal it holds the character itself, for a numeric field the
        // least number of digits. The separators keep the kind alone, and their characters come
        // from the settings.
        TStep step{TDateTimeText::skLiteral, c};
        if (c == '/') {
            step.Kind = TDateTimeText::skDateSeparator;
        } else if (c == ':') {
            step.Kind = TDateTimeText::skTimeSeparator;
        } else if (lower >= 'a' && lower <= 'z') {
            if (!FieldStep(lower, run, afterHour, step)) return false;
            if (step.Kind != TDateTimeText::skLiteral) {
                afterHour = lower == 'h';
                steps.push_back(step);
                i += run;
                continue;
            }
        }
        steps.push_back(step);
        ++i;
    }
    return true;
}

// The most bytes Number writes: an int with its sign.
constexpr size_t kMaxNumber = 11;

// The number with at least `width` digits, as Padded writes it (zeros first, before a sign). The
// months, days and the fields of a time, written in line: a date has several.
inline char* Number(char* at, int value, int width) {
    // Covers the two-digit fields without a loop: the table holds two characters for each value
    // from 0 to 99, so 7 at width 2 copies "07" from offset 14. A single digit at width 1 is
    // written alone.
    if (value >= 0 && value < 100 && width <= 2) {
        if (value < 10 && width < 2) {
            *at = static_cast<char>('0' + value);
            return at + 1;
        }
        std::memcpy(at, kDigitPairs + 2 * value, 2);
        return at + 2;
    }
    // 2024 is written as the pairs 20 and 24.
    if (value >= 1000 && value < 10000 && width <= 4) {  // a year of four digits
        std::memcpy(at, kDigitPairs + 2 * (value / 100), 2);
        std::memcpy(at + 2, kDigitPairs + 2 * (value % 100), 2);
        return at + 4;
    }
    if (value >= 0) return WriteZeroPadded(at, static_cast<std::uint64_t>(value), width);
    // WriteInt puts the sign and digits in a buffer of their own first, because the zeros have to
    // stand before the sign: -5 at width 4 takes two zeros and then "-5".
    char digits[kMaxIntText];
    const int count = static_cast<int>(WriteInt(digits, value) - digits);
    for (int i = count; i < width; ++i) *at++ = '0';
    return std::copy(digits, digits + count, at);
}

}  // namespace

TDateTimeText::TDateTimeText(const TFormatSettings& settings)
    : shortDate_(settings.ShortDateFormat),
      longTime_(settings.LongTimeFormat),
      dateSeparator_(settings.DateSeparator),
      timeSeparator_(settings.TimeSeparator) {
    // A pattern that cannot be compiled ends the constructor early, perhaps with some steps
    // already added. maxSize_ is then not set, and AppendDateTime uses DateWriter when the size is
    // 0.
    if (!CompilePattern(shortDate_, steps_)) return;
    // Date and time steps share one list, and this index marks where the time begins, so that
    // Write can stop there at midnight.
    dateSteps_ = steps_.size();
    if (!CompilePattern(longTime_, steps_)) return;
    bool months = false;
    // Adds up the longest text each step can produce. Write does no bounds checks and relies on
    // this sum, so a new kind of step must be counted here as well.
    size_t size = 1;  // the blank before the time
    // Collects the bytes besides the digits of numbers that the text may contain: the blank, the
    // minus sign, literals, separators and names.
    otherBytes_ = " -";
    auto longest = [](const auto& names) {
        size_t most = 0;
        for (const std::string& name : names) most = std::max(most, name.size());
        return most;
    };
    for (const TStep& step : steps_) {
        switch (step.Kind) {
            case skLiteral:
                size += 1;
                otherBytes_ += step.Width;
                break;
            case skDateSeparator:
                size += 1;
                otherBytes_ += dateSeparator_;
                break;
            case skTimeSeparator:
                size += 1;
                otherBytes_ += timeSeparator_;
                break;
            case skMonthShort:
            case skMonthLong:
                // The longest of the short and long names is taken for either kind, which may be
                // more than needed but never less. The PM marker counts too, since it stands in
                // for month 0.
                size += std::max({longest(settings.ShortMonthNames), longest(settings.LongMonthNames),
                                  settings.TimePMString.size()});
                months = true;
                break;
            case skDayShort:
            case skDayLong:
                size += std::max(longest(settings.ShortDayNames), longest(settings.LongDayNames));
                dayOfWeek_ = true;
                break;
            default:
                size += kMaxNumber;
                break;
        }
    }
    if (months) {
        // Month 0 (before the year 1) first: as MonthName, the short one is the PM marker and the
        // long one the last short name.
        monthNames_.push_back(settings.TimePMString);
        // The resulting layout is the marker at 0, short names at 1 to 12 and long names at 13 to
        // 24. Write finds a short name at the month and a long one at the month plus 12, so
        // January is at 1 and 13, and month 0 in long form lands on December's short name.
        monthNames_.insert(monthNames_.end(), settings.ShortMonthNames.begin(),
                           settings.ShortMonthNames.end());
        monthNames_.insert(monthNames_.end(), settings.LongMonthNames.begin(), settings.LongMonthNames.end());
        for (const std::string& name : monthNames_) otherBytes_ += name;
    }
    if (dayOfWeek_) {
        dayNames_.assign(settings.ShortDayNames.begin(), settings.ShortDayNames.end());
        dayNames_.insert(dayNames_.end(), settings.LongDayNames.begin(), settings.LongDayNames.end());
        for (const std::string& name : dayNames_) otherBytes_ += name;
    }
    // Set last, once both patterns have compiled, and at least 1 because of the blank, so a size
    // other than 0 tells that Write may be used.
    maxSize_ = size;
}

// Tells whether the compiled form still fits the settings. Names are compared just when the
// patterns use them, since the lists stay empty otherwise, so changing an unused name does not
// cause a rebuild.
bool TDateTimeText::Reads(const TFormatSettings& settings) const {
    // The names from `first` on in the kept list.
    auto same = [](const std::vector<std::string>& kept, size_t first, const auto& shortNames,
                   const auto& longNames) {
        return kept.empty() ||
               (std::equal(shortNames.begin(), shortNames.end(), kept.begin() + first) &&
                std::equal(longNames.begin(), longNames.end(), kept.begin() + first + shortNames.size()));
    };
    return settings.ShortDateFormat == shortDate_ && settings.LongTimeFormat == longTime_ &&
           settings.DateSeparator == dateSeparator_ && settings.TimeSeparator == timeSeparator_ &&
           same(monthNames_, 1, settings.ShortMonthNames, settings.LongMonthNames) &&
           (monthNames_.empty() || monthNames_[0] == settings.TimePMString) &&
           same(dayNames_, 0, settings.ShortDayNames, settings.LongDayNames);
}

// The caller provides MaxSize() bytes at `at`. The text gets no terminating zero; the returned
// pointer is its end. Names are copied through the lambda, which moves the same `at`.
char* TDateTimeText::Write(char* at, TDateTime value) const {
    const Parts p = PartsOf(value, dayOfWeek_);
    auto name = [&](const std::string& text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    // At midnight `end` equals `time`, so the loop stops before the time steps and writes no
    // blank. Otherwise the blank is written on arriving at the first time step.
    const TStep* const time = steps_.data() + dateSteps_;
    const TStep* const end = p.hasTime ? steps_.data() + steps_.size() : time;
    for (const TStep* step = steps_.data(); step != end; ++step) {
        if (step == time) *at++ = ' ';
        switch (step->Kind) {
            case skLiteral:
                *at++ = step->Width;
                break;
            case skDateSeparator:
                *at++ = dateSeparator_;
                break;
            case skTimeSeparator:
                *at++ = timeSeparator_;
                break;
            case skYear2:
                // Year 2024 gives 24, and year 2005 gives 5, padded to "05".
                at = Number(at, p.year % 100, 2);
                break;
            case skYear4:
                at = Number(at, p.year, 4);
                break;
            case skMonth:
                at = Number(at, p.month, step->Width);
                break;
            case skMonthShort:
                name(monthNames_[static_cast<size_t>(p.month)]);
                break;
            case skMonthLong:
                name(monthNames_[static_cast<size_t>(p.month + 12)]);
                break;
            case skDay:
                at = Number(at, p.day, step->Width);
                break;
            case skDayShort:
                name(dayNames_[static_cast<size_t>(p.dow - 1)]);
                break;
            case skDayLong:
                name(dayNames_[static_cast<size_t>(p.dow - 1 + 7)]);
                break;
            case skHour:
                at = Number(at, p.hour, step->Width);
                break;
            case skMinute:
                at = Number(at, p.minute, step->Width);
                break;
            case skSecond:
                at = Number(at, p.second, step->Width);
                break;
            case skMillisecond:
                at = Number(at, p.ms, step->Width);
                break;
        }
    }
    // A time pattern without steps still takes the blank.
    if (p.hasTime && time == end) *at++ = ' ';
    return at;
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
    return FormatDateTime(format, value, FormatSettings());
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
    Parts parts = PartsOf(value);
    DateWriter writer(parts, settings);
    writer.Write(format);
    return std::move(writer).Text();
}

std::string DateTimeToStr(TDateTime value) {
    return DateTimeToStr(value, FormatSettings());
}
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("c", value, settings);
}

// Each thread keeps one compiled form, so no lock is needed, and it is rebuilt when the settings
// differ from those it was made from. The reference stays good until this thread asks with other
// settings; alternating between two settings compiles each time.
const TDateTimeText& TDateTimeText::Of(const TFormatSettings& settings) {
    thread_local std::optional<TDateTimeText> kept;
    if (!kept || !kept->Reads(settings)) kept.emplace(settings);
    return *kept;
}

void AppendDateTime(std::string& out, TDateTime value, const TFormatSettings& settings) {
    const TDateTimeText& kept = TDateTimeText::Of(settings);
    const size_t room = kept.MaxSize();
    if (room == 0) {
        out += DateTimeToStr(value, settings);
        return;
    }
    char text[256];
    if (room <= sizeof text) {
        out.append(text, static_cast<size_t>(kept.Write(text, value) - text));
    } else {
        // For a long form the string is grown to the worst case, written in place after the
        // existing text and then cut to the end that Write returned.
        const size_t from = out.size();
        out.resize(from + room);
        out.resize(static_cast<size_t>(kept.Write(out.data() + from, value) - out.data()));
    }
}
std::string DateToStr(TDateTime value) {
    return DateToStr(value, FormatSettings());
}
std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
    // Five d select the short date format in WriteField, so the pattern is looked up in the
    // settings given.
    return FormatDateTime("ddddd", value, settings);
}
std::string TimeToStr(TDateTime value) {
    return TimeToStr(value, FormatSettings());
}
std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
    // Two t select the long time format, as the "c" pattern does for its time part.
    return FormatDateTime("tt", value, settings);
}

// ---- reading -----------------------------------------------------------------------------------

namespace {

// A cursor over the text being read.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}

    void SkipBlanks() {
        while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= 32) ++pos_;
    }
    bool AtEnd() const { return pos_ >= text_.size(); }
    bool Take(char c) {
        if (AtEnd() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool TakeWord(std::string_view word) {
        // An empty word never matches. Without this test an empty AM text in the settings would be
        // found in each time and turn it into a morning hour.
        if (word.empty() || text_.size() - pos_ < word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(text_[pos_ + i])) !=
                std::toupper(static_cast<unsigned char>(word[i])))
                return false;
        pos_ += word.size();
        return true;
    }
    // A number of up to 9 digits; digits receives how many were read.
    std::optional<int> Number(int* digits = nullptr) {
        // Stopping at nine digits keeps the value at 999999999 at most, which an int holds. A
        // tenth digit stays in the text, where the next separator or end test meets it.
        size_t start = pos_;
        int value = 0;
        while (!AtEnd() && pos_ - start < 9 && std::isdigit(static_cast<unsigned char>(text_[pos_])))
            value = value * 10 + (text_[pos_++] - '0');
        if (pos_ == start) return std::nullopt;
        if (digits) *digits = static_cast<int>(pos_ - start);
        return value;
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Order of year, month and day in the short date format: a string of 'y', 'm' and 'd'.
std::string DateOrder(const std::string& format) {
    // Takes each letter at its first appearance outside quotes, so "dd.mm.yyyy" gives "dmy". A
    // format that lacks one of the three falls back to "ymd".
    std::string order;
    char quote = 0;
    for (char c : format) {
        char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if ((lower == 'y' || lower == 'm' || lower == 'd') && order.find(lower) == std::string::npos) {
            order += lower;
        }
    }
    return order.size() == 3 ? order : "ymd";
}

// Returns false for bad text and leaves result untouched then, though the cursor may have moved.
// Blanks after the last number are skipped, so the caller can test for the end or go on to a time.
bool ScanDate(Scanner& in, const TFormatSettings& fs, TDateTime& result) {
    std::vector<int> numbers;
    int yearDigits[3] = {0, 0, 0};
    in.SkipBlanks();
    do {
        in.SkipBlanks();
        int digits = 0;
        std::optional<int> n = in.Number(&digits);
        if (!n) return false;
        // The digit count is kept per position because the order of the fields is not applied
        // until the numbers are read. The loop ends at three numbers, which keeps the index within
        // the array.
        yearDigits[numbers.size()] = digits;
        numbers.push_back(*n);
        in.SkipBlanks();
    } while (numbers.size() < 3 && in.Take(fs.DateSeparator));
    if (numbers.size() < 2) return false;
    std::string order = DateOrder(fs.ShortDateFormat);
    int year = 0, month = 0, day = 0, digits = 4;
    int currentYear, m, d;
    DecodeDate(Now(), currentYear, m, d);
    if (numbers.size() == 2) {
        // Two numbers are a month and a day of the current year, in the order the format has them:
        // "3/4" is March 4 under "ymd" and April 3 under "dmy". The year comes from Now, so a
        // replaced clock decides it too.
        bool monthFirst = order.find('m') < order.find('d');
        month = numbers[monthFirst ? 0 : 1];
        day = numbers[monthFirst ? 1 : 0];
        year = currentYear;
    } else {
        for (size_t i = 0; i < 3; ++i) {
            if (order[i] == 'y') year = numbers[i], digits = yearDigits[i];
            if (order[i] == 'm') month = numbers[i];
            if (order[i] == 'd') day = numbers[i];
        }
        // Places a short year in the hundred years starting at base. With the current year 2024
        // and a window of 50, base is 1974: 80 becomes 1980, while 30 becomes 1930, lies before
        // base and moves to 2030. With a window of 0, or three or more digits, the year is taken
        // as written.
        if (digits <= 2 && fs.TwoDigitYearCenturyWindow > 0) {
            int base = currentYear - fs.TwoDigitYearCenturyWindow;
            year += base / 100 * 100;
            if (year < base) year += 100;
        }
    }
    // EncodeDate does the range checks, such as February 30. Its exception becomes false here, so
    // that the caller's message can quote the whole text.
    try {
        result = EncodeDate(year, month, day);
    } catch (const EConvertError&) {
        return false;
    }
    return true;
}

// Hour and minute are required, seconds and their fraction optional. Like ScanDate it returns
// false without setting result, and it skips trailing blanks for the caller's end test.
bool ScanTime(Scanner& in, const TFormatSettings& fs, TDateTime& result) {
    in.SkipBlanks();
    std::optional<int> hour = in.Number();
    if (!hour || !in.Take(fs.TimeSeparator)) return false;
    std::optional<int> minute = in.Number();
    if (!minute) return false;
    int second = 0, ms = 0;
    if (in.Take(fs.TimeSeparator)) {
        std::optional<int> s = in.Number();
        if (!s) return false;
        second = *s;
        if (in.Take(fs.DecimalSeparator)) {
            int digits = 0;
            std::optional<int> z = in.Number(&digits);
            if (!z || digits > 3) return false;
            // The digits are a decimal fraction of a second, so their count sets the scale: "5" is
            // 500 ms, "05" is 50 ms and "050" is 50 ms.
            ms = *z * (digits == 1 ? 100 : digits == 2 ? 10 : 1);
        }
    }
    in.SkipBlanks();
    int h = *hour;
    bool am = in.TakeWord(fs.TimeAMString) || in.TakeWord("AM");
    bool pm = !am && (in.TakeWord(fs.TimePMString) || in.TakeWord("PM"));
    if (am || pm) {
        if (h < 1 || h > 12) return false;
        // 12 counts as 0 before the marker is applied: 12 AM gives 0, 12 PM gives 12 and 1 PM
        // gives 13. Without a marker the hour stays as read, and EncodeTime limits it to 0 to 23.
        h = h % 12 + (pm ? 12 : 0);
    }
    in.SkipBlanks();
    try {
        result = EncodeTime(h, *minute, second, ms);
    } catch (const EConvertError&) {
        return false;
    }
    return true;
}

[[noreturn]] void NotValid(std::string_view text, const char* what) {
    throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

}  // namespace

TDateTime StrToDate(std::string_view text) {
    return StrToDate(text, FormatSettings());
}

TDateTime StrToDate(std::string_view text, const TFormatSettings& settings) {
    Scanner in(text);
    TDateTime date = 0;
    // The end test refuses text left over after a valid date, so "2024/1/31 10:20" is an error
    // here but is accepted by StrToDateTime.
    if (!ScanDate(in, settings, date) || !in.AtEnd()) NotValid(text, "date");
    return date;
}

TDateTime StrToTime(std::string_view text) {
    return StrToTime(text, FormatSettings());
}

TDateTime StrToTime(std::string_view text, const TFormatSettings& settings) {
    Scanner in(text);
    TDateTime time = 0;
    if (!ScanTime(in, settings, time) || !in.AtEnd()) NotValid(text, "time");
    return time;
}

TDateTime StrToDateTime(std::string_view text) {
    return StrToDateTime(text, FormatSettings());
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings) {
    Scanner in(text);
    // The two parts stay separate until the end because the sign of the date decides how they
    // join. 1899-12-29 06:00 is -1 and 0.25, joined as -1.25, which Split takes apart into the
    // same day and time.
    TDateTime date = 0, time = 0;
    if (!ScanDate(in, settings, date)) NotValid(text, "date and time");
    // A date alone is enough and leaves the time at midnight. Once more text follows, it must be a
    // complete time that reaches the end.
    if (!in.AtEnd() && (!ScanTime(in, settings, time) || !in.AtEnd())) NotValid(text, "date and time");
    // Before the epoch the fraction counts away from zero.
    return date < 0 ? date - time : date + time;
}
