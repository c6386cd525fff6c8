// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/chatrequestalerts.h"

#include "gui/console/desktopintegration.h"
#include "gui/console/desktopnotifier.h"
#include "gui/console/sounds.h"
#include "storage/missedrequests.h"
#include "storage/settings.h"
#include "storage/sqlitetable3.h"
#include "util/codepage.h"

#include <QLoggingCategory>
#include <QPixmap>

// Warnings from this file go to this category, so they can be filtered apart from the rest of the
// console's output.
Q_LOGGING_CATEGORY(lcAlerts, "convowick.gui.alerts")

TChatRequestAlerts::TChatRequestAlerts(const TClock &clock, const TSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_watch(clock, settings.RepeatRequestSoundSeconds),
      m_notifier(std::make_unique<TDesktopNotifier>())
{
    // The tick runs twice a second, so a sound that is due or a change of blink waits at most half
    // a second.
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &TChatRequestAlerts::Tick);
    m_timer.start();
}

TChatRequestAlerts::~TChatRequestAlerts() = default;

void TChatRequestAlerts::SetMissedStore(TMissedChatRequests *store)
{
    m_store = store;
    try {
        // Without a store, the count starts from this run's list; if the store cannot be read, the
        // count stays as it was; the signal is sent either way, so the tooltip is refreshed.
        m_missedCount = m_store ? m_store->UnseenCount() : static_cast<int>(m_thisRun.size());
    } catch (const ESQLiteException &e) {
        qCWarning(lcAlerts, "%s", e.what());
    }
    Q_EMIT MissedCountChanged(m_missedCount);
}

void TChatRequestAlerts::SetTray(TDesktopIntegration *desktop, std::function<QIcon()> normalIcon)
{
    m_desktop = desktop;
    m_normalIcon = std::move(normalIcon);
}

void TChatRequestAlerts::SetNotifier(std::unique_ptr<TDesktopNotifier> notifier)
{
    m_notifier = std::move(notifier);
}

void TChatRequestAlerts::AfterMerge(const TSessionList &sessions)
{
    // The repeat interval is read again on every merge and every tick, so a changed setting takes
    // effect without a restart.
    m_watch.SetRepeatSeconds(m_settings.RepeatRequestSoundSeconds);
    const TChatRequestWatch::TUpdate update = m_watch.Update(sessions);
    // New requests get a notification and missed ones are recorded; the count signal is sent only
    // when something was missed.
    for (const TMissedChatRequest &request : update.Arrived)
        Notify(request);
    for (const TMissedChatRequest &request : update.Missed)
        Record(request);
    if (!update.Missed.empty())
        Q_EMIT MissedCountChanged(m_missedCount);
    // The blink stops as soon as nothing waits, without waiting for the next tick.
    if (!m_watch.HasUnanswered())
        SetBlink(false);
}

void TChatRequestAlerts::Answer(const std::string &sessionId)
{
    m_watch.Answer(sessionId);
    if (!m_watch.HasUnanswered())
        SetBlink(false);
}

void TChatRequestAlerts::Tick()
{
    m_watch.SetRepeatSeconds(m_settings.RepeatRequestSoundSeconds);
    // RequestSoundDue is sent whenever the sound is due, even with sounds off; playing it needs a
    // player and both settings on.
    if (m_watch.IsSoundDue()) {
        Q_EMIT RequestSoundDue();
        if (m_sounds && m_settings.SoundsOn && m_settings.ChatRequestPlay)
            m_sounds->Play(TSoundPlayers::ChatRequest, FromCodePage(m_settings.ChatRequestSound));
    }
    SetBlink(m_watch.IsBlinkOn());
}

void TChatRequestAlerts::SetBlink(bool on)
{
    // A call with the blink state it already has does nothing, so the tick does not reset the tray
    // icon twice a second and BlinkChanged fires only on a change.
    if (on == m_blink)
        return;
    m_blink = on;
    if (m_desktop && m_normalIcon) {
        // The "on" phase shows an empty picture: the icon flashes in the tray.
        QPixmap empty(16, 16);
        empty.fill(Qt::transparent);
        m_desktop->SetIcon(on ? QIcon(empty) : m_normalIcon());
    }
    Q_EMIT BlinkChanged(on);
}

void TChatRequestAlerts::Notify(const TMissedChatRequest &request)
{
    // No notification is raised when notifications are off, when no notifier is set, or when the
    // console is showing; an unset visibility test counts as hidden.
    if (!m_settings.DesktopNotifications || !m_notifier || (m_consoleVisible && m_consoleVisible()))
        return;
    if (!m_notifier->IsAvailable())
        return;
    const QString summary = QStringLiteral("Chat request");
    QString body = FromCodePage(request.Name);
    // The body is the name, then ": " and the question when both are there; with no name it is the
    // question alone, and with no question the name alone.
    if (!request.Question.empty())
        body += (body.isEmpty() ? QString() : QStringLiteral(": ")) + FromCodePage(request.Question);
    // NotificationRaised is sent only when the notifier reports success.
    if (m_notifier->Notify(summary, body))
        Q_EMIT NotificationRaised(summary, body);
}

void TChatRequestAlerts::Record(const TMissedChatRequest &request)
{
    // Inserted at the front, so this run's list is newest first, the same order MissedList
    // promises.
    m_thisRun.insert(m_thisRun.begin(), request);
    // Counted before the store is tried, so a failed store still shows in the tooltip.
    ++m_missedCount;
    if (!m_store)
        return;
    try {
        m_store->Add(request);
    } catch (const ESQLiteException &e) {
        // Still counted and listed for this run.
        qCWarning(lcAlerts, "Storing a missed chat request: %s", e.what());
        Q_EMIT StoreError(QString::fromUtf8(e.what()));
    }
}

QString TChatRequestAlerts::TrayToolTipLine() const
{
    // With 3 unseen the line reads "Missed chat requests: 3"; with 0 it is empty, and
    // RefreshConnectionTexts then leaves it out.
    return m_missedCount > 0 ? QStringLiteral("Missed chat requests: %1").arg(m_missedCount) : QString();
}

std::vector<TMissedChatRequest> TChatRequestAlerts::MissedList() const
{
    if (m_store) {
        try {
            // A failed read falls back to this run's list instead of giving an empty one.
            return m_store->List();
        } catch (const ESQLiteException &e) {
            qCWarning(lcAlerts, "Reading missed chat requests: %s", e.what());
        }
    }
    return m_thisRun;
}

void TChatRequestAlerts::MarkMissedSeen()
{
    if (m_store) {
        try {
            m_store->MarkAllSeen();
        } catch (const ESQLiteException &e) {
            qCWarning(lcAlerts, "%s", e.what());
        }
    }
    // The count goes back to 0 even when marking the stored rows fails.
    m_missedCount = 0;
    Q_EMIT MissedCountChanged(0);
}
