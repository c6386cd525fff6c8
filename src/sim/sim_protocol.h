// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server's side of the protocol, free of sockets: a request (page and form
// variables) goes in, a reply (status, headers, body, and the fault to play) comes
// out. It serves the poll, the operator commands and the control pages under /sim/.
// One mutex guards the world; the HTTP server calls Handle from many threads.
#include "sim/sim_clock.h"
#include "sim/sim_random.h"
#include "sim/sim_text.h"
#include "sim/sim_world.h"

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

enum class SimFault { None, Http500, Drop, Delay, NotZlib, Truncated, NotXml, ErrorRoot };

// Names used on the command line and in the control interface.
const char *SimFaultName(SimFault fault);
bool SimFaultFromName(std::string_view name, SimFault &fault);
std::vector<SimFault> SimAllFaults();

struct SimHttpRequest
{
    std::string method = "POST";
    std::string path;         // without the query
    SimFormVars query;        // variables of the address
    SimFormVars form;         // variables of the body
    std::string cookieHeader; // the Cookie header, as sent
    std::string sessionHeader;
    std::string remoteAddr = "127.0.0.1";
    // The Host header and the port the request came in on (0: not from a socket, as
    // in tests that call the protocol directly).
    std::string host = "127.0.0.1";
    int localPort = 0;
};

struct SimHttpReply
{
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    SimFault fault = SimFault::None; // Drop and Delay are played by the HTTP server
    int delayMs = 0;
    // More members of the request's log line (",\"name\":value..."), or empty.
    std::string logDetail;
};

struct SimProtocolOptions
{
    std::string login = "demo";
    std::string password = "demo";
    double failRate = 0.0;
    std::vector<SimFault> failKinds; // empty: all kinds
    int delayMs = 15000;
    int sessionTimeoutSec = 1800;
    int zlibLevel = 6;
    uint64_t seed = 1;
    // Whether a poll's log line lists what its document held (the sessions and the
    // chat lines), so that a test can tell what a client was shown.
    bool logDelivery = false;
};

class SimProtocol
{
public:
    SimProtocol(SimWorld &world, SimClock &clock, const SimProtocolOptions &options);
    SimHttpReply Handle(const SimHttpRequest &request);

private:
    struct Vars
    {
        SimFormVars all; // address variables, overridden by those of the body
        std::string formSid, querySid, headerSid, cookieSid;

        const std::string *Get(const std::string &name) const
        {
            const auto it = all.find(name);
            return it == all.end() ? nullptr : &it->second;
        }
        bool Has(const std::string &name) const { return all.count(name) != 0; }
        std::string Value(const std::string &name) const
        {
            const std::string *v = Get(name);
            return v ? *v : std::string();
        }
        // A whole number in [lo, hi]; false when absent or not such a number.
        bool Int(const std::string &name, int64_t lo, int64_t hi, int64_t &out) const
        {
            const std::string *v = Get(name);
            return v && SimParseInt(*v, out) && out >= lo && out <= hi;
        }
    };
    SimHttpReply Poll(const Vars &vars);
    SimHttpReply Accept(const Vars &vars);
    SimHttpReply Initiate(const Vars &vars);
    SimHttpReply SayPhrase(const Vars &vars);
    SimHttpReply SendChat(const Vars &vars);
    SimHttpReply Control(const std::string &path, const Vars &vars);
    SimHttpReply ControlState();
    SimHttpReply ControlOperator(const Vars &vars);

    // The server session the request names and that is still valid, or empty.
    std::string ValidSession(const Vars &vars);
    bool CredentialsMatch(const Vars &vars) const;
    bool Authorised(const Vars &vars);
    std::string NewSession();
    SimFault NextFault();
    SimHttpReply ApplyFault(SimFault fault, SimHttpReply reply, const std::string &xml);

    SimWorld &m_world;
    SimClock &m_clock;
    SimProtocolOptions m_options;
    std::string m_passDigest;
    std::mutex m_mutex;
    SimRandom m_sessionRng;
    SimRandom m_faultRng;
    std::unordered_map<std::string, int64_t> m_sessions; // id -> last use (server time)
    std::deque<std::pair<SimFault, int>> m_forced;
};
