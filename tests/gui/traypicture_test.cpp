// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/imagehelpers.h"
#include "gui/console/traypicture.h"

#include <QPixmap>
#include <QSet>
#include <gtest/gtest.h>

namespace {

QImage WithMarks(QImage image, bool error, bool update)
{
    if (error)
        DrawErrorMarkOnBitmap(image);
    if (update)
        DrawUpdateMarkOnBitmap(image);
    return image;
}

QImage Blended(QImage image, int alpha)
{
    DrawBlendImage(image, alpha);
    return image;
}

} // namespace

TEST(TrayPicture, PictureFollowsStatusCountAndMarks)
{
    constexpr int s = 16;
    struct Case
    {
        const char *name;
        TTrayState state;
        QImage expected;
    };
    const Case cases[] = {
        {"online with 12", {1, true, false, 12, 5}, VisitorCountPicture(12, s)},
        {"online with 0", {1, true, false, 0, 0}, VisitorCountPicture(0, s)},
        {"150 visitors cap at 100", {1, true, false, 150, 0}, VisitorCountPicture(100, s)},
        {"invisible with 3 blends at 170", {2, true, false, 3, 3}, Blended(VisitorCountPicture(3, s), 170)},
        {"offline with 20 still listed", {0, true, false, 20, 20}, StatusPicture(0, s)},
        {"connecting", {-1, true, false, 7, 7}, StatusPicture(0, s)},
        {"connecting to invisible", {-2, true, false, 7, 7}, StatusPicture(0, s)},
        {"failed online shows status and error mark",
         {1, false, false, 12, 0},
         WithMarks(StatusPicture(1, s), true, false)},
        {"failed invisible",
         {2, false, false, 12, 0},
         WithMarks(Blended(StatusPicture(2, s), 170), true, false)},
        {"poll running", {1, true, true, 4, 4}, WithMarks(VisitorCountPicture(4, s), false, true)},
        {"offline failed and polling", {0, false, true, 0, 0}, WithMarks(StatusPicture(0, s), true, true)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PaintTrayPicture(c.state, s), c.expected) << c.name;

    // The marks really change the picture.
    EXPECT_NE(WithMarks(StatusPicture(1, s), true, false), StatusPicture(1, s));
    EXPECT_NE(WithMarks(StatusPicture(1, s), false, true), StatusPicture(1, s));
}

TEST(TrayPicture, EveryCountHasItsOwnReadablePicture)
{
    for (const int size : {16, 22, 32}) {
        QSet<QByteArray> seen;
        for (int n = 0; n < TrayCountPictures; ++n) {
            const QImage image = VisitorCountPicture(n, size);
            ASSERT_EQ(image.size(), QSize(size, size));
            seen.insert(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
        }
        EXPECT_EQ(seen.size(), TrayCountPictures) << "size " << size;
    }
    EXPECT_EQ(VisitorCountPicture(250, 16), VisitorCountPicture(100, 16));
    EXPECT_EQ(VisitorCountPicture(-3, 16), VisitorCountPicture(0, 16));
}

TEST(TrayPicture, StatusPicturesAndCaptions)
{
    const struct
    {
        int status;
        const char *caption;
        int picture; // status whose picture is shown
    } cases[] = {{0, "Offline", 0},        {1, "Online", 1},         {2, "Invisible", 2},
                 {-1, "Connecting...", 0}, {-2, "Connecting...", 0}, {3, "Connecting...", 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(StatusCaption(c.status), QLatin1String(c.caption)) << c.status;
        EXPECT_EQ(StatusPicture(c.status, 16), StatusPicture(c.picture, 16)) << c.status;
    }
    // The three pictures exist and differ.
    EXPECT_NE(StatusPicture(0, 16), StatusPicture(1, 16));
    EXPECT_NE(StatusPicture(1, 16), StatusPicture(2, 16));
    EXPECT_FALSE(StatusPicture(1, 16).allGray());
}

TEST(TrayPicture, ToolTipHasThreeLines)
{
    EXPECT_EQ(TrayToolTip({1, true, false, 12, 5}),
              QStringLiteral("Online\r\n  Session users: 12  \r\n  Filtered users: 5  "));
    EXPECT_EQ(TrayToolTip({0, true, false, 20, 20}),
              QStringLiteral("Offline\r\n  Session users: 20  \r\n  Filtered users: 20  "));
    EXPECT_EQ(TrayToolTip({-2, false, true, 0, 0}),
              QStringLiteral("Connecting...\r\n  Session users: 0  \r\n  Filtered users: 0  "));
}

TEST(TrayPicture, IconCarriesCrispSizes)
{
    const QIcon icon = MakeTrayIcon({1, true, false, 42, 0});
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(64, 64)));
    EXPECT_EQ(icon.pixmap(QSize(22, 22), 1.0).toImage().convertToFormat(QImage::Format_ARGB32),
              QPixmap::fromImage(PaintTrayPicture({1, true, false, 42, 0}, 22))
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32));
}

TEST(TrayPicture, KeptIconsFollowEveryChangeOfTheState)
{
    // Icons are kept between polls: each state must still get its own picture.
    const TTrayState states[] = {
        {1, true, false, 42, 0}, {1, true, true, 42, 0},  {1, true, false, 43, 0},  {1, false, false, 42, 0},
        {2, true, false, 42, 0}, {0, true, false, 42, 0}, {-1, true, false, 42, 0}, {1, true, false, 150, 0},
        {1, true, false, 42, 0}, {2, true, true, 42, 0},
    };
    for (int round = 0; round < 2; ++round) {
        for (const TTrayState &state : states) {
            const QImage shown = MakeTrayIcon(state)
                                     .pixmap(QSize(22, 22), 1.0)
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(shown, QPixmap::fromImage(PaintTrayPicture(state, 22))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32))
                << state.status << " " << state.lastUpdateSuccess << " " << state.updating << " "
                << state.sessionCount;
        }
    }
}
