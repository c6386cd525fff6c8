// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/datafiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A scratch tree laid out like an installation: prefix/bin, prefix/share/convowick,
// a profile and a working folder, each of which may hold the data file.
struct TDataTree
{
    QTemporaryDir root;
    QString bin, share, profile, work;
    QString savedCwd = QDir::currentPath();

    TDataTree()
    {
        bin = Make(QStringLiteral("prefix/bin"));
        share = Make(QStringLiteral("prefix/share/convowick"));
        profile = Make(QStringLiteral("profile"));
        work = Make(QStringLiteral("work"));
        QDir::setCurrent(work);
    }
    ~TDataTree() { QDir::setCurrent(savedCwd); }

    QString Make(const QString &relative)
    {
        const QString path = root.filePath(relative);
        QDir().mkpath(path);
        return QDir(path).canonicalPath();
    }
    static void Put(const QString &folder, const QString &relative)
    {
        const QString path = QDir(folder).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
    }
};

} // namespace

TEST(DataFiles, InstalledFolderIsShareBesideBin)
{
    EXPECT_EQ(InstalledDataFolder(QStringLiteral("/usr/bin")), QStringLiteral("/usr/share/convowick"));
    EXPECT_EQ(InstalledDataFolder(QStringLiteral("/opt/cw/bin/")), QStringLiteral("/opt/cw/share/convowick"));
}

TEST(DataFiles, FirstFolderHoldingTheFileWins)
{
    TDataTree t;
    const QString file = QStringLiteral("sounds/newsession.wav");
    EXPECT_TRUE(FindDataPath(file, t.profile, t.bin).isEmpty());

    // Each step puts the file into a folder that comes earlier in the search.
    for (const QString &folder : {t.share, t.bin, t.profile, t.work}) {
        TDataTree::Put(folder, file);
        EXPECT_EQ(FindDataPath(file, t.profile, t.bin), QDir(folder).filePath(file)) << folder.toStdString();
    }
}

TEST(DataFiles, FindsFoldersAndSkipsAMissingProfile)
{
    TDataTree t;
    TDataTree::Put(t.share, QStringLiteral("charsets/koi8-r.chr"));
    EXPECT_EQ(FindDataPath(QStringLiteral("charsets"), QString(), t.bin),
              QDir(t.share).filePath(QStringLiteral("charsets")));
    // The working folder listed once when the profile is the working folder.
    const QStringList folders = DataSearchFolders(t.work, t.bin);
    EXPECT_EQ(folders, (QStringList{t.work, t.bin, t.share}));
}
