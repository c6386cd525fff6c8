// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real console executable as a child process, offscreen, on a temporary profile,
// with its automation socket: the tests read what its windows show and work them as the
// operator would, from outside.
#include "storage/accountstore.h"
#include "storage/profile.h"
#include "storage/settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <memory>
#include <string>

// Generous: other programs build on the same two cores while the tests run.
constexpr int kE2eWaitMs = 30000;

// Waits until the condition holds, looking every 50 ms; false at the deadline.
inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = kE2eWaitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return true;
}

// A profile folder with the account of the simulator's operator (demo/demo) on the
// server (none when empty), saved as the console saves it: polls every 2 seconds, no
// sounds, no splash, no question at exit; `tune` changes more before the save.
inline void WriteE2eProfile(const QString &home, const std::string &server,
                            const std::function<void(TSettings &)> &tune = {})
{
    TProfile profile(home, true);
    profile.CreateFolder();
    TSettings settings(profile.ConfigIniPath(), "MainSettings", profile.OpenAccountStore());
    settings.LoadSettings();
    if (!server.empty()) {
        settings.SetOperatorLogin("demo");
        settings.SetOperatorPassword("demo");
        settings.SetServerName(server);
    }
    settings.RefreshInterval = 2;
    settings.SoundsOn = false;
    settings.ShowSplashScreen = false;
    settings.ConfirmOnExit = false;
    if (tune)
        tune(settings);
    settings.SaveSettings();
}

class TConsoleProcess
{
public:
    // Starts the console on the profile folder `home` (inside `work`, which also holds
    // the socket and the temporary XDG folders).
    TConsoleProcess(const QString &work, const QString &home)
        : m_socketPath(QDir(work).filePath(QStringLiteral("automation.sock")))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(work).filePath(QStringLiteral("xdg-config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(work).filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
        QDir(work).mkpath(QStringLiteral("run"));
        QFile::setPermissions(QDir(work).filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(work);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(CONVOWICK_BIN_DIR "/convowick"),
                        {QStringLiteral("--home"), home, QStringLiteral("--automation"), m_socketPath});
        if (!m_process.waitForStarted(kE2eWaitMs))
            return;
        WaitUntil([this] {
            if (m_process.state() != QProcess::Running)
                return true;
            m_socket.connectToServer(m_socketPath);
            return m_socket.waitForConnected(200);
        });
    }
    ~TConsoleProcess()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.kill();
            m_process.waitForFinished(kE2eWaitMs);
        }
    }
    TConsoleProcess(const TConsoleProcess &) = delete;
    TConsoleProcess &operator=(const TConsoleProcess &) = delete;

    bool IsConnected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    bool IsRunning() const { return m_process.state() == QProcess::Running; }
    qint64 Pid() const { return m_process.processId(); }

    // One request and its reply; an empty object when the console did not answer.
    QJsonObject Request(const QJsonObject &request)
    {
        if (!IsConnected())
            return {};
        m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        m_socket.flush();
        QDeadlineTimer deadline(kE2eWaitMs);
        while (!m_socket.canReadLine()) {
            if (deadline.hasExpired() || !m_socket.waitForReadyRead(int(deadline.remainingTime())))
                return {};
        }
        return QJsonDocument::fromJson(m_socket.readLine()).object();
    }
    QJsonObject Request(const char *cmd, QJsonObject fields = {})
    {
        fields.insert(QStringLiteral("cmd"), QLatin1String(cmd));
        return Request(fields);
    }
    // The list the reply carries under `key` ("rows", "popups", "chats").
    QJsonArray List(const char *cmd, const char *key)
    {
        return Request(cmd).value(QLatin1String(key)).toArray();
    }

    // The entry of the list whose "sid" is the session's; empty when there is none.
    QJsonObject Find(const char *cmd, const char *key, const QString &sid,
                     const std::function<bool(const QJsonObject &)> &also = {})
    {
        for (const QJsonValue &v : List(cmd, key)) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("sid")).toString() == sid && (!also || also(o)))
                return o;
        }
        return {};
    }

    // SIGTERM, then the exit code (-1: it crashed or did not end in time).
    int Terminate()
    {
        m_socket.abort();
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(kE2eWaitMs))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // What the console wrote to stdout and stderr so far.
    QString Output() { return m_output += QString::fromLocal8Bit(m_process.readAll()); }

private:
    QString m_socketPath;
    QProcess m_process;
    QLocalSocket m_socket;
    QString m_output;
};
