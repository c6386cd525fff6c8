// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/chatrequestwatch.h"

#include "model/ChatClass.h"
#include "model/sessions.h"

#include <algorithm>

TChatRequestWatch::TChatRequestWatch(const TClock &clock, int repeatSeconds)
    : m_clock(clock), m_repeatSeconds(repeatSeconds)
{
}

namespace {

TMissedChatRequest RequestOf(const TSession &session, TDateTime now)
{
    const TRequest &request = *session.GetRequest();
    return {session.SessionId, now, session.Ip, request.Name, request.Email, request.Question};
}

int32_t OpenRequestId(const TSession *session)
{
    return session && session->GetRequest() ? session->GetRequest()->RequestId : 0;
}

} // namespace

TChatRequestWatch::TUpdate TChatRequestWatch::Update(const TSessionList &sessions)
{
    TUpdate result;
    const TDateTime now = m_clock.Now();

    // Watched requests that ended: the session left, or its request closed without a
    // chat (withdrawn). A request that turned into a chat was answered, here or by
    // another operator.
    std::erase_if(m_watched, [&](const TWatched &w) {
        const TSession *session = sessions.GetSessionById(w.Request.SessionId);
        if (OpenRequestId(session) == w.RequestId)
            return false;
        if (!session || !session->GetChat() || session->GetChat()->ChatId == 0)
            result.Missed.push_back(w.Request);
        return true;
    });
    // Answers are remembered only while their request is open.
    std::erase_if(m_answered,
                  [&](const auto &a) { return OpenRequestId(sessions.GetSessionById(a.first)) != a.second; });

    for (int i = 0; i < sessions.GetCount(); ++i) {
        const TSession &session = sessions.GetSession(i);
        const int32_t id = OpenRequestId(&session);
        if (id == 0)
            continue;
        const auto same = [&](const auto &w) { return w.Request.SessionId == session.SessionId; };
        if (std::any_of(m_watched.begin(), m_watched.end(), same))
            continue;
        if (std::find(m_answered.begin(), m_answered.end(), std::pair(session.SessionId, id)) !=
            m_answered.end())
            continue;
        m_watched.push_back({RequestOf(session, now), id});
        result.Arrived.push_back(m_watched.back().Request);
    }
    // The merge that brought a request played its sound: the next one is due a full
    // interval later.
    if (!result.Arrived.empty())
        m_lastSound = now;
    return result;
}

void TChatRequestWatch::Answer(const std::string &sessionId)
{
    const auto it = std::find_if(m_watched.begin(), m_watched.end(),
                                 [&](const TWatched &w) { return w.Request.SessionId == sessionId; });
    if (it == m_watched.end())
        return;
    m_answered.emplace_back(sessionId, it->RequestId);
    m_watched.erase(it);
}

bool TChatRequestWatch::IsSoundDue()
{
    if (m_watched.empty() || m_repeatSeconds <= 0)
        return false;
    const TDateTime now = m_clock.Now();
    if (now.Milliseconds() - m_lastSound.Milliseconds() < int64_t(m_repeatSeconds) * 1000)
        return false;
    m_lastSound = now;
    return true;
}

bool TChatRequestWatch::IsBlinkOn() const
{
    return !m_watched.empty() && (m_clock.Now().Milliseconds() / 500) % 2 == 0;
}
