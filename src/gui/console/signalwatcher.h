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

Q_SIGNALS:
    void TerminationRequested(int signal);

private:
    void ReadSignal();
    QSocketNotifier *m_notifier = nullptr;
};
