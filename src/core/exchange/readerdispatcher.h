// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way from the update reader to the windows. The reader calls the dispatcher
// (it implements TReaderEvents); every window that reacts to the reader subscribes
// itself to the dispatcher with the listener interface of its kind and unsubscribes
// before it goes. Nothing sits in between: the main window does not forward.
//
// Listeners are called in the order they subscribed. A listener may subscribe or
// unsubscribe (itself or another) while it is being called: a listener that leaves is
// not called again, one that comes is called from the next event on.
//
// The reader's requests that belong to the update cycle (an immediate poll, a new login,
// a database error, keeping the list in order without a view) go to the update cycle the
// dispatcher is built with, the console's engine.
#include "exchange/readerevents.h"

#include <algorithm>
#include <string>
#include <vector>

class TSession;

// The visitors tree and the session details beside it.
class TSessionViewListener
{
public:
    virtual ~TSessionViewListener() = default;
    // Sorts the session list and rebuilds the tree.
    virtual void UpdateSessionsTree() = 0;
    // The current session has gone: the details are cleared.
    virtual void FillSessionFields() = 0;
    // The half-second tick of the main window: advance the server clock, durations and
    // blinking marks.
    virtual void RefreshTick() {}
};

// The popup manager.
class TPopupListener
{
public:
    virtual ~TPopupListener() = default;
    virtual void AddPopup(const TPopupData &popup) = 0;
    virtual void CloseAllPopups() = 0;
};

// The sound players (the reader plays at most one sound per merge).
class TSoundListener
{
public:
    virtual ~TSoundListener() = default;
    virtual void PlaySound(TSoundKind kind, const std::string &fileName) = 0;
};

// The chat windows, found by their session's id. Sessions are lent for the call only.
class TChatWindowListener
{
public:
    virtual ~TChatWindowListener() = default;
    virtual bool HasChatForm(const TSession &session) = 0;
    // Opens a chat window for the session's chat, shown minimised.
    virtual void CreateChatForm(TSession &session, int charSetIndex, const std::string &caption) = 0;
    // Refreshes the session's chat window from its chat, if one is open.
    virtual void UpdateChatForm(TSession &session) = 0;
    virtual void SetChatFormNewMessage(TSession &session, bool received) = 0;
    // The session is about to be destroyed while its chat window is open: the window
    // takes the caption and from now on shows the copy of the chat.
    virtual void SetChatFormOffline(const std::string &sessionId, const std::string &caption,
                                    const TChatSnapshot &chat) = 0;
};

// What the update cycle does for the reader; the console's engine implements it.
class TUpdateCycle
{
public:
    virtual ~TUpdateCycle() = default;
    // Asks for a poll within 250 milliseconds.
    virtual void RequestForceUpdate() = 0;
    // Forgets the login so that the next poll logs in again.
    virtual void ClearConnectionInformation() = 0;
    // A write to the session database failed; the merge goes on.
    virtual void DatabaseError(const std::string &message) = 0;
    // The list changed and no view is there to sort it.
    virtual void SortSessions() = 0;
};

class TReaderDispatcher final : public TReaderEvents
{
public:
    explicit TReaderDispatcher(TUpdateCycle &cycle) : m_cycle(cycle) {}
    TReaderDispatcher(const TReaderDispatcher &) = delete;
    TReaderDispatcher &operator=(const TReaderDispatcher &) = delete;

    // A listener subscribed twice is called once. A class that implements two listener
    // interfaces subscribes with each (cast this to the one meant).
    void Subscribe(TSessionViewListener &listener) { m_views.Add(&listener); }
    void Subscribe(TPopupListener &listener) { m_popups.Add(&listener); }
    void Subscribe(TSoundListener &listener) { m_sounds.Add(&listener); }
    void Subscribe(TChatWindowListener &listener) { m_chats.Add(&listener); }
    void Unsubscribe(TSessionViewListener &listener) { m_views.Remove(&listener); }
    void Unsubscribe(TPopupListener &listener) { m_popups.Remove(&listener); }
    void Unsubscribe(TSoundListener &listener) { m_sounds.Remove(&listener); }
    void Unsubscribe(TChatWindowListener &listener) { m_chats.Remove(&listener); }

    // The main window's half-second tick, for the views.
    void RefreshTick();

    // ---- What the reader calls ---------------------------------------------------------
    void AddPopup(const TPopupData &popup) override;
    void CloseAllPopups() override;
    void PlaySound(TSoundKind kind, const std::string &fileName) override;
    // True when any chat window listener has a window for the session.
    bool HasChatForm(const TSession &session) override;
    void CreateChatForm(TSession &session, int charSetIndex, const std::string &caption) override;
    void UpdateChatForm(TSession &session) override;
    void SetChatFormNewMessage(TSession &session, bool received) override;
    void SetChatFormOffline(const std::string &sessionId, const std::string &caption,
                            TChatSnapshot chat) override;
    void FillSessionFields() override;
    void UpdateSessionsTree() override;
    void RequestForceUpdate() override { m_cycle.RequestForceUpdate(); }
    void ClearConnectionInformation() override { m_cycle.ClearConnectionInformation(); }
    void DatabaseError(const std::string &message) override { m_cycle.DatabaseError(message); }

private:
    // The listeners of one kind, safe against changes while they are called.
    template <class T> class TListeners
    {
    public:
        void Add(T *listener)
        {
            if (std::find(m_list.begin(), m_list.end(), listener) == m_list.end())
                m_list.push_back(listener);
        }
        void Remove(T *listener)
        {
            std::erase(m_list, listener);
            for (std::vector<T *> *calling : m_calling)
                std::replace(calling->begin(), calling->end(), listener, static_cast<T *>(nullptr));
        }
        bool Empty() const { return m_list.empty(); }
        // Calls f on each listener subscribed when the call began and still subscribed.
        template <class F> void ForEach(F &&f)
        {
            std::vector<T *> calling = m_list;
            m_calling.push_back(&calling);
            try {
                for (T *listener : calling) // blanked in place, never resized
                    if (listener)
                        f(*listener);
            } catch (...) {
                m_calling.pop_back();
                throw;
            }
            m_calling.pop_back();
        }

    private:
        std::vector<T *> m_list;
        // The snapshots being called (calls may nest); a listener that leaves is blanked
        // in each.
        std::vector<std::vector<T *> *> m_calling;
    };

    TUpdateCycle &m_cycle;
    TListeners<TSessionViewListener> m_views;
    TListeners<TPopupListener> m_popups;
    TListeners<TSoundListener> m_sounds;
    TListeners<TChatWindowListener> m_chats;
};
