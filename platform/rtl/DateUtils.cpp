#include "platform/rtl/DateUtils.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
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
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    days = static_cast<int64_t>(whole);
    ms = static_cast<int64_t>(std::llround(frac * kMsPerDay));
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        days += value < 0 ? -1 : 1;
    }
}

}  // namespace

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

TDateTime EncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        throw EConvertError("Invalid argument to date encode");
    return static_cast<double>(DaysFromCivil(year, month, day) - kEpochDays);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        throw EConvertError("Invalid argument to time encode");
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
}

namespace {

// The calendar date of a number of days since 1899-12-30; zeros before 0001-01-01.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    int64_t n = days + kEpochDays;  // days since 0001-01-01
    if (n < 0) {
        year = month = day = 0;
        return;
    }
    int64_t n400 = n / 146097, r = n % 146097;
    int64_t n100 = r / 36524;
    if (n100 == 4) n100 = 3;
    r -= n100 * 36524;
    int64_t n4 = r / 1461;
    r -= n4 * 1461;
    int64_t n1 = r / 365;
    if (n1 == 4) n1 = 3;
    r -= n1 * 365;
    year = static_cast<int>(n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1);
    // The days of the year before each month. A month has 28 to 31 days, so the 32-day month
    // that r falls in is the right one or the one before it.
    static const int kBefore[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                       {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
    const int* before = kBefore[IsLeapYear(year) ? 1 : 0];
    const int dayOfYear = static_cast<int>(r);
    int m = dayOfYear >> 5;
    if (dayOfYear >= before[m + 1]) ++m;
    month = m + 1;
    day = dayOfYear - before[m] + 1;
}

void TimeFromMs(int64_t ms, int& hour, int& minute, int& second, int& millisecond) {
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    millisecond = static_cast<int>(ms % 1000);
}

int DayOfWeekFromDays(int64_t days) {
    // 1899-12-30 was a Saturday (7).
    int64_t w = (days + 6) % 7;
    if (w < 0) w += 7;
    return static_cast<int>(w) + 1;
}

}  // namespace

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
        std::int64_t minute = -1;
        const char* names[2] = {nullptr, nullptr};
        long offset = 0;
        tm local{};
        bool Holds(std::int64_t m) const {
            return m == minute && names[0] == tzname[0] && names[1] == tzname[1] && offset == timezone;
        }
    };
    thread_local Kept kept;
    const std::int64_t minute = seconds - ((seconds % 60) + 60) % 60;
    tm local{};
    if (!kept.Holds(minute)) {
        const time_t start = static_cast<time_t>(minute);
        localtime_r(&start, &kept.local);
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

    T Read() {
        if (!faked_.load(std::memory_order_acquire)) return real_();
        std::lock_guard<std::mutex> hold(lock_);
        return fake_ ? fake_() : real_();
    }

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

uint64_t RealTicks() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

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

TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

// ---- writing -----------------------------------------------------------------------------------

namespace {

struct Parts {
    int year, month, day, hour, minute, second, ms, dow;
    bool hasTime;
};

Parts PartsOf(TDateTime value) {
    Parts p{};
    int64_t days, ms;
    Split(value, days, ms);
    CivilFromDays(days, p.year, p.month, p.day);
    TimeFromMs(ms, p.hour, p.minute, p.second, p.ms);
    p.dow = DayOfWeekFromDays(days);
    p.hasTime = p.hour || p.minute || p.second || p.ms;
    return p;
}

std::string Padded(int value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return digits;
}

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

class DateWriter {
  public:
    DateWriter(const Parts& parts, const TFormatSettings& settings) : p_(parts), fs_(settings) {}

    void Write(std::string_view format, int depth = 0) {
        bool twelve = UsesTwelveHours(format);
        bool afterHour = false;  // an m right after an hour means minutes
        size_t i = 0;
        while (i < format.size()) {
            char c = format[i];
            char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (c == '\'' || c == '"') {
                size_t end = format.find(c, i + 1);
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
            if (lower == 'a' && WriteMarker(format, i)) continue;
            size_t run = 1;
            while (i + run < format.size() &&
                   std::tolower(static_cast<unsigned char>(format[i + run])) == lower)
                ++run;
            if (!std::isalpha(static_cast<unsigned char>(c)) ||
                !WriteField(lower, run, twelve, afterHour, depth)) {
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
        int hour12 = p_.hour % 12 == 0 ? 12 : p_.hour % 12;
        int hour = twelve ? hour12 : p_.hour;
        switch (letter) {
            case 'y':
                out_ += run <= 2 ? Padded(p_.year % 100, 2) : Padded(p_.year, 4);
                return true;
            case 'm':
                if (afterHour && run <= 2) {
                    out_ += Padded(p_.minute, static_cast<int>(run));
                } else if (run <= 2) {
                    out_ += Padded(p_.month, static_cast<int>(run));
                } else {
                    out_ += (run == 3 ? fs_.ShortMonthNames
                                      : fs_.LongMonthNames)[static_cast<size_t>(p_.month - 1)];
                }
                return true;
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
        if (depth < 2) Write(format, depth + 1);
    }

    const Parts& p_;
    const TFormatSettings& fs_;
    std::string out_;
};

// A pattern read once into steps, for the patterns DateTimeToStr meets again and again: the fields
// with numbers and names, separators and other characters. Patterns with quotes, a 12-hour marker,
// nested formats or bytes beyond ASCII are left to DateWriter.
class CompiledPattern {
  public:
    // False when the pattern is not one of those.
    bool Compile(std::string_view format) {
        steps_.clear();
        bool afterHour = false;  // as DateWriter: an m right after an hour means minutes
        size_t i = 0;
        while (i < format.size()) {
            const char c = format[i];
            if (static_cast<unsigned char>(c) >= 0x80 || c == '\'' || c == '"') return false;
            const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower == 'a') return false;
            size_t run = 1;
            while (i + run < format.size() && (format[i + run] == c || (format[i + run] | 0x20) == lower)) ++run;
            Step step{kLiteral, c};
            if (c == '/') {
                step.kind = kDateSeparator;
            } else if (c == ':') {
                step.kind = kTimeSeparator;
            } else if (lower >= 'a' && lower <= 'z') {
                if (!FieldStep(lower, run, afterHour, step)) return false;
                if (step.kind != kLiteral) {
                    afterHour = lower == 'h';
                    steps_.push_back(step);
                    i += run;
                    continue;
                }
            }
            steps_.push_back(step);
            ++i;
        }
        return true;
    }

    // Numbers and separators gather in a small buffer that goes out in one append before a name
    // and at the end (Flush): a date costs a few appends, not one a character.
    class Output {
      public:
        explicit Output(std::string& out) : out_(out) {}
        // Room for the longest number: an int and its padding.
        char* Reserve() {
            if (used_ > sizeof buffer_ - 16) Flush();
            return buffer_ + used_;
        }
        void Wrote(char* end) { used_ = static_cast<size_t>(end - buffer_); }
        void Put(char c) {
            *Reserve() = c;
            ++used_;
        }
        void Put(const std::string& text) {
            Flush();
            out_ += text;
        }
        void Flush() {
            out_.append(buffer_, used_);
            used_ = 0;
        }

      private:
        std::string& out_;
        char buffer_[64];
        size_t used_ = 0;
    };

    void Write(Output& out, const Parts& p, const TFormatSettings& fs) const {
        for (const Step& step : steps_) {
            switch (step.kind) {
                case kLiteral: out.Put(step.width); break;
                case kDateSeparator: out.Put(fs.DateSeparator); break;
                case kTimeSeparator: out.Put(fs.TimeSeparator); break;
                case kYear2: Number(out, p.year % 100, 2); break;
                case kYear4: Number(out, p.year, 4); break;
                case kMonth: Number(out, p.month, step.width); break;
                case kMonthShort: out.Put(fs.ShortMonthNames[static_cast<size_t>(p.month - 1)]); break;
                case kMonthLong: out.Put(fs.LongMonthNames[static_cast<size_t>(p.month - 1)]); break;
                case kDay: Number(out, p.day, step.width); break;
                case kDayShort: out.Put(fs.ShortDayNames[static_cast<size_t>(p.dow - 1)]); break;
                case kDayLong: out.Put(fs.LongDayNames[static_cast<size_t>(p.dow - 1)]); break;
                case kHour: Number(out, p.hour, step.width); break;
                case kMinute: Number(out, p.minute, step.width); break;
                case kSecond: Number(out, p.second, step.width); break;
                case kMillisecond: Number(out, p.ms, step.width); break;
            }
        }
    }

  private:
    enum Kind : char {
        kLiteral, kDateSeparator, kTimeSeparator, kYear2, kYear4, kMonth, kMonthShort, kMonthLong,
        kDay, kDayShort, kDayLong, kHour, kMinute, kSecond, kMillisecond
    };
    struct Step {
        Kind kind;
        char width;  // digits at least; the character itself for a literal
    };

    // The step of `run` copies of a letter as DateWriter::WriteField writes it; a literal for a
    // letter that is no field; false for a nested format.
    static bool FieldStep(char letter, size_t run, bool afterHour, Step& step) {
        const char upTo2 = run >= 2 ? 2 : 1;
        switch (letter) {
            case 'y': step = {run <= 2 ? kYear2 : kYear4, 0}; return true;
            case 'm':
                if (run <= 2) step = {afterHour ? kMinute : kMonth, static_cast<char>(run)};
                else step = {run == 3 ? kMonthShort : kMonthLong, 0};
                return true;
            case 'd':
                if (run >= 5) return false;
                if (run <= 2) step = {kDay, static_cast<char>(run)};
                else step = {run == 3 ? kDayShort : kDayLong, 0};
                return true;
            case 'h': step = {kHour, upTo2}; return true;
            case 'n': step = {kMinute, upTo2}; return true;
            case 's': step = {kSecond, upTo2}; return true;
            case 'z': step = {kMillisecond, static_cast<char>(run >= 3 ? 3 : 1)}; return true;
            case 't':
            case 'c': return false;
            default: return true;  // stays the literal
        }
    }

    // The number with at least `width` digits, as Padded writes it (zeros first, before a sign).
    static void Number(Output& out, int value, int width) {
        // The digits go by pairs, from the last: a date's fields are written again and again.
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        char* at = out.Reserve();
        if (value >= 0 && value < 100 && width <= 2) {  // months, days and the fields of a time
            if (value < 10 && width < 2) {
                *at++ = static_cast<char>('0' + value);
            } else {
                std::memcpy(at, kPairs + 2 * value, 2);
                at += 2;
            }
        } else if (value >= 0 && value < 10000) {  // every field of the years 0 to 9999
            int count = value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : 4;
            for (int i = count; i < width; ++i) *at++ = '0';
            at += count;
            char* digit = at;
            for (; count >= 2; count -= 2, value /= 100) {
                digit -= 2;
                std::memcpy(digit, kPairs + 2 * (value % 100), 2);
            }
            if (count) *--digit = static_cast<char>('0' + value);
        } else {
            char digits[12];
            const int count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
            for (int i = count; i < width; ++i) *at++ = '0';
            at = std::copy(digits, digits + count, at);
        }
        out.Wrote(at);
    }

    std::vector<Step> steps_;
};

// The short date and long time patterns of the last settings this thread wrote a date-time with.
struct DateTimePatterns {
    std::string shortDate, longTime;
    CompiledPattern date, time;
    bool read = false;      // shortDate and longTime are set
    bool compiled = false;  // both compiled
};

}  // namespace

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

void AppendDateTime(std::string& out, TDateTime value, const TFormatSettings& settings) {
    thread_local DateTimePatterns patterns;
    if (!patterns.read || patterns.shortDate != settings.ShortDateFormat ||
        patterns.longTime != settings.LongTimeFormat) {
        patterns.shortDate = settings.ShortDateFormat;
        patterns.longTime = settings.LongTimeFormat;
        patterns.read = true;
        patterns.compiled = patterns.date.Compile(patterns.shortDate) && patterns.time.Compile(patterns.longTime);
    }
    if (!patterns.compiled) {
        out += DateTimeToStr(value, settings);
        return;
    }
    const Parts parts = PartsOf(value);
    CompiledPattern::Output text(out);
    patterns.date.Write(text, parts, settings);
    if (parts.hasTime) {
        text.Put(' ');
        patterns.time.Write(text, parts, settings);
    }
    text.Flush();
}
std::string DateToStr(TDateTime value) {
    return DateToStr(value, FormatSettings());
}
std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("ddddd", value, settings);
}
std::string TimeToStr(TDateTime value) {
    return TimeToStr(value, FormatSettings());
}
std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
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

bool ScanDate(Scanner& in, const TFormatSettings& fs, TDateTime& result) {
    std::vector<int> numbers;
    int yearDigits[3] = {0, 0, 0};
    in.SkipBlanks();
    do {
        in.SkipBlanks();
        int digits = 0;
        std::optional<int> n = in.Number(&digits);
        if (!n) return false;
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
        if (digits <= 2 && fs.TwoDigitYearCenturyWindow > 0) {
            int base = currentYear - fs.TwoDigitYearCenturyWindow;
            year += base / 100 * 100;
            if (year < base) year += 100;
        }
    }
    try {
        result = EncodeDate(year, month, day);
    } catch (const EConvertError&) {
        return false;
    }
    return true;
}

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
            ms = *z * (digits == 1 ? 100 : digits == 2 ? 10 : 1);
        }
    }
    in.SkipBlanks();
    int h = *hour;
    bool am = in.TakeWord(fs.TimeAMString) || in.TakeWord("AM");
    bool pm = !am && (in.TakeWord(fs.TimePMString) || in.TakeWord("PM"));
    if (am || pm) {
        if (h < 1 || h > 12) return false;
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
    TDateTime date = 0, time = 0;
    if (!ScanDate(in, settings, date)) NotValid(text, "date and time");
    if (!in.AtEnd() && (!ScanTime(in, settings, time) || !in.AtEnd())) NotValid(text, "date and time");
    // Before the epoch the fraction counts away from zero.
    return date < 0 ? date - time : date + time;
}
