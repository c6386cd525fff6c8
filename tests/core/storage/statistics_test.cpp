// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/statistics.h"
#include "support/manualclock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace {

// Fixture with a stats.ini path in a temporary folder and a manual clock set to noon on
// 2026-03-14.
class StatisticTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("stats.ini"));
    }
    void WriteFile(const QByteArray &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray ReadFile()
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Builds a full [Statistic] section. The day and the today and total traffic are given, while
    // chats and time are fixed at 2/60 for today and 20/600 in total.
    QByteArray Stored(const char *day, const char *today = "100", const char *total = "1000")
    {
        return QByteArray("[Statistic]\nTodayTraffic=") + today +
               "\nTodayChats=2\nTodayTime=60\nLastDayUpdated=" + day + "\nTotalTraffic=" + total +
               "\nTotalChats=20\nTotalTime=600\n";
    }

    QTemporaryDir dir;
    QString path;
    TManualClock clock{TDateTime::FromParts(2026, 3, 14, 12, 0, 0)};
};

TEST_F(StatisticTest, StoredTodayCountsAreTakenOnlyOnTheirOwnDay)
{
    const struct
    {
        const char *day;
        bool todayKept;
    } cases[] = {
        {"2026-03-14", true},  {"2026-03-13", false}, // yesterday
        {"2026-03-15", false},                        // the clock was set back
        {"", false},           {"not a date", false},
    };
    for (const auto &c : cases) {
        WriteFile(Stored(c.day));
        TStatistic stats(path, clock);
        EXPECT_EQ(stats.GetTodayTraffic(), c.todayKept ? 100u : 0u) << c.day;
        EXPECT_EQ(stats.GetTodayChats(), c.todayKept ? 2 : 0) << c.day;
        EXPECT_EQ(stats.GetTodayTime(), c.todayKept ? 60u : 0u) << c.day;
        EXPECT_EQ(stats.GetTotalTraffic(), 1000u) << c.day;
        EXPECT_EQ(stats.GetTotalChats(), 20) << c.day;
        EXPECT_EQ(stats.GetTotalTime(), 600u) << c.day;
        // Session counts start at zero whatever the file holds.
        EXPECT_EQ(stats.GetSessionTraffic(), 0u);
    }

    // A count that is no whole number reads as 0; a missing file gives zeros.
    WriteFile(Stored("2026-03-14", "lots", "12x"));
    TStatistic damaged(path, clock);
    EXPECT_EQ(damaged.GetTodayTraffic(), 0u);
    EXPECT_EQ(damaged.GetTotalTraffic(), 0u);
    EXPECT_EQ(damaged.GetTodayChats(), 2);
}

TEST_F(StatisticTest, CountsFollowTheDayAcrossMidnight)
{
    // none.ini does not exist, so every count starts at zero.
    TStatistic stats(dir.filePath(QStringLiteral("none.ini")), clock);
    clock.Set(TDateTime::FromParts(2026, 3, 14, 23, 59, 59));
    stats.IncreaseTraffic(500);
    stats.IncreaseChats(1);
    stats.IncreaseTime(1);
    clock.Set(TDateTime::FromParts(2026, 3, 15, 0, 0, 1));
    // Nothing watches the clock: the counts stay with the old day until read or increased.
    stats.IncreaseTime(1);
    // Increasing the time after midnight first moves the counts to the new day. Today's time is
    // then 1, today's traffic and chats are 0, and session and total counts keep both seconds.
    EXPECT_EQ(stats.GetTodayTime(), 1u);
    EXPECT_EQ(stats.GetTodayTraffic(), 0u);
    EXPECT_EQ(stats.GetTodayChats(), 0);
    EXPECT_EQ(stats.GetSessionTime(), 2u);
    EXPECT_EQ(stats.GetTotalTime(), 2u);
    EXPECT_EQ(stats.GetSessionTraffic(), 500u);
    EXPECT_EQ(stats.GetTotalChats(), 1);
    EXPECT_EQ(stats.GetDay(), TDateTime::FromParts(2026, 3, 15));
}

TEST_F(StatisticTest, SaveWritesSevenKeysInOrderAsSigned32BitNumbers)
{
    {
        TStatistic stats(path, clock);
        // 3000000000 is above the signed 32-bit maximum, so it is written as 3000000000 -
        // 4294967296 = -1294967296.
        stats.IncreaseTraffic(3000000000u);
        stats.IncreaseChats(3);
        stats.IncreaseTime(42);
    } // destruction saves
    const QByteArray text = ReadFile();
    const char *keys[] = {
        "TodayTraffic=-1294967296", "TodayChats=3", "TodayTime=42", "LastDayUpdated=2026-03-14",
        "TotalTraffic=-1294967296", "TotalChats=3", "TotalTime=42"};
    // Each key must be found after the one before it, starting from the section header, which
    // fixes the order of all seven.
    qsizetype at = text.indexOf("[Statistic]");
    ASSERT_GE(at, 0) << text.constData();
    for (const char *key : keys) {
        const qsizetype next = text.indexOf(key);
        EXPECT_GT(next, at) << key << "\n" << text.constData();
        at = next;
    }

    TStatistic again(path, clock);
    // The negative stored value reads back as the unsigned 3000000000.
    EXPECT_EQ(again.GetTodayTraffic(), 3000000000u);
    EXPECT_EQ(again.GetTotalTraffic(), 3000000000u);
    EXPECT_EQ(again.GetTotalChats(), 3);
    // A save without change rewrites all seven keys the same way.
    QFile::remove(path);
    again.Save();
    EXPECT_EQ(ReadFile(), text);
}

TEST_F(StatisticTest, TrafficPastThirtyTwoBitsWrapsInsteadOfFailing)
{
    WriteFile(Stored("2026-03-14", "-2", "-2")); // 4294967294 bytes
    TStatistic stats(path, clock);
    EXPECT_EQ(stats.GetTotalTraffic(), 4294967294u);
    EXPECT_NO_THROW(stats.IncreaseTraffic(10));
    // 4294967294 + 10 = 4294967304, which wraps modulo 2^32 to 8. Today's count wraps the same
    // way, while the session count, started at 0, is just 10.
    EXPECT_EQ(stats.GetTotalTraffic(), 8u);
    EXPECT_EQ(stats.GetTodayTraffic(), 8u);
    EXPECT_EQ(stats.GetSessionTraffic(), 10u);
    stats.IncreaseChats(2147483647);
    stats.IncreaseChats(1);
    // Chats are signed: 2147483647 plus 1 is expected to wrap to the lowest 32-bit value.
    EXPECT_EQ(stats.GetSessionChats(), -2147483647 - 1);
}

TEST(StatisticDay, IsoTextAndTheShortDateOfTheLocaleReadAsTheSameDay)
{
    EXPECT_EQ(StatisticDayToText(TDateTime::FromParts(2026, 3, 14)), QStringLiteral("2026-03-14"));
    // Reading accepts ISO text or the short date of the given locale, with spaces trimmed. A
    // dotted date is not read in en_US, and an empty text is not read in any locale.
    const struct
    {
        const char *locale;
        const char *text;
        bool readable;
    } cases[] = {
        {"en_US", "2026-03-14", true}, {"en_US", " 3/14/26 ", true}, {"de_DE", "14.03.26", true},
        {"ru_RU", "14.03.2026", true}, {"en_US", "14.03.26", false}, {"C", "", false},
    };
    for (const auto &c : cases) {
        TDateTime day;
        const QLocale locale{QString::fromLatin1(c.locale)};
        EXPECT_EQ(StatisticDayFromText(QString::fromLatin1(c.text), &day, locale), c.readable) << c.text;
        if (c.readable) {
            EXPECT_EQ(day, TDateTime::FromParts(2026, 3, 14)) << c.locale << " " << c.text;
        }
        // What a locale writes, it reads back as the same day.
        const QString written = locale.toString(QDate(2031, 12, 31), QLocale::ShortFormat);
        ASSERT_TRUE(StatisticDayFromText(written, &day, locale)) << written.toStdString();
        EXPECT_EQ(day, TDateTime::FromParts(2031, 12, 31)) << written.toStdString();
    }
}

} // namespace
