// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/manualclock.h"
#include "util/utils.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

// Shorthand whose time fields default to midnight.
TDateTime DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return TDateTime::FromParts(y, mo, d, h, mi, s, ms);
}

} // namespace

TEST(DateTime, PartsRoundTripAcrossCenturiesAndLeapDays)
{
    // The list covers dates before the zero point (1600), the leap day of 1600 and 2000, and the
    // non-leap year 1900.
    for (const auto &p :
         {TDateTime::Parts{1899, 12, 30, 0, 0, 0, 0}, TDateTime::Parts{1600, 2, 29, 23, 59, 59, 999},
          TDateTime::Parts{1900, 3, 1, 12, 0, 0, 1}, TDateTime::Parts{2000, 2, 29, 1, 2, 3, 4},
          TDateTime::Parts{2100, 12, 31, 0, 0, 0, 0}, TDateTime::Parts{1700, 1, 1, 5, 6, 7, 8}}) {
        const TDateTime v = DT(p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec);
        const auto q = v.Decode();
        EXPECT_EQ(std::tie(q.year, q.month, q.day, q.hour, q.minute, q.second, q.msec),
                  std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec))
            << p.year << "-" << p.month << "-" << p.day;
    }
    // The zero point is 1899-12-30 at midnight, the value of a default TDateTime.
    EXPECT_EQ(DT(1899, 12, 30).Milliseconds(), 0);
    // Half a day before the zero point is -43200000 ms.
    EXPECT_EQ(DT(1899, 12, 29, 12).Milliseconds(), -12 * 3600 * 1000);
    EXPECT_EQ(DT(1900, 1, 1).Milliseconds(), 2 * 86400000LL);
    // Days after 1900-02-28: 1900 is no leap year.
    EXPECT_EQ(DT(1900, 3, 1).Milliseconds() - DT(1900, 2, 28).Milliseconds(), 86400000LL);
    EXPECT_FALSE(TDateTime::IsValidDate(1900, 2, 29));
    EXPECT_TRUE(TDateTime::IsValidDate(2000, 2, 29));
    EXPECT_FALSE(TDateTime::IsValidDate(2006, 13, 7));
    EXPECT_FALSE(TDateTime::IsValidTime(24, 0, 0, 0));
}

TEST(DateTime, QDateTimeConversionAndClocks)
{
    const TDateTime v = DT(2006, 3, 7, 9, 5, 3, 45);
    // The QDateTime round trip keeps milliseconds.
    EXPECT_EQ(TDateTime::FromQDateTime(v.ToQDateTime()), v);
    TManualClock clock(v);
    clock.AdvanceSeconds(60);
    EXPECT_EQ(clock.Now(), DT(2006, 3, 7, 9, 6, 3, 45));
    // The system time is read first, so it cannot be later than TClock's, and the two must lie
    // within 5 s of each other.
    const TDateTime before = TDateTime::FromQDateTime(QDateTime::currentDateTime());
    const TDateTime now = TClock().Now();
    EXPECT_LE(before, now);
    EXPECT_LT(now.Milliseconds() - before.Milliseconds(), 5000);
}

TEST(TimeStamp, DateTimeToTimeStamp)
{
    // The stamp is yyyymmddhhmmss with the milliseconds dropped.
    EXPECT_EQ(DateTimeToTimeStamp(DT(2006, 3, 7, 9, 5, 3, 999), 0), "20060307090503");
    // The offset is subtracted, so 00:30 minus 3600 s falls on the previous day.
    EXPECT_EQ(DateTimeToTimeStamp(DT(2006, 1, 1, 0, 30), 3600), "20051231233000");
    EXPECT_EQ(DateTimeToTimeStamp(DT(2005, 12, 31, 23, 30), -3600), "20060101003000");
    // A default value stamps as the zero point.
    EXPECT_EQ(DateTimeToTimeStamp(TDateTime(), 0), "18991230000000");
    TManualClock clock(DT(2010, 5, 6, 7, 8, 9, 500));
    // The given clock is used, and its 500 ms are dropped.
    EXPECT_EQ(NowToTimestamp(clock, 7200), "20100506050809");
    // This overload reads the real clock, so only the length can be checked.
    EXPECT_EQ(NowToTimestamp(0).size(), 14u);
}

TEST(TimeStamp, TimeStampToDateTimeReadsTwoIndependentHalves)
{
    const struct
    {
        const char *text;
        int32_t offset;
        TDateTime expected;
    } cases[] = {
        {"20060307090503", 0, DT(2006, 3, 7, 9, 5, 3)},
        {"20060307090503", 7200, DT(2006, 3, 7, 11, 5, 3)},
        {"2006030709050345", 0, DT(2006, 3, 7, 9, 5, 3, 45)},
        {"20061307090503", 7200, TDateTime().AddSeconds(9 * 3600 + 5 * 60 + 3)},
        {"20060230090503", 0, TDateTime().AddSeconds(9 * 3600 + 5 * 60 + 3)},
        {"20060307", 0, DT(2006, 3, 7)},
        {"20060307", 60, DT(2006, 3, 7, 0, 1)},
        {"20060307250000", 0, DT(2006, 3, 7)},
        {"2006x307090503", 0, TDateTime().AddSeconds(9 * 3600 + 5 * 60 + 3)},
        {"200603070905xx", 0, DT(2006, 3, 7)},
        {"20060307090503xx", 0, DT(2006, 3, 7)},
        {"", 3600, TDateTime()},
        {"2006", 3600, TDateTime()},
        {"20051231233000", 3600, DT(2006, 1, 1, 0, 30)},
    };
    // The first eight characters give the date and the rest the time, each parsed on its own. A
    // bad date keeps only the time on the zero day and skips the offset, so month 13 with 7200
    // still gives 09:05:03. A bad or partial time keeps the date at midnight plus the offset, so
    // "20060307" with 60 gives 00:01.
    for (const auto &c : cases)
        EXPECT_EQ(TimeStampToDateTime(c.text, c.offset), c.expected) << c.text << " offset " << c.offset;
}

TEST(TimeStamp, RoundTripWithOffset)
{
    const TDateTime local = DT(2024, 2, 29, 23, 59, 59);
    // Offsets up to 86399 s push the stamp across a day boundary from a leap day, and reading back
    // must restore the value.
    for (const int32_t offset : {0, 1, -1, 3600, -43200, 86399})
        EXPECT_EQ(TimeStampToDateTime(DateTimeToTimeStamp(local, offset), offset), local) << offset;
}

TEST(TimeStamp, SecondsDifferenceAndTimeZone)
{
    const TDateTime a = DT(2006, 3, 7, 12, 0, 0);
    // The result is whole seconds, dropping the remainder, and does not depend on argument order.
    EXPECT_EQ(TimestampSecondsDiffrence(a, a.AddMilliseconds(1999)), 1);
    EXPECT_EQ(TimestampSecondsDiffrence(a.AddMilliseconds(1999), a), 1);
    // The span holds 36525 days (24 leap days from 1908 to 2004 plus 2000), which is more than an
    // int32 can hold.
    EXPECT_EQ(TimestampSecondsDiffrence(DT(1906, 1, 1), DT(2006, 1, 1)), 3155760000LL);

    const struct
    {
        int64_t ms;
        int32_t expected;
    } cases[] = {
        {(5 * 3600 + 59 * 60 + 59) * 1000LL + 700, 21599},
        {(12 * 3600 + 30 * 60) * 1000LL, 45000}, // 12.5 h rounds to the even 12
        {(11 * 3600 + 30 * 60) * 1000LL, 41400}, // 11.5 h rounds to 12, not more than 12
        {(12 * 3600 + 31 * 60) * 1000LL, 0},
        {(13 * 3600 + 30 * 60) * 1000LL, 0},
        {0, 0},
        {-3600 * 1000LL, 3600},
        {3155760000LL * 1000, 0},
    };
    // The difference comes out as whole seconds, dropping the 700 ms in the first case, and is
    // positive for both signs shown. Anything beyond 12.5 h, a century included, gives 0.
    for (const auto &c : cases)
        EXPECT_EQ(CalculateTimeZoneDiffrence(a.AddMilliseconds(c.ms), a), c.expected) << c.ms;
}

TEST(TimeStamp, SecondToTimeExtended)
{
    const struct
    {
        uint32_t seconds;
        const char *text;
    } cases[] = {
        {0, "0 Min "},
        {59, "0 Min "},
        {60, "1 Min "},
        {93784, "1 Days 2 Hours 3 Min "},
        {5184000, "1 Months 0 Min "},
        {5184000 + 86400 * 59 + 3600 * 23 + 59 * 60 + 59, "1 Months 59 Days 23 Hours 59 Min "},
        {4294967295u, "828 Months 30 Days 6 Hours 28 Min "},
    };
    // A month counts as 60 days (5184000 s). Days and hours show only when nonzero, minutes
    // always, and leftover seconds never. So 4294967295 s is 828 months, 30 days, 6 h and 28 min,
    // with 15 s unshown.
    for (const auto &c : cases)
        EXPECT_EQ(SecondToTimeExtended(c.seconds), c.text) << c.seconds;
}

TEST(TimeStamp, OffsetIsTakenFromTheValue)
{
    // The offset is subtracted from the value: 01:00 with +3600 stamps as 00:00, and with -3600 as
    // 02:00.
    EXPECT_EQ(DateTimeToTimeStamp(DT(2006, 1, 1, 1), 3600), "20060101000000");
    EXPECT_EQ(DateTimeToTimeStamp(DT(2006, 1, 1, 1), -3600), "20060101020000");
}
