// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The splash window: borderless, on top, no taskbar button, centred; closes itself
// five seconds after it is shown.
#include <QTimer>
#include <QWidget>

class QLabel;

class TSplashForm : public QWidget
{
    Q_OBJECT
public:
    explicit TSplashForm(QWidget *parent = nullptr);

    QLabel *lblVersion = nullptr;
    QLabel *lblLink = nullptr;
    QTimer ShutdownTimer;
    // The timer's first tick: stops it and closes the window.
    void ShutdownTimerTimer();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
