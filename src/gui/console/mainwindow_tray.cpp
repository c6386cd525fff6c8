// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's tray icon, status bar and status menu.
#include "gui/console/mainwindow.h"

#include "exchange/consoleengine.h"
#include "gui/console/desktopintegration.h"
#include "gui/console/statusbar.h"
#include "gui/console/traypicture.h"
#include "util/codepage.h"
#include "util/debuglog.h"
#include "util/utils.h"

#include <QAction>
#include <QMenu>
#include <exception>

int TMainWindow::GetFilteredSessionsCount() const
{
    return m_engine.Sessions().CountFiltered(m_engine.State().ActiveFilterMask);
}

void TMainWindow::UpdateTrayIcon()
{
    TTrayState state;
    state.status = m_engine.GetOperatorStatus();
    state.lastUpdateSuccess = m_engine.GetLastUpdateSuccess();
    state.updating = m_engine.IsUpdating();
    state.sessionCount = m_engine.Sessions().GetCount();
    state.filteredCount = GetFilteredSessionsCount();
    m_trayIcon = MakeTrayIcon(state);
    m_desktop->SetIcon(m_trayIcon);
    QString toolTip = ::TrayToolTip(state);
    if (!m_toolTipLines.isEmpty())
        toolTip += QStringLiteral("\r\n") + m_toolTipLines;
    m_desktop->SetToolTip(toolTip);
    // Without a notification area the window's own icon carries the picture, so the
    // count and the marks still show in the task bar.
    if (!HasTray())
        setWindowIcon(m_trayIcon);
}

QIcon TMainWindow::TrayIcon() const
{
    return m_trayIcon;
}

QString TMainWindow::TrayToolTip() const
{
    return m_desktop->ToolTip();
}

void TMainWindow::UpdateStatusBar()
{
    const TOperatorStatus status = OperatorStatus();
    m_statusBar->SetOperatorStatus(status, m_engine.GetLastUpdateSuccess());
    // The status menu and the status items show the current choice.
    actOnline->setChecked(status == TOperatorStatus::Online);
    actOffline->setChecked(status == TOperatorStatus::Offline);
    actInvisible->setChecked(status == TOperatorStatus::Invisible);
}

void TMainWindow::SetConnectionTexts(const QString &statusText, const QString &toolTipLines)
{
    m_statusBar->SetConnectionText(statusText);
    if (toolTipLines == m_toolTipLines)
        return;
    m_toolTipLines = toolTipLines;
    UpdateTrayIcon();
}

void TMainWindow::SetStatusBarMessage(const QString &text)
{
    m_statusBar->SetMessage(text);
    if (text.isEmpty() || !IsDebugOn())
        return;
    // With the "debug" folder present, every message leaves a dump file.
    try {
        SaveStringToFile(MaskSecrets(ToCodePage(text)),
                         UniqueFileName(QStringLiteral("debug/") +
                                        QString::fromStdString(NowToTimestamp(m_context.Clock, 0)) +
                                        QStringLiteral("-error.txt")));
    } catch (const std::exception &) {
        // A dump that cannot be written must not stop the console.
    }
}

QString TMainWindow::StatusBarMessage() const
{
    return m_statusBar->Message();
}

void TMainWindow::ShowStatusMenu(const QPoint &globalPos)
{
    m_statusMenu->popup(globalPos);
}
