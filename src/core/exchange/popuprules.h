// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the popup notifications that do not need a window: how long each kind
// stays, when one has timed out, how big it grows and where it goes on the screen's
// work area. The popup windows ask these; tests ask them with a manual clock and a
// made-up work area.
#include "exchange/readerevents.h"
#include "util/datetime.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// The corners of ShowPopupIn.
enum class TPopupCorner {
    BottomRight = 0,
    BottomLeft = 1,
    TopRight = 2,
    TopLeft = 3,
};

// What a chat request popup knows of its session when clicked: it keeps the session's
// id only, and asks.
enum class TPopupSessionState {
    Gone,       // the visitor has left
    Present,    // still here, without an open request
    Requesting, // still here, the request open
};

// The measured parts of a popup, in pixels, for FitPopupSize.
struct TPopupExtents
{
    QSize Window{200, 55};
    int HeadingLeft = 34, HeadingWidth = 0;
    int TitleTop = 4, TitleWidth = 0;
    bool ButtonsVisible = false;
    int Line2Left = 34, Line2Width = 0;
    int Line3Left = 34, Line3Top = 37, Line3Width = 0, Line3Height = 0;
};

class TPopupRules
{
public:
    static constexpr int kMaxWidth = 800;
    static constexpr int kMaxHeight = 403;
    static constexpr int kGap = 2;
    // Room that the three picture buttons of a chat request take beside the second line.
    static constexpr int kButtonsRoom = 75;

    explicit TPopupRules(const TClock &clock) : m_clock(clock) {}

    TDateTime Now() const { return m_clock.Now(); }

    // The time-out of a kind in seconds when none is given (0): 13 seconds, 40 for a
    // chat request.
    static int DefaultTimeout(TPopupKind kind, int given = 0);
    // More whole seconds than the time-out have passed since the popup was made.
    bool IsTimeOut(TDateTime created, int timeoutSeconds) const;

    // The window's size for its texts: the widest line decides, up to 800 x 403.
    static QSize FitPopupSize(const TPopupExtents &extents);

    // Where a new popup goes: `newestOlder` is the popup added just before it (hidden or
    // not), if any. No position for a corner value outside 0..3.
    static std::optional<QPoint> Place(int corner, const QRect &workArea, QSize popup,
                                       const std::optional<QRect> &newestOlder);

private:
    const TClock &m_clock;
};
