// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/sessiondb.h"

#include "model/sessions.h"
#include "util/utils.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Each test opens a fresh database under its own temporary folder, in a db subfolder that does not
// exist beforehand.
class SessionDbModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db.DbOpenDatabase(dir.filePath(QStringLiteral("db/stats.db")));
    }
    std::unique_ptr<TSession> NewSession(const std::string &id)
    {
        auto session = std::make_unique<TSession>(id);
        session->Ip = "10.1.2.3";
        session->Country = "FR";
        session->Visits = 2;
        // This start time is stored as S_Timestamp "20260314090507", in the form yyyyMMddhhmmss.
        session->StartTime = TDateTime::FromParts(2026, 3, 14, 9, 5, 7);
        return session;
    }
    TSQLiteTable Row(const std::string &id)
    {
        // The id is bound as a parameter, not spliced into the SQL.
        return db.Database().GetTable("SELECT * FROM sessionsTable WHERE SESSION=?", id);
    }
    QTemporaryDir dir;
    TSessionDatabase db;
};

TEST_F(SessionDbModelTest, SessionColumnsComeFromTheSession)
{
    auto plain = NewSession("p1");
    // An empty referrer and no pages store "Direct request" and "Unknown".
    plain->ParseRefer("");
    ASSERT_TRUE(db.DbSaveSession(*plain));
    TSQLiteTable t = Row("p1");
    ASSERT_EQ(t.Count(), 1);
    EXPECT_EQ(t.FieldAsString("first_page"), "Unknown");
    EXPECT_EQ(t.FieldAsString("s_refer"), "Direct request");
    EXPECT_EQ(t.FieldAsString("S_Timestamp"), "20260314090507");
    EXPECT_EQ(t.FieldAsString("IP"), "10.1.2.3");
    EXPECT_EQ(t.FieldAsString("COUNTRY"), "FR");
    EXPECT_EQ(t.FieldAsInteger("visits"), 2);

    auto referred = NewSession("p2");
    referred->ReferrerHost = "we\"ird\\host\t";
    referred->AddPage(std::make_unique<TPage>("http://shop.example.com/index.html", TDateTime(), "0"));
    referred->AddPage(std::make_unique<TPage>("http://shop.example.com/b.html", TDateTime(), "0"));
    ASSERT_TRUE(db.DbSaveSession(*referred));
    t = Row("p2");
    EXPECT_EQ(t.FieldAsString("first_page"), "http://shop.example.com/index.html");
    EXPECT_EQ(t.FieldAsString("s_refer"), "we\\\"ird\\\\host\\t");
    // Saving a session id that is already stored returns false.
    EXPECT_FALSE(db.DbSaveSession(*referred));
}

TEST_F(SessionDbModelTest, ChatIsRecordedOnceKnownAndRewrittenEveryTime)
{
    auto session = NewSession("c1");
    TChat &chat = session->CreateChat("operator1");
    chat.ChatId = 77;
    chat.AddAuthor("0", "Anna Maria");
    // The reader records the chat before the session is first saved: that changes
    // no row, and the session is stored with CHATID 0.
    db.DbUpdateSessionChatId(*session);
    db.DbSaveSession(*session);
    EXPECT_EQ(Row("c1").FieldAsInteger("CHATID"), 0);
    // Now that the row exists, the update sets CHATID 77, and the chat name is URL-encoded, so
    // "Anna Maria" becomes "Anna+Maria".
    db.DbUpdateSessionChatId(*session);
    TSQLiteTable t = Row("c1");
    EXPECT_EQ(t.FieldAsInteger("CHATID"), 77);
    EXPECT_EQ(t.FieldAsString("CHATNAME"), "Anna+Maria");
    db.DbUpdateSessionChatId(*session); // every update document rewrites the same values
    EXPECT_EQ(Row("c1").FieldAsString("CHATNAME"), "Anna+Maria");

    TPhrase &said = chat.AddPhrase("0", "it's &amp; <b>fine</b>", "20260314090600");
    EXPECT_TRUE(db.DbSavePhrase(chat.ChatId, said));
    // The same phrase saved twice returns false the second time, leaving one row.
    EXPECT_FALSE(db.DbSavePhrase(chat.ChatId, said));
    TSQLiteTable p = db.Database().GetTable("SELECT * FROM chatsTable");
    ASSERT_EQ(p.Count(), 1);
    EXPECT_EQ(p.FieldAsInteger("CHATID"), 77);
    EXPECT_EQ(p.FieldAsString("AUTHOR"), UrlEncode(said.GetAuthorName()));
    EXPECT_EQ(p.FieldAsString("PHRASE"), UrlEncode(said.GetText()));
    // The stored phrase is URL-encoded, so the apostrophe in "it's" does not appear as one.
    EXPECT_EQ(p.FieldAsString("PHRASE").find('\''), std::string::npos);
    EXPECT_EQ(p.FieldAsString("PHRASETIMESTAMP"), "20260314090600");
}

} // namespace
