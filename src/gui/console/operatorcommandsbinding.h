// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the operator's commands meet the windows: the accept-chat dialog asks the
// confirmation, the chat windows open the "Chat request" window, the push dialog asks
// for a custom address, the status bar and the information box report; and the
// visitors pane, the popups and the push menu send their clicks to the commands. The
// main window calls these once, after it has made the windows.
#include <QString>
#include <functional>
#include <string>

class QMenu;
class QObject;
class QWidget;
class TAcceptChatDialog;
class TChatWindowListener;
class TModalQuestions;
class TOperatorCommands;
class TPopupManager;
class TPushUrlDialog;
class TVisitorsPane;

// The windows the commands use. Null entries leave their part out (without the accept
// dialog a confirmation is not asked and the chat is accepted at once). All outlive the
// commands.
struct TOperatorCommandWindows
{
    QWidget *Console = nullptr;           // parent of the information box
    TModalQuestions *Questions = nullptr; // the information box; null: a plain message box
    TAcceptChatDialog *AcceptDialog = nullptr;
    TPushUrlDialog *PushUrlDialog = nullptr;
    TChatWindowListener *ChatWindows = nullptr;
    std::function<void()> BringToFront; // shows the console and brings it to the front
    std::function<void(const QString &)> SetStatusBarMessage;
    // The operator answered a chat request (the never-miss reminders stop).
    std::function<void(const std::string &sessionId)> RequestAnswered;
};

// Gives the commands their window callbacks.
void BindOperatorCommands(TOperatorCommands &commands, const TOperatorCommandWindows &windows);

// The visitors pane: the double click on a request (accept after asking), "Accept a chat"
// (at once), "Invite!", the automatic invitations and "Push!". context ends the
// connections when it is destroyed.
void ConnectOperatorCommands(TVisitorsPane &pane, TOperatorCommands &commands, QObject *context);
// The chat request popups: Accept (at once), Information (after asking), Decline (nothing
// is sent; the request counts as answered).
void ConnectOperatorCommands(TPopupManager &popups, TOperatorCommands &commands, QObject *context);
// The push menu: a preset's item pushes it, "Push custom Url" opens the push dialog.
void ConnectPushUrlMenu(QMenu &pushUrlMenu, TOperatorCommands &commands, QObject *context);
