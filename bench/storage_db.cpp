// SPDX-License-Identifier: GPL-3.0-or-later
// Session database saves on a large history: 100,000 sessions and 500,000 phrases by
// default, so that `make bench` stays short; CONVOWICK_BENCH_DB_SESSIONS=1000000 gives
// the full-size history of 1,000,000 sessions and 5,000,000 phrases (phrases are always
// five times the sessions). The history is generated once into /tmp and copied into a
// temporary folder for each run, so every run starts from the same file.
//
// A save "alone" commits its own transaction, so the disk's sync dominates it; "InBatch"
// is a save inside one poll's batch, as the update cycle makes them.
#include "storage/sessiondb.h"

#include "model/sessions.h"
#include "util/utils.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The history's size is read from CONVOWICK_BENCH_DB_SESSIONS. A missing, zero, negative or
// non-numeric value (atoll gives 0) falls back to 100,000.
int64_t SessionCount()
{
    if (const char *text = std::getenv("CONVOWICK_BENCH_DB_SESSIONS")) {
        const long long n = std::atoll(text);
        if (n > 0)
            return n;
    }
    return 100000;
}

// With one chat for every tenth session, 50 lines per chat gives five phrases per session: 100,000
// sessions make 10,000 chats and 500,000 phrases.
constexpr int kPhrasesPerChat = 50;

std::string TimeStampOf(int64_t i)
{
    // One session every 30 seconds, counted back from the end of 2026.
    const int64_t secondsBack = i * 30;
    // A calendar of twelve 28-day months, counted back from the last second of the last day. For
    // example, i = 2880 is 86,400 seconds back, which gives day 1 and second 86,399, so day of
    // month 27 of month 12 at 235959. The text is fourteen digits, year first.
    const int64_t day = secondsBack / 86400, second = 86400 - 1 - secondsBack % 86400;
    const int64_t month = 12 - (day / 28) % 12, dayOfMonth = 28 - day % 28;
    const int64_t year = 2026 - day / (28 * 12);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld%02lld%02lld%02lld%02lld%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(dayOfMonth),
                  static_cast<long long>(second / 3600), static_cast<long long>(second / 60 % 60),
                  static_cast<long long>(second % 60));
    return text;
}

std::string SessionIdOf(int64_t i)
{
    char text[48];
    // The index is zero-padded to twelve digits between fixed text, so each i up to twelve digits
    // gets a distinct id.
    std::snprintf(text, sizeof text, "f3a9%012lld7c1e0b5d9a2c", static_cast<long long>(i));
    return text;
}

TDbSessionRow SessionRow(int64_t i)
{
    TDbSessionRow row;
    // Derived fields repeat with i. The last two address parts are i / 256 % 256 and i % 256 (i =
    // 300 gives 1 and 44), the referrer is a direct request only for every third row, and visits
    // run from 1 to 7.
    row.Ip = "192.168." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
    row.SessionId = SessionIdOf(i);
    row.Refer = i % 3 ? "www.google.com" : "Direct request";
    row.Visits = static_cast<int32_t>(i % 7 + 1);
    row.TimeStamp = TimeStampOf(i);
    row.Country = i % 2 ? "DE" : "US";
    row.FirstPage = "http://www.example.com/catalogue/item" + std::to_string(i % 5000) + ".html";
    return row;
}

// The model's session for row i, as the update reader hands it over.
std::unique_ptr<TSession> SessionOf(int64_t i)
{
    // Built from the same row as the generated history, so for an i below Sessions() the session
    // carries the same id, address and start time as stored row i.
    const TDbSessionRow row = SessionRow(i);
    auto session = std::make_unique<TSession>(row.SessionId);
    session->Ip = row.Ip;
    session->Country = row.Country;
    session->ReferrerHost = row.Refer;
    session->Visits = row.Visits;
    session->StartTime = TimeStampToDateTime(row.TimeStamp, 0);
    session->AddPage(std::make_unique<TPage>(row.FirstPage, session->StartTime, "0"));
    return session;
}

TDbPhraseRow PhraseRow(int64_t chat, int64_t k)
{
    return {static_cast<int32_t>(chat + 1), k % 2 ? "operator1" : "Visitor+" + std::to_string(chat),
            "Hello%2C+this+is+line+" + std::to_string(k) + "+of+our+chat+about+the+order",
            TimeStampOf(chat * 10 + k)};
}

void Generate(const QString &fileName, int64_t sessions)
{
    const auto start = std::chrono::steady_clock::now();
    // The history is written to a .part file and renamed only once complete, so a run cut short
    // never leaves a file that the exists check in THistory would accept.
    const QString partial = fileName + QStringLiteral(".part");
    QFile::remove(partial);
    {
        TSQLiteDatabase db(QFile::encodeName(partial).toStdString());
        // With no journal and no sync, a crash can only spoil the .part file, and generation stays
        // fast.
        db.ExecSQL("PRAGMA journal_mode=OFF");
        db.ExecSQL("PRAGMA synchronous=OFF");
        db.ExecSQL(kCreateSessionsTable);
        db.ExecSQL(kCreateChatsTable);
        db.BeginTransaction();
        // One chat per ten sessions, where chat c goes to session 10·c. For a count that is not a
        // multiple of ten, the check below leaves the tail without chats: 25 sessions give 2
        // chats, and session 20 gets none.
        const int64_t chats = sessions * 5 / kPhrasesPerChat;
        TSQLiteStatement &session = db.Prepare(
            "INSERT INTO "
            "sessionsTable(IP,SESSION,s_refer,visits,CHATID,Secsonline,S_Timestamp,CHATNAME,COUNTRY,"
            "first_page) VALUES (?,?,?,?,?,0,?,?,?,?)");
        for (int64_t i = 0; i < sessions; ++i) {
            const TDbSessionRow row = SessionRow(i);
            // Every tenth session has a chat.
            const bool chat = i % 10 == 0 && i / 10 < chats;
            session.BindAll(row.Ip, row.SessionId, row.Refer, row.Visits, chat ? i / 10 + 1 : 0,
                            row.TimeStamp, chat ? "Visitor+" + std::to_string(i / 10) : std::string(),
                            row.Country, row.FirstPage);
            session.Execute();
        }
        TSQLiteStatement &phrase =
            db.Prepare("INSERT INTO chatsTable(CHATID,AUTHOR,PHRASE,PHRASETIMESTAMP) VALUES (?,?,?,?)");
        for (int64_t c = 0; c < chats; ++c)
            for (int64_t k = 0; k < kPhrasesPerChat; ++k) {
                const TDbPhraseRow row = PhraseRow(c, k);
                phrase.BindAll(row.ChatId, row.Author, row.Phrase, row.TimeStamp);
                phrase.Execute();
            }
        // All rows go in a single transaction. The braces close this connection before the file is
        // reopened below and renamed.
        db.Commit();
    }
    {
        TSessionDatabase db; // adds the indexes
        db.DbOpenDatabase(partial);
    }
    QFile::remove(fileName);
    QFile::rename(partial, fileName);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "generated %lld sessions and %lld phrases in %.1f s\n",
                 static_cast<long long>(sessions), static_cast<long long>(sessions * 5), seconds);
}

// The history for this process: a private copy of the cached file.
class THistory
{
public:
    static THistory &Get()
    {
        static THistory history;
        return history;
    }
    TSessionDatabase &Db() { return m_db; }
    int64_t Sessions() const { return m_sessions; }
    int64_t NextNew() { return m_next++; }

private:
    // m_next starts a billion above the history, so every new session or phrase index lies past
    // the generated ones. It is initialised from m_sessions, which works because m_sessions is
    // declared first.
    THistory() : m_sessions(SessionCount()), m_next(m_sessions + 1000000000)
    {
        const QString cache =
            QDir::temp().filePath(QStringLiteral("convowick-bench-stats-%1.db").arg(m_sessions));
        if (!QFileInfo::exists(cache))
            Generate(cache, m_sessions);
        // Each process works on its own copy, so the saves below never change the cached file and
        // every run starts from the same history.
        const QString copy = m_dir.filePath(QStringLiteral("db/stats.db"));
        QDir().mkpath(QFileInfo(copy).absolutePath());
        if (!QFile::copy(cache, copy)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(cache));
            std::exit(1);
        }
        m_db.DbOpenDatabase(copy);
        // For comparison only: CONVOWICK_BENCH_JOURNAL=DELETE shows what the rollback
        // journal would cost; the console keeps a write-ahead log.
        if (const char *mode = std::getenv("CONVOWICK_BENCH_JOURNAL"))
            m_db.Database().GetTable("PRAGMA journal_mode=" + std::string(mode));
    }
    // m_dir is declared before m_db, so the database is closed before the temporary folder is
    // deleted.
    QTemporaryDir m_dir;
    int64_t m_sessions;
    int64_t m_next;
    TSessionDatabase m_db;
};

void BM_DbSaveSession_Known(benchmark::State &state)
{
    // A thousand known sessions, picked with a fixed seed, are built before the loop so that only
    // the saves are timed. They are reused in turn, and each save must return false.
    THistory &h = THistory::Get();
    std::mt19937_64 random(1);
    std::vector<std::unique_ptr<TSession>> known;
    for (int i = 0; i < 1000; ++i)
        known.push_back(SessionOf(static_cast<int64_t>(random() % h.Sessions())));
    size_t next = 0;
    for (auto _ : state) {
        if (h.Db().DbSaveSession(*known[next++ % known.size()]))
            state.SkipWithError("a known session was stored again");
    }
}
BENCHMARK(BM_DbSaveSession_Known)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DbSaveSession_New(benchmark::State &state)
{
    // NextNew gives an index that no earlier save used. It is shared by all benchmarks in the
    // process through the single history, so each save is a new session.
    THistory &h = THistory::Get();
    for (auto _ : state) {
        if (!h.Db().DbSaveSession(*SessionOf(h.NextNew())))
            state.SkipWithError("a new session was not stored");
    }
}
BENCHMARK(BM_DbSaveSession_New)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DbSavePhrase_New(benchmark::State &state)
{
    THistory &h = THistory::Get();
    // Static, so later calls of this function continue the sequence instead of repeating the same
    // chats.
    static std::mt19937_64 random(2);
    const int64_t chats = h.Sessions() * 5 / kPhrasesPerChat;
    for (auto _ : state) {
        if (!h.Db().DbSavePhrase(PhraseRow(static_cast<int64_t>(random() % chats), h.NextNew())))
            state.SkipWithError("a new phrase was not stored");
    }
}
BENCHMARK(BM_DbSavePhrase_New)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same saves inside a poll's batch: what one save costs the update cycle.
void BM_DbSaveSession_New_InBatch(benchmark::State &state)
{
    THistory &h = THistory::Get();
    // The batch spans the whole loop and is committed after it, so the commit's sync falls outside
    // the per-save time.
    TDbBatch batch(h.Db());
    for (auto _ : state) {
        if (!h.Db().DbSaveSession(*SessionOf(h.NextNew())))
            state.SkipWithError("a new session was not stored");
    }
    batch.Commit();
}
BENCHMARK(BM_DbSaveSession_New_InBatch)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DbSavePhrase_New_InBatch(benchmark::State &state)
{
    THistory &h = THistory::Get();
    static std::mt19937_64 random(4);
    const int64_t chats = h.Sessions() * 5 / kPhrasesPerChat;
    TDbBatch batch(h.Db());
    for (auto _ : state) {
        if (!h.Db().DbSavePhrase(PhraseRow(static_cast<int64_t>(random() % chats), h.NextNew())))
            state.SkipWithError("a new phrase was not stored");
    }
    batch.Commit();
}
BENCHMARK(BM_DbSavePhrase_New_InBatch)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Rewrites the chat id and name of a random stored session, found by its generated id and
// timestamp; the result is not checked.
void BM_DbUpdateSessionChatId(benchmark::State &state)
{
    THistory &h = THistory::Get();
    std::mt19937_64 random(5);
    for (auto _ : state) {
        const int64_t i = static_cast<int64_t>(random() % h.Sessions());
        h.Db().DbUpdateSessionChatId(SessionIdOf(i), TimeStampOf(i), 77, "Visitor+Anna");
    }
}
BENCHMARK(BM_DbUpdateSessionChatId)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DbSavePhrase_Known(benchmark::State &state)
{
    THistory &h = THistory::Get();
    std::mt19937_64 random(3);
    const int64_t chats = h.Sessions() * 5 / kPhrasesPerChat;
    for (auto _ : state) {
        const int64_t chat = static_cast<int64_t>(random() % chats);
        // Both the chat and the line lie inside the generated history, so each phrase already
        // exists and the save must return false.
        if (h.Db().DbSavePhrase(PhraseRow(chat, static_cast<int64_t>(random() % kPhrasesPerChat))))
            state.SkipWithError("a known phrase was stored again");
    }
}
BENCHMARK(BM_DbSavePhrase_Known)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The first poll after login with 1,000 visitors: 1,000 new sessions in one batch.
void BM_PollBatch_1000NewSessions(benchmark::State &state)
{
    // Each iteration is one poll's worth of work: 1,000 new sessions and one commit, all of it
    // timed.
    THistory &h = THistory::Get();
    for (auto _ : state) {
        TDbBatch batch(h.Db());
        for (int i = 0; i < 1000; ++i)
            h.Db().DbSaveSession(*SessionOf(h.NextNew()));
        batch.Commit();
    }
}
BENCHMARK(BM_PollBatch_1000NewSessions)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
