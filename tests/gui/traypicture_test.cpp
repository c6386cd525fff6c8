// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/imagehelpers.h"
#include "gui/console/traypicture.h"

#include <QPixmap>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Short names for the five operator states used in the cases below.
constexpr TOperatorStatus kOff = TOperatorStatus::Offline, kOn = TOperatorStatus::Online,
                          kInv = TOperatorStatus::Invisible, kConOn = TOperatorStatus::ConnectingOnline,
                          kConInv = TOperatorStatus::ConnectingInvisible;

// Adds the error mark before the update mark; a case with both expects this same order.
QImage WithMarks(QImage image, bool error, bool update)
{
    if (error)
        DrawErrorMarkOnBitmap(image);
    if (update)
        DrawUpdateMarkOnBitmap(image);
    return image;
}

// Blends a copy; the invisible cases below use alpha 170.
QImage Blended(QImage image, int alpha)
{
    DrawBlendImage(image, alpha);
    return image;
}

} // namespace

// A state holds status, last poll success, poll running, session count and filtered count. The
// filtered count differs across cases whose expected pictures take no part in it.
TEST(TrayPicture, PictureFollowsStatusCountAndMarks)
{
    constexpr int s = 16;
    struct Case
    {
        const char *name;
        TTrayState state;
        QImage expected;
    };
    // A successful online or invisible state shows the count picture, capped at 100. Offline and
    // both connecting states show the offline picture whatever the count. A failed poll shows the
    // status picture with an error mark, and a running poll adds the update mark.
    const Case cases[] = {
        {"online with 12", {kOn, true, false, 12, 5}, VisitorCountPicture(12, s)},
        {"online with 0", {kOn, true, false, 0, 0}, VisitorCountPicture(0, s)},
        {"150 visitors cap at 100", {kOn, true, false, 150, 0}, VisitorCountPicture(100, s)},
        {"invisible with 3 blends at 170",
         {kInv, true, false, 3, 3},
         Blended(VisitorCountPicture(3, s), 170)},
        {"offline with 20 still listed", {kOff, true, false, 20, 20}, StatusPicture(kOff, s)},
        {"connecting", {kConOn, true, false, 7, 7}, StatusPicture(kOff, s)},
        {"connecting to invisible", {kConInv, true, false, 7, 7}, StatusPicture(kOff, s)},
        {"failed online shows status and error mark",
         {kOn, false, false, 12, 0},
         WithMarks(StatusPicture(kOn, s), true, false)},
        {"failed invisible",
         {kInv, false, false, 12, 0},
         WithMarks(Blended(StatusPicture(kInv, s), 170), true, false)},
        {"poll running", {kOn, true, true, 4, 4}, WithMarks(VisitorCountPicture(4, s), false, true)},
        {"offline failed and polling",
         {kOff, false, true, 0, 0},
         WithMarks(StatusPicture(kOff, s), true, true)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PaintTrayPicture(c.state, s), c.expected) << c.name;

    // The marks really change the picture.
    EXPECT_NE(WithMarks(StatusPicture(kOn, s), true, false), StatusPicture(kOn, s));
    EXPECT_NE(WithMarks(StatusPicture(kOn, s), false, true), StatusPicture(kOn, s));
}

TEST(TrayPicture, EveryCountHasItsOwnReadablePicture)
{
    for (const int size : {16, 22, 32}) {
        QSet<QByteArray> seen;
        // At each size, every count below TrayCountPictures must give square pixel bytes unlike
        // all the others.
        for (int n = 0; n < TrayCountPictures; ++n) {
            const QImage image = VisitorCountPicture(n, size);
            ASSERT_EQ(image.size(), QSize(size, size));
            seen.insert(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
        }
        EXPECT_EQ(seen.size(), TrayCountPictures) << "size " << size;
    }
    // Counts are clamped at both ends: 250 draws as 100 and -3 as 0.
    EXPECT_EQ(VisitorCountPicture(250, 16), VisitorCountPicture(100, 16));
    EXPECT_EQ(VisitorCountPicture(-3, 16), VisitorCountPicture(0, 16));
}

TEST(TrayPicture, StatusPicturesAndCaptions)
{
    const struct
    {
        TOperatorStatus status;
        const char *caption;
        // Both connecting states share the caption "Connecting..." and the offline picture.
        TOperatorStatus picture; // status whose picture is shown
    } cases[] = {{kOff, "Offline", kOff},
                 {kOn, "Online", kOn},
                 {kInv, "Invisible", kInv},
                 {kConOn, "Connecting...", kOff},
                 {kConInv, "Connecting...", kOff}};
    for (const auto &c : cases) {
        EXPECT_EQ(StatusCaption(c.status), QLatin1String(c.caption)) << c.caption;
        EXPECT_EQ(StatusPicture(c.status, 16), StatusPicture(c.picture, 16)) << c.caption;
    }
    // The three pictures exist and differ.
    EXPECT_NE(StatusPicture(kOff, 16), StatusPicture(kOn, 16));
    EXPECT_NE(StatusPicture(kOn, 16), StatusPicture(kInv, 16));
    // The online picture must have colour, not only grey pixels.
    EXPECT_FALSE(StatusPicture(kOn, 16).allGray());
}

TEST(TrayPicture, ToolTipHasThreeLines)
{
    // Three CRLF-separated lines: the caption, then the session and filtered counts padded with
    // two spaces each side. Success and polling flags change nothing here.
    EXPECT_EQ(TrayToolTip({kOn, true, false, 12, 5}),
              QStringLiteral("Online\r\n  Session users: 12  \r\n  Filtered users: 5  "));
    EXPECT_EQ(TrayToolTip({kOff, true, false, 20, 20}),
              QStringLiteral("Offline\r\n  Session users: 20  \r\n  Filtered users: 20  "));
    EXPECT_EQ(TrayToolTip({kConInv, false, true, 0, 0}),
              QStringLiteral("Connecting...\r\n  Session users: 0  \r\n  Filtered users: 0  "));
}

TEST(TrayPicture, IconCarriesCrispSizes)
{
    const QIcon icon = MakeTrayIcon({kOn, true, false, 42, 0});
    const QList<QSize> sizes = icon.availableSizes();
    // Sizes 16 and 64 are stored in the icon itself.
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(64, 64)));
    // A 22-pixel request must equal the picture painted at 22 directly. Both sides are converted
    // to ARGB32 so that only pixels are compared.
    EXPECT_EQ(icon.pixmap(QSize(22, 22), 1.0).toImage().convertToFormat(QImage::Format_ARGB32),
              QPixmap::fromImage(PaintTrayPicture({kOn, true, false, 42, 0}, 22))
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32));
}

TEST(TrayPicture, KeptIconsFollowEveryChangeOfTheState)
{
    // Icons are kept between polls: each state must still get its own picture.
    const TTrayState states[] = {
        {kOn, true, false, 42, 0},    {kOn, true, true, 42, 0},   {kOn, true, false, 43, 0},
        {kOn, false, false, 42, 0},   {kInv, true, false, 42, 0}, {kOff, true, false, 42, 0},
        {kConOn, true, false, 42, 0}, {kOn, true, false, 150, 0}, {kOn, true, false, 42, 0},
        {kInv, true, true, 42, 0},
    };
    // The list is run twice, and some states repeat, so each state is asked for again after
    // others. An icon kept from an earlier call must never be shown for a changed state.
    for (int round = 0; round < 2; ++round) {
        for (const TTrayState &state : states) {
            const QImage shown = MakeTrayIcon(state)
                                     .pixmap(QSize(22, 22), 1.0)
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(shown, QPixmap::fromImage(PaintTrayPicture(state, 22))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32))
                << int(state.status) << " " << state.lastUpdateSuccess << " " << state.updating << " "
                << state.sessionCount;
        }
    }
}
