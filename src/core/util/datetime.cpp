// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/datetime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// Days from 1970-01-01 to the zero value 1899-12-30.
constexpr int64_t kZeroDayFromUnix = -25'569;

// Rounds toward minus infinity, where C++ division truncates toward zero: FloorDiv(-1, 12) is -1,
// while -1 / 12 is 0. Dates before 1970 depend on this.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Proleptic Gregorian day number relative to 1970-01-01 (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // The year is counted from March, so February and its leap day come last and doy 0 is March 1.
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. Day 0 gives 1970-01-01 and day -25569 gives 1899-12-30.
void CivilFromDays(int64_t z, int &year, int &month, int &day)
{
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

TDateTime TDateTime::FromParts(int year, int month, int day, int hour, int minute, int second, int msec)
{
    // Months outside 1..12 roll into neighbouring years; days and times are added linearly.
    int64_t y = year;
    // Example: month 13 of 2020 gives m0 = 12, so y becomes 2021 and m0 becomes 0, which is
    // January 2021. Month 0 gives m0 = -1 and FloorDiv -1, which is December of the year before.
    int64_t m0 = static_cast<int64_t>(month) - 1;
    y += FloorDiv(m0, 12);
    m0 -= FloorDiv(m0, 12) * 12;
    // Days are not checked against the month. Day 31 of February adds 30 days to February 1 and
    // lands in March.
    const int64_t days = DaysFromCivil(y, m0 + 1, 1) + (static_cast<int64_t>(day) - 1) - kZeroDayFromUnix;
    const int64_t ms = days * kMsPerDay + static_cast<int64_t>(hour) * 3'600'000 +
                       static_cast<int64_t>(minute) * 60'000 + static_cast<int64_t>(second) * 1000 + msec;
    return TDateTime(ms);
}

bool TDateTime::IsValidDate(int year, int month, int day)
{
    // These are the lengths in a non-leap year; February gets 29 through IsLeapYear. Only years 1
    // to 9999 pass.
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const int last = (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
    return day <= last;
}

bool TDateTime::IsValidTime(int hour, int minute, int second, int msec)
{
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && msec >= 0 &&
           msec < 1000;
}

TDateTime::Parts TDateTime::Decode() const
{
    Parts p{};
    // Floor division keeps the time of day non-negative before the zero value. For example, -1 ms
    // gives days = -1 and rest = 86399999, which decodes as 1899-12-29 23:59:59.999.
    const int64_t days = FloorDiv(m_ms, kMsPerDay);
    int64_t rest = m_ms - days * kMsPerDay;
    CivilFromDays(days + kZeroDayFromUnix, p.year, p.month, p.day);
    p.hour = static_cast<int>(rest / 3'600'000);
    rest %= 3'600'000;
    p.minute = static_cast<int>(rest / 60'000);
    rest %= 60'000;
    p.second = static_cast<int>(rest / 1000);
    p.msec = static_cast<int>(rest % 1000);
    return p;
}

TDateTime TDateTime::FromQDateTime(const QDateTime &value)
{
    // The value is moved to local time and only its wall-clock fields are kept, so any zone or
    // offset information is lost.
    const QDateTime local = value.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return FromParts(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

QDateTime TDateTime::ToQDateTime() const
{
    const Parts p = Decode();
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec), Qt::LocalTime);
}

TDateTime TClock::Now() const
{
    // Virtual so that a test clock can return chosen values in place of the system's local time.
    return TDateTime::FromQDateTime(QDateTime::currentDateTime());
}
