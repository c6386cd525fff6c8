// SPDX-License-Identifier: GPL-3.0-or-later
// The whole console, built as the program entry builds it (main window, visitors pane,
// popups, reminders and chat windows), polling the stand-in server: the tree shows its
// visitors, a chat request raises a popup, a double click opens the chat window.
// Pictures go to CONVOWICK_SCREENSHOTS when set.
#include "console_fixture.h"
#include "e2e/poll_sim_process.h"
#include "exchange/operatorcommands.h"
#include "gui/chat/chatwindow.h"
#include "gui/chat/chatwindows.h"
#include "gui/chat/phraselist.h"
#include "gui/console/acceptchatdialog.h"
#include "gui/console/chatrequestalerts.h"
#include "gui/console/consolewindows.h"
#include "gui/console/missedrequestsdialog.h"
#include "gui/console/popupmanager.h"
#include "gui/console/popupwindow.h"
#include "gui/console/statusbar.h"
#include "gui/console/visitorsmodel.h"
#include "gui/console/visitorspane.h"
#include "gui/console/visitorsview.h"
#include "model/sessions.h"
#include "support/httpwait.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class ConsoleAgainstSimulator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The simulator runs on a manual clock with 36 visitors and a fixed seed, so every run
        // sees the same traffic.
        sim = std::make_unique<TSimProcess>(QStringList{QStringLiteral("--manual-clock"),
                                                        QStringLiteral("--visitors"), QStringLiteral("36"),
                                                        QStringLiteral("--seed"), QStringLiteral("11")});
        // A port of 0 means the process never came up, and the assertion then stops the test
        // before any window is built.
        ASSERT_GT(sim->Port(), 0) << "guestlens-sim did not start";
        profile = std::make_unique<TConsoleProfile>(dir.path());
        TSettings &s = *profile->settings;
        s.SetOperatorLogin("demo");
        s.SetOperatorPassword("demo");
        s.SetServerName(sim->Server());
        s.StatusOnStartup = 1;
        // Only chat-request popups are enabled and sounds are off, so the single popup the test
        // looks for is the only one raised.
        s.ShowPopups = true;
        s.ChatRequestPopup = true;
        s.NewUserPopup = false;
        s.NewPagePopup = false;
        s.UserLeftPopup = false;
        s.SoundsOn = false;
        profile->charSets.CreateListOfCharSets(QStringLiteral(CONVOWICK_SOURCE_DIR "/resources/charsets"));
        form = profile->CreateForm();
        ASSERT_TRUE(form);
        // The window set is given the form, the engine and the profile's database and path, as the
        // program entry does.
        windows = std::make_unique<TConsoleWindows>(TConsoleWindowsContext{
            *form, *profile->engine, s, *profile->statistic, profile->charSets, profile->clock,
            profile->questions, &profile->database->Database(), profile->profile.DbPath()});
        form->resize(1180, 760);
        form->show();
    }
    void TearDown() override
    {
        // The window set goes first, because it refers to the form and the engine. Close then
        // drops the form, the engine, the statistics and the database in that order.
        windows.reset();
        if (profile)
            profile->Close(form);
    }

    // One poll started by a tick of the update cycle, waited for.
    bool Poll()
    {
        TConsoleEngine &engine = *profile->engine;
        bool finished = false;
        bool success = false;
        // The connection is made before the tick so a finish signalled during the tick is not
        // missed. Removing it afterwards keeps the lambda from writing to locals that no longer
        // exist.
        const QMetaObject::Connection c =
            QObject::connect(&engine, &TConsoleEngine::UpdateFinished, [&](bool ok, const QString &) {
                finished = true;
                success = ok;
            });
        engine.UpdateTimerTimer();
        const bool done = QTest::qWaitFor([&] { return finished; }, 15000);
        QObject::disconnect(c);
        // True only if the poll finished within 15 seconds and reported success.
        return done && success;
    }
    std::string AddVisitor(const std::string &ip)
    {
        // The control reply is JSON, and its "sid" field names the new visitor's session.
        return sim->Control("/sim/visitor/add", {"ip=" + ip, "country=se", "url=http://site/pricing"})
            .value(QStringLiteral("sid"))
            .toString()
            .toStdString();
    }
    TVisitorsView &View() { return form->VisitorsPane()->View(); }
    const TPopupWindow *RequestPopup(const std::string &sid)
    {
        // The popups are scanned in order for a chat request on this session; the result is
        // nullptr when none matches.
        TPopupManager &popups = windows->Popups();
        for (int i = 0; i < popups.GetCount(); ++i)
            if (popups.GetPopup(i)->Kind() == TPopupKind::ChatRequest &&
                popups.GetPopup(i)->SessionId() == sid)
                return popups.GetPopup(i);
        return nullptr;
    }
    void DoubleClick(const std::string &sid)
    {
        const QModelIndex row = View().Model().SessionRow(sid);
        ASSERT_TRUE(row.isValid());
        // Scrolling first makes the row visible so its visualRect gives usable coordinates. The
        // single click selects the row before the double click opens it.
        View().scrollTo(row);
        const QRect rect = View().visualRect(row);
        QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(View().viewport(), Qt::LeftButton, {}, rect.center());
    }
    void Shot(QWidget &widget, const QString &name)
    {
        // Without the variable no pictures are taken. Otherwise pending paints run first so the
        // grab shows the current state.
        if (shots.isEmpty())
            return;
        QApplication::processEvents();
        EXPECT_TRUE(widget.grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    QTemporaryDir dir;
    std::unique_ptr<TSimProcess> sim;
    std::unique_ptr<TConsoleProfile> profile;
    std::unique_ptr<TMainWindow> form;
    std::unique_ptr<TConsoleWindows> windows;
    QString shots = qEnvironmentVariable("CONVOWICK_SCREENSHOTS");
};

TEST_F(ConsoleAgainstSimulator, ShowsVisitorsRaisesARequestPopupAndOpensChatsOnDoubleClick)
{
    if (!shots.isEmpty())
        QDir().mkpath(shots);
    TConsoleEngine &engine = *profile->engine;
    // Advancing the simulator's clock by 240 seconds lets most of the 36 visitors arrive before
    // the first poll, so at least 30 sessions are expected.
    sim->Control("/sim/advance", {"seconds=240"});
    ASSERT_TRUE(Poll());
    EXPECT_GE(engine.Sessions().GetCount(), 30);
    EXPECT_EQ(View().Model().SessionRowCount(), engine.Sessions().GetCount());
    EXPECT_TRUE(form->StatusBar()->ConnectionText().startsWith(QStringLiteral("Updated")))
        << form->StatusBar()->ConnectionText().toStdString();
    Shot(*form, QStringLiteral("console"));

    // A chat request: the popup, the blinking mark, and the accept dialog on a double click.
    const std::string asking = AddVisitor("192.0.2.50");
    sim->Control("/sim/visitor/request", {"sid=" + asking, "name=Ann", "question=Do you ship to Sweden?"});
    ASSERT_TRUE(Poll());
    const TPopupWindow *popup = RequestPopup(asking);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    // The mark blinks between its two pictures with the half-second tick.
    const int mark = View().Model().SessionRow(asking).data(TVisitorsModel::MarkRole).toInt();
    EXPECT_TRUE(mark == static_cast<int>(TSessionMark::Request) ||
                mark == static_cast<int>(TSessionMark::RequestLight))
        << mark;
    DoubleClick(asking);
    TAcceptChatDialog *accept = windows->AcceptDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accept->isVisible(); }, 2000));
    EXPECT_EQ(accept->NameEdit()->text(), QStringLiteral("Ann"));
    Shot(*const_cast<TPopupWindow *>(popup), QStringLiteral("popup-request"));
    Shot(*accept, QStringLiteral("accept-dialog"));
    accept->CloseButton()->click();

    // A running chat: a double click opens its window in front.
    const std::string chatting = AddVisitor("192.0.2.51");
    sim->Control("/sim/visitor/request", {"sid=" + chatting, "name=Bo", "question=Hello"});
    ASSERT_TRUE(Poll());
    // Accepted from the popup: the command reaches the server.
    TPopupWindow *bo = const_cast<TPopupWindow *>(RequestPopup(chatting));
    ASSERT_TRUE(bo);
    bo->AcceptButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !windows->Commands().IsAcceptOnItsWay(chatting) &&
                   !sim->Control("/sim/operator", {"kind=accept"})
                        .value(QStringLiteral("events"))
                        .toArray()
                        .isEmpty();
        },
        10000));
    sim->Control("/sim/visitor/say", {"sid=" + chatting, "text=Hello, is anyone there?"});
    sim->Control("/sim/advance", {"seconds=5"});
    ASSERT_TRUE(Poll());
    EXPECT_EQ(View().Model().SessionRow(chatting).data(TVisitorsModel::MarkRole).toInt(),
              static_cast<int>(TSessionMark::Chat));
    DoubleClick(chatting);
    // Opened by a double click, the window is shown in front and not minimised, unlike windows
    // opened by the rig in the chat window tests.
    TChatWindow *chat = windows->Chats().GetChatForm(chatting);
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->isVisible());
    EXPECT_FALSE(chat->isMinimized());
    ASSERT_GE(chat->PhraseList()->model()->rowCount(), 1);
    EXPECT_TRUE(chat->PhraseModel()
                    ->RowText(chat->PhraseList()->model()->rowCount() - 1)
                    .endsWith(QStringLiteral("Hello, is anyone there?")));
    Shot(*chat, QStringLiteral("chat-window"));

    // Cy asks and leaves without an answer: the request is kept as missed and counted in
    // the tray tooltip until the operator opens the list from the menu. (Ann's was
    // answered: the operator closed her dialog.)
    const std::string leaving = AddVisitor("192.0.2.52");
    sim->Control("/sim/visitor/request", {"sid=" + leaving, "name=Cy", "question=Prices?"});
    ASSERT_TRUE(Poll());
    sim->Control("/sim/visitor/leave", {"sid=" + leaving});
    ASSERT_TRUE(Poll());
    // Cy left while still asking, which gives a missed count of 1. Triggering the menu item opens
    // the list and clears the count from the tooltip.
    EXPECT_EQ(windows->Alerts().MissedCount(), 1);
    EXPECT_TRUE(form->TrayToolTip().contains(QStringLiteral("Missed chat requests: 1")))
        << form->TrayToolTip().toStdString();
    QAction *missed = form->findChild<QAction *>(QStringLiteral("actMissedRequests"));
    ASSERT_TRUE(missed && missed->isEnabled());
    missed->trigger();
    ASSERT_TRUE(windows->MissedRequestsDialog());
    EXPECT_EQ(windows->MissedRequestsDialog()->List()->topLevelItemCount(), 1);
    // Column 2 of the missed list holds the visitor's name.
    EXPECT_EQ(windows->MissedRequestsDialog()->List()->topLevelItem(0)->text(2), QStringLiteral("Cy"));
    EXPECT_FALSE(form->TrayToolTip().contains(QStringLiteral("Missed")));
    windows->MissedRequestsDialog()->close();

    // Pictures of the tree with sessions expanded and collapsed, and the request's blink.
    engine.State().CurrentSessionId = chatting;
    for (int i = 0; i < engine.Sessions().GetCount(); ++i) {
        // Every third session is expanded and every sixth also shows its pages. Because i % 6 == 0
        // implies i % 3 == 0, pages are only shown for sessions that are expanded.
        engine.Sessions().GetSession(i).ExpandSession = i % 3 == 0;
        engine.Sessions().GetSession(i).ExpandPages = i % 6 == 0;
    }
    form->VisitorsPane()->UpdateSessionsTree();
    form->VisitorsPane()->FillSessionFields();
    Shot(*form, QStringLiteral("console-expanded"));
    // One tick switches the blink phase, so the second picture shows the request mark in its other
    // state.
    engine.Dispatcher().RefreshTick();
    Shot(*form, QStringLiteral("console-blink"));
    // The next two replies are HTTP 500, so two polls fail. The third poll, after the clock moves
    // 30 seconds, succeeds and the status bar reports that the connection is back.
    sim->Control("/sim/fault", {"kind=http500", "count=2"});
    // The connection is lost and comes back: the status bar and the tray tooltip say so.
    EXPECT_FALSE(Poll());
    EXPECT_FALSE(Poll());
    EXPECT_TRUE(form->StatusBar()->ConnectionText().startsWith(QStringLiteral("Connection lost")))
        << form->StatusBar()->ConnectionText().toStdString();
    EXPECT_TRUE(form->TrayToolTip().contains(QStringLiteral("Connection lost")));
    Shot(*form, QStringLiteral("console-lost"));
    profile->clock.AdvanceSeconds(30);
    EXPECT_TRUE(Poll());
    EXPECT_TRUE(form->StatusBarMessage().startsWith(QStringLiteral("Connection back")))
        << form->StatusBarMessage().toStdString();
    EXPECT_FALSE(form->TrayToolTip().contains(QStringLiteral("Connection lost")));
    Shot(*form, QStringLiteral("console-back"));
}

// The "+" beside the filters and the canned responses, and the tray's "Options...",
// open the settings dialog on their pages.
TEST(ConsoleWindows, PlusButtonsOpenTheirSettingsPages)
{
    QTemporaryDir dir;
    TConsoleProfile profile(dir.path());
    auto form = profile.CreateForm();
    ASSERT_TRUE(form);
    std::vector<int> pages;
    TConsoleDialogs dialogs;
    // The main form's dialogs receive the tray's Options request, while the window set gets its
    // own callback. Both record into the same list.
    dialogs.ShowSettings = [&pages](int page) { pages.push_back(page); };
    form->SetDialogs(dialogs);
    {
        // There is no database and no path here. The block ends the window set before the final
        // checks, after which the missed-requests item is disabled.
        TConsoleWindows windows(
            TConsoleWindowsContext{*form, *profile.engine, *profile.settings, *profile.statistic,
                                   profile.charSets, profile.clock, profile.questions, nullptr, QString(),
                                   nullptr, nullptr, [&pages](int page) { pages.push_back(page); }});
        form->VisitorsPane()->findChild<QToolButton *>(QStringLiteral("AddFilter"))->click();
        // The session and its chat must be in the engine before OpenChatWindow can find "s1".
        auto session = std::make_unique<TSession>("s1");
        session->CreateChat("op");
        profile.engine->Sessions().Add(std::move(session));
        TChatWindow *chat = windows.OpenChatWindow("s1");
        ASSERT_TRUE(chat);
        QToolButton *canned = nullptr;
        // The "+" button is found by its text, and if several match, the last one found is kept.
        for (QToolButton *button : chat->findChildren<QToolButton *>())
            if (button->text() == QStringLiteral("+"))
                canned = button;
        ASSERT_TRUE(canned && canned->isEnabled());
        canned->click();
        form->findChild<QAction *>(QStringLiteral("actOptions"))->trigger();
        // Without a database the missed requests are this run's; the menu item works.
        EXPECT_TRUE(form->findChild<QAction *>(QStringLiteral("actMissedRequests"))->isEnabled());
    }
    // The expected order is the filters page, then the canned-responses page, then -1 from
    // Options.
    EXPECT_EQ(pages,
              (std::vector<int>{TConsoleWindows::kFiltersPage, TConsoleWindows::kCannedResponsesPage, -1}));
    EXPECT_FALSE(form->findChild<QAction *>(QStringLiteral("actMissedRequests"))->isEnabled());
    profile.Close(form);
}

} // namespace
