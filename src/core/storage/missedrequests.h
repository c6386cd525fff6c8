// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Chat requests that ended without an answer (the visitor withdrew the request or left
// the site), kept in the session database beside its other tables so that the operator
// still sees them after a restart. Each row remembers whether the operator has looked at
// the list since it was added; the unseen ones are counted in the tray tooltip.
#include "util/datetime.h"

#include <string>
#include <vector>

class TSQLiteDatabase;

extern const char *const kCreateMissedRequestsTable;

struct TMissedChatRequest
{
    std::string SessionId;
    // When the visitor asked (local clock).
    TDateTime Time;
    std::string Ip;
    std::string Name;
    std::string Email;
    std::string Question;
};

class TMissedChatRequests
{
public:
    // The database must be open and outlive this object; the table is created when
    // missing. Raises ESQLiteException when that fails.
    explicit TMissedChatRequests(TSQLiteDatabase &db);

    // Stores one missed request; raises ESQLiteException when the write fails.
    void Add(const TMissedChatRequest &request);
    // All stored requests, the newest first; at most `limit` of them.
    std::vector<TMissedChatRequest> List(int limit = 1000) const;
    // Requests added since the operator last opened the list.
    int UnseenCount() const;
    // The operator has opened the list.
    void MarkAllSeen();

private:
    TSQLiteDatabase &m_db;
};
