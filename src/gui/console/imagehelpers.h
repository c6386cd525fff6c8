// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small per-pixel helpers for the tray picture: blending over white, masked overlays
// and turning a picture into an icon. Pictures are QImages; the colour rules work on
// the red, green and blue channels and keep each target pixel's alpha, which stands
// in for the transparent colour of a plain bitmap.
#include <QIcon>
#include <QImage>
#include <QRgb>

// Blends `source` into `target`: the target's top left corner lies at (left, top) in
// the source's coordinates; only the overlapping pixels of the target change. With
// `useTransparent` set, target pixels whose colour equals `transparent` (red, green
// and blue) stay. Otherwise each channel becomes round(a * s + (1 - a) * t), a = alpha / 255.
void BlendBitmap(const QImage &source, QImage &target, int alpha, bool useTransparent, QRgb transparent,
                 int top, int left);

// Blends the picture over white: every channel c becomes round(a * c + (1 - a) * 255).
// Alpha 255 leaves the picture as it is; alpha 0 makes it white.
void DrawBlendImage(QImage &bitmap, int alpha);

// Over the bitmap's full rectangle: (bitmap AND NOT mask) OR (overlay AND mask), bit by
// bit. Where the mask is white the overlay replaces the bitmap; where it is black the
// bitmap stays. The alpha byte is combined with the mask's grey level. Pixels outside
// the overlay or the mask count as black mask.
void DrawMaskedImageOnBitmap(QImage &bitmap, const QImage &overlay, const QImage &mask);

// A black-and-white mask of a picture: white where the picture is at least half opaque.
QImage MaskFromAlpha(const QImage &picture);

// The icon of a picture. A picture without an alpha channel takes its bottom-left
// pixel's colour as the transparent colour.
QIcon Bitmap2Icon(const QImage &bitmap);
// Replaces `icon` by the icon of the picture.
void AssignBitmap2Icon(const QImage &bitmap, QIcon &icon);
