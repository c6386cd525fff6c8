// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/pollrequest.h"

#include "exchange/csendurls.h"
#include "model/ChatClass.h"
#include "model/sessions.h"
#include "storage/settings.h"
#include "util/codepage.h"
#include "util/debuglog.h"
#include "util/md5.h"
#include "util/servername.h"
#include "util/utils.h"

#include <algorithm>

std::optional<THttpProxy> TRequestSettings::PollProxy() const
{
    // The poll follows the UseProxy switch. CommandProxy below looks only at ProxyServer, so the
    // two can differ for the same settings.
    if (!UseProxy)
        return std::nullopt;
    return THttpProxy{ProxyServer, ProxyPortFromText(ProxyPort), ProxyUserName, ProxyPassword};
}

std::optional<THttpProxy> TRequestSettings::CommandProxy() const
{
    if (ProxyServer.empty())
        return std::nullopt;
    return THttpProxy{ProxyServer, ProxyPortFromText(ProxyPort), ProxyUserName, ProxyPassword};
}

// WipeString overwrites the copied password digest and proxy password before their memory is
// freed; the other fields are left as they are.
TRequestSettings::~TRequestSettings()
{
    WipeString(OperatorPasswordDigest);
    WipeString(ProxyPassword);
}

std::string TRequestSettings::PageUrl(const std::string &page) const
{
    // The server name is checked on every call, so an invalid ServerName gives an empty URL rather
    // than a malformed one.
    const TServerAddress address = CheckServerName(ServerName);
    return address.IsValid() ? address.BaseUrl() + page : std::string();
}

TRequestSettings ReadRequestSettings(const TSettings &settings)
{
    TRequestSettings r;
    r.ServerName = settings.GetServerName();
    r.OperatorLogin = settings.GetOperatorLogin();
    r.OperatorPasswordDigest = settings.GetOperatorPasswordDigest();
    r.UseProxy = settings.UseProxy;
    r.ProxyServer = settings.ProxyServer;
    r.ProxyPort = settings.ProxyPort;
    r.ProxyUserName = settings.ProxyUserName;
    r.ProxyPassword = settings.ProxyPassword;
    r.ReadTimeout = settings.ReadTimeout;
    r.RefreshInterval = settings.RefreshInterval;
    return r;
}

std::string PasswordDigest(const std::string &password)
{
    return MD5DigestToStr(MD5String(password));
}

// Matching uses the name plus "=", so Set("ts", …) does not touch a line "tsx=…". Only the first
// matching line is rewritten, and it keeps its position. Example: Set("a","1") then Set("a","2")
// leaves the single line "a=2".
void TWhatToSend::Set(const std::string &name, const std::string &value)
{
    const std::string prefix = name + "=";
    for (std::string &line : m_lines) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            line = prefix + value;
            return;
        }
    }
    m_lines.push_back(prefix + value);
}

void TWhatToSend::Remove(const std::vector<std::string> &delivered)
{
    // Compares whole lines: if "a=1" was delivered but Set has since made it "a=2", the newer line
    // stays for the next poll.
    std::erase_if(m_lines, [&](const std::string &line) {
        return std::find(delivered.begin(), delivered.end(), line) != delivered.end();
    });
}

std::optional<std::string> TWhatToSend::Get(const std::string &name) const
{
    const std::string prefix = name + "=";
    for (const std::string &line : m_lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return std::nullopt;
}

void AddChatTypeVarsToStringList(TStringList &lines, const TSessionList &sessions,
                                 const TChatInputQuery *chatInput)
{
    // With no chat input query, no chat-type variables are sent at all.
    if (!chatInput)
        return;
    int k = 0;
    // Walks the sessions from last to first and numbers only those that qualify, with k counting
    // from 0 without gaps. Example: of three sessions, if indices 2 and 0 qualify, index 2 becomes
    // CType0 and index 0 CType1, followed by CTypeVars=2. If none qualify, no count line is added.
    for (int i = sessions.GetCount() - 1; i >= 0; --i) {
        const TSession &session = sessions.GetSession(i);
        const TChat *chat = session.GetChat();
        if (!chat || chat->ChatId == 0 || !chatInput->IsChatInputNonEmpty(session.SessionId))
            continue;
        lines.push_back("CType" + std::to_string(k) + "=" + std::to_string(chat->ChatId));
        ++k;
    }
    if (k >= 1)
        lines.push_back("CTypeVars=" + std::to_string(k));
}

void AddSendUrlsVarsToStringList(TStringList &lines, const TSendUrlList &pushes)
{
    if (pushes.IsEmpty())
        return;
    // Each push gives an SUUrl and SUSid pair with the same index, and SUCountVars closes the
    // group. An empty queue adds no line, not even a count of 0.
    for (int i = 0; i < pushes.Count(); ++i) {
        const TSendUrl &push = pushes.Get(i);
        lines.push_back("SUUrl" + std::to_string(i) + "=" + push.Url);
        lines.push_back("SUSid" + std::to_string(i) + "=" + push.SessionId);
    }
    lines.push_back("SUCountVars=" + std::to_string(pushes.Count()));
}

void AddWhatToSendToStringList(TStringList &lines, const TWhatToSend &whatToSend)
{
    lines.insert(lines.end(), whatToSend.Lines().begin(), whatToSend.Lines().end());
}

void AddLoginVarsToStringList(TStringList &lines, const std::string &phpSessionId,
                              const TRequestSettings &settings)
{
    // The login is sent only while no server session id is known; once there is one, the poll
    // relies on PHPSESSID instead.
    if (!phpSessionId.empty())
        return;
    lines.push_back("user=" + settings.OperatorLogin);
    lines.push_back("pass=" + settings.OperatorPasswordDigest);
}

void AddTimestampVarToStringList(TStringList &lines, TDateTime lastServerTime)
{
    // A default TDateTime means no server time has been received yet, so no "ts" is sent.
    if (lastServerTime == TDateTime())
        return;
    lines.push_back("ts=" + DateTimeToTimeStamp(lastServerTime, 0));
}

void AddPhpSessionIdVarToList(TStringList &lines, const std::string &phpSessionId)
{
    if (phpSessionId.empty())
        return;
    static const std::string kPrefix = "PHPSESSID=";
    // Replaces the first existing PHPSESSID line instead of appending a second one.
    for (std::string &line : lines) {
        if (line.compare(0, kPrefix.size(), kPrefix) == 0) {
            line = kPrefix + phpSessionId;
            return;
        }
    }
    lines.push_back(kPrefix + phpSessionId);
}

void AddCommandLoginVars(TStringList &lines, const std::string &phpSessionId,
                         const TRequestSettings &settings)
{
    // Unlike the poll's login, these three lines are added every time, so an empty id goes out as
    // "PHPSESSID=".
    lines.push_back("user=" + settings.OperatorLogin);
    lines.push_back("pass=" + settings.OperatorPasswordDigest);
    lines.push_back("PHPSESSID=" + phpSessionId);
}

THttpRequest MakeCommandRequest(const std::string &page, TStringList vars, const std::string &phpSessionId,
                                const TRequestSettings &settings)
{
    THttpRequest request;
    request.Url = settings.PageUrl(page);
    request.Vars = std::move(vars);
    request.Proxy = settings.CommandProxy();
    request.TimeoutMs = settings.TimeoutMs();
    // A known id goes out as this request's own cookie; without one, the request falls back to the
    // shared cookie store.
    if (!phpSessionId.empty())
        request.SessionCookie = phpSessionId;
    else
        request.UseSharedCookies = true;
    request.UserAgent = "W";
    request.Connection = "close";
    return request;
}

void DumpCommandVars(const TStringList &vars, const std::string &suffix)
{
    if (!IsDebugOnLevel(1))
        return;
    std::string text;
    for (const std::string &line : vars) {
        text += MaskSecrets(line);
        text += "\n";
    }
    // A failed write is caught and logged, so a debug dump never aborts the command that asked for
    // it.
    try {
        SaveStringToFile(text, UniqueFileName(FromCodePage("debug/" + NowToTimestamp(0) + suffix)));
    } catch (const std::exception &e) {
        DebugLogError(std::string("Exception: ") + e.what());
    }
}
