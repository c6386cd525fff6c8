// SPDX-License-Identifier: GPL-3.0-or-later
// Where popups go, how long they stay and how big they grow.
#include "exchange/popuprules.h"
#include "support/manualclock.h"

#include <gtest/gtest.h>

namespace {

// Adds `count` popups of 200 x 55 the way the manager does: each placed beside the one
// added just before it. The tops, in order.
std::vector<int> StackTops(int corner, const QRect &workArea, int count)
{
    std::vector<int> tops;
    std::optional<QRect> previous;
    for (int i = 0; i < count; ++i) {
        const auto at = TPopupRules::Place(corner, workArea, QSize(200, 55), previous);
        EXPECT_TRUE(at.has_value());
        previous = QRect(*at, QSize(200, 55));
        tops.push_back(at->y());
    }
    return tops;
}

} // namespace

TEST(PopupRules, StackingInEachCorner)
{
    const QRect full(0, 0, 1280, 1000);     // bottom 1000, top 0
    const QRect topBar(0, 30, 1280, 970);   // taskbar at the top: bottom 1000, top 30
    const QRect leftBar(60, 0, 1220, 1000); // taskbar at the left
    const struct
    {
        int corner;
        QRect area;
        int left;
        std::vector<int> tops;
    } cases[] = {
        {0, full, 1080, {945, 888, 831}}, {0, topBar, 1080, {945, 888, 831}},
        {1, full, 0, {945, 888, 831}},    {1, leftBar, 60, {945, 888, 831}},
        {2, full, 1080, {0, 57, 114}},    {2, topBar, 1080, {30, 87, 144}},
        {3, full, 0, {0, 57, 114}},       {3, topBar, 0, {30, 87, 144}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StackTops(c.corner, c.area, 3), c.tops) << "corner " << c.corner << " top " << c.area.y();
        EXPECT_EQ(TPopupRules::Place(c.corner, c.area, QSize(200, 55), std::nullopt)->x(), c.left);
    }
    // Only the newest older popup counts, hidden or not, wherever the operator dragged it.
    EXPECT_EQ(TPopupRules::Place(0, full, QSize(200, 55), QRect(500, 400, 300, 80))->y(), 400 - 2 - 55);
    EXPECT_EQ(TPopupRules::Place(2, full, QSize(200, 55), QRect(500, 400, 300, 80))->y(), 400 + 80 + 2);
    // Any other corner value leaves the popup unplaced.
    EXPECT_FALSE(TPopupRules::Place(4, full, QSize(200, 55), std::nullopt));
    EXPECT_FALSE(TPopupRules::Place(-1, full, QSize(200, 55), std::nullopt));
}

TEST(PopupRules, TimeOutsInWholeSeconds)
{
    TManualClock clock(TDateTime::FromParts(2026, 1, 1, 12, 0, 0));
    const TPopupRules rules(clock);
    EXPECT_EQ(TPopupRules::DefaultTimeout(TPopupKind::NewUser), 13);
    EXPECT_EQ(TPopupRules::DefaultTimeout(TPopupKind::NewPage), 13);
    EXPECT_EQ(TPopupRules::DefaultTimeout(TPopupKind::UserLeft), 13);
    EXPECT_EQ(TPopupRules::DefaultTimeout(TPopupKind::ChatRequest), 40);
    EXPECT_EQ(TPopupRules::DefaultTimeout(TPopupKind::ChatRequest, 5), 5);

    const TDateTime created = clock.Now();
    const struct
    {
        int timeout;
        int elapsedMs;
        bool out;
    } cases[] = {
        {13, 13999, false}, {13, 14000, true}, {13, 13000, false},
        {40, 40999, false}, {40, 41000, true}, {40, 41499, true},
    };
    for (const auto &c : cases) {
        clock.Set(created.AddMilliseconds(c.elapsedMs));
        EXPECT_EQ(rules.IsTimeOut(created, c.timeout), c.out) << c.timeout << " after " << c.elapsedMs;
    }
}

TEST(PopupRules, SizeFollowsTheLongestLineUpTo800x403)
{
    TPopupExtents e;
    e.HeadingWidth = 60;
    e.TitleWidth = 40;
    e.Line2Width = 50;
    e.Line3Width = 100;
    e.Line3Height = 14;
    EXPECT_EQ(TPopupRules::FitPopupSize(e), QSize(200, 55)); // never smaller than made

    e.Line3Width = 1000;
    EXPECT_EQ(TPopupRules::FitPopupSize(e).width(), 800);

    // A chat request leaves 75 pixels for its three buttons beside the second line.
    e.Line3Width = 100;
    e.Line2Width = 300;
    EXPECT_EQ(TPopupRules::FitPopupSize(e).width(), 34 + 300 + 10);
    e.ButtonsVisible = true;
    EXPECT_EQ(TPopupRules::FitPopupSize(e).width(), 75 + 34 + 300 + 10);

    e.Line3Height = 100;
    EXPECT_EQ(TPopupRules::FitPopupSize(e).height(), 37 + 100 + 4);
    e.Line3Height = 1000;
    EXPECT_EQ(TPopupRules::FitPopupSize(e).height(), 403);
}
