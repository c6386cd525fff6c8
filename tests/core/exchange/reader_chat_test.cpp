// SPDX-License-Identifier: GPL-3.0-or-later
// The update reader's chats: start, lines, end, reopening, departure with an open
// window, and chat data it must survive.
#include "support/reader/reader_world.h"
#include "storage/sqlitetable3.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class ReaderChat : public ::testing::Test
{
protected:
    TReaderWorld w;
    const std::string authors = Author("0", "Ann+%3Ci%3ELee%3C%2Fi%3E") + Author("op", "Operator");
};

TEST_F(ReaderChat, ChatStartsEndsAndReopens)
{
    // Start: the chat is created and counted, its lines saved and announced, a window
    // opened minimised with the visitor's name.
    w.Merge(Doc(Sn("S1", Chat("31", authors,
                              Phrase("0", "20060307095900", "Hello%21") +
                                  Phrase("op", "20060307095930", "Hi+%26amp%3B+welcome") +
                                  Phrase("0", "20060307100000", "Question")))));
    TSession &s = *w.Session("S1");
    ASSERT_TRUE(s.IsChatting());
    EXPECT_EQ(s.GetChatId(), 31);
    EXPECT_EQ(s.GetChat()->Charset, "win");
    EXPECT_EQ(s.GetChat()->VisitorTyping, "0");
    EXPECT_EQ(s.GetChatName(), "Ann Lee");
    ASSERT_EQ(s.GetChat()->GetPhrasesCount(), 3);
    EXPECT_EQ(s.GetChat()->Phrases.GetPhrase(1).Text, "Hi &amp; welcome"); // the HTML stays
    EXPECT_EQ(w.Statistic->GetSessionChats(), 1);
    EXPECT_EQ(w.CountRows("chatsTable"), 3);
    EXPECT_TRUE(w.State.NewMessageMark);
    ASSERT_EQ(w.Events.CreatedForms.size(), 1u);
    EXPECT_EQ(w.Events.CreatedForms[0].second, "Ann Lee");
    EXPECT_TRUE(w.Events.NewMessage["S1"]); // third line, from the visitor
    EXPECT_GE(w.Events.FormUpdates["S1"], 1);

    // The same document again adds nothing and announces nothing.
    w.Events.ClearLog();
    w.Merge(Doc(Sn("S1", Chat("31", authors, Phrase("0", "20060307095900", "Hello%21")))));
    EXPECT_EQ(s.GetChat()->GetPhrasesCount(), 3);
    EXPECT_FALSE(w.State.NewMessageMark);
    EXPECT_TRUE(w.Events.NewMessage.empty());

    // End: with the window open the chat gets the system line; the id goes to 0.
    w.Merge(Doc(Sn("S1")));
    EXPECT_FALSE(s.IsChatting());
    EXPECT_TRUE(s.GetChat()->IsFinished);
    ASSERT_EQ(s.GetChat()->GetPhrasesCount(), 4);
    EXPECT_EQ(s.GetChat()->GetPhraseAuthorId(3), "-1");
    EXPECT_EQ(s.GetChat()->Phrases.GetPhrase(3).Text, ">>> User has finished a chat");

    // Reopen: a later line from the visitor continues the same chat, not a new one.
    w.Merge(Doc(Sn("S1", Chat("32", authors, Phrase("0", "20060307100500", "Back")))));
    EXPECT_EQ(s.GetChatId(), 32);
    EXPECT_FALSE(s.GetChat()->IsFinished);
    EXPECT_EQ(s.GetChat()->GetPhrasesCount(), 5);
    EXPECT_EQ(w.Statistic->GetSessionChats(), 1);
}

TEST_F(ReaderChat, EndedChatWithoutWindowGetsNoSystemLine)
{
    w.Merge(Doc(Sn("S1", Chat("31", authors, Phrase("0", "20060307095900", "x")))));
    w.Events.Forms.clear(); // the operator closed the window
    w.Merge(Doc(Sn("S1")));
    const TSession &s = *w.Session("S1");
    EXPECT_EQ(s.GetChatId(), 0);
    EXPECT_TRUE(s.GetChat()->IsFinished);
    EXPECT_EQ(s.GetChat()->GetPhrasesCount(), 1);

    // A new line opens a new window with the whole chat.
    w.Events.ClearLog();
    w.Merge(Doc(Sn("S1", Chat("31", authors, Phrase("0", "20060307100100", "y")))));
    EXPECT_EQ(w.Events.CreatedForms.size(), 1u);
    EXPECT_FALSE(w.Events.NewMessage["S1"]); // only two lines so far
}

TEST_F(ReaderChat, LineReportedAgainIsKeptOnce)
{
    struct
    {
        const char *second; // the line as the next document reports it
        int lines;
    } cases[] = {
        {"Tom+%26amp%3B+Jerry", 1}, // byte for byte the same
        {"Tom+%26+Jerry", 1},       // other HTML, same plain text
        {"Tom+and+Jerry", 2},       // another text at the same second
    };
    for (const auto &c : cases) {
        TReaderWorld world;
        world.Merge(Doc(Sn("S1", Chat("5", authors, Phrase("0", "20060307095900", "Tom+%26amp%3B+Jerry")))));
        world.Events.ClearLog();
        world.Merge(Doc(Sn("S1", Chat("5", authors, Phrase("0", "20060307095900", c.second)))));
        EXPECT_EQ(world.Session("S1")->GetChat()->GetPhrasesCount(), c.lines) << c.second;
        EXPECT_EQ(world.CountRows("chatsTable"), c.lines) << c.second;
        EXPECT_EQ(world.State.NewMessageMark, c.lines == 2) << c.second;
    }
}

TEST_F(ReaderChat, LinesOfTheConsoleBetweenTwoSameDocumentsAreKept)
{
    // A line the console adds itself (a system line, the operator's own line) between two
    // documents that are the same: nothing is lost or doubled, and the next line from
    // the server is merged after it.
    const std::string lines = Phrase("0", "20060307095900", "Hi") + Phrase("op", "20060307095930", "Hello");
    const auto doc = [&](const std::string &more) {
        return Doc(Sn("S1", Chat("31", authors, lines + more)));
    };
    struct
    {
        const char *name;
        std::function<void(TSession &)> add;
        const char *authorId;
    } cases[] = {
        {"system line", [](TSession &s) { s.AddChatSystemPhrase(">>> Note", "20060307100000"); }, "-1"},
        {"operator line", [](TSession &s) { s.AddChatPhrase("op", "Sent by me", "20060307100000"); }, "op"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TReaderWorld world;
        world.Merge(doc(""));
        world.Merge(doc(""));
        TSession &s = *world.Session("S1");
        c.add(s);
        world.Events.ClearLog();
        world.Merge(doc(""));
        const TChat &chat = *s.GetChat();
        ASSERT_EQ(chat.GetPhrasesCount(), 3);
        EXPECT_EQ(chat.GetPhraseAuthorId(2), c.authorId);
        EXPECT_FALSE(world.State.NewMessageMark);
        EXPECT_EQ(world.CountRows("chatsTable"), 2); // the reader saves the server's lines

        // The operator's line as the server reports it back is the same line.
        world.Merge(doc(std::string(c.authorId) == "op" ? Phrase("op", "20060307100000", "Sent+by+me") : ""));
        EXPECT_EQ(chat.GetPhrasesCount(), 3);
        world.Merge(doc(Phrase("0", "20060307100100", "Thanks")));
        ASSERT_EQ(chat.GetPhrasesCount(), 4);
        EXPECT_EQ(chat.GetPhraseText(3), "Thanks");
        EXPECT_TRUE(world.State.NewMessageMark);
        EXPECT_EQ(world.CountRows("chatsTable"), 3);
    }
}

TEST_F(ReaderChat, UnlistedAuthorsDoNotStopTheMerge)
{
    w.Merge(Doc(
        Sn("S1", Chat("8", Author("", "Nobody") + Author("7", "") + Tag("author", "") + Author("0", "Ann"),
                      Phrase("5", "20060307095900", "from+an+unlisted+operator") +
                          Phrase("", "20060307095901", "from+nobody") +
                          Phrase("0", "20060307095902", "from+Ann"))) +
        Sn("S2")));
    const TSession &s = *w.Session("S1");
    ASSERT_EQ(s.GetChat()->GetPhrasesCount(), 2);
    EXPECT_EQ(s.GetChat()->GetPhraseAuthorName(0), "Unknown author");
    EXPECT_EQ(s.GetChat()->GetPhraseAuthorName(1), "Ann");
    EXPECT_EQ(s.GetChatAuthorById("7"), nullptr);
    EXPECT_EQ(w.CountRows("chatsTable"), 2);
    EXPECT_NE(w.Session("S2"), nullptr);

    // When the server names the author later, the name is taken.
    w.Merge(Doc(Sn("S1", Chat("8", Author("5", "Bob"), ""))));
    EXPECT_EQ(s.GetChat()->GetPhraseAuthorName(0), "Bob");
}

TEST_F(ReaderChat, AcceptedInvitationOpensTheWindow)
{
    w.Merge(Doc(Sn("S1")));
    TSession &s = *w.Session("S1");
    s.Invited = true;
    w.Merge(Doc(Sn("S1", Tag("chat", Tag("authors", Author("0", "Ann"))))));
    ASSERT_TRUE(s.IsChatPresent());
    ASSERT_EQ(s.GetChat()->GetPhrasesCount(), 1);
    EXPECT_EQ(s.GetChat()->Phrases.GetPhrase(0).Text, ">>> Visitor has accepted a chat");
    ASSERT_EQ(w.Events.CreatedForms.size(), 1u);
    EXPECT_EQ(w.Events.CreatedForms[0].second, "Unknown author"); // opened before the authors are read
    EXPECT_EQ(w.Statistic->GetSessionChats(), 1);
}

TEST_F(ReaderChat, DepartedVisitorsWindowKeepsACopyOfTheChat)
{
    w.EnableAllPopups();
    w.Merge(Doc(Sn("S1", Chat("4", Author("0", "Ann"), Phrase("0", "20060307095900", "Bye%21"))) +
                Sn("S2", Chat("6", "", Phrase("0", "20060307095900", "x")))));
    w.Merge(Doc(""));
    ASSERT_EQ(w.Events.Offline.size(), 2u);
    const auto &ann = w.Events.Offline[1]; // sessions leave from the last to the first
    EXPECT_EQ(ann.SessionId, "S1");
    EXPECT_EQ(ann.Caption, "Ann(Offline)");
    EXPECT_EQ(ann.Chat.ChatId, 0); // the chat had ended before the session went
    EXPECT_EQ(ann.Chat.VisitorName, "Ann");
    ASSERT_EQ(ann.Chat.Lines.size(), 2u);
    EXPECT_EQ(ann.Chat.Lines[0].AuthorName, "Ann");
    EXPECT_EQ(ann.Chat.Lines[0].Text, "Bye!");
    EXPECT_EQ(ann.Chat.Lines[1].Text, ">>> User has finished a chat");
    EXPECT_EQ(w.Events.Offline[0].Caption, "Unknown author(Offline)");
    EXPECT_EQ(w.Sessions.GetCount(), 0);
}

TEST_F(ReaderChat, ChatIdIsWrittenOnlyWhenItChanges)
{
    // The authors come before the id, so the name is known at the first write; the row of a
    // new session is saved after its chat was read.
    const auto doc = [](const std::string &id, const std::string &name) {
        return Doc(
            Sn("S1", Tag("chat", Tag("ch", "win") + Tag("authors", Author("0", name)) + Tag("id", id))));
    };
    const auto row = [&] {
        TSQLiteStatement statement(w.Database.Database().Handle(),
                                   "SELECT chatid || ' ' || chatname FROM SessionsTable");
        EXPECT_TRUE(statement.Step());
        return statement.ColumnText(0);
    };
    w.Merge(doc("31", "Ann"));
    w.Merge(doc("31", "Ann"));
    EXPECT_EQ(row(), "31 Ann");
    w.Database.Database().ExecSQL("CREATE TABLE chatWrites(n)");
    w.Database.Database().ExecSQL("CREATE TRIGGER countChatWrites AFTER UPDATE OF chatid, chatname ON "
                                  "SessionsTable BEGIN INSERT INTO chatWrites VALUES(1); END");
    const struct
    {
        const char *id, *name;
        int writes;
        const char *row;
    } polls[] = {{"31", "Ann", 0, "31 Ann"},
                 {"31", "Ann+Lee", 1, "31 Ann+Lee"},
                 {"31", "Ann+Lee", 1, "31 Ann+Lee"},
                 {"32", "Ann+Lee", 2, "32 Ann+Lee"}};
    for (const auto &poll : polls) {
        w.Merge(doc(poll.id, poll.name));
        EXPECT_EQ(w.CountRows("chatWrites"), poll.writes) << poll.id << " " << poll.name;
        EXPECT_EQ(row(), poll.row) << poll.id << " " << poll.name;
    }
}

TEST_F(ReaderChat, ChatIdIsWrittenAgainAfterAFailedBatch)
{
    // A poll whose database batch fails (here the row of a new session) may have taken
    // back the chat's row too: the next poll writes the chat id again, although the
    // chat's part of the document has not changed since.
    const std::string chatting =
        Sn("S1", Chat("31", Author("0", "Ann"), Phrase("0", "20060307095900", "Hi")));
    w.Merge(Doc(chatting));
    w.Merge(Doc(chatting));
    w.Database.Database().ExecSQL("CREATE TABLE chatWrites(n)");
    w.Database.Database().ExecSQL("CREATE TRIGGER countChatWrites AFTER UPDATE OF chatid ON SessionsTable "
                                  "BEGIN INSERT INTO chatWrites VALUES(1); END");
    w.Database.Database().ExecSQL("CREATE TRIGGER failNewRow BEFORE INSERT ON SessionsTable "
                                  "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    const std::string withNewcomer = Doc(chatting + Sn("S2"));
    w.Merge(withNewcomer);
    ASSERT_EQ(w.Events.DatabaseErrors.size(), 1u);
    EXPECT_EQ(w.CountRows("chatWrites"), 0);

    w.Database.Database().ExecSQL("DROP TRIGGER failNewRow"); // the disk has room again
    w.Merge(withNewcomer);
    EXPECT_EQ(w.CountRows("chatWrites"), 1);
    EXPECT_EQ(w.CountRows("SessionsTable"), 2); // the newcomer's row, written late
    w.Merge(withNewcomer);
    EXPECT_EQ(w.CountRows("chatWrites"), 1);
    EXPECT_EQ(w.Session("S1")->GetChat()->GetPhrasesCount(), 1);
    EXPECT_EQ(w.CountRows("chatsTable"), 1);
}

// Rows the database did not take (a full disk, a batch that could not be committed) are
// written again with the next polls, once each, when the database takes them again.
TEST_F(ReaderChat, RowsTheDatabaseRefusedAreWrittenLater)
{
    const std::string before = Sn("S1", Chat("31", Author("0", "Ann"), Phrase("0", "20060307095900", "Hi")));
    const std::string after =
        Sn("S1", Chat("31", Author("0", "Ann"),
                      Phrase("0", "20060307095900", "Hi") + Phrase("0", "20060307095930", "Anyone%3F"))) +
        Sn("S2");
    struct
    {
        const char *name;
        std::vector<const char *> breakIt, mendIt;
    } cases[] = {
        {"every insert fails",
         {"CREATE TRIGGER noSession BEFORE INSERT ON SessionsTable BEGIN SELECT RAISE(ABORT, 'disk full'); "
          "END",
          "CREATE TRIGGER noLine BEFORE INSERT ON chatsTable BEGIN SELECT RAISE(ABORT, 'disk full'); END"},
         {"DROP TRIGGER noSession", "DROP TRIGGER noLine"}},
        {"the batch cannot be committed",
         {"CREATE TABLE parent(id INTEGER PRIMARY KEY)",
          "CREATE TABLE child(p REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)",
          "CREATE TRIGGER breakCommit AFTER INSERT ON chatsTable BEGIN INSERT INTO child VALUES(42); END"},
         {"DROP TRIGGER breakCommit"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TReaderWorld world;
        world.Merge(Doc(before));
        world.Database.Database().ExecSQL("PRAGMA foreign_keys=ON");
        for (const char *sql : c.breakIt)
            world.Database.Database().ExecSQL(sql);
        world.Merge(Doc(after));
        ASSERT_EQ(world.Events.DatabaseErrors.size(), 1u);
        EXPECT_EQ(world.CountRows("SessionsTable"), 1);
        EXPECT_EQ(world.CountRows("chatsTable"), 1);
        world.Merge(Doc(after)); // still refused: kept again
        EXPECT_EQ(world.CountRows("chatsTable"), 1);

        for (const char *sql : c.mendIt)
            world.Database.Database().ExecSQL(sql);
        world.Merge(Doc(after));
        world.Merge(Doc(after));
        EXPECT_EQ(world.Events.DatabaseErrors.size(), 2u);
        EXPECT_EQ(world.CountRows("SessionsTable"), 2);
        EXPECT_EQ(world.CountRows("chatsTable"), 2);
    }
}

} // namespace
