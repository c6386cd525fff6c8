// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the traffic report shows: the nine counts of the statistics as texts, and the
// sessions and chats per day of the last days from the session database.
#include "util/datetime.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class TSQLiteDatabase;
class TStatistic;

enum class TTrafficGroup { Session = 1, Today = 2, Total = 3 };

// The three rows of a group: "Traffic:", "Chats:", "Online time:" and their values
// (traffic through formatFileSize, online time through SecondToTimeExtended). The
// today counts are read through their getters, so a new day shows zeros.
struct TTrafficCell
{
    QString Label;
    QString Value;
};
std::array<TTrafficCell, 3> TrafficReportCells(TStatistic &statistic, TTrafficGroup group);

struct TDailyCount
{
    TDateTime Day; // local midnight
    int Visitors = 0;
    int Chats = 0;
};
// Sessions recorded and sessions with a chat on each of the days local days up to
// today (oldest first, a day without sessions counted 0).
std::vector<TDailyCount> LoadDailyCounts(TSQLiteDatabase &db, TDateTime today, int days,
                                         int32_t serverTimeOffset);
