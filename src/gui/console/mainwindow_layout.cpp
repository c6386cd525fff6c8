// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's placement, actions panel and column widths, kept in config.ini.
#include "gui/console/mainwindow.h"

#include "gui/console/desktopintegration.h"
#include "gui/console/formsettings.h"
#include "gui/console/visitorspane.h"
#include "gui/console/visitorsview.h"
#include "storage/settings.h"
#include "util/codepage.h"
#include "util/inifile.h"

#include <QEvent>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace {
const char *const MainFormSection = "MainFormFull";
constexpr int ActionsPanelWidth = 409;
} // namespace

bool TMainWindow::ActionPanelVisible() const
{
    return m_visitorsPane->ActionPanelVisible();
}

void TMainWindow::SetActionPanelVisible(bool visible)
{
    const bool changed = visible != m_visitorsPane->ActionPanelVisible();
    m_visitorsPane->SetActionPanelVisible(visible);
    if (changed)
        ActionPanelToggled(visible);
}

void TMainWindow::ActionPanelToggled(bool visible)
{
    // Hiding the actions narrows the window by their width, showing them widens it.
    if (m_context.Settings.ShrinkWindowOnActionsHiding)
        ChangeFormWidthBy(visible ? ActionsPanelWidth : -ActionsPanelWidth);
}

void TMainWindow::ChangeFormWidthBy(int delta)
{
    // Restoring the layout shows or hides the panel before the placement is followed:
    // that must not change the width it restores.
    if (!m_formSettings)
        return;
    m_formSettings->UpdateFormNormalWidthBy(delta);
}

void TMainWindow::RestoreLayout()
{
    auto placement = std::make_unique<TFormSettings>(this);
    placement->LoadFormParameters(&m_context.Settings.IniFile(), MainFormSection);
    placement->SetActive(true);
    placement->RestoreFormParameters();
    m_formSettings = std::move(placement);
    LoadColumnWidths();
}

void TMainWindow::SaveWindowParams()
{
    if (!m_formSettings)
        return;
    m_formSettings->StoreFormParameters();
    try {
        m_formSettings->SaveFormParameters(&m_context.Settings.IniFile(), MainFormSection);
    } catch (const std::exception &e) {
        ReportSaveError(FromCodePage(e.what()));
    }
}

void TMainWindow::ReportSaveError(const QString &text)
{
    // Mostly at the end of the program, when no one may be there to read a box.
    std::fprintf(stderr, "convowick: %s\n", qPrintable(text));
    SetStatusBarMessage(text);
}

void TMainWindow::glsSaveSettings()
{
    try {
        m_context.Settings.SaveSettings();
        SaveColumnWidths();
    } catch (const std::exception &e) {
        ReportSaveError(FromCodePage(e.what()));
    }
}

void TMainWindow::LoadColumnWidths()
{
    m_visitorsPane->View().glsLoadVSTSettings(m_context.Settings.IniFile());
}

void TMainWindow::SaveColumnWidths()
{
    // A failure reaches the status bar through the pane's message.
    m_visitorsPane->View().glsSaveVSTSettings(m_context.Settings.IniFile());
}

void TMainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (m_formSettings)
        m_formSettings->StoreFormPlacement();
}

void TMainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_formSettings)
        m_formSettings->StoreFormPlacement();
}

void TMainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !m_formSettings)
        return;
    const Qt::WindowStates old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
    const Qt::WindowStates now = windowState();
    if (now & Qt::WindowMaximized)
        m_formSettings->StoreFormPlacement();
    if ((now & Qt::WindowMinimized) && !(old & Qt::WindowMinimized)) {
        m_formSettings->StoreFormStateFrom(old);
        // With a notification area, minimising hides the console there.
        if (HasTray() && m_desktop->IsTrayIconActive() && !m_appEnding) {
            m_stateBeforeHide = old & ~Qt::WindowMinimized;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    SaveWindowParams();
                    hide();
                    setWindowState(m_stateBeforeHide);
                },
                Qt::QueuedConnection);
        }
    }
    if ((old & Qt::WindowMaximized) && !(now & (Qt::WindowMaximized | Qt::WindowMinimized)))
        m_formSettings->ApplyPendingNormalWidth();
}
