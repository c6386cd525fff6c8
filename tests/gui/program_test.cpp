// SPDX-License-Identifier: GPL-3.0-or-later
// The console as a program: start-up with and without a login, orderly shutdown on
// SIGTERM, and the faults it must report instead of crashing.
#include "console_fixture.h"

#include "util/inifile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct TRun
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString errors;
};

QProcessEnvironment Headless(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("xdg")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(home).filePath(QStringLiteral("run")));
    QDir(home).mkpath(QStringLiteral("run"));
    return env;
}

// Runs the console on the profile; with `terminateAfterMs`, sends SIGTERM after that
// long, otherwise waits for it to end by itself.
TRun RunConsole(const QStringList &args, const QString &workdir, int terminateAfterMs = -1,
                const QString &program = QStringLiteral(CONVOWICK_BIN_DIR "/convowick"))
{
    QProcess process;
    process.setProcessEnvironment(Headless(workdir));
    process.setWorkingDirectory(workdir);
    process.start(program, args);
    TRun run;
    if (!process.waitForStarted(10000))
        return run;
    if (terminateAfterMs >= 0) {
        process.waitForFinished(terminateAfterMs);
        if (process.state() == QProcess::Running)
            ::kill(pid_t(process.processId()), SIGTERM);
    }
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

TEST(Program, WithoutALoginSaysSoAndQuitsCleanly)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("profile"));
    const TRun run = RunConsole({QStringLiteral("--home"), home}, dir.path());
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("No operator account"))) << run.errors.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(home).filePath(QStringLiteral("db/stats.db"))));
}

TEST(Program, TerminationSignalShutsDownInOrder)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("profile"));
    {
        TConsoleProfile profile(home);
        profile.profile.CreateFolder();
        profile.SetAccount("operator", "127.0.0.1:9");
        TIniFile ini(profile.profile.ConfigIniPath());
        ini.WriteInteger("MainFormFull", "Left", 33);
        ini.WriteInteger("MainFormFull", "WindowState", 2);
        ini.WriteBool("MainFormFull", "ActionPanelVisible", false);
        ini.WriteInteger("MainSettings", "ShowSplashScreen", 0);
    }
    const TRun run = RunConsole({QStringLiteral("--home"), home}, dir.path(), 2500);
    EXPECT_EQ(run.status, QProcess::NormalExit) << run.errors.toStdString();
    EXPECT_EQ(run.exitCode, 0);

    TIniFile config(QDir(home).filePath(QStringLiteral("config.ini")));
    EXPECT_TRUE(config.SectionExists("MainSettings"));
    EXPECT_EQ(config.ReadInteger("MainSettings", "RefreshInterval", 0), 15);
    EXPECT_EQ(config.ReadInteger("MainFormFull", "Left", 0), 33);
    EXPECT_EQ(config.ReadInteger("MainFormFull", "WindowState", 0), 2);
    EXPECT_FALSE(config.ReadBool("MainFormFull", "ActionPanelVisible", true));
    EXPECT_EQ(config.ReadInteger("VirtualStringTreeSimple", "Count", 0), 5);
    // The statistics counted the seconds it ran.
    TIniFile stats(QDir(home).filePath(QStringLiteral("stats.ini")));
    EXPECT_FALSE(stats.ReadSections().empty());
}

// SIGTERM while the window is still being made: the handler is in place before that, so
// the console finishes starting and then shuts down in order instead of being killed.
TEST(Program, TerminationDuringStartUpStillShutsDownInOrder)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("profile"));
    {
        TConsoleProfile profile(home);
        profile.profile.CreateFolder();
        profile.SetAccount("operator", "127.0.0.1:9");
        TIniFile(profile.profile.ConfigIniPath()).WriteInteger("MainSettings", "ShowSplashScreen", 0);
    }
    // A statistics file that cannot be written: the failure must show on stderr at exit.
    ASSERT_TRUE(QDir().mkpath(QDir(home).filePath(QStringLiteral("stats.ini"))));
    const QString db = QDir(home).filePath(QStringLiteral("db"));
    QProcess process;
    process.setProcessEnvironment(Headless(dir.path()));
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(CONVOWICK_BIN_DIR "/convowick"), {QStringLiteral("--home"), home});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The database folder is made while the main window is being created.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(db) && waited.elapsed() < 20000 && process.state() == QProcess::Running)
        QThread::usleep(200);
    ASSERT_TRUE(QFileInfo::exists(db));
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(TIniFile(QDir(home).filePath(QStringLiteral("config.ini"))).SectionExists("MainFormFull"));
    EXPECT_TRUE(errors.contains(QStringLiteral("The statistics were not saved"))) << errors.toStdString();
}

TEST(Program, FaultsGiveAClearMessageNotACrash)
{
    QTemporaryDir dir;
    // A profile folder below a plain file cannot be made.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TRun run =
        RunConsole({QStringLiteral("--home"), dir.filePath(QStringLiteral("file/profile"))}, dir.path());
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(run.errors.isEmpty());

    // A database that cannot be opened: the database layer's error, then a clean exit.
    const QString home = dir.filePath(QStringLiteral("profile"));
    ASSERT_TRUE(QDir().mkpath(QDir(home).filePath(QStringLiteral("db/stats.db"))));
    run = RunConsole({QStringLiteral("--home"), home}, dir.path());
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Failed to open database"))) << run.errors.toStdString();

    // A corrupt config.ini: the console still comes up and goes down. The character sets
    // come from beside the executable in the build tree; a copy of the program with none
    // anywhere near says so.
    const QString other = dir.filePath(QStringLiteral("other"));
    {
        TConsoleProfile profile(other);
        profile.profile.CreateFolder();
        profile.SetAccount("operator", "127.0.0.1:9");
    }
    QFile config(QDir(other).filePath(QStringLiteral("config.ini")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QByteArray("\x00\xff[Main\nRefreshInterval=abc\n\x01\x02=\n[", 30));
    config.close();
    run = RunConsole({QStringLiteral("--home"), other}, dir.path(), 1500);
    EXPECT_EQ(run.status, QProcess::NormalExit) << run.errors.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.errors.contains(QStringLiteral("charsets"))) << run.errors.toStdString();
    const QString lone = dir.filePath(QStringLiteral("lone/bin/convowick"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lone).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CONVOWICK_BIN_DIR "/convowick"), lone));
    run = RunConsole({QStringLiteral("--home"), other}, dir.path(), 1500, lone);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("charsets"))) << run.errors.toStdString();
}

TEST(Program, DemoRunsAgainstTheSimulatorAndEndsWithIt)
{
    if (!QFile::exists(QStringLiteral(CONVOWICK_BIN_DIR "/guestlens-sim")))
        GTEST_SKIP() << "guestlens-sim is not built";
    QTemporaryDir dir;
    const TRun run = RunConsole({QStringLiteral("--demo")}, dir.path(), 3000);
    EXPECT_EQ(run.status, QProcess::NormalExit) << run.errors.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains(QStringLiteral("simulator"))) << run.errors.toStdString();
}
