// SPDX-License-Identifier: GPL-3.0-or-later
// Writes pictures of the windows and the tray icon to the folder named by
// CONVOWICK_SCREENSHOTS, for a look by eye during development. Skipped otherwise.
#include "console_fixture.h"
#include "gui/console/aboutform.h"
#include "gui/console/splashform.h"
#include "gui/console/traypicture.h"

#include <QDir>
#include <QMenu>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QString ShotDir()
{
    return qEnvironmentVariable("CONVOWICK_SCREENSHOTS");
}

} // namespace

TEST(Screenshots, TrayPictures)
{
    if (ShotDir().isEmpty())
        GTEST_SKIP() << "CONVOWICK_SCREENSHOTS not set";
    QDir().mkpath(ShotDir());
    // Short names keep the rows of the state table readable.
    constexpr TOperatorStatus kOff = TOperatorStatus::Offline, kOn = TOperatorStatus::Online,
                              kInv = TOperatorStatus::Invisible, kConOn = TOperatorStatus::ConnectingOnline;
    // Twelve states, each drawn as one column of the sheet.
    const TTrayState states[] = {
        {kOn, true, false, 0, 0},    {kOn, true, false, 7, 0},    {kOn, true, false, 42, 0},
        {kOn, true, false, 100, 0},  {kInv, true, false, 3, 0},   {kInv, true, false, 88, 0},
        {kOff, true, false, 20, 0},  {kConOn, true, false, 0, 0}, {kOn, false, false, 12, 0},
        {kInv, false, false, 12, 0}, {kOn, true, true, 12, 0},    {kOff, false, true, 0, 0},
    };
    const int sizes[] = {16, 22, 32, 64};
    const int zoom = 4;
    // Each cell is 80 px: the 64 px largest size plus 16 px of space.
    const int cell = 64 * 1 + 16;
    // The sheet is 12 * 80 + 16 = 976 px wide and 16 + 4 * 80 + 16 * 4 + 40 = 440 px high.
    QImage sheet(int(std::size(states)) * cell + 16, 16 + 4 * (cell) + 16 * zoom + 40, QImage::Format_ARGB32);
    // The same sheet is refilled and painted twice, once on a light background and once on a dark
    // one.
    for (const QColor background : {QColor(0xf0, 0xf0, 0xf0), QColor(0x30, 0x30, 0x38)}) {
        sheet.fill(background);
        QPainter p(&sheet);
        int x = 8;
        for (const TTrayState &state : states) {
            int y = 8;
            for (const int size : sizes) {
                p.drawImage(QPoint(x, y), PaintTrayPicture(state, size));
                // Each size moves y down by its height, at least 16, plus 8.
                y += std::max(size, 16) + 8;
            }
            // 16 pixels zoomed for a close look at the small tray size.
            p.drawImage(QRect(x, y, 16 * zoom, 16 * zoom), PaintTrayPicture(state, 16));
            x += cell;
        }
        // The painter is ended before the sheet is saved, so all its drawing is on the image.
        p.end();
        // The light grey background has a lightness above 128 and is saved as tray-light, the dark
        // one as tray-dark.
        const QString name = background.lightness() > 128 ? QStringLiteral("/tray-light.png")
                                                          : QStringLiteral("/tray-dark.png");
        ASSERT_TRUE(sheet.save(ShotDir() + name));
    }
}

TEST(Screenshots, SplashAndAbout)
{
    if (ShotDir().isEmpty())
        GTEST_SKIP() << "CONVOWICK_SCREENSHOTS not set";
    QDir().mkpath(ShotDir());
    TSplashForm splash;
    splash.show();
    ASSERT_TRUE(splash.grab().save(ShotDir() + QStringLiteral("/splash.png")));
    TAboutBox about;
    about.show();
    ASSERT_TRUE(about.grab().save(ShotDir() + QStringLiteral("/about.png")));
}

TEST(Screenshots, MainWindow)
{
    if (ShotDir().isEmpty())
        GTEST_SKIP() << "CONVOWICK_SCREENSHOTS not set";
    QTemporaryDir dir;
    TConsoleProfile console(dir.path());
    console.SetAccount("operator", "127.0.0.1:9");
    auto form = console.CreateForm();
    ASSERT_TRUE(form);
    form->show();
    // A fixed geometry keeps the picture the same size on every run.
    form->setGeometry(20, 20, 1000, 620);
    form->SetStatusOnline();
    form->SetStatusBarMessage(QStringLiteral("Connection refused"));
    form->Engine().SetLastUpdateSuccess(false);
    // Redraws the status bar from the online status, the message and the failed last update set
    // just above.
    form->UpdateStatusBar();
    ASSERT_TRUE(form->grab().save(ShotDir() + QStringLiteral("/mainwindow.png")));
    // The status menu is popped up near the bottom-left corner before it is grabbed; the tray menu
    // is grabbed without being shown.
    form->StatusMenu()->popup(form->mapToGlobal(QPoint(10, form->height() - 10)));
    ASSERT_TRUE(form->StatusMenu()->grab().save(ShotDir() + QStringLiteral("/statusmenu.png")));
    ASSERT_TRUE(form->TrayMenu()->grab().save(ShotDir() + QStringLiteral("/traymenu.png")));
}
