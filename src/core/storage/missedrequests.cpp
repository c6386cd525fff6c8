// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/missedrequests.h"

#include "storage/sqlitetable3.h"

// ID is an INTEGER PRIMARY KEY, so it is the rowid, and ORDER BY ID DESC lists the latest inserted
// requests first.
const char *const kCreateMissedRequestsTable =
    "CREATE TABLE IF NOT EXISTS missedRequestsTable ([ID] INTEGER PRIMARY KEY, [MISSEDAT] INTEGER, "
    "[SESSION] VARCHAR(255), [IP] VARCHAR(20), [NAME] VARCHAR(255), [EMAIL] VARCHAR(255), "
    "[QUESTION] TEXT, [SEEN] INTEGER DEFAULT 0);";

namespace {

const char *const kInsert = "INSERT INTO missedRequestsTable(MISSEDAT,SESSION,IP,NAME,EMAIL,QUESTION,SEEN) "
                            "VALUES (?,?,?,?,?,?,0)";
const char *const kSelect = "SELECT MISSEDAT,SESSION,IP,NAME,EMAIL,QUESTION FROM missedRequestsTable "
                            "ORDER BY ID DESC LIMIT ?";
const char *const kUnseen = "SELECT COUNT(*) FROM missedRequestsTable WHERE SEEN=0";
const char *const kSeen = "UPDATE missedRequestsTable SET SEEN=1 WHERE SEEN=0";

} // namespace

TMissedChatRequests::TMissedChatRequests(TSQLiteDatabase &db) : m_db(db)
{
    // IF NOT EXISTS lets each construction on an existing database pass without change.
    m_db.ExecSQL(kCreateMissedRequestsTable);
}

void TMissedChatRequests::Add(const TMissedChatRequest &r)
{
    // The time is stored as milliseconds in an INTEGER column; List turns it back with
    // FromMilliseconds.
    m_db.ExecSQL(kInsert, static_cast<int64_t>(r.Time.Milliseconds()), r.SessionId, r.Ip, r.Name, r.Email,
                 r.Question);
}

std::vector<TMissedChatRequest> TMissedChatRequests::List(int limit) const
{
    TSQLiteStatement &statement = m_db.Prepare(kSelect);
    // limit binds the LIMIT; in SQLite a negative LIMIT means no limit.
    statement.BindAll(limit);
    std::vector<TMissedChatRequest> rows;
    while (statement.Step()) {
        TMissedChatRequest r;
        r.Time = TDateTime::FromMilliseconds(statement.ColumnInt64(0));
        r.SessionId = statement.ColumnText(1);
        r.Ip = statement.ColumnText(2);
        r.Name = statement.ColumnText(3);
        r.Email = statement.ColumnText(4);
        r.Question = statement.ColumnText(5);
        rows.push_back(std::move(r));
    }
    statement.Reset();
    return rows;
}

int TMissedChatRequests::UnseenCount() const
{
    TSQLiteStatement &statement = m_db.Prepare(kUnseen);
    statement.BindAll();
    // COUNT(*) always yields one row; the 0 is only a fallback.
    const int count = statement.Step() ? static_cast<int>(statement.ColumnInt64(0)) : 0;
    statement.Reset();
    return count;
}

void TMissedChatRequests::MarkAllSeen()
{
    // Only rows still at 0 are written, so repeated calls touch nothing new.
    m_db.ExecSQL(kSeen);
}
