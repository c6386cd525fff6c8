// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/visitorstick.h"

#include "exchange/consolestate.h"
#include "model/sessions.h"
#include "storage/settings.h"
#include "util/utils.h"

#include <algorithm>
#include <cstdint>

TVisitorsTicker::TVisitorsTicker(TSessionList &sessions, TConsoleState &state, const TSettings &settings)
    : m_sessions(sessions), m_state(state), m_settings(settings)
{
}

std::vector<std::string> TVisitorsTicker::InvalidateTreesTimer()
{
    std::vector<std::string> invitations;
    m_blinkPhase = (m_blinkPhase + 1) % 2;
    if (m_blinkPhase == 0)
        AdvanceSecond(invitations);
    return invitations;
}

void TVisitorsTicker::AdvanceSecond(std::vector<std::string> &invitations)
{
    m_state.ServerClock = m_state.ServerClock.AddSeconds(1);
    const bool autoInvite = m_settings.AutoStartChat;
    const int32_t invitedAfter = m_settings.RequestChatIn;
    // From the last to the first, as the list is walked everywhere else; an offline
    // visitor's clock stands still and is never invited. The current page's time on
    // page follows the duration when it is shown, so the pages are not visited here.
    for (int i = m_sessions.GetCount() - 1; i >= 0; --i) {
        TSession &session = m_sessions.GetSession(i);
        if (session.State == "2")
            continue;
        session.Duration = static_cast<int32_t>(
            std::min<int64_t>(TimestampSecondsDiffrence(session.StartTime, m_state.ServerClock), INT32_MAX));
        if (!session.Invited && autoInvite && session.Duration > invitedAfter) {
            invitations.push_back(session.SessionId);
            session.Invited = true;
        }
    }
}
