// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything the update reader does to windows goes through this interface: popups,
// sounds, chat windows, the details panel, the visitors tree and the update cycle. The
// main window implements it; tests implement it with a recorder.
//
// Sessions are passed by reference for the duration of the call only; an implementation
// keeps a session's id, never a pointer to the session.
#include <string>
#include <vector>

class TSession;

// The popup kinds; their numbers are the kinds of the popup manager.
enum class TPopupKind {
    NewUser = 0,
    NewPage = 1,
    UserLeft = 2,
    ChatRequest = 3,
};

// What one popup shows: heading (top left), title (top right, bold), second and third
// line, and a number (the visit count, -1 for a visitor who has left, 0 for a new page)
// that chooses the picture.
struct TPopupData
{
    TPopupKind Kind = TPopupKind::NewUser;
    std::string Heading;
    std::string Title;
    std::string Line2;
    std::string Line3;
    int Number = 0;
    std::string SessionId;
};

// The three sound players of the main window.
enum class TSoundKind {
    ChatRequest,
    NewMessage,
    NewUser,
};

// A copy of a chat, handed over when its session is destroyed, so that an open chat
// window keeps showing the conversation without touching the destroyed chat.
struct TChatSnapshot
{
    struct TLine
    {
        std::string AuthorId;
        std::string AuthorName;
        std::string Timestamp; // as received, server clock
        std::string Text;      // as received (may hold HTML)
    };
    struct TAuthorEntry
    {
        std::string Id;
        std::string Name;
    };
    std::string SessionId;
    int ChatId = 0;
    bool IsFinished = false;
    std::string Charset;
    std::string Email;
    std::string VisitorName;
    std::vector<TAuthorEntry> Authors;
    std::vector<TLine> Lines;
};

// The copy of a session's chat (only the session id when it has none).
TChatSnapshot ChatSnapshotOf(const TSession &session);

class TReaderEvents
{
public:
    virtual ~TReaderEvents() = default;

    // Popups.
    virtual void AddPopup(const TPopupData &popup) = 0;
    virtual void CloseAllPopups() = 0;

    // Plays one sound file on the given player (at most one per merge).
    virtual void PlaySound(TSoundKind kind, const std::string &fileName) = 0;

    // Chat windows, found by the session's id.
    virtual bool HasChatForm(const TSession &session) = 0;
    // Opens a chat window for the session's chat, shown minimised.
    virtual void CreateChatForm(TSession &session, int charSetIndex, const std::string &caption) = 0;
    // Refreshes the session's chat window from its chat, if one is open.
    virtual void UpdateChatForm(TSession &session) = 0;
    virtual void SetChatFormNewMessage(TSession &session, bool received) = 0;
    // The session is about to be destroyed while its chat window is open: the window takes
    // the caption (the visitor's name followed by "(Offline)") and from now on shows the
    // copy of the chat instead of the chat itself.
    virtual void SetChatFormOffline(const std::string &sessionId, const std::string &caption,
                                    TChatSnapshot chat) = 0;

    // The current session has gone: the details panel is cleared.
    virtual void FillSessionFields() = 0;
    // Sorts the session list and rebuilds the visitors tree.
    virtual void UpdateSessionsTree() = 0;
    // Asks for a poll within 250 milliseconds.
    virtual void RequestForceUpdate() = 0;
    // Forgets the login so that the next poll logs in again.
    virtual void ClearConnectionInformation() = 0;
    // A write to the session database failed; the merge goes on.
    virtual void DatabaseError(const std::string &message) = 0;
};
