// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A test hook, off unless the console is started with --automation SOCKET: a local
// socket (readable and writable by the user only) through which another process reads
// what the windows show and works them as the operator would. It finds the windows and
// their controls (popups, chat windows, the wizard, the main window's actions and
// panes) and clicks, types and triggers them; it never calls the engine behind the
// windows' back, so what a test sees is what the operator would see.
//
// The protocol is one JSON object per line each way. A request names a command in
// "cmd"; the reply carries "ok" (true or false) and, on failure, "error".
//
//   {"cmd":"state"}        tray tooltip, status bar, operator status, main window shown
//   {"cmd":"tree"}         the visitors tree's session rows: sid and the cells' texts
//   {"cmd":"popups"}       open popups: sid, kind, heading, title, lines, accept enabled
//   {"cmd":"chats"}        chat windows: sid, caption, lines, input enabled, minimised
//   {"cmd":"memory"}       the heap's bytes in use (where the allocator tells) and the
//                          top-level windows by class, shown or hidden
//   {"cmd":"close_popups"} closes every popup, as their time-outs would
//   {"cmd":"wizard","server":S,"login":L,"password":P}   fills the first-start wizard,
//                          and presses "Next >" and "Finish"
//   {"cmd":"popup","sid":S,"part":"accept"|"information"|"decline"}
//   {"cmd":"accept_dialog","button":"accept"|"close"}      the accept-chat dialog
//   {"cmd":"say","sid":S,"text":T}     types T into the chat window's box, presses Send
//   {"cmd":"close_chat","sid":S}       closes the chat window
//   {"cmd":"push","sid":S,"url":U}     selects the session in the tree, types the
//                          address into the push box and presses "Push!"
//   {"cmd":"action","name":N}          triggers the main window's action N (actOnline,
//                          actOffline, actInvisible, actUpdateNow ...)
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;
class TMainWindow;
class TPopupManager;

class TAutomationServer : public QObject
{
    Q_OBJECT
public:
    explicit TAutomationServer(QObject *parent = nullptr);
    ~TAutomationServer() override;

    // Listens on the socket (a path, or a name in the temporary folder); a stale socket
    // file of a killed run is removed first. False with the reason when it cannot.
    bool Listen(const QString &name, QString *error);
    // The main window, once it is there (the wizard runs before it is shown).
    void SetMainWindow(TMainWindow *window) { m_window = window; }
    void SetPopupManager(TPopupManager *popups);
    // Where "memory" reads the heap's bytes in use (the program's allocator knows).
    void SetHeapReading(std::function<std::optional<double>()> reading)
    {
        m_heapReading = std::move(reading);
    }

    // Runs one request; public for the tests of the protocol.
    QJsonObject Handle(const QJsonObject &request);

private:
    void NewConnection();
    void ReadLines(QLocalSocket *socket);

    QJsonObject State() const;
    QJsonObject Memory() const;
    QJsonObject Tree() const;
    QJsonObject Popups() const;
    QJsonObject Chats() const;
    QJsonObject Wizard(const QJsonObject &request);
    QJsonObject PopupClick(const QJsonObject &request);
    QJsonObject AcceptDialog(const QJsonObject &request);
    QJsonObject Say(const QJsonObject &request);
    QJsonObject CloseChat(const QJsonObject &request);
    QJsonObject Push(const QJsonObject &request);
    QJsonObject Action(const QJsonObject &request);

    QLocalServer *m_server = nullptr;
    TMainWindow *m_window = nullptr;
    std::function<std::optional<double>()> m_heapReading;
    QPointer<TPopupManager> m_popups; // the console windows own it and may go first
};
