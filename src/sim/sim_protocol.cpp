// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_protocol.h"

#include "sim/sim_document.h"
#include "sim/sim_persona.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// Upper bound on every list count a request may give (CTypeVars, SUCountVars, SessionCount), which
// limits how long one request's loop can run.
constexpr int64_t kMaxListCount = 10000;

struct FaultName
{
    SimFault fault;
    const char *name;
};

// Maps each fault to the name used on the command line and in logs; SimFaultName and
// SimFaultFromName both search it in order.
const FaultName kFaultNames[] = {
    {SimFault::None, "none"},     {SimFault::Http500, "http500"}, {SimFault::Drop, "drop"},
    {SimFault::Delay, "delay"},   {SimFault::NotZlib, "notzlib"}, {SimFault::Truncated, "truncated"},
    {SimFault::NotXml, "notxml"}, {SimFault::ErrorRoot, "error"},
};

SimHttpReply TextReply(int status, std::string text)
{
    SimHttpReply r;
    r.status = status;
    r.body = std::move(text);
    return r;
}

SimHttpReply BadRequest(const std::string &why)
{
    return TextReply(400, "Bad request: " + why);
}

// Returns the value of the first "name=value" item in a Cookie header whose name matches exactly.
// Items are split at ';' and only leading spaces are stripped. "a=1; PHPSESSID=xy" gives "xy", and
// "PHPSESSIDX=1" does not match. "PHPSESSID=" gives an empty value, the same as no cookie.
std::string CookieValue(const std::string &header, std::string_view name)
{
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        std::string_view item(header.data() + pos, end - pos);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
            return std::string(item.substr(name.size() + 1));
        pos = end + 1;
    }
    return {};
}

// A short mark of a line's text for the log: a reader tells apart lines of one author
// in one second by it (the console keeps such lines once when their texts are equal).
std::string TextMark(const std::string &text)
{
    // 32-bit hash over the text's bytes, printed as eight lowercase hex digits; equal texts always
    // give equal marks.
    uint32_t hash = 2166136261u; // FNV-1a
    for (const unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    // Nine bytes: eight digits and the terminating NUL.
    char mark[9];
    std::snprintf(mark, sizeof mark, "%08x", hash);
    return mark;
}

// What an update document holds, as log members: the session ids ("sids") and every
// chat line as [chat number, author, time stamp, mark of its text] ("lines").
std::string DeliveryJson(const SimWorld &world)
{
    // Both members start with a comma so the result can be appended inside a JSON object that is
    // already open. The two arrays are built side by side in one pass over the visitors and joined
    // at the end.
    std::string out = ",\"sids\":[";
    std::string lines = ",\"lines\":[";
    bool firstSid = true, firstLine = true;
    for (const auto &[order, visitor] : world.Visitors()) {
        // Every visitor's session id is listed, with or without a chat.
        out += firstSid ? "" : ",";
        firstSid = false;
        SimAppendJsonString(out, visitor->sid);
        if (!visitor->chat)
            continue;
        for (const SimPhrase &p : visitor->chat->phrases) {
            lines += firstLine ? "[" : ",[";
            firstLine = false;
            lines += std::to_string(visitor->chat->id) + ",";
            SimAppendJsonString(lines, p.author);
            lines += ",\"";
            SimAppendTimestamp(lines, p.ms);
            lines += "\",\"" + TextMark(p.html) + "\"]";
        }
    }
    return out + "]" + lines + "]";
}

} // namespace

// A value not in the table falls back to "none".
const char *SimFaultName(SimFault fault)
{
    for (const FaultName &f : kFaultNames)
        if (f.fault == fault)
            return f.name;
    return "none";
}

// "none" is accepted here; callers that need a real fault check for SimFault::None themselves.
bool SimFaultFromName(std::string_view name, SimFault &fault)
{
    for (const FaultName &f : kFaultNames)
        if (name == f.name) {
            fault = f.fault;
            return true;
        }
    return false;
}

// Every fault except None; used when no kinds were configured.
std::vector<SimFault> SimAllFaults()
{
    return {SimFault::Http500,   SimFault::Drop,   SimFault::Delay,    SimFault::NotZlib,
            SimFault::Truncated, SimFault::NotXml, SimFault::ErrorRoot};
}

// Passwords are compared as SimMd5Hex of the configured password, computed once here. The two
// generators get differently mixed seeds, so session ids and fault choices draw from separate
// streams and one never shifts the other.
SimProtocol::SimProtocol(SimWorld &world, SimClock &clock, const SimProtocolOptions &options)
    : m_world(world), m_clock(clock), m_options(options), m_passDigest(SimMd5Hex(options.password)),
      m_sessionRng(options.seed ^ 0x5E5510A5ull), m_faultRng(options.seed ^ 0xFA171FA1ull)
{
    // An empty kind list means all faults, so NextFault always has an entry to index.
    if (m_options.failKinds.empty())
        m_options.failKinds = SimAllFaults();
}

namespace {

// "127.0.0.1:PORT", "localhost:PORT" or "[::1]:PORT" for the port the request came in
// on; without a port (port 0) the bare loopback names.
bool IsLoopbackHost(const std::string &host, int port)
{
    const std::string suffix = port > 0 ? ":" + std::to_string(port) : std::string();
    for (const char *name : {"127.0.0.1", "localhost", "[::1]"})
        if (host == name + suffix)
            return true;
    return false;
}

} // namespace

SimHttpReply SimProtocol::Handle(const SimHttpRequest &request)
{
    // Form values override query values of the same name in `all`. The four session id sources are
    // kept apart so ValidSession can try them in a fixed order.
    Vars vars;
    vars.all = request.query;
    for (const auto &[name, value] : request.form)
        vars.all[name] = value;
    if (const auto it = request.form.find("PHPSESSID"); it != request.form.end())
        vars.formSid = it->second;
    if (const auto it = request.query.find("PHPSESSID"); it != request.query.end())
        vars.querySid = it->second;
    vars.headerSid = request.sessionHeader;
    vars.cookieSid = CookieValue(request.cookieHeader, "PHPSESSID");

    const std::string &p = request.path;
    if (p == "/op/w.php")
        return Poll(vars);
    if (p == "/op/accept.php")
        return Accept(vars);
    if (p == "/op/initiate.php")
        return Initiate(vars);
    if (p == "/op/sayphrase.php")
        return SayPhrase(vars);
    if (p == "/op/sendchat.php")
        return SendChat(vars);
    // The control pages pass three checks in order: remote address (403), then method (405), then
    // Host header (403).
    if (p.rfind("/sim/", 0) == 0) {
        if (request.remoteAddr != "127.0.0.1" && request.remoteAddr != "::1")
            return TextReply(403, "Forbidden: the control interface answers the local machine only");
        // A web page open in the operator's browser can make it send requests here; a
        // browser sends no cross-site POST with a Host of our own loopback address and
        // port, and no page can read what a GET would change.
        if (request.method != "POST")
            return TextReply(405, "Method not allowed: the control interface takes POST only");
        if (!IsLoopbackHost(request.host, request.localPort))
            return TextReply(403, "Forbidden: the Host header must name the loopback address and this port");
        return Control(p, vars);
    }
    return TextReply(404, "Not found: " + p);
}

std::string SimProtocol::ValidSession(const Vars &vars)
{
    const int64_t now = m_clock.Now();
    // Tries form, query, header, then cookie; the first id that names a live session wins. Expired
    // sessions met on the way are erased. The winner's last use is set to now, so a session lives
    // as long as it keeps being used.
    for (const std::string *sid : {&vars.formSid, &vars.querySid, &vars.headerSid, &vars.cookieSid}) {
        if (sid->empty())
            continue;
        const auto it = m_sessions.find(*sid);
        if (it == m_sessions.end())
            continue;
        // Times are in milliseconds. With a timeout of 1800 s, a session last used 1,800,001 ms
        // ago is erased, while one used exactly 1,800,000 ms ago still passes.
        if (now - it->second > static_cast<int64_t>(m_options.sessionTimeoutSec) * 1000) {
            m_sessions.erase(it);
            continue;
        }
        it->second = now;
        return *sid;
    }
    return {};
}

bool SimProtocol::CredentialsMatch(const Vars &vars) const
{
    const std::string *user = vars.Get("user");
    const std::string *pass = vars.Get("pass");
    // The client sends the digest form of the password, not the password itself.
    return user && pass && *user == m_options.login && *pass == m_passDigest;
}

bool SimProtocol::Authorised(const Vars &vars)
{
    // A valid session is tried first, which also refreshes it. Credentials alone pass too but open
    // no session; only Poll does that. Callers hold m_mutex.
    return !ValidSession(vars).empty() || CredentialsMatch(vars);
}

std::string SimProtocol::NewSession()
{
    std::string id;
    // Draws 32 hex digits until the id is not already in use, then records it as used now.
    do {
        id = m_sessionRng.Hex(32);
    } while (m_sessions.count(id));
    m_sessions[id] = m_clock.Now();
    return id;
}

SimFault SimProtocol::NextFault()
{
    // Forced faults come first; each entry holds a fault and how many more polls get it. A count
    // of 0 or less still yields the fault once before the entry is removed.
    if (!m_forced.empty()) {
        const SimFault f = m_forced.front().first;
        if (--m_forced.front().second <= 0)
            m_forced.pop_front();
        return f;
    }
    // The fault generator is drawn from only when failRate is above 0, so with no failures
    // configured it never advances. A kind listed twice in failKinds is picked twice as often.
    if (m_options.failRate > 0 && m_faultRng.Chance(m_options.failRate))
        return m_options.failKinds[m_faultRng.Below(m_options.failKinds.size())];
    return SimFault::None;
}

SimHttpReply SimProtocol::ApplyFault(SimFault fault, SimHttpReply reply, const std::string &xml)
{
    reply.fault = fault;
    switch (fault) {
    case SimFault::None:
        break;
    case SimFault::Http500:
        reply.status = 500;
        reply.contentType = "text/plain";
        reply.body = "Internal Server Error: the server could not build the update";
        // Clearing the headers also drops a Set-Cookie from a login in this poll, although the
        // session already exists on the server.
        reply.headers.clear();
        break;
    case SimFault::Drop:
        break; // the HTTP server closes the connection without a body
    case SimFault::Delay:
        reply.delayMs = m_options.delayMs;
        break;
    case SimFault::NotZlib:
        reply.body = xml; // the document itself, not compressed
        break;
    case SimFault::Truncated:
        // Halves the already compressed body, so the zlib stream ends early.
        reply.body.resize(reply.body.size() / 2);
        break;
    case SimFault::NotXml:
        reply.body =
            SimZlibCompress("Warning: mysql_connect(): Too many connections in /op/w.php on line 42\n"
                            "<b>Fatal error</b>",
                            m_options.zlibLevel);
        break;
    case SimFault::ErrorRoot:
        reply.body = SimZlibCompress(SimBuildErrorDocument("The server is busy. Please log in again later."),
                                     m_options.zlibLevel);
        break;
    }
    return reply;
}

SimHttpReply SimProtocol::Poll(const Vars &vars)
{
    // Check every variable before anything changes: a malformed poll changes nothing.
    int64_t status = -1;
    // The status is optional. When given it must be 0, 1 or 2; -1 stays as the mark for none.
    if (vars.Has("SetOperatorStatus") && !vars.Int("SetOperatorStatus", 0, 2, status))
        return BadRequest("SetOperatorStatus must be 0, 1 or 2");
    // The time stamp is only checked for its form; its value is not used.
    if (const std::string *ts = vars.Get("ts")) {
        int64_t ms;
        if (!SimParseTimestamp(*ts, ms))
            return BadRequest("ts must be a time stamp of 14 digits");
    }
    std::vector<int64_t> typing;
    int64_t count = 0;
    if (vars.Has("CTypeVars") && !vars.Int("CTypeVars", 0, kMaxListCount, count))
        return BadRequest("CTypeVars must be a count");
    // With CTypeVars the list has exactly that many entries, and a missing CTypek fails. Without
    // it, CType0, CType1, ... are read until the first missing name. Example: CType0=5 and
    // CType1=9 with no CTypeVars give {5, 9}.
    for (int64_t k = 0; vars.Has("CTypeVars") ? k < count : vars.Has("CType" + std::to_string(k)); ++k) {
        const std::string name = "CType" + std::to_string(k);
        int64_t chatId;
        if (!vars.Int(name, INT32_MIN, INT32_MAX, chatId))
            return BadRequest(name + " must be a chat number");
        typing.push_back(chatId);
    }
    std::vector<std::pair<std::string, std::string>> pushes;
    count = 0;
    if (vars.Has("SUCountVars") && !vars.Int("SUCountVars", 0, kMaxListCount, count))
        return BadRequest("SUCountVars must be a count");
    for (int64_t i = 0; vars.Has("SUCountVars") ? i < count : vars.Has("SUUrl" + std::to_string(i)); ++i) {
        const std::string url = vars.Value("SUUrl" + std::to_string(i));
        const std::string sid = vars.Value("SUSid" + std::to_string(i));
        // Each pushed page needs both its address and its visitor session; pairs are kept as (sid,
        // url).
        if (url.empty() || sid.empty())
            return BadRequest("SUUrl" + std::to_string(i) + " and SUSid" + std::to_string(i) +
                              " must be given");
        pushes.emplace_back(sid, url);
    }

    std::string xml; // the document, when a fault sends it uncompressed
    SimHttpReply reply;
    SimFault fault;
    {
        std::lock_guard lock(m_mutex);
        // The world is brought to the current time before the session is checked and the document
        // built, so the reply shows the world as of this poll.
        m_world.AdvanceTo(m_clock.Now());
        std::string session = ValidSession(vars);
        std::string error;
        if (session.empty()) {
            const bool anySid = !vars.formSid.empty() || !vars.querySid.empty() || !vars.headerSid.empty() ||
                                !vars.cookieSid.empty();
            // A poll carrying "user" is a login. The attempt is recorded whether it succeeds or
            // not, and success opens a session sent back as the PHPSESSID cookie. Without "user",
            // the message tells an expired session (some id was sent) apart from no login at all.
            if (vars.Has("user")) {
                const bool ok = CredentialsMatch(vars);
                m_world.RecordLogin(vars.Value("user"), ok);
                if (ok) {
                    session = NewSession();
                    reply.headers.emplace_back("Set-Cookie", "PHPSESSID=" + session + "; path=/");
                } else {
                    error = "Wrong login or password.";
                }
            } else {
                error = anySid ? "Your session has expired. Please log in again." : "Please log in.";
            }
        }
        // A fault is drawn for every poll, including polls answered with an error document.
        fault = NextFault();
        // Status changes, page pushes and typing marks are applied only when the poll has a
        // session.
        if (error.empty()) {
            if (status >= 0)
                m_world.SetOperatorStatus(static_cast<int>(status), "poll");
            for (const auto &[sid, url] : pushes)
                m_world.PushPage(sid, url);
            for (int64_t chatId : typing)
                m_world.OperatorTyping(static_cast<int>(chatId));
            // For NotZlib the plain document is kept in `xml`, and ApplyFault then puts it into
            // the body uncompressed.
            if (fault == SimFault::NotZlib)
                SimBuildUpdateDocument(m_world, xml);
            else
                reply.body = SimBuildUpdateReply(m_world, m_options.zlibLevel);
            if (m_options.logDelivery)
                reply.logDetail = DeliveryJson(m_world);
        } else {
            xml = SimBuildErrorDocument(error);
        }
    }
    reply.contentType = "application/octet-stream";
    // The error document, and the NotZlib document, are compressed here, after the lock has been
    // released.
    if (reply.body.empty())
        reply.body = SimZlibCompress(xml, m_options.zlibLevel);
    return ApplyFault(fault, std::move(reply), xml);
}

SimHttpReply SimProtocol::Accept(const Vars &vars)
{
    // "session" names the visitor's session, which is distinct from the operator's PHPSESSID.
    const std::string sid = vars.Value("session");
    if (sid.empty())
        return BadRequest("session must be given");
    std::lock_guard lock(m_mutex);
    if (!Authorised(vars))
        return TextReply(403, "Access denied: log in first");
    m_world.AdvanceTo(m_clock.Now());
    // A1 when the world accepted the session, E1 otherwise.
    return TextReply(200, m_world.Accept(sid) ? "code=A1" : "code=E1");
}

SimHttpReply SimProtocol::Initiate(const Vars &vars)
{
    std::vector<std::string> sids;
    std::string text;
    // SessionCount invites session0 to session(N-1) with the default text and fails on the first
    // one missing. A single "session" may carry its own text in "rt".
    if (vars.Has("SessionCount")) {
        int64_t count;
        if (!vars.Int("SessionCount", 0, kMaxListCount, count))
            return BadRequest("SessionCount must be a count");
        for (int64_t i = 0; i < count; ++i) {
            const std::string sid = vars.Value("session" + std::to_string(i));
            if (sid.empty())
                return BadRequest("session" + std::to_string(i) + " must be given");
            sids.push_back(sid);
        }
        text = SimDefaultInvitation();
    } else {
        const std::string sid = vars.Value("session");
        if (sid.empty())
            return BadRequest("session or SessionCount must be given");
        sids.push_back(sid);
        text = vars.Has("rt") ? vars.Value("rt") : SimDefaultInvitation();
    }
    std::lock_guard lock(m_mutex);
    if (!Authorised(vars))
        return TextReply(403, "Access denied: log in first");
    m_world.AdvanceTo(m_clock.Now());
    // A1 when at least one visitor was invited.
    return TextReply(200, m_world.Invite(sids, text) > 0 ? "code=A1" : "code=E1");
}

SimHttpReply SimProtocol::SayPhrase(const Vars &vars)
{
    int64_t chatId;
    if (!vars.Int("chatid", 1, INT32_MAX, chatId))
        return BadRequest("chatid must be a chat number");
    const std::string phrase = vars.Value("phrase");
    if (phrase.empty())
        return BadRequest("phrase must be given");
    std::lock_guard lock(m_mutex);
    if (!Authorised(vars))
        return TextReply(403, "Access denied: log in first");
    m_world.AdvanceTo(m_clock.Now());
    // An unknown chat gives 404; a chat that exists but takes no more lines gives 409.
    const SimChat *chat = m_world.FindChat(static_cast<int>(chatId));
    if (!chat)
        return TextReply(404, "No such chat");
    const std::optional<int64_t> at = m_world.OperatorSay(static_cast<int>(chatId), phrase);
    if (!at)
        return TextReply(409, "The chat has ended");
    // The reply ends with the line's time stamp, which the console files the line under.
    SimHttpReply reply = TextReply(200, "code=A1&ts=" + SimFormatTimestamp(*at));
    // The log says which line the server took, as [chat number, time stamp] ("said").
    reply.logDetail = ",\"said\":[" + std::to_string(chatId) + ",\"" + SimFormatTimestamp(*at) + "\"]";
    return reply;
}

SimHttpReply SimProtocol::SendChat(const Vars &vars)
{
    int64_t chatId;
    if (!vars.Int("chatid", 1, INT32_MAX, chatId))
        return BadRequest("chatid must be a chat number");
    std::lock_guard lock(m_mutex);
    if (!Authorised(vars))
        return TextReply(403, "Access denied: log in first");
    m_world.AdvanceTo(m_clock.Now());
    // E2 when the world could not send the transcript.
    return TextReply(200, m_world.SendTranscript(static_cast<int>(chatId)) ? "code=A1" : "code=E2");
}
