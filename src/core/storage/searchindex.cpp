// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/searchindex.h"

#include "storage/sqlitetable3.h"
#include "util/codepage.h"
#include "util/utils.h"

#include <QRegularExpression>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>

namespace {

// clang-format off
// A session's text: what the report shows of it. The function decodes each argument
// and joins them with blanks.
#define SESSION_TEXT(r) "convowick_search_text(" r ".IP," r ".COUNTRY," r ".s_refer," r ".first_page," r ".CHATNAME)"
#define PHRASE_TEXT(r) "convowick_search_text(" r ".AUTHOR," r ".PHRASE)"

// Rows with a rowid in (pending_from, pending_to] are not indexed yet; every other row
// is. The update trigger must not take back what was never put in.
const char *const kCreate[] = {
    "CREATE VIRTUAL TABLE sessionsSearch USING fts5(body, content='', tokenize='unicode61 remove_diacritics 2')",
    "CREATE VIRTUAL TABLE chatsSearch USING fts5(body, content='', tokenize='unicode61 remove_diacritics 2')",
    "CREATE TABLE IF NOT EXISTS searchIndexState (name TEXT PRIMARY KEY, pending_from INTEGER, pending_to "
    "INTEGER)",
    "INSERT OR REPLACE INTO searchIndexState VALUES "
    "('sessions', 0, (SELECT IFNULL(MAX(rowid),0) FROM sessionsTable)), "
    "('chats', 0, (SELECT IFNULL(MAX(rowid),0) FROM chatsTable))",
    // The chat id and name are written again with every poll of a chat: only a change
    // of an indexed text touches the index.
    "CREATE TRIGGER sessionsSearch_update AFTER UPDATE ON sessionsTable "
    "WHEN (old.CHATNAME IS NOT new.CHATNAME OR old.IP IS NOT new.IP OR old.COUNTRY IS NOT new.COUNTRY "
    "OR old.s_refer IS NOT new.s_refer OR old.first_page IS NOT new.first_page) "
    "AND NOT EXISTS (SELECT 1 FROM searchIndexState WHERE name='sessions' "
    "AND old.rowid > pending_from AND old.rowid <= pending_to) BEGIN "
    "INSERT INTO sessionsSearch(sessionsSearch, rowid, body) VALUES ('delete', old.rowid, " SESSION_TEXT("old") "); "
    "INSERT INTO sessionsSearch(rowid, body) VALUES (new.rowid, " SESSION_TEXT("new") "); END",
    "CREATE TRIGGER chatsSearch_insert AFTER INSERT ON chatsTable BEGIN "
    "INSERT INTO chatsSearch(rowid, body) VALUES (new.rowid, " PHRASE_TEXT("new") "); END",
};

// Saved sessions are indexed by their saver (see IndexSavedSessions), a poll's at once:
// a trigger would index them one by one, and FTS5 writes its pending terms at every
// statement of a transaction, which made each save cost several times its row. Files
// from before keep that trigger until they are opened for writing.
const char *const kSessionInsertTrigger = "sessionsSearch_insert";

// Index the rows whose rowids are in (?, ?]: the saver's batch, or a step of the build.
const char *const kStepSessions = "INSERT INTO sessionsSearch(rowid, body) SELECT rowid, " SESSION_TEXT(
    "s") " FROM sessionsTable s WHERE rowid > ? AND rowid <= ?";
const char *const kStepChats = "INSERT INTO chatsSearch(rowid, body) SELECT rowid, " PHRASE_TEXT(
    "c") " FROM chatsTable c WHERE rowid > ? AND rowid <= ?";
// clang-format on

void SearchText(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    std::string joined;
    for (int i = 0; i < argc; ++i) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[i]));
        if (!text)
            continue;
        const std::string decoded = UrlDecodeOnce(text);
        if (!joined.empty())
            joined += ' ';
        joined += FromCodePage(decoded).toStdString();
    }
    sqlite3_result_text(context, joined.data(), int(joined.size()), SQLITE_TRANSIENT);
}

struct TPending
{
    int64_t From = 0;
    int64_t To = 0;
};

TPending Pending(TSQLiteDatabase &db, const char *name)
{
    TSQLiteStatement &st = db.Prepare("SELECT pending_from, pending_to FROM searchIndexState WHERE name=?");
    st.BindAll(name);
    TPending p;
    if (st.Step()) {
        p.From = st.ColumnInt64(0);
        p.To = st.ColumnInt64(1);
    }
    st.Reset();
    return p;
}

// Indexes up to budget rows of one table; returns how many rowids it passed.
int64_t StepTable(TSQLiteDatabase &db, const char *name, const char *sql, int64_t budget)
{
    const TPending p = Pending(db, name);
    if (p.From >= p.To || budget <= 0)
        return 0;
    const int64_t upto = std::min(p.To, p.From + budget);
    db.ExecSQL(sql, p.From, upto);
    db.ExecSQL("UPDATE searchIndexState SET pending_from=? WHERE name=?", upto, name);
    return upto - p.From;
}

} // namespace

void RegisterSearchFunctions(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "convowick_search_text", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               &SearchText, nullptr, nullptr, nullptr);
}

bool HasSearchIndex(TSQLiteDatabase &db)
{
    return db.TableExists("sessionsSearch") && db.TableExists("chatsSearch") &&
           db.TableExists("searchIndexState");
}

bool SessionsNeedIndexing(TSQLiteDatabase &db)
{
    TSQLiteStatement &st = db.Prepare("SELECT 1 FROM sqlite_master WHERE type='trigger' AND name=?");
    st.BindAll(kSessionInsertTrigger);
    const bool trigger = st.Step();
    st.Reset();
    return !trigger && HasSearchIndex(db);
}

int64_t LastSessionRowid(TSQLiteDatabase &db)
{
    TSQLiteStatement &st = db.Prepare("SELECT IFNULL(MAX(rowid),0) FROM sessionsTable");
    const int64_t last = st.Step() ? st.ColumnInt64(0) : 0;
    st.Reset();
    return last;
}

void IndexSavedSessions(TSQLiteDatabase &db, int64_t after, int64_t upTo)
{
    db.ExecSQL(kStepSessions, after, upTo);
}

void PrepareSearchIndex(TSQLiteDatabase &db)
{
    if (HasSearchIndex(db)) {
        db.ExecSQL(std::string("DROP TRIGGER IF EXISTS ") + kSessionInsertTrigger);
        return;
    }
    db.BeginTransaction();
    try {
        for (const char *sql : kCreate)
            TSQLiteStatement(db.Handle(), sql).Execute();
        db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
}

int64_t SearchIndexPendingRows(TSQLiteDatabase &db)
{
    if (!HasSearchIndex(db))
        return 0;
    const TPending s = Pending(db, "sessions");
    const TPending c = Pending(db, "chats");
    return std::max<int64_t>(0, s.To - s.From) + std::max<int64_t>(0, c.To - c.From);
}

bool SearchIndexStep(TSQLiteDatabase &db, int maxRows)
{
    if (db.IsTransactionOpen())
        return true;
    db.BeginTransaction();
    try {
        const int64_t done = StepTable(db, "sessions", kStepSessions, maxRows);
        StepTable(db, "chats", kStepChats, maxRows - done);
        db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
    return SearchIndexPendingRows(db) > 0;
}

void ClearSearchIndex(TSQLiteDatabase &db)
{
    if (!HasSearchIndex(db))
        return;
    db.ExecSQL("INSERT INTO sessionsSearch(sessionsSearch) VALUES ('delete-all')");
    db.ExecSQL("INSERT INTO chatsSearch(chatsSearch) VALUES ('delete-all')");
    db.ExecSQL("UPDATE searchIndexState SET pending_from=0, pending_to=0");
}

std::string MakeSearchQuery(const QString &typed)
{
    std::string query;
    for (const QString &word : typed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // A word of separators alone (".", "-") holds no token: FTS5 would refuse it.
        if (!std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        QString quoted = word;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        if (!query.empty())
            query += ' ';
        query += '"' + quoted.toStdString() + "\"*";
    }
    return query;
}
