// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/updatereader_internal.h"

#include "model/sessions.h"
#include "storage/settings.h"
#include "util/codepage.h"
#include "util/utils.h"

#include <QFileInfo>

bool TUpdateReader::PassesFilter(const TSession &session) const
{
    // A mask set on the reader takes the place of the state's active filter mask.
    return m_mask ? session.IsFiltered(*m_mask) : session.IsFiltered(m_state.ActiveFilterMask);
}

bool TUpdateReader::ShowPopup(bool kindSwitch) const
{
    // A popup shows only when the global popup switch and the kind's own switch are both on.
    return m_settings.ShowPopups && kindSwitch;
}

void TUpdateReader::NotifyChatRequest(const TSession &session)
{
    // The mark is set whether or not a popup follows, and no filter applies to chat requests.
    // PlayMergeSound reads the mark later.
    m_state.ChatRequestMark = true;
    if (ShowPopup(m_settings.ChatRequestPopup)) {
        // The session must hold a request here: the pointer is dereferenced without a check.
        const TRequest &request = *session.GetRequest();
        m_events.AddPopup({TPopupKind::ChatRequest, request.Name, "Chat request", request.Email,
                           request.Question, session.Visits, session.SessionId});
    }
}

void TUpdateReader::NotifyNewSession(const TSession &session)
{
    // A session the filter hides sets no mark, so it brings neither a popup nor the new-user
    // sound.
    if (!PassesFilter(session))
        return;
    m_state.NewSessionMark = true;
    if (ShowPopup(m_settings.NewUserPopup))
        m_events.AddPopup({TPopupKind::NewUser, session.Ip, "New user", GetFullCountryName(session.Country),
                           session.ReferrerHost.empty() ? std::string(kDirectRequest) : session.ReferrerHost,
                           session.Visits, session.SessionId});
}

// A new page sets no mark, and so it has no sound. The number 0 chooses the new-page picture.
void TUpdateReader::NotifyNewPage(const TSession &session)
{
    if (ShowPopup(m_settings.NewPagePopup) && PassesFilter(session))
        m_events.AddPopup({TPopupKind::NewPage, session.Ip, "New page", session.GetLastVisitedPageUrl(),
                           "Page number: " + std::to_string(session.GetVisitedPagesCount()), 0,
                           session.SessionId});
}

void TUpdateReader::NotifyUserLeft(const TSession &session)
{
    // The number -1 chooses the picture of a visitor who has left.
    if (ShowPopup(m_settings.UserLeftPopup) && PassesFilter(session))
        m_events.AddPopup({TPopupKind::UserLeft, session.Ip, "User has left",
                           "Duration: " + session.GetDurationString("hh:mm:ss"),
                           "Number of visit: " + std::to_string(session.Visits) +
                               "; Pages viewed: " + std::to_string(session.GetVisitedPagesCount()),
                           -1, session.SessionId});
}
void TUpdateReader::PlayMergeSound()
{
    // Plays at most one sound per merge, in a fixed priority: chat request, then new message, then
    // new user.
    if (!m_settings.SoundsOn)
        return;
    auto exists = [](const std::string &fileName) {
        // A file counts only when its name is not empty and, once converted from the code page, it
        // names a regular file. A directory or a missing path fails.
        return !fileName.empty() && QFileInfo(FromCodePage(fileName)).isFile();
    };
    // Each branch needs its mark, its play switch and an existing file, or the next branch is
    // tried. For example, if the chat request mark is set but its file is missing, and the new
    // message mark is set with a file present, the new-message sound plays.
    if (m_state.ChatRequestMark && m_settings.ChatRequestPlay && exists(m_settings.ChatRequestSound))
        m_events.PlaySound(TSoundKind::ChatRequest, m_settings.ChatRequestSound);
    else if (m_state.NewMessageMark && m_settings.UserLeftPlay && exists(m_settings.NewMessageSound))
        m_events.PlaySound(TSoundKind::NewMessage, m_settings.NewMessageSound);
    else if (m_state.NewSessionMark && m_settings.NewUserPlay && exists(m_settings.NewUserSound))
        m_events.PlaySound(TSoundKind::NewUser, m_settings.NewUserSound);
}
