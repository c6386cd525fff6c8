// The main window: creation and destruction, operator status, showing and hiding,
// the menus, the toolbar and the tray menu, closing.
#include "gui/console/Unit1.h"

#include "exchange/consoleengine.h"
#include "gui/console/aboutform.h"
#include "gui/console/desktopintegration.h"
#include "gui/console/formsettings.h"
#include "gui/console/modalquestions.h"
#include "gui/console/productinfo.h"
#include "gui/console/sounds.h"
#include "gui/console/statusbar.h"
#include "gui/console/traypicture.h"
#include "storage/profile.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "util/codepage.h"
#include "util/servername.h"
#include "util/utils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// The actions panel's width; hiding it narrows the window by as much.
constexpr int ActionsPanelWidth = 409;

// Scales each channel by (100 - percent)/100, unlike ShadedColors, which subtracts a fixed step.
// Example: white at 11 percent becomes 0.89 in each channel.
QColor Darker(const QColor &colour, int percent)
{
    return QColor::fromRgbF(colour.redF() * (100 - percent) / 100.0,
                            colour.greenF() * (100 - percent) / 100.0,
                            colour.blueF() * (100 - percent) / 100.0);
}

} // namespace

// The order matters: menus and toolbar take the actions CreateActions made, and CreateCentralArea
// creates m_statusBar before it is connected below.
TForm1::TForm1(TConsoleContext context, QWidget *parent)
    : QMainWindow(parent), m_context(std::move(context)), m_sounds(std::make_unique<TSoundPlayers>())
{
    // Runs before any icon below is loaded from the resources.
    InitConsoleResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(ProductName());
    setWindowIcon(QIcon(QStringLiteral(":/icons/convowick.svg")));
    resize(1000, 640);

    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateCentralArea();

    connect(m_statusBar, &TConsoleStatusBar::StatusMenuRequested, this, &TForm1::StatusBar1MouseDown);

    // Needs the tray menu that CreateMenus built.
    m_desktop = new TDesktopIntegration(this, m_trayMenu, this);
    connect(m_desktop, &TDesktopIntegration::ShowRequested, this, &TForm1::ShowApplication);
    connect(m_desktop, &TDesktopIntegration::HideRequested, this, &TForm1::HideApplication);

    // Ticks once a second to add a second to the statistics; this and the tree timer only start at
    // the end of FormCreate.
    Timer2.setInterval(1000);
    connect(&Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    InvalidateTrees.setInterval(500);
    connect(&InvalidateTrees, &QTimer::timeout, this, &TForm1::InvalidateTreesTimer);

    // The window previews every key: Escape anywhere in it hides the console.
    qApp->installEventFilter(this);

    // The desktop session ends: close in order, without a question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { SessionEnd(); });
}

// The application-wide filter is removed first, so no key or header event reaches a window being
// torn down. FormDestroy itself runs only once.
TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
    FormDestroy();
}

// Uses the context's questions object when one is set; otherwise creates a default on first use
// and reuses it.
TModalQuestions &TForm1::Questions()
{
    if (m_context.Questions)
        return *m_context.Questions;
    if (!m_defaultQuestions)
        m_defaultQuestions = std::make_unique<TModalQuestions>();
    return *m_defaultQuestions;
}

// Passing null goes back to the default questions object.
void TForm1::SetModalQuestions(TModalQuestions *questions)
{
    m_context.Questions = questions;
}

TConsoleEngine &TForm1::Engine()
{
    // Throws before FormCreate has built the engine, or after FormDestroy has reset it.
    if (!m_engine)
        throw std::logic_error("The console engine is not created yet");
    return *m_engine;
}

// ---- Widgets ------------------------------------------------------------------------------

void TForm1::CreateActions()
{
    // Each action gets an object name and a triggered connection with the window as context, so
    // the connection ends with the window.
    auto make = [this](const QString &text, const char *name, auto slot) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // F5 and the toolbar's Refresh both request a forced update.
    actUpdateNow = make(QStringLiteral("Update now"), "actUpdateNow", [this] { RequestForceUpdate(); });
    actUpdateNow->setShortcut(QKeySequence(Qt::Key_F5));
    actOnline = make(QStringLiteral("Online"), "actOnline", [this] { SetStatusOnline(); });
    actOffline = make(QStringLiteral("Offline"), "actOffline", [this] { SetStatusOffline(); });
    actInvisible = make(QStringLiteral("Invisible"), "actInvisible", [this] { SetStatusInvisible(); });
    // The picture numbers match the status numbers used by SetStatusOnline (1), SetStatusOffline
    // (0) and SetStatusInvisible (2).
    actOnline->setIcon(QIcon(StatusPicturePath(1)));
    actOffline->setIcon(QIcon(StatusPicturePath(0)));
    actInvisible->setIcon(QIcon(StatusPicturePath(2)));
    for (QAction *a : {actOnline, actOffline, actInvisible})
        a->setCheckable(true);
    // The action's object name is actApplicationClose; it runs the confirmed shutdown, not a plain
    // close.
    actExit = make(QStringLiteral("Exit"), "actApplicationClose", [this] { actApplicationCloseExecute(); });
    actExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    actMyAccount = make(QStringLiteral("My account"), "actMyAccount", [this] { OpenMyAccount(); });
    actSettings = make(QStringLiteral("Settings"), "actSettings", [this] { ShowSettingsDialog(0); });
    actSessionList = make(QStringLiteral("Session list"), "actSessionList", [this] {
        if (m_dialogs.ShowSessionReport)
            m_dialogs.ShowSessionReport();
    });
    actTraffic = make(QStringLiteral("Traffic"), "actTraffic", [this] {
        if (m_dialogs.ShowTrafficReport)
            m_dialogs.ShowTrafficReport();
    });
    actAbout = make(QStringLiteral("About"), "actAbout", [this] { ShowAbout(); });
    actAbout->setIcon(QIcon(QStringLiteral(":/icons/mbut7.svg")));
    actCustomerSupport = make(QStringLiteral("Customer support"), "actCustomerSupport",
                              [] { OpenUrl(ProductCustomerSupportPage()); });
    actRestore = make(QStringLiteral("Restore"), "actRestore", [this] { ShowApplication(); });
    actOptions = make(QStringLiteral("Options..."), "actOptions", [this] { ShowSettingsDialog(0); });

    actRefresh = make(QStringLiteral("Refresh"), "actRefresh", [this] { RequestForceUpdate(); });
    actRefresh->setIcon(QIcon(QStringLiteral(":/icons/mbut1.svg")));
    // These four are built without make, so no handler is connected; they are also hidden below.
    actInitiateChat =
        new QAction(QIcon(QStringLiteral(":/icons/mbut2.svg")), QStringLiteral("Initiate a chat"), this);
    actPushHtml =
        new QAction(QIcon(QStringLiteral(":/icons/mbut3.svg")), QStringLiteral("Push HTML to visitor"), this);
    actStandardView =
        new QAction(QIcon(QStringLiteral(":/icons/mbut4.svg")), QStringLiteral("Standard view"), this);
    actAdvancedView =
        new QAction(QIcon(QStringLiteral(":/icons/mbut5.svg")), QStringLiteral("Advanced view"), this);
    for (QAction *hidden : {actInitiateChat, actPushHtml, actStandardView, actAdvancedView})
        hidden->setVisible(false);
    actToolbarSettings =
        make(QStringLiteral("Settings"), "actToolbarSettings", [this] { ShowSettingsDialog(0); });
    actToolbarSettings->setIcon(QIcon(QStringLiteral(":/icons/mbut6.svg")));

    // Dialogs that are not plugged in yet stay disabled.
    SetDialogs({});
}

void TForm1::SetDialogs(TConsoleDialogs dialogs)
{
    // Replaces the whole set: each action is enabled exactly when its callback is present. Three
    // actions share ShowSettings.
    m_dialogs = std::move(dialogs);
    const bool settings = bool(m_dialogs.ShowSettings);
    actSettings->setEnabled(settings);
    actOptions->setEnabled(settings);
    actToolbarSettings->setEnabled(settings);
    actSessionList->setEnabled(bool(m_dialogs.ShowSessionReport));
    actTraffic->setEnabled(bool(m_dialogs.ShowTrafficReport));
}

void TForm1::CreateMenus()
{
    // The same status QAction objects appear in the File menu, the status-bar menu and the tray
    // menu, so they share one checked and enabled state.
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(actUpdateNow);
    QMenu *status = file->addMenu(QStringLiteral("Set status"));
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

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(actAbout);
    help->addAction(actCustomerSupport);

    // The status menu of the status bar: offline, online, invisible.
    JvPopupMenu1 = new QMenu(this);
    JvPopupMenu1->setObjectName(QStringLiteral("JvPopupMenu1"));
    JvPopupMenu1->addAction(actOffline);
    JvPopupMenu1->addAction(actOnline);
    JvPopupMenu1->addAction(actInvisible);

    // The tray menu.
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("TrayMenu"));
    m_trayMenu->addAction(actRestore);
    m_trayMenu->addAction(actOptions);
    QMenu *trayStatus = m_trayMenu->addMenu(QStringLiteral("Set Status"));
    trayStatus->addAction(actOffline);
    trayStatus->addAction(actOnline);
    trayStatus->addAction(actInvisible);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(actExit);
}

void TForm1::CreateToolBar()
{
    // The toolbar cannot be moved or floated.
    JvToolBar1 = addToolBar(QStringLiteral("Toolbar"));
    JvToolBar1->setObjectName(QStringLiteral("JvToolBar1"));
    JvToolBar1->setMovable(false);
    JvToolBar1->setFloatable(false);
    JvToolBar1->setIconSize(QSize(32, 32));
    JvToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Its toggle action is hidden, so the toolbar cannot be switched off from a context menu.
    JvToolBar1->toggleViewAction()->setVisible(false);
    JvToolBar1->addAction(actRefresh);
    JvToolBar1->addSeparator();
    JvToolBar1->addAction(actInitiateChat);
    JvToolBar1->addAction(actPushHtml);
    JvToolBar1->addAction(actStandardView);
    JvToolBar1->addAction(actAdvancedView);
    JvToolBar1->addAction(actToolbarSettings);
    JvToolBar1->addSeparator();
    JvToolBar1->addAction(actAbout);
    // Buttons of 39 x 38 pixels with the 32-pixel pictures inside.
    for (QAction *action : JvToolBar1->actions())
        if (QWidget *button = JvToolBar1->widgetForAction(action); button && !action->isSeparator())
            button->setFixedSize(39, 38);
}

void TForm1::CreateCentralArea()
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("JvNetscapeSplitter1"));
    // Collapsible children let the actions panel be dragged shut; the splitterMoved handler below
    // treats that as hiding it.
    m_splitter->setChildrenCollapsible(true);

    VST2 = new QTreeView(m_splitter);
    VST2->setObjectName(QStringLiteral("VST2"));
    VST2->setRootIsDecorated(true);
    VST2->setUniformRowHeights(true);
    VST2->setAlternatingRowColors(true);
    // Hints over the tree stay up for a minute.
    VST2->setToolTipDuration(60000);
    // A five-column model that at first only carries the header labels.
    auto *columns = new QStandardItemModel(0, 5, VST2);
    columns->setHorizontalHeaderLabels({QStringLiteral("IP"), QStringLiteral("V"), QStringLiteral("P"),
                                        QStringLiteral("On Site"), QStringLiteral("Refer")});
    VST2->setModel(columns);
    QHeaderView *header = VST2->header();
    header->setMinimumSectionSize(10);
    header->setMaximumSectionSize(10000);
    header->setStretchLastSection(false);
    // Starting section widths in pixels, summing to 534.
    const int widths[5] = {150, 30, 30, 80, 244};
    for (int i = 0; i < 5; ++i)
        header->resizeSection(i, widths[i]);
    // Widths are written when the operator lets go of the header.
    header->viewport()->installEventFilter(this);

    pnlActions = new QWidget(m_splitter);
    pnlActions->setObjectName(QStringLiteral("pnlActions"));
    // The panel cannot be dragged narrower than 200 pixels, short of collapsing it.
    pnlActions->setMinimumWidth(200);
    auto *layout = new QVBoxLayout(pnlActions);
    layout->setContentsMargins(8, 8, 8, 8);
    m_actionsHint = new QLabel(QStringLiteral("Select a visitor to see the session's details."), pnlActions);
    m_actionsHint->setAlignment(Qt::AlignCenter);
    m_actionsHint->setWordWrap(true);
    // The placeholder hint is shown greyed out until SetActionsWidget removes it.
    m_actionsHint->setEnabled(false);
    layout->addWidget(m_actionsHint);

    m_splitter->addWidget(VST2);
    m_splitter->addWidget(pnlActions);
    // When the window resizes, only the tree grows or shrinks; the panel keeps its width.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    // Matches the 1000-pixel starting width: 591 for the tree and 409 for the panel.
    m_splitter->setSizes({1000 - ActionsPanelWidth, ActionsPanelWidth});
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        // Dragging the panel shut or open counts as hiding or showing it.
        const bool visible = m_splitter->sizes().value(1) > 0;
        // Only a change between shut and open resizes the window, so dragging within the open
        // range leaves the window's width alone.
        if (visible != m_actionPanelVisible) {
            m_actionPanelVisible = visible;
            // With the setting on, the window widens or narrows by 409 pixels to match.
            if (m_context.Settings.ShrinkWindowOnActionsHiding)
                ChangeFormWidthBy(visible ? ActionsPanelWidth : -ActionsPanelWidth);
        }
    });
    // The splitter above our own status bar.
    m_statusBar = new TConsoleStatusBar(this);
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_splitter, 1);
    column->addWidget(m_statusBar);
    setCentralWidget(central);
}

void TForm1::SetActionsWidget(QWidget *widget)
{
    // Only the first call finds the placeholder: it is hidden now and deleted later. Each call
    // adds its widget below the ones already there.
    if (m_actionsHint) {
        m_actionsHint->hide();
        m_actionsHint->deleteLater();
        m_actionsHint = nullptr;
    }
    pnlActions->layout()->addWidget(widget);
}

// ---- Creation and destruction --------------------------------------------------------

bool TForm1::FormCreate(QString *error)
{
    // Stays true while creation runs and is cleared on both the failing and the succeeding return.
    m_creating = true;

    // The session database in the profile's "db" folder.
    const QDir profile(m_context.ProfileFolder);
    const QString dbFolder = profile.filePath(QStringLiteral("db"));
    m_database = std::make_unique<TSessionDatabase>();
    try {
        // A folder that cannot be made raises an error that the catch below handles, together with
        // errors from opening the database.
        if (!MakePrivateFolder(dbFolder))
            throw std::runtime_error("Cannot create the folder " +
                                     ToCodePage(QDir::toNativeSeparators(dbFolder)));
        m_database->DbOpenDatabase(QDir(dbFolder).filePath(QStringLiteral("stats.db")));
    } catch (const std::exception &e) {
        // The error text is optional; the return value alone reports the failure.
        if (error)
            *error = FromCodePage(e.what());
        m_creating = false;
        // Returns with m_created still false, so FormDestroy later skips saving settings and
        // window placement.
        return false;
    }

    // Row shades: the window colour darkened by 3, 7 and 11 percent.
    const QColor window = palette().color(QPalette::Base);
    // Built from the Base colour with the scaling Darker, not from the Window colour the chat
    // windows use.
    m_shaded[0] = Darker(window, 3);
    m_shaded[1] = Darker(window, 7);
    m_shaded[2] = Darker(window, 11);
    // Tree rows alternate between the 3 percent and 7 percent shades.
    QPalette rows = VST2->palette();
    rows.setColor(QPalette::Base, m_shaded[0]);
    rows.setColor(QPalette::AlternateBase, m_shaded[1]);
    VST2->setPalette(rows);

    // Placement.
    m_formSettings = std::make_unique<TFormSettings>(this);
    // Placement is loaded only after m_formSettings exists.
    LoadWindowParams();

    glsLoadSettings();

    // Statistics are kept in stats.ini in the profile folder, next to the db folder.
    m_statistic =
        std::make_unique<TStatistic>(profile.filePath(QStringLiteral("stats.ini")), m_context.Clock);
    // Autosave failures are reported through ReportSaveError.
    m_statistic->StartAutosave(
        [this](const std::string &message) { ReportSaveError(FromCodePage(message)); });
    // The engine holds references to the database and the statistics, so FormDestroy resets it
    // before either of them.
    m_engine = std::make_unique<TConsoleEngine>(m_context.Settings, *m_database, *m_statistic,
                                                m_context.CharSets, m_context.Clock);
    // Passes any chat-input query set before creation; SetChatInputQuery forwards later changes.
    m_engine->SetWindow(this, m_chatInput);
    ConnectEngine();

    Timer2.start();
    InvalidateTrees.start();

    // Applies the engine's current status at start-up, which also refreshes the tray icon and
    // status bar through StatusChanged.
    SetStatus(m_engine->GetOperatorStatus(), true);
    m_creating = false;
    // Set only on success; FormDestroy saves settings and placement only when it is true.
    m_created = true;
    return true;
}

void TForm1::SetChatInputQuery(const TChatInputQuery *query)
{
    // The query is stored even before the engine exists, so FormCreate can pass it on.
    m_chatInput = query;
    if (m_engine)
        m_engine->SetWindow(this, query);
}

void TForm1::ConnectEngine()
{
    connect(m_engine.get(), &TConsoleEngine::StatusChanged, this, [this](int) {
        UpdateTrayIcon();
        UpdateStatusBar();
    });
    // The tray icon is refreshed both when a poll starts and when it finishes.
    connect(m_engine.get(), &TConsoleEngine::UpdateStarted, this, &TForm1::UpdateTrayIcon);
    // The poll's message comes through StatusBarMessage just before this.
    connect(m_engine.get(), &TConsoleEngine::UpdateFinished, this, [this](bool, const QString &) {
        UpdateStatusBar();
        UpdateTrayIcon();
    });
    connect(m_engine.get(), &TConsoleEngine::StatusBarMessage, this, &TForm1::SetStatusBarMessage);
}

void TForm1::FormDestroy()
{
    // A guard so that destruction happens once, whether FormDestroy is reached from the destructor
    // or called earlier.
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Marks the shutdown if no exit path did, so ConfirmExit asks nothing from here on.
    if (!m_appEnding) {
        m_appEnding = true;
        m_closing = true;
    }
    // Timers stop before the engine's threads are terminated, so no tick starts new work during
    // teardown.
    DisableTimers();
    if (m_engine)
        m_engine->TerminateThreads();
    if (m_created) {
        glsSaveSettings();
        SaveWindowParams();
    }
    if (m_popups)
        m_popups->CloseAllPopups();
    // Rows the database refused are reported while the engine still exists to count them.
    if (m_engine && m_engine->Reader().UnsavedRowCount() > 0)
        ReportSaveError(QStringLiteral("%1 rows the database refused were not saved to the history.")
                            .arg(m_engine->Reader().UnsavedRowCount()));
    // The engine goes first; the statistics and the database it refers to are released after it.
    m_engine.reset();
    // Destroying the statistics saves them.
    m_statistic.reset();
    m_formSettings.reset();
    // The database is closed explicitly before its object is released.
    if (m_database)
        m_database->Close();
    m_database.reset();
    m_desktop->SetTrayIconActive(false);
}

void TForm1::DisableTimers()
{
    Timer2.stop();
    InvalidateTrees.stop();
    if (m_engine)
        m_engine->DisableTimers();
}

void TForm1::Timer2Timer()
{
    // Each one-second tick adds one second, for as long as the statistics exist.
    if (m_statistic)
        m_statistic->IncreaseTime(1);
}

void TForm1::InvalidateTreesTimer()
{
    if (m_views)
        m_views->InvalidateTreesTimer();
}

// ---- Operator status -------------------------------------------------------------------

int TForm1::OperatorStatus() const
{
    // Without an engine this returns 0, the number SetStatusOffline uses.
    return m_engine ? m_engine->GetOperatorStatus() : 0;
}

QString TForm1::GetStatusCaption(int status)
{
    return StatusCaption(status);
}

void TForm1::SetStatus(int status, bool apply)
{
    // Before FormCreate, or after FormDestroy, status changes are ignored.
    if (!m_engine)
        return;
    // The engine empties the list when going offline, rebuilds the tree, clears the
    // message and reports the change, which refreshes the tray icon and the status bar.
    m_engine->SetStatus(status, apply);
}

void TForm1::SetStatusOnline()
{
    SetStatus(1, true);
}

void TForm1::SetStatusOffline()
{
    SetStatus(0, true);
}

void TForm1::SetStatusInvisible()
{
    SetStatus(2, true);
}

void TForm1::RequestForceUpdate()
{
    if (m_engine)
        m_engine->RequestForceUpdate();
}

void TForm1::ClearConnectionInformation()
{
    if (m_engine)
        m_engine->ClearConnectionInformation();
}

// ---- Commands --------------------------------------------------------------------------

void TForm1::OpenMyAccount()
{
    // The server name is checked first; if it is invalid, the error shows in the status bar and no
    // page opens.
    const TServerAddress address = CheckServerName(m_context.Settings.GetServerName());
    if (address.IsValid())
        OpenUrl(FromCodePage(address.BaseUrl()) + QStringLiteral("/login.php"));
    else
        SetStatusBarMessage(FromCodePage(address.Error));
}

void TForm1::ShowSettingsDialog(int page)
{
    if (m_dialogs.ShowSettings)
        m_dialogs.ShowSettings(page);
}

void TForm1::ShowAbout()
{
    // The about box is created once and reused; exec() blocks until it closes.
    if (!m_about)
        m_about = new TAboutBox(this);
    m_about->raise();
    m_about->activateWindow();
    m_about->exec();
}

// ---- Showing and hiding ----------------------------------------------------------------

bool TForm1::HasTray() const
{
    return m_desktop->IsTrayAvailable();
}

void TForm1::SetTrayIconActive(bool active)
{
    // Activation is refused when no tray is available; the tray icon is refreshed either way.
    m_desktop->SetTrayIconActive(active && HasTray());
    UpdateTrayIcon();
}

void TForm1::SetApplicationVisibility(bool visible)
{
    // Showing means visible and not minimised. A request for the current state only raises an
    // already shown window; hiding an already hidden one does nothing.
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

void TForm1::ShowApplication()
{
    SetApplicationVisibility(true);
}

void TForm1::HideApplication()
{
    SetApplicationVisibility(false);
}

void TForm1::ToggleApplicationVisibility()
{
    SetApplicationVisibility(!(isVisible() && !isMinimized()));
}

void TForm1::AppMinimize()
{
    // Without a tray, or with its icon inactive, the window is only minimised, so it stays
    // reachable from the taskbar.
    if (!HasTray() || !m_desktop->IsTrayIconActive()) {
        // No notification area: an ordinary minimised window.
        showMinimized();
        return;
    }
    // Placement is saved only from a normal window, so the saved geometry is not a minimised one.
    if (!isMinimized())
        SaveWindowParams();
    // Keeps flags such as maximised, without minimised, for AppRestore to put back.
    m_stateBeforeHide = windowState() & ~Qt::WindowMinimized;
    hide();
}

void TForm1::AppRestore()
{
    // A minimised window gets back the flags kept when it was hidden.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | m_stateBeforeHide);
    show();
    raise();
    activateWindow();
}

// ---- Closing -----------------------------------------------------------------------------

bool TForm1::ConfirmExit()
{
    // No question is asked during a shutdown already under way, or when the setting is off.
    if (m_sessionEnding || m_closing || m_appEnding || !m_context.Settings.ConfirmOnExit)
        return true;
    return Questions().AskYesNo(this, QStringLiteral("Exit"),
                                QStringLiteral("Do you want to close this Session?"), true);
}

void TForm1::actApplicationCloseExecute()
{
    if (!ConfirmExit())
        return;
    // The window marks itself as shutting down and takes no more input while the application
    // quits.
    setWindowTitle(windowTitle() + QStringLiteral(" (shutdowning...)"));
    setEnabled(false);
    // Set before quitting, so any later ConfirmExit returns true without asking.
    m_appEnding = true;
    QCoreApplication::quit();
    m_closing = true;
}

void TForm1::SessionEnd()
{
    // A desktop session end marks all flags, so ConfirmExit never asks during it.
    m_sessionEnding = true;
    m_appEnding = true;
    QCoreApplication::quit();
    m_closing = true;
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Refusing the question ignores the event, and the window stays open.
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

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Escape hides the console only for key presses in widgets of this window while it is active;
    // the key is consumed.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this && isActiveWindow()) {
        HideApplication();
        return true;
    }
    // A mouse release on the tree header saves the tree settings; the event still passes on.
    if (VST2 && watched == VST2->header()->viewport() && event->type() == QEvent::MouseButtonRelease)
        glsSaveVSTSettings();
    return QMainWindow::eventFilter(watched, event);
}

// ---- Update reader's window interface ----------------------------------------------

void TForm1::AddPopup(const TPopupData &popup)
{
    // The popup calls do nothing until a popups object is set.
    if (m_popups)
        m_popups->AddPopup(popup);
}

void TForm1::CloseAllPopups()
{
    if (m_popups)
        m_popups->CloseAllPopups();
}

void TForm1::PlaySound(TSoundKind kind, const std::string &fileName)
{
    const QString file = FromCodePage(fileName);
    switch (kind) {
    case TSoundKind::ChatRequest:
        // Each sound kind has its own player; NewUser plays the new-session sound.
        m_sounds->Play(TSoundPlayers::ChatRequest, file);
        break;
    case TSoundKind::NewMessage:
        m_sounds->Play(TSoundPlayers::NewMessage, file);
        break;
    case TSoundKind::NewUser:
        m_sounds->Play(TSoundPlayers::NewSession, file);
        break;
    }
}

bool TForm1::HasChatForm(const TSession &session)
{
    // Reports no window when no chat-windows host is set.
    return m_chats && m_chats->HasChatForm(session);
}

void TForm1::CreateChatForm(TSession &session, int charSetIndex, const std::string &caption)
{
    if (m_chats)
        m_chats->CreateChatForm(session, charSetIndex, caption);
}

void TForm1::UpdateChatForm(TSession &session)
{
    if (m_chats)
        m_chats->UpdateChatForm(session);
}

void TForm1::SetChatFormNewMessage(TSession &session, bool received)
{
    if (m_chats)
        m_chats->SetChatFormNewMessage(session, received);
}

void TForm1::SetChatFormOffline(const std::string &sessionId, const std::string &caption, TChatSnapshot chat)
{
    // The snapshot is moved on to the chat-windows host.
    if (m_chats)
        m_chats->SetChatFormOffline(sessionId, caption, std::move(chat));
}

void TForm1::FillSessionFields()
{
    if (m_views)
        m_views->FillSessionFields();
}

void TForm1::UpdateSessionsTree()
{
    if (m_views)
        m_views->UpdateSessionsTree();
}

void TForm1::DatabaseError(const std::string &message)
{
    // Database errors are shown only in the status bar, with no dialog.
    SetStatusBarMessage(FromCodePage(message));
}
