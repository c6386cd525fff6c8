// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/desktopintegration.h"
#include "gui/console/sounds.h"
#include "gui/console/statusbar.h"

#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(StatusBar, PanelsLayOutAndStatusMenuOpensOnlyFromPanelZero)
{
    TConsoleStatusBar bar;
    bar.resize(800, bar.sizeHint().height());
    bar.show();
    // Panel 0 is fixed at 100 pixels and panel 2 is the notice's text width plus 50. Panel 1 takes
    // the rest: if the notice were 150 wide, panel 2 would be 200 and panel 1 would be 800 - 100 -
    // 200 = 500.
    EXPECT_EQ(bar.PanelWidth(0), 100);
    EXPECT_EQ(bar.PanelWidth(2), bar.fontMetrics().horizontalAdvance(bar.Notice()) + 50);
    EXPECT_EQ(bar.PanelWidth(1), 800 - 100 - bar.PanelWidth(2));

    QSignalSpy spy(&bar, &TConsoleStatusBar::StatusMenuRequested);
    const int y = bar.height() / 2;
    // Left or right presses inside panel 0 open the status menu, and a middle press does not. x =
    // 100 is the first pixel past panel 0, so it already misses.
    const struct
    {
        Qt::MouseButton button;
        int x;
        bool opens;
    } cases[] = {{Qt::LeftButton, 10, true},
                 {Qt::RightButton, 99, true},
                 {Qt::MiddleButton, 10, false},
                 {Qt::LeftButton, 100, false},
                 {Qt::LeftButton, 400, false}};
    for (const auto &c : cases) {
        spy.clear();
        // Both press and release are sent, so the signal may come from either event.
        QTest::mousePress(&bar, c.button, Qt::NoModifier, QPoint(c.x, y));
        QTest::mouseRelease(&bar, c.button, Qt::NoModifier, QPoint(c.x, y));
        EXPECT_EQ(spy.count(), c.opens ? 1 : 0) << "button " << int(c.button) << " x " << c.x;
    }

    bar.SetOperatorStatus(TOperatorStatus::ConnectingOnline, false);
    EXPECT_EQ(bar.StatusText(), QStringLiteral("Connecting..."));
    bar.SetMessage(QStringLiteral("Server not found"));
    EXPECT_EQ(bar.Message(), QStringLiteral("Server not found"));
    // grab() paints the bar offscreen, so the panels must draw without a visible window.
    EXPECT_FALSE(bar.grab().isNull());
}

TEST(DesktopIntegration, ClickShowsDoubleClickToggles)
{
    QWidget console;
    QMenu menu;
    TDesktopIntegration tray(&console, &menu);
    QSignalSpy show(&tray, &TDesktopIntegration::ShowRequested);
    QSignalSpy hide(&tray, &TDesktopIntegration::HideRequested);

    // The argument tells whether the console is shown now: a click on a hidden console asks to
    // show it.
    tray.Click(false);
    EXPECT_EQ(show.count(), 1);
    // A double click on a hidden console: its first click showed it; it stays shown.
    tray.DoubleClick(true);
    EXPECT_EQ(show.count(), 2);
    EXPECT_EQ(hide.count(), 0);
    // On a shown console the double click hides it.
    tray.Click(true);
    tray.DoubleClick(true);
    EXPECT_EQ(hide.count(), 1);

    // The tooltip is kept verbatim, with its CRLF and padding spaces.
    tray.SetToolTip(QStringLiteral("Online\r\n  Session users: 1  "));
    EXPECT_EQ(tray.ToolTip(), QStringLiteral("Online\r\n  Session users: 1  "));
}

TEST(SoundPlayers, MissingOrBrokenFilesAreSkippedSilently)
{
    QTemporaryDir dir;
    TSoundPlayers sounds;
    // An empty or missing path returns false and records no file name for the slot.
    EXPECT_FALSE(sounds.Play(TSoundPlayers::NewSession, QString()));
    EXPECT_FALSE(sounds.Play(TSoundPlayers::NewSession, dir.filePath(QStringLiteral("missing.wav"))));
    EXPECT_TRUE(sounds.FileName(TSoundPlayers::NewSession).isEmpty());

    // Not a wave file at all: the player takes it and stays silent, without a crash.
    const QString broken = dir.filePath(QStringLiteral("broken.wav"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a wave file");
    file.close();
    // The broken file's result is not checked, only that the slot now records its path.
    sounds.Play(TSoundPlayers::ChatRequest, broken);
    EXPECT_EQ(sounds.FileName(TSoundPlayers::ChatRequest), broken);
    // Gives any deferred loading of the broken file time to run before the players are destroyed.
    QTest::qWait(50);
}
