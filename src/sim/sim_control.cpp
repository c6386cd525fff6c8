// SPDX-License-Identifier: GPL-3.0-or-later
// The control pages under /sim/: tests and the demo drive the simulated visitors,
// force faults, move the clock and read back what the operator sent. Replies are JSON.
#include "sim/sim_protocol.h"

namespace {

// Each reply body ends with a newline.
SimHttpReply Json(int status, std::string body)
{
    SimHttpReply r;
    r.status = status;
    r.contentType = "application/json";
    r.body = std::move(body);
    r.body += "\n";
    return r;
}

// fields are raw JSON members placed after "ok":true. For example, Ok("\"expired\":3") gives
// {"ok":true,"expired":3}.
SimHttpReply Ok(const std::string &fields = {})
{
    return Json(200, "{\"ok\":true" + (fields.empty() ? std::string() : "," + fields) + "}");
}

// The message is escaped with SimJsonString, so it may hold quotes.
SimHttpReply Fail(int status, const std::string &error)
{
    return Json(status, "{\"ok\":false,\"error\":" + SimJsonString(error) + "}");
}

} // namespace

// Each control page runs under m_mutex, and the world first catches up with the clock, so every
// page reads and changes the current state.
SimHttpReply SimProtocol::Control(const std::string &path, const Vars &vars)
{
    std::lock_guard lock(m_mutex);
    m_world.AdvanceTo(m_clock.Now());

    if (path == "/sim/state")
        return ControlState();
    if (path == "/sim/operator")
        return ControlOperator(vars);
    if (path == "/sim/operator/clear") {
        m_world.ClearOperatorEvents();
        return Ok();
    }
    if (path == "/sim/status") {
        int64_t value;
        // Anything other than a number from 0 to 2 is refused with 400.
        if (!vars.Int("value", 0, 2, value))
            return Fail(400, "value must be 0, 1 or 2");
        m_world.SetOperatorStatus(static_cast<int>(value), "control");
        return Ok();
    }
    if (path == "/sim/fault") {
        SimFault fault;
        if (!SimFaultFromName(vars.Value("kind"), fault))
            return Fail(400,
                        "kind must be one of none, http500, drop, delay, notzlib, truncated, notxml, error");
        // Without a count, a forced fault applies once.
        int64_t count = 1;
        if (vars.Has("count") && !vars.Int("count", 1, 1000000, count))
            return Fail(400, "count must be a positive number");
        // Kind "none" drops every queued fault. Any other kind is appended after those already
        // queued.
        if (fault == SimFault::None)
            m_forced.clear();
        else
            m_forced.emplace_back(fault, static_cast<int>(count));
        return Ok();
    }
    if (path == "/sim/advance") {
        int64_t seconds;
        // A day at most per call: the visitors live through every second of it.
        if (!vars.Int("seconds", 0, 86400, seconds))
            return Fail(400, "seconds must be a number of seconds up to 86400");
        // The world is advanced again after the clock moves, so the returned ts is the new time.
        m_clock.Advance(seconds * 1000);
        m_world.AdvanceTo(m_clock.Now());
        return Ok("\"ts\":" + SimJsonString(SimFormatTimestamp(m_world.Now())));
    }
    if (path == "/sim/sessions/expire") {
        // The count is taken before clearing, so the reply tells how many sessions were dropped.
        const size_t n = m_sessions.size();
        m_sessions.clear();
        return Ok("\"expired\":" + std::to_string(n));
    }
    if (path == "/sim/visitor/add") {
        SimVisitorSpec spec;
        spec.ip = vars.Value("ip");
        spec.country = vars.Value("country");
        spec.userAgent = vars.Value("uagent");
        spec.firstRefer = vars.Value("firstrefer");
        spec.sessionRefer = vars.Value("sessionrefer");
        spec.url = vars.Value("url");
        spec.name = vars.Value("name");
        spec.email = vars.Value("email");
        spec.charset = vars.Value("charset");
        // visits stays 0 when the variable is absent.
        int64_t visits = 0;
        if (vars.Has("visits") && !vars.Int("visits", 1, 1000000, visits))
            return Fail(400, "visits must be a positive number");
        spec.visits = static_cast<int>(visits);
        // Only the exact value "1" makes the visitor automatic.
        spec.automatic = vars.Value("auto") == "1";
        const std::string sid = m_world.AddVisitor(spec);
        return Ok("\"sid\":" + SimJsonString(sid));
    }
    if (path.rfind("/sim/visitor/", 0) == 0) {
        // Strips the 13 characters of "/sim/visitor/", leaving the action name. "/sim/visitor/add"
        // has already been handled above.
        const std::string action = path.substr(13);
        const std::string sid = vars.Value("sid");
        // sid and visitor are checked before the action, so an unknown action with a missing sid
        // gets 400, not 404.
        if (sid.empty())
            return Fail(400, "sid must be given");
        if (!m_world.FindVisitor(sid))
            return Fail(404, "no such visitor");
        bool done = false;
        std::string fields;
        if (action == "request") {
            const auto id = m_world.VisitorRequestChat(sid, vars.Value("name"), vars.Value("email"),
                                                       vars.Value("question"));
            done = id.has_value();
            if (done)
                fields = "\"request\":" + std::to_string(*id);
        } else if (action == "say") {
            if (vars.Value("text").empty())
                return Fail(400, "text must be given");
            done = m_world.VisitorSay(sid, vars.Value("text"));
        } else if (action == "typing") {
            // Typing is switched on unless on is exactly "0", including when it is absent.
            done = m_world.VisitorTyping(sid, vars.Value("on") != "0");
        } else if (action == "page") {
            if (vars.Value("url").empty())
                return Fail(400, "url must be given");
            done = m_world.VisitorOpenPage(sid, vars.Value("url"));
        } else if (action == "offline") {
            done = m_world.VisitorGoOffline(sid);
        } else if (action == "leave") {
            done = m_world.VisitorLeave(sid);
        } else if (action == "accept-invitation") {
            done = m_world.VisitorAcceptInvitation(sid);
        } else if (action == "decline-invitation") {
            done = m_world.VisitorDeclineInvitation(sid);
        } else if (action == "end-chat") {
            done = m_world.VisitorEndChat(sid);
        } else {
            return Fail(404, "unknown control page " + path);
        }
        // 409 means the world refused the action in the visitor's present state.
        if (!done)
            return Fail(409, "the visitor cannot do that now");
        // The chat id is read after the action, so, for example, accept-invitation reports the
        // chat it just opened.
        if (const SimVisitor *v = m_world.FindVisitor(sid); v && v->chat)
            fields += std::string(fields.empty() ? "" : ",") + "\"chat\":" + std::to_string(v->chat->id);
        return Ok(fields);
    }
    return Fail(404, "unknown control page " + path);
}

SimHttpReply SimProtocol::ControlState()
{
    // The state JSON is built by hand. Strings go through SimJsonString, while fault names are
    // quoted as they are.
    std::string out = "{\"ts\":" + SimJsonString(SimFormatTimestamp(m_world.Now())) +
                      ",\"status\":" + std::to_string(m_world.OperatorStatus()) +
                      ",\"sessions\":" + std::to_string(m_sessions.size()) + ",\"faults\":[";
    bool first = true;
    for (const auto &[fault, count] : m_forced) {
        out += first ? "" : ",";
        first = false;
        out +=
            "{\"kind\":\"" + std::string(SimFaultName(fault)) + "\",\"count\":" + std::to_string(count) + "}";
    }
    out += "],\"visitors\":[";
    first = true;
    // Visitors are listed in the order of the keys Visitors() yields.
    for (const auto &[order, vp] : m_world.Visitors()) {
        const SimVisitor &v = *vp;
        out += first ? "" : ",";
        first = false;
        // page is empty for a visitor with no pages. request and chat are 0 when the visitor has
        // none.
        out += "{\"sid\":" + SimJsonString(v.sid) + ",\"ip\":" + SimJsonString(v.ip) +
               ",\"country\":" + SimJsonString(v.country) + ",\"state\":" + SimJsonString(v.state) +
               ",\"pages\":" + std::to_string(v.pages.size()) +
               ",\"page\":" + SimJsonString(v.pages.empty() ? std::string() : v.pages.back().url) +
               ",\"request\":" + std::to_string(v.request ? v.request->id : 0) +
               ",\"chat\":" + std::to_string(v.chat ? v.chat->id : 0) +
               ",\"typing\":" + (v.chat && v.chat->typing ? "true" : "false") +
               ",\"invited\":" + (v.invited ? "true" : "false") +
               ",\"auto\":" + (v.automatic ? "true" : "false") + "}";
    }
    out += "]}";
    return Json(200, std::move(out));
}

SimHttpReply SimProtocol::ControlOperator(const Vars &vars)
{
    // since defaults to 0 and is an index into the operator event list, not a time.
    int64_t since = 0;
    if (vars.Has("since") && !vars.Int("since", 0, INT64_MAX, since))
        return Fail(400, "since must be an index");
    const std::string kind = vars.Value("kind");
    const auto &events = m_world.OperatorEvents();
    std::string out = "{\"events\":[";
    bool first = true;
    // A since at or past the end yields an empty list.
    for (size_t i = static_cast<size_t>(since); i < events.size(); ++i) {
        if (!kind.empty() && events[i].kind != kind)
            continue;
        out += first ? "" : ",";
        first = false;
        out += events[i].json;
    }
    // next is the full event count whatever the kind filter, so a poller can pass it back as since
    // to get only newer events.
    out += "],\"next\":" + std::to_string(events.size()) + "}";
    return Json(200, std::move(out));
}
