// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulator the demo runs against: started from the executable's folder on a free
// loopback port, stopped with the console.
#include <QProcess>
#include <QString>

#include <memory>

class QLockFile;
class QTemporaryDir;

class TDemoServer
{
public:
    TDemoServer() = default;
    ~TDemoServer();
    // Starts guestlens-sim from the folder and waits for its "listening on HOST:PORT"
    // line. False with a reason when it cannot be started or does not answer.
    bool Start(const QString &folder, QString *error);
    void Stop();
    // "127.0.0.1:PORT", the server name of the demo account.
    QString ServerName() const { return m_serverName; }

private:
    QProcess m_process;
    QString m_serverName;
};

// The demo's throw-away profile: a new folder "convowick-demo-XXXXXX" in the temporary
// folder, locked while this run uses it and removed at its end. A run that was killed
// leaves its folder behind; the next demo sweeps such folders first.
class TDemoProfile
{
public:
    TDemoProfile();
    ~TDemoProfile();
    // Sweeps, then creates and locks the folder. False with the reason.
    bool Create(QString *error, const QString &tempFolder = QString());
    QString Path() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QLockFile> m_lock; // released before the folder goes
};

// Removes the demo profiles in the folder that belong to this user and that no running
// demo holds: those with a lock whose process is gone, and those without a lock that
// are older than ten minutes (a run killed before it could lock). Returns how many.
int SweepStaleDemoProfiles(const QString &tempFolder);
