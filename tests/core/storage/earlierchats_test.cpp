// SPDX-License-Identifier: GPL-3.0-or-later
// A returning visitor's earlier chats: found by address and by a session id the server
// used again, never the current chat, newest first, with their lines decoded.
#include "storage/earlierchats.h"
#include "util/utils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class EarlierChats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = dir.filePath(QStringLiteral("db/stats.db"));
        db.DbOpenDatabase(path);
    }
    void AddChat(const std::string &ip, const std::string &sid, const std::string &ts, int32_t chatId,
                 const std::vector<std::pair<std::string, std::string>> &lines = {})
    {
        TDbSessionRow row;
        row.Ip = ip;
        row.SessionId = sid;
        row.TimeStamp = ts;
        db.DbSaveSession(row);
        db.DbUpdateSessionChatId(sid, ts, chatId, UrlEncode("Ann Lee"));
        int second = 10;
        for (const auto &[author, text] : lines)
            db.DbSavePhrase(
                {chatId, UrlEncode(author), UrlEncode(text), ts.substr(0, 12) + std::to_string(second++)});
    }

    QTemporaryDir dir;
    QString path;
    TSessionDatabase db;
};

TEST_F(EarlierChats, SameAddressOrReusedSessionIdButNeverTheCurrentChat)
{
    AddChat("192.0.2.7", "old1", "20260101100000", 11,
            {{"Ann Lee", "Hello there"}, {"demo", "Hi & welcome"}});
    AddChat("192.0.2.7", "old2", "20260201100000", 12, {{"Ann Lee", "Back again"}});
    AddChat("198.51.100.1", "now", "20260110100000", 13, {{"Ann Lee", "Same id, other address"}});
    AddChat("198.51.100.9", "other", "20260301100000", 14, {{"Bob", "Someone else"}});
    AddChat("192.0.2.7", "now", "20260301120000", 20); // the current chat
    AddChat("192.0.2.7", "nochat", "20260301110000", 0);

    const TVisitorKey key{"192.0.2.7", "now", 20};
    EXPECT_EQ(DbCountEarlierChats(db.Database(), key), 3);
    const std::vector<TEarlierChat> chats = DbGetEarlierChats(db.Database(), key);
    ASSERT_EQ(chats.size(), 3u);
    EXPECT_EQ(chats[0].ChatId, 12); // newest first
    EXPECT_EQ(chats[1].ChatId, 13);
    EXPECT_EQ(chats[2].ChatId, 11);
    EXPECT_EQ(chats[2].ChatName, "Ann Lee");
    ASSERT_EQ(chats[2].Lines.size(), 2u);
    EXPECT_EQ(chats[2].Lines[0].Author, "Ann Lee");
    EXPECT_EQ(chats[2].Lines[1].Phrase, "Hi & welcome");

    // No address and no id: nobody else's chats (rows without them are not this visitor).
    EXPECT_EQ(DbCountEarlierChats(db.Database(), TVisitorKey{"", "", 0}), 0);
    // A hostile id is a value, never SQL.
    EXPECT_EQ(DbCountEarlierChats(db.Database(), TVisitorKey{"x' OR 1=1 --", "' OR ''='", 0}), 0);
    // The line budget stops at the cap.
    EXPECT_EQ(DbGetEarlierChats(db.Database(), key, 20, 2)[0].Lines.size(), 1u);
}

TEST_F(EarlierChats, LookedUpOffTheWindowThreadWithAConnectionOfItsOwn)
{
    AddChat("192.0.2.7", "old1", "20260101100000", 11, {{"Ann Lee", "Hello there"}});
    std::optional<TEarlierChatsResult> result;
    QObject context;
    StartEarlierChatsLookup(path, TVisitorKey{"192.0.2.7", "now", 20}, true, &context,
                            [&](const TEarlierChatsResult &r) { result = r; });
    QElapsedTimer t;
    t.start();
    while (!result && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Error, "");
    EXPECT_EQ(result->Count, 1);
    ASSERT_EQ(result->Chats.size(), 1u);
    EXPECT_EQ(result->Chats[0].Lines[0].Phrase, "Hello there");

    // A missing file is an empty history, and is not created.
    const QString missing = dir.filePath(QStringLiteral("none/stats.db"));
    EXPECT_EQ(LookupEarlierChats(missing, TVisitorKey{"192.0.2.7", "", 0}, true).Count, 0);
    EXPECT_FALSE(QFile::exists(missing));
}

} // namespace
