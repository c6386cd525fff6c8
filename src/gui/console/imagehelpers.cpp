// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/imagehelpers.h"

#include <QPixmap>
#include <algorithm>

namespace {

// The straight (not premultiplied) 32-bit form every helper works on.
void MakeStraight(QImage &image)
{
    // Converts only when the format differs, so an ARGB32 image is left as it is; any other
    // format, premultiplied ones included, is replaced by a converted copy, so the QRgb scan-line
    // casts below read straight channel values.
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
}

// round(a * s + (1 - a) * t) with a = alpha / 255, in whole numbers. A tie cannot
// occur: the exact value is never a whole number plus one half.
int BlendChannel(int s, int t, int alpha)
{
    // Adding 127 before the whole-number division rounds to nearest. Example: s = 200, t = 100,
    // alpha = 128 gives (25600 + 12700 + 127) / 255 = 38427 / 255 = 150, and the exact value 150.2
    // also rounds to 150.
    return (alpha * s + (255 - alpha) * t + 127) / 255;
}

} // namespace

void BlendBitmap(const QImage &source, QImage &target, int alpha, bool useTransparent, QRgb transparent,
                 int top, int left)
{
    if (source.isNull() || target.isNull())
        return;
    // Clamping keeps 255 - alpha between 0 and 255, so each blended channel stays a valid byte.
    alpha = std::clamp(alpha, 0, 255);
    const QImage src = source.convertToFormat(QImage::Format_ARGB32);
    MakeStraight(target);
    // Target pixel (x, y) lies over source pixel (x + left, y + top).
    const int x0 = std::max(0, -left);
    const int y0 = std::max(0, -top);
    // The loop bounds are the overlap of the two rectangles. Example: target 100 wide, source 80
    // wide. With left = 30 the loop covers target columns 0 to 49, which lie over source columns
    // 30 to 79. With left = -10 it covers target columns 10 to 89, over source columns 0 to 79.
    const int x1 = std::min(target.width(), src.width() - left);
    const int y1 = std::min(target.height(), src.height() - top);
    for (int y = y0; y < y1; ++y) {
        const auto *s = reinterpret_cast<const QRgb *>(src.constScanLine(y + top));
        auto *t = reinterpret_cast<QRgb *>(target.scanLine(y));
        for (int x = x0; x < x1; ++x) {
            const QRgb tp = t[x];
            // Only red, green and blue are compared, so a target pixel of the transparent colour
            // is skipped whatever its alpha byte is.
            if (useTransparent && (tp & 0x00ffffffu) == (transparent & 0x00ffffffu))
                continue;
            const QRgb sp = s[x + left];
            // The alpha byte is taken from the target, so blending never changes which pixels are
            // transparent.
            t[x] = qRgba(BlendChannel(qRed(sp), qRed(tp), alpha), BlendChannel(qGreen(sp), qGreen(tp), alpha),
                         BlendChannel(qBlue(sp), qBlue(tp), alpha), qAlpha(tp));
        }
    }
}

void DrawBlendImage(QImage &bitmap, int alpha)
{
    if (bitmap.isNull())
        return;
    MakeStraight(bitmap);
    // The white layer keeps the picture's alpha, so transparent parts stay transparent.
    QImage white(bitmap.size(), QImage::Format_ARGB32);
    for (int y = 0; y < bitmap.height(); ++y) {
        const auto *b = reinterpret_cast<const QRgb *>(bitmap.constScanLine(y));
        auto *w = reinterpret_cast<QRgb *>(white.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x)
            w[x] = qRgba(255, 255, 255, qAlpha(b[x]));
    }
    // The bitmap is the source and the white layer is the target, at offset zero, so the
    // rectangles match fully. With alpha 255 the result has the bitmap's channels, and with alpha
    // 0 it stays white.
    BlendBitmap(bitmap, white, alpha, false, 0, 0, 0);
    bitmap = white;
}

void DrawMaskedImageOnBitmap(QImage &bitmap, const QImage &overlay, const QImage &mask)
{
    if (bitmap.isNull())
        return;
    MakeStraight(bitmap);
    const QImage ov = overlay.convertToFormat(QImage::Format_ARGB32);
    const QImage mk = mask.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < bitmap.height(); ++y) {
        auto *b = reinterpret_cast<QRgb *>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x) {
            // A pixel outside the overlay or the mask leaves the bitmap pixel unchanged.
            if (x >= ov.width() || y >= ov.height() || x >= mk.width() || y >= mk.height())
                continue;
            const QRgb o = ov.pixel(x, y);
            const QRgb m = mk.pixel(x, y);
            // The mask's grey level stands for its alpha byte: white takes the
            // overlay's opacity, black keeps the bitmap's.
            const QRgb m4 = (m & 0x00ffffffu) | (QRgb(qGray(m)) << 24);
            // The mix is bit by bit, not a weighted blend. Pure white gives m4 = all ones, so the
            // overlay pixel is taken; pure black gives 0, so the bitmap pixel stays. Grey levels
            // in between mix bits of the two pixels.
            b[x] = (b[x] & ~m4) | (o & m4);
        }
    }
}

QImage MaskFromAlpha(const QImage &picture)
{
    const QImage src = picture.convertToFormat(QImage::Format_ARGB32);
    QImage mask(src.size(), QImage::Format_ARGB32);
    for (int y = 0; y < src.height(); ++y) {
        const auto *s = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        auto *m = reinterpret_cast<QRgb *>(mask.scanLine(y));
        for (int x = 0; x < src.width(); ++x)
            m[x] = qAlpha(s[x]) >= 128 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    return mask;
}

QIcon Bitmap2Icon(const QImage &bitmap)
{
    if (bitmap.isNull())
        return {};
    QPixmap pixmap;
    if (bitmap.hasAlphaChannel()) {
        pixmap = QPixmap::fromImage(bitmap);
    } else {
        // The bottom-left pixel is read before conversion; only its red, green and blue bytes are
        // used below.
        const QRgb transparent = bitmap.pixel(0, bitmap.height() - 1);
        QImage withAlpha = bitmap.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < withAlpha.height(); ++y) {
            auto *p = reinterpret_cast<QRgb *>(withAlpha.scanLine(y));
            for (int x = 0; x < withAlpha.width(); ++x)
                if ((p[x] & 0x00ffffffu) == (transparent & 0x00ffffffu))
                    p[x] = 0;
        }
        pixmap = QPixmap::fromImage(withAlpha);
    }
    QIcon icon;
    icon.addPixmap(pixmap);
    return icon;
}

void AssignBitmap2Icon(const QImage &bitmap, QIcon &icon)
{
    icon = Bitmap2Icon(bitmap);
}
