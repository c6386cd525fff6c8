// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A returning visitor's earlier chats, from the session database: the chats of the
// sessions with the same address, and of the same session id where the server uses an
// id again. The chat window shows how many there are and, on request, their lines.
#include "storage/sessiondb.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QObject;
class TSQLiteDatabase;

// Who the visitor is, and the chat that is not an earlier one.
struct TVisitorKey
{
    std::string Ip;
    std::string SessionId;
    int32_t CurrentChatId = 0;
};

struct TEarlierChat
{
    int32_t ChatId = 0;
    std::string TimeStamp; // the session's start, server clock
    std::string ChatName;  // decoded
    std::string Ip;
    std::vector<TDbPhraseRow> Lines; // author and text decoded; in order of time
};

// A history kept for years may hold thousands of chats from one shared address: the
// window shows the latest ones only.
inline constexpr int kMaxEarlierChats = 20;
inline constexpr int kMaxEarlierLines = 2000;

// Number of earlier chats (distinct chat numbers other than 0 and the current one).
int DbCountEarlierChats(TSQLiteDatabase &db, const TVisitorKey &key);
// The latest earlier chats, newest first, each with its lines (at most maxLines in all).
std::vector<TEarlierChat> DbGetEarlierChats(TSQLiteDatabase &db, const TVisitorKey &key,
                                            int maxChats = kMaxEarlierChats, int maxLines = kMaxEarlierLines);

struct TEarlierChatsResult
{
    int Count = 0;
    std::vector<TEarlierChat> Chats; // only when asked for
    std::string Error;               // empty on success
};

// Runs the look-up on a worker thread with a connection of its own (the database file
// of the console's connection), so that a slow disk never stalls the window; done runs
// on context's thread, and not at all once context is gone.
void StartEarlierChatsLookup(const QString &databaseFile, const TVisitorKey &key, bool withLines,
                             QObject *context, std::function<void(const TEarlierChatsResult &)> done);
// The same, at once on this thread.
TEarlierChatsResult LookupEarlierChats(const QString &databaseFile, const TVisitorKey &key, bool withLines);
