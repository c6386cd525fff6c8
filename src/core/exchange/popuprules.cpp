// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/popuprules.h"

#include <algorithm>

int TPopupRules::DefaultTimeout(TPopupKind kind, int given)
{
    if (given != 0)
        return given;
    return kind == TPopupKind::ChatRequest ? 40 : 13;
}

bool TPopupRules::IsTimeOut(TDateTime created, int timeoutSeconds) const
{
    // Whole seconds between the two times, the fraction dropped: a 13-second popup goes
    // between 14 and 14.5 seconds after it came, with the 500-millisecond sweep.
    const int64_t elapsed = (m_clock.Now().Milliseconds() - created.Milliseconds()) / 1000;
    return elapsed > timeoutSeconds;
}

QSize TPopupRules::FitPopupSize(const TPopupExtents &e)
{
    int w = std::max({e.Window.width(), e.HeadingLeft + e.HeadingWidth + 10 + e.TitleWidth + 10,
                      (e.ButtonsVisible ? kButtonsRoom : 0) + e.Line2Left + e.Line2Width + 10,
                      e.Line3Left + e.Line3Width + 10});
    w = std::min(w, kMaxWidth);
    const int h = std::min(kMaxHeight, std::max(e.Window.height(), e.Line3Top + e.Line3Height + e.TitleTop));
    return {w, h};
}

std::optional<QPoint> TPopupRules::Place(int corner, const QRect &workArea, QSize popup,
                                         const std::optional<QRect> &newestOlder)
{
    const int p = newestOlder ? newestOlder->top() : 0;
    const int q = newestOlder ? newestOlder->height() : 0;
    const int gap = newestOlder ? kGap : 0;
    // QRect's right() and bottom() are the last pixel; the edges here are the first
    // pixel outside the work area.
    const int right = workArea.x() + workArea.width();
    const int bottom = workArea.y() + workArea.height();
    const int bottomTop = (p != 0 ? p : bottom - q) - gap - popup.height();
    const int topTop = newestOlder ? p + q + gap : workArea.y();
    switch (static_cast<TPopupCorner>(corner)) {
    case TPopupCorner::BottomRight:
        return QPoint(right - popup.width(), bottomTop);
    case TPopupCorner::BottomLeft:
        return QPoint(workArea.x(), bottomTop);
    case TPopupCorner::TopRight:
        return QPoint(right - popup.width(), topTop);
    case TPopupCorner::TopLeft:
        return QPoint(workArea.x(), topTop);
    }
    return std::nullopt;
}
