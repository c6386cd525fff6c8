// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The client's side of the tests: starts the real guestlens-sim on a free port, posts
// forms to it as the console does, inflates and parses its replies, and decodes the
// fields with the console's own rules.
#include <QProcess>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A running guestlens-sim; stopped when destroyed.
class SimProcess
{
public:
    explicit SimProcess(const std::vector<std::string> &args);
    ~SimProcess();
    int Port() const { return m_port; }
    bool Started() const { return m_port > 0; }

private:
    QProcess m_process;
    int m_port = 0;
};

struct HttpResult
{
    bool transportOk = false; // false: no complete reply (refused, dropped, timed out)
    int status = 0;
    std::string body;
    std::multimap<std::string, std::string> headers;
    std::string Header(const std::string &name) const;
};

// POSTs a form (the body as given) with the console's headers.
HttpResult Post(int port, const std::string &path, const std::string &body,
                const std::vector<std::pair<std::string, std::string>> &headers = {}, int timeoutMs = 5000,
                const std::string &contentType = "application/x-www-form-urlencoded");
HttpResult Get(int port, const std::string &path);

// Form body of name=value pairs, values encoded as the console's HTTP client does.
std::string Form(const std::vector<std::pair<std::string, std::string>> &vars);
std::string Md5(const std::string &text);

// zlib stream -> bytes; none when the stream is damaged.
std::optional<std::string> Inflate(const std::string &stream);

struct XmlNode
{
    std::string name;
    std::string text; // character data directly inside, trimmed
    std::vector<std::unique_ptr<XmlNode>> children;
    const XmlNode *Child(const std::string &childName) const;
    std::vector<const XmlNode *> All(const std::string &childName) const;
    std::string ChildText(const std::string &childName) const;
};
// Parses a document read as single-byte text; none when it is not well-formed XML.
std::unique_ptr<XmlNode> ParseXml(const std::string &bytes);

// The console's decoding: one pass of the URL decoder, three passes, and HTML to text
// for the few entities the server uses.
std::string DecodePass(const std::string &text);
std::string Decode3(const std::string &text);
std::string HtmlToText(const std::string &html);

// A logged-in operator: logs in with the first poll and carries the session id after.
struct Operator
{
    explicit Operator(int port_, std::string login_ = "demo", std::string password_ = "demo")
        : port(port_), login(std::move(login_)), password(std::move(password_))
    {
    }
    int port;
    std::string login;
    std::string password;
    std::string session;

    // Polls with extra variables; returns the raw reply.
    HttpResult PollRaw(const std::vector<std::pair<std::string, std::string>> &vars = {});
    // Polls and parses the update document; null on any failure.
    std::unique_ptr<XmlNode> Poll(const std::vector<std::pair<std::string, std::string>> &vars = {});
    // Posts a command with the login variables and PHPSESSID appended.
    HttpResult Command(const std::string &page, std::vector<std::pair<std::string, std::string>> vars);
};

// Control page call; returns the JSON body ("" on transport failure).
std::string Control(int port, const std::string &path,
                    const std::vector<std::pair<std::string, std::string>> &vars = {});
// A field of a flat JSON reply, as text.
std::string JsonValue(const std::string &json, const std::string &key);
