// SPDX-License-Identifier: GPL-3.0-or-later
// Never missing a chat request, through the window side: the repeated sound, the
// blinking tray, desktop notifications while hidden, and the missed list that survives
// a restart.
#include "gui/console/chatrequestalerts.h"
#include "gui/console/desktopnotifier.h"
#include "gui/console/missedrequestsdialog.h"
#include "model/sessions.h"
#include "storage/accountstore.h"
#include "storage/missedrequests.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "support/manualclock.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Records the body of every notification and lets a test switch the service off through available.
struct FakeNotifier : TDesktopNotifier
{
    bool available = true;
    QStringList bodies;
    bool IsAvailable() const override { return available; }
    bool Notify(const QString &, const QString &body) override
    {
        bodies << body;
        return true;
    }
};

struct AlertsFixture : ::testing::Test
{
    QTemporaryDir dir;
    // A fixed start time, which the missed list later shows as the time the request arrived.
    TManualClock clock{TDateTime::FromParts(2026, 4, 5, 16, 0, 0)};
    TSettings settings{dir.filePath(QStringLiteral("config.ini")), "MainSettings",
                       TAccountStore::OpenFile(dir.filePath(QStringLiteral("account.ini")))};
    TSessionList sessions;
    bool consoleVisible = false;

    // Loading settings from empty files gives the defaults, such as the 10-second sound repeat
    // checked below.
    AlertsFixture() { settings.LoadSettings(); }
    QString DbFile() const { return dir.filePath(QStringLiteral("db/stats.db")); }

    // The alerts object owns the notifier, so the raw pointer handed back is valid only while it
    // lives.
    std::unique_ptr<TChatRequestAlerts> MakeAlerts(FakeNotifier **notifier = nullptr)
    {
        auto alerts = std::make_unique<TChatRequestAlerts>(clock, settings);
        auto fake = std::make_unique<FakeNotifier>();
        if (notifier)
            *notifier = fake.get();
        alerts->SetNotifier(std::move(fake));
        // Visibility is read through the lambda each time, so flipping consoleVisible between
        // merges takes effect at once.
        alerts->SetConsoleVisible([this] { return consoleVisible; });
        return alerts;
    }
    // Adds a session with a waiting request. A nonzero RequestId is what marks it as waiting; the
    // tests set it to 0 to withdraw it.
    void Ask(const std::string &id, int32_t requestId, const char *name = "Anna")
    {
        auto session = std::make_unique<TSession>(id);
        session->Ip = "192.0.2.9";
        auto request = std::make_unique<TRequest>();
        request->RequestId = requestId;
        request->Name = name;
        request->Question = "Is the blue one in stock?";
        session->SetRequest(std::move(request));
        sessions.Add(std::move(session));
    }
    // Advances the clock in 500 ms steps, two per second, and counts RequestSoundDue. For example,
    // 25 seconds gives 50 ticks, and with a 10-second repeat the sound falls due at 10 s and 20 s,
    // so 2.
    int TicksFor(TChatRequestAlerts &alerts, int seconds)
    {
        QSignalSpy due(&alerts, &TChatRequestAlerts::RequestSoundDue);
        for (int i = 0; i < seconds * 2; ++i) {
            clock.AdvanceMilliseconds(500);
            alerts.Tick();
        }
        return static_cast<int>(due.count());
    }
};

} // namespace

TEST_F(AlertsFixture, SoundRepeatsAndTrayBlinksUntilAnswered)
{
    EXPECT_EQ(settings.RepeatRequestSoundSeconds, 10);
    auto alerts = MakeAlerts();
    QSignalSpy blink(alerts.get(), &TChatRequestAlerts::BlinkChanged);
    Ask("s1", 3);
    alerts->AfterMerge(sessions);
    EXPECT_EQ(TicksFor(*alerts, 25), 2);
    // Fifty half-second ticks; at least 40 blink changes shows the tray toggling on most ticks.
    EXPECT_GE(blink.count(), 40); // on and off every half second

    alerts->Answer("s1"); // the operator opened, accepted or declined it
    // Answering ends with the blink switched off.
    EXPECT_EQ(blink.last().at(0).toBool(), false);
    EXPECT_EQ(TicksFor(*alerts, 30), 0);

    // 0 switches the repeat off; the blink stays.
    settings.RepeatRequestSoundSeconds = 0;
    Ask("s2", 4);
    alerts->AfterMerge(sessions);
    blink.clear();
    // With the repeat at 0, no sound falls due in 30 seconds, yet the tray still blinks.
    EXPECT_EQ(TicksFor(*alerts, 30), 0);
    EXPECT_GT(blink.count(), 0);
}

TEST_F(AlertsFixture, DesktopNotificationOnlyWhileHiddenAndSwitchedOn)
{
    FakeNotifier *notifier = nullptr;
    auto alerts = MakeAlerts(&notifier);
    Ask("s1", 1, "Hidden");
    alerts->AfterMerge(sessions);
    consoleVisible = true;
    Ask("s2", 2, "Visible");
    alerts->AfterMerge(sessions);
    consoleVisible = false;
    settings.DesktopNotifications = false;
    Ask("s3", 3, "Off");
    alerts->AfterMerge(sessions);
    settings.DesktopNotifications = true;
    notifier->available = false;
    Ask("s4", 4, "No service");
    alerts->AfterMerge(sessions);
    // Only the first request notifies: s2 arrived while the console was visible, s3 with
    // notifications off, and s4 with no service. The body is "name: question".
    EXPECT_EQ(notifier->bodies, QStringList{QStringLiteral("Hidden: Is the blue one in stock?")});
}

TEST_F(AlertsFixture, WithdrawnRequestIsListedAsMissedAndSurvivesARestart)
{
    {
        TSessionDatabase db;
        db.DbOpenDatabase(DbFile());
        TMissedChatRequests store(db.Database());
        auto alerts = MakeAlerts();
        alerts->SetMissedStore(&store);
        QSignalSpy count(alerts.get(), &TChatRequestAlerts::MissedCountChanged);
        Ask("s1", 3);
        Ask("s2", 4, "Answered");
        alerts->AfterMerge(sessions);
        alerts->Answer("s2");
        // Both requests are withdrawn, but s2 was answered first, so only s1 becomes missed.
        sessions.GetSessionById("s1")->GetRequest()->RequestId = 0; // withdrawn
        sessions.GetSessionById("s2")->GetRequest()->RequestId = 0;
        alerts->AfterMerge(sessions);
        EXPECT_EQ(alerts->MissedCount(), 1);
        EXPECT_EQ(count.last().at(0).toInt(), 1);
        EXPECT_EQ(alerts->TrayToolTipLine(), QStringLiteral("Missed chat requests: 1"));
    }
    // After a restart: still counted until the operator opens the list.
    TSessionDatabase db;
    db.DbOpenDatabase(DbFile());
    TMissedChatRequests store(db.Database());
    auto alerts = MakeAlerts();
    alerts->SetMissedStore(&store);
    EXPECT_EQ(alerts->MissedCount(), 1);

    TMissedRequestsDialog dialog(*alerts);
    // Opening the list marks the entries as seen. The count, the tray line and the store's unseen
    // count all drop to zero.
    dialog.ShowList();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Missed chat requests"));
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);
    const QTreeWidgetItem *row = dialog.List()->topLevelItem(0);
    // The time shown is the manual clock's time when the request was first merged.
    EXPECT_EQ(row->text(0), QStringLiteral("2026-04-05 16:00:00"));
    EXPECT_EQ(row->text(1), QStringLiteral("192.0.2.9"));
    EXPECT_EQ(row->text(2), QStringLiteral("Anna"));
    EXPECT_EQ(row->text(3), QStringLiteral("Is the blue one in stock?"));
    EXPECT_EQ(alerts->MissedCount(), 0);
    EXPECT_TRUE(alerts->TrayToolTipLine().isEmpty());
    EXPECT_EQ(store.UnseenCount(), 0);
}
