// SPDX-License-Identifier: GPL-3.0-or-later
// Statistics are saved while the console runs, and a save that fails is reported.
#include "storage/statistics.h"
#include "support/manualclock.h"
#include "util/datetime.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

template <class F> bool WaitFor(F &&done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(StatisticsAutosave, SavedWhileRunningAndFailuresReported)
{
    QTemporaryDir dir;
    TManualClock clock;
    const QString path = dir.filePath(QStringLiteral("stats.ini"));
    std::vector<std::string> reports;
    {
        TStatistic stats(path, clock);
        stats.StartAutosave([&](const std::string &m) { reports.push_back(m); },
                            std::chrono::milliseconds(20));
        stats.IncreaseTraffic(1234);
        // Saved without the object going away, as a crash would leave it.
        ASSERT_TRUE(WaitFor([&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("TotalTraffic=1234");
        }));
        EXPECT_TRUE(reports.empty());
    }

    // A file that cannot be written: the failure reaches the report, also at the end.
    const QString blocked = dir.filePath(QStringLiteral("blocked.ini"));
    ASSERT_TRUE(QDir().mkpath(blocked)); // a folder where the file should be
    {
        TStatistic stats(blocked, clock);
        stats.StartAutosave([&](const std::string &m) { reports.push_back(m); },
                            std::chrono::milliseconds(20));
        ASSERT_TRUE(WaitFor([&] { return !reports.empty(); }));
        EXPECT_EQ(reports.front().rfind("The statistics were not saved: ", 0), 0u) << reports.front();
        EXPECT_FALSE(stats.SaveAndReport());
        reports.clear();
    }
    EXPECT_EQ(reports.size(), 1u); // the save at the end
}

} // namespace
