// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/storage/trafficreportwindow.h"

#include "storage/sessiondb.h"
#include "storage/statistics.h"
#include "util/utils.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

// Warnings about reading the chart's days go to this category.
Q_LOGGING_CATEGORY(lcTrafficReport, "convowick.gui.traffic")

namespace {

// The number of days passed to LoadDailyCounts, and so the number of points on each line.
constexpr int kChartDays = 30;

// Builds a 3-by-2 read-only grid (label, value) with no headers, selection or focus. Its "tag"
// property carries the group number. Each cell gets an item up front, so UpdateStats can call
// item(r, c)->setText without checking for null.
QTableWidget *NewGrid(QWidget *parent, int tag)
{
    auto *grid = new QTableWidget(3, 2, parent);
    grid->setProperty("tag", tag);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setFocusPolicy(Qt::NoFocus);
    // The label column fits its text and the value column takes the remaining width.
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Scroll bars stay off because UpdateStats sets the height to show all three rows.
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            grid->setItem(r, c, new QTableWidgetItem);
    return grid;
}

} // namespace

// Stacks the three headed grids in the "Statistic" box to the left of the chart, with the Close
// button below on the right. The grids are empty until UpdateStats.
TTrafficReportWindow::TTrafficReportWindow(TSessionDatabase &database, const TClock &clock,
                                           std::function<int32_t()> serverTimeOffset, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint), m_database(database),
      m_clock(clock), m_serverTimeOffset(std::move(serverTimeOffset))
{
    setWindowTitle(QStringLiteral("Traffic report"));
    setObjectName(QStringLiteral("TrafficReportWindow"));

    auto *group = new QGroupBox(QStringLiteral("Statistic"), this);
    auto *groupLayout = new QVBoxLayout(group);
    const char *headings[] = {"Session", "Today", "Total"};
    for (int i = 0; i < 3; ++i) {
        auto *heading = new QLabel(QString::fromLatin1(headings[i]), group);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        // Tags run 1 to 3 while m_grids runs 0 to 2. Grid() subtracts 1 to map a TTrafficGroup
        // back to its slot.
        m_grids[i] = NewGrid(group, i + 1);
        groupLayout->addWidget(heading);
        groupLayout->addWidget(m_grids[i]);
    }
    groupLayout->addStretch(1);

    auto *close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto *top = new QHBoxLayout;
    top->addWidget(group);
    // Stretch 1 gives the chart all the extra width when the window is resized.
    top->addWidget(CreateChart(), 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(820, 420);
}

TTrafficReportWindow::~TTrafficReportWindow() = default;

QWidget *TTrafficReportWindow::CreateChart()
{
    // The series are created without a parent: addSeries hands them to the chart, and the
    // QChartView takes the chart.
    m_visitors = new QLineSeries;
    m_visitors->setName(QStringLiteral("Visitors"));
    m_chats = new QLineSeries;
    m_chats->setName(QStringLiteral("Chats"));
    for (QLineSeries *series : {m_visitors, m_chats})
        series->setPointsVisible(true);
    auto *chart = new QChart;
    chart->addSeries(m_visitors);
    chart->addSeries(m_chats);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setAnimationOptions(QChart::NoAnimation);
    // Dates of thirty bars would not fit under them; a time axis labels a few days.
    m_axisX = new QDateTimeAxis;
    m_axisX->setFormat(QStringLiteral("d MMM"));
    m_axisX->setTickCount(6);
    m_axisY = new QValueAxis;
    m_axisY->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    // Qt needs both the series and the axes added to the chart before attachAxis links them.
    for (QLineSeries *series : {m_visitors, m_chats}) {
        series->attachAxis(m_axisX);
        series->attachAxis(m_axisY);
    }
    m_chartView = new QChartView(chart, this);
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumWidth(420);
    return m_chartView;
}

void TTrafficReportWindow::UpdateStats(TStatistic &statistic)
{
    for (int g = 0; g < 3; ++g) {
        // g runs 0 to 2, so TTrafficGroup(g + 1) asks for groups 1 to 3, the order of the
        // headings; each group yields three label/value rows.
        const auto cells = TrafficReportCells(statistic, TTrafficGroup(g + 1));
        for (int r = 0; r < 3; ++r) {
            m_grids[g]->item(r, 0)->setText(cells[size_t(r)].Label);
            m_grids[g]->item(r, 1)->setText(cells[size_t(r)].Value);
        }
        // The height is the summed row heights plus the frame at top and bottom, so the grid shows
        // exactly its three rows.
        m_grids[g]->setFixedHeight(m_grids[g]->verticalHeader()->length() + 2 * m_grids[g]->frameWidth());
    }
}

void TTrafficReportWindow::UpdateChart()
{
    // When the read throws, the series, axes and m_days keep their last values.
    try {
        // Without an offset callback, days are counted with a zero offset.
        m_days = LoadDailyCounts(m_database.Database(), m_clock.Now(), kChartDays,
                                 m_serverTimeOffset ? m_serverTimeOffset() : 0);
    } catch (const std::exception &e) {
        // The counts still show; the chart stays as it was.
        qCWarning(lcTrafficReport, "Reading the days of the chart: %s", e.what());
        return;
    }
    m_visitors->clear();
    m_chats->clear();
    // top starts at 1 so the y range is never 0 to 0, even when every day has zero visitors or no
    // days came back.
    int top = 1;
    for (const TDailyCount &day : m_days) {
        // QDateTimeAxis places points by milliseconds since the epoch.
        const qreal x = qreal(day.Day.ToQDateTime().toMSecsSinceEpoch());
        m_visitors->append(x, day.Visitors);
        m_chats->append(x, day.Chats);
        top = std::max(top, day.Visitors);
    }
    // With no days, the x range and title keep whatever they held before.
    if (!m_days.empty()) {
        m_axisX->setRange(m_days.front().Day.ToQDateTime(), m_days.back().Day.ToQDateTime());
        m_chartView->chart()->setTitle(
            QStringLiteral("Visitors and chats per day, %1 to %2")
                .arg(QLocale().toString(m_days.front().Day.ToQDateTime().date(), QLocale::ShortFormat),
                     QLocale().toString(m_days.back().Day.ToQDateTime().date(), QLocale::ShortFormat)));
    }
    m_axisY->setRange(0, top);
    // Rounds the range outward to tidy tick values, so the top can end up above the largest count.
    m_axisY->applyNiceNumbers();
}

// The grids and chart are filled before showing. raise and activateWindow bring an already open
// window to the front.
void TTrafficReportWindow::Execute(TStatistic &statistic)
{
    UpdateStats(statistic);
    UpdateChart();
    show();
    raise();
    activateWindow();
}
