// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/desktopintegration.h"

#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QWidget>

TDesktopIntegration::TDesktopIntegration(QWidget *console, QMenu *trayMenu, QObject *parent)
    : QObject(parent), m_console(console)
{
    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("JvTrayIcon1"));
    m_tray->setContextMenu(trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A null console counts as hidden.
        const bool visible = m_console && m_console->isVisible();
        // Other activation reasons are ignored here; the context menu opens on its own.
        if (reason == QSystemTrayIcon::Trigger)
            Click(visible);
        else if (reason == QSystemTrayIcon::DoubleClick)
            DoubleClick(visible);
    });
}

TDesktopIntegration::~TDesktopIntegration() = default;

bool TDesktopIntegration::IsTrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TDesktopIntegration::SetTrayIconActive(bool active)
{
    m_active = active;
    m_tray->setVisible(active);
}

void TDesktopIntegration::SetIcon(const QIcon &icon)
{
    m_icon = icon;
    m_tray->setIcon(icon);
}

void TDesktopIntegration::SetToolTip(const QString &text)
{
    m_toolTip = text;
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_tray->setToolTip(shown);
}

void TDesktopIntegration::Click(bool visible)
{
    // A double click arrives after this click, and the Show emitted here already changes
    // visibility, so the state before it is kept.
    m_visibleBeforeClick = visible;
    m_lastClick.start();
    Q_EMIT ShowRequested();
}

void TDesktopIntegration::DoubleClick(bool visible)
{
    // The window is twice the platform's double-click interval: with 400 ms, a click up to 800 ms
    // earlier counts as part of this double click.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() * 2;
    const bool before =
        m_lastClick.isValid() && m_lastClick.elapsed() <= interval ? m_visibleBeforeClick : visible;
    // Invalidating stops a later double click from using the same click.
    m_lastClick.invalidate();
    if (before)
        Q_EMIT HideRequested();
    else
        Q_EMIT ShowRequested();
}
