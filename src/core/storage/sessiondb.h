// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session database stats.db: every visitor session and every chat line the
// console has seen, kept for the session report. One connection for the whole
// program, owned by the main window through this class.
#include "storage/sqlitetable3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QString;
class TSession;
class TPhrase;

// The two tables, created exactly so when missing.
extern const char *const kCreateSessionsTable;
extern const char *const kCreateChatsTable;

// Escapes a text the way C writes it in a string literal: \a \b \t \n \v \f \r for
// codes 7 to 13, \" and \\, \xhh (lower-case) for every other code below 32.
std::string CStyleEscape(std::string_view text);

// The column values of one sessionsTable row, as stored.
struct TDbSessionRow
{
    std::string Ip;
    std::string SessionId;
    std::string Refer; // s_refer, already escaped
    int32_t Visits = 0;
    std::string TimeStamp; // S_Timestamp, 14 digits
    std::string Country;
    std::string FirstPage; // the first page address, or "Unknown"
};

// The column values of one chatsTable row, as stored.
struct TDbPhraseRow
{
    int32_t ChatId = 0;
    std::string Author;    // URL-encoded author name
    std::string Phrase;    // URL-encoded plain text
    std::string TimeStamp; // as received
};

// Column values of a session and of a phrase, as the console stores them.
TDbSessionRow MakeDbSessionRow(const TSession &session);
TDbPhraseRow MakeDbPhraseRow(int32_t chatId, const TPhrase &phrase);

class TSessionDatabase
{
public:
    TSessionDatabase();
    ~TSessionDatabase();
    TSessionDatabase(const TSessionDatabase &) = delete;
    TSessionDatabase &operator=(const TSessionDatabase &) = delete;

    // Opens (creating when missing) the file and its folder, applies the connection
    // settings and creates the tables that do not exist. Failure raises the database
    // layer's error and leaves the database closed.
    void DbOpenDatabase(const QString &fileName);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    // The connection, for the report window; raises ESQLiteException when closed.
    TSQLiteDatabase &Database();

    // Stores a session unless a row with its id and time stamp exists. True when a
    // row was added.
    bool DbSaveSession(const TSession &session);
    bool DbSaveSession(const TDbSessionRow &row);
    // Stores a phrase unless a row with its chat, time stamp and text exists. True
    // when a row was added.
    bool DbSavePhrase(int32_t chatId, const TPhrase &phrase);
    bool DbSavePhrase(const TDbPhraseRow &row);
    // Writes the chat id and the URL-encoded chat name into the session's row.
    void DbUpdateSessionChatId(const TSession &session);
    void DbUpdateSessionChatId(std::string_view sessionId, std::string_view timeStamp, int32_t chatId,
                               std::string_view encodedChatName);

    // Empties both tables and the search index in one transaction.
    void DbClearAll();

    // One poll's writes may share one transaction: between BeginBatch and EndBatch
    // every save runs in a savepoint of its own, so a failing save undoes only itself
    // and still reaches its caller. Batches nest; the outermost EndBatch commits.
    void BeginBatch();
    void EndBatch();
    bool IsBatchOpen() const { return m_batchDepth > 0; }

private:
    template <class F> void RunAtomic(F &&work);
    TSQLiteDatabase &Require();

    // Indexes the sessions the open batch saved so far (see m_unindexedAfter).
    void IndexBatchSessions(TSQLiteDatabase &db);

    std::unique_ptr<TSQLiteDatabase> m_db;
    int m_batchDepth = 0;
    // Whether saved sessions are indexed here (see SessionsNeedIndexing).
    bool m_indexSessions = false;
    // In a batch, the largest rowid of the sessions before its first save: the sessions
    // after it are indexed together when the batch ends. -1 when there are none.
    int64_t m_unindexedAfter = -1;
};

// Scope guard for a batch: commits at Commit() (errors reach the caller) or, failing
// that, when it goes out of scope (errors are logged, since a destructor must not throw).
class TDbBatch
{
public:
    explicit TDbBatch(TSessionDatabase &db);
    ~TDbBatch();
    TDbBatch(const TDbBatch &) = delete;
    TDbBatch &operator=(const TDbBatch &) = delete;
    void Commit();

private:
    TSessionDatabase &m_db;
    bool m_done = false;
};
