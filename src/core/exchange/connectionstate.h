// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the operator is told about the connection to the server: when the last update
// came ("Updated 3 s ago"), and while polls fail, since when and what happens next
// ("Connection lost 14:02 - retrying in 5 s, attempt 2"). When the server answers again
// after failures, one notice tells what changed among the visitors meanwhile. The main
// window feeds it every poll's result and shows its texts in the status bar and the
// tray tooltip; the texts are computed from the injected clock whenever asked for.
#include "util/datetime.h"

#include <string>
#include <unordered_set>

class TSessionList;

class TConnectionState
{
public:
    explicit TConnectionState(const TClock &clock) : m_clock(clock) {}

    // A poll succeeded; the sessions are the list after its merge.
    void PollSucceeded(const TSessionList &sessions);
    // A poll failed with the error text; the next one starts in retryInMs. The sessions
    // are the list as the last successful poll left it (a failed poll merges nothing).
    void PollFailed(const TSessionList &sessions, const std::string &error, int retryInMs);

    // "Updated 3 s ago", "Connection lost 14:02 - retrying in 5 s, attempt 2", or
    // "Not connected yet" before the first poll's result.
    std::string StatusText() const;
    // The status text, with the last error on a second line while polls fail.
    std::string ToolTipText() const;
    // The notice of the last recovery ("Connection back ..."), handed out once.
    std::string TakeNotice();

    bool IsLost() const { return m_failures > 0; }
    // The number of the coming poll since the connection was lost (the failed one is 1).
    int Attempt() const { return m_failures + 1; }

private:
    std::string MakeNotice(const TSessionList &sessions) const;

    const TClock &m_clock;
    bool m_everUpdated = false;
    TDateTime m_lastSuccess;
    int m_failures = 0;
    TDateTime m_lostAt;
    TDateTime m_nextAttempt;
    std::string m_lastError;
    std::string m_notice;
    // The visitors and open chat requests when the connection was lost.
    std::unordered_set<std::string> m_sessionsBefore;
    std::unordered_set<std::string> m_requestsBefore;
};
