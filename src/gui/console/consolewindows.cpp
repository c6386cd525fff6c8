// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/consolewindows.h"

#include "exchange/commandchannel.h"
#include "exchange/consoleengine.h"
#include "exchange/operatorcommands.h"
#include "gui/chat/chatwindow.h"
#include "gui/chat/chatwindows.h"
#include "gui/console/acceptchatdialog.h"
#include "gui/console/chatrequestalerts.h"
#include "gui/console/mainwindow.h"
#include "gui/console/missedrequestsdialog.h"
#include "gui/console/modalquestions.h"
#include "gui/console/operatorcommandsbinding.h"
#include "gui/console/popupmanager.h"
#include "gui/console/sessiondetails.h"
#include "gui/console/visitorspane.h"
#include "gui/storage/pushurldialog.h"
#include "gui/storage/pushurlmenu.h"
#include "model/sessions.h"
#include "storage/cpushurls.h"
#include "storage/missedrequests.h"
#include "storage/settings.h"
#include "storage/sqlitetable3.h"
#include "util/codepage.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>

namespace {

std::string Id(const QString &sessionId)
{
    // Session ids come from the widgets as QString; the engine's session list and the alerts key
    // them as the code page's std::string.
    return ToCodePage(sessionId);
}

} // namespace

TConsoleWindows::TConsoleWindows(TConsoleWindowsContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_connection(m_context.Clock)
{
    // The order matters: CreateCommands hands m_chats to the commands and connects the popups, so
    // chats and popups must exist before it, and the lambdas that use m_alerts run only after
    // CreateAlerts has set it.
    CreatePopups();
    CreateAlerts();
    CreateChats();
    CreateCommands();
    ConnectPane();

    TConsoleEngine &engine = m_context.Engine;
    // After the main window's own handler: the tree and the counts are fresh by then.
    connect(&engine, &TConsoleEngine::UpdateFinished, this,
            [this](bool success, const QString &) { PollFinished(success); });
    // The connection texts are rebuilt every second, as well as after each poll.
    m_connectionTimer.setInterval(1000);
    connect(&m_connectionTimer, &QTimer::timeout, this, &TConsoleWindows::RefreshConnectionTexts);
    m_connectionTimer.start();

    // The dialogs are copied out, one entry is replaced and the copy is written back, so the
    // entries the program entry set stay as they were.
    TConsoleDialogs dialogs = m_context.Window.Dialogs();
    dialogs.ShowMissedRequests = [this] { ShowMissedRequests(); };
    m_context.Window.SetDialogs(std::move(dialogs));
    // Presets and filters are loaded, and the texts are filled at once instead of a second later
    // when the timer first fires.
    ApplySettings();
    RefreshConnectionTexts();
}

TConsoleWindows::~TConsoleWindows()
{
    // Stopped first, so no tick reaches this object while it is being destroyed.
    m_connectionTimer.stop();
    // The main window may stay a moment longer: its menu item must not reach us.
    TConsoleDialogs dialogs = m_context.Window.Dialogs();
    dialogs.ShowMissedRequests = nullptr;
    m_context.Window.SetDialogs(std::move(dialogs));
    // The status and tooltip texts come from this object, so they are cleared with it.
    m_context.Window.SetConnectionTexts(QString(), QString());
    // The commands go first (they call the windows), then the chat windows (they call
    // back into their host).
    m_commands.reset();
    m_chats.reset();
    // The dialogs call back into this object.
    delete m_acceptDialog.data();
    delete m_pushDialog.data();
    delete m_missedDialog.data();
}

// ---- Creation ------------------------------------------------------------------------------

void TConsoleWindows::CreatePopups()
{
    // The popup manager is a child of this object and is deleted with it.
    m_popups = new TPopupManager(m_context.Clock, this);
    // The corner is read from the settings each time the manager calls this, not copied once.
    m_popups->SetCorner([this] { return int(m_context.Settings.ShowPopupIn); });
    const TSessionList &sessions = m_context.Engine.Sessions();
    // The lookup keeps a reference to the engine's session list; a session that is not found reads
    // as Gone, a requesting one as Requesting, any other as Present.
    m_popups->SetSessionLookup([&sessions](const std::string &id) {
        const TSession *session = sessions.GetSessionById(id);
        if (!session)
            return TPopupSessionState::Gone;
        return session->IsRequesting() ? TPopupSessionState::Requesting : TPopupSessionState::Present;
    });
    m_popups->SubscribeTo(m_context.Engine.Dispatcher());
    // A popup's request to show the console goes straight to the main window.
    connect(m_popups, &TPopupManager::ShowConsoleRequested, &m_context.Window, &TMainWindow::ShowApplication);
    // Opening a request's details counts as noticing it: the reminders stop.
    connect(m_popups, &TPopupManager::InformationRequested, this,
            [this](const std::string &id) { m_alerts->Answer(id); });
}

void TConsoleWindows::CreateAlerts()
{
    m_alerts = new TChatRequestAlerts(m_context.Clock, m_context.Settings, this);
    // Without a database, or when the table cannot be opened, the store stays null and missed
    // requests are counted for this run only.
    if (m_context.Database) {
        try {
            m_missedStore = std::make_unique<TMissedChatRequests>(*m_context.Database);
        } catch (const ESQLiteException &e) {
            // Counted for this run only; the console goes on.
            m_context.Window.SetStatusBarMessage(FromCodePage(e.what()));
        }
    }
    m_alerts->SetMissedStore(m_missedStore.get());
    m_alerts->SetSoundPlayers(&m_context.Window.Sounds());
    TMainWindow &window = m_context.Window;
    m_alerts->SetTray(window.Desktop(), [&window] { return window.TrayIcon(); });
    // The console counts as showing only when it is visible and not minimised, so a minimised
    // console still gets desktop notifications.
    m_alerts->SetConsoleVisible([&window] { return window.isVisible() && !window.isMinimized(); });
    // A change in the missed count rebuilds the tooltip at once.
    connect(m_alerts, &TChatRequestAlerts::MissedCountChanged, this,
            &TConsoleWindows::RefreshConnectionTexts);
    connect(m_alerts, &TChatRequestAlerts::StoreError, &window, &TMainWindow::SetStatusBarMessage);
}

void TConsoleWindows::CreateChats()
{
    TConsoleEngine &engine = m_context.Engine;
    TChatWindowsContext chats{engine.Sessions(), m_context.CharSets, m_context.Settings};
    chats.Statistic = &m_context.Statistic;
    chats.Questions = &m_context.Questions;
    chats.DatabaseFile = m_context.DatabaseFile;
    chats.SetStatusBarMessage = [this](const QString &text) { m_context.Window.SetStatusBarMessage(text); };
    // Without a settings entry, the canned-responses setup is left unset.
    if (m_context.ShowSettings)
        chats.ShowCannedResponsesSetup = [this] { m_context.ShowSettings(kCannedResponsesPage); };
    // The offset is read from the engine on every call, so it follows the latest state.
    chats.ServerTimeOffset = [&engine] { return engine.State().ServerTimeOffset; };
    m_chats = std::make_unique<TChatWindows>(std::move(chats), MakeCommandChannel(engine));
    m_chats->AttachTo(engine);
}

void TConsoleWindows::CreateCommands()
{
    TMainWindow &window = m_context.Window;
    TConsoleEngine &engine = m_context.Engine;
    // The dialogs and the menu are parented to the main window; this object still deletes the two
    // dialogs itself in its destructor.
    m_acceptDialog = new TAcceptChatDialog(&window);
    m_pushDialog = new TPushUrlDialog(&window);
    m_pushUrlMenu = new QMenu(&window);
    m_pushUrlMenu->setObjectName(QStringLiteral("PushUrlMenu"));
    m_commands = std::make_unique<TOperatorCommands>(
        OperatorCommandsContextOf(engine, m_context.Clock, m_context.PushUrls), MakeCommandChannel(engine));

    TOperatorCommandWindows windows;
    windows.Console = &window;
    windows.Questions = &m_context.Questions;
    windows.AcceptDialog = m_acceptDialog;
    windows.PushUrlDialog = m_pushDialog;
    windows.ChatWindows = m_chats.get();
    windows.BringToFront = [&window] { window.ShowApplication(); };
    windows.SetStatusBarMessage = [&window](const QString &text) { window.SetStatusBarMessage(text); };
    // An answer given through the commands stops that request's reminders.
    windows.RequestAnswered = [this](const std::string &id) { m_alerts->Answer(id); };
    BindOperatorCommands(*m_commands, windows);
    // The visitors pane and the popups drive the same command object.
    ConnectOperatorCommands(*window.VisitorsPane(), *m_commands, this);
    ConnectOperatorCommands(*m_popups, *m_commands, this);
    ConnectPushUrlMenu(*m_pushUrlMenu, *m_commands, this);

    // The toolbar's "Initiate a chat" and "Push HTML to visitor" (with the presets' menu).
    TVisitorsPane *pane = window.VisitorsPane();
    connect(window.InitiateChatAction(), &QAction::triggered, this, [this, pane] {
        // The invitation text is read from the actions panel when the action fires, and converted
        // to the code page.
        m_commands->actInviteForChatExecute(ToCodePage(pane->Actions().RequestText->toPlainText()));
    });
    window.PushHtmlAction()->setMenu(m_pushUrlMenu);
    connect(window.PushHtmlAction(), &QAction::triggered, this, [this] { m_commands->PushUrlClick(-1); });
}

void TConsoleWindows::ConnectPane()
{
    TVisitorsPane *pane = m_context.Window.VisitorsPane();
    pane->SetFilterList(m_context.Filters);
    connect(pane, &TVisitorsPane::AcceptDialogRequested, this,
            [this](const QString &id) { m_alerts->Answer(Id(id)); });
    connect(pane, &TVisitorsPane::ChatWindowRequested, this,
            [this](const QString &id) { OpenChatWindow(Id(id)); });
    connect(pane, &TVisitorsPane::AddFilterRequested, this, [this] {
        // Without a settings entry, adding a filter does nothing.
        if (m_context.ShowSettings)
            m_context.ShowSettings(kFiltersPage);
    });
}

void TConsoleWindows::ApplySettings()
{
    TVisitorsPane *pane = m_context.Window.VisitorsPane();
    // Without push URL presets the menu and the combo are left as they are; the pane's filters are
    // refreshed either way.
    if (m_context.PushUrls)
        FillPushUrlWidgets(*m_context.PushUrls, m_pushUrlMenu, pane->Actions().PushUrlsCombo);
    pane->updatefilters();
}

// ---- Windows ---------------------------------------------------------------------------------

TAcceptChatDialog *TConsoleWindows::AcceptDialog() const
{
    return m_acceptDialog;
}

TPushUrlDialog *TConsoleWindows::PushDialog() const
{
    return m_pushDialog;
}

TChatWindow *TConsoleWindows::OpenChatWindow(const std::string &sessionId)
{
    TSession *session = m_context.Engine.Sessions().GetSessionById(sessionId);
    // An unknown session opens nothing, returns null and leaves its reminders running.
    if (!session)
        return nullptr;
    // The reminders stop before the chat window is created and shown.
    m_alerts->Answer(sessionId);
    m_chats->CreateNewChat(*session);
    return m_chats->ShowChatForm(*session);
}

TMissedRequestsDialog *TConsoleWindows::MissedRequestsDialog() const
{
    return m_missedDialog;
}

void TConsoleWindows::ShowMissedRequests()
{
    // Created on first use and kept; later calls show the same dialog with its list refilled.
    if (!m_missedDialog)
        m_missedDialog = new TMissedRequestsDialog(*m_alerts, &m_context.Window);
    m_missedDialog->ShowList();
}

// ---- After every poll ----------------------------------------------------------------------

void TConsoleWindows::PollFinished(bool success)
{
    TConsoleEngine &engine = m_context.Engine;
    if (success) {
        // On success the connection state sees the merged sessions first, then the alerts; an
        // empty notice leaves the status bar message alone.
        m_connection.PollSucceeded(engine.Sessions());
        m_alerts->AfterMerge(engine.Sessions());
        const std::string notice = m_connection.TakeNotice();
        if (!notice.empty())
            m_context.Window.SetStatusBarMessage(FromCodePage(notice));
    } else {
        // A failed poll does not reach the alerts, so waiting requests keep their blink and sound
        // from the last good merge.
        m_connection.PollFailed(engine.Sessions(), engine.GetCurrentUpdateErrorMessage(),
                                engine.GetUpdateTimerInterval());
    }
    RefreshConnectionTexts();
}

void TConsoleWindows::RefreshConnectionTexts()
{
    // The tray tooltip's lines are indented and padded like its counts.
    QStringList lines = FromCodePage(m_connection.ToolTipText()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The connection tooltip is split into its non-empty lines, and the missed-count line, when
    // there is one, is added last.
    const QString missed = m_alerts->TrayToolTipLine();
    if (!missed.isEmpty())
        lines.append(missed);
    // Each line is trimmed and framed by two spaces on each side, so "abc" becomes "  abc  ", and
    // the lines are then joined with CRLF.
    for (QString &line : lines)
        line = QStringLiteral("  ") + line.trimmed() + QStringLiteral("  ");
    m_context.Window.SetConnectionTexts(FromCodePage(m_connection.StatusText()),
                                        lines.join(QStringLiteral("\r\n")));
}
