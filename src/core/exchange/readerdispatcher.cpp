// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/readerdispatcher.h"

// Passes the main window's half-second tick to every view listener that was subscribed when the
// call began. Popup, sound and chat listeners get nothing from it.
void TReaderDispatcher::RefreshTick()
{
    m_views.ForEach([](TSessionViewListener &l) { l.RefreshTick(); });
}

void TReaderDispatcher::AddPopup(const TPopupData &popup)
{
    // Every popup listener gets the same popup. With no popup listener subscribed, the popup goes
    // nowhere.
    m_popups.ForEach([&](TPopupListener &l) { l.AddPopup(popup); });
}

void TReaderDispatcher::CloseAllPopups()
{
    m_popups.ForEach([](TPopupListener &l) { l.CloseAllPopups(); });
}

void TReaderDispatcher::PlaySound(TSoundKind kind, const std::string &fileName)
{
    m_sounds.ForEach([&](TSoundListener &l) { l.PlaySound(kind, fileName); });
}

bool TReaderDispatcher::HasChatForm(const TSession &session)
{
    bool found = false;
    // The short-circuit means that once one listener reports a window, the later ones are not
    // asked, though ForEach still walks them. With no chat listeners the answer is false.
    m_chats.ForEach([&](TChatWindowListener &l) { found = found || l.HasChatForm(session); });
    return found;
}

void TReaderDispatcher::CreateChatForm(TSession &session, int charSetIndex, const std::string &caption)
{
    m_chats.ForEach([&](TChatWindowListener &l) { l.CreateChatForm(session, charSetIndex, caption); });
}

void TReaderDispatcher::UpdateChatForm(TSession &session)
{
    m_chats.ForEach([&](TChatWindowListener &l) { l.UpdateChatForm(session); });
}

void TReaderDispatcher::SetChatFormNewMessage(TSession &session, bool received)
{
    m_chats.ForEach([&](TChatWindowListener &l) { l.SetChatFormNewMessage(session, received); });
}

void TReaderDispatcher::SetChatFormOffline(const std::string &sessionId, const std::string &caption,
                                           TChatSnapshot chat)
{
    // The snapshot is moved in once. Each listener then gets a const reference to that same copy.
    m_chats.ForEach([&](TChatWindowListener &l) { l.SetChatFormOffline(sessionId, caption, chat); });
}

void TReaderDispatcher::FillSessionFields()
{
    m_views.ForEach([](TSessionViewListener &l) { l.FillSessionFields(); });
}

void TReaderDispatcher::UpdateSessionsTree()
{
    // Without a view nobody sorts; the list is kept in order all the same.
    if (m_views.Empty())
        m_cycle.SortSessions();
    m_views.ForEach([](TSessionViewListener &l) { l.UpdateSessionsTree(); });
}
