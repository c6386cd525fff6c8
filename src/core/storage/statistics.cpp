// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/statistics.h"

#include "util/inifile.h"

#include <QDate>
#include <QLocale>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcStatistic, "convowick.storage.statistics")

namespace {

constexpr const char *kSection = "Statistic";

TDateTime DayOf(TDateTime value)
{
    const TDateTime::Parts p = value.Decode();
    // Dropping the time of day maps every moment of one local day to the same midnight, so Today()
    // and m_day can be compared with == to tell whether the day has changed.
    return TDateTime::FromParts(p.year, p.month, p.day);
}

// The file holds 32-bit signed decimals; an unsigned count above 2147483647 appears
// negative there and reads back to the same 32 bits.
uint32_t ReadCount(const TIniFile &ini, const char *key)
{
    return static_cast<uint32_t>(ini.ReadInteger(kSection, key, 0));
}

void WriteCount(TIniFile &ini, const char *key, uint32_t count)
{
    // Example: a count of 3000000000 is written as -1294967296, and ReadCount's cast gives back
    // 3000000000.
    ini.WriteInteger(kSection, key, static_cast<int32_t>(count));
}

} // namespace

QString StatisticDayToText(TDateTime day)
{
    const TDateTime::Parts p = day.Decode();
    return QDate(p.year, p.month, p.day).toString(Qt::ISODate);
}

bool StatisticDayFromText(const QString &text, TDateTime *day, const QLocale &locale)
{
    const QString trimmed = text.trimmed();
    QDate date = QDate::fromString(trimmed, Qt::ISODate);
    // A file from a console that wrote the operator's short date format. Qt reads a
    // two-digit year as 19yy; the day of a statistics file is a recent one.
    if (!date.isValid()) {
        const QString format = locale.dateFormat(QLocale::ShortFormat);
        date = locale.toDate(trimmed, format);
        // Example: with the short format "dd/MM/yy", the text "14/03/26" reads as 1926-03-14 and
        // becomes 2026-03-14; a format containing "yyyy" keeps the year as written.
        if (date.isValid() && !format.contains(QLatin1String("yyyy")))
            date = date.addYears(100);
    }
    if (!date.isValid())
        return false;
    *day = TDateTime::FromParts(date.year(), date.month(), date.day());
    return true;
}

TStatistic::TStatistic(QString fileName, const TClock &clock)
    : m_fileName(std::move(fileName)), m_clock(clock)
{
    // ClearAll sets m_day to the clock's current day before Load runs, and Load compares the
    // file's day against it.
    ClearAll();
    Load();
}

TStatistic::~TStatistic()
{
    // The timer goes before the final save, so its lambda, which captures this, can no longer run
    // against an object being destroyed.
    m_autosave.reset();
    SaveAndReport();
}

bool TStatistic::SaveAndReport()
{
    // Only std::exception is caught; the counts in memory stay as they were, so a later call
    // writes them again.
    try {
        Save();
        return true;
    } catch (const std::exception &e) {
        const std::string message = std::string("The statistics were not saved: ") + e.what();
        if (m_report)
            m_report(message);
        else
            qCWarning(lcStatistic, "%s", message.c_str());
        return false;
    }
}

void TStatistic::StartAutosave(TReport report, std::chrono::milliseconds interval)
{
    m_report = std::move(report);
    // A second call replaces the report and the timer, and deleting the old timer ends its
    // connection. The timer is also the connection's context object, so the lambda never outlives
    // it.
    m_autosave = std::make_unique<QTimer>();
    QObject::connect(m_autosave.get(), &QTimer::timeout, m_autosave.get(), [this] { SaveAndReport(); });
    m_autosave->start(interval);
}

TDateTime TStatistic::Today() const
{
    return DayOf(m_clock.Now());
}

void TStatistic::Load()
{
    ClearAll();
    TIniFile ini(m_fileName);
    if (!ini.SectionExists(kSection))
        return;
    TDateTime day;
    // Today's counts are taken only when the stored day parses and equals the current day. A file
    // from yesterday, or one with an unreadable day, leaves them at zero, while the totals load
    // either way.
    const std::string dayText = ini.ReadString(kSection, "LastDayUpdated", "");
    if (StatisticDayFromText(QString::fromLatin1(dayText.data(), static_cast<qsizetype>(dayText.size())),
                             &day) &&
        day == m_day) {
        m_today.traffic = ReadCount(ini, "TodayTraffic");
        m_today.chats = static_cast<int32_t>(ReadCount(ini, "TodayChats"));
        m_today.time = ReadCount(ini, "TodayTime");
    }
    m_total.traffic = ReadCount(ini, "TotalTraffic");
    m_total.chats = static_cast<int32_t>(ReadCount(ini, "TotalChats"));
    m_total.time = ReadCount(ini, "TotalTime");
}

void TStatistic::Save()
{
    TIniFile ini(m_fileName);
    // The day and all six counts are written through one batch that is committed at the end; if a
    // write throws, Commit is not reached and the exception goes to the caller.
    TIniFile::TBatch batch(ini);
    WriteCount(ini, "TodayTraffic", m_today.traffic);
    WriteCount(ini, "TodayChats", static_cast<uint32_t>(m_today.chats));
    WriteCount(ini, "TodayTime", m_today.time);
    ini.WriteString(kSection, "LastDayUpdated", StatisticDayToText(m_day).toStdString());
    WriteCount(ini, "TotalTraffic", m_total.traffic);
    WriteCount(ini, "TotalChats", static_cast<uint32_t>(m_total.chats));
    WriteCount(ini, "TotalTime", m_total.time);
    batch.Commit();
}

void TStatistic::CheckForDayEnding()
{
    // Either direction: a clock set back starts a new day too.
    if (Today() != m_day)
        ClearTodayStatistic();
}

void TStatistic::ClearAll()
{
    ClearSessionStatistic();
    ClearTodayStatistic();
    ClearTotalStatistic();
}

void TStatistic::ClearSessionStatistic()
{
    m_session = {};
}

void TStatistic::ClearTodayStatistic()
{
    // Setting m_day here completes the day change: the next CheckForDayEnding compares against it
    // and clears nothing more until the date moves again.
    m_day = Today();
    m_today = {};
}

void TStatistic::ClearTotalStatistic()
{
    m_total = {};
}

uint32_t TStatistic::GetTodayTraffic()
{
    // Each today getter runs the day check first, so after midnight it returns 0 and starts the
    // new day.
    CheckForDayEnding();
    return m_today.traffic;
}

int32_t TStatistic::GetTodayChats()
{
    CheckForDayEnding();
    return m_today.chats;
}

uint32_t TStatistic::GetTodayTime()
{
    CheckForDayEnding();
    return m_today.time;
}

void TStatistic::IncreaseTraffic(uint64_t bytes)
{
    // Add keeps only the low 32 bits of count plus bytes: a count of 4294967000 plus 500 bytes
    // becomes 204.
    IncreaseSessionTraffic(bytes);
    IncreaseTodayTraffic(bytes);
    IncreaseTotalTraffic(bytes);
}

void TStatistic::IncreaseChats(int32_t n)
{
    IncreaseSessionChats(n);
    IncreaseTodayChats(n);
    IncreaseTotalChats(n);
}

void TStatistic::IncreaseTime(uint32_t seconds)
{
    IncreaseSessionTime(seconds);
    IncreaseTodayTime(seconds);
    IncreaseTotalTime(seconds);
}

void TStatistic::IncreaseTodayTraffic(uint64_t bytes)
{
    CheckForDayEnding();
    Add(m_today.traffic, bytes);
}

void TStatistic::IncreaseTodayChats(int32_t n)
{
    CheckForDayEnding();
    // Chats add through unsigned arithmetic, so a negative n subtracts and 2147483647 plus 1 wraps
    // to -2147483648.
    AddSigned(m_today.chats, n);
}

void TStatistic::IncreaseTodayTime(uint32_t seconds)
{
    CheckForDayEnding();
    Add(m_today.time, seconds);
}
