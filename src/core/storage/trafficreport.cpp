// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/trafficreport.h"

#include "storage/sqlitetable3.h"
#include "storage/statistics.h"
#include "util/codepage.h"
#include "util/utils.h"

std::array<TTrafficCell, 3> TrafficReportCells(TStatistic &statistic, TTrafficGroup group)
{
    uint32_t traffic = 0;
    int32_t chats = 0;
    uint32_t time = 0;
    // A value outside the three groups matches no case and leaves all three counts at 0.
    switch (group) {
    case TTrafficGroup::Session:
        traffic = statistic.GetSessionTraffic();
        chats = statistic.GetSessionChats();
        time = statistic.GetSessionTime();
        break;
    case TTrafficGroup::Today:
        // The today getters run the day check, so a report opened after midnight shows zeros and
        // moves the statistic to the new day.
        traffic = statistic.GetTodayTraffic();
        chats = statistic.GetTodayChats();
        time = statistic.GetTodayTime();
        break;
    case TTrafficGroup::Total:
        traffic = statistic.GetTotalTraffic();
        chats = statistic.GetTotalChats();
        time = statistic.GetTotalTime();
        break;
    }
    return {{
        {QStringLiteral("Traffic:"), FromCodePage(formatFileSize(traffic))},
        {QStringLiteral("Chats:"), QString::number(chats)},
        {QStringLiteral("Online time:"), FromCodePage(SecondToTimeExtended(time))},
    }};
}

std::vector<TDailyCount> LoadDailyCounts(TSQLiteDatabase &db, TDateTime today, int days,
                                         int32_t serverTimeOffset)
{
    const TDateTime::Parts p = today.Decode();
    const TDateTime midnight = TDateTime::FromParts(p.year, p.month, p.day);
    std::vector<TDailyCount> counts;
    // A zero or negative day count returns the empty vector before any statement is prepared.
    if (days <= 0)
        return counts;
    // One range query per day over the time-stamp index: the day's bounds are local
    // midnights turned into the server's clock, as the report's date filter does.
    TSQLiteStatement &st = db.Prepare("SELECT COUNT(*), IFNULL(SUM(CHATID<>0),0) FROM sessionsTable "
                                      "WHERE S_Timestamp>=? AND S_Timestamp<?");
    // Counting i down from days - 1 puts the oldest day first: days = 3 on 14 March yields 12, 13
    // and 14 March.
    for (int i = days - 1; i >= 0; --i) {
        TDailyCount count;
        count.Day = midnight.AddSeconds(-int64_t(i) * 86400);
        const TDateTime::Parts d = count.Day.Decode();
        const TDateTime day = TDateTime::FromParts(d.year, d.month, d.day);
        // The bounds are half-open, from the day's midnight up to but not including the next one,
        // so a session stamped exactly at midnight counts once, for the day that starts there.
        st.BindAll(DateTimeToTimeStamp(day, serverTimeOffset),
                   DateTimeToTimeStamp(day.AddSeconds(86400), serverTimeOffset));
        // COUNT(*) counts the day's sessions and SUM(CHATID<>0) those with a nonzero CHATID. SUM
        // over no rows is NULL, which IFNULL turns into 0. If no row comes back, both counts stay
        // 0.
        if (st.Step()) {
            count.Visitors = int(st.ColumnInt64(0));
            count.Chats = int(st.ColumnInt64(1));
        }
        // The statement is the connection's cached one, reused for every day; Reset ends this
        // day's read before the next BindAll.
        st.Reset();
        counts.push_back(count);
    }
    return counts;
}
