// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: creation and destruction, operator status, showing and hiding,
// the menus, the toolbar and the tray menu, closing.
#include "gui/console/mainwindow.h"

#include "exchange/consoleengine.h"
#include "gui/console/aboutform.h"
#include "gui/console/desktopintegration.h"
#include "gui/console/formsettings.h"
#include "gui/console/modalquestions.h"
#include "gui/console/productinfo.h"
#include "gui/console/sounds.h"
#include "gui/console/statusbar.h"
#include "gui/console/traypicture.h"
#include "gui/console/visitorspane.h"
#include "gui/console/visitorsview.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "util/codepage.h"
#include "util/servername.h"
#include "util/utils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// The order in this constructor matters. The actions must exist before the menus and the toolbar
// use them. The status bar and the tray menu must exist before they are connected or handed on.
// The layout is restored before the timers start and before the start-up status is applied.
TMainWindow::TMainWindow(TConsoleContext context, QWidget *parent)
    : QMainWindow(parent), m_context(std::move(context)), m_engine(m_context.Engine),
      m_sounds(std::make_unique<TSoundPlayers>())
{
    InitConsoleResources();
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(ProductName());
    setWindowIcon(QIcon(QStringLiteral(":/icons/convowick.svg")));
    resize(1000, 640);

    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateCentralArea();

    // m_statusBar was created by CreateCentralArea just above; connecting before that call would
    // pass a null sender.
    connect(m_statusBar, &TConsoleStatusBar::StatusMenuRequested, this, &TMainWindow::ShowStatusMenu);

    // The tray menu passed here was built by CreateMenus, so that call must come first.
    m_desktop = new TDesktopIntegration(this, m_trayMenu, this);
    connect(m_desktop, &TDesktopIntegration::ShowRequested, this, &TMainWindow::ShowApplication);
    connect(m_desktop, &TDesktopIntegration::HideRequested, this, &TMainWindow::HideApplication);

    m_onlineTimeTimer = new QTimer(this);
    m_onlineTimeTimer->setObjectName(QStringLiteral("onlineTimeTimer"));
    m_onlineTimeTimer->setInterval(1000);
    connect(m_onlineTimeTimer, &QTimer::timeout, this, &TMainWindow::CountOnlineTime);
    m_viewsTickTimer = new QTimer(this);
    m_viewsTickTimer->setObjectName(QStringLiteral("viewsTickTimer"));
    m_viewsTickTimer->setInterval(500);
    connect(m_viewsTickTimer, &QTimer::timeout, this, &TMainWindow::RefreshViewsTick);

    RestoreLayout();
    // The sounds object is subscribed for the window's lifetime; the destructor unsubscribes it
    // before the window, which owns m_sounds, goes away.
    m_engine.Dispatcher().Subscribe(*m_sounds);
    ConnectEngine();
    m_onlineTimeTimer->start();
    m_viewsTickTimer->start();
    SetStatus(m_engine.GetOperatorStatus(), true);

    // The window previews every key: Escape anywhere in it hides the console.
    qApp->installEventFilter(this);

    // The desktop session ends: close in order, without a question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { SessionEnd(); });
}

TMainWindow::~TMainWindow()
{
    // The filter is removed first so no key press reaches a window that is being taken apart.
    qApp->removeEventFilter(this);
    // Timers stopped, a running poll stopped, settings and layout saved, popups closed.
    // The program entry then ends the engine, the statistics (which saves them) and the
    // database.
    m_closing = true;
    m_appEnding = true;
    DisableTimers();
    m_engine.TerminateThreads();
    glsSaveSettings();
    SaveWindowParams();
    m_engine.Dispatcher().CloseAllPopups();
    // Rows the reader still holds are reported while the window is still there to show the
    // message.
    if (const size_t unsaved = m_engine.Reader().UnsavedRowCount(); unsaved > 0)
        ReportSaveError(
            QStringLiteral("%1 rows the database refused were not saved to the history.").arg(unsaved));
    m_engine.Dispatcher().Unsubscribe(*m_sounds);
    m_desktop->SetTrayIconActive(false);
}

TModalQuestions &TMainWindow::Questions()
{
    // A question object set by SetModalQuestions takes precedence. Otherwise a default one is
    // created on first use and kept for later calls. Passing null to SetModalQuestions falls back
    // to that default again.
    if (m_context.Questions)
        return *m_context.Questions;
    if (!m_defaultQuestions)
        m_defaultQuestions = std::make_unique<TModalQuestions>();
    return *m_defaultQuestions;
}

void TMainWindow::SetModalQuestions(TModalQuestions *questions)
{
    m_context.Questions = questions;
}

// ---- Widgets ------------------------------------------------------------------------------

void TMainWindow::CreateActions()
{
    // Each action is a child of the window, so the window owns it. Its object name lets other code
    // find it, and any callable can serve as its slot.
    auto make = [this](const QString &text, const char *name, auto slot) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    actUpdateNow = make(QStringLiteral("Update now"), "actUpdateNow", [this] { RequestForceUpdate(); });
    actUpdateNow->setShortcut(QKeySequence(Qt::Key_F5));
    actOnline = make(QStringLiteral("Online"), "actOnline", [this] { SetStatusOnline(); });
    actOffline = make(QStringLiteral("Offline"), "actOffline", [this] { SetStatusOffline(); });
    actInvisible = make(QStringLiteral("Invisible"), "actInvisible", [this] { SetStatusInvisible(); });
    actOnline->setIcon(QIcon(StatusPicturePath(TOperatorStatus::Online)));
    actOffline->setIcon(QIcon(StatusPicturePath(TOperatorStatus::Offline)));
    actInvisible->setIcon(QIcon(StatusPicturePath(TOperatorStatus::Invisible)));
    for (QAction *a : {actOnline, actOffline, actInvisible})
        a->setCheckable(true);
    actExit = make(QStringLiteral("Exit"), "actApplicationClose", [this] { ExitApplication(); });
    actExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    actMyAccount = make(QStringLiteral("My account"), "actMyAccount", [this] { OpenMyAccount(); });
    // The Settings actions ask for page 0, while Options in the tray menu passes -1; the dialog
    // callback decides what each page value means.
    actSettings = make(QStringLiteral("Settings"), "actSettings", [this] { ShowSettingsDialog(0); });
    actSessionList = make(QStringLiteral("Session list"), "actSessionList", [this] {
        if (m_dialogs.ShowSessionReport)
            m_dialogs.ShowSessionReport();
    });
    actTraffic = make(QStringLiteral("Traffic"), "actTraffic", [this] {
        if (m_dialogs.ShowTrafficReport)
            m_dialogs.ShowTrafficReport();
    });
    actMissedRequests = make(QStringLiteral("Missed chat requests"), "actMissedRequests", [this] {
        if (m_dialogs.ShowMissedRequests)
            m_dialogs.ShowMissedRequests();
    });
    actAbout = make(QStringLiteral("About"), "actAbout", [this] { ShowAbout(); });
    actAbout->setIcon(QIcon(QStringLiteral(":/icons/mbut7.svg")));
    actCustomerSupport = make(QStringLiteral("Customer support"), "actCustomerSupport",
                              [] { OpenUrl(ProductCustomerSupportPage()); });
    actRestore = make(QStringLiteral("Restore"), "actRestore", [this] { ShowApplication(); });
    actOptions = make(QStringLiteral("Options..."), "actOptions", [this] { ShowSettingsDialog(-1); });

    actRefresh = make(QStringLiteral("Refresh"), "actRefresh", [this] { RequestForceUpdate(); });
    actRefresh->setIcon(QIcon(QStringLiteral(":/icons/mbut1.svg")));
    // These four are built without the helper, so here they get no object name and no triggered
    // connection. Other code connects the chat and HTML actions through InitiateChatAction and
    // PushHtmlAction.
    actInitiateChat =
        new QAction(QIcon(QStringLiteral(":/icons/mbut2.svg")), QStringLiteral("Initiate a chat"), this);
    actPushHtml =
        new QAction(QIcon(QStringLiteral(":/icons/mbut3.svg")), QStringLiteral("Push HTML to visitor"), this);
    actStandardView =
        new QAction(QIcon(QStringLiteral(":/icons/mbut4.svg")), QStringLiteral("Standard view"), this);
    actAdvancedView =
        new QAction(QIcon(QStringLiteral(":/icons/mbut5.svg")), QStringLiteral("Advanced view"), this);
    // Hidden actions still take a place in the toolbar and keep their connections; making them
    // visible shows their buttons.
    for (QAction *hidden : {actInitiateChat, actPushHtml, actStandardView, actAdvancedView})
        hidden->setVisible(false);
    actToolbarSettings =
        make(QStringLiteral("Settings"), "actToolbarSettings", [this] { ShowSettingsDialog(0); });
    actToolbarSettings->setIcon(QIcon(QStringLiteral(":/icons/mbut6.svg")));

    // Dialogs that are not plugged in yet stay disabled.
    SetDialogs({});
}

void TMainWindow::SetDialogs(TConsoleDialogs dialogs)
{
    m_dialogs = std::move(dialogs);
    // A settings callback enables three actions at once: the menu entry, the tray's Options and
    // the toolbar button. An empty callback disables all three.
    const bool settings = bool(m_dialogs.ShowSettings);
    actSettings->setEnabled(settings);
    actOptions->setEnabled(settings);
    actToolbarSettings->setEnabled(settings);
    actSessionList->setEnabled(bool(m_dialogs.ShowSessionReport));
    actTraffic->setEnabled(bool(m_dialogs.ShowTrafficReport));
    actMissedRequests->setEnabled(bool(m_dialogs.ShowMissedRequests));
}

void TMainWindow::CreateMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(actUpdateNow);
    QMenu *status = file->addMenu(QStringLiteral("Set status"));
    // The same QAction objects appear in this menu, the status-bar menu and the tray menu, so
    // enabling or checking one changes it in every menu.
    status->addAction(actOnline);
    status->addAction(actOffline);
    status->addAction(actInvisible);
    file->addSeparator();
    file->addAction(actExit);

    QMenu *prefs = menuBar()->addMenu(QStringLiteral("&Preferences"));
    prefs->addAction(actMyAccount);
    prefs->addAction(actSettings);

    QMenu *reports = menuBar()->addMenu(QStringLiteral("&Reports"));
    reports->addAction(actSessionList);
    reports->addAction(actTraffic);
    reports->addAction(actMissedRequests);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(actAbout);
    help->addAction(actCustomerSupport);

    // The status menu of the status bar: offline, online, invisible.
    m_statusMenu = new QMenu(this);
    // The object names of the status and tray menus let other code find them with findChild.
    m_statusMenu->setObjectName(QStringLiteral("statusMenu"));
    m_statusMenu->addAction(actOffline);
    m_statusMenu->addAction(actOnline);
    m_statusMenu->addAction(actInvisible);

    // The tray menu.
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("TrayMenu"));
    m_trayMenu->addAction(actRestore);
    m_trayMenu->addAction(actOptions);
    m_trayMenu->addAction(actMissedRequests);
    // The tray submenu repeats the status actions in the same order as the status-bar menu.
    QMenu *trayStatus = m_trayMenu->addMenu(QStringLiteral("Set Status"));
    trayStatus->addAction(actOffline);
    trayStatus->addAction(actOnline);
    trayStatus->addAction(actInvisible);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(actExit);
}

void TMainWindow::CreateToolBar()
{
    m_toolBar = addToolBar(QStringLiteral("Toolbar"));
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    // The 32-pixel icon size must match the fixed button size set below, which leaves a few pixels
    // of frame.
    m_toolBar->setIconSize(QSize(32, 32));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Hiding the toggle action removes the toolbar from the window's context menu, so the user
    // cannot switch it off.
    m_toolBar->toggleViewAction()->setVisible(false);
    m_toolBar->addAction(actRefresh);
    m_toolBar->addSeparator();
    m_toolBar->addAction(actInitiateChat);
    m_toolBar->addAction(actPushHtml);
    m_toolBar->addAction(actStandardView);
    m_toolBar->addAction(actAdvancedView);
    m_toolBar->addAction(actToolbarSettings);
    m_toolBar->addSeparator();
    m_toolBar->addAction(actAbout);
    // Buttons of 39 x 38 pixels with the 32-pixel pictures inside.
    for (QAction *action : m_toolBar->actions())
        if (QWidget *button = m_toolBar->widgetForAction(action); button && !action->isSeparator())
            button->setFixedSize(39, 38);
}

void TMainWindow::CreateCentralArea()
{
    // The pane gets the engine's session list and state, the settings and the window as parent.
    // Subscribing to the dispatcher lets it follow the engine's updates without going through the
    // window.
    m_visitorsPane = new TVisitorsPane(m_engine.Sessions(), m_engine.State(), m_context.Settings, this);
    m_visitorsPane->SubscribeTo(m_engine.Dispatcher());
    connect(m_visitorsPane, &TVisitorsPane::ActionPanelVisibilityChanged, this,
            &TMainWindow::ActionPanelToggled);
    connect(m_visitorsPane, &TVisitorsPane::Message, this, &TMainWindow::SetStatusBarMessage);
    // The pane above our own status bar.
    m_statusBar = new TConsoleStatusBar(this);
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stretch 1 gives all spare height to the pane; the status bar keeps its own height.
    column->addWidget(m_visitorsPane, 1);
    column->addWidget(m_statusBar);
    setCentralWidget(central);
    // The arrow keys and Enter reach the visitors as soon as the window shows.
    VisitorsTreeView()->setFocus(Qt::OtherFocusReason);
}

QTreeView *TMainWindow::VisitorsTreeView() const
{
    // The returned pointer points at the pane's own tree view, so it stays valid only as long as
    // the pane does.
    return &m_visitorsPane->View();
}

void TMainWindow::ApplySettings()
{
    // The pane takes the new settings first. Its filters and tree are rebuilt from them, and only
    // then are the status bar and tray icon refreshed.
    m_visitorsPane->ApplySettings();
    m_visitorsPane->updatefilters();
    m_visitorsPane->UpdateSessionsTree();
    UpdateStatusBar();
    UpdateTrayIcon();
}

// ---- Creation and destruction --------------------------------------------------------

void TMainWindow::ConnectEngine()
{
    // Every status change refreshes the tray icon and the status bar; the new status value itself
    // is not used here.
    connect(&m_engine, &TConsoleEngine::StatusChanged, this, [this](TOperatorStatus) {
        UpdateTrayIcon();
        UpdateStatusBar();
    });
    connect(&m_engine, &TConsoleEngine::UpdateStarted, this, &TMainWindow::UpdateTrayIcon);
    // The poll's message comes through StatusBarMessage just before this.
    connect(&m_engine, &TConsoleEngine::UpdateFinished, this, [this](bool, const QString &) {
        m_visitorsPane->updatefilters();
        UpdateStatusBar();
        UpdateTrayIcon();
    });
    connect(&m_engine, &TConsoleEngine::StatusBarMessage, this, &TMainWindow::SetStatusBarMessage);
}

void TMainWindow::DisableTimers()
{
    // The window's two timers and the engine's own timers stop together, so no tick reaches the
    // engine or the statistics during shutdown.
    m_onlineTimeTimer->stop();
    m_viewsTickTimer->stop();
    m_engine.DisableTimers();
}

void TMainWindow::CountOnlineTime()
{
    // The timer fires every 1000 ms and adds 1 each time, so the statistics gain one unit per
    // second on line.
    m_context.Statistic.IncreaseTime(1);
}

void TMainWindow::RefreshViewsTick()
{
    m_engine.Dispatcher().RefreshTick();
}

// ---- Operator status -------------------------------------------------------------------

TOperatorStatus TMainWindow::OperatorStatus() const
{
    return m_engine.GetOperatorStatus();
}

// The window only passes the status on. The menus, the tray and the status bar are refreshed by
// the engine's StatusChanged signal.
void TMainWindow::SetStatus(TOperatorStatus status, bool apply)
{
    // The engine empties the list when going offline, rebuilds the tree, clears the
    // message and reports the change, which refreshes the tray icon and the status bar.
    m_engine.SetStatus(status, apply);
}

void TMainWindow::SetStatusOnline()
{
    SetStatus(TOperatorStatus::Online, true);
}

void TMainWindow::SetStatusOffline()
{
    SetStatus(TOperatorStatus::Offline, true);
}

void TMainWindow::SetStatusInvisible()
{
    SetStatus(TOperatorStatus::Invisible, true);
}

void TMainWindow::RequestForceUpdate()
{
    m_engine.RequestForceUpdate();
}

// ---- Commands --------------------------------------------------------------------------

void TMainWindow::OpenMyAccount()
{
    // An invalid server name does not open a page; its error text is shown in the status bar
    // instead.
    const TServerAddress address = CheckServerName(m_context.Settings.GetServerName());
    if (address.IsValid())
        OpenUrl(FromCodePage(address.BaseUrl()) + QStringLiteral("/login.php"));
    else
        SetStatusBarMessage(FromCodePage(address.Error));
}

void TMainWindow::ShowSettingsDialog(int page)
{
    if (m_dialogs.ShowSettings)
        m_dialogs.ShowSettings(page);
}

void TMainWindow::ShowAbout()
{
    // m_about is a QPointer, so if the dialog is deleted it reads null and a new one is built on
    // the next call. exec blocks until the dialog closes.
    if (!m_about)
        m_about = new TAboutBox(this);
    m_about->raise();
    m_about->activateWindow();
    m_about->exec();
}

// ---- Showing and hiding ----------------------------------------------------------------

bool TMainWindow::HasTray() const
{
    return m_desktop->IsTrayAvailable();
}

void TMainWindow::SetTrayIconActive(bool active)
{
    // The tray icon is switched on only when the desktop has a tray. The tray icon is refreshed in
    // every case.
    m_desktop->SetTrayIconActive(active && HasTray());
    UpdateTrayIcon();
}

void TMainWindow::SetApplicationVisibility(bool visible)
{
    // A minimised window counts as hidden. A request matching the current state does nothing,
    // except that a request to show an already shown window raises and activates it.
    const bool showing = isVisible() && !isMinimized();
    if (visible != showing) {
        if (visible)
            AppRestore();
        else
            AppMinimize();
    } else if (visible) {
        raise();
        activateWindow();
    }
}

void TMainWindow::ShowApplication()
{
    SetApplicationVisibility(true);
}

void TMainWindow::HideApplication()
{
    SetApplicationVisibility(false);
}

void TMainWindow::ToggleApplicationVisibility()
{
    SetApplicationVisibility(!(isVisible() && !isMinimized()));
}

void TMainWindow::AppMinimize()
{
    // Without a tray, or with the tray icon off, hiding would leave no way back to the window, so
    // it is minimised instead.
    if (!HasTray() || !m_desktop->IsTrayIconActive()) {
        // No notification area: an ordinary minimised window.
        showMinimized();
        return;
    }
    // The placement is saved only from a normal or maximised window, not from the minimised one.
    if (!isMinimized())
        SaveWindowParams();
    // For a maximised window this stores Qt::WindowMaximized without the minimised bit, and
    // AppRestore puts it back.
    m_stateBeforeHide = windowState() & ~Qt::WindowMinimized;
    hide();
}

void TMainWindow::AppRestore()
{
    // Restoring from a minimised window re-applies the state saved when it was hidden; a hidden,
    // not minimised window is just shown.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | m_stateBeforeHide);
    show();
    raise();
    activateWindow();
}

// ---- Closing -----------------------------------------------------------------------------

bool TMainWindow::ConfirmExit()
{
    // During session end, destruction or application shutdown, or when confirmation is off in the
    // settings, the answer is yes at once.
    if (m_sessionEnding || m_closing || m_appEnding || !m_context.Settings.ConfirmOnExit)
        return true;
    return Questions().AskYesNo(this, QStringLiteral("Exit"),
                                QStringLiteral("Do you want to close this Session?"), true);
}

void TMainWindow::ExitApplication()
{
    if (!ConfirmExit())
        return;
    // The window is disabled so nothing more can be clicked while the event loop winds down.
    setWindowTitle(windowTitle() + QStringLiteral(" (shutdowning...)"));
    setEnabled(false);
    // quit only asks the event loop to stop and returns, so the flags set around it are in place
    // before destruction runs.
    m_appEnding = true;
    QCoreApplication::quit();
    m_closing = true;
}

void TMainWindow::SessionEnd()
{
    // Nothing is asked here: m_sessionEnding makes ConfirmExit answer yes for any close that
    // follows.
    m_sessionEnding = true;
    m_appEnding = true;
    QCoreApplication::quit();
    m_closing = true;
}

void TMainWindow::closeEvent(QCloseEvent *event)
{
    // A refused close sets m_closing back to false, so a later close asks again.
    const bool allowed = ConfirmExit();
    m_closing = allowed;
    if (!allowed) {
        event->ignore();
        return;
    }
    event->accept();
    // Closing the main window ends the application.
    m_appEnding = true;
    QCoreApplication::quit();
}

bool TMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Escape is handled only for widgets inside this window while it is active, so other top-level
    // windows keep their own Escape handling.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this && isActiveWindow()) {
        // Escape first ends a search in the visitors pane; otherwise it hides the console.
        if (!m_visitorsPane->HandleEscape())
            HideApplication();
        // Returning true consumes the key press, so the widget that had focus never sees it.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
