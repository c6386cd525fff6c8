#include "gui/storage/trafficreportwindow.h"

#include "storage/sessiondb.h"
#include "storage/statistics.h"
#include "util/utils.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcTrafficReport, "convowick.gui.traffic")

namespace {

constexpr int kChartDays = 30;

QTableWidget *NewGrid(QWidget *parent, int tag)
{
    auto *grid = new QTableWidget(3, 2, parent);
    grid->setProperty("tag", tag);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setFocusPolicy(Qt::NoFocus);
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            grid->setItem(r, c, new QTableWidgetItem);
    return grid;
}

} // namespace

TTrafficReportWindow::TTrafficReportWindow(TSessionDatabase &database, const TClock &clock, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint), m_database(database),
      m_clock(clock)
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
        m_grids[i] = NewGrid(group, i + 1);
        groupLayout->addWidget(heading);
        groupLayout->addWidget(m_grids[i]);
    }
    groupLayout->addStretch(1);

    auto *close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto *top = new QHBoxLayout;
    top->addWidget(group);
    top->addWidget(CreateChart(), 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(820, 420);
}

TTrafficReportWindow::~TTrafficReportWindow() = default;

QWidget *TTrafficReportWindow::CreateChart()
{
    m_visitors = new QBarSet(QStringLiteral("Visitors"));
    m_chats = new QBarSet(QStringLiteral("Chats"));
    auto *series = new QBarSeries;
    series->append(m_visitors);
    series->append(m_chats);
    auto *chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(QStringLiteral("Visitors and chats, last 30 days"));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setAnimationOptions(QChart::NoAnimation);
    m_axisX = new QBarCategoryAxis;
    m_axisY = new QValueAxis;
    m_axisY->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    series->attachAxis(m_axisX);
    series->attachAxis(m_axisY);
    m_chartView = new QChartView(chart, this);
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumWidth(420);
    return m_chartView;
}

void TTrafficReportWindow::UpdateStats(TStatistic &statistic)
{
    for (int g = 0; g < 3; ++g) {
        const auto cells = TrafficReportCells(statistic, TTrafficGroup(g + 1));
        for (int r = 0; r < 3; ++r) {
            m_grids[g]->item(r, 0)->setText(cells[size_t(r)].Label);
            m_grids[g]->item(r, 1)->setText(cells[size_t(r)].Value);
        }
        m_grids[g]->setFixedHeight(m_grids[g]->verticalHeader()->length() + 2 * m_grids[g]->frameWidth());
    }
}

void TTrafficReportWindow::UpdateChart()
{
    try {
        m_days = LoadDailyCounts(m_database.Database(), m_clock.Now(), kChartDays, GetServerTimeOffset());
    } catch (const std::exception &e) {
        // The counts still show; the chart stays as it was.
        qCWarning(lcTrafficReport, "Reading the days of the chart: %s", e.what());
        return;
    }
    m_visitors->remove(0, m_visitors->count());
    m_chats->remove(0, m_chats->count());
    QStringList days;
    int top = 1;
    for (const TDailyCount &day : m_days) {
        const QDate date = day.Day.ToQDateTime().date();
        // Every fifth day labelled; the rest stay blank so the axis stays readable.
        const int index = int(days.size());
        days << ((index % 5 == 4 || index + 1 == int(m_days.size())) ? date.toString(QStringLiteral("d.M"))
                                                                       : QString(index, QLatin1Char(' ')));
        *m_visitors << day.Visitors;
        *m_chats << day.Chats;
        top = std::max(top, day.Visitors);
    }
    m_axisX->clear();
    m_axisX->append(days);
    m_axisY->setRange(0, top);
    m_axisY->applyNiceNumbers();
}

void TTrafficReportWindow::Execute(TStatistic &statistic)
{
    UpdateStats(statistic);
    UpdateChart();
    show();
    raise();
    activateWindow();
}
