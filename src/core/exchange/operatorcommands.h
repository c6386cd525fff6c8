// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The operator's commands to the server about a visitor: accepting a chat request
// ("/op/accept.php"), inviting one visitor or the list the automatic invitation filled
// ("/op/initiate.php"), and pushing a page into a visitor's browser (queued, it travels
// with the next poll).
//
// Commands never wait: each request is posted through the command channel and its
// outcome comes back later, exactly once. A second accept or invitation of a session
// while the first is still on its way is not sent again. Sessions are kept by id only:
// when a reply comes, the session is looked up again, and a visitor who has left in the
// meantime is simply no longer touched.
//
// What the windows do (the confirmation dialog, the chat window, the status bar, the
// information box, the push dialog) is asked through the callbacks below; an unset
// callback leaves its part out.
#include "exchange/chatsender.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TClock;
class TConsoleEngine;
class TPushUrlList;
class TSendUrlList;
class TSession;
class TSessionList;
class TSettings;
class TStatistic;
struct TConsoleState;

// What the commands work on. Everything outlives the commands.
struct TOperatorCommandsContext
{
    TSessionList &Sessions;
    TConsoleState &State;      // the current session
    TSendUrlList &SendUrls;    // the push queue of the poll
    const TSettings &Settings; // the operator login
    const TClock &Clock;
    TStatistic *Statistic = nullptr;          // counts the chats an invitation begins
    const TPushUrlList *PushUrls = nullptr;   // the push presets; null: none
    std::function<void()> RequestForceUpdate; // a poll within 250 ms
};

// The console engine's session list, current session, push queue, settings, statistics
// and immediate poll, with the clock and the presets of the window.
TOperatorCommandsContext OperatorCommandsContextOf(TConsoleEngine &engine, const TClock &clock,
                                                   const TPushUrlList *pushUrls);

// The answer of the accept-chat dialog.
enum class TAcceptAnswer {
    Yes,    // "Start chat"
    No,     // the close button
    Cancel, // the countdown ran out, or the window's close box
};

class TOperatorCommands
{
public:
    TOperatorCommands(TOperatorCommandsContext context, TCommandChannel channel);
    TOperatorCommands(const TOperatorCommands &) = delete;
    TOperatorCommands &operator=(const TOperatorCommands &) = delete;
    ~TOperatorCommands();

    // ---- What the windows provide ---------------------------------------------------
    // Shows the accept-chat dialog filled from the session, in front, and calls answer
    // once with the operator's answer. The session is valid during the call only.
    std::function<void(const TSession &session, std::function<void(TAcceptAnswer)> answer)> ConfirmAccept;
    // After a successful invitation: opens a chat window for the session, minimised,
    // with character set 0 and this caption ("Chat request"), unless one is open (an
    // open one is refreshed); newMessage marks a new window as holding a new message.
    std::function<void(TSession &session, const std::string &caption, bool newMessage)> OpenChatWindow;
    // The status bar's text (bytes of the console's code page).
    std::function<void(const std::string &text)> SetStatusBarMessage;
    // Brings the console to the front and shows an information message with an OK
    // button.
    std::function<void(const std::string &text)> ShowInformation;
    // Brings the push dialog to the front with "http://" in its box; ok gets the box's
    // text when the operator confirms.
    std::function<void(std::function<void(const std::string &url)> ok)> AskPushUrl;
    // The operator has answered the session's chat request: accepted it (the request is
    // leaving) or declined it in the dialog. Not called when the dialog ran out.
    std::function<void(const std::string &sessionId)> RequestAnswered;

    // ---- Accepting ------------------------------------------------------------------
    // Accepts the session's chat request, after asking the operator when confirm is set.
    void AcceptChat(const std::string &sessionId, bool confirm);
    bool IsAcceptOnItsWay(const std::string &sessionId) const { return m_accepts.count(sessionId) != 0; }

    // ---- Inviting -------------------------------------------------------------------
    // Invites the current session with the invitation text (lines separated by LF or
    // CR LF; they go out joined with CR LF).
    void actInviteForChatExecute(const std::string &invitationText);
    // The same for a session named by id (the actions panel says whose it is); an empty
    // id means there is nobody to invite.
    void actInviteForChatExecute(const std::string &sessionId, const std::string &invitationText);
    bool IsInvitationOnItsWay(const std::string &sessionId) const { return m_invites.count(sessionId) != 0; }

    // Adds the sessions the automatic invitation chose (already marked Invited) to the
    // automatic invitation list and sends it.
    void actInviteForChatList(const std::vector<std::string> &sessionIds);
    // Sends the automatic invitation list and empties it (before sending: the ids are not
    // kept for a retry). An empty list sends nothing.
    void actInviteForChatListExecute();
    const std::vector<std::string> &InviteList() const { return m_inviteList; }

    // ---- Pushing --------------------------------------------------------------------
    // "Push!": queues the page box's text, blanks at both ends removed, for the session
    // (the current one, as the actions panel names it). An empty id or a page box that
    // holds nothing but blanks does nothing.
    void btnPushUrlClick(const std::string &sessionId, const std::string &pageText);
    // The address of the preset chosen in the preset box, for the page box; empty when
    // there is no such preset.
    std::string PushUrlsComboClick(int presetIndex) const;
    // An item of the push menu: presetIndex is the preset's index; -1 stands for "Push
    // custom Url" and the "Push HTML to visitor" tool button (the push dialog).
    void PushUrlClick(int presetIndex);

private:
    void PostAccept(const std::string &sessionId);
    void AcceptFinished(const std::string &sessionId, const TStringList &vars, const THttpResult &result);
    void InviteFinished(const std::string &sessionId, const std::string &text, const TStringList &vars,
                        const THttpResult &result);
    void AddInvitationToChat(TSession &session, const std::string &text);
    void Push(const std::string &sessionId, const std::string &url);
    TSession *CurrentSession() const;
    // Posts; done runs once, and not at all after the commands are gone.
    void Post(const std::string &page, const TStringList &vars,
              std::function<void(const THttpResult &)> done);

    TOperatorCommandsContext m_context;
    TCommandChannel m_channel;
    std::set<std::string> m_accepts; // sessions whose accept is on its way
    std::set<std::string> m_invites; // sessions whose invitation is on its way
    std::vector<std::string> m_inviteList;
    std::shared_ptr<bool> m_alive;
};

// The variables as a debug dump shows them: the password digest and the server session
// masked.
TStringList MaskedCommandVars(const TStringList &vars);

// The invitation text as it goes out: lines joined with CR LF.
std::string InvitationTextWithCrLf(const std::string &text);

// The texts of the commands.
extern const char *const kChatRequestCaption;  // "Chat request"
extern const char *const kOperatorInvitedLine; // ">>> Operator send a chat request to visitor"
extern const char *const kNobodyToInviteText;  // the information message without a session
extern const char *const kNobodyToPushText;
