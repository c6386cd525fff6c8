// SPDX-License-Identifier: GPL-3.0-or-later
// The popup windows and their manager, offscreen: where they go, when they close, how
// wide they grow, and what a click on each kind does.
#include "gui/console/popupmanager.h"
#include "gui/console/popupwindow.h"
#include "support/manualclock.h"
#include "util/gls_assert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TPopupData Data(TPopupKind kind, const std::string &sessionId = "sid-1", std::string line3 = "Direct request")
{
    switch (kind) {
    case TPopupKind::NewUser:
        return {kind, "10.0.0.1", "Norway", "", line3, 3, sessionId};
    case TPopupKind::NewPage:
        return {kind, "10.0.0.1", "http://shop.example/cart", "Page number: 2", "", 0, sessionId};
    case TPopupKind::UserLeft:
        return {kind, "10.0.0.1", "Duration: 00:04:12", "Number of visit: 3; Pages viewed: 5", "",
                -1,   sessionId};
    case TPopupKind::ChatRequest:
        return {kind, "Anna", "Chat request", "anna@example.org", "Do you ship to Oslo?", 3, sessionId};
    }
    return {};
}

// The lambdas capture this, so a test can change workArea, corner or state at any point and the
// manager reads the new value at its next query.
struct PopupFixture : ::testing::Test
{
    TManualClock clock{TDateTime::FromParts(2026, 2, 3, 14, 0, 0)};
    QRect workArea{0, 0, 1280, 1000};
    int corner = 0;
    TPopupSessionState state = TPopupSessionState::Requesting;
    // Declared after clock because members are built in declaration order and the manager takes
    // the clock when it is constructed.
    TPopupManager manager{clock};

    PopupFixture()
    {
        manager.SetWorkArea([this] { return workArea; });
        manager.SetCorner([this] { return corner; });
        manager.SetSessionLookup([this](const std::string &) { return state; });
    }
};

} // namespace

// Each popup is 200 x 55 and stacks 57 px (55 plus a 2 px gap) from its corner; bottom corners
// start at 1000 - 55 = 945 and go up to 888 and 831, top corners start at the work area top, 0 or
// 30, and go down. Corners 0 and 2 sit at x = 1280 - 200 = 1080, corners 1 and 3 at x = 0.
TEST_F(PopupFixture, StackInEachCornerOfTheWorkArea)
{
    const struct
    {
        int corner;
        int top;
        int left;
        std::vector<int> tops;
    } cases[] = {
        {0, 0, 1080, {945, 888, 831}}, {0, 30, 1080, {945, 888, 831}}, {1, 0, 0, {945, 888, 831}},
        {2, 0, 1080, {0, 57, 114}},    {2, 30, 1080, {30, 87, 144}},   {3, 30, 0, {30, 87, 144}},
    };
    for (const auto &c : cases) {
        // Clears the stack so each case starts again from its corner.
        manager.CloseAllPopups();
        corner = c.corner;
        // The height shrinks with the top, so the bottom stays at 1000 and the bottom corners give
        // 945 for either top.
        workArea = QRect(0, c.top, 1280, 1000 - c.top);
        std::vector<int> tops;
        for (int i = 0; i < 3; ++i) {
            TPopupWindow *popup = manager.AddNew(Data(TPopupKind::NewUser));
            ASSERT_EQ(popup->size(), QSize(200, 55));
            EXPECT_EQ(popup->x(), c.left) << "corner " << c.corner;
            EXPECT_TRUE(popup->isVisible());
            tops.push_back(popup->y());
        }
        EXPECT_EQ(tops, c.tops) << "corner " << c.corner << ", work area top " << c.top;
    }
    // A popup neither takes the focus nor gets a taskbar entry.
    TPopupWindow *popup = manager.GetPopup(0);
    EXPECT_TRUE(popup->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(popup->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(popup->isActiveWindow());
    // With three popups present, index 3 is out of range and throws, as does the negative index
    // passed to Delete.
    EXPECT_THROW(manager.GetPopup(3), EGlsAssertion);
    EXPECT_THROW(manager.Delete(-1), EGlsAssertion);
}

TEST_F(PopupFixture, TimeOutsAndCloseAll)
{
    manager.AddNew(Data(TPopupKind::NewUser));
    manager.AddNew(Data(TPopupKind::ChatRequest));
    const struct
    {
        int atMs;
        int count;
    } steps[] = {{13500, 2}, {14000, 1}, {40500, 1}, {41000, 0}};
    const TDateTime start = clock.Now();
    // Each step sets the clock to an absolute offset from the start and then calls DoTimer; one
    // popup goes between 13.5 and 14 s and the other between 40.5 and 41 s.
    for (const auto &s : steps) {
        clock.Set(start.AddMilliseconds(s.atMs));
        manager.DoTimer();
        EXPECT_EQ(manager.GetCount(), s.count) << s.atMs;
    }
    // A hidden popup still counts for the placement of the next one until it goes.
    TPopupWindow *first = manager.AddNew(Data(TPopupKind::NewUser));
    first->hide();
    // 945 - 2 - 55 = 888: the hidden popup still holds the bottom slot, so the new one goes one
    // step above it.
    EXPECT_EQ(manager.AddNew(Data(TPopupKind::NewUser))->y(), 945 - 2 - 55);
    manager.CloseAllPopups();
    EXPECT_EQ(manager.GetCount(), 0);
}

TEST_F(PopupFixture, WidthGrowsWithTheLongestLineUpTo800)
{
    const std::string longLine(400, 'W');
    TPopupWindow *popup = manager.AddNew(Data(TPopupKind::NewUser, "sid-1", "  " + longLine));
    // 400 W's would be wider than 800, so the width stops at 800 and, in corner 0, x is 1280 - 800
    // = 480.
    EXPECT_EQ(popup->width(), 800);
    EXPECT_EQ(popup->x(), 1280 - 800);
    EXPECT_LE(popup->Line3()->geometry().right(), 800);
    EXPECT_EQ(popup->Line3()->toolTip(), QString::fromStdString("  " + longLine)); // whole, untrimmed
    // The shown text is cut and ends in an ellipsis (U+2026), while the tooltip keeps the whole
    // line.
    EXPECT_TRUE(popup->Line3()->text().endsWith(QChar(0x2026)));

    // A chat request whose e-mail line is long: the buttons keep their distance from the
    // right edge as the window grows.
    TPopupData request = Data(TPopupKind::ChatRequest);
    request.Line2 = std::string(30, 'm') + "@example.org";
    TPopupWindow *wide = manager.AddNew(request);
    EXPECT_GT(wide->width(), 200);
    EXPECT_GE(wide->width(), 75 + 34 + wide->Line2()->width() + 10);
    // The three buttons sit 85, 60 and 35 px from the right edge, 25 px apart, however wide the
    // window becomes.
    EXPECT_EQ(wide->width() - wide->AcceptButton()->x(), 85);
    EXPECT_EQ(wide->width() - wide->InformationButton()->x(), 60);
    EXPECT_EQ(wide->width() - wide->DeclineButton()->x(), 35);
    EXPECT_EQ(wide->Title()->geometry().right() + 1, wide->width() - 10);

    // The picture buttons light up under the mouse and go dark again.
    QAbstractButton *button = wide->AcceptButton();
    // A picture of the button before the hover, to compare against after the enter and leave
    // events.
    const QImage dark = button->grab().toImage();
    // The enter event is built by hand and sent straight to the button, so no real pointer is
    // needed offscreen.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(button, &enter);
    EXPECT_NE(button->grab().toImage(), dark);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->grab().toImage(), dark);
}

TEST_F(PopupFixture, ClicksPerKind)
{
    QSignalSpy console(&manager, &TPopupManager::ShowConsoleRequested);
    QSignalSpy accept(&manager, &TPopupManager::AcceptRequested);
    QSignalSpy info(&manager, &TPopupManager::InformationRequested);
    QSignalSpy decline(&manager, &TPopupManager::DeclineRequested);

    // Any part of the other kinds shows the console; the popup stays.
    for (const TPopupKind kind : {TPopupKind::NewUser, TPopupKind::NewPage, TPopupKind::UserLeft}) {
        TPopupWindow *popup = manager.AddNew(Data(kind));
        EXPECT_TRUE(popup->AcceptButton()->isHidden());
        QTest::mouseClick(popup->Heading(), Qt::LeftButton);
        QTest::mouseClick(popup->Line2(), Qt::LeftButton);
        EXPECT_TRUE(popup->isVisible());
    }
    EXPECT_EQ(console.count(), 6);

    // Chat requests: each button hides the popup and says what to do with which session.
    const struct
    {
        const char *part;
        QSignalSpy *expected;
    } cases[] = {{"Accept", &accept}, {"Information", &info}, {"Decline", &decline}, {"heading", &info}};
    int n = 0;
    for (const auto &c : cases) {
        // Each case uses its own id, req-1 to req-4, so the argument check shows which popup sent
        // the signal.
        const std::string sid = "req-" + std::to_string(++n);
        TPopupWindow *popup = manager.AddNew(Data(TPopupKind::ChatRequest, sid));
        // The static_cast gives the conditional chain a common QWidget* type, since Heading
        // returns a QLabel.
        QWidget *target = QByteArray(c.part) == "Accept"        ? popup->AcceptButton()
                          : QByteArray(c.part) == "Information" ? popup->InformationButton()
                          : QByteArray(c.part) == "Decline"     ? popup->DeclineButton()
                                                                : static_cast<QWidget *>(popup->Heading());
        const int before = c.expected->count();
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_FALSE(popup->isVisible()) << c.part;
        ASSERT_EQ(c.expected->count(), before + 1) << c.part;
        // The signal's first argument carries the session id as a std::string.
        EXPECT_EQ(c.expected->last().at(0).value<std::string>(), sid) << c.part;
    }
    // Decline sent nothing on: one accept and two "show the request" in all.
    EXPECT_EQ(accept.count(), 1);
    EXPECT_EQ(info.count(), 2);
    EXPECT_EQ(decline.count(), 1);
    EXPECT_EQ(console.count(), 6);

    // The request was closed meanwhile: a click on the heading only hides the popup.
    state = TPopupSessionState::Present;
    TPopupWindow *closed = manager.AddNew(Data(TPopupKind::ChatRequest, "req-closed"));
    QTest::mouseClick(closed->Heading(), Qt::LeftButton);
    EXPECT_FALSE(closed->isVisible());
    EXPECT_EQ(info.count(), 2);
}

TEST_F(PopupFixture, ChatRequestPopupOutlivesItsSession)
{
    QSignalSpy accept(&manager, &TPopupManager::AcceptRequested);
    QSignalSpy info(&manager, &TPopupManager::InformationRequested);
    TPopupWindow *popup = manager.AddNew(Data(TPopupKind::ChatRequest, "gone"));
    EXPECT_TRUE(popup->AcceptButton()->isEnabled());
    const QRect placed = popup->geometry();

    // The new state is read only once the clock has moved 5 s and DoTimer runs.
    state = TPopupSessionState::Gone;
    clock.AdvanceSeconds(5);
    manager.DoTimer();
    EXPECT_TRUE(popup->IsVisitorLeft());
    EXPECT_FALSE(popup->AcceptButton()->isEnabled());
    EXPECT_TRUE(popup->Heading()->text().contains(QStringLiteral("Visitor has left")));
    // The heading's right edge stays left of the title, so the longer "Visitor has left" text does
    // not overlap it.
    EXPECT_LE(popup->Heading()->geometry().right(), popup->Title()->x());
    EXPECT_EQ(popup->geometry(), placed); // it keeps its size and place

    QTest::mouseClick(popup->AcceptButton(), Qt::LeftButton); // disabled
    // After the visitor has left, a click on Line3 hides the popup and sends no signal.
    QTest::mouseClick(popup->Line3(), Qt::LeftButton);
    EXPECT_EQ(accept.count(), 0);
    EXPECT_EQ(info.count(), 0);
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(PopupFixture, DraggingMovesThePopupWithoutAClick)
{
    QSignalSpy console(&manager, &TPopupManager::ShowConsoleRequested);
    TPopupWindow *popup = manager.AddNew(Data(TPopupKind::NewUser));
    const QPoint start = popup->pos();
    QLabel *heading = popup->Heading();
    // The press is at (5,5) and the drag moves to (45,25), so the popup should move by (40,20),
    // and since this is a drag no ShowConsoleRequested is sent.
    QTest::mousePress(heading, Qt::LeftButton, {}, QPoint(5, 5));
    // The move event is built by hand so that it reports the left button as held during the move.
    QMouseEvent move(QEvent::MouseMove, QPointF(45, 25), heading->mapToGlobal(QPointF(45, 25)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(heading, &move);
    QTest::mouseRelease(heading, Qt::LeftButton, {}, QPoint(45, 25));
    EXPECT_EQ(popup->pos(), start + QPoint(40, 20));
    EXPECT_EQ(console.count(), 0);
}
