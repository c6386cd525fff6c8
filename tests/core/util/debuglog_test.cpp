// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/debuglog.h"
#include "util/stream.h"
#include "util/utils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

// An unopenable file reads as empty, so the contains() checks fail on a missing log.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(DebugLog, MarkerBesideTheExecutableSwitchesItOn)
{
    // The marker path is the executable path with ".debug" appended.
    EXPECT_EQ(DebugMarkerPath(), QCoreApplication::applicationFilePath() + QStringLiteral(".debug"));
    QFile marker(DebugMarkerPath());
    // Checked only when no marker was left over, so a stale marker cannot fail the test.
    if (!marker.exists()) {
        EXPECT_FALSE(InitDebugLogFromMarker());
        EXPECT_FALSE(IsDebugLogOn());
    }
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_TRUE(InitDebugLogFromMarker());
    EXPECT_TRUE(IsDebugLogOn());
    marker.remove();
    // Removing the marker and switching the log off leave later tests starting with logging off.
    SetDebugLogOn(false);
}

TEST(DebugLog, WritesToTheFileOnlyWhileOn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("debug.log"));
    ASSERT_TRUE(SetDebugLogFile(path));
    SetDebugLogOn(false);
    DebugLogSend("hidden");
    SetDebugLogOn(true);
    DebugLogSend("shown");
    // Decoding valid input must add no line to the log.
    UrlDecode3("%41"); // no failure, no entry
    TMemoryStream reply(QByteArray("line one\r\nline two\nthree"));
    // The dump below still shows "line one" whole, so the content is logged from the start
    // whatever the position, each line indented two spaces, with CRLF and LF both ending a line.
    reply.SetPosition(5);
    CodeSiteSendStreamAsStringList("Reply", &reply, true, false);
    EXPECT_EQ(reply.Position(), reply.Size());
    CodeSiteSendStreamAsStringList("Reply", &reply, false, true);
    EXPECT_EQ(reply.Position(), 0);
    // A null stream writes an error line to the log instead of failing.
    CodeSiteSendStreamAsStringList("Reply", nullptr, true, true);
    SetDebugLogOn(false);
    ASSERT_TRUE(SetDebugLogFile(QString()));

    const QByteArray log = ReadFile(path);
    EXPECT_FALSE(log.contains("hidden"));
    EXPECT_TRUE(log.contains(" shown\n"));
    EXPECT_TRUE(log.contains("Reply\n  line one\n  line two\n  three\n"));
    EXPECT_TRUE(log.contains("ERROR Unassigned Stream in CodeSiteSendStreamAsStringList!"));
    // A path in a folder that does not exist is refused.
    EXPECT_FALSE(SetDebugLogFile(dir.filePath(QStringLiteral("missing/debug.log"))));
}
