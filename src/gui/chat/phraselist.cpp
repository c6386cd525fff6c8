// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/chat/phraselist.h"

#include "chat/charsetclass.h"
#include "model/authors.h"
#include "util/codepage.h"
#include "util/utils.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QPainter>
#include <cmath>

namespace {
// Padding in pixels: paint insets the text by kMargin at the sides and kMargin/2 at top and
// bottom. sizeHint takes 2*kMargin off the width and adds kMargin to the height.
constexpr int kMargin = 4;

QColor Darken(const QColor &color, int percent)
{
    // The percentage becomes a step on the 0 to 255 scale. Examples: 3 gives 7.65, rounded to 8; 7
    // gives 18; 11 gives 28. White becomes 247, 237 and 227.
    const int by = static_cast<int>(std::lround(percent * 2.55));
    return QColor(std::max(0, color.red() - by), std::max(0, color.green() - by),
                  std::max(0, color.blue() - by));
}
// The locale's long time format without a time zone, from the value's parts (a time the
// local zone skips is still shown as written).
QString RowTimeText(TDateTime value)
{
    // The time is built from the decoded parts, not converted through a zone, which is why a
    // skipped local time still shows as written.
    const TDateTime::Parts p = value.Decode();
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Every 't' in the locale format is removed; trimmed() then drops a blank left at either end.
    format.remove(QLatin1Char('t'));
    return QLocale().toString(QTime(p.hour, p.minute, p.second), format.trimmed());
}
} // namespace

std::array<QColor, 3> ShadedColors(const QColor &window)
{
    return {Darken(window, 3), Darken(window, 7), Darken(window, 11)};
}

TPhraseListModel::TPhraseListModel(const std::vector<TChatRow> &rows, const TCharSetList &charSets,
                                   std::function<int32_t()> serverTimeOffset, QObject *parent)
    : QAbstractListModel(parent), m_rows(rows), m_charSets(charSets),
      m_serverTimeOffset(std::move(serverTimeOffset)), m_shades(ShadedColors(Qt::white))
{
}

int TPhraseListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QString TPhraseListModel::RowText(int row) const
{
    try {
        // at() throws for a row that does not exist; the catch below turns that into an empty
        // text.
        const TChatRow &r = m_rows.at(static_cast<size_t>(row));
        // The offset is asked for on every call, so a changed server offset shows the next time
        // the row is drawn.
        const QString time = RowTimeText(RowTime(r, m_serverTimeOffset ? m_serverTimeOffset() : 0));
        // Author and text are converted from the display character set to set 0 before decoding.
        // Windows line endings become single line breaks, so they do not add blank lines.
        return time + QLatin1Char(' ') +
               FromCodePage(m_charSets.ConvertEncoding(r.AuthorName, m_charSetIndex, 0)) + QLatin1Char('\n') +
               FromCodePage(m_charSets.ConvertEncoding(r.Text, m_charSetIndex, 0))
                   .replace(QLatin1String("\r\n"), QLatin1String("\n"));
    } catch (const std::exception &) {
        // No character set of that index, or no such row: the row stays empty and the
        // list usable.
        return QString();
    }
}

QVariant TPhraseListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index or a row past the end returns an empty QVariant for every role.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return RowText(index.row());
    case Qt::BackgroundRole: {
        const std::string &author = m_rows[static_cast<size_t>(index.row())].AuthorId;
        // The visitor gets the lightest shade and the system the darkest; any other author id,
        // such as an operator's, gets the middle one.
        if (author == kVisitorAuthorId)
            return m_shades[0];
        return author == kSystemAuthorId ? m_shades[2] : m_shades[1];
    }
    case Qt::ForegroundRole:
        return QColor(Qt::black);
    default:
        return {};
    }
}

void TPhraseListModel::RowsAppended(int count)
{
    if (count <= 0)
        return;
    // Must be called after the rows are already in the data. Example: 10 rows with count 3
    // announce rows 7 to 9.
    const int last = rowCount() - 1;
    beginInsertRows(QModelIndex(), last - count + 1, last);
    endInsertRows();
}

void TPhraseListModel::ReplaceRows(const std::function<void()> &replace)
{
    // The reset brackets the replacement, so views drop every index and sizes they hold and ask
    // again.
    beginResetModel();
    replace();
    endResetModel();
}

void TPhraseListModel::SetCharSetIndex(int index)
{
    // Texts and so heights change: the view lays the rows out again.
    Q_EMIT layoutAboutToBeChanged();
    m_charSetIndex = index;
    Q_EMIT layoutChanged();
}

TPhraseDelegate::TPhraseDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view) {}

void TPhraseDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    painter->save();
    // The shade is painted first, so the selection frame and the text are drawn over it.
    painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
    // A selected row keeps its shade and gets only a one-pixel frame in the highlight colour.
    if (option.state & QStyle::State_Selected) {
        QColor frame = option.palette.highlight().color();
        painter->setPen(QPen(frame, 1));
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->setPen(Qt::black);
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(kMargin, kMargin / 2, -kMargin, -kMargin / 2),
                      Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize TPhraseDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Measures at the viewport's width less both margins, but never under 40 pixels. The 1<<20
    // height leaves the text unclipped, so the full wrapped height is returned.
    const int width = std::max(40, m_view->viewport()->width() - 2 * kMargin);
    const QRect bounds = QFontMetrics(option.font)
                             .boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft,
                                           index.data(Qt::DisplayRole).toString());
    // Example: text that wraps to 3 lines of 15 pixels gives a height of 45 + 4 = 49.
    return QSize(width, bounds.height() + kMargin);
}
