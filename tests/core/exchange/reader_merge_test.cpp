// SPDX-License-Identifier: GPL-3.0-or-later
// The update reader: sessions, pages, requests, departures, sounds and the faults it
// must survive.
#include "support/reader/reader_world.h"

#include "util/utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

using K = TPopupKind;

// Each TEST_F gets a fresh TReaderWorld, so sessions, settings and the event log never carry over
// between tests.
class ReaderMerge : public ::testing::Test
{
protected:
    TReaderWorld w;
};

TEST_F(ReaderMerge, NewSessionIsReadSavedAndAnnouncedAfterItsPages)
{
    w.EnableAllPopups();
    // The sound master switch, the new-user switch and a sound file are all set, so the new
    // session can make exactly one sound.
    w.Settings->SoundsOn = true;
    w.Settings->NewUserPlay = true;
    w.Settings->NewUserSound = w.SoundFile("new.wav");
    // The "firstrefer" text is percent-encoded twice, so it needs two decoding passes, while
    // "Sessionrefer" and "uagent" need one. Sn with no address argument gives the session the
    // address checked below.
    w.Merge(Doc(
        Sn("S1", Tag("country", "DE") + Tag("state", "1") + Tag("ts", "20060307095000") + Tag("visits", "3") +
                     Tag("firstrefer",
                         "http%253A%252F%252Fwww.google.com%252Fsearch%253Fq%253Dlive%252Bchat%2526x%253D1") +
                     Tag("Sessionrefer", "http%3A%2F%2Fa.b%2F") + Tag("uagent", "Mozilla%2F4.0+%28x%29") +
                     Tag("pages", Page("http%3A%2F%2Fsite%2Fa", "20060307095000") +
                                      Page("http%3A%2F%2Fsite%2Fb", "20060307095500", "7")))));

    ASSERT_EQ(w.Sessions.GetCount(), 1);
    const TSession &s = *w.Session("S1");
    EXPECT_EQ(s.Ip, "10.0.0.1");
    EXPECT_EQ(s.Country, "DE");
    EXPECT_EQ(s.State, "1");
    EXPECT_EQ(s.Visits, 3);
    EXPECT_EQ(s.FirstRefer, "http://www.google.com/search?q=live chat&x=1"); // "+" is a blank by then
    EXPECT_EQ(s.SessionRefer, "http://a.b/");
    EXPECT_EQ(s.UserAgent, "Mozilla/4.0 (x)");
    // The referrer host is the host part of the decoded first referrer.
    EXPECT_EQ(s.ReferrerHost, "www.google.com");
    EXPECT_EQ(s.StartTime, TimeStampToDateTime("20060307095000", 0));
    // The session's ts and the document's default time are 600 seconds apart.
    EXPECT_EQ(s.Duration, 600); // up to the document's "ts"
    ASSERT_EQ(s.GetVisitedPagesCount(), 2);
    EXPECT_EQ(s.GetVisitedPageUrl(1), "http://site/b");
    // The "7" sent with the second page is not used. Page b starts 300 seconds after page a, and
    // the document time is 300 seconds after page b.
    EXPECT_EQ(s.GetVisitedPageTimeon(0), "300"); // recomputed from the page times
    EXPECT_EQ(s.GetVisitedPageTimeon(1), "300");
    ASSERT_NE(s.GetRequest(), nullptr);
    EXPECT_EQ(w.State.CurrentSessionId, "S1");

    // One "New page" popup per page, then "New user".
    ASSERT_EQ(w.Events.PopupKinds(), (std::vector<K>{K::NewPage, K::NewPage, K::NewUser}));
    const TPopupData &page = w.Events.Popups[1];
    EXPECT_EQ(page.Heading, "10.0.0.1");
    EXPECT_EQ(page.Title, "New page");
    EXPECT_EQ(page.Line2, "http://site/b");
    EXPECT_EQ(page.Line3, "Page number: 2");
    // The page popup carries 0 as its Number, while the user popup below carries the session's
    // visit count, 3.
    EXPECT_EQ(page.Number, 0);
    const TPopupData &user = w.Events.Popups[2];
    EXPECT_EQ(user.Title, "New user");
    EXPECT_EQ(user.Heading, "10.0.0.1");
    // The country code is shown by its name in the popup.
    EXPECT_EQ(user.Line2, "Germany");
    EXPECT_EQ(user.Line3, "www.google.com");
    EXPECT_EQ(user.Number, 3);
    EXPECT_EQ(user.SessionId, "S1");

    EXPECT_EQ(w.CountRows("sessionsTable"), 1);
    EXPECT_TRUE(w.State.NewSessionMark);
    ASSERT_EQ(w.Events.Sounds.size(), 1u);
    EXPECT_EQ(w.Events.Sounds[0].first, TSoundKind::NewUser);
    // One merge rebuilds the tree once and leaves the Processing flag cleared.
    EXPECT_EQ(w.Events.TreeUpdates, 1);
    EXPECT_FALSE(w.State.Processing);
}

TEST_F(ReaderMerge, KnownSessionIsUpdatedWithoutBeingAnnouncedAgain)
{
    w.EnableAllPopups();
    const std::string first = Page("u1", "20060307095000");
    // The first merge fixes the session's start time. The second document sends no ts, so the
    // duration is measured from that start time.
    w.Merge(Doc(Sn("S1", Tag("visits", "1") + Tag("ts", "20060307095000") + Tag("pages", first))));
    w.Events.ClearLog();

    // u1 at its old time is known. u2 and u1 at a new time are new, which gives two NewPage
    // popups. The document time is 660 seconds after the session's ts.
    w.Merge(
        Doc(Sn("S1", Tag("visits", "2") + Tag("country", "FR") +
                         Tag("pages", first + Page("u2", "20060307095900") + Page("u1", "20060307095930"))),
            "20060307100100"));
    const TSession &s = *w.Session("S1");
    EXPECT_EQ(s.Visits, 2);
    EXPECT_EQ(s.Country, "FR");
    EXPECT_EQ(s.GetVisitedPagesCount(), 3); // same URL at another time is a new page
    EXPECT_EQ(s.Duration, 660);
    EXPECT_EQ(w.Events.PopupKinds(), (std::vector<K>{K::NewPage, K::NewPage}));
    // No session is new in this merge, so the new-session mark stays cleared.
    EXPECT_FALSE(w.State.NewSessionMark);
    EXPECT_EQ(w.CountRows("sessionsTable"), 1);
}

TEST_F(ReaderMerge, ChangesInsideAnOtherwiseUnchangedDocumentAreMerged)
{
    // Known sessions, pages and lines are first compared by the texts as received; a
    // text that changed, or the same value written another way, must come out as
    // before.
    const std::string pages =
        Page("http%253A%252F%252Fa.com%252Fu1", "20060307095000") + Page("u2", "20060307095100");
    const std::string authors = Author("0", "Ann");
    // Builds S1 with the given referrer, pages and chat lines. The user agent, author and chat id
    // stay the same in every call.
    auto s1 = [&](const std::string &refer, const std::string &pageList, const std::string &lines) {
        return Sn("S1", Tag("firstrefer", refer) + Tag("uagent", "Agent%2B1") + Tag("pages", pageList) +
                            Chat("7", authors, lines));
    };
    const std::string lines =
        Phrase("0", "20060307095200", "Hi+there") + Phrase("0", "20060307095300", "Bye");
    const std::string s2 = Sn("S2", Tag("pages", Page("v1", "20060307095000")), "10.0.0.2");
    // The same document twice: the second merge passes over blocks it already knows, which is the
    // state the changes below must get through.
    w.Merge(Doc(s1("http%253A%252F%252Fa.com%252F", pages, lines) + s2));
    w.Merge(Doc(s1("http%253A%252F%252Fa.com%252F", pages, lines) + s2));
    ASSERT_EQ(w.Session("S1")->GetVisitedPagesCount(), 2);
    ASSERT_EQ(w.Session("S1")->GetChat()->GetPhrasesCount(), 2);

    // Another referrer; the first page written another way and a new page; the first
    // line written another way and the second with other words; the sessions swapped.
    const std::string changedPages = Page("http%3A%2F%2Fa.com%2Fu1", "20060307095000") +
                                     Page("u2", "20060307095100") + Page("u2", "20060307095400");
    const std::string changedLines =
        Phrase("0", "20060307095200", "Hi%20there") + Phrase("0", "20060307095300", "Bye+now");
    // The first page is encoded once instead of twice but decodes to the same address, so it is
    // not new. u2 at a later time is new, which gives 3 pages. "Hi+there" and "Hi%20there" both
    // decode to "Hi there" and match. "Bye+now" differs from "Bye", so it is added after the old
    // "Bye" line rather than replacing it.
    w.Merge(Doc(s2 + s1("http%253A%252F%252Fb.com%252F", changedPages, changedLines)));
    const TSession &s = *w.Session("S1");
    EXPECT_EQ(s.FirstRefer, "http://b.com/");
    // "%2B" decodes to "+", which by then reads as a blank.
    EXPECT_EQ(s.UserAgent, "Agent 1");
    ASSERT_EQ(s.GetVisitedPagesCount(), 3);
    EXPECT_EQ(s.GetVisitedPageUrl(0), "http://a.com/u1");
    EXPECT_EQ(s.GetLastVisitedPageUrl(), "u2");
    const TChat &chat = *s.GetChat();
    ASSERT_EQ(chat.GetPhrasesCount(), 3);
    EXPECT_EQ(chat.GetPhraseText(0), "Hi there");
    EXPECT_EQ(chat.GetPhraseText(2), "Bye now");
    EXPECT_EQ(w.Session("S2")->GetVisitedPagesCount(), 1);

    // Back to the first texts: nothing new, and the referrer follows.
    w.Merge(Doc(s1("http%253A%252F%252Fa.com%252F", changedPages, changedLines) + s2));
    EXPECT_EQ(w.Session("S1")->FirstRefer, "http://a.com/");
    EXPECT_EQ(w.Session("S1")->GetVisitedPagesCount(), 3);
    EXPECT_EQ(w.Session("S1")->GetChat()->GetPhrasesCount(), 3);
}

TEST_F(ReaderMerge, RepeatedDocumentsPassOverKnownBlocksAndMergeEveryChange)
{
    // A document read twice leaves its fingerprints on the session; the next document
    // that differs in one block only must be merged exactly as a first reading would
    // (and the same document once more must change nothing).
    const auto session = [](const std::string &fields, const std::string &pages, const std::string &authors,
                            const std::string &lines, const std::string &email = "ann%40x.org") {
        return Sn("S1", fields + Tag("pages", pages) +
                            Tag("chat", Tag("ch", "win") + Tag("id", "7") + Tag("email", email) +
                                            Tag("authors", authors) + Tag("phrases", lines)));
    };
    const std::string fields = Tag("country", "DE") + Tag("ts", "20060307095000") + Tag("visits", "3") +
                               Tag("firstrefer", "http%253A%252F%252Fa.com%252F");
    const std::string pages = Page("u1", "20060307095000") + Page("u2", "20060307095500");
    const std::string authors = Author("0", "Ann") + Author("op", "Operator");
    const std::string lines = Phrase("0", "20060307095600", "Hi") + Phrase("op", "20060307095700", "Hello");
    const std::string other = Sn("S2", Tag("pages", Page("v", "20060307095000")), "10.0.0.2");
    const std::string base = session(fields, pages, authors, lines) + other;

    // Each case has a name for the trace, the changed document, its check, and the document time
    // it is merged with.
    struct
    {
        const char *name;
        std::string document;
        std::function<void(TReaderWorld &)> check;
        std::string serverTime = "20060307100000";
    } cases[] = {
        {"another field value",
         session(Tag("country", "FR") + Tag("ts", "20060307095000") + Tag("visits", "4") +
                     Tag("firstrefer", "http%253A%252F%252Fb.com%252F"),
                 pages, authors, lines) +
             other,
         [](TReaderWorld &w) {
             const TSession &s = *w.Session("S1");
             EXPECT_EQ(s.Country, "FR");
             EXPECT_EQ(s.Visits, 4);
             EXPECT_EQ(s.FirstRefer, "http://b.com/");
             EXPECT_TRUE(w.Events.Popups.empty());
         }},
        {"a new page", session(fields, pages + Page("u3", "20060307095800"), authors, lines) + other,
         [](TReaderWorld &w) {
             const TSession &s = *w.Session("S1");
             ASSERT_EQ(s.GetVisitedPagesCount(), 3);
             // u2 is now followed by u3, three minutes later, so its time becomes 180. The new
             // last page counts 120 seconds up to the document time.
             EXPECT_EQ(s.GetVisitedPageTimeon(1), "180"); // up to the new page
             EXPECT_EQ(s.GetLastVisitedPageTimeon(), "120");
             ASSERT_EQ(w.Events.PopupKinds(), std::vector<K>{K::NewPage});
             EXPECT_EQ(w.Events.Popups[0].Line2, "u3");
         }},
        {"a new line",
         session(fields, pages, authors, lines + Phrase("0", "20060307095800", "Price%3F")) + other,
         [](TReaderWorld &w) {
             const TChat &chat = *w.Session("S1")->GetChat();
             ASSERT_EQ(chat.GetPhrasesCount(), 3);
             EXPECT_EQ(chat.GetPhraseText(2), "Price?");
             EXPECT_EQ(w.CountRows("chatsTable"), 3);
             EXPECT_TRUE(w.State.NewMessageMark);
             EXPECT_TRUE(w.Events.NewMessage["S1"]);
         }},
        {"a renamed author and another e-mail",
         session(fields, pages, Author("0", "Ann+Lee") + Author("op", "Operator"), lines, "ann%40y.org") +
             other,
         [](TReaderWorld &w) {
             const TSession &s = *w.Session("S1");
             EXPECT_EQ(s.GetChatName(), "Ann Lee");
             EXPECT_EQ(s.GetChat()->Email, "ann@y.org");
             EXPECT_EQ(s.GetChat()->GetPhrasesCount(), 2);
         }},
        {"the server's time moved", base,
         [](TReaderWorld &w) {
             const TSession &s = *w.Session("S1");
             // The document time moved 10 seconds: 600 becomes 610 for the session, and the last
             // page's 300 becomes 310. The first page's time is still bounded by the page after
             // it.
             EXPECT_EQ(s.Duration, 610);
             EXPECT_EQ(s.GetVisitedPageTimeon(0), "300");
             EXPECT_EQ(s.GetLastVisitedPageTimeon(), "310");
             EXPECT_TRUE(w.Events.Popups.empty());
         },
         "20060307100010"},
        {"only the time on the pages moved", // a listed page is known by its address and time
         session(fields, Page("u1", "20060307095000", "77") + Page("u2", "20060307095500", "999"), authors,
                 lines) +
             other,
         [](TReaderWorld &w) {
             const TSession &s = *w.Session("S1");
             ASSERT_EQ(s.GetVisitedPagesCount(), 2);
             // The sent times, 77 and 999, are ignored, and both values are recomputed from the
             // page times.
             EXPECT_EQ(s.GetVisitedPageTimeon(0), "300");
             EXPECT_EQ(s.GetLastVisitedPageTimeon(), "300");
             EXPECT_TRUE(w.Events.Popups.empty());
         }},
        {"a field named twice around the pages", // the page is announced with the first address
         Sn("S1", Tag("ip", "1.1.1.1") + Tag("pages", pages + Page("u3", "20060307095800")) +
                      Tag("ip", "10.0.0.1")) +
             other,
         [](TReaderWorld &w) {
             ASSERT_EQ(w.Events.PopupKinds(), std::vector<K>{K::NewPage});
             // The first "ip" is read before the pages, so the popup shows it. The second "ip"
             // comes after the pages and is the value stored.
             EXPECT_EQ(w.Events.Popups[0].Heading, "1.1.1.1");
             EXPECT_EQ(w.Session("S1")->Ip, "10.0.0.1");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TReaderWorld world;
        world.EnableAllPopups();
        // The "twice" case starts from a document with the same two "ip" elements, so that only
        // the new page differs from what was read.
        const std::string first =
            Doc(std::string(c.name).find("twice") != std::string::npos
                    ? Sn("S1", Tag("ip", "1.1.1.1") + Tag("pages", pages) + Tag("ip", "10.0.0.1")) + other
                    : base);
        // The same document twice records the fingerprints that the check below expects on the
        // session.
        world.Merge(first);
        world.Merge(first);
        // s refers to the session object, which stays in the list through the merges below because
        // S1 is listed in every case.
        const TSession &s = *world.Session("S1");
        EXPECT_TRUE(s.PagesPrint.IsRecorded());
        world.Events.ClearLog();
        world.Merge(Doc(c.document, c.serverTime));
        c.check(world);
        EXPECT_EQ(world.Sessions.GetCount(), 2);
        EXPECT_EQ(world.Session("S2")->GetVisitedPagesCount(), 1);

        // The same document again: nothing new.
        const int pageCount = s.GetVisitedPagesCount();
        const int lineCount = s.GetChat() ? s.GetChat()->GetPhrasesCount() : 0;
        world.Events.ClearLog();
        world.Merge(Doc(c.document, c.serverTime));
        EXPECT_TRUE(world.Events.Popups.empty());
        EXPECT_FALSE(world.State.NewMessageMark);
        EXPECT_EQ(s.GetVisitedPagesCount(), pageCount);
        EXPECT_EQ(s.GetChat() ? s.GetChat()->GetPhrasesCount() : 0, lineCount);
    }
}

TEST_F(ReaderMerge, LongPageListsAreReadOncePerPage)
{
    // Beyond a few dozen pages the reader looks pages up by key; the result is the same.
    std::string pages;
    // i/100 moves the minute once per hundred entries and i%100 repeats the address, so all 300
    // address and time pairs differ. The extra p5 repeats the pair of entry 5 and is not counted.
    for (int i = 0; i < 300; ++i)
        pages += Page("p" + std::to_string(i % 100), "2006030709" + std::to_string(10 + i / 100) + "00");
    w.Merge(Doc(Sn("S1", Tag("pages", pages + Page("p5", "20060307091000")))));
    EXPECT_EQ(w.Session("S1")->GetVisitedPagesCount(), 300);
    // p5 at a minute not used before is a new page, so the count becomes 301 and p5 is the last
    // page.
    w.Merge(Doc(Sn("S1", Tag("pages", pages + Page("p5", "20060307091300")))));
    EXPECT_EQ(w.Session("S1")->GetVisitedPagesCount(), 301);
    EXPECT_EQ(w.Session("S1")->GetLastVisitedPageUrl(), "p5");
}

TEST_F(ReaderMerge, PopupsFollowTheirSwitchesAndTheFilterMask)
{
    struct
    {
        // The popup master switch, the new-user switch and the new-page switch, followed by the
        // filter mask set on the state.
        bool show, newUser, newPage;
        const char *mask;
        std::vector<K> expected;
        bool newSessionMark;
    } cases[] = {
        {true, true, true, "*", {K::NewPage, K::NewUser}, true},
        {false, true, true, "*", {}, true},
        {true, false, true, "*", {K::NewPage}, true},
        {true, true, false, "*", {K::NewUser}, true},
        {true, true, true, "*.html", {}, false},
        {true, true, true, "*/A*", {K::NewPage, K::NewUser}, true}, // case-insensitive
    };
    for (const auto &c : cases) {
        TReaderWorld world;
        world.Settings->ShowPopups = c.show;
        world.Settings->NewUserPopup = c.newUser;
        world.Settings->NewPagePopup = c.newPage;
        world.State.ActiveFilterMask = c.mask;
        world.Merge(Doc(Sn("S1", Tag("pages", Page("http%3A%2F%2Fsite%2Fabout", "20060307095000")))));
        EXPECT_EQ(world.Events.PopupKinds(), c.expected) << c.mask;
        EXPECT_EQ(world.State.NewSessionMark, c.newSessionMark) << c.mask;
        EXPECT_EQ(world.Sessions.GetCount(), 1);
    }
}

TEST_F(ReaderMerge, DepartedSessionIsAnnouncedAndRemoved)
{
    w.EnableAllPopups();
    // S1 starts with its ts one hour and one minute before the document time of the next merge.
    w.Merge(Doc(Sn("S1", Tag("visits", "4") + Tag("ts", "20060307085900") +
                             Tag("pages", Page("a", "20060307085900") + Page("b", "20060307090000"))) +
                Sn("S2")));
    ASSERT_EQ(w.State.CurrentSessionId, "S1");
    w.Events.ClearLog();

    // S1 is not listed, so it leaves. 3660 seconds between its ts and the document time give the
    // shown duration. Its visit count and two pages fill the third line.
    w.Merge(Doc(Sn("S2"), "20060307100000"));
    EXPECT_EQ(w.Sessions.GetCount(), 1);
    EXPECT_EQ(w.Session("S1"), nullptr);
    ASSERT_EQ(w.Events.PopupKinds(), std::vector<K>{K::UserLeft});
    const TPopupData &left = w.Events.Popups[0];
    EXPECT_EQ(left.Title, "User has left");
    EXPECT_EQ(left.Heading, "10.0.0.1");
    EXPECT_EQ(left.Line2, "Duration: 01:01:00");
    EXPECT_EQ(left.Line3, "Number of visit: 4; Pages viewed: 2");
    // A departure popup carries -1 as its Number.
    EXPECT_EQ(left.Number, -1);
    // The current session went: the details are cleared and the first session follows.
    EXPECT_EQ(w.Events.FilledSessionFields, 1);
    EXPECT_EQ(w.State.CurrentSessionId, "S2");
}

TEST_F(ReaderMerge, SessionsAreFoundInAnyListOrderAndAfterRemovalsBetweenMerges)
{
    // The reader looks for the sessions in the order the server named them last time; the
    // windows sort the list otherwise, sessions come and go, and a session may leave the
    // list between two merges.
    w.EnableAllPopups();
    // Session n gets the address ending in n and the given visit count, so sorting by address
    // gives a known order.
    const auto site = [](std::initializer_list<int> numbers, const std::string &visits) {
        std::string sessions;
        for (int n : numbers)
            sessions += Sn("S" + std::to_string(n), Tag("visits", visits), "10.0.0." + std::to_string(n));
        return Doc(sessions);
    };
    w.Merge(site({1, 2, 3, 4, 5, 6}, "1"));
    TSessionSortSettings byIpDescending;
    byIpDescending.SortSessionsByState = false;
    byIpDescending.SessionsSortColumn = 0;
    byIpDescending.SessionsSortDirection = 1;
    // A descending address sort puts the list in the opposite order from the one the server sent.
    w.Sessions.Sort(byIpDescending);
    w.Events.ClearLog();

    w.Merge(site({1, 2, 4, 5, 6, 7}, "2"));
    ASSERT_EQ(w.Sessions.GetCount(), 6);
    EXPECT_EQ(w.Session("S3"), nullptr);
    for (int n : {1, 2, 4, 5, 6, 7})
        EXPECT_EQ(w.Session("S" + std::to_string(n))->Visits, 2) << n;
    // The arrival of S7 is announced before the departure of S3.
    EXPECT_EQ(w.Events.PopupKinds(), (std::vector<K>{K::NewUser, K::UserLeft}));

    // S4 and S7 leave the list between two merges; the server still names them.
    for (const char *gone : {"S4", "S7"})
        for (int i = 0; i < w.Sessions.GetCount(); ++i)
            if (w.Sessions.GetSession(i).SessionId == gone)
                w.Sessions.Delete(i);
    w.Events.ClearLog();
    w.Merge(site({1, 2, 4, 5, 6, 7}, "3"));
    ASSERT_EQ(w.Sessions.GetCount(), 6);
    for (int n : {1, 2, 4, 5, 6, 7})
        EXPECT_EQ(w.Session("S" + std::to_string(n))->Visits, 3) << n;
    // S4 and S7 are announced again as new users, and nothing is announced as left.
    EXPECT_EQ(w.Events.PopupKinds(), (std::vector<K>{K::NewUser, K::NewUser}));
}

TEST_F(ReaderMerge, DocumentsWithoutSessionsEmptyTheList)
{
    for (const char *reply :
         {"<gls/>", "<gls>\n</gls>", "<error>Session expired</error>", "<gls><ss/></gls>"}) {
        TReaderWorld world;
        world.EnableAllPopups();
        world.Merge(Doc(Sn("S1") + Sn("S2")));
        world.Events.ClearLog();
        world.Merge(reply);
        EXPECT_EQ(world.Sessions.GetCount(), 0) << reply;
        EXPECT_EQ(world.Events.PopupKinds(), (std::vector<K>{K::UserLeft, K::UserLeft})) << reply;
        EXPECT_FALSE(world.State.CurrentSessionId) << reply;
    }
    // A cleared parser (a reply that could not be parsed) has the same effect.
    TReaderWorld world;
    world.Merge(Doc(Sn("S1")));
    // ProcessUpdatedTree is called directly on the cleared parser, without a parse, as after a
    // reply that failed to parse.
    world.Parser.Clear();
    world.Reader->ProcessUpdatedTree(world.Parser);
    EXPECT_EQ(world.Sessions.GetCount(), 0);
}

TEST_F(ReaderMerge, SessionWithoutSidIsAcceptedAndRemovedInTheSameMerge)
{
    w.EnableAllPopups();
    // No "sid" names S1, so it is never present. It is announced and stored, and then removed as
    // departed in the same merge, which leaves its row behind.
    w.Merge(Doc("<sn>S1" + Tag("ip", "1.2.3.4") + "</sn>"));
    EXPECT_EQ(w.Sessions.GetCount(), 0);
    EXPECT_EQ(w.Events.PopupKinds(), (std::vector<K>{K::NewUser, K::UserLeft}));
    EXPECT_EQ(w.CountRows("sessionsTable"), 1);
}

TEST_F(ReaderMerge, SessionIdsAreComparedExactly)
{
    w.EnableAllPopups();
    w.Merge(Doc(Sn("abc")));
    w.Events.ClearLog();
    // "ABC" does not match "abc". The new session arrives, the old one leaves, and the new one
    // becomes the current session.
    w.Merge(Doc(Sn("ABC")));
    ASSERT_EQ(w.Sessions.GetCount(), 1);
    EXPECT_NE(w.Session("ABC"), nullptr);
    EXPECT_EQ(w.Events.PopupKinds(), (std::vector<K>{K::NewUser, K::UserLeft}));
    EXPECT_EQ(w.State.CurrentSessionId, "ABC");
}

TEST_F(ReaderMerge, NewSessionWithoutIpMeansTheServerLostOurLogin)
{
    w.EnableAllPopups();
    w.Merge(Doc(Sn("S1")));
    w.Events.ClearLog();

    // A known session without "ip" is fine; a new one is discarded, and the reader asks
    // for a new login at once. Sessions after it are still read.
    w.Merge(Doc(Sn("S1", "", "") + Sn("S2", Tag("pages", Page("x", "20060307095000")), "") + Sn("S3")));
    EXPECT_NE(w.Session("S1"), nullptr);
    EXPECT_EQ(w.Session("S2"), nullptr);
    EXPECT_NE(w.Session("S3"), nullptr);
    // Connections are cleared, all popups are closed, and an update is forced, each once for the
    // one discarded session.
    EXPECT_EQ(w.Events.ClearedConnections, 1);
    EXPECT_EQ(w.Events.ClosedAllPopups, 1);
    EXPECT_EQ(w.Events.ForcedUpdates, 1);
    // Two rows: S1 from the first merge and S3 from this one. S2 is never written.
    EXPECT_EQ(w.CountRows("sessionsTable"), 2);
}

TEST_F(ReaderMerge, ChatRequestIsRaisedOncePerOpening)
{
    w.Settings->ShowPopups = true;
    w.Settings->ChatRequestPopup = true;
    // The request's text is "17" and its id element is also 17. Each field is encoded to a
    // different depth.
    const std::string request = Tag(
        "request", "17" + Tag("id", "17") + Tag("name", "John+%3Cb%3ESmith%3C%2Fb%3E") +
                       Tag("email", "j%2540x.org") + Tag("question", "Price%2B%2526amp%253B%2Bterms%253F"));
    struct
    {
        bool withRequest;
        int popups;
        int32_t requestId;
    } steps[] = {{true, 1, 17}, {true, 0, 17}, {false, 0, 0}, {true, 1, 17}};
    for (const auto &step : steps) {
        w.Events.ClearLog();
        w.Merge(Doc(Sn("S1", Tag("visits", "2") + (step.withRequest ? request : ""))));
        EXPECT_EQ(static_cast<int>(w.Events.Popups.size()), step.popups);
        EXPECT_EQ(w.State.ChatRequestMark, step.popups == 1);
        EXPECT_EQ(w.Session("S1")->GetRequest()->RequestId, step.requestId);
    }
    ASSERT_EQ(w.Events.Popups.size(), 1u);
    const TPopupData &popup = w.Events.Popups[0];
    EXPECT_EQ(popup.Kind, K::ChatRequest);
    EXPECT_EQ(popup.Title, "Chat request");
    EXPECT_EQ(popup.Heading, "John Smith");   // one decoding pass, then HTML to text
    EXPECT_EQ(popup.Line2, "j@x.org");        // three decoding passes
    EXPECT_EQ(popup.Line3, "Price & terms?"); // decoded and converted twice
    // The popup's Number is the session's visit count, 2.
    EXPECT_EQ(popup.Number, 2);
}

TEST_F(ReaderMerge, OneSoundPerMergeByPriority)
{
    // Marks: request, new line, new session; sounds enabled: request, message, user.
    struct
    {
        bool request, line, session;
        bool playRequest, playMessage, playUser;
        bool soundsOn;
        std::vector<TSoundKind> expected;
    } cases[] = {
        {true, true, true, true, true, true, true, {TSoundKind::ChatRequest}},
        {true, true, true, false, true, true, true, {TSoundKind::NewMessage}},
        {true, true, true, false, false, true, true, {TSoundKind::NewUser}},
        {false, true, true, true, true, true, true, {TSoundKind::NewMessage}},
        {false, false, true, true, true, true, true, {TSoundKind::NewUser}},
        {true, true, true, true, true, true, false, {}},
        {false, false, false, true, true, true, true, {}},
    };
    // Only one sound is played per merge: a request before a new line, and a new line before a new
    // session. A switch that is off passes to the next kind.
    for (const auto &c : cases) {
        TReaderWorld world;
        world.Settings->SoundsOn = c.soundsOn;
        world.Settings->ChatRequestPlay = c.playRequest;
        world.Settings->UserLeftPlay = c.playMessage;
        world.Settings->NewUserPlay = c.playUser;
        world.Settings->ChatRequestSound = world.SoundFile("request.wav");
        world.Settings->NewMessageSound = world.SoundFile("message.wav");
        world.Settings->NewUserSound = world.SoundFile("user.wav");
        // When no new session is wanted, S1 is merged beforehand, so the merge under test finds it
        // known.
        if (!c.session)
            world.Merge(Doc(Sn("S1")));
        std::string body;
        if (c.request)
            body += Tag("request", "5");
        if (c.line)
            body += Chat("9", Author("0", "Ann"), Phrase("0", "20060307100000", "hi"));
        world.Events.ClearLog();
        world.Merge(Doc(Sn("S1", body)));
        std::vector<TSoundKind> played;
        for (const auto &sound : world.Events.Sounds)
            played.push_back(sound.first);
        EXPECT_EQ(played, c.expected) << c.request << c.line << c.session << c.playRequest << c.playMessage;
    }
    // A sound whose file is missing gives way to the next one.
    TReaderWorld world;
    world.Settings->SoundsOn = world.Settings->ChatRequestPlay = world.Settings->NewUserPlay = true;
    // The request sound points to a file that does not exist in the world's directory, while the
    // user sound is a real file.
    world.Settings->ChatRequestSound = world.Dir.filePath(QStringLiteral("missing.wav")).toStdString();
    world.Settings->NewUserSound = world.SoundFile("user.wav");
    world.Merge(Doc(Sn("S1", Tag("request", "5"))));
    ASSERT_EQ(world.Events.Sounds.size(), 1u);
    EXPECT_EQ(world.Events.Sounds[0].first, TSoundKind::NewUser);
}

TEST_F(ReaderMerge, ServerTimeAndStatusComeFromTheRoot)
{
    // The local clock is set two hours ahead of the server time sent below, which gives an offset
    // of 7200 seconds.
    w.Clock.Set(TDateTime::FromParts(2006, 3, 7, 12, 0, 0));
    w.State.OperatorStatus = TOperatorStatus::ConnectingOnline;
    // A setstatus of "2" is read as Invisible.
    w.Merge(Doc(Sn("S1", Tag("ts", "20060307095000")), "20060307100000", Tag("setstatus", "2")));
    EXPECT_EQ(w.State.OperatorStatus, TOperatorStatus::Invisible);
    EXPECT_EQ(w.State.LastServerTime, TDateTime::FromParts(2006, 3, 7, 10, 0, 0));
    EXPECT_EQ(w.State.ServerClock, w.State.LastServerTime);
    EXPECT_EQ(w.State.ServerTimeOffset, 7200);

    // Sessions before the root "ts" use the previous document's time.
    w.Merge("<gls><ss>" + Sn("S1", Tag("ts", "20060307095000")) + "</ss><ts>20060307110000</ts></gls>");
    EXPECT_EQ(w.Session("S1")->Duration, 600);
    EXPECT_EQ(w.State.LastServerTime, TDateTime::FromParts(2006, 3, 7, 11, 0, 0));

    // Before any server time is known a duration is as long as it can be, never negative.
    TReaderWorld first;
    first.Merge("<gls><ss>" + Sn("S1", Tag("ts", "20060307095000")) + "</ss></gls>");
    // With no server time known, the duration is set to the largest int32 value.
    EXPECT_EQ(first.Session("S1")->Duration, INT32_MAX);
}

TEST_F(ReaderMerge, TextsThatAreNoNumbersKeepThePreviousValue)
{
    w.Settings->ShowPopups = w.Settings->ChatRequestPopup = true;
    w.State.OperatorStatus = TOperatorStatus::Online;
    // S1 starts with 3 visits, a chat with id 12, and no request.
    w.Merge(Doc(Sn("S1", Tag("visits", "3") + Chat("12", Author("0", "Ann"), ""))));
    ASSERT_EQ(w.Session("S1")->GetChatId(), 12);

    constexpr TOperatorStatus kOnline = TOperatorStatus::Online, kInvisible = TOperatorStatus::Invisible;
    struct
    {
        // Texts for setstatus, visits, the request's own text, the request's id element and the
        // chat id. Each case expects the previous value to be kept wherever a text does not parse
        // as a number in range.
        const char *setstatus, *visits, *request, *requestId, *chatId;
        TOperatorStatus status;
        int visitsAfter, requestAfter, chatAfter;
    } cases[] = {
        {"x", "3.5", "", "", "zz", kOnline, 3, 0, 12},
        {"", "", "abc", "7", "", kOnline, 3, 7, 12},              // the id element wins
        {"99999999999", "-", "q", "r", "1e3", kOnline, 3, 0, 12}, // out of range and junk
        {" 2", "+4", "8", "", "13", kInvisible, 4, 8, 13},        // blanks are trimmed, "+" is a sign
        {"7", "", "", "", "", kInvisible, 4, 0, 12},              // no status of ours
    };
    for (const auto &c : cases) {
        std::string request;
        // The request element is written only when it has a text or an id, so the first and last
        // cases send none and the id stays 0.
        if (*c.request || *c.requestId)
            request = Tag("request", std::string(c.request) + (*c.requestId ? Tag("id", c.requestId) : ""));
        w.Merge(Doc(Sn("S1", Tag("visits", c.visits) + request + Chat(c.chatId, Author("0", "Ann"), "")) +
                        Sn("S2"),
                    "20060307100000", Tag("setstatus", c.setstatus)));
        EXPECT_EQ(w.State.OperatorStatus, c.status) << c.setstatus;
        ASSERT_NE(w.Session("S1"), nullptr);
        EXPECT_EQ(w.Session("S1")->Visits, c.visitsAfter) << c.visits;
        EXPECT_EQ(w.Session("S1")->GetRequest()->RequestId, c.requestAfter) << c.request;
        EXPECT_EQ(w.Session("S1")->GetChatId(), c.chatAfter) << c.chatId;
        EXPECT_NE(w.Session("S2"), nullptr);                   // the rest of the document is read
        // Sets the chat id back to 12 and sends no request, so every case starts from the same
        // state. Without this, case four's 13 would carry into case five.
        w.Merge(Doc(Sn("S1", Chat("12", "", "")) + Sn("S2"))); // closes the request again
        w.Merge(Doc(Sn("S1", Chat("12", "", "")) + Sn("S2")));
    }
}

TEST_F(ReaderMerge, SessionStatusFlagsComeFromTheTree)
{
    // A: its own "sid" and a request. B: a chat, but its "sid" names C. D: a "sid" nested in a
    // page. E: a "sid" at the root.
    w.Parser.Parse("<gls><ss>"
                   "<sn>A<sid>A</sid><request>1</request></sn>"
                   "<sn>B<sid>C</sid><chat/></sn>" // "sid" names another id
                   "<sn>D<pages><page><sid>D</sid></page></pages></sn>"
                   "</ss><sid>E</sid></gls>");
    // DrawXML only reads the tree here; the statuses below are taken from it.
    w.Reader->DrawXML(w.Parser);
    struct
    {
        const char *id;
        bool present, chatting, requesting;
    } cases[] = {{"A", true, false, true},   {"B", false, true, false},  {"C", true, false, false},
                 {"D", false, false, false}, {"E", false, false, false}, {"a", false, false, false}};
    for (const auto &c : cases) {
        const auto status = w.Reader->GetSessionStatus(c.id);
        EXPECT_EQ(status.Present, c.present) << c.id;
        EXPECT_EQ(status.Chatting, c.chatting) << c.id;
        EXPECT_EQ(status.Requesting, c.requesting) << c.id;
    }
}

TEST_F(ReaderMerge, ElementsThatNameOtherSessionsDecideTheirStatus)
{
    // A session is present when any "sid" names it, chatting or requesting when any "sn"
    // with its id holds a chat or a request: also when that is not the element the
    // session was read from.
    struct
    {
        const char *name;
        std::string document;
        std::vector<std::string> remaining;
        bool aChatting;
    } cases[] = {
        {"a sid in another element",
         Doc(Sn("A") + "<sn>B" + Tag("ip", "1.1.1.1") + Tag("sid", "C") + "</sn>"),
         {"A", "C"},
         false},
        {"the sid in the second of two elements",
         Doc("<sn>A" + Tag("ip", "1.1.1.1") + "</sn>" + Sn("A") + Sn("C")),
         {"A", "C"},
         false},
        {"the chat in the first of two elements",
         Doc(Sn("A", Chat("5", "", "")) + Sn("A") + Sn("C")),
         {"A", "C"},
         true},
        {"every element plain", Doc(Sn("A") + Sn("C", Chat("6", "", ""))), {"A", "C"}, false},
    };
    for (const auto &c : cases) {
        TReaderWorld world;
        // Each case starts with A chatting and C plain. The case's document alone then decides
        // which of them stays and whether A chats.
        world.Merge(Doc(Sn("A", Chat("5", "", "")) + Sn("C")));
        world.Merge(c.document);
        std::vector<std::string> remaining;
        for (const auto &session : world.Sessions)
            remaining.push_back(session->SessionId);
        EXPECT_EQ(remaining, c.remaining) << c.name;
        ASSERT_NE(world.Session("A"), nullptr) << c.name;
        EXPECT_EQ(world.Session("A")->IsChatting(), c.aChatting) << c.name;
    }
}

TEST_F(ReaderMerge, ReenteredMergeOnlyRebuildsTheTree)
{
    w.EnableAllPopups();
    int inner = 0;
    // The first popup runs one nested ProcessUpdatedTree with an empty root. The counter keeps any
    // later popups from nesting again.
    w.Events.OnPopup = [&] {
        if (inner++ == 0) {
            TUpdateParser other;
            ASSERT_TRUE(other.Parse("<gls/>"));
            w.Reader->ProcessUpdatedTree(other); // as from a nested message loop
        }
    };
    w.Merge(Doc(Sn("S1") + Sn("S2")));
    // The nested call rebuilds the tree, so there are two tree updates. Its empty document removes
    // nothing, and Processing is cleared at the end.
    EXPECT_EQ(w.Sessions.GetCount(), 2);
    EXPECT_EQ(w.Events.TreeUpdates, 2);
    EXPECT_FALSE(w.State.Processing);
}

TEST_F(ReaderMerge, ListSortedDuringTheMergeLosesTheRightSession)
{
    w.EnableAllPopups();
    // The addresses make a descending sort order the list A, C, B, which differs from the server's
    // order A, B, C.
    w.Merge(Doc(Sn("A", "", "3.3.3.3") + Sn("B", "", "1.1.1.1") + Sn("C", "", "2.2.2.2")));
    w.Events.ClearLog();
    // While "User has left" is shown, a nested merge sorts the list by address, descending.
    w.Events.OnPopup = [&] {
        TSessionSortSettings byIpDescending;
        byIpDescending.SortSessionsByState = false;
        byIpDescending.SessionsSortColumn = 0;
        byIpDescending.SessionsSortDirection = 1;
        w.Sessions.Sort(byIpDescending);
    };
    // B leaves, and its popup sorts the list. Only B is removed, although by then B is at a
    // different place in the list.
    w.Merge(Doc(Sn("A", "", "3.3.3.3") + Sn("C", "", "2.2.2.2")));
    EXPECT_EQ(w.Sessions.GetCount(), 2);
    EXPECT_NE(w.Session("A"), nullptr);
    EXPECT_NE(w.Session("C"), nullptr);
    EXPECT_EQ(w.Session("B"), nullptr);
}

TEST_F(ReaderMerge, ListSortedDuringTheRemovalPassStillClosesRequests)
{
    // The removal pass passes over sessions it knows need nothing, by their places in the
    // list; once a window sorts the list those places are stale.
    w.EnableAllPopups();
    const std::string request = Tag("request", "17");
    // Only A holds a request. Q and B are plain, and B will leave.
    w.Merge(Doc(Sn("Q", "", "2.2.2.2") + Sn("A", request, "1.1.1.1") + Sn("B", "", "3.3.3.3")));
    ASSERT_TRUE(w.Session("A")->IsRequesting());
    // An ascending address sort, run while B's departure popup is shown.
    w.Events.OnPopup = [&] {
        TSessionSortSettings byIp;
        byIp.SortSessionsByState = false;
        byIp.SessionsSortColumn = 0;
        w.Sessions.Sort(byIp);
    };
    w.Merge(Doc(Sn("Q", "", "2.2.2.2") + Sn("A", "", "1.1.1.1")));
    ASSERT_EQ(w.Sessions.GetCount(), 2);
    EXPECT_FALSE(w.Session("A")->IsRequesting());
}

TEST_F(ReaderMerge, FailingDatabaseIsReportedOnceAndTheMergeGoesOn)
{
    // With the sessions table dropped, every session write fails.
    w.Database.Database().ExecSQL("DROP TABLE sessionsTable");
    w.Merge(Doc(Sn("S1") + Sn("S2")));
    EXPECT_EQ(w.Sessions.GetCount(), 2);
    ASSERT_EQ(w.Events.DatabaseErrors.size(), 1u);
    // The one reported error names the table, and both sessions are still read into the list.
    EXPECT_NE(w.Events.DatabaseErrors[0].find("sessionsTable"), std::string::npos)
        << w.Events.DatabaseErrors[0];
    EXPECT_EQ(w.Events.TreeUpdates, 1);

    // A closed database is no failure: nothing is written.
    TReaderWorld closed;
    closed.Database.Close();
    closed.Merge(Doc(Sn("S1")));
    EXPECT_EQ(closed.Sessions.GetCount(), 1);
    EXPECT_TRUE(closed.Events.DatabaseErrors.empty());
}

// A hostile server may list any number of sessions, pages and lines: past the limits the
// rest of the document is not read, one note says so, and what is listed stays.
TEST_F(ReaderMerge, SessionsPagesAndLinesPastTheLimitsAreNotRead)
{
    std::string many[2];
    // kMaxDocumentSessions/2 + 1 sessions per list, so the two lists together are two over the
    // limit.
    for (int i = 0; i < kMaxDocumentSessions / 2 + 1; ++i) {
        many[0] += "<sn>a" + std::to_string(i) + "<sid>a" + std::to_string(i) + "</sid><ip>1</ip></sn>";
        many[1] += "<sn>b" + std::to_string(i) + "<sid>b" + std::to_string(i) + "</sid><ip>1</ip></sn>";
    }
    // Two "ss" elements of 10,001 sessions each: the sessions of the document count.
    w.Merge(Doc(many[0] + "</ss><ss>" + many[1]));
    // The first list fills 10001 places, which leaves 9999 for the second: b0 to b9998.
    EXPECT_EQ(w.Sessions.GetCount(), kMaxDocumentSessions);
    EXPECT_EQ(w.CountRows("sessionsTable"), kMaxDocumentSessions);
    EXPECT_NE(w.Session("b9998"), nullptr);
    EXPECT_EQ(w.Session("b9999"), nullptr);
    EXPECT_EQ(w.Reader->LimitNote(), "Part of the server's reply was ignored: more than 20000 sessions.");

    std::string pages, lines;
    // One page and one line more than each limit. All the pages share a time, so they differ only
    // by address.
    for (int i = 0; i <= kMaxSessionPages; ++i)
        pages += Page("p" + std::to_string(i), "20060307100000");
    for (int i = 0; i <= kMaxSessionLines; ++i)
        lines += Phrase("1", "20060307100000", "line" + std::to_string(i));
    // A document within the limits leaves no note, as the check below shows.
    w.Merge(Doc(Sn("s1", Tag("pages", Page("first", "20060307095900")))));
    ASSERT_TRUE(w.Reader->LimitNote().empty());
    w.Merge(Doc(Sn("s1", Tag("pages", pages)) + Sn("s2", Chat("5", Author("1", "Ann"), lines))));
    const TSession &s1 = *w.Session("s1");
    // "first" is kept, so only pages p0 to p(kMaxSessionPages-2) fit after it.
    ASSERT_EQ(s1.GetVisitedPagesCount(), kMaxSessionPages);
    EXPECT_EQ(s1.GetVisitedPageUrl(0), "first"); // listed before: kept
    EXPECT_EQ(s1.GetVisitedPageUrl(kMaxSessionPages - 1), "p" + std::to_string(kMaxSessionPages - 2));
    EXPECT_EQ(w.Reader->LimitNote(),
              "Part of the server's reply was ignored: more than 10000 pages of one session.");
    const TChat &chat = *w.Session("s2")->GetChat();
    EXPECT_EQ(chat.GetPhrasesCount(), kMaxSessionLines);
    EXPECT_EQ(chat.GetPhraseText(kMaxSessionLines - 1), "line" + std::to_string(kMaxSessionLines - 1));
    EXPECT_EQ(w.CountRows("chatsTable"), kMaxSessionLines);

    // (The same block again is passed over as read; one more line makes it read.)
    w.Merge(Doc(Sn("s2", Chat("5", Author("1", "Ann"), lines + Phrase("1", "20060307100100", "more")))));
    EXPECT_EQ(w.Reader->LimitNote(),
              "Part of the server's reply was ignored: more than 10000 lines of one chat.");
    // Only s2 is listed in this last document, so s1 leaves.
    EXPECT_EQ(w.Sessions.GetCount(), 1);
    EXPECT_EQ(w.CountRows("sessionsTable"), kMaxDocumentSessions + 2); // nothing stored is lost
}

} // namespace
