// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's status bar: three panels. Panel 0 is drawn by us (status picture
// and caption, a press opens the status menu), panel 1 shows the latest status message,
// panel 2 the state of the connection ("Updated 3 s ago"), centred; a fixed notice of
// the keys until the first poll's result.
#include "exchange/operatorstatus.h"

#include <QImage>
#include <QWidget>

class TConsoleStatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit TConsoleStatusBar(QWidget *parent = nullptr);

    void SetOperatorStatus(TOperatorStatus status, bool lastUpdateSuccess);
    void SetMessage(const QString &text);
    QString Message() const { return m_message; }
    QString Notice() const { return m_notice; }
    // The connection's state for panel 2; empty: the notice of the keys.
    void SetConnectionText(const QString &text);
    QString ConnectionText() const { return m_connection; }
    QString StatusText() const;
    // Panel widths after the last layout: 0 status, 1 message, 2 notice.
    int PanelWidth(int panel) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A left or right press on the status panel: the status menu opens at this point.
    void StatusMenuRequested(const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void LayoutPanels();
    QRect PanelRect(int panel) const;
    QString Panel2Text() const { return m_connection.isEmpty() ? m_notice : m_connection; }

    TOperatorStatus m_status = TOperatorStatus::Offline;
    bool m_lastUpdateSuccess = true;
    QString m_message;
    QString m_notice;
    QString m_connection;
    int m_widths[3] = {80, 550, 150};
};
