// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/splashform.h"

#include "gui/console/productinfo.h"
#include "gui/console/traypicture.h"
#include "util/utils.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QUrl>

// The window is frameless, always on top and a tool window, so it gets no taskbar button. Its size
// is fixed at 450 by 300 because the label positions below and all of paintEvent are computed from
// width() and height().
TSplashForm::TSplashForm(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    // This registers the ":/icons/..." resources before paintEvent asks for the logo picture.
    InitConsoleResources();
    setObjectName(QStringLiteral("SplashForm"));
    setFixedSize(450, 300);
    // The splash can appear without taking the keyboard focus from whatever window is active.
    setAttribute(Qt::WA_ShowWithoutActivating);

    lblVersion = new QLabel(QStringLiteral("Revision ") + ProductRevision(), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setStyleSheet(QStringLiteral("color: rgba(255,255,255,190);"));
    lblVersion->adjustSize();
    // The version label sits 16 pixels in from the bottom-left corner: with a height of 300 and a
    // label 17 pixels tall, its top lands at 267.
    lblVersion->move(16, height() - 16 - lblVersion->height());

    lblLink = new QLabel(this);
    lblLink->setObjectName(QStringLiteral("lblLink"));
    lblLink->setText(QStringLiteral("<a style=\"color:#ffffff\" href=\"%1\">%1</a>").arg(ProductHomePage()));
    lblLink->setTextFormat(Qt::RichText);
    // QLabel does not open the link itself. The click arrives through linkActivated, and the
    // handler passes the URL to OpenUrl.
    lblLink->setOpenExternalLinks(false);
    connect(lblLink, &QLabel::linkActivated, this, [](const QString &url) { OpenUrl(url); });
    lblLink->adjustSize();
    // The link label mirrors the version label in the bottom-right corner, also with a 16-pixel
    // margin.
    lblLink->move(width() - 16 - lblLink->width(), height() - 16 - lblLink->height());

    ShutdownTimer.setInterval(5000);
    // The timer repeats, but ShutdownTimerTimer stops it on its first tick, so the window is
    // closed once per showing.
    ShutdownTimer.setSingleShot(false);
    connect(&ShutdownTimer, &QTimer::timeout, this, &TSplashForm::ShutdownTimerTimer);

    // The window is centred on the primary screen's available area, which leaves out taskbars.
    // With no primary screen it stays where Qt put it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TSplashForm::showEvent(QShowEvent *event)
{
    // The timer starts on every show, so the five seconds always count from the latest showing.
    ShutdownTimer.start();
    QWidget::showEvent(event);
}

void TSplashForm::ShutdownTimerTimer()
{
    ShutdownTimer.stop();
    close();
}

void TSplashForm::mousePressEvent(QMouseEvent *)
{
    // A click on the picture closes the splash early.
    ShutdownTimerTimer();
}

void TSplashForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The gradient runs diagonally from the top-left corner (lighter) to the bottom-right corner
    // (darker).
    QLinearGradient sky(0, 0, width(), height());
    sky.setColorAt(0.0, QColor(0x12, 0x5e, 0xa8));
    sky.setColorAt(1.0, QColor(0x0b, 0x2f, 0x5a));
    p.fillRect(rect(), sky);

    // Soft rings behind the logo.
    p.setPen(Qt::NoPen);
    // The rings are concentric around (width-60, 70): i = 0 gives radius 170 at alpha 14, then 130
    // at alpha 20, then 90 at alpha 26. Smaller rings are drawn over larger ones, so the white
    // builds up towards the centre.
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(255, 255, 255, 14 + 6 * i));
        const int r = 170 - 40 * i;
        p.drawEllipse(QPoint(width() - 60, 70), r, r);
    }

    QSvgRenderer logo(QStringLiteral(":/icons/convowick.svg"));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawEllipse(QRectF(30, 60, 108, 108));
    // The white disc spans 30 to 138 and the logo spans 44 to 124 horizontally, so both are
    // centred on x = 84.
    logo.render(&p, QRectF(44, 76, 80, 80));

    QFont title = font();
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(154, 76, width() - 160, 56), Qt::AlignLeft | Qt::AlignVCenter, ProductName());

    QFont line = font();
    line.setPixelSize(14);
    p.setFont(line);
    p.setPen(QColor(255, 255, 255, 220));
    p.drawText(QRect(156, 128, width() - 160, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Live Support system for your website!"));

    p.setPen(QColor(255, 255, 255, 60));
    // A faint separator is drawn 48 pixels above the bottom, over the version and link labels.
    p.drawLine(16, height() - 48, width() - 16, height() - 48);
}
