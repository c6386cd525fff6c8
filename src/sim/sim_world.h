// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated web site: visitors with their pages, chat requests and chats, the
// operator's status and a record of everything the operator did. No I/O and no clock
// of its own: the caller advances it to a time, and every visitor event happens at
// its own scheduled instant, so a seed and a sequence of calls give the same run.
#include "sim/sim_random.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

struct SimPage
{
    std::string url;
    int64_t ms = 0;
};

struct SimPhrase
{
    std::string author; // "0" the visitor, otherwise the operator's login
    int64_t ms = 0;
    std::string html; // the line as the server stores it (HTML)
    std::string xml;  // cached <phrase> element
};

struct SimChat
{
    int id = 0;
    std::string sid;
    std::string charset;
    std::string email;
    std::string visitorName;
    std::string operatorLogin;
    bool typing = false;
    bool running = true;
    int64_t startMs = 0;
    int64_t endMs = 0;
    std::vector<SimPhrase> phrases;
};

struct SimRequest
{
    int id = 0;
    int64_t ms = 0;
    std::string name, email, question;
};

// What a visitor does next; the world keeps one pending step per visitor.
enum class SimStep {
    None,
    Browse,         // open another page, or leave, go offline, ask for a chat
    Leave,          // an offline visitor's session ends
    RequestTimeout, // nobody answered the chat request: withdraw it
    InviteDecision, // answer the operator's invitation
    ChatType,       // start typing a line
    ChatSay,        // send the line being typed
    ChatIdle,       // waited long for the operator
    ChatEnd,        // close the chat window
};

struct SimVisitor
{
    uint64_t order = 0; // arrival number: the document lists visitors in this order
    std::string sid;
    std::string ip;
    std::string country;
    std::string state = "1"; // "2": offline
    std::string userAgent;
    std::string firstRefer;
    std::string sessionRefer;
    int visits = 1;
    int64_t startMs = 0;
    std::vector<SimPage> pages;
    std::optional<SimRequest> request;
    std::shared_ptr<SimChat> chat; // the running chat, if any
    bool invited = false;
    std::string invitation;
    bool automatic = false;  // acts by itself; visitors added by tests wait to be told
    bool maintained = false; // one of the --visitors crowd: replaced by a newcomer when it leaves

    // Persona for chats.
    std::string name;
    std::string email;
    std::string charset = "iso-8859-1";
    bool cyrillic = false;
    bool hadChat = false;
    int linesLeft = 0;
    bool operatorAnswered = false;
    bool nudge = false; // waited long: the next line asks whether anyone is there

    SimStep step = SimStep::None;
    uint64_t stepVersion = 0;

    std::string xmlHead; // cached: <sn>id<sid>..</sid>..<uagent>..</uagent>
    // Bumped whenever the element's text before the current page's time on page changes
    // (state, pages); the reply builder keeps that part compressed until it does.
    uint64_t contentVersion = 1;
    struct Deflated
    {
        uint64_t version = 0;
        std::array<int64_t, 5> key{}; // what the held text was made of (tail piece)
        std::string bytes;            // raw deflate blocks, byte-aligned, none final
        uint32_t adler = 1;           // Adler-32 of the text they hold
        size_t rawLength = 0;
    };
    mutable Deflated deflated;     // the part before the current page's time on page
    mutable Deflated deflatedTail; // the part after it: the current page's end, request and chat
};

// One entry of the record of what the operator sent, as a JSON object text.
struct SimOperatorEvent
{
    std::string kind; // login, status, accept, invite, line, push, typing, transcript
    std::string json;
};

struct SimWorldConfig
{
    uint64_t seed = 1;
    int visitors = 20;  // automatic visitors kept on the site
    double speed = 1.0; // visitors act this many times faster
    std::string login = "demo";
    int64_t startMs = 0;   // the world's first instant (server local time, ms)
    bool warmStart = true; // initial visitors arrive with some history behind them
};

// A visitor that a test adds through the control interface. Empty fields are filled
// with plausible values.
struct SimVisitorSpec
{
    std::string ip, country, userAgent, firstRefer, sessionRefer, url, name, email, charset;
    int visits = 0;
    bool automatic = false;
};

class SimWorld
{
public:
    explicit SimWorld(const SimWorldConfig &config);

    // Runs every visitor event due up to `nowMs`; time never runs backwards.
    void AdvanceTo(int64_t nowMs);
    int64_t Now() const { return m_now; }
    const SimWorldConfig &Config() const { return m_config; }

    // Visitors in document order.
    const std::map<uint64_t, std::unique_ptr<SimVisitor>> &Visitors() const { return m_visitors; }
    const SimVisitor *FindVisitor(const std::string &sid) const;
    size_t VisitorCount() const { return m_visitors.size(); }
    // A running or ended chat by number, or none.
    const SimChat *FindChat(int chatId) const;

    // The operator's side (what the console's requests do).
    int OperatorStatus() const { return m_status; }
    void SetOperatorStatus(int status, const std::string &source);
    void RecordLogin(const std::string &user, bool ok);
    bool Accept(const std::string &sid);
    // Invites the listed visitors; returns how many could be invited.
    int Invite(const std::vector<std::string> &sids, const std::string &text);
    // Adds the operator's line to a running chat; the line's instant, or none.
    std::optional<int64_t> OperatorSay(int chatId, const std::string &html);
    bool PushPage(const std::string &sid, const std::string &url);
    void OperatorTyping(int chatId);
    // Whether the server knows the chat (running or ended): the transcript can be sent.
    bool SendTranscript(int chatId);

    // The control side (what tests make visitors do).
    std::string AddVisitor(const SimVisitorSpec &spec);
    std::optional<int> VisitorRequestChat(const std::string &sid, const std::string &name,
                                          const std::string &email, const std::string &question);
    bool VisitorSay(const std::string &sid, const std::string &html);
    bool VisitorTyping(const std::string &sid, bool typing);
    bool VisitorOpenPage(const std::string &sid, const std::string &url);
    bool VisitorGoOffline(const std::string &sid);
    bool VisitorLeave(const std::string &sid);
    bool VisitorAcceptInvitation(const std::string &sid);
    bool VisitorDeclineInvitation(const std::string &sid);
    bool VisitorEndChat(const std::string &sid);

    const std::vector<SimOperatorEvent> &OperatorEvents() const { return m_events; }
    void ClearOperatorEvents() { m_events.clear(); }

private:
    struct Event
    {
        int64_t due;
        uint64_t seq;
        uint64_t order; // 0: an arrival
        uint64_t version;
        bool operator>(const Event &o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };

    SimVisitor *Find(const std::string &sid);
    SimVisitor &Insert(std::unique_ptr<SimVisitor> v);
    std::unique_ptr<SimVisitor> NewAutomaticVisitor(int64_t at, bool warm);
    void Schedule(SimVisitor &v, SimStep step, double visitorSeconds);
    void ScheduleArrival(double visitorSeconds);
    void RunStep(SimVisitor &v);
    void Browse(SimVisitor &v);
    void AddPage(SimVisitor &v, const std::string &url, int64_t ms);
    void StartChat(SimVisitor &v, const std::string &firstLine);
    void AddPhrase(SimChat &chat, const std::string &author, const std::string &html, int64_t ms);
    void EndChat(SimVisitor &v);
    void Remove(SimVisitor &v);
    void RebuildHead(SimVisitor &v);
    std::string VisitorLine(SimVisitor &v);
    std::string NewSessionId();
    void Record(const std::string &kind, std::string fields);

    SimWorldConfig m_config;
    SimRandom m_rng;
    int64_t m_now;
    int m_status = 0;
    uint64_t m_nextOrder = 1;
    uint64_t m_nextSeq = 1;
    int m_nextRequestId = 101;
    int m_nextChatId = 501;
    int m_automatic = 0;
    std::map<uint64_t, std::unique_ptr<SimVisitor>> m_visitors;
    std::unordered_map<std::string, uint64_t> m_bySid;
    std::unordered_map<int, std::shared_ptr<SimChat>> m_chats; // running and ended, by number
    std::vector<int> m_endedOrder;                             // to forget the oldest ended chats
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> m_queue;
    std::vector<SimOperatorEvent> m_events;
};
