// SPDX-License-Identifier: GPL-3.0-or-later
// The profile on a shared machine: under the loosest umask every folder the console
// makes is 0700 and every file 0600; files found with wider rights are narrowed.
#include "settings_folder.h"
#include "storage/accountstore.h"
#include "storage/profile.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "support/manualclock.h"
#include "util/datetime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

int Mode(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// Runs the test body under umask 000, the loosest a user can set.
class LooseUmask
{
public:
    LooseUmask() : m_old(::umask(0)) {}
    ~LooseUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

using FileModesTest = TSettingsFolderTest;

TEST_F(FileModesTest, ProfileFilesArePrivateUnderUmask000)
{
    LooseUmask umask;
    // The second argument true is passed as the test requires; the profile path sits two levels
    // below the temporary root, so the check of the intermediate "home" folder below is
    // meaningful.
    const TProfile profile(Path(QStringLiteral("home/profile")), true);
    ASSERT_TRUE(profile.CreateFolder());
    // The database folder is made private before the database opens, so the 0700 check for it
    // covers MakePrivateFolder and not only the files opened inside it.
    ASSERT_TRUE(MakePrivateFolder(profile.DbFolder()));
    {
        TSessionDatabase db;
        db.DbOpenDatabase(profile.DbPath());
        // A write makes SQLite open its write-ahead log and shared-memory index.
        db.Database().ExecSQL("CREATE TABLE t (x INTEGER);");
        db.Database().ExecSQL("INSERT INTO t VALUES (1);");
        TManualClock clock;
        TStatistic stats(profile.StatsIniPath(), clock);
        stats.IncreaseTraffic(10);
        stats.Save();
        // Saving the settings writes the config ini, and the account store opened from the profile
        // writes the account ini, so both appear in the table below.
        auto settings =
            std::make_unique<TSettings>(profile.ConfigIniPath(), "MainSettings", profile.OpenAccountStore());
        settings->SetOperatorLogin("op");
        settings->SaveSettings();

        // Each case pairs a path with the exact mode expected: 0700 for folders and 0600 for
        // files, including SQLite's -wal and -shm files.
        struct Case
        {
            QString path;
            int mode;
        } cases[] = {
            {profile.Folder(), 0700},
            {Path(QStringLiteral("home")), 0700},
            {profile.DbFolder(), 0700},
            {profile.DbPath(), 0600},
            {profile.DbPath() + QStringLiteral("-wal"), 0600},
            {profile.DbPath() + QStringLiteral("-shm"), 0600},
            {profile.StatsIniPath(), 0600},
            {profile.ConfigIniPath(), 0600},
            {profile.AccountIniPath(), 0600},
        };
        // The message prints the actual mode in octal, so a wrong 0644 shows as 644 rather than
        // 420; a missing path shows -1.
        for (const Case &c : cases)
            EXPECT_EQ(Mode(c.path), c.mode) << c.path.toStdString() << " " << std::oct << Mode(c.path);
        db.Close();
    }
    // After the database closes, every file left at the top of the profile folder, hidden ones
    // included, must still be 0600, which also catches files missing from the table.
    for (const QString &name : QDir(profile.Folder()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_EQ(Mode(QDir(profile.Folder()).filePath(name)), 0600) << name.toStdString();
}

TEST_F(FileModesTest, FilesFoundWithWiderRightsAreNarrowed)
{
    const QString account = Path(QStringLiteral("account.ini"));
    const QString stats = Path(QStringLiteral("stats.ini"));
    const QString db = Path(QStringLiteral("db/stats.db"));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("db"))));
    // Each file is written under the test's normal umask and then widened below, so the code under
    // test finds them already existing.
    for (const QString &path : {account, stats}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\nUserId=op\n");
    }
    {
        // The database is opened and closed once so that the file exists before it is widened to
        // 0666.
        TSessionDatabase fresh;
        fresh.DbOpenDatabase(db);
        fresh.Close();
    }
    for (const QString &path : {account, stats, db})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);

    auto settings = Settings(); // opening the store narrows it
    EXPECT_EQ(Mode(account), 0600);
    // Narrowing keeps the contents: the login written before the widening is still read back.
    EXPECT_EQ(settings->GetOperatorLogin(), "op");
    TManualClock clock;
    // A temporary statistic is saved at once, which is enough to narrow the stats file.
    TStatistic(stats, clock).Save();
    EXPECT_EQ(Mode(stats), 0600);
    TSessionDatabase again;
    again.DbOpenDatabase(db);
    EXPECT_EQ(Mode(db), 0600);
}

} // namespace
