// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/imagehelpers.h"

#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// Builds an ARGB32 image with every pixel set to one colour, so a single pixel stands for the
// whole image.
QImage Filled(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(ImageHelpers, BlendBitmapRoundsEachChannelAndTouchesOnlyTheOverlap)
{
    struct Case
    {
        int alpha;
        QRgb source, target, expected;
    };
    // Each channel is expected to be round((alpha * source + (255 - alpha) * target) / 255); alpha
    // 255 copies the source and alpha 0 keeps the target.
    const Case cases[] = {
        {255, qRgb(10, 20, 30), qRgb(200, 100, 0), qRgb(10, 20, 30)},
        {0, qRgb(10, 20, 30), qRgb(200, 100, 0), qRgb(200, 100, 0)},
        // 128/255 * 255 + 127/255 * 0 = 128; 128/255 * 0 + 127/255 * 255 = 127
        {128, qRgb(255, 0, 100), qRgb(0, 255, 100), qRgb(128, 127, 100)},
        // 170/255 * 100 + 85/255 * 255 = 66.67 + 85 = 151.67 -> 152
        {170, qRgb(100, 0, 255), qRgb(255, 255, 255), qRgb(152, 85, 255)},
        // out-of-range alphas are clamped
        {300, qRgb(1, 2, 3), qRgb(9, 9, 9), qRgb(1, 2, 3)},
    };
    for (const Case &c : cases) {
        QImage target = Filled(2, 2, c.target);
        // The key flag is false, so the colour argument 0 plays no part; offsets are zero, so the
        // images overlap fully.
        BlendBitmap(Filled(2, 2, c.source), target, c.alpha, false, 0, 0, 0);
        EXPECT_EQ(target.pixel(1, 1), c.expected) << "alpha " << c.alpha;
    }

    // Target corner at (1, 2) of a 3x3 source: only target pixels (0..1, 0) overlap.
    QImage target = Filled(3, 3, qRgb(0, 0, 0));
    // With full alpha and this offset only a 2x1 strip at the top left of the target is covered;
    // every other target pixel must stay black.
    BlendBitmap(Filled(3, 3, qRgb(255, 255, 255)), target, 255, false, 0, 2, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(target.pixel(x, y), (y == 0 && x < 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0))
                << x << "," << y;

    // The transparent colour of the target stays; alpha of every pixel stays.
    QImage keyed = Filled(2, 1, qRgb(255, 0, 255));
    // A half transparent pixel checks that blending changes colour channels only and keeps the
    // target's own alpha of 77.
    keyed.setPixel(1, 0, qRgba(0, 0, 0, 77));
    // With the key flag set, target pixels equal to magenta are skipped even at alpha 255.
    BlendBitmap(Filled(2, 1, qRgb(255, 255, 255)), keyed, 255, true, qRgb(255, 0, 255), 0, 0);
    EXPECT_EQ(keyed.pixel(0, 0), qRgb(255, 0, 255));
    EXPECT_EQ(keyed.pixel(1, 0), qRgba(255, 255, 255, 77));
}

// Each channel is expected to become alpha/255 * c + (255 - alpha)/255 * 255; at 170 the channel 0
// gives 85, 100 gives 66.67 + 85 = 151.67, rounded to 152, and 255 stays 255.
TEST(ImageHelpers, DrawBlendImageFadesTowardsWhite)
{
    QImage image = Filled(2, 1, qRgb(0, 100, 255));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0)); // transparent stays transparent
    QImage same = image;
    DrawBlendImage(same, 255);
    EXPECT_EQ(same.pixel(0, 0), qRgb(0, 100, 255));

    QImage faded = image;
    DrawBlendImage(faded, 170);
    EXPECT_EQ(faded.pixel(0, 0), qRgb(85, 152, 255));
    EXPECT_EQ(qAlpha(faded.pixel(1, 0)), 0);

    QImage white = image;
    DrawBlendImage(white, 0);
    EXPECT_EQ(white.pixel(0, 0), qRgb(255, 255, 255));
}

// The expected result per bit is (bitmap AND NOT mask) OR (overlay AND mask); for the third pixel
// red gives 0x10 | 0x0b = 0x1b, green 0x04 | 0xc0 = 0xc4, and blue keeps 0x56 under a zero mask.
TEST(ImageHelpers, DrawMaskedImageOnBitmapCombinesBitByBit)
{
    QImage bitmap = Filled(3, 1, qRgb(0x12, 0x34, 0x56));
    const QImage overlay = Filled(3, 1, qRgb(0xab, 0xcd, 0xef));
    QImage mask(3, 1, QImage::Format_ARGB32);
    mask.setPixel(0, 0, qRgb(255, 255, 255));
    mask.setPixel(1, 0, qRgb(0, 0, 0));
    mask.setPixel(2, 0, qRgb(0x0f, 0xf0, 0x00));
    DrawMaskedImageOnBitmap(bitmap, overlay, mask);
    EXPECT_EQ(bitmap.pixel(0, 0), qRgb(0xab, 0xcd, 0xef));
    EXPECT_EQ(bitmap.pixel(1, 0), qRgb(0x12, 0x34, 0x56));
    // Only the colour bits are compared, so the alpha byte of the result is left unchecked here.
    EXPECT_EQ(bitmap.pixel(2, 0) & 0x00ffffffu, qRgb(0x1b, 0xc4, 0x56) & 0x00ffffffu);

    // Where the overlay or mask is smaller than the bitmap, the bitmap stays.
    QImage wide = Filled(2, 1, qRgb(1, 2, 3));
    DrawMaskedImageOnBitmap(wide, Filled(1, 1, qRgb(9, 9, 9)), Filled(1, 1, qRgb(255, 255, 255)));
    EXPECT_EQ(wide.pixel(0, 0), qRgb(9, 9, 9));
    EXPECT_EQ(wide.pixel(1, 0), qRgb(1, 2, 3));

    // A transparent overlay pixel under a white mask makes the bitmap pixel transparent.
    QImage opaque = Filled(1, 1, qRgb(1, 2, 3));
    DrawMaskedImageOnBitmap(opaque, Filled(1, 1, qRgba(0, 0, 0, 0)), Filled(1, 1, qRgb(255, 255, 255)));
    EXPECT_EQ(qAlpha(opaque.pixel(0, 0)), 0);
}

TEST(ImageHelpers, Bitmap2IconTakesTheBottomLeftColourAsTransparent)
{
    // RGB32 carries no alpha; the bottom-left pixel (0, 1) is magenta, so each magenta pixel is
    // expected to turn transparent and only (1, 0) keeps its colour.
    QImage bitmap(2, 2, QImage::Format_RGB32);
    bitmap.fill(qRgb(255, 0, 255));
    bitmap.setPixel(1, 0, qRgb(10, 20, 30));
    QIcon icon;
    AssignBitmap2Icon(bitmap, icon);
    ASSERT_FALSE(icon.isNull());
    const QImage back = icon.pixmap(QSize(2, 2), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(back.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(back.pixel(0, 1)), 0);
    EXPECT_EQ(back.pixel(1, 0), qRgb(10, 20, 30));

    // A null image yields a null icon rather than an empty picture.
    EXPECT_TRUE(Bitmap2Icon(QImage()).isNull());
}
