// SPDX-License-Identifier: GPL-3.0-or-later
// The reminders of a waiting chat request, and which requests count as missed.
#include "exchange/chatrequestwatch.h"
#include "model/ChatClass.h"
#include "model/sessions.h"
#include "support/manualclock.h"

#include <gtest/gtest.h>

namespace {

struct WatchFixture : ::testing::Test
{
    TManualClock clock{TDateTime::FromParts(2026, 3, 4, 9, 0, 0)};
    TSessionList sessions;
    TChatRequestWatch watch{clock, 10};

    TSession &AddVisitor(const std::string &id, int32_t requestId)
    {
        auto session = std::make_unique<TSession>(id);
        session->Ip = "10.0.0." + id;
        TSession &added = *session;
        sessions.Add(std::move(session));
        if (requestId)
            Ask(added, requestId);
        return added;
    }
    void Ask(TSession &session, int32_t requestId)
    {
        auto request = std::make_unique<TRequest>();
        request->RequestId = requestId;
        request->Name = "Anna";
        request->Email = "anna@example.org";
        request->Question = "Do you ship to \"Oslo\"?";
        session.SetRequest(std::move(request));
    }
    void Leave(const std::string &id)
    {
        for (int i = 0; i < sessions.GetCount(); ++i)
            if (sessions.GetSession(i).SessionId == id)
                return sessions.Delete(i);
    }
    // Seconds on the clock in half-second ticks; how many times the sound was due.
    int SoundsWithin(int seconds)
    {
        int due = 0;
        for (int i = 0; i < seconds * 2; ++i) {
            clock.AdvanceMilliseconds(500);
            due += watch.IsSoundDue() ? 1 : 0;
        }
        return due;
    }
};

} // namespace

TEST_F(WatchFixture, SoundRepeatsUntilTheRequestIsAnsweredOrEnds)
{
    // How each way of ending the wait is done, and whether the request then counts as
    // missed.
    using End = void (*)(WatchFixture &, const std::string &);
    const struct
    {
        const char *how;
        End end;
        bool missed;
    } cases[] = {
        {"accepted", [](WatchFixture &f, const std::string &id) { f.watch.Answer(id); }, false},
        {"declined", [](WatchFixture &f, const std::string &id) { f.watch.Answer(id); }, false},
        {"opened", [](WatchFixture &f, const std::string &id) { f.watch.Answer(id); }, false},
        {"withdrawn",
         [](WatchFixture &f, const std::string &id) {
             f.sessions.GetSessionById(id)->GetRequest()->RequestId = 0;
         },
         true},
        {"left", [](WatchFixture &f, const std::string &id) { f.Leave(id); }, true},
        {"became a chat",
         [](WatchFixture &f, const std::string &id) {
             TSession &s = *f.sessions.GetSessionById(id);
             s.GetRequest()->RequestId = 0;
             s.CreateChat("op").ChatId = 77;
         },
         false},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string id = std::to_string(++n);
        AddVisitor(id, 5);
        const auto arrived = watch.Update(sessions);
        ASSERT_EQ(arrived.Arrived.size(), 1u) << c.how;
        EXPECT_TRUE(watch.HasUnanswered());

        EXPECT_EQ(SoundsWithin(9), 0) << c.how;             // the reader's own sound was the first
        EXPECT_EQ(SoundsWithin(1), 1) << c.how;             // at 10 s
        EXPECT_EQ(SoundsWithin(20), 2) << c.how;            // at 20 s and 30 s
        EXPECT_TRUE(watch.Update(sessions).Missed.empty()); // still waiting

        c.end(*this, id);
        const auto after = watch.Update(sessions);
        EXPECT_EQ(after.Missed.size(), c.missed ? 1u : 0u) << c.how;
        EXPECT_FALSE(watch.HasUnanswered()) << c.how;
        EXPECT_FALSE(watch.IsBlinkOn()) << c.how;
        EXPECT_EQ(SoundsWithin(30), 0) << c.how;
        // An answered request that stays open is not watched again.
        EXPECT_TRUE(watch.Update(sessions).Arrived.empty()) << c.how;
    }
}

TEST_F(WatchFixture, MissedRequestKeepsWhoAskedWhatAndWhen)
{
    const TDateTime asked = clock.Now();
    AddVisitor("1", 5);
    watch.Update(sessions);
    clock.AdvanceSeconds(42);
    Leave("1");
    const auto update = watch.Update(sessions);
    ASSERT_EQ(update.Missed.size(), 1u);
    const TMissedChatRequest &m = update.Missed[0];
    EXPECT_EQ(m.SessionId, "1");
    EXPECT_EQ(m.Time, asked);
    EXPECT_EQ(m.Ip, "10.0.0.1");
    EXPECT_EQ(m.Name, "Anna");
    EXPECT_EQ(m.Question, "Do you ship to \"Oslo\"?");
}

TEST_F(WatchFixture, BlinkAndRepeatFollowEveryWaitingRequest)
{
    AddVisitor("1", 5);
    AddVisitor("2", 0);
    watch.Update(sessions);
    clock.AdvanceSeconds(6);
    Ask(*sessions.GetSessionById("2"), 9);
    EXPECT_EQ(watch.Update(sessions).Arrived.size(), 1u);
    EXPECT_EQ(watch.UnansweredCount(), 2);
    // The second request's sound restarted the interval.
    EXPECT_EQ(SoundsWithin(9), 0);
    EXPECT_EQ(SoundsWithin(1), 1);

    watch.Answer("1");
    EXPECT_TRUE(watch.HasUnanswered());
    EXPECT_EQ(SoundsWithin(10), 1); // the other still waits

    // The blink alternates every half second while one waits.
    const bool phase = watch.IsBlinkOn();
    clock.AdvanceMilliseconds(500);
    EXPECT_NE(watch.IsBlinkOn(), phase);

    // A new request of an answered session is watched again.
    sessions.GetSessionById("1")->GetRequest()->RequestId = 0;
    watch.Update(sessions);
    Ask(*sessions.GetSessionById("1"), 6);
    EXPECT_EQ(watch.Update(sessions).Arrived.size(), 1u);

    // Repeat off.
    watch.SetRepeatSeconds(0);
    EXPECT_EQ(SoundsWithin(60), 0);
    EXPECT_TRUE(watch.HasUnanswered());
}
