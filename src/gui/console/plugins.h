#pragma once
// Where the console's other windows plug into the main window: the visitors tree, the
// session details panel, popups, chat windows and the dialogs. The main window owns
// the engine and forwards what the update reader reports to whichever of these is
// installed; until one is, its part of the console is simply absent.
#include "exchange/readerevents.h"

#include <functional>
#include <string>

class QWidget;
class TSession;

// The visitors tree and the details panel beside it.
class TSessionViews
{
public:
    virtual ~TSessionViews() = default;
    // Sorts the session list and rebuilds the tree.
    virtual void UpdateSessionsTree() = 0;
    // The current session has gone: the details panel is cleared.
    virtual void FillSessionFields() = 0;
    // Number of sessions that pass the active filter mask.
    virtual int GetFilteredSessionsCount() const = 0;
    // The 500-millisecond tick: advance the server clock, durations, blinking marks.
    virtual void RefreshViewsTick() {}
};

// The popup manager.
class TPopupSink
{
public:
    virtual ~TPopupSink() = default;
    virtual void AddPopup(const TPopupData &popup) = 0;
    virtual void CloseAllPopups() = 0;
};

// The chat windows, found by their session's id.
class TChatWindowHost
{
public:
    virtual ~TChatWindowHost() = default;
    virtual bool HasChatForm(const TSession &session) = 0;
    virtual void CreateChatForm(TSession &session, int charSetIndex, const std::string &caption) = 0;
    virtual void UpdateChatForm(TSession &session) = 0;
    virtual void SetChatFormNewMessage(TSession &session, bool received) = 0;
    virtual void SetChatFormOffline(const std::string &sessionId, const std::string &caption,
                                    TChatSnapshot chat) = 0;
};

// The dialogs that the menus open; an empty entry leaves its menu item disabled.
struct TConsoleDialogs
{
    std::function<void(int page)> ShowSettings; // the settings dialog on a page (0 = first)
    std::function<void()> ShowSessionReport;
    std::function<void()> ShowTrafficReport;
    // The first-start wizard: true when the operator finished it with a login.
    std::function<bool()> RunFirstStartWizard;
};
