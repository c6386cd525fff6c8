// SPDX-License-Identifier: GPL-3.0-or-later
// The session report on a large history: 1,000,000 sessions and 5,000,000 chat lines
// (CONVOWICK_BENCH_REPORT_SESSIONS changes the sessions; lines are always five times
// as many). The history is generated once into /tmp (one transaction, prepared
// statements) and its search index built once; both are kept for later runs, and the
// index's build time is reported from the run that built it.
//
//   Open        the report's query (no filter) and its first screen of 30 rows
//   Scroll      a screen of 30 rows at a far-away position (no cached window)
//   Search      a search's newest 100 matches, as the report lists them at once (First100),
//               and the whole list of matches, collected beside the window (WholeList):
//               an IP, a rare word (5,000 sessions), a common word (a quarter of them)
//   Memory      the heap the open report holds beyond an empty one (its keys and
//               windows, SQLite's page cache), after reading windows all over the list
#include "storage/searchindex.h"
#include "storage/sessiondb.h"
#include "storage/sessionreport.h"
#include "util/utils.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>

namespace {

int64_t SessionCount()
{
    if (const char *text = std::getenv("CONVOWICK_BENCH_REPORT_SESSIONS"))
        if (const long long n = std::atoll(text); n > 0)
            return n;
    return 1000000;
}

constexpr int kLinesPerChat = 20;
constexpr int kScreen = 30;

QString Folder()
{
    return QDir::temp().filePath(QStringLiteral("convowick-bench-report-%1").arg(SessionCount()));
}

QString DbPath()
{
    return QDir(Folder()).filePath(QStringLiteral("stats.db"));
}

std::string TimeStampOf(int64_t i, int64_t count)
{
    // Evenly over the last year, the newest last.
    const int64_t secondsBack = (count - i) * (365LL * 86400 / count);
    const int64_t day = secondsBack / 86400, second = 86400 - 1 - secondsBack % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "2026%02lld%02lld%02lld%02lld%02lld", 12 - (long long)(day / 31 % 12),
                  28 - (long long)(day % 28), (long long)(second / 3600), (long long)(second / 60 % 60),
                  (long long)(second % 60));
    return text;
}

// A vocabulary where a few words are common and most are rare.
std::string Word(std::mt19937 &rng)
{
    static const char *common[] = {"hello",  "order",    "parcel", "price",
                                   "thanks", "delivery", "please", "help"};
    std::uniform_int_distribution<int> pick(0, 99);
    const int p = pick(rng);
    if (p < 30)
        return common[p % 8];
    return "w" + std::to_string(std::uniform_int_distribution<int>(0, 49999)(rng));
}

void Check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

void Generate()
{
    QDir().mkpath(Folder());
    QFile::remove(DbPath());
    const auto start = std::chrono::steady_clock::now();
    sqlite3 *db = nullptr;
    Check(sqlite3_open(QFile::encodeName(DbPath()).constData(), &db), db);
    Check(sqlite3_exec(db, kCreateSessionsTable, nullptr, nullptr, nullptr), db);
    Check(sqlite3_exec(db, kCreateChatsTable, nullptr, nullptr, nullptr), db);
    Check(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *session = nullptr, *line = nullptr;
    Check(sqlite3_prepare_v2(
              db,
              "INSERT INTO sessionsTable(IP,COUNTRY,SESSION,s_refer,first_page,visits,CHATID,Secsonline,"
              "S_Timestamp,CHATNAME) VALUES (?,?,?,?,?,1,?,0,?,?)",
              -1, &session, nullptr),
          db);
    Check(sqlite3_prepare_v2(db, "INSERT INTO chatsTable VALUES (?,?,?,?)", -1, &line, nullptr), db);
    std::mt19937 rng(7);
    const int64_t count = SessionCount();
    const int64_t chatEvery = 4; // 5 lines per session on average
    static const char *countries[] = {"DE", "FR", "US", "GB", "RU", "IT"};
    static const char *names[] = {"Ann", "Bob", "Carla", "Dmitri", "Eve", "Farid", "Gina"};
    for (int64_t i = 0; i < count; ++i) {
        const std::string ip = "10." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) +
                               "." + std::to_string(i & 255);
        const std::string id = "sid" + std::to_string(i);
        const std::string ts = TimeStampOf(i, count);
        const std::string page = "http://shop.example/catalog/item" + std::to_string(i % 5000) + ".html";
        const int64_t chatId = i % chatEvery == 0 ? i / chatEvery + 1 : 0;
        const std::string name =
            chatId ? UrlEncode(std::string(names[i % 7]) + " " + Word(rng)) : std::string();
        sqlite3_reset(session);
        sqlite3_bind_text(session, 1, ip.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(session, 2, countries[i % 6], -1, SQLITE_STATIC);
        sqlite3_bind_text(session, 3, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(session, 4, i % 3 ? "search.example" : "Direct request", -1, SQLITE_STATIC);
        sqlite3_bind_text(session, 5, page.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(session, 6, chatId);
        sqlite3_bind_text(session, 7, ts.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(session, 8, name.c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(session), db);
        for (int k = 0; chatId && k < kLinesPerChat; ++k) {
            std::string text;
            for (int w = 0; w < 7; ++w)
                text += (w ? " " : "") + Word(rng);
            const std::string encoded = UrlEncode(text);
            sqlite3_reset(line);
            sqlite3_bind_int64(line, 1, chatId);
            sqlite3_bind_text(line, 2, k % 2 ? "operator" : name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 3, encoded.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 4, ts.c_str(), -1, SQLITE_TRANSIENT);
            Check(sqlite3_step(line), db);
        }
    }
    sqlite3_finalize(session);
    sqlite3_finalize(line);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "generated %lld sessions in %.1f s\n", (long long)count, seconds);
}

// The heap in use (freed memory kept by the allocator does not count).
double HeapMb()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// The history, generated and indexed once; the index's build time, from the run that built it.
TSessionDatabase &History(double *indexSeconds)
{
    static TSessionDatabase db;
    static double built = -1;
    if (!db.IsOpen()) {
        const QString marker = QDir(Folder()).filePath(QStringLiteral("index-seconds.txt"));
        if (!QFile::exists(marker) || !QFile::exists(DbPath()))
            Generate();
        db.DbOpenDatabase(DbPath());
        if (SearchIndexPendingRows(db.Database()) > 0) {
            const auto start = std::chrono::steady_clock::now();
            while (SearchIndexStep(db.Database(), 50000)) {
            }
            built = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::ofstream(marker.toStdString()) << built << "\n";
        } else {
            std::ifstream(marker.toStdString()) >> built;
        }
        std::fprintf(stderr, "search index of %lld sessions and their lines built once in %.1f s\n",
                     (long long)SessionCount(), built);
    }
    *indexSeconds = built;
    return db;
}

void ReadScreen(TSQLiteDatabase &db, TSessionReportQuery &query, int first, int rows)
{
    for (int i = first; i < first + rows && i < query.Count(); ++i)
        benchmark::DoNotOptimize(query.Row(db, i).Ip.size());
}

void BM_ReportOpenFirstScreen(benchmark::State &state)
{
    double indexSeconds = 0;
    TSQLiteDatabase &db = History(&indexSeconds).Database();
    for (auto _ : state) {
        TSessionReportQuery query;
        query.Run(db, {}, 0);
        ReadScreen(db, query, 0, kScreen);
    }
    state.counters["sessions"] = double(SessionCount());
    state.counters["index_build_s"] = indexSeconds;
}
BENCHMARK(BM_ReportOpenFirstScreen)->Unit(benchmark::kMillisecond);

void BM_ReportScrollAnywhere(benchmark::State &state)
{
    double indexSeconds = 0;
    TSQLiteDatabase &db = History(&indexSeconds).Database();
    TSessionReportQuery query;
    query.Run(db, {}, 0);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> position(0, query.Count() - kScreen);
    for (auto _ : state)
        ReadScreen(db, query, position(rng), kScreen);
}
BENCHMARK(BM_ReportScrollAnywhere)->Unit(benchmark::kMillisecond);

void BM_ReportSearchFirst100(benchmark::State &state, const char *typed)
{
    double indexSeconds = 0;
    TSQLiteDatabase &db = History(&indexSeconds).Database();
    TReportFilter filter;
    filter.Search = MakeSearchQuery(QString::fromLatin1(typed));
    int matches = 0;
    for (auto _ : state) {
        TSessionReportQuery query;
        query.RunNewest(db, filter, 0, 100);
        ReadScreen(db, query, 0, 100);
        matches = query.Count();
    }
    state.counters["listed"] = matches;
}
BENCHMARK_CAPTURE(BM_ReportSearchFirst100, ip, "10.3.7.21")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReportSearchFirst100, rare_word, "w4711")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReportSearchFirst100, common_word, "parcel")->Unit(benchmark::kMillisecond);

void BM_ReportSearchWholeList(benchmark::State &state, const char *typed)
{
    double indexSeconds = 0;
    TSQLiteDatabase &db = History(&indexSeconds).Database();
    TReportFilter filter;
    filter.Search = MakeSearchQuery(QString::fromLatin1(typed));
    int matches = 0;
    for (auto _ : state) {
        TSessionReportQuery query;
        query.Run(db, filter, 0);
        matches = query.Count();
    }
    state.counters["matches"] = matches;
}
BENCHMARK_CAPTURE(BM_ReportSearchWholeList, ip, "10.3.7.21")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReportSearchWholeList, rare_word, "w4711")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReportSearchWholeList, common_word, "parcel")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_ReportMemory(benchmark::State &state)
{
    double indexSeconds = 0;
    TSQLiteDatabase &db = History(&indexSeconds).Database();
    double extra = 0;
    for (auto _ : state) {
        const double before = HeapMb();
        TSessionReportQuery query;
        query.Run(db, {}, 0);
        for (int i = 0; i < query.Count(); i += query.Count() / 20)
            ReadScreen(db, query, i, kScreen); // windows all over the list
        extra = HeapMb() - before;
    }
    state.counters["extra_MB"] = extra;
}
BENCHMARK(BM_ReportMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
