// SPDX-License-Identifier: GPL-3.0-or-later
// The demo's temporary profiles: a killed run's folder is swept by the next demo; a
// running demo's folder is kept.
#include "gui/console/demoserver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <utime.h>

namespace {

QString MakeDemoFolder(const QString &base, const QString &name)
{
    const QString path = QDir(base).filePath(QStringLiteral("convowick-demo-") + name);
    QDir().mkpath(path);
    QFile marker(QDir(path).filePath(QStringLiteral("config.ini")));
    marker.open(QIODevice::WriteOnly);
    return path;
}

void WriteLockOfDeadProcess(const QString &folder)
{
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    gone.waitForFinished();
    const qint64 pid = gone.processId() > 0 ? gone.processId() : 999999;
    QFile lock(QDir(folder).filePath(QStringLiteral("demo.lock")));
    lock.open(QIODevice::WriteOnly);
    lock.write(QByteArray::number(pid) + "\nconvowick\n" + QSysInfo::machineHostName().toUtf8() + "\n");
}

void MakeOld(const QString &folder)
{
    const time_t old = QDateTime::currentDateTime().addSecs(-3600).toSecsSinceEpoch();
    const utimbuf times{old, old};
    ::utime(QFile::encodeName(folder).constData(), &times);
}

TEST(DemoProfile, KilledRunsAreSweptRunningOnesKept)
{
    QTemporaryDir temp;
    const QString dead = MakeDemoFolder(temp.path(), QStringLiteral("dead01"));
    WriteLockOfDeadProcess(dead);
    const QString oldUnlocked = MakeDemoFolder(temp.path(), QStringLiteral("old001"));
    MakeOld(oldUnlocked);
    const QString freshUnlocked = MakeDemoFolder(temp.path(), QStringLiteral("new001"));
    const QString other = QDir(temp.path()).filePath(QStringLiteral("something-else"));
    QDir().mkpath(other);
    MakeOld(other);

    // A demo that is running holds its lock, however long ago it started.
    auto running = std::make_unique<TDemoProfile>();
    QString error;
    ASSERT_TRUE(running->Create(&error, temp.path())) << error.toStdString();
    MakeOld(running->Path());

    EXPECT_FALSE(QDir(dead).exists());
    EXPECT_FALSE(QDir(oldUnlocked).exists());
    EXPECT_TRUE(QDir(freshUnlocked).exists()); // may be a demo that is just starting
    EXPECT_TRUE(QDir(other).exists());
    EXPECT_EQ(SweepStaleDemoProfiles(temp.path()), 0);
    EXPECT_TRUE(QDir(running->Path()).exists());

    const QString path = running->Path();
    {
        TDemoProfile second;
        ASSERT_TRUE(second.Create(&error, temp.path()));
        EXPECT_NE(second.Path(), path);
        EXPECT_TRUE(QDir(path).exists());
    }
    running.reset();
    EXPECT_FALSE(QDir(path).exists()); // a run's own folder goes with it
}

} // namespace
