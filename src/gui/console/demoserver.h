#pragma once
// The simulator the demo runs against: started from the executable's folder on a free
// loopback port, stopped with the console.
#include <QProcess>
#include <QString>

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
