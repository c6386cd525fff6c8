// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/demoserver.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

TDemoServer::~TDemoServer()
{
    // Stop returns at once when no simulator runs, so destroying an object that never started one
    // is harmless.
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
    // Port 0 leaves the choice of a free port to the simulator, which reports it in its first line
    // of output.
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
    // One ten-second deadline covers the whole wait for the first line, however many reads it
    // takes; each waitForReadyRead gets only the time that remains.
    QDeadlineTimer deadline(10000);
    while (!first.contains('\n') && !deadline.hasExpired()) {
        // A timeout or the end of the process stops the loop; the match below then decides whether
        // the start succeeded.
        if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        first += m_process.readAllStandardOutput();
    }
    const QRegularExpressionMatch match = listening.match(QString::fromLatin1(first));
    if (!match.hasMatch()) {
        *error = QStringLiteral("The simulator did not report its port.");
        // The simulator may still be running here; stopping it leaves no process behind after a
        // failed start.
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
    // On Unix terminate sends SIGTERM; after three seconds without an exit the process is killed
    // and given one more second.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

// ---- The demo's profile ------------------------------------------------------------

namespace {

const QString kDemoPrefix = QStringLiteral("convowick-demo-");
const QString kDemoLock = QStringLiteral("demo.lock");
// Create makes the folder before it takes the lock, so a folder without a lock that is younger
// than this may belong to a run that is still starting.
constexpr qint64 kUnlockedAgeSeconds = 10 * 60;

bool IsStale(const QFileInfo &folder)
{
    const QString lockPath = QDir(folder.absoluteFilePath()).filePath(kDemoLock);
    if (!QFileInfo::exists(lockPath))
        return folder.lastModified().secsTo(QDateTime::currentDateTime()) > kUnlockedAgeSeconds;
    QLockFile lock(lockPath);
    // Only a lock whose process is gone counts as stale, however old it is: a demo may
    // run for days.
    lock.setStaleLockTime(0);
    // With no wait, a failed try means a living process holds the lock; a lock whose process is
    // gone is taken over here.
    if (!lock.tryLock(0))
        return false;
    // Unlocking removes the lock file before the sweep removes the folder.
    lock.unlock();
    return true;
}

} // namespace

int SweepStaleDemoProfiles(const QString &tempFolder)
{
    int swept = 0;
    const QFileInfoList folders =
        QDir(tempFolder).entryInfoList({kDemoPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &folder : folders) {
        // Symbolic links and other users' folders are never followed or removed.
        if (folder.isSymLink() || folder.ownerId() != ::getuid() || !IsStale(folder))
            continue;
        // A folder that cannot be removed completely does not count.
        if (QDir(folder.absoluteFilePath()).removeRecursively())
            ++swept;
    }
    return swept;
}

TDemoProfile::TDemoProfile() = default;

TDemoProfile::~TDemoProfile()
{
    // The lock file lies inside the folder, so it goes first.
    m_lock.reset();
    m_dir.reset();
}

bool TDemoProfile::Create(QString *error, const QString &tempFolder)
{
    const QString base = tempFolder.isEmpty() ? QDir::tempPath() : tempFolder;
    SweepStaleDemoProfiles(base);
    // QTemporaryDir replaces the XXXXXX with random characters and removes the folder when it is
    // destroyed.
    m_dir = std::make_unique<QTemporaryDir>(QDir(base).filePath(kDemoPrefix + QStringLiteral("XXXXXX")));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("Cannot create a temporary profile: %1").arg(m_dir->errorString());
        return false;
    }
    m_lock = std::make_unique<QLockFile>(QDir(m_dir->path()).filePath(kDemoLock));
    m_lock->setStaleLockTime(0);
    // On failure m_dir stays, so the folder is still removed when the profile is destroyed.
    if (!m_lock->tryLock(0)) {
        *error = QStringLiteral("Cannot lock the temporary profile %1").arg(m_dir->path());
        return false;
    }
    return true;
}

QString TDemoProfile::Path() const
{
    return m_dir ? m_dir->path() : QString();
}
