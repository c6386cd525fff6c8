// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/operatorcommands.h"

#include "exchange/consoleengine.h"
#include "exchange/consolestate.h"
#include "exchange/csendurls.h"
#include "exchange/pollrequest.h"
#include "model/sessions.h"
#include "storage/cpushurls.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "util/debuglog.h"
#include "util/utils.h"

#include <exception>

const char *const kChatRequestCaption = "Chat request";
const char *const kOperatorInvitedLine = ">>> Operator send a chat request to visitor";
// The line break is written LF CR, as operators have always seen it.
const char *const kNobodyToInviteText =
    "Can not initiate a chat, because\n\rthere is nobody at your website!";
const char *const kNobodyToPushText = "Can not Push HTML, because\n\rthere is nobody at your website!";

namespace {
// Pages are relative to the server address the channel puts in front of them when it builds a
// request.
const char *const kAcceptPage = "/op/accept.php";
const char *const kInitiatePage = "/op/initiate.php";
// Eight asterisks stand in place of a secret value in dumped command variables, whatever the
// value's length.
const char *const kMask = "********";

bool StartsWith(const std::string &text, const char *prefix)
{
    // rfind with start position 0 can only match at the very beginning, so this is a prefix test
    // that never scans the rest of the text.
    return text.rfind(prefix, 0) == 0;
}

std::string Trimmed(const std::string &text)
{
    size_t begin = 0;
    size_t end = text.size();
    // Every byte up to and including the blank counts as white space, so tabs, CR and LF are
    // dropped too. Text made only of such bytes gives an empty string.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}
} // namespace

// For example, "pass=abc" becomes "pass=********". "pass=" with no value and every other line are
// copied as they stand, and the order is kept.
TStringList MaskedCommandVars(const TStringList &vars)
{
    TStringList masked;
    masked.reserve(vars.size());
    for (const std::string &line : vars) {
        const size_t eq = line.find('=');
        const bool secret = StartsWith(line, "pass=") || StartsWith(line, "PHPSESSID=");
        // Both prefixes contain "=", so eq is always found for a secret line. The test only checks
        // that a value follows it.
        if (secret && eq + 1 < line.size())
            masked.push_back(line.substr(0, eq + 1) + kMask);
        else
            masked.push_back(line);
    }
    return masked;
}

// Inserts CR before each LF not already preceded by one: "a\nb\r\nc" becomes "a\r\nb\r\nc", and a
// lone "\r" stays as it is.
std::string InvitationTextWithCrLf(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        // Testing i == 0 first keeps text[i - 1] from reading before the start.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// The force-update callback holds the engine by reference, so the engine must outlive the returned
// context and every copy of it.
TOperatorCommandsContext OperatorCommandsContextOf(TConsoleEngine &engine, const TClock &clock,
                                                   const TPushUrlList *pushUrls)
{
    return TOperatorCommandsContext{engine.Sessions(),
                                    engine.State(),
                                    engine.SendUrls(),
                                    engine.Settings(),
                                    clock,
                                    &engine.Statistic(),
                                    pushUrls,
                                    [&engine] { engine.RequestForceUpdate(); }};
}

// m_alive is the flag that completion and dialog callbacks check through a weak pointer before
// they touch this object.
TOperatorCommands::TOperatorCommands(TOperatorCommandsContext context, TCommandChannel channel)
    : m_context(std::move(context)), m_channel(std::move(channel)), m_alive(std::make_shared<bool>(true))
{
}

// Callbacks still pending after destruction find the flag false or expired and return without
// using this.
TOperatorCommands::~TOperatorCommands()
{
    *m_alive = false;
}

TSession *TOperatorCommands::CurrentSession() const
{
    const auto &id = m_context.State.CurrentSessionId;
    // Null when no session is current; otherwise whatever the lookup returns for that id.
    return id ? m_context.Sessions.GetSessionById(*id) : nullptr;
}

void TOperatorCommands::Post(const std::string &page, const TStringList &vars,
                             std::function<void(const THttpResult &)> done)
{
    const THttpRequest request = m_channel.MakeRequest(page, vars);
    std::weak_ptr<bool> alive = m_alive;
    // handled makes done run at most once, even if the channel calls the completion more than
    // once.
    auto handled = std::make_shared<bool>(false);
    m_channel.Post(request, [alive, handled, done = std::move(done)](const THttpResult &result) {
        const auto lock = alive.lock();
        if (!lock || !*lock || *handled)
            return;
        *handled = true;
        done(result);
    });
}

// ---- Accepting ------------------------------------------------------------------------

void TOperatorCommands::AcceptChat(const std::string &sessionId, bool confirm)
{
    const TSession *session = m_context.Sessions.GetSessionById(sessionId);
    // An unknown session, or an accept already on its way for it, ends the call without a request
    // or a question.
    if (!session || IsAcceptOnItsWay(sessionId))
        return;
    // With no confirmation wanted, or no handler to ask, the accept is posted at once.
    if (!confirm || !ConfirmAccept) {
        PostAccept(sessionId);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    ConfirmAccept(*session,
                  [this, alive, sessionId, asked = std::make_shared<bool>(false)](TAcceptAnswer answer) {
                      const auto lock = alive.lock();
                      if (!lock || !*lock || *asked)
                          return;
                      *asked = true;
                      // A refusal still reports the request as answered. A Yes is acted on only if
                      // the session still exists and no accept for it went out meanwhile.
                      if (answer == TAcceptAnswer::No && RequestAnswered)
                          RequestAnswered(sessionId);
                      // The visitor may have left while the operator was reading the question.
                      if (answer == TAcceptAnswer::Yes && m_context.Sessions.GetSessionById(sessionId) &&
                          !IsAcceptOnItsWay(sessionId))
                          PostAccept(sessionId);
                  });
}

void TOperatorCommands::PostAccept(const std::string &sessionId)
{
    TStringList vars{"session=" + sessionId};
    m_channel.AddLoginVars(vars);
    // The session is marked as accepted-in-flight and reported as answered before the server
    // replies.
    m_accepts.insert(sessionId);
    if (RequestAnswered)
        RequestAnswered(sessionId);
    Post(kAcceptPage, vars,
         [this, sessionId, vars](const THttpResult &result) { AcceptFinished(sessionId, vars, result); });
}

void TOperatorCommands::AcceptFinished(const std::string &sessionId, const TStringList &vars,
                                       const THttpResult &result)
{
    // The mark is dropped on success and on failure alike, so a later accept of the same session
    // is possible.
    m_accepts.erase(sessionId);
    if (!result.Ok()) {
        if (SetStatusBarMessage)
            SetStatusBarMessage("Cannot accept chat: " + result.ErrorText());
        return;
    }
    // The session itself is left alone: the next update reports the chat.
    if (m_context.RequestForceUpdate)
        m_context.RequestForceUpdate();
    DumpCommandVars(MaskedCommandVars(vars), "-acceptchat.txt");
}

// ---- Inviting -------------------------------------------------------------------------

void TOperatorCommands::actInviteForChatExecute(const std::string &invitationText)
{
    const TSession *session = CurrentSession();
    // With no current session the empty id leads to the nobody-to-invite message below.
    actInviteForChatExecute(session ? session->SessionId : std::string(), invitationText);
}

void TOperatorCommands::actInviteForChatExecute(const std::string &sessionId,
                                                const std::string &invitationText)
{
    if (sessionId.empty() || !m_context.Sessions.GetSessionById(sessionId)) {
        if (ShowInformation)
            ShowInformation(kNobodyToInviteText);
        return;
    }
    if (IsInvitationOnItsWay(sessionId))
        return;
    const std::string text = InvitationTextWithCrLf(invitationText);
    // rt carries the CRLF text. The form encoding is applied by the HTTP facade, not here.
    TStringList vars{"session=" + sessionId, "rt=" + text};
    m_channel.AddLoginVars(vars);
    m_invites.insert(sessionId);
    Post(kInitiatePage, vars, [this, sessionId, text, vars](const THttpResult &result) {
        InviteFinished(sessionId, text, vars, result);
    });
}

void TOperatorCommands::InviteFinished(const std::string &sessionId, const std::string &text,
                                       const TStringList &vars, const THttpResult &result)
{
    // The in-flight mark is cleared before the result is checked, so a failed invitation may be
    // sent again.
    m_invites.erase(sessionId);
    // A failed invitation leaves no trace: the session is not marked and gets no line.
    if (!result.Ok()) {
        DebugLogError("Invitation not sent: " + result.ErrorText());
        return;
    }
    DumpCommandVars(MaskedCommandVars(vars), "-invite4chat.txt");
    // The session is looked up again because it may have gone while the request ran.
    TSession *session = m_context.Sessions.GetSessionById(sessionId);
    if (!session)
        return;
    try {
        AddInvitationToChat(*session, text);
    } catch (const std::exception &e) {
        // The chat of a session the reader rebuilt meanwhile may refuse the line; the
        // next update brings the chat as the server has it.
        DebugLogError(std::string("Exception: ") + e.what());
    }
}

void TOperatorCommands::AddInvitationToChat(TSession &session, const std::string &text)
{
    // A new chat is created, and counted once in the statistics, only when the session has none
    // yet.
    session.Invited = true;
    const std::string login = m_context.Settings.GetOperatorLogin();
    if (!session.GetChat()) {
        session.CreateChat(login);
        if (m_context.Statistic)
            m_context.Statistic->IncreaseChats(1);
    }
    // Both lines share one stamp, taken from the clock shifted by the known server time offset.
    const std::string stamp = NowToTimestamp(m_context.Clock, m_context.State.ServerTimeOffset);
    session.AddChatPhrase(login, text, stamp);
    session.AddChatSystemPhrase(kOperatorInvitedLine, stamp);
    if (OpenChatWindow)
        OpenChatWindow(session, kChatRequestCaption, session.GetChat()->GetPhrasesCount() > 2);
}

void TOperatorCommands::actInviteForChatList(const std::vector<std::string> &sessionIds)
{
    // Ids accumulate in the list, and the execute step sends everything queued in a single
    // request.
    m_inviteList.insert(m_inviteList.end(), sessionIds.begin(), sessionIds.end());
    actInviteForChatListExecute();
}

void TOperatorCommands::actInviteForChatListExecute()
{
    if (m_inviteList.empty())
        return;
    TStringList vars;
    // For example, ids {"a","b"} give session0=a, session1=b and SessionCount=2.
    for (size_t i = 0; i < m_inviteList.size(); ++i)
        vars.push_back("session" + std::to_string(i) + "=" + m_inviteList[i]);
    vars.push_back("SessionCount=" + std::to_string(m_inviteList.size()));
    // The list is emptied before posting, so ids of a failed request are not sent again.
    m_inviteList.clear();
    m_channel.AddLoginVars(vars);
    Post(kInitiatePage, vars, [this, vars](const THttpResult &result) {
        if (!result.Ok()) {
            if (SetStatusBarMessage)
                SetStatusBarMessage("Invite chat list request not sent:" + result.ErrorText());
            return;
        }
        DumpCommandVars(MaskedCommandVars(vars), "-invite4chatlist.txt");
    });
}

// ---- Pushing --------------------------------------------------------------------------

void TOperatorCommands::Push(const std::string &sessionId, const std::string &url)
{
    // No request is made here: the address is queued, and the forced update carries it to the
    // server.
    m_context.SendUrls.AddSendUrl(url, sessionId);
    if (m_context.RequestForceUpdate)
        m_context.RequestForceUpdate();
}

void TOperatorCommands::btnPushUrlClick(const std::string &sessionId, const std::string &pageText)
{
    const std::string url = Trimmed(pageText);
    // The push queue takes no empty address; an empty box is simply nothing to push.
    if (sessionId.empty() || url.empty() || !m_context.Sessions.GetSessionById(sessionId))
        return;
    Push(sessionId, url);
}

std::string TOperatorCommands::PushUrlsComboClick(int presetIndex) const
{
    const TPushUrlList *presets = m_context.PushUrls;
    // A missing preset list or an index out of range gives an empty address, which the callers
    // treat as nothing to push.
    if (!presets || presetIndex < 0 || presetIndex >= presets->GetCount())
        return {};
    return presets->GetPushUrlUrl(presetIndex);
}

void TOperatorCommands::PushUrlClick(int presetIndex)
{
    const TSession *session = CurrentSession();
    if (!session) {
        if (ShowInformation)
            ShowInformation(kNobodyToPushText);
        return;
    }
    const std::string sessionId = session->SessionId;
    // A preset index pushes that preset. A negative index asks the operator for an address, and
    // nothing happens without an asking handler.
    if (presetIndex >= 0) {
        const std::string url = Trimmed(PushUrlsComboClick(presetIndex));
        if (!url.empty())
            Push(sessionId, url);
        return;
    }
    if (!AskPushUrl)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // The answer may come after this object is gone, hence the alive check. The session id is
    // checked again inside btnPushUrlClick.
    AskPushUrl([this, alive, sessionId](const std::string &url) {
        const auto lock = alive.lock();
        if (lock && *lock)
            btnPushUrlClick(sessionId, url);
    });
}
