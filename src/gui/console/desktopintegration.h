// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one owner of the console's place on the desktop: the notification-area icon, its
// tooltip and menu, and what a click on it means. A left click shows the console; a
// double click toggles it.
#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QWidget;
class QSystemTrayIcon;

class TDesktopIntegration : public QObject
{
    Q_OBJECT
public:
    // `console` is the window that the icon shows and hides.
    TDesktopIntegration(QWidget *console, QMenu *trayMenu, QObject *parent = nullptr);
    ~TDesktopIntegration() override;

    // False where the desktop has no notification area: the console then lives as an
    // ordinary window.
    bool IsTrayAvailable() const;
    // Switches the tray icon on or off.
    void SetTrayIconActive(bool active);
    bool IsTrayIconActive() const { return m_active; }

    void SetIcon(const QIcon &icon);
    // Lines joined by CR LF; shown with the platform's line breaks.
    void SetToolTip(const QString &text);
    QIcon Icon() const { return m_icon; }
    QString ToolTip() const { return m_toolTip; }

    // What a click means; `visible` is whether the console is showing at that moment.
    void Click(bool visible);
    void DoubleClick(bool visible);

Q_SIGNALS:
    void ShowRequested();
    void HideRequested();

private:
    QWidget *m_console = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QIcon m_icon;
    QString m_toolTip;
    bool m_active = false;
    // A double click comes after a click; the toggle is from the state before that click.
    QElapsedTimer m_lastClick;
    bool m_visibleBeforeClick = false;
};
