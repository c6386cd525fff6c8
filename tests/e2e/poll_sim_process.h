// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// guestlens-sim as a child process on a free loopback port, with its control pages.
#include "exchange/httpclient.h"
#include "support/httpwait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <string>
#include <vector>

class TSimProcess
{
public:
    // Asks the simulator for port 0 and reads the port it reports from its standard output. Port
    // stays 0 if the process does not start, or prints nothing matching before a 10 s read wait
    // runs out; tests check Port() > 0 for this.
    explicit TSimProcess(const QStringList &args)
    {
        m_process.setProgram(QStringLiteral(CONVOWICK_BIN_DIR "/guestlens-sim"));
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + args);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return;
        QByteArray out;
        const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        // Output is accumulated because the "listening on" line may arrive split across reads.
        while (m_port == 0 && m_process.waitForReadyRead(10000)) {
            out += m_process.readAllStandardOutput();
            const auto m = re.match(QString::fromLatin1(out));
            if (m.hasMatch())
                m_port = m.captured(1).toInt();
        }
    }
    ~TSimProcess()
    {
        // Asks the process to end, and kills it if it has not ended within 5 s.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    TSimProcess(const TSimProcess &) = delete;
    TSimProcess &operator=(const TSimProcess &) = delete;

    int Port() const { return m_port; }
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }

    // A control page under /sim/; the reply's JSON object.
    QJsonObject Control(const std::string &page, const std::vector<std::string> &vars = {})
    {
        THttpRequest req;
        req.Url = "http://" + Server() + page;
        req.Vars = vars;
        req.TimeoutMs = 10000;
        // Blocks until the reply arrives, with a 10 s timeout.
        const THttpResult r = PostAndWait(m_http, req);
        // A failed or non-JSON reply yields an empty object, so value() lookups on it give
        // undefined values.
        return QJsonDocument::fromJson(r.Body).object();
    }

private:
    QProcess m_process;
    int m_port = 0;
    // Control requests use their own cookie store and client, apart from the engine's. m_cookies
    // is declared first, so it is built before m_http, which points to it.
    TCookieStore m_cookies;
    THttpClient m_http{&m_cookies};
};
