// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the popups of the console: raises each new one in the chosen corner of the work
// area, stacked beside the popup added just before it, and closes the ones whose time
// is up every 500 milliseconds. It is where the update reader's popups arrive
// (AddPopup, CloseAllPopups), and it passes on what the operator clicks.
#include "exchange/popuprules.h"
#include "exchange/readerdispatcher.h"
#include "gui/console/popupwindow.h"

#include <QObject>
#include <QRect>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class TPopupManager : public QObject, public TPopupListener
{
    Q_OBJECT
public:
    // The clock must outlive the manager. The sweep timer runs from here on.
    explicit TPopupManager(const TClock &clock, QObject *parent = nullptr);
    ~TPopupManager() override;

    // The work area popups are placed on (default: the primary screen's available
    // geometry), the corner (ShowPopupIn; default 0) and what became of a session.
    void SetWorkArea(std::function<QRect()> workArea) { m_workArea = std::move(workArea); }
    void SetCorner(std::function<int()> corner) { m_corner = std::move(corner); }
    void SetSessionLookup(TPopupWindow::TSessionLookup lookup) { m_lookup = std::move(lookup); }

    // Takes the update reader's popups from the dispatcher until the manager goes; the
    // dispatcher must outlive it.
    void SubscribeTo(TReaderDispatcher &dispatcher);

    // TPopupListener: AddNew, and closing every popup (the server lost the login).
    void AddPopup(const TPopupData &popup) override { AddNew(popup); }
    void CloseAllPopups() override;

    // Builds the popup, adds it, places it and shows it.
    TPopupWindow *AddNew(const TPopupData &popup);
    // Removes and destroys the popup at a position; a position outside the list is a
    // program error.
    void Delete(int index);
    TPopupWindow *GetPopup(int index) const;
    int GetCount() const { return static_cast<int>(m_popups.size()); }

    // Deletes every popup whose time is up, from the newest to the oldest.
    void CloseTimedOutPopups();
    // The 500-millisecond tick: the time-outs, and chat request popups learn whether
    // their visitor has left.
    void DoTimer();
    const TPopupRules &Rules() const { return m_rules; }

Q_SIGNALS:
    void ShowConsoleRequested();
    void AcceptRequested(const std::string &sessionId);
    void InformationRequested(const std::string &sessionId);
    void DeclineRequested(const std::string &sessionId);

private:
    void Place(TPopupWindow &popup);

    TPopupRules m_rules;
    TReaderDispatcher *m_dispatcher = nullptr;
    QTimer m_timer;
    std::vector<TPopupWindow *> m_popups; // owned, oldest first
    std::function<QRect()> m_workArea;
    std::function<int()> m_corner;
    TPopupWindow::TSessionLookup m_lookup;
};
