// SPDX-License-Identifier: GPL-3.0-or-later
// The chat window's look-up of a returning visitor's earlier chats, on a history of
// 1,000,000 sessions and 5,000,000 chat lines. The history is generated once (about half
// a minute, one transaction, prepared statements) into /tmp and reused by later runs.
//
// Visitors: 200,000 addresses with five sessions each on average; one session in five
// has a chat of 25 lines. One address behind a shared gateway carries 5,000 sessions and
// 1,000 chats: the window still shows only the latest 20.
#include "storage/earlierchats.h"

#include "util/utils.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <string>

namespace {

constexpr int64_t kSessions = 1000000;
constexpr int kLinesPerChat = 25;
constexpr int kChatEvery = 5; // 200,000 chats, 5,000,000 lines
constexpr int64_t kAddresses = 200000;
constexpr int kGatewaySessions = 5000;
const char *const kGatewayIp = "10.255.255.1";
const char *const kFile = "/tmp/convowick-bench-earlierchats-v1.db";

std::string IpOf(int64_t i)
{
    if (i < kGatewaySessions)
        return kGatewayIp;
    const int64_t a = i % kAddresses;
    return "10." + std::to_string(a >> 16) + "." + std::to_string((a >> 8) & 255) + "." +
           std::to_string(a & 255);
}

std::string TimeStampOf(int64_t i)
{
    // One session a minute from 2025 on (the day count stays within 28-day months).
    const int64_t minutes = i, day = minutes / 1440;
    char text[32];
    std::snprintf(text, sizeof text, "%04lld%02lld%02lld%02lld%02lld00",
                  2025 + static_cast<long long>(day / 336), 1 + static_cast<long long>(day / 28 % 12),
                  1 + static_cast<long long>(day % 28), static_cast<long long>(minutes / 60 % 24),
                  static_cast<long long>(minutes % 60));
    return text;
}

void Check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void Generate(const std::string &file)
{
    std::remove(file.c_str());
    sqlite3 *db = nullptr;
    Check(sqlite3_open(file.c_str(), &db), db);
    Check(
        sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr),
        db);
    Check(sqlite3_exec(db, kCreateSessionsTable, nullptr, nullptr, nullptr), db);
    Check(sqlite3_exec(db, kCreateChatsTable, nullptr, nullptr, nullptr), db);
    sqlite3_stmt *session = nullptr, *line = nullptr;
    Check(sqlite3_prepare_v2(
              db,
              "INSERT INTO sessionsTable(IP,SESSION,S_Refer,visits,CHATID,Secsonline,S_Timestamp,"
              "CHATNAME,COUNTRY,first_page) VALUES (?,?,'Direct request',1,?,0,?,?,'DE','http://s/')",
              -1, &session, nullptr),
          db);
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO chatsTable(CHATID,AUTHOR,PHRASE,PHRASETIMESTAMP) VALUES (?,?,?,?)",
                             -1, &line, nullptr),
          db);
    std::mt19937 rng(7);
    for (int64_t i = 0; i < kSessions; ++i) {
        const std::string ip = IpOf(i), sid = "s" + std::to_string(i), ts = TimeStampOf(i);
        const bool chat = i % kChatEvery == 0;
        const int chatId = chat ? static_cast<int>(i / kChatEvery + 1) : 0;
        sqlite3_bind_text(session, 1, ip.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(session, 2, sid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(session, 3, chatId);
        sqlite3_bind_text(session, 4, ts.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(session, 5, chat ? "Visitor+" : "", -1, SQLITE_STATIC);
        Check(sqlite3_step(session), db);
        sqlite3_reset(session);
        for (int k = 0; chat && k < kLinesPerChat; ++k) {
            const std::string text = "Line+" + std::to_string(k) + "+of+chat+" + std::to_string(chatId) +
                                     "+" + std::string(rng() % 60, 'x');
            const std::string at = ts.substr(0, 12) + (k < 10 ? "0" : "") + std::to_string(k);
            sqlite3_bind_int(line, 1, chatId);
            sqlite3_bind_text(line, 2, k % 2 ? "demo" : "Visitor+", -1, SQLITE_STATIC);
            sqlite3_bind_text(line, 3, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 4, at.c_str(), -1, SQLITE_TRANSIENT);
            Check(sqlite3_step(line), db);
            sqlite3_reset(line);
        }
    }
    sqlite3_finalize(session);
    sqlite3_finalize(line);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    // The console's own opening adds its indexes (faster after the rows than before).
    TSessionDatabase console;
    console.DbOpenDatabase(QString::fromStdString(file));
    console.Database().ExecSQL("PRAGMA user_version=1");
}

// The generated history, made when missing or unfinished.
const QString &History()
{
    static const QString file = [] {
        bool ready = false;
        if (QFile::exists(QString::fromLatin1(kFile))) {
            TSessionDatabase db;
            db.DbOpenDatabase(QString::fromLatin1(kFile));
            ready = db.Database().GetTable("PRAGMA user_version").FieldAsInteger("user_version") == 1;
        }
        if (!ready)
            Generate(kFile);
        return QString::fromLatin1(kFile);
    }();
    return file;
}

// A returning visitor: the session id of a session with a chat, and its address.
TVisitorKey Returning(int64_t i)
{
    return TVisitorKey{IpOf(i), "s" + std::to_string(i), 0};
}

// What the window asks when it opens: the count of earlier chats, with its own
// connection (opening it included).
void BM_EarlierChatsCountOnOpening(benchmark::State &state)
{
    const QString &file = History();
    int64_t i = 123455;
    for (auto _ : state) {
        i = (i + 7919 * kChatEvery) % kSessions;
        const TEarlierChatsResult r = LookupEarlierChats(file, Returning(i), false);
        benchmark::DoNotOptimize(r.Count);
    }
}
BENCHMARK(BM_EarlierChatsCountOnOpening)->Unit(benchmark::kMillisecond);

// "Earlier chats": the count, the latest 20 chats and all their lines.
void BM_EarlierChatsWithLines(benchmark::State &state)
{
    const QString &file = History();
    int64_t i = 123455;
    for (auto _ : state) {
        i = (i + 7919 * kChatEvery) % kSessions;
        const TEarlierChatsResult r = LookupEarlierChats(file, Returning(i + kGatewaySessions), true);
        benchmark::DoNotOptimize(r.Chats.size());
    }
}
BENCHMARK(BM_EarlierChatsWithLines)->Unit(benchmark::kMillisecond);

// The worst visitor: behind a gateway shared by 5,000 sessions and 1,000 chats.
void BM_EarlierChatsSharedGateway(benchmark::State &state)
{
    const QString &file = History();
    for (auto _ : state) {
        const TEarlierChatsResult r = LookupEarlierChats(file, TVisitorKey{kGatewayIp, "s17", 0}, true);
        if (r.Count < 1000)
            state.SkipWithError("gateway chats missing");
        benchmark::DoNotOptimize(r.Chats.size());
    }
}
BENCHMARK(BM_EarlierChatsSharedGateway)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
