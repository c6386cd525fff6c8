// SPDX-License-Identifier: GPL-3.0-or-later
// The debug log on a shared machine: private, without secrets, bounded in size, and
// with reply bodies kept off the terminal.
#include "util/debuglog.h"
#include "util/stream.h"
#include "util/utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Keeps only the permission bits of the mode (mask 07777, so 0600 compares directly) and gives -1
// when stat fails, so a missing file never passes a mode check.
int Mode(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// An unopenable file reads as empty, so a missing log fails the contains() checks instead of the
// test stopping early.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Filled by Capture while it is installed as the Qt message handler; the test clears it first and
// joins it afterwards to see what reached the terminal.
QStringList g_messages;

// Records the text only, dropping type and context, so nothing captured is printed.
void Capture(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_messages << text;
}

} // namespace

// Values after pass and PHPSESSID become eight asterisks up to ';', '&' or the line end, with '='
// or ": " as separator and PHPSESSID matched in any case; password and compass show that the key
// must match whole, and an empty value stays empty.
TEST(DebugLogSafety, SecretsAreMasked)
{
    struct Case
    {
        const char *text, *masked;
    } cases[] = {
        {"Set-Cookie: PHPSESSID=0123abcd; path=/", "Set-Cookie: PHPSESSID=********; path=/"},
        {"Cookie: PHPSESSID=0123abcd", "Cookie: PHPSESSID=********"},
        {"user=op&pass=5ebe2294&PHPSESSID=77&ts=1", "user=op&pass=********&PHPSESSID=********&ts=1"},
        {"pass=x\nphpsessid=y\r\nPHPSESSID: z", "pass=********\nphpsessid=********\r\nPHPSESSID: ********"},
        {"password=kept compass=kept PHPSESSID=", "password=kept compass=kept PHPSESSID="},
        {"nothing to hide", "nothing to hide"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MaskSecrets(c.text), c.masked) << c.text;
}

TEST(DebugLogSafety, LogIsPrivateMaskedRotatedAndBodiesStayOffTheTerminal)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("convowick.log"));
    {
        // An old log with wider rights is narrowed.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    }
    // A zero umask keeps the process mask from narrowing the file, so the 0600 checked below comes
    // from the log code itself; the old mask is put back once the log is closed.
    const mode_t oldMask = ::umask(0);
    // 2000 bytes is the size limit per file that the rotation checks below rely on.
    ASSERT_TRUE(SetDebugLogFile(path, 2000));
    SetDebugLogOn(true);
    g_messages.clear();
    // Installed only around the two sends, so only their terminal output is examined.
    const QtMessageHandler oldHandler = qInstallMessageHandler(Capture);
    DebugLogSend("Response Headers\r\nSet-Cookie: PHPSESSID=0123abcd; path=/");
    TMemoryStream reply(QByteArray("<gls><sn><sid>s1</sid></sn></gls>"));
    CodeSiteSendStreamAsStringList("Received content", &reply, true, true);
    qInstallMessageHandler(oldHandler);
    // The log created earlier with 0644 is now 0600.
    EXPECT_EQ(Mode(path), 0600);
    const QByteArray log = ReadFile(path);
    EXPECT_FALSE(log.contains("0123abcd"));
    EXPECT_TRUE(log.contains("PHPSESSID=********"));
    EXPECT_TRUE(log.contains("<gls><sn>")); // the body is in the file ...
    const QString terminal = g_messages.join(QLatin1Char('\n'));
    EXPECT_FALSE(terminal.contains(QStringLiteral("<gls>"))); // ... not on stderr
    EXPECT_FALSE(terminal.contains(QStringLiteral("0123abcd")));

    // Past the limit the log starts anew beside one old file.
    for (int i = 0; i < 200; ++i)
        DebugLogSend("line " + std::to_string(i) + " with some padding to fill the log faster");
    SetDebugLogOn(false);
    // An empty path closes the log, so the sizes below are final.
    ASSERT_TRUE(SetDebugLogFile(QString()));
    ::umask(oldMask);
    EXPECT_LE(QFileInfo(path).size(), 2000);
    // Two hundred lines of about 60 bytes make well over 2000 bytes, so rotation happened several
    // times; the old file holding more than 1500 bytes shows it was filled close to the limit
    // before being set aside.
    EXPECT_GT(QFileInfo(path + QStringLiteral(".1")).size(), 1500);
    EXPECT_LE(QFileInfo(path + QStringLiteral(".1")).size(), 2000);
    EXPECT_EQ(Mode(path), 0600);
    EXPECT_EQ(Mode(path + QStringLiteral(".1")), 0600);
    EXPECT_TRUE(ReadFile(path).contains("line 199 "));
    // Exactly the log and one ".1" file: older rotations are not kept as further files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

// UniqueFileName returns the name unchanged while it is free, then inserts "-2", "-3" before the
// extension as earlier names get taken; the saved dump is owner-only.
TEST(DebugLogSafety, DumpNamesNeverRepeat)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("20260101120000-acceptchat.txt"));
    EXPECT_EQ(UniqueFileName(name), name);
    SaveStringToFile("a", UniqueFileName(name));
    const QString second = UniqueFileName(name);
    EXPECT_EQ(second, dir.filePath(QStringLiteral("20260101120000-acceptchat-2.txt")));
    SaveStringToFile("b", second);
    EXPECT_EQ(UniqueFileName(name), dir.filePath(QStringLiteral("20260101120000-acceptchat-3.txt")));
    EXPECT_EQ(Mode(second), 0600);
}
