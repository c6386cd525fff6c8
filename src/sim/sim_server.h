// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The thin HTTP layer: binds to the loopback address only, reads each request's
// variables (with a cap on the body), hands them to the protocol, writes the reply,
// plays the transport faults (a dropped connection, a late reply) and logs every
// request as one JSON line.
#include "sim/sim_protocol.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

class SimHttpServer
{
public:
    SimHttpServer(SimProtocol &protocol, SimClock &clock, size_t maxBody = 1 << 20);
    ~SimHttpServer();

    // Opens the log (one JSON line per request); false when it cannot be opened.
    bool OpenLog(const std::string &path);
    // Binds 127.0.0.1:port (0: a free port); the port bound, or -1.
    int Bind(int port);
    // Serves until Stop; returns false when serving failed.
    bool Listen();
    void Stop();

private:
    void Serve(const SimHttpRequest &request, const std::string &rawBody, bool bodyTooLarge, void *response);
    void Log(const SimHttpRequest &request, int status, SimFault fault, size_t bytes, double handledMs = 0,
             const std::string &detail = std::string());

    SimProtocol &m_protocol;
    SimClock &m_clock;
    size_t m_maxBody;
    std::unique_ptr<httplib::Server> m_server;
    std::mutex m_logMutex;
    FILE *m_log = nullptr;
    // Late replies wait here, so that stopping the server does not wait for them.
    std::mutex m_stopMutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
};
