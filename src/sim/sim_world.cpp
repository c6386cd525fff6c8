// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_world.h"

#include "sim/sim_persona.h"
#include "sim/sim_text.h"

#include <algorithm>
#include <cmath>

namespace {

// EndChat keeps at most this many ended chats in m_chats. Past that the oldest is forgotten, and
// FindChat and SendTranscript then fail for its number.
constexpr size_t kMaxEndedChats = 10000;
// Record drops the older half of the log whenever it reaches this size, so the log never holds
// more than this many entries.
constexpr size_t kMaxOperatorEvents = 100000;

// Time on one page in visitor seconds, clamped to 3..600 so no step is instant or unbounded.
// Schedule later divides it by the configured speed.
double DwellSeconds(SimRandom &rng)
{
    return std::clamp(rng.Exponential(40.0), 3.0, 600.0);
}

// Builds a `"name":value` JSON member. Only the value is escaped, so name must be a plain literal.
std::string JsonField(const char *name, std::string_view value)
{
    std::string out = "\"";
    out += name;
    out += "\":";
    SimAppendJsonString(out, value);
    return out;
}

std::string JsonNumber(const char *name, int64_t value)
{
    return std::string("\"") + name + "\":" + std::to_string(value);
}

std::string JsonBool(const char *name, bool value)
{
    return std::string("\"") + name + "\":" + (value ? "true" : "false");
}

} // namespace

// A speed of zero or less becomes 1 because Schedule divides by it. Each member of the initial
// crowd gets its first Browse step at once, so the queue is never empty while visitors exist.
SimWorld::SimWorld(const SimWorldConfig &config) : m_config(config), m_rng(config.seed), m_now(config.startMs)
{
    if (m_config.speed <= 0)
        m_config.speed = 1.0;
    for (int i = 0; i < m_config.visitors; ++i) {
        SimVisitor &v = Insert(NewAutomaticVisitor(m_now, m_config.warmStart));
        Schedule(v, SimStep::Browse, DwellSeconds(m_rng));
    }
}

// Draws 32 hex digits until no present visitor has them. A sid of a removed visitor may come up
// again.
std::string SimWorld::NewSessionId()
{
    std::string sid;
    do {
        sid = m_rng.Hex(32);
    } while (m_bySid.count(sid));
    return sid;
}

// Builds a maintained, automatic visitor from a random persona. With warm, the session starts
// 5..900 s before `at` and pages follow at dwell intervals until `at`. For example, a start 300 s
// back with dwells of 40 s gives pages at -300, -260, …, -20 s. These intervals are not divided by
// speed.
std::unique_ptr<SimVisitor> SimWorld::NewAutomaticVisitor(int64_t at, bool warm)
{
    auto v = std::make_unique<SimVisitor>();
    const SimPersona p = SimMakePersona(m_rng);
    v->sid = NewSessionId();
    v->ip = p.ip;
    v->country = p.country;
    v->userAgent = p.userAgent;
    v->firstRefer = p.firstRefer;
    v->sessionRefer = p.sessionRefer;
    v->visits = p.visits;
    v->name = p.name;
    v->email = p.email;
    v->charset = p.charset;
    v->cyrillic = p.cyrillic;
    v->automatic = true;
    v->maintained = true;
    // A warm start gives the first crowd a history, as if the site had been busy before.
    v->startMs = warm ? at - static_cast<int64_t>(m_rng.Between(5, 900)) * 1000 : at;
    int64_t t = v->startMs;
    // Every visitor has at least one page, even when warm is false.
    AddPage(*v, SimPickPage(m_rng), t);
    while (warm) {
        t += static_cast<int64_t>(DwellSeconds(m_rng) * 1000);
        if (t >= at)
            break;
        AddPage(*v, SimPickPage(m_rng), t);
    }
    return v;
}

// Orders start at 1 because 0 marks an arrival event in the queue. The returned reference stays
// valid until Remove erases the visitor.
SimVisitor &SimWorld::Insert(std::unique_ptr<SimVisitor> v)
{
    v->order = m_nextOrder++;
    if (v->maintained)
        ++m_automatic;
    // The head is built before the visitor is reachable, so every listed visitor has a cached
    // xmlHead.
    RebuildHead(*v);
    m_bySid[v->sid] = v->order;
    SimVisitor &ref = *v;
    m_visitors.emplace(v->order, std::move(v));
    return ref;
}

// m_bySid maps to an order that must exist in m_visitors. Insert and Remove update both maps
// together, so at() here does not throw.
SimVisitor *SimWorld::Find(const std::string &sid)
{
    const auto it = m_bySid.find(sid);
    if (it == m_bySid.end())
        return nullptr;
    return m_visitors.at(it->second).get();
}

const SimVisitor *SimWorld::FindVisitor(const std::string &sid) const
{
    return const_cast<SimWorld *>(this)->Find(sid);
}

const SimChat *SimWorld::FindChat(int chatId) const
{
    const auto it = m_chats.find(chatId);
    return it == m_chats.end() ? nullptr : it->second.get();
}

// Replaces the visitor's pending step. Bumping stepVersion makes any earlier queued event for this
// visitor stale, and AdvanceTo skips it. The delay is visitor seconds × 1000 / speed, at least 1
// ms. For example, 40 s at speed 4 gives 10000 ms. Equal due times run in scheduling order through
// seq.
void SimWorld::Schedule(SimVisitor &v, SimStep step, double visitorSeconds)
{
    v.step = step;
    ++v.stepVersion;
    const int64_t delay = std::max<int64_t>(1, std::llround(visitorSeconds * 1000.0 / m_config.speed));
    m_queue.push(Event{m_now + delay, m_nextSeq++, v.order, v.stepVersion});
}

// Arrival events carry order 0 and no visitor; they only refill the maintained crowd.
void SimWorld::ScheduleArrival(double visitorSeconds)
{
    const int64_t delay = std::max<int64_t>(1, std::llround(visitorSeconds * 1000.0 / m_config.speed));
    m_queue.push(Event{m_now + delay, m_nextSeq++, 0, 0});
}

// Events run in (due, seq) order, and m_now is set to each event's instant so steps stamp their
// own time. Events scheduled during the loop that fall at or before nowMs run in the same call. An
// arrival is discarded once the crowd is back at its configured size. A nowMs earlier than m_now
// leaves the clock where it is.
void SimWorld::AdvanceTo(int64_t nowMs)
{
    while (!m_queue.empty() && m_queue.top().due <= nowMs) {
        const Event e = m_queue.top();
        m_queue.pop();
        m_now = std::max(m_now, e.due);
        if (e.order == 0) {
            if (m_automatic < m_config.visitors) {
                SimVisitor &v = Insert(NewAutomaticVisitor(m_now, false));
                Schedule(v, SimStep::Browse, DwellSeconds(m_rng));
            }
            continue;
        }
        const auto it = m_visitors.find(e.order);
        // A missing visitor or an outdated version means the event was superseded.
        if (it == m_visitors.end() || it->second->stepVersion != e.version)
            continue; // the visitor has left or changed plans
        RunStep(*it->second);
    }
    m_now = std::max(m_now, nowMs);
}

void SimWorld::RunStep(SimVisitor &v)
{
    // The step is cleared before it runs, so a step that schedules nothing leaves the visitor idle
    // with None. OperatorSay and PushPage inspect v.step for that reason.
    const SimStep step = v.step;
    v.step = SimStep::None;
    switch (step) {
    case SimStep::None:
        break;
    case SimStep::Browse:
        Browse(v);
        break;
    case SimStep::Leave:
        Remove(v);
        break;
    case SimStep::RequestTimeout:
        v.request.reset();
        Schedule(v, SimStep::Browse, DwellSeconds(m_rng));
        break;
    case SimStep::InviteDecision:
        v.invited = false;
        // A chat or request that appeared after the invitation was sent makes the visitor decline.
        // Otherwise it accepts with even odds.
        if (!v.chat && !v.request && m_rng.Chance(0.5)) {
            StartChat(v, std::string());
            Schedule(v, SimStep::ChatType, m_rng.Between(1, 4));
        } else {
            Schedule(v, SimStep::Browse, DwellSeconds(m_rng));
        }
        break;
    case SimStep::ChatType:
        // ChatType and ChatSay act only while the chat still exists. The operator's side cannot
        // end a chat, but the control side can.
        if (v.chat) {
            v.chat->typing = true;
            Schedule(v, SimStep::ChatSay, m_rng.Between(3, 10));
        }
        break;
    case SimStep::ChatSay:
        if (v.chat) {
            std::string line;
            // The last remaining line is always a goodbye. After a long wait without an operator
            // reply, the line asks whether anyone is there.
            if (v.linesLeft <= 1) {
                line = SimPickGoodbye(m_rng, v.cyrillic);
            } else if (v.nudge && !v.operatorAnswered) {
                line = SimPickNudge(m_rng, v.cyrillic);
            } else {
                // A visitor does not say the same thing twice in a row.
                const std::string previous =
                    v.chat->phrases.empty() ? std::string() : v.chat->phrases.back().html;
                // Up to four draws try to avoid repeating the last phrase of either author. After
                // four a repeat is kept.
                for (int attempt = 0; attempt < 4 && (line.empty() || line == previous); ++attempt)
                    line = SimPickChatLine(m_rng, v.cyrillic, v.operatorAnswered);
            }
            v.nudge = false;
            AddPhrase(*v.chat, "0", line, m_now);
            v.chat->typing = false;
            v.operatorAnswered = false;
            // When the last line is said, the chat closes 5..20 s later. Otherwise there is a 30 %
            // chance of typing again soon, and the rest wait 60..150 s for the operator.
            // OperatorSay may cut that wait short by rescheduling ChatType.
            if (--v.linesLeft <= 0)
                Schedule(v, SimStep::ChatEnd, m_rng.Between(5, 20));
            else if (m_rng.Chance(0.3))
                Schedule(v, SimStep::ChatType, m_rng.Between(4, 12));
            else
                Schedule(v, SimStep::ChatIdle, m_rng.Between(60, 150));
        }
        break;
    case SimStep::ChatIdle:
        if (v.chat) {
            // After the idle wait, 60 % of visitors nudge one second later and the rest close the
            // chat.
            if (m_rng.Chance(0.6)) {
                v.nudge = true;
                Schedule(v, SimStep::ChatType, 1);
            } else {
                Schedule(v, SimStep::ChatEnd, 1);
            }
        }
        break;
    case SimStep::ChatEnd:
        if (v.chat)
            EndChat(v);
        // Browsing resumes 10..60 s after the chat, also when the chat was already gone.
        Schedule(v, SimStep::Browse, m_rng.Between(10, 60));
        break;
    }
}

void SimWorld::Browse(SimVisitor &v)
{
    // The single draw splits into bands: below 0.15 the visitor leaves, up to 0.19 it goes offline
    // and leaves 20..120 s later, and up to 0.24 it asks for a chat. Everything else opens a page.
    // A visitor not eligible for a request falls through to a new page. A visitor asks at most
    // once per session, since hadChat stays set.
    const double r = m_rng.Real();
    if (r < 0.15) {
        Remove(v);
    } else if (r < 0.19) {
        v.state = "2";
        RebuildHead(v);
        Schedule(v, SimStep::Leave, m_rng.Between(20, 120));
    } else if (r < 0.24 && !v.hadChat && !v.request && !v.chat && !v.invited) {
        v.request = SimRequest{m_nextRequestId++, m_now, v.name, v.email, SimPickQuestion(m_rng, v.cyrillic)};
        Schedule(v, SimStep::RequestTimeout, m_rng.Between(90, 240));
    } else {
        AddPage(v, SimPickPage(m_rng), m_now);
        Schedule(v, SimStep::Browse, DwellSeconds(m_rng));
    }
}

// Bumping contentVersion tells the reply builder to rebuild the visitor's cached compressed text.
void SimWorld::AddPage(SimVisitor &v, const std::string &url, int64_t ms)
{
    v.pages.push_back(SimPage{url, ms});
    ++v.contentVersion;
}

// The <phrase> element is built once here. The author is XML-escaped, the text URL-encoded once,
// and the time stamp taken from ms.
void SimWorld::AddPhrase(SimChat &chat, const std::string &author, const std::string &html, int64_t ms)
{
    SimPhrase p;
    p.author = author;
    p.ms = ms;
    p.html = html;
    p.xml = "<phrase><author>";
    SimAppendXmlEscaped(p.xml, author);
    p.xml += "</author><ts>";
    SimAppendTimestamp(p.xml, ms);
    p.xml += "</ts><text>";
    SimAppendUrlEncoded(p.xml, html);
    p.xml += "</text></phrase>";
    chat.phrases.push_back(std::move(p));
}

// Name and email come from a pending request when there is one; an empty request name falls back
// to the persona's name. The first line is stamped with the request's time, so the question
// appears when it was asked. The request is then withdrawn. The chat object is shared by m_chats
// and the visitor.
void SimWorld::StartChat(SimVisitor &v, const std::string &firstLine)
{
    auto chat = std::make_shared<SimChat>();
    chat->id = m_nextChatId++;
    chat->sid = v.sid;
    chat->charset = v.charset;
    chat->email = v.request ? v.request->email : v.email;
    chat->visitorName = v.request && !v.request->name.empty() ? v.request->name : v.name;
    chat->operatorLogin = m_config.login;
    chat->startMs = m_now;
    if (!firstLine.empty())
        AddPhrase(*chat, "0", firstLine, v.request ? v.request->ms : m_now);
    m_chats[chat->id] = chat;
    v.chat = chat;
    v.request.reset();
    v.hadChat = true;
    v.operatorAnswered = false;
    v.linesLeft = m_rng.Between(3, 7);
}

// Does nothing without a chat. The ended chat stays in m_chats for FindChat and transcripts; only
// the visitor's link is dropped.
void SimWorld::EndChat(SimVisitor &v)
{
    if (!v.chat)
        return;
    v.chat->running = false;
    v.chat->typing = false;
    v.chat->endMs = m_now;
    m_endedOrder.push_back(v.chat->id);
    v.chat.reset();
    // Only one chat ends per call, so removing a single oldest entry keeps the count at the limit.
    if (m_endedOrder.size() > kMaxEndedChats) {
        m_chats.erase(m_endedOrder.front());
        m_endedOrder.erase(m_endedOrder.begin());
    }
}

// A maintained visitor is replaced by an arrival about 5 visitor seconds later; visitors added by
// tests are not. v is destroyed here, so no caller may touch it afterwards.
void SimWorld::Remove(SimVisitor &v)
{
    EndChat(v);
    if (v.maintained) {
        --m_automatic;
        ScheduleArrival(m_rng.Exponential(5.0));
    }
    m_bySid.erase(v.sid);
    m_visitors.erase(v.order); // destroys v
}

void SimWorld::RebuildHead(SimVisitor &v)
{
    // The head is text before the current page's time, so its cached compressed form must be
    // redone.
    ++v.contentVersion;
    std::string &h = v.xmlHead;
    h.clear();
    // The sid is written twice: once unclosed after <sn> and once inside <sid>.
    h += "<sn>";
    SimAppendXmlEscaped(h, v.sid);
    h += "<sid>";
    SimAppendXmlEscaped(h, v.sid);
    h += "</sid><ip>";
    SimAppendXmlEscaped(h, v.ip);
    h += "</ip><country>";
    SimAppendXmlEscaped(h, v.country);
    h += "</country><state>";
    SimAppendXmlEscaped(h, v.state);
    h += "</state><ts>";
    SimAppendTimestamp(h, v.startMs);
    h += "</ts><visits>";
    h += std::to_string(v.visits);
    // The console decodes these three fields three times.
    h += "</visits><firstrefer>";
    h += SimUrlEncodeTimes(v.firstRefer, 3);
    h += "</firstrefer><Sessionrefer>";
    h += SimUrlEncodeTimes(v.sessionRefer, 3);
    h += "</Sessionrefer><uagent>";
    h += SimUrlEncodeTimes(v.userAgent, 3);
    h += "</uagent>";
}

// kind is inserted unescaped; callers pass literals. fields holds comma-separated JSON members, or
// is empty. The time stamp is the world's current instant.
void SimWorld::Record(const std::string &kind, std::string fields)
{
    std::string json = "{\"kind\":\"" + kind + "\",\"ts\":\"" + SimFormatTimestamp(m_now) + "\"";
    if (!fields.empty())
        json += "," + fields;
    json += "}";
    if (m_events.size() >= kMaxOperatorEvents)
        m_events.erase(m_events.begin(), m_events.begin() + kMaxOperatorEvents / 2);
    m_events.push_back({kind, std::move(json)});
}

void SimWorld::SetOperatorStatus(int status, const std::string &source)
{
    m_status = status;
    Record("status", JsonNumber("status", status) + "," + JsonField("source", source));
}

void SimWorld::RecordLogin(const std::string &user, bool ok)
{
    Record("login", JsonField("user", user) + "," + JsonBool("ok", ok));
}

// Succeeds only for a visitor with a pending request and no chat. The question becomes the first
// phrase, HTML-escaped. Failures are recorded too, with chatid 0.
bool SimWorld::Accept(const std::string &sid)
{
    SimVisitor *v = Find(sid);
    const bool ok = v && v->request && !v->chat;
    int chatId = 0;
    if (ok) {
        StartChat(*v, SimHtmlEscape(v->request->question));
        chatId = v->chat->id;
        v->invited = false;
        if (v->automatic)
            Schedule(*v, SimStep::ChatType, m_rng.Between(2, 6));
    }
    Record("accept",
           JsonField("session", sid) + "," + JsonBool("ok", ok) + "," + JsonNumber("chatid", chatId));
    return ok;
}

// The recorded list names every sid given, including unknown ones. Visitors in a chat, with a
// request or offline are skipped. Inviting again replaces the text and restarts the automatic
// decision.
int SimWorld::Invite(const std::vector<std::string> &sids, const std::string &text)
{
    int count = 0;
    std::string list;
    for (const std::string &sid : sids) {
        if (!list.empty())
            list += ",";
        SimAppendJsonString(list, sid);
        SimVisitor *v = Find(sid);
        if (!v || v->chat || v->request || v->state == "2")
            continue;
        v->invited = true;
        v->invitation = text;
        if (v->automatic)
            Schedule(*v, SimStep::InviteDecision, m_rng.Between(3, 12));
        ++count;
    }
    Record("invite",
           "\"sessions\":[" + list + "]," + JsonField("text", text) + "," + JsonNumber("invited", count));
    return count;
}

// Failed lines are recorded as well. Only running chats accept lines. A pending ChatSay or ChatEnd
// is left alone, because rescheduling would cancel it through stepVersion.
std::optional<int64_t> SimWorld::OperatorSay(int chatId, const std::string &html)
{
    const auto it = m_chats.find(chatId);
    const bool ok = it != m_chats.end() && it->second->running;
    Record("line", JsonNumber("chatid", chatId) + "," + JsonField("text", html) + "," + JsonBool("ok", ok));
    if (!ok)
        return std::nullopt;
    SimChat &chat = *it->second;
    AddPhrase(chat, m_config.login, html, m_now);
    if (SimVisitor *v = Find(chat.sid)) {
        v->operatorAnswered = true;
        // An automatic visitor answers, unless it is already typing or saying goodbye.
        if (v->automatic && v->step != SimStep::ChatSay && v->step != SimStep::ChatEnd)
            Schedule(*v, SimStep::ChatType, m_rng.Between(1, 5));
    }
    return m_now;
}

// Offline visitors and empty URLs are refused. Only a pending Browse is restarted, giving the
// visitor a full dwell on the pushed page; other pending steps keep their time.
bool SimWorld::PushPage(const std::string &sid, const std::string &url)
{
    SimVisitor *v = Find(sid);
    const bool ok = v && v->state != "2" && !url.empty();
    Record("push", JsonField("session", sid) + "," + JsonField("url", url) + "," + JsonBool("ok", ok));
    if (!ok)
        return false;
    AddPage(*v, url, m_now);
    if (v->automatic && v->step == SimStep::Browse)
        Schedule(*v, SimStep::Browse, DwellSeconds(m_rng));
    return true;
}

// Only records the attempt; chats are not changed.
void SimWorld::OperatorTyping(int chatId)
{
    const auto it = m_chats.find(chatId);
    Record("typing",
           JsonNumber("chatid", chatId) + "," + JsonBool("ok", it != m_chats.end() && it->second->running));
}

// Ended chats count as known until EndChat forgets them. The email is empty when the chat is
// unknown.
bool SimWorld::SendTranscript(int chatId)
{
    const auto it = m_chats.find(chatId);
    const bool ok = it != m_chats.end();
    Record("transcript", JsonNumber("chatid", chatId) + "," + JsonBool("ok", ok) + "," +
                             JsonField("email", ok ? it->second->email : std::string()));
    return ok;
}

// Each empty field takes the random persona's value. A missing sessionRefer defaults to the chosen
// firstRefer, and cyrillic follows the final charset. These visitors are never maintained: they
// are not counted in m_automatic and not replaced. Only automatic ones get a first step.
std::string SimWorld::AddVisitor(const SimVisitorSpec &spec)
{
    const SimPersona p = SimMakePersona(m_rng);
    auto v = std::make_unique<SimVisitor>();
    v->sid = NewSessionId();
    v->ip = spec.ip.empty() ? p.ip : spec.ip;
    v->country = spec.country.empty() ? p.country : spec.country;
    v->userAgent = spec.userAgent.empty() ? p.userAgent : spec.userAgent;
    v->firstRefer = spec.firstRefer.empty() ? p.firstRefer : spec.firstRefer;
    v->sessionRefer = spec.sessionRefer.empty() ? v->firstRefer : spec.sessionRefer;
    v->visits = spec.visits > 0 ? spec.visits : p.visits;
    v->name = spec.name.empty() ? p.name : spec.name;
    v->email = spec.email.empty() ? p.email : spec.email;
    v->charset = spec.charset.empty() ? p.charset : spec.charset;
    v->cyrillic = v->charset == "windows-1251";
    v->automatic = spec.automatic;
    v->startMs = m_now;
    AddPage(*v, spec.url.empty() ? SimPickPage(m_rng) : spec.url, m_now);
    SimVisitor &ref = Insert(std::move(v));
    if (ref.automatic)
        Schedule(ref, SimStep::Browse, DwellSeconds(m_rng));
    return ref.sid;
}

// Unlike Browse, this ignores hadChat and invitations. Empty fields take the visitor's persona or
// a random question. The returned id identifies the request.
std::optional<int> SimWorld::VisitorRequestChat(const std::string &sid, const std::string &name,
                                                const std::string &email, const std::string &question)
{
    SimVisitor *v = Find(sid);
    if (!v || v->chat || v->request)
        return std::nullopt;
    v->request =
        SimRequest{m_nextRequestId++, m_now, name.empty() ? v->name : name, email.empty() ? v->email : email,
                   question.empty() ? SimPickQuestion(m_rng, v->cyrillic) : question};
    if (v->automatic)
        Schedule(*v, SimStep::RequestTimeout, m_rng.Between(90, 240));
    return v->request->id;
}

// A line sent this way does not change linesLeft or the visitor's schedule.
bool SimWorld::VisitorSay(const std::string &sid, const std::string &html)
{
    SimVisitor *v = Find(sid);
    if (!v || !v->chat)
        return false;
    AddPhrase(*v->chat, "0", html, m_now);
    v->chat->typing = false;
    return true;
}

bool SimWorld::VisitorTyping(const std::string &sid, bool typing)
{
    SimVisitor *v = Find(sid);
    if (!v || !v->chat)
        return false;
    v->chat->typing = typing;
    return true;
}

// Unlike PushPage, this also works for offline visitors.
bool SimWorld::VisitorOpenPage(const std::string &sid, const std::string &url)
{
    SimVisitor *v = Find(sid);
    if (!v || url.empty())
        return false;
    AddPage(*v, url, m_now);
    return true;
}

// Calling again rebuilds the head and, for automatic visitors, restarts the 20..120 s countdown to
// leaving.
bool SimWorld::VisitorGoOffline(const std::string &sid)
{
    SimVisitor *v = Find(sid);
    if (!v)
        return false;
    v->state = "2";
    RebuildHead(*v);
    if (v->automatic)
        Schedule(*v, SimStep::Leave, m_rng.Between(20, 120));
    return true;
}

bool SimWorld::VisitorLeave(const std::string &sid)
{
    SimVisitor *v = Find(sid);
    if (!v)
        return false;
    Remove(*v);
    return true;
}

// Starts an empty chat. An automatic visitor begins typing 1..4 s later.
bool SimWorld::VisitorAcceptInvitation(const std::string &sid)
{
    SimVisitor *v = Find(sid);
    if (!v || !v->invited || v->chat)
        return false;
    v->invited = false;
    StartChat(*v, std::string());
    if (v->automatic)
        Schedule(*v, SimStep::ChatType, m_rng.Between(1, 4));
    return true;
}

bool SimWorld::VisitorDeclineInvitation(const std::string &sid)
{
    SimVisitor *v = Find(sid);
    if (!v || !v->invited)
        return false;
    v->invited = false;
    return true;
}

// An automatic visitor resumes browsing 10..60 s after the chat ends.
bool SimWorld::VisitorEndChat(const std::string &sid)
{
    SimVisitor *v = Find(sid);
    if (!v || !v->chat)
        return false;
    EndChat(*v);
    if (v->automatic)
        Schedule(*v, SimStep::Browse, m_rng.Between(10, 60));
    return true;
}
