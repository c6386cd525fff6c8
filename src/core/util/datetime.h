// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console's local date-time value: a naive calendar date and time of day in the
// local clock, kept as whole milliseconds since the zero value 1899-12-30 00:00:00.
// Calendar arithmetic is exact (proleptic Gregorian) across years and centuries.
#include <compare>
#include <cstdint>

class QDateTime;

class TDateTime
{
public:
    constexpr TDateTime() = default;
    static constexpr TDateTime FromMilliseconds(int64_t ms) { return TDateTime(ms); }

    // Builds a value from its parts; no validation (see IsValidDate / IsValidTime).
    static TDateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                               int msec = 0);
    static bool IsValidDate(int year, int month, int day);
    static bool IsValidTime(int hour, int minute, int second, int msec);

    // Conversions to and from Qt's value (local time).
    static TDateTime FromQDateTime(const QDateTime &value);
    QDateTime ToQDateTime() const;

    struct Parts
    {
        int year, month, day, hour, minute, second, msec;
    };
    Parts Decode() const;

    constexpr int64_t Milliseconds() const { return m_ms; }
    constexpr TDateTime AddMilliseconds(int64_t ms) const { return TDateTime(m_ms + ms); }
    constexpr TDateTime AddSeconds(int64_t s) const { return TDateTime(m_ms + s * 1000); }
    constexpr auto operator<=>(const TDateTime &) const = default;

private:
    constexpr explicit TDateTime(int64_t ms) : m_ms(ms) {}
    int64_t m_ms = 0;
};

// The local clock, injectable so that durations, time-outs and day changes can be
// tested without waiting. Pass a TClock& down; do not reach for a global.
class TClock
{
public:
    virtual ~TClock() = default;
    virtual TDateTime Now() const;
};
