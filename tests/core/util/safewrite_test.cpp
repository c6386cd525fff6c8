// SPDX-License-Identifier: GPL-3.0-or-later
// A write that fails half-way (a full disk, a file-size limit) must leave the old file
// as it was and be reported, for the ini files and for SaveStringToFile alike.
#include "util/inifile.h"
#include "util/safewrite.h"
#include "util/utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>

#include <sys/mount.h>
#include <sys/resource.h>

namespace {

const QByteArray kOld = "[MainSettings]\nServerName=example.org\n";

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The ways our code replaces a file; each must throw and keep the old file.
struct TWriter
{
    const char *name;
    std::function<void(const QString &path)> write;
};

// Smaller than Qt's write buffer, as settings files are: the failure then shows only at the flush.
const std::string kBig(4 * 1024, 'x');

const TWriter kWriters[] = {
    {"TIniFile::WriteString",
     [](const QString &path) {
         TIniFile ini(path);
         ini.WriteString("MainSettings", "RequestText", kBig);
     }},
    {"TIniFile batch",
     [](const QString &path) {
         TIniFile ini(path);
         TIniFile::TBatch batch(ini);
         ini.WriteString("MainSettings", "A", kBig);
         ini.WriteString("MainSettings", "B", "1");
         batch.Commit();
     }},
    {"SaveStringToFile", [](const QString &path) { SaveStringToFile(kBig, path); }},
};

void ExpectRefusedAndKept(const QString &path)
{
    for (const TWriter &w : kWriters) {
        SCOPED_TRACE(w.name);
        Put(path, kOld);
        EXPECT_THROW(w.write(path), std::runtime_error);
        EXPECT_EQ(ReadAll(path), kOld);
        // No temporary file is left behind to fill the disk further.
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(),
                  QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("filler*")}).size() + 1);
    }
}

} // namespace

// A real full disk: a small tmpfs, filled up. Mounting needs the right to mount.
TEST(SafeWriteTest, FullTmpfsKeepsTheOldFileAndReportsTheFailure)
{
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    if (::mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root or CAP_SYS_ADMIN)";
    struct TUnmount
    {
        QString at;
        ~TUnmount() { ::umount(at.toLocal8Bit().constData()); }
    } unmount{mountPoint};

    const QString path = QDir(mountPoint).filePath(QStringLiteral("config.ini"));
    Put(path, kOld);
    // Fill what is left, so that the new contents find no room.
    QFile filler(QDir(mountPoint).filePath(QStringLiteral("filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    filler.close();
    ExpectRefusedAndKept(path);

    // With room again the same writes go through.
    QFile::remove(filler.fileName());
    Put(path, kOld);
    TIniFile ini(path);
    EXPECT_NO_THROW(ini.WriteString("MainSettings", "RequestText", kBig));
    EXPECT_EQ(ini.ReadString("MainSettings", "ServerName", ""), "example.org");
}

// The same failure without mounting: a file-size limit makes the write fail part-way,
// as a full disk does.
TEST(SafeWriteTest, FileSizeLimitKeepsTheOldFileAndReportsTheFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stats.ini"));
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ExpectRefusedAndKept(path);
    QString error;
    EXPECT_FALSE(WriteFileAtomically(path, QByteArray(3000, 'y'), true, &error));
    EXPECT_FALSE(error.isEmpty());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ReadAll(path), kOld);
}
