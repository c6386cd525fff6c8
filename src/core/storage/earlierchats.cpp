// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/earlierchats.h"

#include "storage/sqlitetable3.h"
#include "util/utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <sqlite3.h>

namespace {

// Both branches use an index: the address one (IP, CHATID), the session one
// (SESSION, S_Timestamp). An empty address or id matches nothing: rows without one are
// not the same visitor.
#define EARLIER_CHAT_ROWS(columns)                                                                           \
    "SELECT " columns " FROM sessionsTable WHERE ?1<>'' AND IP=?1 AND CHATID<>0 AND CHATID<>?3 "             \
    "UNION ALL SELECT " columns                                                                              \
    " FROM sessionsTable WHERE ?2<>'' AND SESSION=?2 AND CHATID<>0 AND CHATID<>?3"

const char *const kCountEarlierChats = "SELECT COUNT(DISTINCT CHATID) FROM (" EARLIER_CHAT_ROWS("CHATID") ")";
// Groups the union's rows by chat and keeps each chat's latest session timestamp as ts. In SQLite,
// bare columns beside MAX() come from the row holding the maximum, so CHATNAME and IP belong to
// that latest session. Ties on ts fall to the higher chat id, and ?4 caps how many chats come
// back.
const char *const kListEarlierChats =
    "SELECT CHATID, MAX(S_Timestamp) AS ts, CHATNAME, IP FROM (" EARLIER_CHAT_ROWS(
        "CHATID, S_Timestamp, CHATNAME, IP") ") GROUP BY CHATID ORDER BY ts DESC, CHATID DESC LIMIT ?4";
// rowid breaks ties between phrases with the same timestamp, so they keep their insert order. ?2
// is the line budget still left.
const char *const kChatLines = "SELECT AUTHOR, PHRASE, PHRASETIMESTAMP FROM chatsTable WHERE CHATID=?1 "
                               "ORDER BY PHRASETIMESTAMP, rowid LIMIT ?2";

// A database busy with the console's own write waits this long before giving up.
constexpr int kBusyTimeoutMs = 2000;

} // namespace

int DbCountEarlierChats(TSQLiteDatabase &db, const TVisitorKey &key)
{
    TSQLiteStatement &statement = db.Prepare(kCountEarlierChats);
    statement.BindAll(key.Ip, key.SessionId, key.CurrentChatId);
    // No row yields 0 rather than an error.
    const int count = statement.Step() ? static_cast<int>(statement.ColumnInt64(0)) : 0;
    statement.Reset();
    return count;
}

std::vector<TEarlierChat> DbGetEarlierChats(TSQLiteDatabase &db, const TVisitorKey &key, int maxChats,
                                            int maxLines)
{
    std::vector<TEarlierChat> chats;
    {
        TSQLiteStatement &statement = db.Prepare(kListEarlierChats);
        // maxChats binds ?4, the LIMIT, so only the newest chats are read.
        statement.BindAll(key.Ip, key.SessionId, key.CurrentChatId, maxChats);
        while (statement.Step()) {
            TEarlierChat chat;
            chat.ChatId = static_cast<int32_t>(statement.ColumnInt64(0));
            chat.TimeStamp = statement.ColumnText(1);
            // Names and phrases are stored URL-encoded and are decoded once here.
            chat.ChatName = UrlDecodeOnce(statement.ColumnTextView(2));
            chat.Ip = statement.ColumnText(3);
            chats.push_back(std::move(chat));
        }
        statement.Reset();
    }
    // One budget is shared by all chats, newest first. With maxLines 2000 and a first chat of 1500
    // lines, the second chat gets at most 500 lines. Once the budget reaches 0 the loop stops, and
    // the later chats stay in the result with empty Lines.
    int budget = maxLines;
    for (TEarlierChat &chat : chats) {
        if (budget <= 0)
            break;
        TSQLiteStatement &statement = db.Prepare(kChatLines);
        // The budget binds the LIMIT, so one chat can never take more lines than remain.
        statement.BindAll(chat.ChatId, budget);
        while (statement.Step()) {
            chat.Lines.push_back({chat.ChatId, UrlDecodeOnce(statement.ColumnTextView(0)),
                                  UrlDecodeOnce(statement.ColumnTextView(1)), statement.ColumnText(2)});
            --budget;
        }
        statement.Reset();
    }
    return chats;
}

TEarlierChatsResult LookupEarlierChats(const QString &databaseFile, const TVisitorKey &key, bool withLines)
{
    TEarlierChatsResult result;
    try {
        // A file that is not there yet has no history; opening would create it.
        if (!QFile::exists(databaseFile))
            return result;
        // encodeName gives the path in the file system's own byte form for SQLite.
        TSQLiteDatabase db(QFile::encodeName(databaseFile).toStdString());
        // Without a busy timeout, a read during the console's own write would fail at once instead
        // of waiting.
        sqlite3_busy_timeout(db.Handle(), kBusyTimeoutMs);
        // A database lacking either table has no history: the result is Count 0 with an empty
        // Error.
        if (!db.TableExists("sessionsTable") || !db.TableExists("chatsTable"))
            return result;
        result.Count = DbCountEarlierChats(db, key);
        // Lines are read only on request and only when earlier chats exist, using the header's
        // default caps.
        if (withLines && result.Count > 0)
            result.Chats = DbGetEarlierChats(db, key);
    } catch (const std::exception &e) {
        // A failure during the lines query still leaves the Count already found.
        result.Error = e.what();
    }
    return result;
}

void StartEarlierChatsLookup(const QString &databaseFile, const TVisitorKey &key, bool withLines,
                             QObject *context, std::function<void(const TEarlierChatsResult &)> done)
{
    // The QPointer turns null once context is destroyed, which lets the queued callback skip a
    // dead receiver.
    QPointer<QObject> target(context);
    QThreadPool::globalInstance()->start([databaseFile, key, withLines, target, done = std::move(done)] {
        TEarlierChatsResult result = LookupEarlierChats(databaseFile, key, withLines);
        // The application object lives on the window thread for the program's life; the
        // context is looked at there only, where it cannot vanish meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, done, result = std::move(result)] {
                // done is checked as well, since an empty std::function must not be called.
                if (target && done)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}
