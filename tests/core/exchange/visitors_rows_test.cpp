// SPDX-License-Identifier: GPL-3.0-or-later
// What the visitors tree shows for a session, its half-second tick, and the connection
// state the status bar tells.
#include "exchange/connectionstate.h"
#include "exchange/consolestate.h"
#include "exchange/visitorsrows.h"
#include "exchange/visitorstick.h"
#include "model/sessions.h"
#include "support/manualclock.h"
#include "support/reader/reader_world.h"

#include <gtest/gtest.h>

namespace {

// Every helper time falls on one fixed day, so only the time of day varies between cases; the
// sessions made below start at At(10, 0, 0).
TDateTime At(int hour, int minute, int second)
{
    return TDateTime::FromParts(2006, 3, 7, hour, minute, second);
}

// Builds a session with IP "10.0.0." plus the id, country DE, two visits and a start at 10:00:00.
// It adds `pages` pages, with page p opened p * 10 seconds after the start and given the server
// time-on value 30 + p. The list takes ownership, and the reference returned points at the session
// the list now holds.
TSession &AddSession(TSessionList &list, const std::string &id, int pages = 0)
{
    auto session = std::make_unique<TSession>(id);
    session->Ip = "10.0.0." + id;
    session->Country = "DE";
    session->Visits = 2;
    session->StartTime = At(10, 0, 0);
    // With pages = 2 this gives p0.html at 10:00:00 and p1.html at 10:00:10.
    for (int p = 0; p < pages; ++p)
        session->AddPage(std::make_unique<TPage>("http://site/p" + std::to_string(p) + ".html",
                                                 At(10, 0, p * 10), std::to_string(30 + p)));
    session->UpdatePagesTimeonValues(); // as the merge leaves a session
    // The reference is taken before the pointer is moved into the list. The moved pointer still
    // addresses the same object, so the reference stays valid for as long as the list keeps the
    // session.
    TSession &ref = *session;
    list.Add(std::move(session));
    return ref;
}

} // namespace

// Up to 300 the value is shown in seconds. Above 300 it is shown in whole minutes, rounded down:
// 301 and 359 give 5, and 360 gives 6. Text that is not wholly a number reads as 0 seconds. A
// negative number stays in seconds.
TEST(VisitorsRows, FormatTimeon)
{
    // For example, "7200" is over 300, so it becomes 7200 / 60 = 120 minutes.
    const std::pair<const char *, const char *> cases[] = {
        {"0", "0 sec"},   {"300", "300 sec"}, {"301", "5 min"}, {"359", "5 min"},    {"360", "6 min"},
        {"abc", "0 sec"}, {"", "0 sec"},      {"12x", "0 sec"}, {"7200", "120 min"}, {"-4", "-4 sec"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(FormatTimeon(in), out) << in;
}

TEST(VisitorsRows, CellTextsOfEveryRowKind)
{
    TSessionList list;
    TSession &bare = AddSession(list, "1");
    TSession &paged = AddSession(list, "2", 2);
    // 3725 s is 1 h 2 min 5 s, which column 3 shows as "01:02:05".
    paged.Duration = 3725;
    paged.ReferrerHost = "www.google.com";
    paged.SearchPhrase = "live chat";

    // Session rows fill columns 0 to 4 with "IP (country)", visits, page count, duration and
    // referrer host. A session whose referrer host was never set reads "Direct request" in column
    // 4.
    EXPECT_EQ(VisitorsCellText(bare, TNodeKind::Session, 0, 0), "10.0.0.1 (DE)");
    EXPECT_EQ(VisitorsCellText(bare, TNodeKind::Session, 0, 1), "2");
    EXPECT_EQ(VisitorsCellText(bare, TNodeKind::Session, 0, 2), "0");
    EXPECT_EQ(VisitorsCellText(bare, TNodeKind::Session, 0, 3), "00:00:00");
    EXPECT_EQ(VisitorsCellText(bare, TNodeKind::Session, 0, 4), "Direct request");
    EXPECT_EQ(VisitorsCellText(bare, TNodeKind::Keywords, 0, 0), "Keywords: None");
    // With no pages, the pages row and any page row both show the same placeholder.
    EXPECT_EQ(VisitorsCellText(bare, TNodeKind::Pages, 0, 0), "[Have no visited pages]");
    EXPECT_EQ(VisitorsCellText(bare, TNodeKind::Page, 0, 0), "[Have no visited pages]");

    EXPECT_EQ(VisitorsCellText(paged, TNodeKind::Session, 0, 2), "2");
    EXPECT_EQ(VisitorsCellText(paged, TNodeKind::Session, 0, 3), "01:02:05");
    EXPECT_EQ(VisitorsCellText(paged, TNodeKind::Session, 0, 4), "www.google.com");
    EXPECT_EQ(VisitorsCellText(paged, TNodeKind::Keywords, 0, 0), "Keywords: live chat");
    // The pages row shows the page count in brackets, then the last page and its time on site.
    // That time is 3725 s less the 10 s between the start and the opening of p1, which is 3715 s,
    // shown as 61 min.
    EXPECT_EQ(VisitorsCellText(paged, TNodeKind::Pages, 0, 0), "[2] http://site/p1.html  [61 min]");
    // The current page's time follows the session's time on site; an earlier page's
    // lasts until the next page.
    EXPECT_EQ(VisitorsCellText(paged, TNodeKind::Page, 1, 0), "http://site/p1.html  [61 min]");
    // Page 0 lasts until page 1 opens 10 seconds later.
    EXPECT_EQ(VisitorsCellText(paged, TNodeKind::Page, 0, 0), "http://site/p0.html  [10 sec]");
    // Page rows carry text in column 0 only.
    for (int column = 1; column < kVisitorsColumnCount; ++column)
        EXPECT_EQ(VisitorsCellText(paged, TNodeKind::Page, 0, column), "");
}

// The hint's duration runs from the session start to the time passed in, not from the Duration
// field. Here that span is 25 h 2 min 5 s, and the hours wrap at 24 to give "01:02:05".
TEST(VisitorsRows, HintWithAndWithoutPages)
{
    TSessionList list;
    TSession &bare = AddSession(list, "1");
    // The hint's Referrer line comes from FirstRefer, so the second session, which has none, shows
    // an empty Referrer line.
    bare.FirstRefer = "http://ref/";
    EXPECT_EQ(VisitorsHintText(bare, TDateTime::FromParts(2006, 3, 8, 11, 2, 5)),
              "User IP: 10.0.0.1\nDuration: 01:02:05\nCurrent page: Unknown\nReferrer: http://ref/\n"
              "Entry page: Unknown\n");
    TSession &paged = AddSession(list, "2", 3);
    // The current page is the last page (p2) and the entry page is the first (p0). The duration is
    // 7 s past the start.
    EXPECT_EQ(VisitorsHintText(paged, At(10, 0, 7)),
              "User IP: 10.0.0.2\nDuration: 00:00:07\nCurrent page: "
              "http://site/p2.html\nReferrer: \nEntry page: http://site/p0.html\n");
}

// The last argument is the blink phase. A requesting session shows a different image in phase 0
// than in phase 1, and so does a chatting one. A session that is neither shows the same image in
// both phases.
TEST(VisitorsRows, ImageIndexAndMarksBlink)
{
    TSessionList list;
    TSession &s = AddSession(list, "1");
    struct
    {
        int visits;
        bool chatting, requesting;
        int phase0, phase1;
    } cases[] = {
        {7, false, true, 8, 4},
        {7, false, false, 4, 4},
        {2, true, true, 10, 2},
        {0, false, false, 0, 0},
    };
    for (const auto &c : cases) {
        s.Visits = c.visits;
        EXPECT_EQ(VisitorsImageIndex(s, TNodeKind::Session, 0, c.chatting, c.requesting, 0), c.phase0);
        EXPECT_EQ(VisitorsImageIndex(s, TNodeKind::Session, 0, c.chatting, c.requesting, 1), c.phase1);
    }
    // On a session row, a nonzero third argument gives no image (-1). A pages row has no image
    // either, and a page row gets image 0.
    EXPECT_EQ(VisitorsImageIndex(s, TNodeKind::Session, 1, false, false, 0), -1);
    EXPECT_EQ(VisitorsImageIndex(s, TNodeKind::Pages, 0, false, false, 0), -1);
    EXPECT_EQ(VisitorsImageIndex(s, TNodeKind::Page, 0, false, false, 0), 0);

    // A request alternates between Request and RequestLight with the phase. Chatting wins over
    // requesting. State "2" gives Offline even while chatting.
    EXPECT_EQ(VisitorsSessionMark(s, false, true, 0), TSessionMark::Request);
    EXPECT_EQ(VisitorsSessionMark(s, false, true, 1), TSessionMark::RequestLight);
    EXPECT_EQ(VisitorsSessionMark(s, true, true, 1), TSessionMark::Chat);
    s.State = "2";
    EXPECT_EQ(VisitorsSessionMark(s, true, true, 0), TSessionMark::Offline);
}

// The search is case-insensitive and looks at the IP, country, first referrer, search phrase and
// page addresses. Empty text matches every session.
TEST(VisitorsRows, SearchLooksAtAddressCountryReferrersAndPages)
{
    TSessionList list;
    TSession &s = AddSession(list, "7", 2);
    s.FirstRefer = "http://www.Example.org/?q=Blue";
    s.SearchPhrase = "blue shoes";
    const std::pair<const char *, bool> cases[] = {
        {"", true},      {"10.0.0.7", true}, {"de", true},       {"EXAMPLE", true},
        {"shoes", true}, {"P1.HTML", true},  {"p9.html", false}, {"nowhere", false},
    };
    for (const auto &[text, match] : cases)
        EXPECT_EQ(SessionMatchesSearch(s, text), match) << text;
}

// ---- Half-second tick -----------------------------------------------------------------------

class VisitorsTick : public ::testing::Test
{
protected:
    // The ticker works on the world's sessions, state and settings. The server clock is pinned to
    // 10:00:00 so its advances can be counted.
    VisitorsTick() : ticker(world.Sessions, world.State, *world.Settings)
    {
        world.State.ServerClock = At(10, 0, 0);
    }
    TReaderWorld world;
    TVisitorsTicker ticker;
};

// Each InvalidateTreesTimer call is half a second. The blink phase flips on every call, and the
// clocks advance once every second call. After ten calls the phase is back to 0 and 5 seconds have
// passed.
TEST_F(VisitorsTick, BlinksEveryHalfSecondAndAdvancesClocksEverySecond)
{
    TSession &online = AddSession(world.Sessions, "1", 1);
    TSession &offline = AddSession(world.Sessions, "2", 1);
    offline.State = "2";
    offline.Duration = 3;
    // The page's time-on is recomputed to match the duration of 3 before any tick.
    offline.UpdatePagesTimeonValues();
    EXPECT_EQ(ticker.BlinkPhase(), 0);
    ticker.InvalidateTreesTimer();
    EXPECT_EQ(ticker.BlinkPhase(), 1);
    EXPECT_EQ(world.State.ServerClock, At(10, 0, 0));
    for (int i = 0; i < 9; ++i)
        ticker.InvalidateTreesTimer();
    EXPECT_EQ(ticker.BlinkPhase(), 0);
    EXPECT_EQ(world.State.ServerClock, At(10, 0, 5));
    // The online session's duration goes 0 → 5, and its only page, being the last one, follows the
    // duration.
    EXPECT_EQ(online.Duration, 5);
    EXPECT_EQ(online.GetLastVisitedPageTimeon(), "5");
    EXPECT_EQ(online.GetVisitedPageTimeon(0), "5"); // its page row
    // An offline visitor's clock stands still.
    EXPECT_EQ(offline.Duration, 3);
    EXPECT_EQ(offline.GetLastVisitedPageTimeon(), "3");
}

// There are two calls per simulated second, and invitations are looked for on the second call of
// each pair, when the clock has moved. The duration first passes RequestChatIn = 60 at second 61.
// The same session is not invited again, and the offline session (State "2") never is.
TEST_F(VisitorsTick, InvitesOnceInTheFirstSecondPastTheLimitAndNeverOffline)
{
    world.Settings->AutoStartChat = true;
    world.Settings->RequestChatIn = 60;
    AddSession(world.Sessions, "1");
    AddSession(world.Sessions, "2").State = "2";
    std::vector<std::vector<std::string>> invited;
    for (int second = 1; second <= 65; ++second) {
        ticker.InvalidateTreesTimer();
        auto ids = ticker.InvalidateTreesTimer();
        if (!ids.empty()) {
            EXPECT_EQ(second, 61);
            invited.push_back(ids);
        }
    }
    ASSERT_EQ(invited.size(), 1u);
    EXPECT_EQ(invited[0], std::vector<std::string>{"1"});
    EXPECT_TRUE(world.Session("1")->Invited);
    EXPECT_FALSE(world.Session("2")->Invited);
}

// With AutoStartChat off, no call returns an id, even with a limit of 0.
TEST_F(VisitorsTick, NoInvitationsWhenSwitchedOff)
{
    world.Settings->AutoStartChat = false;
    world.Settings->RequestChatIn = 0;
    AddSession(world.Sessions, "1");
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(ticker.InvalidateTreesTimer().empty());
}

// ---- Connection state ---------------------------------------------------------------------

TEST(ConnectionState, TellsTheLastUpdateAndTheRetries)
{
    TManualClock clock(TDateTime::FromParts(2026, 12, 13, 14, 2, 10));
    TConnectionState state(clock);
    TSessionList sessions;
    // Before the first poll there is no update time to tell.
    EXPECT_EQ(state.StatusText(), "Not connected yet");
    state.PollSucceeded(sessions);
    clock.AdvanceSeconds(3);
    EXPECT_EQ(state.StatusText(), "Updated 3 s ago");
    clock.AdvanceSeconds(120);
    // At 123 s the text switches to whole minutes and shows 2.
    EXPECT_EQ(state.StatusText(), "Updated 2 min ago");

    // The last argument is the retry delay in milliseconds. The loss time shows only hours and
    // minutes. The tooltip adds the error text as a second line.
    state.PollFailed(sessions, "Connection refused", 5000);
    EXPECT_EQ(state.StatusText(), "Connection lost 14:04 - retrying in 5 s, attempt 2");
    EXPECT_EQ(state.ToolTipText(), "Connection lost 14:04 - retrying in 5 s, attempt 2\nConnection refused");
    clock.AdvanceSeconds(5);
    // Once the delay has run out, the text says "retrying now" and keeps the attempt number.
    EXPECT_EQ(state.StatusText(), "Connection lost 14:04 - retrying now, attempt 2");
    state.PollFailed(sessions, "Timed out", 2500);
    // The second failure keeps the first loss time and counts one more attempt. Its 2500 ms delay
    // is shown as 3 s, rounded up.
    EXPECT_EQ(state.StatusText(), "Connection lost 14:04 - retrying in 3 s, attempt 3");
    EXPECT_TRUE(state.IsLost());

    clock.AdvanceSeconds(3);
    state.PollSucceeded(sessions);
    EXPECT_FALSE(state.IsLost());
    // The success clears the lost state, and both the status and tooltip restart at 0 s.
    EXPECT_EQ(state.StatusText(), "Updated 0 s ago");
    EXPECT_EQ(state.ToolTipText(), "Updated 0 s ago");
    // The clock has moved 5 + 3 = 8 s since the first failure, which gives "after 8 s". The notice
    // can be taken only once.
    EXPECT_EQ(state.TakeNotice(), "Connection back 14:04 after 8 s: no change among visitors");
    EXPECT_EQ(state.TakeNotice(), "");
}

// The recovery notice compares the sessions at the last success before the loss with those at the
// recovery, and counts only chat requests that are new since then.
TEST(ConnectionState, NoticeTellsWhoCameAndWentAndNewRequests)
{
    TManualClock clock(TDateTime::FromParts(2026, 12, 13, 9, 0, 0));
    TConnectionState state(clock);
    TSessionList sessions;
    AddSession(sessions, "1");
    AddSession(sessions, "2");
    AddSession(sessions, "3").SetRequest(std::make_unique<TRequest>())->RequestId = 4;
    state.PollSucceeded(sessions);
    state.PollFailed(sessions, "down", 5000);
    // Meanwhile 1 and 2 left, 4 and 5 came, 5 asks for a chat; 3's request is old news.
    sessions.Delete(0);
    // Deleting index 0 twice removes session 1 and then session 2, because the later sessions
    // shift down after each delete.
    sessions.Delete(0);
    AddSession(sessions, "4");
    AddSession(sessions, "5").SetRequest(std::make_unique<TRequest>())->RequestId = 9;
    clock.AdvanceSeconds(180);
    state.PollSucceeded(sessions);
    EXPECT_EQ(state.TakeNotice(),
              "Connection back 09:03 after 3 min: 2 visitors came, 2 left, 1 new chat request");
    // A success after a success tells nothing new.
    state.PollSucceeded(sessions);
    EXPECT_EQ(state.TakeNotice(), "");
}
