// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps a chat request from going unnoticed. After every merge it looks at the session
// list: a request it has not seen yet is watched until the operator answers it
// (accepts, declines or opens it) or it ends. While any watched request waits, the
// request sound is due again every RepeatRequestSoundSeconds and the tray icon blinks.
// A request that ends without an answer (the visitor withdrew it or left) comes back
// from Update as missed. Times come from the injected clock, so all of it is tested
// without waiting.
#include "storage/missedrequests.h"
#include "util/datetime.h"

#include <cstdint>
#include <string>
#include <vector>

class TSessionList;

class TChatRequestWatch
{
public:
    struct TUpdate
    {
        // Requests seen for the first time in this merge.
        std::vector<TMissedChatRequest> Arrived;
        // Watched requests that ended without an answer.
        std::vector<TMissedChatRequest> Missed;
    };

    explicit TChatRequestWatch(const TClock &clock, int repeatSeconds = 10);

    // Seconds between repeats of the request sound; 0 switches the repeat off.
    void SetRepeatSeconds(int seconds) { m_repeatSeconds = seconds; }

    // Compares the watched requests with the session list after a merge.
    TUpdate Update(const TSessionList &sessions);
    // The operator accepted, declined or opened the session's request: no more
    // reminders for it, and it will not count as missed.
    void Answer(const std::string &sessionId);

    bool HasUnanswered() const { return !m_watched.empty(); }
    int UnansweredCount() const { return static_cast<int>(m_watched.size()); }

    // Asked by a timer: true when the request sound should play again now (and from
    // then on counts the next interval).
    bool IsSoundDue();
    // The phase of the tray icon's blink: alternately on and off for half a second while
    // a request waits; off otherwise.
    bool IsBlinkOn() const;

private:
    struct TWatched
    {
        TMissedChatRequest Request;
        int32_t RequestId = 0;
    };

    const TClock &m_clock;
    int m_repeatSeconds;
    std::vector<TWatched> m_watched;
    // Ids whose current request the operator has answered, with that request's number,
    // so that the same request is not watched again on the next merge.
    std::vector<std::pair<std::string, int32_t>> m_answered;
    TDateTime m_lastSound;
};
