// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/traypicture.h"

#include "gui/console/imagehelpers.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <algorithm>
#include <utility>
#include <vector>

QString StatusCaption(TOperatorStatus status)
{
    return QString::fromLatin1(GetStatusCaption(status));
}

QString StatusPicturePath(TOperatorStatus status)
{
    switch (GetStatusGraphic(status)) {
    case TStatusGraphic::Online:
        return QStringLiteral(":/icons/user_icon.svg");
    case TStatusGraphic::Invisible:
        return QStringLiteral(":/icons/icon_user_invisible.svg");
    default:
        return QStringLiteral(":/icons/icon_user_offline.svg");
    }
}

void InitConsoleResources()
{
    // The pictures live in a static library; this pulls them into every program that draws.
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)done;
}

QIcon ProgramIcon(const QString &resourcePath)
{
    // Windows live on the window thread only; so does this table. It is never destroyed:
    // icons must not outlive the application object, which goes before static data.
    static auto *const icons = new QHash<QString, QIcon>;
    auto it = icons->constFind(resourcePath);
    if (it == icons->constEnd())
        it = icons->insert(resourcePath, QIcon(resourcePath));
    return *it;
}

QImage RenderPicture(const QString &resourcePath, int size)
{
    InitConsoleResources();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resourcePath);
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage StatusPicture(TOperatorStatus status, int size)
{
    return RenderPicture(StatusPicturePath(status), size);
}

QImage VisitorCountPicture(int count, int size)
{
    count = std::clamp(count, 0, TrayCountPictures - 1);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // A rounded badge filling the picture, darker rim for contrast on light panels.
    const qreal rim = std::max<qreal>(1.0, size / 16.0);
    const QRectF badge = QRectF(0, 0, size, size).adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2);
    const qreal radius = size * 0.22;
    painter.setPen(QPen(QColor(0x0b, 0x4f, 0x8a), rim));
    painter.setBrush(count > 0 ? QColor(0x1c, 0x7e, 0xd6) : QColor(0x5c, 0x7c, 0x99));
    painter.drawRoundedRect(badge, radius, radius);

    // The number as large as it fits; three digits use the condensed face.
    const QString text = QString::number(count);
    QFont font(text.size() >= 3 ? QStringLiteral("DejaVu Sans Condensed") : QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setHintingPreference(QFont::PreferFullHinting);
    const qreal maxWidth = size - 2 * rim - (text.size() >= 3 ? 0.0 : size / 8.0);
    const qreal maxHeight = size - 2 * rim;
    int pixelSize = int(size * (text.size() == 1 ? 0.78 : 0.68));
    for (; pixelSize > 4; --pixelSize) {
        font.setPixelSize(pixelSize);
        const QFontMetricsF fm(font);
        if (fm.horizontalAdvance(text) <= maxWidth && fm.capHeight() <= maxHeight * 0.72)
            break;
    }
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    const QFontMetricsF fm(font);
    const qreal width = fm.horizontalAdvance(text);
    // Centre the digits' cap height, which reads better than the font's full box.
    const qreal baseline = (size + fm.capHeight()) / 2.0;
    QPainterPath path;
    path.addText((size - width) / 2.0, baseline, font, text);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(path);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

namespace {

void DrawMark(QImage &bitmap, const QString &path)
{
    const int size = std::min(bitmap.width(), bitmap.height());
    if (size <= 0)
        return;
    const QImage mark = RenderPicture(path, size);
    DrawMaskedImageOnBitmap(bitmap, mark, MaskFromAlpha(mark));
}

} // namespace

void DrawErrorMarkOnBitmap(QImage &bitmap)
{
    DrawMark(bitmap, QStringLiteral(":/icons/failed.svg"));
}

void DrawUpdateMarkOnBitmap(QImage &bitmap)
{
    DrawMark(bitmap, QStringLiteral(":/icons/update.svg"));
}

QImage PaintTrayPicture(const TTrayState &state, int size)
{
    QImage bitmap;
    if (IsConfirmedOnline(state.status)) {
        if (state.lastUpdateSuccess)
            bitmap =
                VisitorCountPicture(std::max(0, std::min(state.sessionCount, TrayCountPictures - 1)), size);
        else
            bitmap = StatusPicture(state.status, size);
        DrawBlendImage(bitmap, state.status == TOperatorStatus::Invisible ? 170 : 255);
    } else {
        bitmap = StatusPicture(TOperatorStatus::Offline, size);
    }
    if (!state.lastUpdateSuccess)
        DrawErrorMarkOnBitmap(bitmap);
    if (state.updating)
        DrawUpdateMarkOnBitmap(bitmap);
    return bitmap;
}

namespace {

// What the tray picture is drawn from.
struct TTrayPictureKey
{
    TOperatorStatus status;
    bool success;
    bool updating;
    int count;
    bool operator==(const TTrayPictureKey &) const = default;
};

// The icons drawn last. Every poll asks for the icon twice (the update mark on, then
// off) and mostly for the same pictures as the poll before; drawing six sizes from the
// vector pictures each time was about half the window thread's work of a poll at 1,000
// visitors.
std::vector<std::pair<TTrayPictureKey, QIcon>> &RecentTrayIcons()
{
    static std::vector<std::pair<TTrayPictureKey, QIcon>> recent;
    static const bool registered = [] {
        // Pixmaps must go before the application object does.
        qAddPostRoutine([] { std::vector<std::pair<TTrayPictureKey, QIcon>>().swap(recent); });
        return true;
    }();
    Q_UNUSED(registered);
    return recent;
}

QIcon DrawTrayIcon(const TTrayState &state);

} // namespace

QIcon MakeTrayIcon(const TTrayState &state)
{
    const TTrayPictureKey key{state.status, state.lastUpdateSuccess, state.updating,
                              std::clamp(state.sessionCount, 0, TrayCountPictures - 1)};
    auto &recent = RecentTrayIcons();
    const auto hit =
        std::find_if(recent.begin(), recent.end(), [&](const auto &entry) { return entry.first == key; });
    if (hit != recent.end())
        return hit->second;
    constexpr size_t kKept = 8;
    if (recent.size() >= kKept)
        recent.erase(recent.begin());
    recent.emplace_back(key, DrawTrayIcon(state));
    return recent.back().second;
}

namespace {

QIcon DrawTrayIcon(const TTrayState &state)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QIcon one;
        AssignBitmap2Icon(PaintTrayPicture(state, size), one);
        icon.addPixmap(one.pixmap(QSize(size, size), 1.0));
    }
    return icon;
}

} // namespace

QString TrayToolTip(const TTrayState &state)
{
    return StatusCaption(state.status) + QStringLiteral("\r\n  Session users: ") +
           QString::number(state.sessionCount) + QStringLiteral("  \r\n  Filtered users: ") +
           QString::number(state.filteredCount) + QStringLiteral("  ");
}
