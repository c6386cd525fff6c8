// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window. It owns the console's engine (status, update cycle, session list,
// database, statistics) for the life of the program, shows what the engine reports in
// the tray icon, the status bar and the menus, and keeps the actions, the menus, the
// window's visibility and closing. Its central widget is the visitors pane (tree, details
// and actions). What the update reader does to windows does not pass through it: those
// windows subscribe to the engine's dispatcher themselves.
#include "exchange/operatorstatus.h"
#include "gui/console/aboutform.h"
#include "gui/console/consoledialogs.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QTreeView;
class TClock;
class TConsoleEngine;
class TConsoleStatusBar;
class TDesktopIntegration;
class TFormSettings;
class TModalQuestions;
class TSettings;
class TSoundPlayers;
class TStatistic;
class TVisitorsPane;

// What the program entry builds and hands the main window: the loaded settings, the
// engine (with the session database under it) and the statistics. All of it outlives
// the window.
struct TConsoleContext
{
    TSettings &Settings;
    TConsoleEngine &Engine;
    TStatistic &Statistic;
    const TClock &Clock;
    // Questions and error boxes; null for message boxes.
    TModalQuestions *Questions = nullptr;
};

class TMainWindow : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(bool ActionPanelVisible READ ActionPanelVisible WRITE SetActionPanelVisible)
public:
    // Restores the layout, starts the window's timers and sets the start-up status
    // (the engine's own update timer waits for Engine().Start()).
    explicit TMainWindow(TConsoleContext context, QWidget *parent = nullptr);
    // Timers stopped, a running poll stopped, settings and layout saved, popups closed.
    ~TMainWindow() override;

    // ---- Engine, dialogs, the actions panel ---------------------------------------------
    TConsoleEngine &Engine() { return m_engine; }
    TSettings &Settings() { return m_context.Settings; }
    TStatistic &Statistic() { return m_context.Statistic; }
    void SetDialogs(TConsoleDialogs dialogs);
    const TConsoleDialogs &Dialogs() const { return m_dialogs; }
    void SetModalQuestions(TModalQuestions *questions);
    // The visitors pane in the middle of the window, and its tree.
    TVisitorsPane *VisitorsPane() const { return m_visitorsPane; }
    QTreeView *VisitorsTreeView() const;
    TAboutBox *AboutBox() const { return m_about; }
    // The toolbar's "Initiate a chat" and "Push HTML to visitor"; the console's windows
    // connect them to the operator commands.
    QAction *InitiateChatAction() const { return actInitiateChat; }
    QAction *PushHtmlAction() const { return actPushHtml; }
    // The settings were applied: the pane's hints, sort glyph and filters follow them.
    void ApplySettings();

    // ---- Operator status ----------------------------------------------------------------
    void SetStatus(TOperatorStatus status, bool apply);
    void SetStatusOnline();
    void SetStatusOffline();
    void SetStatusInvisible();
    TOperatorStatus OperatorStatus() const;
    void RequestForceUpdate();

    // ---- Tray icon, status bar, sounds -------------------------------------------------
    void UpdateTrayIcon();
    void UpdateStatusBar();
    // What the window says of the connection (the status bar's text and the tray
    // tooltip's lines); empty: the tooltip alone, the message as the engine leaves it.
    void SetConnectionTexts(const QString &statusText, const QString &toolTipLines);
    void SetStatusBarMessage(const QString &text);
    QString StatusBarMessage() const;
    QIcon TrayIcon() const;
    QString TrayToolTip() const;
    TConsoleStatusBar *StatusBar() const { return m_statusBar; }
    TDesktopIntegration *Desktop() const { return m_desktop; }
    QMenu *StatusMenu() const { return m_statusMenu; }
    QMenu *TrayMenu() const { return m_trayMenu; }
    TSoundPlayers &Sounds() { return *m_sounds; }
    int GetFilteredSessionsCount() const;

    // ---- Showing and hiding -------------------------------------------------------------
    // True when the desktop has a notification area: the console hides there.
    bool HasTray() const;
    // Switches the tray icon on (the console is configured).
    void SetTrayIconActive(bool active);
    void ShowApplication();
    void HideApplication();
    void ToggleApplicationVisibility();
    void SetApplicationVisibility(bool visible);
    void AppMinimize();
    void AppRestore();

    // ---- Closing ------------------------------------------------------------------------
    bool ConfirmExit();
    // The "Exit" action: asks (when set up to), then ends the application.
    void ExitApplication();
    // The desktop session ends or a termination signal came: close without a question.
    void SessionEnd();
    bool IsClosing() const { return m_closing; }
    bool IsSessionEnding() const { return m_sessionEnding; }

    // ---- Layout -------------------------------------------------------------------------
    bool ActionPanelVisible() const;
    void SetActionPanelVisible(bool visible);
    void ChangeFormWidthBy(int delta);
    void SaveWindowParams();
    void glsSaveSettings();
    void LoadColumnWidths();
    void SaveColumnWidths();
    TFormSettings *FormSettings() const { return m_formSettings.get(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateCentralArea();
    // Placement, actions panel and column widths from config.ini.
    void RestoreLayout();
    void ConnectEngine();
    void ShowAbout();
    void ShowSettingsDialog(int page);
    void OpenMyAccount();
    void CountOnlineTime();
    void RefreshViewsTick();
    void ActionPanelToggled(bool visible);
    void DisableTimers();
    void ShowStatusMenu(const QPoint &globalPos);
    TModalQuestions &Questions();
    void ReportSaveError(const QString &text);

    // The actions of the menus, the toolbar and the tray menu; others find them by their
    // object names ("actOnline", "actApplicationClose" ...).
    QAction *actUpdateNow = nullptr;
    QAction *actOnline = nullptr;
    QAction *actOffline = nullptr;
    QAction *actInvisible = nullptr;
    QAction *actExit = nullptr;
    QAction *actMyAccount = nullptr;
    QAction *actSettings = nullptr;
    QAction *actSessionList = nullptr;
    QAction *actTraffic = nullptr;
    QAction *actMissedRequests = nullptr;
    QAction *actAbout = nullptr;
    QAction *actCustomerSupport = nullptr;
    QAction *actRestore = nullptr;
    QAction *actOptions = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actToolbarSettings = nullptr;
    QAction *actInitiateChat = nullptr;
    QAction *actPushHtml = nullptr;
    QAction *actStandardView = nullptr;
    QAction *actAdvancedView = nullptr;

    TConsoleContext m_context;
    std::unique_ptr<TModalQuestions> m_defaultQuestions;
    TConsoleEngine &m_engine;
    std::unique_ptr<TFormSettings> m_formSettings;
    std::unique_ptr<TSoundPlayers> m_sounds;

    TConsoleDialogs m_dialogs;

    QMenu *m_statusMenu = nullptr; // the status menu
    QMenu *m_trayMenu = nullptr;
    QToolBar *m_toolBar = nullptr;
    TVisitorsPane *m_visitorsPane = nullptr;
    QPointer<TAboutBox> m_about;
    TConsoleStatusBar *m_statusBar = nullptr;
    TDesktopIntegration *m_desktop = nullptr;
    // Counts the operator's time on line (each second).
    QTimer *m_onlineTimeTimer = nullptr;
    // The views' half-second tick.
    QTimer *m_viewsTickTimer = nullptr;
    QIcon m_trayIcon;
    QString m_toolTipLines;

    bool m_closing = false;
    bool m_sessionEnding = false;
    bool m_appEnding = false;
    Qt::WindowStates m_stateBeforeHide = Qt::WindowNoState;
};
