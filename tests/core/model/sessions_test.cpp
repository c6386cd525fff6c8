// SPDX-License-Identifier: GPL-3.0-or-later
#include "assert_helpers.h"
#include "model/sessions.h"
#include "support/manualclock.h"
#include "util/debuglog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Every session made here has a request attached, but without a request id it counts as present
// and not requesting.
std::unique_ptr<TSession> Session(const std::string &id, const std::string &ip = "10.0.0.1",
                                  int32_t duration = 0)
{
    auto s = std::make_unique<TSession>(id);
    s->Ip = ip;
    s->Duration = duration;
    s->SetRequest(std::make_unique<TRequest>());
    return s;
}

// A chat counts as active only once its ChatId is nonzero.
void MakeChatting(TSession &s)
{
    s.CreateChat("oper").ChatId = 5;
}

// This needs the request that Session() attached; a nonzero RequestId makes the session
// requesting.
void MakeRequesting(TSession &s)
{
    s.GetRequest()->RequestId = 9;
}

std::vector<std::string> Ids(const TSessionList &list)
{
    std::vector<std::string> ids;
    for (const auto &session : list)
        ids.push_back(session->SessionId);
    return ids;
}

} // namespace

// A new session starts expanded with its pages collapsed, uninvited, and with no request or chat.
TEST(Session, NewSessionDefaults)
{
    const TSession s("abc");
    EXPECT_EQ(s.SessionId, "abc");
    EXPECT_TRUE(s.ExpandSession);
    EXPECT_FALSE(s.ExpandPages);
    EXPECT_FALSE(s.Invited);
    EXPECT_EQ(s.Duration, 0);
    EXPECT_EQ(s.CharSetIndex, 0);
    EXPECT_EQ(s.GetVisitedPagesCount(), 0);
    EXPECT_FALSE(s.IsRequestPresent());
    EXPECT_FALSE(s.IsRequesting());
    EXPECT_FALSE(s.IsChatPresent());
    EXPECT_FALSE(s.IsChatting());
}

// Present and active are separate states: a request needs a nonzero RequestId and a chat a nonzero
// ChatId. The chat takes the session's id, and the chat name is the visitor author's name.
TEST(Session, RequestAndChatStates)
{
    TSession s("abc");
    s.SetRequest(std::make_unique<TRequest>());
    EXPECT_TRUE(s.IsRequestPresent());
    EXPECT_FALSE(s.IsRequesting());
    s.GetRequest()->RequestId = 3;
    EXPECT_TRUE(s.IsRequesting());

    TChat &chat = s.CreateChat("oper");
    EXPECT_EQ(chat.SessionId, "abc");
    EXPECT_TRUE(s.IsChatPresent());
    EXPECT_FALSE(s.IsChatting());
    chat.ChatId = 12;
    EXPECT_TRUE(s.IsChatting());
    EXPECT_EQ(s.GetChatId(), 12);

    s.AddChatAuthor("0", "Ann");
    s.AddChatPhrase("0", "hi", "20060101000000");
    EXPECT_TRUE(s.IsChatPhraseListed("0", "hi", "20060101000000"));
    EXPECT_TRUE(s.IsChatPhraseListed(s.GetChatAuthorById("0"), "hi", "20060101000000"));
    EXPECT_EQ(s.GetChatName(), "Ann");
    EXPECT_EQ(s.GetChatAuthorNameById("oper"), "oper");
    s.AddChatSystemPhrase("bye", "20060101000001");
    EXPECT_EQ(chat.GetPhrasesCount(), 2);
    s.FinishChat();
    EXPECT_TRUE(chat.IsFinished);
}

// Every chat operation on a session without a chat raises "Chat not assigned!", and FinishChat is
// the one exception.
TEST(Session, ChatOperationsNeedAChat)
{
    TSession s("abc");
    const TManualClock clock;
    const std::function<void()> actions[] = {
        [&] { s.AddChatAuthor("0", "Ann"); },
        [&] { s.AddChatPhrase("0", "hi", "1"); },
        [&] { s.AddChatSystemPhrase("hi", ""); },
        [&] { s.AddChatSystemPhrase("hi", "", clock); },
        [&] { s.IsChatPhraseListed("0", "hi", "1"); },
        [&] { s.IsChatPhraseListed(nullptr, "hi", "1"); },
        [&] { s.GetChatAuthorById("0"); },
        [&] { s.GetChatAuthorNameById("0"); },
        [&] { s.GetChatId(); },
        [&] { s.GetChatName(); },
    };
    for (const auto &action : actions)
        ExpectGlsAssertion(action, "Chat not assigned!", "sessions");
    s.FinishChat(); // nothing to finish, nothing fails
    EXPECT_FALSE(s.IsChatPresent());
}

// Only http and https addresses give a host, and an empty referrer gives "Direct request". The
// search phrase is taken, still '+'-encoded, only from hosts matched case-sensitively with their
// own query key (q, p or searchfor). In every other case the phrase keeps its old value.
TEST(Session, ParseReferFindsHostAndSearchWords)
{
    struct Case
    {
        const char *referrer;
        const char *host;
        const char *phrase;
    };
    const Case cases[] = {
        {"", "Direct request", "before"},
        {"http://www.google.com/search?hl=en&q=live+chat&ie=UTF-8", "www.google.com", "live+chat"},
        {"http://search.yahoo.com/search?p=abc", "search.yahoo.com", "abc"},
        {"http://www.mywebsearch.com/jsp/x?id=1&searchfor=help+desk&t=2", "www.mywebsearch.com", "help+desk"},
        {"http://www.alltheweb.com/search?cat=web&q=support", "www.alltheweb.com", "support"},
        {"https://www.google.de/search?hl=de&q=secure+chat&ie=UTF-8", "www.google.de", "secure+chat"},
        {"http://www.example.org/page?q=other", "www.example.org", "before"},
        {"HTTP://WWW.GOOGLE.COM/search?q=x", "WWW.GOOGLE.COM", "before"}, // engine names are case-sensitive
        {"ftp://files.google.com/a?q=1", "", "before"},
        {"no address at all", "", "before"},
    };
    for (const Case &c : cases) {
        TSession s("s");
        s.SearchPhrase = "before";
        s.ParseRefer(c.referrer);
        EXPECT_EQ(s.ReferrerHost, c.host) << c.referrer;
        EXPECT_EQ(s.SearchPhrase, c.phrase) << c.referrer;
    }
}

// Add returns the new index, and ids are matched exactly, case included. After Delete, later
// sessions move down one index and stay findable. Clear removes every lookup.
TEST(SessionList, FindsSessionsByExactId)
{
    TSessionList list;
    EXPECT_EQ(list.Add(Session("Abc")), 0);
    EXPECT_EQ(list.Add(Session("def")), 1);
    EXPECT_EQ(list.Add(Session("ghi")), 2);
    EXPECT_EQ(list.GetSessionById("def"), &list.GetSession(1));
    EXPECT_EQ(list.GetSessionById("abc"), nullptr);
    EXPECT_EQ(list.GetSessionById(""), nullptr);

    list.Delete(1);
    EXPECT_EQ(list.GetSessionById("def"), nullptr);
    EXPECT_EQ(list.GetSessionById("ghi"), &list.GetSession(1));

    list.SetCharSetIndex("ghi", 2);
    EXPECT_EQ(list.GetSession(1).CharSetIndex, 2);

    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetSessionById("Abc"), nullptr);
}

// With repeated ids, the lookup finds the copy added last among those still in the list. Deleting
// that copy makes the earlier one findable again.
TEST(SessionList, RepeatedIdsFindTheLastOne)
{
    TSessionList list;
    list.Add(Session("x", "1"));
    list.Add(Session("y", "2"));
    list.Add(Session("x", "3"));
    EXPECT_EQ(list.GetSessionById("x")->Ip, "3");
    list.Delete(2);
    EXPECT_EQ(list.GetSessionById("x")->Ip, "1");
    list.Add(Session("x", "4"));
    list.Delete(0);
    EXPECT_EQ(list.GetSessionById("x")->Ip, "4");
    list.Delete(1);
    EXPECT_EQ(list.GetSessionById("x"), nullptr);
}

// IsChatsPresent counts chat records, not active chats: a finished chat with ChatId 0 still
// counts, before and after sorting. Only deleting the session, SetChat(nullptr) or Clear removes
// the record.
TEST(SessionList, KnowsWhetherAnySessionHasAChat)
{
    TSessionList list;
    list.Add(Session("a"));
    list.Add(Session("b"));
    EXPECT_FALSE(list.IsChatsPresent());

    TChat &chat = list.GetSessionById("b")->CreateChat("oper");
    chat.ChatId = 4;
    EXPECT_TRUE(list.IsChatsPresent());
    chat.ChatId = 0; // the chat ended; its record stays
    list.GetSessionById("b")->FinishChat();
    EXPECT_TRUE(list.IsChatsPresent());
    list.Sort();
    EXPECT_TRUE(list.IsChatsPresent());

    auto withChat = Session("c");
    withChat->CreateChat("oper");
    list.Add(std::move(withChat));
    // Adding and deleting "c" with its chat leaves "b"'s chat counted, so the answer stays true.
    list.Delete(list.GetCount() - 1);
    EXPECT_TRUE(list.IsChatsPresent());
    for (int i = list.GetCount() - 1; i >= 0; --i) {
        if (list.GetSession(i).SessionId == "b")
            list.Delete(i);
    }
    EXPECT_FALSE(list.IsChatsPresent());

    list.GetSession(0).CreateChat("oper");
    EXPECT_TRUE(list.IsChatsPresent());
    list.GetSession(0).SetChat(nullptr);
    EXPECT_FALSE(list.IsChatsPresent());
    list.GetSession(0).CreateChat("oper");
    list.Clear();
    EXPECT_FALSE(list.IsChatsPresent());
}

TEST(SessionList, BrokenInvariantsRaiseAssertions)
{
    TSessionList list;
    list.Add(Session("a"));
    struct Case
    {
        std::function<void()> action;
        const char *message;
    };
    // The messages are checked word for word, and Delete and GetSession report out-of-range
    // indexes in different wording.
    const Case cases[] = {
        {[&] { list.Add(nullptr); }, "Added item must be an object of TSession class!"},
        {[&] { list.Delete(1); }, "Session index in session list out of bounds!"},
        {[&] { list.Delete(-1); }, "Session index in session list out of bounds!"},
        {[&] { list.GetSession(1); }, "Session index in sessions list out of bounds!"},
        {[&] { list.GetSession(-1); }, "Session index in sessions list out of bounds!"},
        {[&] { list.SetCharSetIndex("A", 1); }, "Session not found while setting charset index!"},
    };
    for (const Case &c : cases)
        ExpectGlsAssertion(c.action, c.message, "sessions");
    // None of the failed calls changed the list or the charset index.
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetSession(0).CharSetIndex, 0);
}

TEST(SessionOrder, CompareInteger)
{
    EXPECT_EQ(CompareInteger(1, 2), -1);
    EXPECT_EQ(CompareInteger(2, 1), 1);
    EXPECT_EQ(CompareInteger(-3, -3), 0);
}

// In every column and direction, chatting comes first, then requesting, then State "1", then the
// rest ("plain" has State "2").
TEST(SessionOrder, ChatsThenRequestsThenStateWhateverTheColumn)
{
    for (int column = 0; column <= 5; ++column) {
        for (int direction = 0; direction <= 1; ++direction) {
            TSessionList list;
            list.Add(Session("plain", "1", 9000));
            list.Add(Session("state1", "9", 1));
            list.GetSession(1).State = "1";
            list.Add(Session("requesting", "5", 5));
            MakeRequesting(list.GetSession(2));
            list.Add(Session("chatting", "3", 3));
            MakeChatting(list.GetSession(3));
            list.GetSession(0).State = "2";
            list.Sort({true, column, direction});
            EXPECT_EQ(Ids(list), (std::vector<std::string>{"chatting", "requesting", "state1", "plain"}))
                << "column " << column << " direction " << direction;
        }
    }
}

// All four sessions are chatting, so the state order ties and the column decides. Ties fall to
// duration, then IP, always ascending. With duration descending, c (900) and a (100) come first,
// then b and d, tied at 50, in IP order.
TEST(SessionOrder, ColumnDirectionAndTieBreaks)
{
    struct Case
    {
        TSessionSortSettings settings;
        std::vector<std::string> expected;
    };
    // Sessions: id, ip, duration, visits, referrer host.
    const Case cases[] = {
        {{true, 3, 0}, {"b", "d", "a", "c"}}, // duration ascending, tie by ip
        {{true, 3, 1}, {"c", "a", "b", "d"}}, // longer first; the tie stays ascending by ip
        {{true, 0, 0}, {"b", "d", "a", "c"}}, // ip
        {{true, 0, 1}, {"c", "a", "d", "b"}},
        {{true, 1, 0}, {"a", "b", "d", "c"}}, // visits, ties by duration, then ip
        {{true, 1, 1}, {"c", "b", "d", "a"}},
        {{true, 4, 0}, {"d", "a", "c", "b"}}, // referrer host
        {{true, 2, 1}, {"a", "b", "d", "c"}}, // page count
        {{true, 9, 1}, {"b", "d", "a", "c"}}, // unknown column: tie-breaks only
    };
    for (const Case &c : cases) {
        TSessionList list;
        const struct
        {
            const char *id, *ip;
            int duration, visits;
            const char *host;
            int pages;
        } rows[] = {
            {"a", "10.0.0.3", 100, 1, "b.com", 3},
            {"b", "10.0.0.1", 50, 2, "z.com", 2},
            {"c", "10.0.0.4", 900, 3, "c.com", 0},
            {"d", "10.0.0.2", 50, 2, "a.com", 2},
        };
        for (const auto &r : rows) {
            auto s = Session(r.id, r.ip, r.duration);
            s->Visits = r.visits;
            s->ReferrerHost = r.host;
            for (int p = 0; p < r.pages; ++p)
                s->AddPage(std::make_unique<TPage>("u" + std::to_string(p), TDateTime(), "0"));
            MakeChatting(*s);
            list.Add(std::move(s));
        }
        list.Sort(c.settings);
        EXPECT_EQ(Ids(list), c.expected) << "column " << c.settings.SessionsSortColumn << " direction "
                                         << c.settings.SessionsSortDirection;
    }
}

TEST(SessionOrder, StateOrderCanBeSwitchedOff)
{
    TSessionList list;
    list.Add(Session("chatting", "1", 300));
    MakeChatting(list.GetSession(0));
    list.Add(Session("short", "2", 10));
    // Passing false first turns off the state order, so duration alone puts "short" (10) before
    // "chatting" (300).
    list.Sort({false, 3, 0});
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"short", "chatting"}));

    const TSession &s = list.GetSession(0);
    // Comparing a session with itself, or with null on either side, gives 0.
    EXPECT_EQ(CompareStates(&s, &s), 0);
    EXPECT_EQ(CompareStates(&s, nullptr), 0);
    EXPECT_EQ(CompareStates(nullptr, &s), 0);
    // After the sort, index 1 is the chatting session. With state order on, it comes before the
    // short one, so the result is -1.
    EXPECT_EQ(CompareByState(list.GetSession(1), list.GetSession(0)), -1);
}

// The seeded generator makes the 500 sessions the same on every run. After each sort, neighbours
// must be in order by the settings' comparison, and every id must still find its own session.
TEST(SessionOrder, SortKeepsLookupsAndOrdersManySessions)
{
    std::mt19937 random(7);
    TSessionList list;
    for (int i = 0; i < 500; ++i) {
        auto s = Session("id" + std::to_string(i), "10.0." + std::to_string(random() % 7), random() % 50);
        s->State = std::to_string(random() % 3);
        if (random() % 10 == 0)
            MakeChatting(*s);
        else if (random() % 10 == 0)
            MakeRequesting(*s);
        list.Add(std::move(s));
    }
    const TSessionSortSettings settings{true, 0, 1};
    const auto expectSorted = [&](const char *step) {
        ASSERT_EQ(list.GetCount(), 500) << step;
        for (int i = 0; i + 1 < list.GetCount(); ++i)
            ASSERT_LE(CompareStates(&list.GetSession(i), &list.GetSession(i + 1), settings), 0)
                << step << " at " << i;
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(list.GetSessionById("id" + std::to_string(i))->SessionId, "id" + std::to_string(i));
    };
    list.Sort(settings);
    expectSorted("first sort");

    // Sorted again after what happens between polls: nothing, a few sessions changing
    // their keys, every key changing, and the order turned round.
    const uint64_t version = list.GetOrderVersion();
    list.Sort(settings);
    expectSorted("nothing changed");
    EXPECT_EQ(list.GetOrderVersion(), version);
    for (int i = 0; i < 500; i += 61)
        list.GetSession(i).Ip = "10.0." + std::to_string(random() % 7);
    MakeChatting(list.GetSession(499));
    list.Sort(settings);
    expectSorted("a few changed");
    EXPECT_NE(list.GetOrderVersion(), version);
    for (const auto &s : list)
        s->Ip = "10.0." + std::to_string(random() % 7);
    list.Sort(settings);
    expectSorted("all changed");
    // Sorting the other way first and then back must still give a correct order.
    list.Sort({true, 0, 0});
    list.Sort(settings);
    expectSorted("turned round");
}

namespace {
// A missing file gives no lines, and empty lines are dropped.
std::vector<std::string> ReadLines(const QString &path)
{
    QFile file(path);
    std::vector<std::string> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.push_back(line.toStdString());
    }
    return lines;
}
} // namespace

// With logging off, a sort writes nothing. With it on, each comparison writes one line per session
// (state, IP, chat and request flags) and a result line, and a sort adds its own line.
TEST(SessionOrder, ComparisonsGoToTheDebugLogOnlyWhenItIsOn)
{
    TSessionList list;
    list.Add(Session("a", "10.0.0.1", 5));
    list.Add(Session("b", "10.0.0.2", 1));
    MakeRequesting(list.GetSession(1));
    list.GetSession(1).State = "1";
    const TSession *a = list.GetSessionById("a");
    const TSession *b = list.GetSessionById("b");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("debug.log"));
    ASSERT_TRUE(SetDebugLogFile(path));
    SetDebugLogOn(false);
    list.Sort();
    EXPECT_TRUE(ReadLines(path).empty());

    SetDebugLogOn(true);
    const int r = CompareStates(a, b);
    list.Sort();
    SetDebugLogOn(false);
    // Logging is switched off and the log file reset before the file is read.
    SetDebugLogFile(QString());

    // "a" is plain and "b" is requesting with State "1", so "a" sorts after "b", giving 1.
    EXPECT_EQ(r, 1);
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_NE(lines[0].find("session1: pointer="), std::string::npos);
    EXPECT_NE(lines[0].find("  state=  ip=10.0.0.1  chat=False  request=False"), std::string::npos);
    EXPECT_NE(lines[1].find("session2: pointer="), std::string::npos);
    EXPECT_NE(lines[1].find("  state=1  ip=10.0.0.2  chat=False  request=True"), std::string::npos);
    EXPECT_NE(lines[2].find("Compare Result=1"), std::string::npos);
    EXPECT_NE(lines[3].find("SessionList.Sort  sessions.Self"), std::string::npos);
}
