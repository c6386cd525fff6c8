// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/connectionstate.h"

#include "model/sessions.h"
#include "util/utils.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string ClockText(TDateTime at)
{
    const TDateTime::Parts p = at.Decode();
    char text[8];
    // "HH:MM" plus its terminator fits the 8-byte buffer: hour 9 and minute 5 give "09:05".
    std::snprintf(text, sizeof text, "%02d:%02d", p.hour, p.minute);
    return text;
}

// "3 s", "4 min", "2 h".
std::string SpanText(int64_t seconds)
{
    // A negative span shows as "0 s". Values are cut, not rounded: 59 gives "59 s", 60 gives "1
    // min", 3599 gives "59 min", 7200 gives "2 h".
    if (seconds < 0)
        seconds = 0;
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min";
    return std::to_string(seconds / 3600) + " h";
}

std::string Counted(int n, const char *one, const char *many)
{
    // Only n == 1 takes the singular; 0 takes the plural ("0 visitors came").
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string RequestKey(const TSession &session)
{
    // The key joins the session id and the request number, so a new request in a session that was
    // already requesting counts as new. Callers use it only where IsRequesting holds.
    return session.SessionId + "#" + std::to_string(session.GetRequest()->RequestId);
}

} // namespace

void TConnectionState::PollSucceeded(const TSessionList &sessions)
{
    // A notice is built only when this success follows failures; the snapshot taken at the loss is
    // cleared afterwards, so a later loss takes its own.
    if (m_failures > 0)
        m_notice = MakeNotice(sessions);
    m_failures = 0;
    m_lastError.clear();
    m_sessionsBefore.clear();
    m_requestsBefore.clear();
    m_everUpdated = true;
    m_lastSuccess = m_clock.Now();
}

void TConnectionState::PollFailed(const TSessionList &sessions, const std::string &error, int retryInMs)
{
    const TDateTime now = m_clock.Now();
    // The snapshot and the loss time are taken only on the first failure of a run.
    if (m_failures == 0) {
        m_lostAt = now;
        // Remembered once, when the connection is lost: failed polls change nothing.
        for (const auto &session : sessions) {
            m_sessionsBefore.insert(session->SessionId);
            if (session->IsRequesting())
                m_requestsBefore.insert(RequestKey(*session));
        }
    }
    ++m_failures;
    m_lastError = error;
    // A negative or zero delay makes the next attempt due now.
    m_nextAttempt = now.AddMilliseconds(retryInMs > 0 ? retryInMs : 0);
}

std::string TConnectionState::StatusText() const
{
    const TDateTime now = m_clock.Now();
    if (m_failures > 0) {
        // The remaining wait is rounded up to whole seconds: 4001 ms gives 5 s, and anything up to
        // 0 ms shows "retrying now".
        const int64_t wait = (m_nextAttempt.Milliseconds() - now.Milliseconds() + 999) / 1000;
        const std::string retry = wait > 0 ? "retrying in " + SpanText(wait) : std::string("retrying now");
        return "Connection lost " + ClockText(m_lostAt) + " - " + retry + ", attempt " +
               std::to_string(Attempt());
    }
    if (!m_everUpdated)
        return "Not connected yet";
    return "Updated " + SpanText((now.Milliseconds() - m_lastSuccess.Milliseconds()) / 1000) + " ago";
}

std::string TConnectionState::ToolTipText() const
{
    if (m_failures > 0 && !m_lastError.empty())
        return StatusText() + "\n" + m_lastError;
    return StatusText();
}

std::string TConnectionState::TakeNotice()
{
    std::string notice;
    // Swapping leaves the stored notice empty, so a second call returns "".
    notice.swap(m_notice);
    return notice;
}

std::string TConnectionState::MakeNotice(const TSessionList &sessions) const
{
    int came = 0, stayed = 0, newRequests = 0;
    for (const auto &session : sessions) {
        if (m_sessionsBefore.count(session->SessionId))
            ++stayed;
        else
            ++came;
        if (session->IsRequesting() && !m_requestsBefore.count(RequestKey(*session)))
            ++newRequests;
    }
    // Before {a, b, c} and now {b, d} give stayed 1, came 1 and left 2. Left is clamped to 0 when
    // shown.
    const int left = static_cast<int>(m_sessionsBefore.size()) - stayed;
    const TDateTime now = m_clock.Now();
    std::string text = "Connection back " + ClockText(now) + " after " +
                       SpanText((now.Milliseconds() - m_lostAt.Milliseconds()) / 1000) + ": ";
    // A recovery with no arrivals, departures or new requests still yields a notice, saying there
    // was no change.
    if (came == 0 && left <= 0 && newRequests == 0)
        return text + "no change among visitors";
    text +=
        Counted(came, "visitor came", "visitors came") + ", " + std::to_string(std::max(left, 0)) + " left";
    if (newRequests > 0)
        text += ", " + Counted(newRequests, "new chat request", "new chat requests");
    return text;
}
