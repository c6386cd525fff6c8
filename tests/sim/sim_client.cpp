// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_client.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <zlib.h>

#include <cstring>

#ifndef CONVOWICK_BIN_DIR
// Directory of the built guestlens-sim binary when the build does not define it; this relative
// default depends on the directory the tests run from.
#define CONVOWICK_BIN_DIR "build/bin"
#endif

SimProcess::SimProcess(const std::vector<std::string> &args)
{
    QStringList list;
    list << QStringLiteral("--port") << QStringLiteral("0");
    for (const std::string &a : args)
        list << QString::fromStdString(a);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(CONVOWICK_BIN_DIR "/guestlens-sim"), list);
    if (!m_process.waitForStarted(5000))
        return;
    // The first line names the port; wait for all of it.
    QByteArray line;
    // Each wait allows up to 5 s. Chunks are concatenated because the line may arrive in pieces.
    while (!line.contains('\n') && m_process.waitForReadyRead(5000))
        line += m_process.readAllStandardOutput();
    const QByteArray prefix = "listening on 127.0.0.1:";
    if (line.startsWith(prefix))
        m_port = line.mid(prefix.size()).trimmed().toInt();
}

// Asks the process to end and waits up to 5 s. If it is still running, it is killed and waited for
// again, so the simulator does not outlive its test object.
SimProcess::~SimProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

// Returns the first value stored under exactly this name, since the multimap compares
// case-sensitively. An absent header gives an empty string, which is why tests compare with "" to
// mean no such header.
std::string HttpResult::Header(const std::string &name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

namespace {

// With no response at all (refused, dropped or timed out), transportOk stays false and status
// stays 0.
HttpResult ToResult(const httplib::Result &res)
{
    HttpResult r;
    if (!res)
        return r;
    r.transportOk = true;
    r.status = res->status;
    r.body = res->body;
    for (const auto &[name, value] : res->headers)
        r.headers.emplace(name, value);
    return r;
}

} // namespace

// Each call opens its own connection and asks the server to close it afterwards. The read timeout
// is split into seconds and microseconds, so 1500 ms gives (1, 500000). Caller headers are added
// after the two defaults.
HttpResult Post(int port, const std::string &path, const std::string &body,
                const std::vector<std::pair<std::string, std::string>> &headers, int timeoutMs,
                const std::string &contentType)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(timeoutMs / 1000, (timeoutMs % 1000) * 1000);
    httplib::Headers h{{"User-Agent", "W"}, {"Connection", "close"}};
    for (const auto &[name, value] : headers)
        h.emplace(name, value);
    return ToResult(client.Post(path.c_str(), h, body, contentType.c_str()));
}

// Uses a 2 s connect timeout and httplib's default read timeout.
HttpResult Get(int port, const std::string &path)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    return ToResult(client.Get(path.c_str()));
}

// Names are copied as given. In values, only ASCII letters and digits stay as they are, a space
// becomes '+', and every other byte becomes %XX in uppercase hex; for example "a b&" becomes
// "a+b%26". Pairs are joined with '&' in the given order, and duplicates are kept.
std::string Form(const std::vector<std::pair<std::string, std::string>> &vars)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const auto &[name, value] : vars) {
        if (!out.empty())
            out += '&';
        out += name;
        out += '=';
        for (unsigned char c : value) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
    return out;
}

// Gives a lowercase hex digest of 32 characters, the form sent in the pass field.
std::string Md5(const std::string &text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// Expects a zlib-wrapped stream (inflateInit, not raw deflate or gzip) and inflates it through a 4
// KiB buffer.
std::optional<std::string> Inflate(const std::string &stream)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
    zs.avail_in = static_cast<uInt>(stream.size());
    std::string out;
    char buf[4096];
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        // The loop runs while inflate returns Z_OK. If the input runs out before the end of the
        // stream (Z_BUF_ERROR), or the data is damaged, the loop stops before Z_STREAM_END and the
        // result is nullopt; this covers truncated and empty input.
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// Returns the first child with that name, or null.
const XmlNode *XmlNode::Child(const std::string &childName) const
{
    for (const auto &c : children)
        if (c->name == childName)
            return c.get();
    return nullptr;
}

// Returns every child with that name, in document order; the list is empty when there are none.
std::vector<const XmlNode *> XmlNode::All(const std::string &childName) const
{
    std::vector<const XmlNode *> out;
    for (const auto &c : children)
        if (c->name == childName)
            out.push_back(c.get());
    return out;
}

std::string XmlNode::ChildText(const std::string &childName) const
{
    const XmlNode *c = Child(childName);
    return c ? c->text : std::string();
}

// Builds the tree with a stack of open elements. A start element becomes the root, or the last
// child of the innermost open node. An end element pops the stack. Each piece of character data is
// trimmed and appended to the innermost node's text, so text split around child elements is joined
// without a separator.
std::unique_ptr<XmlNode> ParseXml(const std::string &bytes)
{
    QXmlStreamReader reader(QByteArray::fromStdString(bytes));
    std::unique_ptr<XmlNode> root;
    std::vector<XmlNode *> stack;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            auto node = std::make_unique<XmlNode>();
            node->name = reader.name().toString().toStdString();
            XmlNode *raw = node.get();
            if (stack.empty())
                root = std::move(node);
            else
                stack.back()->children.push_back(std::move(node));
            stack.push_back(raw);
        } else if (reader.isEndElement()) {
            stack.pop_back();
        } else if (reader.isCharacters() && !stack.empty()) {
            stack.back()->text += reader.text().toString().trimmed().toLatin1().toStdString();
        }
    }
    // Returns null on any reader error, or when no element was seen, as with empty input.
    if (reader.hasError() || !root)
        return nullptr;
    return root;
}

// Turns '+' into a space before decoding escapes, so an encoded "%2B" still yields '+'. A '%'
// followed by two hex digits becomes that byte, except that %00 is dropped. A '%' without two hex
// digits after it is dropped together with the next two characters, so a trailing "100%" becomes
// "100".
std::string DecodePass(const std::string &text)
{
    std::string plus = text;
    for (char &c : plus)
        if (c == '+')
            c = ' ';
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < plus.size(); ++i) {
        if (plus[i] != '%') {
            out += plus[i];
            continue;
        }
        if (i + 2 < plus.size() && hexValue(plus[i + 1]) >= 0 && hexValue(plus[i + 2]) >= 0) {
            const int v = hexValue(plus[i + 1]) * 16 + hexValue(plus[i + 2]);
            if (v > 0)
                out += static_cast<char>(v);
        }
        i += 2;
    }
    return out;
}

// Handles fields the server encodes three times: "%252541" becomes "%2541", then "%41", then "A".
std::string Decode3(const std::string &text)
{
    return DecodePass(DecodePass(DecodePass(text)));
}

// Replaces the six entities in turn, with &amp; last, so "&amp;lt;" becomes the literal "&lt;" and
// not "<". Scanning resumes after each replacement, so the inserted text is not matched again.
// Other entities, such as &eacute;, are left in place.
std::string HtmlToText(const std::string &html)
{
    static const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}, {"&#39;", "'"}, {"&amp;", "&"}};
    std::string out = html;
    for (const auto &[from, to] : entities) {
        size_t pos = 0;
        while ((pos = out.find(from, pos)) != std::string::npos) {
            out.replace(pos, std::strlen(from), to);
            pos += std::strlen(to);
        }
    }
    return out;
}

// Before a session is known, the poll carries user and the MD5 of the password. After that,
// PHPSESSID goes in both the query string and the form. Any Set-Cookie containing PHPSESSID
// replaces the stored session with the 32 characters that follow "PHPSESSID=" (10 characters), so
// the login reply switches later polls to the session.
HttpResult Operator::PollRaw(const std::vector<std::pair<std::string, std::string>> &vars)
{
    std::vector<std::pair<std::string, std::string>> all = vars;
    std::string path = "/op/w.php?";
    if (session.empty()) {
        all.emplace_back("user", login);
        all.emplace_back("pass", Md5(password));
    } else {
        all.emplace_back("PHPSESSID", session);
        path += "PHPSESSID=" + session;
    }
    HttpResult r = Post(port, path, Form(all));
    const std::string cookie = r.Header("Set-Cookie");
    const size_t at = cookie.find("PHPSESSID=");
    if (at != std::string::npos)
        session = cookie.substr(at + 10, 32);
    return r;
}

// Returns null when the transport failed, the status is not 200, the body does not inflate, or the
// XML is malformed. An error document still comes back as a tree whose root is "error".
std::unique_ptr<XmlNode> Operator::Poll(const std::vector<std::pair<std::string, std::string>> &vars)
{
    const HttpResult r = PollRaw(vars);
    if (!r.transportOk || r.status != 200)
        return nullptr;
    const auto xml = Inflate(r.body);
    return xml ? ParseXml(*xml) : nullptr;
}

// The caller's vars come first. User, password hash and PHPSESSID are always appended, including
// an empty session when no poll has logged in yet.
HttpResult Operator::Command(const std::string &page, std::vector<std::pair<std::string, std::string>> vars)
{
    vars.emplace_back("user", login);
    vars.emplace_back("pass", Md5(password));
    vars.emplace_back("PHPSESSID", session);
    return Post(port, page, Form(vars));
}

// Returns the body whatever the HTTP status; only a missing reply gives "".
std::string Control(int port, const std::string &path,
                    const std::vector<std::pair<std::string, std::string>> &vars)
{
    const HttpResult r = Post(port, path, Form(vars));
    return r.transportOk ? r.body : std::string();
}

// Reads one top-level key: strings as they are, booleans as "true" or "false", and numbers
// truncated to an integer (3.7 gives "3"). A missing key, a null, an array, an object or
// unparsable text all give "".
std::string JsonValue(const std::string &json, const std::string &key)
{
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    const QJsonValue v = o.value(QString::fromStdString(key));
    if (v.isString())
        return v.toString().toStdString();
    if (v.isBool())
        return v.toBool() ? "true" : "false";
    if (v.isDouble())
        return std::to_string(static_cast<long long>(v.toDouble()));
    return {};
}
