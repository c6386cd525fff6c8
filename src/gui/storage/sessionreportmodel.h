// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session report's list model: four columns over the report query, whose rows are
// read from the database a window at a time as the view asks for them.
#include "storage/sessionreport.h"

#include <QAbstractTableModel>
#include <QIcon>

class TSQLiteDatabase;

class TSessionReportModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ChatMarkColumn, IpColumn, ReferColumn, StartedColumn, ColumnCount };

    explicit TSessionReportModel(QObject *parent = nullptr);

    // Runs the filter on the database (which must outlive the model or be Reset first).
    void Run(TSQLiteDatabase &db, const TReportFilter &filter, int32_t serverTimeOffset);
    // The newest matches of a search (TSessionReportQuery::RunNewest).
    void RunNewest(TSQLiteDatabase &db, const TReportFilter &filter, int32_t serverTimeOffset, int limit);
    // Replaces the list by keys another connection collected.
    void TakeKeys(std::vector<int64_t> keys);
    // Empties the list.
    void Reset();
    // The row at a position (an empty row when out of range).
    const TReportRow &Row(int position);
    TSessionReportQuery &Query() { return m_query; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    mutable TSessionReportQuery m_query;
    TSQLiteDatabase *m_db = nullptr;
    int32_t m_offset = 0;
    QIcon m_chatIcon;
};
