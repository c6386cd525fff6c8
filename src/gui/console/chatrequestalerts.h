// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// So that no chat request goes unnoticed: while a request waits for an answer the
// request sound repeats every RepeatRequestSoundSeconds and the tray icon blinks; a new
// request raises a desktop notification while the console is hidden (when
// DesktopNotifications is on); requests that ended unanswered are kept as missed in the
// session database and counted in the tray tooltip until the operator opens their list.
// The rules are TChatRequestWatch's; this object wires them to the sound, the tray, the
// notifications and the store.
#include "exchange/chatrequestwatch.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class TDesktopIntegration;
class TDesktopNotifier;
class TMissedChatRequests;
class TSessionList;
class TSettings;
class TSoundPlayers;

class TChatRequestAlerts : public QObject
{
    Q_OBJECT
public:
    // Clock and settings must outlive this object. The 500-millisecond tick runs from here.
    TChatRequestAlerts(const TClock &clock, const TSettings &settings, QObject *parent = nullptr);
    ~TChatRequestAlerts() override;

    // Where missed requests are kept (null: counted for this run only). Not owned.
    void SetMissedStore(TMissedChatRequests *store);
    // The request sound's player (null: only the signal). Not owned.
    void SetSoundPlayers(TSoundPlayers *sounds) { m_sounds = sounds; }
    // The tray icon that blinks, and the picture it shows when not blinking.
    void SetTray(TDesktopIntegration *desktop, std::function<QIcon()> normalIcon);
    // Desktop notifications (default: the freedesktop service). Owned.
    void SetNotifier(std::unique_ptr<TDesktopNotifier> notifier);
    // Whether the console window is showing (no notification then).
    void SetConsoleVisible(std::function<bool()> visible) { m_consoleVisible = std::move(visible); }

    // After every merge of an update document.
    void AfterMerge(const TSessionList &sessions);
    // The operator accepted, declined or opened the session's request.
    void Answer(const std::string &sessionId);
    // The tick: the repeat of the sound and the blink.
    void Tick();

    TChatRequestWatch &Watch() { return m_watch; }
    // Missed requests the operator has not seen in the list yet.
    int MissedCount() const { return m_missedCount; }
    // "Missed chat requests: N" while there are unseen ones, else empty; for the tooltip.
    QString TrayToolTipLine() const;
    // The missed requests, newest first (the stored ones, or this run's without a store).
    std::vector<TMissedChatRequest> MissedList() const;
    // The operator opened the list: the count starts again from 0.
    void MarkMissedSeen();

Q_SIGNALS:
    void RequestSoundDue();
    void BlinkChanged(bool on);
    void MissedCountChanged(int count);
    void NotificationRaised(const QString &summary, const QString &body);
    // A missed request could not be stored.
    void StoreError(const QString &message);

private:
    void Record(const TMissedChatRequest &request);
    void Notify(const TMissedChatRequest &request);
    void SetBlink(bool on);

    const TSettings &m_settings;
    TChatRequestWatch m_watch;
    QTimer m_timer;
    TMissedChatRequests *m_store = nullptr;
    TSoundPlayers *m_sounds = nullptr;
    TDesktopIntegration *m_desktop = nullptr;
    std::function<QIcon()> m_normalIcon;
    std::unique_ptr<TDesktopNotifier> m_notifier;
    std::function<bool()> m_consoleVisible;
    std::vector<TMissedChatRequest> m_thisRun;
    int m_missedCount = 0;
    bool m_blink = false;
};
