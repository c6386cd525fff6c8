// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Traffic statistics: bytes received from poll replies, chats and online seconds, each
// counted for this run, for the current local day and for all time. The day and total
// counts live in stats.ini in the profile folder.
//
// Counts are 32 bits wide, as in the file, and wrap round at 2^32 instead of failing:
// a total that passes 4 GiB starts again from 0 rather than stopping the polls.
#include "util/datetime.h"

#include <QLocale>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTimer;

class TStatistic
{
public:
    // Keeps the file name, clears every count and loads the file.
    TStatistic(QString fileName, const TClock &clock);
    // Saves; a failure goes to the autosave's report (else the log), never raised.
    ~TStatistic();
    TStatistic(const TStatistic &) = delete;
    TStatistic &operator=(const TStatistic &) = delete;

    void Load();
    // Writes the seven keys of the file; raises std::runtime_error when it cannot.
    void Save();

    // From now on saves every interval, so that a crash or a kill loses minutes of
    // counts, not the whole run's. A save that fails (this one or the one at the end)
    // is handed to report with its reason; the counts stay and the next save tries
    // again. Needs an event loop on this thread.
    using TReport = std::function<void(const std::string &message)>;
    static constexpr std::chrono::minutes kAutosaveInterval{3};
    void StartAutosave(TReport report, std::chrono::milliseconds interval = kAutosaveInterval);
    // Saves and reports a failure as the autosave does; true when saved.
    bool SaveAndReport();

    void CheckForDayEnding();
    void ClearAll();
    void ClearSessionStatistic();
    void ClearTodayStatistic();
    void ClearTotalStatistic();

    uint32_t GetSessionTraffic() const { return m_session.traffic; }
    int32_t GetSessionChats() const { return m_session.chats; }
    uint32_t GetSessionTime() const { return m_session.time; }
    uint32_t GetTodayTraffic();
    int32_t GetTodayChats();
    uint32_t GetTodayTime();
    uint32_t GetTotalTraffic() const { return m_total.traffic; }
    int32_t GetTotalChats() const { return m_total.chats; }
    uint32_t GetTotalTime() const { return m_total.time; }

    // Session, today and total together.
    void IncreaseTraffic(uint64_t bytes);
    void IncreaseChats(int32_t n);
    void IncreaseTime(uint32_t seconds);

    void IncreaseSessionTraffic(uint64_t bytes) { Add(m_session.traffic, bytes); }
    void IncreaseSessionChats(int32_t n) { AddSigned(m_session.chats, n); }
    void IncreaseSessionTime(uint32_t seconds) { Add(m_session.time, seconds); }
    void IncreaseTodayTraffic(uint64_t bytes);
    void IncreaseTodayChats(int32_t n);
    void IncreaseTodayTime(uint32_t seconds);
    void IncreaseTotalTraffic(uint64_t bytes) { Add(m_total.traffic, bytes); }
    void IncreaseTotalChats(int32_t n) { AddSigned(m_total.chats, n); }
    void IncreaseTotalTime(uint32_t seconds) { Add(m_total.time, seconds); }

    // The local day the today counts belong to (midnight).
    TDateTime GetDay() const { return m_day; }
    const QString &FileName() const { return m_fileName; }

private:
    struct TCounts
    {
        uint32_t traffic = 0;
        int32_t chats = 0;
        uint32_t time = 0;
    };
    static void Add(uint32_t &count, uint64_t n) { count = static_cast<uint32_t>(count + n); }
    static void AddSigned(int32_t &count, int32_t n)
    {
        count = static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(n));
    }
    TDateTime Today() const;

    QString m_fileName;
    const TClock &m_clock;
    TReport m_report;
    std::unique_ptr<QTimer> m_autosave;
    TDateTime m_day;
    TCounts m_session, m_today, m_total;
};

// The text of a day in stats.ini ("2026-03-14") and back; an unreadable text gives false.
// Reading also takes the short date format of the locale (by default the system's),
// a two-digit year counting in 2000 to 2099.
QString StatisticDayToText(TDateTime day);
bool StatisticDayFromText(const QString &text, TDateTime *day, const QLocale &locale = QLocale::system());
