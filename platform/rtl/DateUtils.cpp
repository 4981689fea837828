#include "platform/rtl/DateUtils.h"

#include <cmath>
#include <string>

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

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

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

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int64_t days, ms;
    Split(value, days, ms);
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
    month = 1;
    while (r >= DaysInMonth(year, month)) r -= DaysInMonth(year, month++);
    day = static_cast<int>(r) + 1;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
    int64_t days, ms;
    Split(value, days, ms);
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    millisecond = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    // 1899-12-30 was a Saturday (7).
    int64_t w = (days + 6) % 7;
    if (w < 0) w += 7;
    return static_cast<int>(w) + 1;
}
