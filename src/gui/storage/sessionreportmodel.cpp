// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/storage/sessionreportmodel.h"

#include "util/codepage.h"
#include "util/utils.h"

#include <QDateTime>
#include <QLocale>
#include <QSize>

// The icon is loaded once here and returned for every chat-marked cell.
TSessionReportModel::TSessionReportModel(QObject *parent)
    : QAbstractTableModel(parent), m_chatIcon(QStringLiteral(":/icons/mbut2.svg"))
{
}

// The query runs between beginResetModel and endResetModel, so views drop their cached rows. If it
// throws, the query is emptied and the reset is still ended before the exception goes on, leaving
// attached views on an empty list.
void TSessionReportModel::Run(TSQLiteDatabase &db, const TReportFilter &filter, int32_t serverTimeOffset)
{
    beginResetModel();
    m_db = &db;
    m_offset = serverTimeOffset;
    try {
        m_query.Run(db, filter, serverTimeOffset);
    } catch (...) {
        m_query.Clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

void TSessionReportModel::RunNewest(TSQLiteDatabase &db, const TReportFilter &filter,
                                    int32_t serverTimeOffset, int limit)
{
    beginResetModel();
    m_db = &db;
    m_offset = serverTimeOffset;
    try {
        m_query.RunNewest(db, filter, serverTimeOffset, limit);
    } catch (...) {
        m_query.Clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

// m_db and m_offset are kept from the last Run or RunNewest and are used to read these keys' rows.
// After Reset, m_db is null, so the keys are counted but data returns nothing for them.
void TSessionReportModel::TakeKeys(std::vector<int64_t> keys)
{
    beginResetModel();
    m_query.TakeKeys(std::move(keys));
    endResetModel();
}

void TSessionReportModel::Reset()
{
    beginResetModel();
    m_query.Clear();
    m_db = nullptr;
    endResetModel();
}

// Without a database, the one shared static empty row is returned.
const TReportRow &TSessionReportModel::Row(int position)
{
    static const TReportRow kNone;
    return m_db ? m_query.Row(*m_db, position) : kNone;
}

int TSessionReportModel::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has rows, which keeps the model a flat table.
    return parent.isValid() ? 0 : m_query.Count();
}

int TSessionReportModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TSessionReportModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_db)
        return {};
    // A fixed 25-pixel height, the same as the view's fixed row height, is answered before any row
    // is read, so sizing needs no database access.
    if (role == Qt::SizeHintRole)
        return QSize(-1, 25);
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::ToolTipRole)
        return {};
    // data is const, but reading a row may go to the database, which is why m_query is declared
    // mutable.
    const TReportRow *row = nullptr;
    try {
        row = &m_query.Row(*m_db, index.row());
    } catch (const std::exception &) {
        // A database that fails under the list shows empty cells; the window reports it.
        return {};
    }
    if (role == Qt::DecorationRole)
        return index.column() == ChatMarkColumn && row->ChatId != 0 ? QVariant(m_chatIcon) : QVariant();
    switch (index.column()) {
    case IpColumn:
        return FromCodePage(ReportIpText(*row));
    case ReferColumn:
        return FromCodePage(row->Refer);
    case StartedColumn:
        // The stored timestamp is shifted by the server time offset and shown in the locale's
        // short date and time format.
        return QLocale().toString(TimeStampToDateTime(row->TimeStamp, m_offset).ToQDateTime(),
                                  QLocale::ShortFormat);
    default:
        return {};
    }
}

QVariant TSessionReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case IpColumn:
        return QStringLiteral("IP or Chat Name");
    case ReferColumn:
        return QStringLiteral("Refer");
    case StartedColumn:
        return QStringLiteral("Started on");
    default:
        return QString();
    }
}
