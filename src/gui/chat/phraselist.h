// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chat window's phrase list: one multi-line row per line of the chat (time, author,
// a line break, the text), rows of variable height measured from their text, and the
// background shaded by author: the visitor, the operators and the system each in one of
// the three shaded colours. Text is always black.
#include "exchange/chatwindowdata.h"

#include <QAbstractListModel>
#include <QColor>
#include <QStyledItemDelegate>
#include <array>
#include <cstdint>
#include <functional>

class TCharSetList;
class QAbstractItemView;

// The window colour darkened by 3, 7 and 11 percent: each channel lowered by
// p * 2.55, rounded, not below 0.
std::array<QColor, 3> ShadedColors(const QColor &window);

class TPhraseListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // The rows live in the window's data, which outlives the model. serverTimeOffset
    // gives the seconds between the local clock and the server's when a row is shown.
    TPhraseListModel(const std::vector<TChatRow> &rows, const TCharSetList &charSets,
                     std::function<int32_t()> serverTimeOffset, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Rows were appended to the data.
    void RowsAppended(int count);
    // The data's rows are replaced by `replace`.
    void ReplaceRows(const std::function<void()> &replace);
    // The character set for display changed: every row is drawn again.
    void SetCharSetIndex(int index);
    int CharSetIndex() const { return m_charSetIndex; }
    void SetShades(const std::array<QColor, 3> &shades) { m_shades = shades; }

    // The row's text: the time in the locale's format, a blank, the author, a line
    // break, the text; author and text converted with the character set for display.
    // Empty when it cannot be built.
    QString RowText(int row) const;

private:
    const std::vector<TChatRow> &m_rows;
    const TCharSetList &m_charSets;
    std::function<int32_t()> m_serverTimeOffset;
    int m_charSetIndex = 0;
    std::array<QColor, 3> m_shades;
};

// Draws a row's wrapped text on its shade and measures its height at the view's width.
class TPhraseDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TPhraseDelegate(QAbstractItemView *view);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QAbstractItemView *m_view;
};
