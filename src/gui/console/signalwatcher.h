// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the UI thread, through a
// self-pipe: the handler only writes one byte, and a socket notifier reads it.
#include <QObject>

class QSocketNotifier;

class TSignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TSignalWatcher(QObject *parent = nullptr);
    ~TSignalWatcher() override;
    bool IsInstalled() const { return m_notifier != nullptr; }
    // The last signal received (0: none yet). The watcher is installed before the
    // windows exist; a signal that came before anyone listened is found here.
    int ReceivedSignal() const { return m_received; }

Q_SIGNALS:
    void TerminationRequested(int signal);

private:
    void ReadSignal();
    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};
