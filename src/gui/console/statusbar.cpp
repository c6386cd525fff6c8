// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/statusbar.h"

#include "gui/console/traypicture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

namespace {
constexpr int StatusPanelWidth = 100;
constexpr int NoticeMargin = 50;
constexpr int PictureSize = 16;
} // namespace

TConsoleStatusBar::TConsoleStatusBar(QWidget *parent)
    : QWidget(parent), m_notice(QStringLiteral("F5 update now  \u00b7  Esc hide"))
{
    setObjectName(QStringLiteral("statusBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
    LayoutPanels();
}

void TConsoleStatusBar::SetOperatorStatus(TOperatorStatus status, bool lastUpdateSuccess)
{
    m_status = status;
    m_lastUpdateSuccess = lastUpdateSuccess;
    update(PanelRect(0));
}

void TConsoleStatusBar::SetMessage(const QString &text)
{
    m_message = text;
    setToolTip(text);
    // Painted with the rest of the window once the poll's handler returns: painting at
    // once would also paint the tree before it has laid out its rows, twice a poll.
    update();
}

void TConsoleStatusBar::SetConnectionText(const QString &text)
{
    if (text == m_connection)
        return;
    m_connection = text;
    LayoutPanels();
    update();
}

QString TConsoleStatusBar::StatusText() const
{
    return StatusCaption(m_status);
}

int TConsoleStatusBar::PanelWidth(int panel) const
{
    return panel >= 0 && panel < 3 ? m_widths[panel] : 0;
}

QSize TConsoleStatusBar::sizeHint() const
{
    return {StatusPanelWidth + 300, std::max(PictureSize + 8, fontMetrics().height() + 8)};
}

QSize TConsoleStatusBar::minimumSizeHint() const
{
    return {StatusPanelWidth, sizeHint().height()};
}

void TConsoleStatusBar::LayoutPanels()
{
    m_widths[0] = StatusPanelWidth;
    // Wide enough for the notice, so that the panel does not jump with every second.
    m_widths[2] =
        std::max(fontMetrics().horizontalAdvance(m_notice), fontMetrics().horizontalAdvance(Panel2Text())) +
        NoticeMargin;
    m_widths[1] = width() - m_widths[2] - m_widths[0];
}

QRect TConsoleStatusBar::PanelRect(int panel) const
{
    int left = 0;
    for (int i = 0; i < panel; ++i)
        left += m_widths[i];
    return QRect(left, 0, std::max(0, m_widths[panel]), height());
}

void TConsoleStatusBar::resizeEvent(QResizeEvent *event)
{
    LayoutPanels();
    QWidget::resizeEvent(event);
}

void TConsoleStatusBar::mousePressEvent(QMouseEvent *event)
{
    const bool button = event->button() == Qt::LeftButton || event->button() == Qt::RightButton;
    if (button && event->position().x() < PanelRect(0).right() + 1) {
        Q_EMIT StatusMenuRequested(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TConsoleStatusBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    p.fillRect(rect(), pal.window());
    // A thin line above the bar and separators between the panels.
    const QColor line = pal.color(QPalette::Mid);
    p.setPen(line);
    p.drawLine(0, 0, width(), 0);
    for (int i = 1; i < 3; ++i) {
        const int x = PanelRect(i).left();
        p.drawLine(x, 4, x, height() - 4);
    }

    // Panel 0: the status picture, with the error mark after a failed poll, and the caption.
    const QRect r0 = PanelRect(0);
    const qreal dpr = devicePixelRatioF();
    const int pixels = int(std::lround(PictureSize * dpr));
    QImage picture = StatusPicture(m_status, pixels);
    if (!m_lastUpdateSuccess)
        DrawErrorMarkOnBitmap(picture);
    picture.setDevicePixelRatio(dpr);
    const int top = (height() - PictureSize) / 2;
    p.drawImage(QPoint(r0.left() + 4, top), picture);
    p.setPen(pal.color(QPalette::WindowText));
    p.drawText(QRect(r0.left() + 22, 1, r0.width() - 24, height() - 1), Qt::AlignVCenter | Qt::AlignLeft,
               StatusText());

    // Panel 1: the message, cut with an ellipsis when it does not fit (the tooltip has it whole).
    const QRect r1 = PanelRect(1).adjusted(6, 1, -6, 0);
    if (r1.width() > 0) {
        const QString shown = fontMetrics().elidedText(m_message, Qt::ElideRight, r1.width());
        p.drawText(r1, Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

    // Panel 2: the notice, centred.
    p.setPen(pal.color(QPalette::PlaceholderText));
    p.drawText(PanelRect(2).adjusted(0, 1, 0, 0), Qt::AlignCenter, Panel2Text());
}
