// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/sessiondb.h"

#include "storage/profile.h"
#include "storage/searchindex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include <sqlite3.h>

#include <cstdint>

Q_LOGGING_CATEGORY(lcSessionDb, "convowick.storage.db")

const char *const kCreateSessionsTable =
    "CREATE TABLE sessionsTable ([IP] VARCHAR(20), [COUNTRY] VARCHAR(20), [SESSION] VARCHAR(255), "
    "[s_refer] VARCHAR(255), [first_page] VARCHAR(255), [visits] INTEGER ,[CHATID] INTEGER,"
    "[Secsonline] INTEGER,[S_Timestamp] VARCHAR(20), [CHATNAME] VARCHAR(255));";

const char *const kCreateChatsTable = "CREATE TABLE chatsTable ([CHATID] INTEGER, [AUTHOR] VARCHAR(255), "
                                      "[PHRASE] VARCHAR(255), [PHRASETIMESTAMP] VARCHAR(20));";

namespace {

// Look-ups of the saves (a session by id and time stamp, a phrase by chat) and of the
// report (sessions by time stamp) must not scan a history of millions of rows.
const char *const kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS sessionsTable_session ON sessionsTable(SESSION, S_Timestamp)",
    "CREATE INDEX IF NOT EXISTS sessionsTable_timestamp ON sessionsTable(S_Timestamp)",
    "CREATE INDEX IF NOT EXISTS chatsTable_chatid ON chatsTable(CHATID, PHRASETIMESTAMP)",
    // The report's search finds sessions by the chat of a matching line.
    "CREATE INDEX IF NOT EXISTS sessionsTable_chatid ON sessionsTable(CHATID)",
    // A returning visitor's earlier chats are found by address.
    "CREATE INDEX IF NOT EXISTS sessionsTable_ip ON sessionsTable(IP, CHATID)",
};

const char *const kFindSession = "SELECT 1 FROM sessionsTable WHERE SESSION=? AND S_Timestamp=? LIMIT 1";
const char *const kInsertSession =
    "INSERT INTO SessionsTable(IP,Session,S_Refer,visits,chatid,secsonline,s_timestamp,chatname,country,"
    "first_page) VALUES (?,?,?,?,0,0,?,'',?,?)";
const char *const kFindPhrase =
    "SELECT 1 FROM chatsTable WHERE CHATID=? AND PHRASETIMESTAMP=? AND PHRASE=? LIMIT 1";
const char *const kInsertPhrase =
    "INSERT INTO chatsTable(CHATID,AUTHOR,PHRASE,PHRASETIMESTAMP) VALUES (?,?,?,?)";
const char *const kUpdateChat =
    "UPDATE SessionsTable SET chatid=?,chatname=? WHERE Session=? AND s_timestamp=?";

bool Exists(TSQLiteDatabase &db, const char *sql, auto &&...args)
{
    TSQLiteStatement &statement = db.Prepare(sql);
    statement.BindAll(args...);
    const bool found = statement.Step();
    statement.Reset();
    return found;
}

} // namespace

std::string CStyleEscape(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case 7:
            out += "\\a";
            break;
        case 8:
            out += "\\b";
            break;
        case 9:
            out += "\\t";
            break;
        case 10:
            out += "\\n";
            break;
        case 11:
            out += "\\v";
            break;
        case 12:
            out += "\\f";
            break;
        case 13:
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 32) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

TSessionDatabase::TSessionDatabase() = default;

TSessionDatabase::~TSessionDatabase()
{
    Close();
}

void TSessionDatabase::Close()
{
    m_db.reset(); // rolls back an open transaction
    m_batchDepth = 0;
    m_indexSessions = false;
    m_unindexedAfter = -1;
}

TSQLiteDatabase &TSessionDatabase::Require()
{
    if (!m_db)
        throw ESQLiteException("Database is not open");
    return *m_db;
}

TSQLiteDatabase &TSessionDatabase::Database()
{
    return Require();
}

void TSessionDatabase::DbOpenDatabase(const QString &fileName)
{
    Close();
    const std::string nativeName = QFile::encodeName(fileName).toStdString();
    if (!MakePrivateFolder(QFileInfo(fileName).absolutePath()))
        throw ESQLiteException("Failed to open database \"" + nativeName + "\" : cannot create its folder");
    // Visitor addresses, referrers and transcripts are for the operator only. The file
    // is made private before SQLite writes its first page; SQLite gives its -wal, -shm
    // and -journal files the mode of the database.
    if (!CreatePrivateFile(fileName) || !TightenToOwner(fileName))
        throw ESQLiteException("Failed to open database \"" + nativeName + "\" : cannot make it private");

    auto db = std::make_unique<TSQLiteDatabase>(nativeName);
    RegisterSearchFunctions(db->Handle());
    try {
        db->ExecSQL("PRAGMA SYNCHRONOUS=NORMAL;");
        db->ExecSQL("PRAGMA temp_store = MEMORY;");
        // A write-ahead log: with synchronous NORMAL a commit no longer waits for the
        // disk, so a save outside a poll's batch costs a fraction of a millisecond
        // instead of a sync. A crash still leaves a consistent file. Where the log
        // cannot be kept (a read-only folder), SQLite stays with its rollback journal.
        try {
            db->GetTable("PRAGMA journal_mode=WAL;");
        } catch (const ESQLiteException &e) {
            qCWarning(lcSessionDb, "%s", e.what());
        }
        if (!db->TableExists("sessionsTable"))
            db->ExecSQL(kCreateSessionsTable);
        if (!db->TableExists("chatsTable"))
            db->ExecSQL(kCreateChatsTable);
    } catch (const ESQLiteException &e) {
        // SQLite opens a file lazily: a file that is no database (or a read-only one)
        // shows only here. It is left as it is.
        throw ESQLiteException(
            "Failed to open database \"" + nativeName + "\" : " + sqlite3_errmsg(db->Handle()), e.Code());
    }
    // The indexes only speed things up: a file we may read but not write (or a full
    // disk) still opens without them.
    for (const char *sql : kCreateIndexes) {
        try {
            db->ExecSQL(sql);
        } catch (const ESQLiteException &e) {
            qCWarning(lcSessionDb, "%s", e.what());
        }
    }
    // Without its search index (a read-only file) the report still lists and filters.
    try {
        PrepareSearchIndex(*db);
    } catch (const ESQLiteException &e) {
        qCWarning(lcSessionDb, "The search index cannot be created: %s", e.what());
    }
    try {
        m_indexSessions = SessionsNeedIndexing(*db);
    } catch (const ESQLiteException &e) {
        qCWarning(lcSessionDb, "%s", e.what());
    }
    m_db = std::move(db);
}

template <class F> void TSessionDatabase::RunAtomic(F &&work)
{
    TSQLiteDatabase &db = Require();
    if (m_batchDepth > 0) {
        // A failure that made SQLite drop the batch's transaction must not leave the
        // rest of the batch in autocommit mode.
        if (!db.IsTransactionOpen())
            db.BeginTransaction();
        db.ExecSQL("SAVEPOINT DbSave");
        try {
            work(db);
            db.ExecSQL("RELEASE DbSave");
        } catch (...) {
            if (db.IsTransactionOpen()) {
                try {
                    db.ExecSQL("ROLLBACK TO DbSave");
                    db.ExecSQL("RELEASE DbSave");
                } catch (const std::exception &e) {
                    qCWarning(lcSessionDb, "Undoing a failed save: %s", e.what());
                }
            }
            throw;
        }
        return;
    }
    db.BeginTransaction();
    try {
        work(db);
        db.Commit();
    } catch (...) {
        try {
            db.Rollback();
        } catch (const std::exception &e) {
            qCWarning(lcSessionDb, "Rolling back a failed save: %s", e.what());
        }
        throw;
    }
}

bool TSessionDatabase::DbSaveSession(const TDbSessionRow &row)
{
    bool added = false;
    RunAtomic([&](TSQLiteDatabase &db) {
        if (Exists(db, kFindSession, row.SessionId, row.TimeStamp))
            return;
        // In a batch the sessions are indexed when it ends: every row after the last one
        // before the batch is one of its own.
        if (m_indexSessions && m_batchDepth > 0 && m_unindexedAfter < 0)
            m_unindexedAfter = LastSessionRowid(db);
        db.ExecSQL(kInsertSession, row.Ip, row.SessionId, row.Refer, row.Visits, row.TimeStamp, row.Country,
                   row.FirstPage);
        if (m_indexSessions && m_batchDepth == 0) {
            const int64_t rowid = sqlite3_last_insert_rowid(db.Handle());
            IndexSavedSessions(db, rowid - 1, rowid);
        }
        added = true;
    });
    return added;
}

bool TSessionDatabase::DbSavePhrase(const TDbPhraseRow &row)
{
    bool added = false;
    RunAtomic([&](TSQLiteDatabase &db) {
        if (Exists(db, kFindPhrase, row.ChatId, row.TimeStamp, row.Phrase))
            return;
        db.ExecSQL(kInsertPhrase, row.ChatId, row.Author, row.Phrase, row.TimeStamp);
        added = true;
    });
    return added;
}

void TSessionDatabase::IndexBatchSessions(TSQLiteDatabase &db)
{
    if (m_unindexedAfter < 0)
        return;
    IndexSavedSessions(db, m_unindexedAfter, INT64_MAX);
    m_unindexedAfter = -1;
}

void TSessionDatabase::DbUpdateSessionChatId(std::string_view sessionId, std::string_view timeStamp,
                                             int32_t chatId, std::string_view encodedChatName)
{
    // The index's update trigger takes the row's old texts out of the index: a row the
    // batch saved must be in it first.
    if (m_unindexedAfter >= 0)
        RunAtomic([&](TSQLiteDatabase &db) { IndexBatchSessions(db); });
    RunAtomic(
        [&](TSQLiteDatabase &db) { db.ExecSQL(kUpdateChat, chatId, encodedChatName, sessionId, timeStamp); });
}

void TSessionDatabase::DbClearAll()
{
    TSQLiteDatabase &db = Require();
    if (db.IsTransactionOpen())
        throw ESQLiteException("The database is busy saving; try again");
    db.BeginTransaction();
    try {
        db.ExecSQL("DELETE FROM sessionsTable");
        db.ExecSQL("DELETE FROM chatsTable");
        ClearSearchIndex(db);
        db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
}

void TSessionDatabase::BeginBatch()
{
    // The depth counts only a batch that really began: when BEGIN fails (a locked or
    // read-only file), the caller gets the error and later saves commit on their own
    // instead of piling up in a transaction that nobody ends.
    if (m_batchDepth > 0 || !m_db) {
        ++m_batchDepth;
        return;
    }
    if (!m_db->IsTransactionOpen())
        m_db->BeginTransaction();
    ++m_batchDepth;
}

void TSessionDatabase::EndBatch()
{
    if (m_batchDepth == 0)
        return;
    if (--m_batchDepth > 0 || !m_db)
        return;
    if (!m_db->IsTransactionOpen()) {
        m_unindexedAfter = -1; // SQLite dropped the transaction, and its rows with it
        return;
    }
    try {
        IndexBatchSessions(*m_db);
        m_db->Commit();
    } catch (...) {
        m_unindexedAfter = -1; // the rows go back with the batch
        // A commit that cannot finish (a full disk) must not leave the transaction
        // open under the next poll; the rows of this batch are taken back (the reader
        // writes them again), earlier ones stay.
        try {
            m_db->Rollback();
        } catch (const std::exception &e) {
            qCWarning(lcSessionDb, "Rolling back a failed batch: %s", e.what());
        }
        throw;
    }
}

TDbBatch::TDbBatch(TSessionDatabase &db) : m_db(db)
{
    m_db.BeginBatch();
}

TDbBatch::~TDbBatch()
{
    if (m_done)
        return;
    try {
        m_db.EndBatch();
    } catch (const std::exception &e) {
        qCWarning(lcSessionDb, "Committing the session database: %s", e.what());
    }
}

void TDbBatch::Commit()
{
    if (m_done)
        return;
    m_done = true;
    m_db.EndBatch();
}
