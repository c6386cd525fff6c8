// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The traffic report ("Traffic report"): the traffic, chats and online time of this
// run, today and in total, and beside them a chart of the sessions and chats per day
// of the last 30 days from the session database.
#include "storage/trafficreport.h"

#include <QDialog>
#include <cstdint>
#include <functional>

class QTableWidget;
class TSessionDatabase;
class TStatistic;
class TClock;

QT_BEGIN_NAMESPACE
class QChartView;
class QLineSeries;
class QDateTimeAxis;
class QValueAxis;
QT_END_NAMESPACE

class TTrafficReportWindow : public QDialog
{
    Q_OBJECT
public:
    // serverTimeOffset gives the seconds between the local clock and the server's (the
    // console state's offset).
    TTrafficReportWindow(TSessionDatabase &database, const TClock &clock,
                         std::function<int32_t()> serverTimeOffset, QWidget *parent = nullptr);
    ~TTrafficReportWindow() override;

    // Copies the nine counts into the grids (a new day shows zeros today).
    void UpdateStats(TStatistic &statistic);
    // Reads the last 30 days from the database into the chart.
    void UpdateChart();
    // Updates, then shows the window in front.
    void Execute(TStatistic &statistic);

    // The grid of a group (tag 1 session, 2 today, 3 total).
    QTableWidget *Grid(TTrafficGroup group) const { return m_grids[int(group) - 1]; }
    QChartView *Chart() const { return m_chartView; }
    const std::vector<TDailyCount> &ChartDays() const { return m_days; }

private:
    QWidget *CreateChart();

    TSessionDatabase &m_database;
    const TClock &m_clock;
    std::function<int32_t()> m_serverTimeOffset;
    QTableWidget *m_grids[3] = {nullptr, nullptr, nullptr};
    QChartView *m_chartView = nullptr;
    QLineSeries *m_visitors = nullptr;
    QLineSeries *m_chats = nullptr;
    QDateTimeAxis *m_axisX = nullptr;
    QValueAxis *m_axisY = nullptr;
    std::vector<TDailyCount> m_days;
};
