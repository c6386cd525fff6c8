// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a chat window shows and needs for its commands, kept by value: a copy of every
// line (rows are only ever appended), the chat's number, whether it has finished, the
// visitor's name and address. The window never holds the chat itself: while the
// session lives it is refreshed from the chat, and once the session has left from the
// copy the reader hands over, after which it works on what it kept.
#include "exchange/readerevents.h"
#include "util/datetime.h"

#include <QLocale>
#include <cstdint>
#include <string>
#include <vector>

class TChat;
class TSession;

// One row of the phrase list: a copy of one line, its text as plain text.
struct TChatRow
{
    std::string AuthorId;
    std::string AuthorName;
    std::string Timestamp; // server clock, as received
    std::string Text;      // plain text in the console's code page
};

// The right pane's fields of a session.
struct TVisitorFields
{
    std::string Ip;
    std::string Country;
    TDateTime StartedOn; // local clock, whole seconds
    std::string Email;
    std::string CameFrom;
    std::string Keywords;
    std::string FirstPage; // empty when the session has no pages (the field keeps its text)
};

TVisitorFields VisitorFieldsOf(const TSession &session, const TChat *chat, int32_t serverTimeOffset);

class TChatWindowData
{
public:
    explicit TChatWindowData(std::string sessionId) : SessionId(std::move(sessionId)) {}

    const std::string SessionId;
    int32_t ChatId = 0;
    bool IsFinished = false;
    // The session has left: the window shows what it kept; nothing goes to the server.
    bool IsOffline = false;
    std::string VisitorName;
    std::string Email;
    std::vector<TChatRow> Rows;

    // Copies what changed; appends the lines from the first one not yet shown. Returns
    // the number of rows appended.
    int UpdateFromChat(const TChat &chat);
    // The session has gone: the same from the reader's copy; the window is offline.
    int UpdateFromSnapshot(const TChatSnapshot &chat);
    // A line the operator said after the session had left (it was already on its way).
    void AddRow(TChatRow row) { Rows.push_back(std::move(row)); }
    // The session is listed again after it had left (a reply the console could not read
    // ends every session for one poll): the window follows the chat again from its first
    // line, so the kept rows go.
    void Rejoin()
    {
        IsOffline = false;
        Rows.clear();
    }

    // "Send" is possible: a running chat with something typed, session still present.
    bool CanSend(bool inputNonEmpty) const { return inputNonEmpty && !IsFinished && !IsOffline; }

    // The transcript: per line a head line "<<<  name  [date time]" (">>>" for the
    // operators) and the text; as one text, every line ended by CR LF.
    std::vector<std::string> TranscriptLines(const QLocale &locale = QLocale()) const;
    std::string TranscriptText(const QLocale &locale = QLocale()) const;
};

// The time a row shows: the line's time stamp in the local clock.
TDateTime RowTime(const TChatRow &row, int32_t serverTimeOffset);
