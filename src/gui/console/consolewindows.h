// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console's windows around the main window: the popups, the chat request reminders
// with the list of missed requests, the chat windows, the accept-chat and push dialogs,
// and what the status bar and the tray tooltip say of the connection. Each of them
// subscribes itself to the engine's dispatcher; this object creates them, feeds what
// the dispatcher does not carry (the result of every poll), owns the operator commands
// and connects what the operator asks for in the visitors pane, the popups and the push
// menu to them.
#include "exchange/connectionstate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class TAcceptChatDialog;
class TCharSetList;
class TChatRequestAlerts;
class TChatWindow;
class TChatWindows;
class TConsoleEngine;
class TFilterList;
class TMainWindow;
class TMissedChatRequests;
class TMissedRequestsDialog;
class TModalQuestions;
class TOperatorCommands;
class TPopupManager;
class TPushUrlDialog;
class TPushUrlList;
class TSQLiteDatabase;
class TSettings;
class TStatistic;

// What the program entry hands in; all of it outlives the windows.
struct TConsoleWindowsContext
{
    TMainWindow &Window;
    TConsoleEngine &Engine;
    TSettings &Settings;
    TStatistic &Statistic;
    const TCharSetList &CharSets;
    const TClock &Clock;
    TModalQuestions &Questions;
    // The session database, where missed chat requests are kept; null: this run only.
    TSQLiteDatabase *Database = nullptr;
    // Its file, for the earlier chats of a returning visitor; empty: none.
    QString DatabaseFile = {};
    // The filter list and the push URL presets of the settings dialog; null: none.
    TFilterList *Filters = nullptr;
    TPushUrlList *PushUrls = nullptr;
    // Opens the settings dialog on a page (negative: the page shown last).
    std::function<void(int page)> ShowSettings = {};
};

class TConsoleWindows : public QObject
{
    Q_OBJECT
public:
    // Pages of the settings dialog that the "+" buttons open.
    static constexpr int kFiltersPage = 6;
    static constexpr int kCannedResponsesPage = 8;

    explicit TConsoleWindows(TConsoleWindowsContext context, QObject *parent = nullptr);
    ~TConsoleWindows() override;

    // ---- What the pane opens ---------------------------------------------------------
    // The double click or Enter on a session with a chat: its window, in front (one is
    // begun when the session has no chat). The request counts as answered.
    TChatWindow *OpenChatWindow(const std::string &sessionId);
    void ShowMissedRequests();
    // The settings were applied: the push presets in the pane and the push menu, the
    // filter counts.
    void ApplySettings();

    // ---- After every poll ---------------------------------------------------------------
    void PollFinished(bool success);
    // Refreshes the status bar's connection text and the tray tooltip's lines.
    void RefreshConnectionTexts();

    TPopupManager &Popups() const { return *m_popups; }
    TChatWindows &Chats() const { return *m_chats; }
    TChatRequestAlerts &Alerts() const { return *m_alerts; }
    TOperatorCommands &Commands() const { return *m_commands; }
    TAcceptChatDialog *AcceptDialog() const;
    TPushUrlDialog *PushDialog() const;
    QMenu *PushUrlMenu() const { return m_pushUrlMenu; }
    TMissedRequestsDialog *MissedRequestsDialog() const;
    const TConnectionState &Connection() const { return m_connection; }

private:
    void CreatePopups();
    void CreateAlerts();
    void CreateChats();
    void CreateCommands();
    void ConnectPane();

    TConsoleWindowsContext m_context;
    TConnectionState m_connection;
    std::unique_ptr<TMissedChatRequests> m_missedStore;
    TPopupManager *m_popups = nullptr;
    TChatRequestAlerts *m_alerts = nullptr;
    std::unique_ptr<TChatWindows> m_chats;
    QMenu *m_pushUrlMenu = nullptr;
    // Declared after the windows it calls, so that it goes first.
    std::unique_ptr<TOperatorCommands> m_commands;
    QPointer<TAcceptChatDialog> m_acceptDialog;
    QPointer<TPushUrlDialog> m_pushDialog;
    QPointer<TMissedRequestsDialog> m_missedDialog;
    // Refreshes "Updated 3 s ago" every second.
    QTimer m_connectionTimer;
};
