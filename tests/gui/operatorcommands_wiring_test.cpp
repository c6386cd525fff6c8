// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's commands wired to the real windows as the main window wires them: the
// visitors pane's "Invite!" opens the minimised "Chat request" window, the accept dialog
// decides whether an accept leaves, the push menu and the push dialog queue pushes, and
// the operator is told when there is nobody to act on.
#include "chat_fixture.h"
#include "exchange/consolestate.h"
#include "exchange/csendurls.h"
#include "exchange/operatorcommands.h"
#include "gui/console/acceptchatdialog.h"
#include "gui/console/operatorcommandsbinding.h"
#include "gui/console/popupmanager.h"
#include "gui/console/sessiondetails.h"
#include "gui/console/visitorspane.h"
#include "gui/storage/pushurldialog.h"
#include "gui/storage/pushurlmenu.h"
#include "storage/cpushurls.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// One console's command wiring: the rig, the state, the push queue, real dialogs and the push
// menu, joined as the main window joins them. The three unique_ptrs are declared last, so they are
// destroyed before the members they hold references to.
struct TWiredCommands
{
    TChatRig Rig;
    TConsoleState State;
    TSendUrlList SendUrls;
    TPushUrlList Presets;
    // Counts calls of the callback passed as the last context field; a successful accept is
    // expected to call it once.
    int ForcedUpdates = 0;
    QString StatusBar;
    // Session ids passed to RequestAnswered, in the order the requests were handled.
    std::vector<std::string> Answered;
    TAcceptChatDialog AcceptDialog;
    TPushUrlDialog PushUrlDialog;
    QMenu PushMenu;
    std::unique_ptr<TOperatorCommands> Commands;
    std::unique_ptr<TVisitorsPane> Pane;
    std::unique_ptr<TPopupManager> Popups;

    TWiredCommands()
    {
        Presets.Add(std::make_unique<TPushUrl>("Prices", "http://site/prices"));
        Presets.Add(std::make_unique<TPushUrl>("Contact", "http://site/contact"));
        // The menu is expected to end up with four actions: the two presets, a separator and "Push
        // custom Url", so index 1 is "Contact" and index 3 the custom entry.
        FillPushUrlWidgets(Presets, &PushMenu, nullptr);
        // The context refers to fixture members and captures this, so the fixture must not be
        // copied or moved once built.
        TOperatorCommandsContext context{Rig.Sessions,      State,
                                         SendUrls,          *Rig.Profile.settings,
                                         Rig.Profile.clock, Rig.Statistic.get(),
                                         &Presets,          [this] { ++ForcedUpdates; }};
        Commands = std::make_unique<TOperatorCommands>(context, Rig.Server.Channel());
        TOperatorCommandWindows windows;
        windows.Questions = &Rig.Questions;
        windows.AcceptDialog = &AcceptDialog;
        windows.PushUrlDialog = &PushUrlDialog;
        windows.ChatWindows = Rig.Host.get();
        windows.SetStatusBarMessage = [this](const QString &t) { StatusBar = t; };
        windows.RequestAnswered = [this](const std::string &id) { Answered.push_back(id); };
        BindOperatorCommands(*Commands, windows);

        Pane = std::make_unique<TVisitorsPane>(Rig.Sessions, State, *Rig.Profile.settings);
        Popups = std::make_unique<TPopupManager>(Rig.Profile.clock);
        // The pane, the popups and the push menu all feed the same Commands object, so a request
        // from either window reaches one shared state.
        ConnectOperatorCommands(*Pane, *Commands, Pane.get());
        ConnectOperatorCommands(*Popups, *Commands, Popups.get());
        ConnectPushUrlMenu(PushMenu, *Commands, &PushMenu);
    }
    // Each added visitor becomes the current session, so after three calls s3 is current; fixed
    // IP, visit count and start time give the dialogs known values.
    TSession &AddVisitor(const std::string &sid)
    {
        auto session = std::make_unique<TSession>(sid);
        session->Ip = "192.0.2.7";
        session->Visits = 3;
        session->StartTime = TDateTime::FromParts(2026, 12, 13, 9, 58, 0);
        TSession &s = Rig.Sessions.GetSession(Rig.Sessions.Add(std::move(session)));
        State.CurrentSessionId = sid;
        return s;
    }
};

TEST(OperatorCommandsWired, InviteFromThePaneOpensTheMinimisedChatRequestWindow)
{
    TWiredCommands w;
    TSession &s = w.AddVisitor("s1");
    Q_EMIT w.Pane->InviteRequested(QStringLiteral("s1"), QStringLiteral("Hello!\nMay I help you?"));
    ASSERT_EQ(w.Rig.Server.Posted.size(), 1u);
    // The line break of the invitation text is posted as CR LF.
    EXPECT_EQ(TManualServer::Var(w.Rig.Server.Posted[0], "rt"), "Hello!\r\nMay I help you?");
    EXPECT_EQ(w.Rig.Host->GetChatForm("s1"), nullptr) << "nothing opens before the server said yes";
    w.Rig.Server.Answer(200, "code=A1");

    TChatWindow *window = w.Rig.Host->GetChatForm("s1");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Chat request"));
    EXPECT_EQ(window->PhraseModel()->rowCount(), 2);
    EXPECT_TRUE(s.Invited);
}

TEST(OperatorCommandsWired, TheAcceptDialogDecidesAndTheButtonsAcceptAtOnce)
{
    TWiredCommands w;
    w.AddVisitor("s1");
    w.AddVisitor("s2");
    w.AddVisitor("s3");

    // A double click on the request, and the popup's "Information": the dialog asks.
    Q_EMIT w.Pane->AcceptDialogRequested(QStringLiteral("s1"));
    ASSERT_TRUE(w.AcceptDialog.isVisible());
    EXPECT_EQ(w.AcceptDialog.IpEdit()->text(), QStringLiteral("192.0.2.7"));
    EXPECT_TRUE(w.Rig.Server.Posted.empty());
    // Closing the dialog must leave the server untouched, though the request still counts as
    // answered.
    w.AcceptDialog.CloseButton()->click();
    EXPECT_TRUE(w.Rig.Server.Posted.empty()) << "\"Close\" sends nothing";

    Q_EMIT w.Popups->InformationRequested("s2");
    ASSERT_TRUE(w.AcceptDialog.isVisible());
    w.AcceptDialog.StartChatButton()->click();
    ASSERT_EQ(w.Rig.Server.Posted.size(), 1u);
    EXPECT_EQ(TManualServer::Var(w.Rig.Server.Posted[0], "session"), "s2");

    // "Accept a chat" and the popup's Accept picture: at once; twice is once.
    w.Pane->Actions().btnAcceptChat->setEnabled(true);
    Q_EMIT w.Pane->AcceptRequested(QStringLiteral("s3"));
    EXPECT_FALSE(w.Pane->Actions().btnAcceptChat->isEnabled());
    // The second accept for s3 comes from the popups and must not post again, so only two posts
    // exist.
    Q_EMIT w.Popups->AcceptRequested("s3");
    ASSERT_EQ(w.Rig.Server.Posted.size(), 2u);
    EXPECT_EQ(TManualServer::Var(w.Rig.Server.Posted[1], "session"), "s3");

    // A 500 answer puts its body into the status bar after a fixed prefix; the 200 answer after it
    // triggers the single forced update.
    w.Rig.Server.Answer(500, "Internal error");
    EXPECT_EQ(w.StatusBar, QStringLiteral("Cannot accept chat: Internal error"));
    w.Rig.Server.Answer(200, "code=A1");
    EXPECT_EQ(w.ForcedUpdates, 1);

    Q_EMIT w.Popups->DeclineRequested("s1");
    EXPECT_EQ(w.Rig.Server.Posted.size(), 2u) << "declining sends nothing";
    // s1 appears twice, once for the closed dialog and once for the decline; s3 appears once
    // though it was accepted twice.
    EXPECT_EQ(w.Answered, (std::vector<std::string>{"s1", "s2", "s3", "s1"}));
}

TEST(OperatorCommandsWired, ThePushMenuAndThePushDialogQueuePushes)
{
    TWiredCommands w;
    const QList<QAction *> items = w.PushMenu.actions();
    ASSERT_EQ(items.size(), 4) << "two presets, a separator, \"Push custom Url\"";

    // Nobody at the website: the operator is told, nothing is queued.
    items[1]->trigger();
    // With no visitor the operator is shown this text and the queue stays empty.
    EXPECT_EQ(w.Rig.Questions.LastText,
              QStringLiteral("Can not Push HTML, because\n\rthere is nobody at your website!"));
    EXPECT_TRUE(w.SendUrls.IsEmpty());

    w.AddVisitor("s1");
    // A preset is queued straight away without the dialog, which is why "Contact" is the first
    // queued URL.
    items[1]->trigger();
    EXPECT_FALSE(w.PushUrlDialog.isVisible()) << "a preset needs no dialog";
    items[3]->trigger();
    ASSERT_TRUE(w.PushUrlDialog.isVisible());
    EXPECT_EQ(w.PushUrlDialog.UrlEdit()->text(), QStringLiteral("http://"));
    w.PushUrlDialog.UrlEdit()->setText(QStringLiteral("http://site/offer"));
    w.PushUrlDialog.OkButton()->click();
    // A push request carrying only whitespace is expected to queue nothing, leaving two entries.
    Q_EMIT w.Pane->PushRequested(QStringLiteral("s1"), QStringLiteral("  "));

    ASSERT_EQ(w.SendUrls.Count(), 2);
    EXPECT_EQ(w.SendUrls.Get(0).Url, "http://site/contact");
    EXPECT_EQ(w.SendUrls.Get(1).Url, "http://site/offer");
    EXPECT_EQ(w.SendUrls.Get(1).SessionId, "s1");
    // Pushes go only into the send queue; none of them is posted to the server here.
    EXPECT_TRUE(w.Rig.Server.Posted.empty());
}

// A picture of the window an invitation opens, for a look by eye, written to the folder
// named by CONVOWICK_SCREENSHOTS (skipped otherwise).
TEST(OperatorCommandsWired, ScreenshotOfTheChatRequestWindow)
{
    // Without the variable the test is skipped, so ordinary runs write no files.
    const QString dir = qEnvironmentVariable("CONVOWICK_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "CONVOWICK_SCREENSHOTS not set";
    TWiredCommands w;
    w.AddVisitor("s1");
    Q_EMIT w.Pane->InviteRequested(QStringLiteral("s1"), QStringLiteral("Hello! May I help you?"));
    w.Rig.Server.Answer(200, "code=A1");
    TChatWindow *window = w.Rig.Host->GetChatForm("s1");
    ASSERT_NE(window, nullptr);
    window->showNormal();
    // Pending events are processed so the window is laid out before it is grabbed.
    QCoreApplication::processEvents();
    QDir().mkpath(dir);
    ASSERT_TRUE(window->grab().save(dir + QStringLiteral("/chat-request-window.png")));
}

} // namespace
