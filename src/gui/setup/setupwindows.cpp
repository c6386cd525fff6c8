// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/setup/setupwindows.h"

#include "exchange/consoleengine.h"
#include "gui/console/modalquestions.h"
#include "gui/setup/firststartwizard.h"
#include "gui/setup/settingsdialog.h"
#include "gui/storage/sessionreportwindow.h"
#include "gui/storage/trafficreportwindow.h"
#include "storage/searchindex.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "util/codepage.h"
#include "util/inifile.h"

#include <QCoreApplication>
#include <QLoggingCategory>

// Warnings from the search index build are logged under this category.
Q_LOGGING_CATEGORY(lcSetupWindows, "convowick.gui.setup")

namespace {

// Rows indexed per step: a few milliseconds of work, so the window never waits a frame.
constexpr int kIndexStepRows = 2000;

} // namespace

// A stored operator login is enough to start, and runWizard is then never called. Without a login,
// an empty runWizard counts like a quit wizard, so the console does not start.
bool DecideStartup(const TSettings &settings, const std::function<bool()> &runWizard)
{
    if (!settings.GetOperatorLogin().empty())
        return true;
    return runWizard && runWizard();
}

// When the context brings no filter list or push URL list, the context is pointed at this object's
// own member and the list is filled from the ini file. After this, both context pointers are
// non-null, which Filters(), PushUrls(), SettingsDialog() and AfterSettingsDialog() depend on when
// they dereference them.
TSetupWindows::TSetupWindows(TSetupContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context))
{
    if (!m_context.Filters) {
        m_context.Filters = &m_ownFilters;
        Loadfilters(m_context.Settings.IniFile(), m_ownFilters, &m_context.Engine.Sessions());
    }
    if (!m_context.PushUrls) {
        m_context.PushUrls = &m_ownPushUrls;
        LoadPushUrls(m_context.Settings.IniFile(), m_ownPushUrls);
    }
    // An open traffic report follows the counts after every poll.
    connect(&m_context.Engine, &TConsoleEngine::UpdateFinished, this, [this](bool, const QString &) {
        // Nothing is updated while the traffic report was never created or is hidden.
        // ShowTrafficReport hands it the statistics again when it is opened.
        if (m_traffic && m_traffic->isVisible())
            m_traffic->UpdateStats(m_context.Statistic);
    });
    // With an interval of zero the timer fires whenever the event loop has nothing else to do.
    // Each IndexStep therefore runs between user events, and the index is built over many loop
    // turns instead of in one blocking call.
    m_indexTimer.setInterval(0);
    connect(&m_indexTimer, &QTimer::timeout, this, &TSetupWindows::IndexStep);
}

// A QPointer member reads null once its window was destroyed elsewhere, for example through the
// parent widget given to the wizard and the settings dialog. Deleting a null pointer does nothing,
// so each line is harmless in both cases.
TSetupWindows::~TSetupWindows()
{
    delete m_wizard;
    delete m_settingsDialog;
    delete m_report;
    delete m_traffic;
}

// Every callback captures this, so the returned TConsoleDialogs must not be called after this
// object is destroyed.
TConsoleDialogs TSetupWindows::Dialogs()
{
    TConsoleDialogs dialogs;
    dialogs.ShowSettings = [this](int page) { ShowSettings(page); };
    dialogs.ShowSessionReport = [this] { ShowSessionReport(); };
    dialogs.ShowTrafficReport = [this] { ShowTrafficReport(); };
    dialogs.RunFirstStartWizard = [this] { return RunFirstStartWizard(); };
    return dialogs;
}

// The wizard is created on the first request and reused afterwards. The three other window getters
// below follow the same pattern.
TFirstStartWizard *TSetupWindows::Wizard()
{
    if (!m_wizard)
        m_wizard = new TFirstStartWizard(m_context.Settings, m_context.Questions, m_context.Parent);
    return m_wizard;
}

TSettingsDialog *TSetupWindows::SettingsDialog()
{
    // Both list pointers were made non-null in the constructor, so dereferencing them here cannot
    // meet a null pointer.
    if (!m_settingsDialog)
        m_settingsDialog = new TSettingsDialog(
            TSettingsDialogContext{m_context.Settings, m_context.Questions, *m_context.Filters,
                                   *m_context.PushUrls, TAutostartEntry(),
                                   QCoreApplication::applicationFilePath()},
            m_context.Parent);
    return m_settingsDialog;
}

// The returned function reads the offset from the engine's state at every call, so the report
// windows see the value after the latest poll, not the one at their creation. It holds a reference
// to the engine, which must outlive the windows that call it.
std::function<int32_t()> TSetupWindows::ServerTimeOffset() const
{
    const TConsoleEngine &engine = m_context.Engine;
    return [&engine] { return engine.State().ServerTimeOffset; };
}

TSessionReportWindow *TSetupWindows::SessionReport()
{
    if (!m_report)
        m_report = new TSessionReportWindow(m_context.Database, m_context.Settings.IniFile(),
                                            m_context.Questions, ServerTimeOffset());
    return m_report;
}

TTrafficReportWindow *TSetupWindows::TrafficReport()
{
    if (!m_traffic)
        m_traffic = new TTrafficReportWindow(m_context.Database, m_context.Clock, ServerTimeOffset());
    return m_traffic;
}

bool TSetupWindows::RunFirstStartWizard()
{
    if (TModalQuestions::IsHeadless() && !m_windowsDriven) {
        m_context.Questions.ShowInformation(
            nullptr, QStringLiteral("Guestlens first start"),
            QStringLiteral("No operator account is set up yet, and the first-start wizard that asks for it "
                           "needs a display. Run \"convowick --demo\" to see the console at work against the "
                           "bundled simulator."));
        return false;
    }
    // exec blocks in a nested event loop until the wizard closes. Only an accepted wizard counts
    // as finished.
    return Wizard()->exec() == QDialog::Accepted;
}

void TSetupWindows::ShowSettings(int page)
{
    SettingsDialog()->Execute(page);
    AfterSettingsDialog();
}

void TSetupWindows::AfterSettingsDialog()
{
    m_context.Engine.ClearConnectionInformation();
    if (m_context.SaveSettings)
        m_context.SaveSettings();
    if (m_context.ApplySettings)
        m_context.ApplySettings();
    m_context.Engine.SetUpdateTimerInterval(0);
    TIniFile &ini = m_context.Settings.IniFile();
    try {
        // When the settings dialog exists, its working copy of the filters is what gets written.
        // Without it, the context's list is written back as it is.
        Savefilters(ini, m_settingsDialog ? m_settingsDialog->WorkingFilters() : *m_context.Filters);
        SavePushUrls(ini, *m_context.PushUrls);
    } catch (const std::exception &e) {
        m_context.Questions.ShowError(m_context.Parent, QStringLiteral("Settings"), FromCodePage(e.what()));
    }
    LoadPushUrls(ini, *m_context.PushUrls);
    Loadfilters(ini, *m_context.Filters, &m_context.Engine.Sessions());
}

void TSetupWindows::ShowSessionReport()
{
    SessionReport()->FormShow();
}

void TSetupWindows::ShowTrafficReport()
{
    // The statistics are passed on each opening. While the window stays open, the UpdateFinished
    // connection in the constructor keeps it current.
    TrafficReport()->Execute(m_context.Statistic);
}

// m_indexTotal is the pending count at the start, and later serves as the denominator of the
// progress shown in the session report. If counting throws or finds nothing pending, the timer is
// not started and IsIndexBuilding stays false.
void TSetupWindows::StartSearchIndexBuild()
{
    try {
        m_indexTotal = SearchIndexPendingRows(m_context.Database.Database());
    } catch (const std::exception &e) {
        qCWarning(lcSetupWindows, "Search index: %s", e.what());
        return;
    }
    if (m_indexTotal > 0)
        m_indexTimer.start();
}

// Each tick indexes up to kIndexStepRows rows and then counts what is left. Example: with
// m_indexTotal 10000 and 8000 still pending after the first step, the report gets 2000 of 10000
// and shows 20 %. When SearchIndexStep returns false or throws, the timer stops and the report
// gets 0 of 0, which clears its progress note.
void TSetupWindows::IndexStep()
{
    bool more = false;
    qint64 pending = 0;
    try {
        TSQLiteDatabase &db = m_context.Database.Database();
        more = SearchIndexStep(db, kIndexStepRows);
        pending = SearchIndexPendingRows(db);
    } catch (const std::exception &e) {
        // A full disk or a locked file: the next run tries again from where this stopped.
        qCWarning(lcSetupWindows, "Building the search index: %s", e.what());
        more = false;
    }
    if (!more)
        m_indexTimer.stop();
    if (m_report)
        m_report->SetIndexProgress(more ? m_indexTotal - pending : 0, more ? m_indexTotal : 0);
}
