#include "gui/console/demoserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include <sys/prctl.h>

TDemoServer::~TDemoServer()
{
    Stop();
}

bool TDemoServer::Start(const QString &folder, QString *error)
{
    const QString program = QDir(folder).filePath(QStringLiteral("guestlens-sim"));
    if (!QFileInfo(program).isExecutable()) {
        *error = QStringLiteral("The simulator %1 is missing; build it with the console.").arg(program);
        return false;
    }
    m_process.setProgram(program);
    m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The simulator ends with the console, even when the console is killed.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("The simulator could not be started: %1").arg(m_process.errorString());
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("listening on ([0-9.]+:[0-9]+)"));
    QByteArray first;
    QDeadlineTimer deadline(10000);
    while (!first.contains('\n') && !deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        first += m_process.readAllStandardOutput();
    }
    const QRegularExpressionMatch match = listening.match(QString::fromLatin1(first));
    if (!match.hasMatch()) {
        *error = QStringLiteral("The simulator did not report its port.");
        Stop();
        return false;
    }
    m_serverName = match.captured(1);
    // Its later output is not ours to show.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_process.readAllStandardOutput(); });
    return true;
}

void TDemoServer::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}
