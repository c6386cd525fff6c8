// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the chat window for a look by eye, written to the folder named by
// CONVOWICK_SCREENSHOTS (skipped otherwise): a conversation in Cyrillic through the
// KOI8-R character set, and a returning visitor's earlier chats.
#include "chat_fixture.h"
#include "storage/sessiondb.h"
#include "util/utils.h"

#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// An empty value makes the test skip itself.
QString ShotDir()
{
    return qEnvironmentVariable("CONVOWICK_SCREENSHOTS");
}

// Fills a session with a conversation: the visitor writes KOI8-R, the operator's lines
// went out through the same character set.
TSession &Conversation(TChatRig &rig, int koi8)
{
    // The name and the visitor's lines are given as raw single-byte text and stored as is.
    TSession &s = rig.AddChat("s1", "\xE1\xCE\xCE\xC1 (Anna)", "anna@example.ru", "203.0.113.5");
    s.ParseRefer("http://www.google.com/search?q=delivery+moscow");
    s.CharSetIndex = koi8;
    s.AddChatPhrase(
        "0",
        "\xFA\xC4\xD2\xC1\xD7\xD3\xD4\xD7\xD5\xCA\xD4\xC5! \xF5 \xCD\xC5\xCE\xD1 \xD7\xCF\xD0\xD2\xCF\xD3 "
        "\xCF \xC4\xCF\xD3\xD4\xC1\xD7\xCB\xC5.",
        "20260313100100");
    // Unlike the visitor's lines, the operator's line is passed through BuildPhrase with the
    // chosen character set before it is stored.
    s.AddChatPhrase("op",
                    BuildPhrase({"\xC4\xE0, \xEA\xEE\xED\xE5\xF7\xED\xEE. \xD7\xE5\xEC \xEC\xEE\xE3\xF3 "
                                 "\xEF\xEE\xEC\xEE\xF7\xFC?"},
                                rig.CharSets, koi8),
                    "20260313100130");
    s.AddChatPhrase("0", "\xED\xCF\xD6\xCE\xCF \xCF\xD0\xCC\xC1\xD4\xC9\xD4\xD8 \xCB\xC1\xD2\xD4\xCF\xCA?",
                    "20260313100200");
    s.AddChatSystemPhrase(">>> Visitor is on page http://shop.example.ru/checkout", "20260313100210");
    // The visitor is marked as typing, so that state appears in the picture.
    s.GetChat()->VisitorTyping = "1";
    return s;
}

TEST(Screenshots, ChatWindowInCyrillicAndEarlierChats)
{
    if (ShotDir().isEmpty())
        GTEST_SKIP() << "CONVOWICK_SCREENSHOTS not set";
    // Before the rig opens the database, one earlier session from the same address is stored with
    // chat id 3 and three URL-encoded phrases. The window later offers these as the earlier chat.
    QTemporaryDir dbDir;
    const QString dbFile = dbDir.filePath(QStringLiteral("stats.db"));
    {
        TSessionDatabase db;
        db.DbOpenDatabase(dbFile);
        TDbSessionRow row;
        row.Ip = "203.0.113.5";
        row.SessionId = "old";
        row.TimeStamp = "20260210153000";
        db.DbSaveSession(row);
        db.DbUpdateSessionChatId("old", "20260210153000", 3, UrlEncode("Anna"));
        db.DbSavePhrase({3, UrlEncode("Anna"), UrlEncode("Do you ship to Kazan?"), "20260210153010"});
        db.DbSavePhrase({3, UrlEncode("op"), UrlEncode("Yes, within five days."), "20260210153040"});
        db.DbSavePhrase({3, UrlEncode("Anna"), UrlEncode("Thank you!"), "20260210153100"});
    }
    TChatRig rig(dbFile);
    int koi8 = 0;
    // Looks up KOI8-R by its file name. The index stays 0 when it is absent, and the assert then
    // stops the test; the same happens if it is listed first.
    for (int i = 0; i < rig.CharSets.GetCount(); ++i)
        if (rig.CharSets.GetCharset(i).GetFileName() == "koi8-r.chr")
            koi8 = i;
    ASSERT_GT(koi8, 0);
    TSession &s = Conversation(rig, koi8);
    TChatWindow *w = rig.Open(s);
    w->showNormal();
    TChatRig::Type(*w, QString::fromUtf8("\xD0\xA1\xD0\xBF\xD0\xB0\xD1\x81\xD0\xB8\xD0\xB1\xD0\xBE!"));
    // The picture is taken only after the earlier-chats button is enabled, so it shows the window
    // in that state.
    ASSERT_TRUE(TChatRig::WaitFor([&] { return w->EarlierChatsButton()->isEnabled(); }));
    QCoreApplication::processEvents();
    QDir().mkpath(ShotDir());
    ASSERT_TRUE(w->grab().save(ShotDir() + QStringLiteral("/chat-cyrillic.png")));

    w->EarlierChatsButton()->click();
    // One top-level item means the single chat stored above has been loaded.
    ASSERT_TRUE(TChatRig::WaitFor([&] { return w->EarlierChatsView()->topLevelItemCount() == 1; }));
    w->resize(760, 640);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->grab().save(ShotDir() + QStringLiteral("/chat-earlier-chats.png")));
}

} // namespace
