// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>

namespace {

// The variables worth logging, with the password digest masked.
void AppendVarsJson(std::string &out, const SimFormVars &vars)
{
    // Members come out in the map's own order, separated by commas; an empty map gives "{}".
    out += "{";
    bool first = true;
    for (const auto &[name, value] : vars) {
        out += first ? "" : ",";
        first = false;
        SimAppendJsonString(out, name);
        out += ":";
        SimAppendJsonString(out, name == "pass" ? std::string_view("***") : std::string_view(value));
    }
    out += "}";
}

std::string Milliseconds(double ms)
{
    char buf[32];
    // One decimal place, so 12.34 ms is logged as "12.3".
    std::snprintf(buf, sizeof buf, "%.1f", ms);
    return buf;
}

bool IsFormBody(const httplib::Request &req)
{
    // A body with no Content-Type counts as a form. Otherwise the type must begin with the
    // urlencoded form type, so a type with a charset parameter after it passes too.
    const std::string type = req.get_header_value("Content-Type");
    return type.empty() || type.rfind("application/x-www-form-urlencoded", 0) == 0;
}

} // namespace

SimHttpServer::SimHttpServer(SimProtocol &protocol, SimClock &clock, size_t maxBody)
    : m_protocol(protocol), m_clock(clock), m_maxBody(maxBody), m_server(std::make_unique<httplib::Server>())
{
    // The library's cap equals m_maxBody, and the reader below checks the same cap for bodies that
    // arrive without a declared length.
    m_server->set_payload_max_length(maxBody);
    m_server->set_keep_alive_max_count(100);
    m_server->set_read_timeout(10, 0);
    m_server->set_write_timeout(30, 0);

    // Copies what the protocol reads from the request. Address variables go into query; the body's
    // variables are filled in later, and only for POST.
    auto fill = [](const httplib::Request &req, SimHttpRequest &out) {
        // The poll reply is a zlib stream the client inflates itself, and error texts
        // must reach it as they stand: the library would otherwise gzip text replies
        // for a client that accepts gzip. The request object is the library's own,
        // not a constant, so dropping the header here is sound.
        const_cast<httplib::Request &>(req).headers.erase("Accept-Encoding");
        out.method = req.method;
        out.path = req.path;
        out.remoteAddr = req.remote_addr;
        out.host = req.get_header_value("Host");
        out.localPort = req.local_port;
        out.cookieHeader = req.get_header_value("Cookie");
        out.sessionHeader = req.get_header_value("PHPSESSID");
        // The library keeps parameters in a multimap, so for a name repeated in the address the
        // last occurrence overwrites the earlier ones.
        for (const auto &[name, value] : req.params)
            out.query[name] = value;
    };
    // Handler for POST. A non-form content type is refused with 415 before any of the body is
    // read.
    auto withBody = [this, fill](const httplib::Request &req, httplib::Response &res,
                                 const httplib::ContentReader &reader) {
        SimHttpRequest r;
        fill(req, r);
        if (!IsFormBody(req)) {
            res.status = 415;
            res.set_content("Unsupported content type: send an HTML form", "text/plain");
            Log(r, 415, SimFault::None, res.body.size());
            return;
        }
        std::string body;
        bool tooLarge = false;
        // Returning false from the receiver stops the read. tooLarge tells that stop apart from a
        // failed read.
        const bool read = reader([&](const char *data, size_t length) {
            if (body.size() + length > m_maxBody) {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        // The library refuses a body over the cap before handing us any of it.
        if (!read && !tooLarge) {
            res.status = 400;
            res.set_content("Bad request: the request body could not be read", "text/plain");
            // When the declared length is over the cap, the failure is reported as 413 rather than
            // 400. For example, a Content-Length of 2000000 against the default cap of 1048576
            // gives 413.
            if (req.get_header_value<uint64_t>("Content-Length") > m_maxBody) {
                res.status = 413;
                res.set_content("Request body too large", "text/plain");
            }
            Log(r, res.status, SimFault::None, res.body.size());
            return;
        }
        // An oversized body is not parsed; Serve answers it with 413 without calling the protocol.
        if (!tooLarge)
            SimParseFormInto(body, r.form);
        Serve(r, body, tooLarge, &res);
    };
    // Handler for GET. Variables come only from the address, so the form stays empty.
    auto withoutBody = [this, fill](const httplib::Request &req, httplib::Response &res) {
        SimHttpRequest r;
        fill(req, r);
        Serve(r, std::string(), false, &res);
    };
    m_server->Post(".*", withBody);
    m_server->Get(".*", withoutBody);
    // A handler that throws gets a plain 500, and no log line is written for that request.
    m_server->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain");
    });
}

SimHttpServer::~SimHttpServer()
{
    if (m_log)
        std::fclose(m_log);
}

bool SimHttpServer::OpenLog(const std::string &path)
{
    m_log = std::fopen(path.c_str(), "a");
    return m_log != nullptr;
}

int SimHttpServer::Bind(int port)
{
    // With port 0 the library picks a free port and returns it.
    if (port == 0)
        return m_server->bind_to_any_port("127.0.0.1");
    return m_server->bind_to_port("127.0.0.1", port) ? port : -1;
}

bool SimHttpServer::Listen()
{
    return m_server->listen_after_bind();
}

void SimHttpServer::Stop()
{
    {
        // m_stopping is set under the mutex that late replies wait on, so a waiter cannot miss it
        // between testing the predicate and sleeping. notify_all then wakes every waiting reply
        // before the library shuts down.
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    m_server->stop();
}

void SimHttpServer::Serve(const SimHttpRequest &request, const std::string &, bool bodyTooLarge,
                          void *response)
{
    auto &res = *static_cast<httplib::Response *>(response);
    if (bodyTooLarge) {
        res.status = 413;
        res.set_content("Request body too large", "text/plain");
        Log(request, 413, SimFault::None, res.body.size());
        return;
    }
    // Only the protocol's own work is timed. The delay and the sending are left out of handledMs.
    const auto started = std::chrono::steady_clock::now();
    SimHttpReply reply = m_protocol.Handle(request);
    const double handledMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The wait happens after Handle has returned, so other requests are served meanwhile. It ends
    // after delayMs, or earlier once Stop sets m_stopping.
    if (reply.fault == SimFault::Delay && reply.delayMs > 0) {
        std::unique_lock lock(m_stopMutex);
        m_stopped.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return m_stopping; });
    }
    res.status = reply.status;
    for (const auto &[name, value] : reply.headers)
        res.set_header(name.c_str(), value);
    if (reply.fault == SimFault::Drop) {
        // Announce a body and send none: the client sees the connection close mid-reply.
        res.set_content_provider(
            reply.body.size() + 1, reply.contentType.c_str(),
            [](size_t, size_t, httplib::DataSink &) { return false; }, nullptr);
    } else {
        res.set_header("Content-Type", reply.contentType);
        res.body = std::move(reply.body); // replies run to megabytes: no copy
    }
    // A dropped reply leaves res.body empty, so its log line shows 0 bytes.
    Log(request, reply.status, reply.fault, res.body.size(), handledMs, reply.logDetail);
}

void SimHttpServer::Log(const SimHttpRequest &request, int status, SimFault fault, size_t bytes,
                        double handledMs, const std::string &detail)
{
    if (!m_log)
        return;
    // The whole line is built before the lock is taken, so only the write and flush are
    // serialised. The timestamp comes from m_clock, not from the system clock.
    std::string line = "{\"ts\":" + SimJsonString(SimFormatTimestamp(m_clock.Now())) +
                       ",\"method\":" + SimJsonString(request.method) +
                       ",\"path\":" + SimJsonString(request.path) + ",\"query\":";
    AppendVarsJson(line, request.query);
    line += ",\"form\":";
    AppendVarsJson(line, request.form);
    line += ",\"status\":" + std::to_string(status) + ",\"fault\":\"" + SimFaultName(fault) +
            "\",\"bytes\":" + std::to_string(bytes) + ",\"ms\":" + Milliseconds(handledMs) + detail + "}\n";
    std::lock_guard lock(m_logMutex);
    std::fwrite(line.data(), 1, line.size(), m_log);
    // Each line is flushed at once, so a test can read the log while the server is running.
    std::fflush(m_log);
}
