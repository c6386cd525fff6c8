// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/formsettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>

namespace {
const char *const ActionPanelProperty = "ActionPanelVisible";
}

TFormSettings::TFormSettings(QWidget *window) : m_window(window)
{
    Init();
}

int TFormSettings::StateOf(Qt::WindowStates states)
{
    // Minimised is tested first, so a window that is both minimised and maximised counts as
    // minimised.
    if (states & Qt::WindowMinimized)
        return Minimized;
    if (states & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return Maximized;
    return Normal;
}

QRect TFormSettings::DefaultPlacement()
{
    // Without a primary screen the work area is taken as 1024 by 768, which gives QRect(20, 20,
    // 984, 728).
    QRect work(0, 0, 1024, 768);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        work = screen->availableGeometry();
    return QRect(20, 20, work.width() - 40, work.height() - 40);
}

void TFormSettings::Init()
{
    if (!m_window) {
        m_left = m_top = m_width = m_height = 0;
        m_windowState = Normal;
        m_actionPanelVisible = true;
        return;
    }
    // Unlike the store and restore methods, Init reads the window whether or not the settings are
    // active.
    m_windowState = StateOf(m_window->windowState());
    // A window that has no valid normal rectangle gives its current geometry.
    const QRect r = m_window->normalGeometry().isValid() ? m_window->normalGeometry() : m_window->geometry();
    m_left = r.left();
    m_top = r.top();
    m_width = r.width();
    m_height = r.height();
    const QVariant flag = m_window->property(ActionPanelProperty);
    if (flag.isValid())
        m_actionPanelVisible = flag.toBool();
}

void TFormSettings::StoreFormParameters()
{
    StoreFormPlacement();
    StoreFormState();
    StoreFormProperties();
}

void TFormSettings::StoreFormPlacement()
{
    if (!Usable())
        return;
    // The normal rectangle, also while the window is maximised.
    const QRect r = m_window->normalGeometry();
    // Without a valid normal rectangle the earlier values stay.
    if (!r.isValid())
        return;
    // A width change that waits for the window's restore stays in the stored width.
    const bool keepWidth = m_pendingWidth && (m_window->windowState() & Qt::WindowMaximized);
    m_left = r.left();
    m_top = r.top();
    if (!keepWidth)
        m_width = r.width();
    m_height = r.height();
}

void TFormSettings::StoreFormState()
{
    if (!Usable())
        return;
    StoreFormStateFrom(m_window->windowState());
}

void TFormSettings::StoreFormStateFrom(Qt::WindowStates states)
{
    if (!Usable())
        return;
    const int state = StateOf(states);
    // Keeping the previous state means a window minimised while maximised is restored as
    // maximised.
    if (state != Minimized)
        m_windowState = state;
}

void TFormSettings::StoreFormProperties()
{
    if (!Usable())
        return;
    const QVariant flag = m_window->property(ActionPanelProperty);
    if (flag.isValid())
        m_actionPanelVisible = flag.toBool();
}

void TFormSettings::RestoreFormParameters()
{
    // The placement leaves the window in the normal state to set its rectangle, so the state has
    // to come last to maximise it again.
    RestoreFormPlacement();
    RestoreFormProperties();
    RestoreFormState();
}

void TFormSettings::RestoreFormPlacement()
{
    if (!Usable())
        return;
    // Setting the geometry of a hidden window does not show it.
    if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        m_window->setWindowState(Qt::WindowNoState);
    m_window->setGeometry(m_left, m_top, m_width, m_height);
}

void TFormSettings::RestoreFormProperties()
{
    if (!Usable())
        return;
    // Without this check setProperty would give the window a new dynamic property.
    if (m_window->property(ActionPanelProperty).isValid())
        m_window->setProperty(ActionPanelProperty, m_actionPanelVisible);
}

void TFormSettings::RestoreFormState()
{
    if (!Usable())
        return;
    switch (m_windowState) {
    case Maximized:
        m_window->setWindowState(Qt::WindowMaximized);
        break;
    case Minimized:
        m_window->setWindowState(Qt::WindowMinimized);
        break;
    // Any stored number other than 1 or 2 restores a normal window.
    default:
        m_window->setWindowState(Qt::WindowNoState);
        break;
    }
}

void TFormSettings::UpdateFormNormalWidthBy(int delta)
{
    if (!Usable())
        return;
    if (m_window->windowState() & Qt::WindowMaximized) {
        // Qt cannot move the normal rectangle of a maximised window; the new width is
        // kept here and given to the window when it is restored.
        m_width += delta;
        m_pendingWidth = true;
    } else {
        // The window is resized at once; m_width follows at the next StoreFormPlacement.
        m_window->resize(m_window->width() + delta, m_window->height());
    }
}

void TFormSettings::ApplyPendingNormalWidth()
{
    if (!Usable() || !m_pendingWidth)
        return;
    // The flag is cleared first, so the next StoreFormPlacement records the window's real width.
    m_pendingWidth = false;
    m_window->resize(m_width, m_window->height());
}
