// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the popups and the dialogs, written to the folder named by
// CONVOWICK_SCREENSHOTS for a look by eye. Skipped otherwise.
#include "gui/console/acceptchatdialog.h"
#include "gui/console/chatrequestalerts.h"
#include "gui/console/missedrequestsdialog.h"
#include "gui/console/popupmanager.h"
#include "gui/storage/pushurldialog.h"
#include "storage/accountstore.h"
#include "storage/missedrequests.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "support/manualclock.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Returns the screenshot folder from CONVOWICK_SCREENSHOTS; it is empty when the variable is
// unset, and the test then skips.
QString ShotDir()
{
    return qEnvironmentVariable("CONVOWICK_SCREENSHOTS");
}

// Shows the widget before grabbing it so the picture has its laid-out size; the PNG goes to folder
// + "/" + name + ".png", and the false returned when it cannot be written is what the callers
// assert on.
bool Save(QWidget &widget, const QString &name)
{
    widget.show();
    return widget.grab().save(ShotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

TEST(PopupScreenshots, EveryKindAndTheDialogs)
{
    if (ShotDir().isEmpty())
        GTEST_SKIP() << "CONVOWICK_SCREENSHOTS not set";
    QDir().mkpath(ShotDir());
    // A fixed clock keeps every time shown in the pictures the same from run to run.
    TManualClock clock(TDateTime::FromParts(2026, 2, 3, 14, 0, 0));
    TPopupManager manager(clock);
    // A fixed 1280 x 1000 work area places the popups the same way whatever screen the test runs
    // on.
    manager.SetWorkArea([] { return QRect(0, 0, 1280, 1000); });
    // One popup of each kind, plus a NewUser popup whose referrer runs over 200 characters; that
    // last one is pictured as popup-capped.
    const TPopupData popups[] = {
        {TPopupKind::NewUser, "203.0.113.7", "Norway", "", "www.search.example", 3, "a"},
        {TPopupKind::NewPage, "203.0.113.7", "http://shop.example/catalog/shoes?colour=blue",
         "Page number: 4", "", 0, "a"},
        {TPopupKind::UserLeft, "203.0.113.7", "Duration: 00:04:12", "Number of visit: 3; Pages viewed: 5", "",
         -1, "a"},
        {TPopupKind::ChatRequest, "Anna Berg", "Chat request", "anna.berg@example.org",
         "Do you ship the blue sneakers to Oslo before Friday?", 3, "b"},
        {TPopupKind::NewUser, "203.0.113.8", "Germany", "",
         "http://a.very.long.referrer.example/search?q=" + std::string(200, 'x'), 1, "c"},
    };
    // Names pair with the popups by index, so both arrays must keep the same length and order.
    const char *names[] = {"popup-newuser", "popup-newpage", "popup-userleft", "popup-chatrequest",
                           "popup-capped"};
    for (size_t i = 0; i < std::size(popups); ++i)
        ASSERT_TRUE(Save(*manager.AddNew(popups[i]), QLatin1String(names[i])));
    // From here every session lookup answers Gone, so the chat request added next is drawn as one
    // whose visitor has left.
    manager.SetSessionLookup([](const std::string &) { return TPopupSessionState::Gone; });
    // popups[3] is the chat request, added a second time to picture it after the session has gone.
    TPopupWindow *left = manager.AddNew(popups[3]);
    left->RefreshSessionState();
    ASSERT_TRUE(Save(*left, QStringLiteral("popup-chatrequest-left")));

    TAcceptChatDialog accept;
    accept.Fill({"b", "203.0.113.7", 3, "Anna Berg", "anna.berg@example.org",
                 "Do you ship the blue sneakers to Oslo before Friday?"});
    ASSERT_TRUE(Save(accept, QStringLiteral("accept-chat")));
    TPushUrlDialog push;
    push.Ask([](const std::string &) {});
    ASSERT_TRUE(Save(push, QStringLiteral("push-url")));

    // The temporary folder holds the config, account and database files and is removed when it
    // goes out of scope.
    QTemporaryDir dir;
    TSettings settings(dir.filePath(QStringLiteral("config.ini")), "MainSettings",
                       TAccountStore::OpenFile(dir.filePath(QStringLiteral("account.ini"))));
    settings.LoadSettings();
    TSessionDatabase db;
    db.DbOpenDatabase(dir.filePath(QStringLiteral("stats.db")));
    TMissedChatRequests store(db.Database());
    store.Add({"b", clock.Now(), "203.0.113.7", "Anna Berg", "", "Do you ship the blue sneakers to Oslo?"});
    store.Add({"d", clock.Now().AddSeconds(300), "198.51.100.2", "Kim", "", "Is there a student discount?"});
    TChatRequestAlerts alerts(clock, settings);
    // The store is passed by pointer; it is declared before alerts and the dialog, so it is
    // destroyed after them.
    alerts.SetMissedStore(&store);
    TMissedRequestsDialog missed(alerts);
    // Fills the list with the two stored requests before the grab.
    missed.ShowList();
    ASSERT_TRUE(Save(missed, QStringLiteral("missed-requests")));
}
