// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every request of the console carries, and the variables of the poll.
//
// Requests are form POSTs to the server's address (see CheckServerName: "http://" or,
// for a name given with "https://", TLS) + a page. The poll logs in with
// "user" and "pass" (the MD5 digest of the password) while no server session id is
// known, and afterwards carries "PHPSESSID" and "ts" (the server time of the previous
// document) instead. Commands always send the login and "PHPSESSID".
#include "exchange/httpclient.h"
#include "util/datetime.h"

#include <optional>
#include <string>
#include <vector>

class TSendUrlList;
class TSessionList;
class TSettings;

// The request settings of the console, as the settings store holds them.
struct TRequestSettings
{
    std::string ServerName; // host and path of the service, no trailing "/"
    std::string OperatorLogin;
    // The MD5 digest of the password, as the settings keep it for the login; the
    // password itself never leaves the settings.
    std::string OperatorPasswordDigest;
    bool UseProxy = false;
    std::string ProxyServer;
    std::string ProxyPort;
    std::string ProxyUserName;
    std::string ProxyPassword;
    int ReadTimeout = 20;     // seconds
    int RefreshInterval = 15; // seconds

    // The copies of the secrets are overwritten before their memory is given back.
    ~TRequestSettings();
    TRequestSettings() = default;
    TRequestSettings(const TRequestSettings &) = default;
    TRequestSettings &operator=(const TRequestSettings &) = default;

    // The proxy of the poll: only when UseProxy is set.
    std::optional<THttpProxy> PollProxy() const;
    // The proxy of a command: whenever ProxyServer is not empty.
    std::optional<THttpProxy> CommandProxy() const;
    // The read time-out in milliseconds. A time-out of 0 or less (never a sound value:
    // a server that hangs would stop the polling for good) falls back to 20 seconds.
    int TimeoutMs() const { return (ReadTimeout > 0 && ReadTimeout <= 86400 ? ReadTimeout : 20) * 1000; }
    // The server's address + page; empty when the server name is refused (such a
    // request is never sent: the HTTP layer reports the name as invalid).
    std::string PageUrl(const std::string &page) const;
};

// Reads the request settings from the settings store.
TRequestSettings ReadRequestSettings(const TSettings &settings);

// The MD5 digest of the password, as 32 lower-case hexadecimal digits.
std::string PasswordDigest(const std::string &password);

// Lines that go with the next successful poll and are then dropped; a second line of
// the same name replaces the first.
class TWhatToSend
{
public:
    void Set(const std::string &name, const std::string &value);
    void Clear() { m_lines.clear(); }
    // Drops the lines that stand exactly as given (those a poll has delivered); a line
    // set anew since then stays.
    void Remove(const std::vector<std::string> &delivered);
    bool IsEmpty() const { return m_lines.empty(); }
    const std::vector<std::string> &Lines() const { return m_lines; }
    // The value of a line, or nothing.
    std::optional<std::string> Get(const std::string &name) const;

private:
    std::vector<std::string> m_lines;
};

// Asks the chat windows whether the operator is typing to a session: true when the
// session's chat window is open and its input box is not empty. The window layer
// implements it.
class TChatInputQuery
{
public:
    virtual ~TChatInputQuery() = default;
    virtual bool IsChatInputNonEmpty(const std::string &sessionId) const = 0;
};

using TStringList = std::vector<std::string>;

// The six groups of poll variables, in the order the poll sends them.
void AddChatTypeVarsToStringList(TStringList &lines, const TSessionList &sessions,
                                 const TChatInputQuery *chatInput);
void AddSendUrlsVarsToStringList(TStringList &lines, const TSendUrlList &pushes);
void AddWhatToSendToStringList(TStringList &lines, const TWhatToSend &whatToSend);
void AddLoginVarsToStringList(TStringList &lines, const std::string &phpSessionId,
                              const TRequestSettings &settings);
void AddTimestampVarToStringList(TStringList &lines, TDateTime lastServerTime);
void AddPhpSessionIdVarToList(TStringList &lines, const std::string &phpSessionId);

// The login and server session variables every command ends with: "user", "pass" and
// "PHPSESSID" (also when the id is empty).
void AddCommandLoginVars(TStringList &lines, const std::string &phpSessionId,
                         const TRequestSettings &settings);

// A command's request to a page, with the console's common settings: the proxy when
// ProxyServer is set, the read time-out, and the server session as a cookie when it is
// known, else the console's cookie store.
THttpRequest MakeCommandRequest(const std::string &page, TStringList vars, const std::string &phpSessionId,
                                const TRequestSettings &settings);

// With debug level 1 on, writes a command's variables to "debug/" + the local time
// stamp + suffix (such as "-acceptchat.txt"), one line each. The password digest
// and the server session id are masked: the dump is no place for a secret. Dumps are
// private to their owner and never replace one another. A dump that cannot be written
// is skipped.
void DumpCommandVars(const TStringList &vars, const std::string &suffix);
