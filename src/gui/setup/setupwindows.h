// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The setup and storage windows of the console (settings dialog, first-start wizard,
// session report, traffic report), created once and plugged into the main window
// through TConsoleDialogs. It also builds the search index of an older database in
// small steps and refreshes an open traffic report after every poll.
#include "gui/console/consoledialogs.h"
#include "storage/cpushurls.h"
#include "storage/filterclass.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class TClock;
class TConsoleEngine;
class TFirstStartWizard;
class TModalQuestions;
class TSessionDatabase;
class TSessionReportWindow;
class TSettings;
class TSettingsDialog;
class TStatistic;
class TTrafficReportWindow;

struct TSetupContext
{
    TSettings &Settings;
    TModalQuestions &Questions;
    TSessionDatabase &Database;
    TStatistic &Statistic;
    TConsoleEngine &Engine;
    const TClock &Clock;
    // The main window's lists; null: this object keeps them, loaded from config.ini.
    TFilterList *Filters = nullptr;
    TPushUrlList *PushUrls = nullptr;
    // The main window's part of the sequence after the settings dialog: saving the
    // settings and the window layout (glsSaveSettings), then applying them.
    std::function<void()> SaveSettings;
    std::function<void()> ApplySettings;
    QWidget *Parent = nullptr;
};

// True when the console may start: a login is stored, or the wizard (run only then)
// was finished with one. False: the operator quit the wizard.
bool DecideStartup(const TSettings &settings, const std::function<bool()> &runWizard);

class TSetupWindows : public QObject
{
    Q_OBJECT
public:
    explicit TSetupWindows(TSetupContext context, QObject *parent = nullptr);
    ~TSetupWindows() override;

    // What the main window's menus open.
    TConsoleDialogs Dialogs();
    // The windows' part after the settings were applied (replaces the context's).
    void SetApplySettings(std::function<void()> apply) { m_context.ApplySettings = std::move(apply); }

    // The wizard, modal; true when finished. On a headless platform nobody could fill
    // it in: it says so and returns false, unless another program drives the windows
    // (the automation hook of the tests).
    bool RunFirstStartWizard();
    void SetWindowsDriven(bool driven) { m_windowsDriven = driven; }
    // The settings dialog on a page (negative: the page shown last), then the sequence
    // after it closes.
    void ShowSettings(int page);
    // After the settings dialog closed, whatever the button: forget the login, save and
    // apply the settings, re-arm the update timer, save the filters' working copy and the
    // push URLs and load both again.
    void AfterSettingsDialog();
    void ShowSessionReport();
    void ShowTrafficReport();

    // Builds the search index of rows recorded before it existed, one step per timer
    // tick; runs until done.
    void StartSearchIndexBuild();
    bool IsIndexBuilding() const { return m_indexTimer.isActive(); }

    TFirstStartWizard *Wizard();
    TSettingsDialog *SettingsDialog();
    TSessionReportWindow *SessionReport();
    TTrafficReportWindow *TrafficReport();
    TFilterList &Filters() { return *m_context.Filters; }
    TPushUrlList &PushUrls() { return *m_context.PushUrls; }

private:
    void IndexStep();
    // The console state's server time offset, for the report windows.
    std::function<int32_t()> ServerTimeOffset() const;

    TSetupContext m_context;
    TFilterList m_ownFilters;
    TPushUrlList m_ownPushUrls;
    QPointer<TFirstStartWizard> m_wizard;
    QPointer<TSettingsDialog> m_settingsDialog;
    QPointer<TSessionReportWindow> m_report;
    QPointer<TTrafficReportWindow> m_traffic;
    QTimer m_indexTimer;
    qint64 m_indexTotal = 0;
    bool m_windowsDriven = false;
};
