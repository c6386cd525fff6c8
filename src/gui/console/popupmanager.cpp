// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/popupmanager.h"

#include "util/gls_assert.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// Unit name passed to GlsAssert with its message.
const char *const kUnit = "cpopups";

QRect PrimaryWorkArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen, a 1024 by 768 area at the origin is used instead.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

// The work area defaults to the primary screen's, looked up again on each placement, and the
// corner defaults to 0.
TPopupManager::TPopupManager(const TClock &clock, QObject *parent)
    : QObject(parent), m_rules(clock), m_workArea(PrimaryWorkArea), m_corner([] { return 0; })
{
    // The sweep starts at once and runs for the manager's whole life; it does not depend on
    // SubscribeTo.
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &TPopupManager::DoTimer);
    m_timer.start();
}

TPopupManager::~TPopupManager()
{
    // Unsubscribing first keeps the dispatcher from calling a listener that is being destroyed.
    if (m_dispatcher)
        m_dispatcher->Unsubscribe(*this);
    // Here the popups are deleted at once, whereas Delete hides them and defers the deletion.
    for (TPopupWindow *popup : m_popups)
        delete popup;
}

void TPopupManager::SubscribeTo(TReaderDispatcher &dispatcher)
{
    // A second call moves the subscription: the old dispatcher is dropped before the new one is
    // joined.
    if (m_dispatcher)
        m_dispatcher->Unsubscribe(*this);
    m_dispatcher = &dispatcher;
    dispatcher.Subscribe(*this);
}

TPopupWindow *TPopupManager::AddNew(const TPopupData &data)
{
    // A timeout of 0 is passed in; the popup replaces it with its kind's default in ApplyKind.
    auto *popup = new TPopupWindow(data, m_rules.Now(), 0, m_lookup);
    connect(popup, &TPopupWindow::ShowConsoleRequested, this, &TPopupManager::ShowConsoleRequested);
    connect(popup, &TPopupWindow::AcceptClicked, this, &TPopupManager::AcceptRequested);
    connect(popup, &TPopupWindow::InformationClicked, this, &TPopupManager::InformationRequested);
    connect(popup, &TPopupWindow::DeclineClicked, this, &TPopupManager::DeclineRequested);
    // The popup is added before Place so that, inside Place, the popup added just before it sits
    // at size() - 2.
    m_popups.push_back(popup);
    Place(*popup);
    popup->show();
    popup->update();
    return popup;
}

void TPopupManager::Place(TPopupWindow &popup)
{
    std::optional<QRect> newestOlder;
    if (m_popups.size() >= 2)
        newestOlder = m_popups[m_popups.size() - 2]->geometry();
    // When the rules give no position, the popup stays where the window system put it.
    if (const auto at = TPopupRules::Place(m_corner(), m_workArea(), popup.size(), newestOlder))
        popup.move(*at);
}

TPopupWindow *TPopupManager::GetPopup(int index) const
{
    GlsAssert(index >= 0 && index < GetCount(), "Popup index in popup list out of bounds!", kUnit);
    return m_popups[static_cast<size_t>(index)];
}

void TPopupManager::Delete(int index)
{
    TPopupWindow *popup = GetPopup(index);
    m_popups.erase(m_popups.begin() + index);
    // A popup may be deleted from inside its own click (a command that ends the
    // login): it goes once its events are done.
    popup->hide();
    popup->deleteLater();
}

void TPopupManager::CloseTimedOutPopups()
{
    // The loop runs from the end: erasing index i shifts only later entries, and those have
    // already been checked. With three popups, deleting index 2 and then 1 leaves index 0 in
    // place.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (m_rules.IsTimeOut(m_popups[static_cast<size_t>(i)]->Created(),
                              m_popups[static_cast<size_t>(i)]->Timeout()))
            Delete(i);
}

void TPopupManager::CloseAllPopups()
{
    for (int i = GetCount() - 1; i >= 0; --i)
        Delete(i);
}

void TPopupManager::DoTimer()
{
    // Timed-out popups go first, so only the ones that remain are refreshed.
    CloseTimedOutPopups();
    for (TPopupWindow *popup : m_popups)
        popup->RefreshSessionState();
}
