// SPDX-License-Identifier: GPL-3.0-or-later
// Command dumps (debug level 1): private files, no secrets, one file per command even
// within one second.
#include "exchange/pollrequest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

TEST(CommandDump, DumpsArePrivateMaskedAndNeverReplaced)
{
    QTemporaryDir dir;
    // The test creates debug/1 and switches the working directory to the temporary folder, so the
    // dumps land inside it; they are then looked for in debug.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("debug/1")));
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // A umask of 0 makes the 0600 mode checked below come from the dump code itself, not from the
    // process mask.
    const mode_t oldMask = ::umask(0);
    // All three dumps are written in one quick loop, normally within one second, yet each must get
    // its own file.
    for (int i = 0; i < 3; ++i)
        DumpCommandVars({"session=s" + std::to_string(i), "user=op", "pass=5ebe2294ecd0e0f08eab7690d2a6ee69",
                         "PHPSESSID=0123456789abcdef"},
                        "-acceptchat.txt");
    ::umask(oldMask);
    // The working directory is restored before any assertion can end the test.
    QDir::setCurrent(old);

    const QDir debug(dir.filePath(QStringLiteral("debug")));
    // The pattern allows extra text between "-acceptchat" and ".txt" in each file name.
    const QStringList dumps = debug.entryList({QStringLiteral("*-acceptchat*.txt")}, QDir::Files);
    ASSERT_EQ(dumps.size(), 3) << dumps.join(QLatin1Char(' ')).toStdString();
    QByteArray all;
    for (const QString &name : dumps) {
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(debug.filePath(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
        QFile f(debug.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        all += f.readAll();
    }
    for (const char *session : {"session=s0", "session=s1", "session=s2"})
        EXPECT_TRUE(all.contains(session)) << session;
    // Neither the password digest nor the PHPSESSID value may appear. The session id is shown only
    // as stars.
    EXPECT_FALSE(all.contains("5ebe2294"));
    EXPECT_FALSE(all.contains("0123456789abcdef"));
    EXPECT_TRUE(all.contains("PHPSESSID=********"));
}
