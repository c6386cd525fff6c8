// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console's chat windows, one per session at most, found by the session's id. The
// host opens and refreshes them for the update reader, answers the poll's question
// whether the operator is typing, and runs their commands through the chat sender. It
// keeps no session and no chat: it looks sessions up by id in the session list each time.
#include "exchange/chatsender.h"
#include "exchange/pollrequest.h"
#include "exchange/readerdispatcher.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QWidget;
class TCharSetList;
class TChatWindow;
class TConsoleEngine;
class TModalQuestions;
class TSession;
class TSessionList;
class TSettings;
class TStatistic;

// What the host needs from the console. Everything outlives the host.
struct TChatWindowsContext
{
    TSessionList &Sessions;
    const TCharSetList &CharSets;
    TSettings &Settings;                  // operator login, canned responses
    TStatistic *Statistic = nullptr;      // counts the chats CreateNewChat begins
    TModalQuestions *Questions = nullptr; // the transcript's message boxes; null: message boxes
    QString DatabaseFile = {};            // stats.db, for the earlier chats; empty: none
    std::function<void(const QString &)> SetStatusBarMessage = {};
    std::function<void()> ShowCannedResponsesSetup = {}; // empty: "+" stays disabled
    // Seconds between the local clock and the server's (the console state's offset);
    // empty: 0.
    std::function<int32_t()> ServerTimeOffset = {};
};

class TChatWindows : public QObject, public TChatWindowListener, public TChatInputQuery
{
    Q_OBJECT
public:
    TChatWindows(TChatWindowsContext context, TCommandChannel channel, QObject *parent = nullptr);
    ~TChatWindows() override;

    // Takes the update reader's chat calls from the engine's dispatcher and answers the
    // poll's typing question, until the host goes; the engine must outlive it.
    void AttachTo(TConsoleEngine &engine);

    // ---- The update reader's calls ----------------------------------------------------
    bool HasChatForm(const TSession &session) override;
    // Opens the window minimised, with all lines of the chat.
    void CreateChatForm(TSession &session, int charSetIndex, const std::string &caption) override;
    void UpdateChatForm(TSession &session) override;
    void SetChatFormNewMessage(TSession &session, bool received) override;
    void SetChatFormOffline(const std::string &sessionId, const std::string &caption,
                            const TChatSnapshot &chat) override;

    // ---- The main window's calls ------------------------------------------------------
    // The open window of the session, or null. A missing session is a caller error.
    TChatWindow *GetChatForm(const TSession *session) const;
    TChatWindow *GetChatForm(const std::string &sessionId) const;
    // Begins the session's chat when it has none (counted in the statistics).
    void CreateNewChat(TSession &session);
    // The operator opens the chat (a double click in the tree): shown normal and in
    // front; an open window is restored and brought to the front instead.
    TChatWindow *ShowChatForm(TSession &session);
    // Stores the index as the session's character set, when the session is listed.
    void SetCharSetIndex(const std::string &sessionId, int index);
    int GetOpenCount() const;

    // ---- The poll's question ----------------------------------------------------------
    bool IsChatInputNonEmpty(const std::string &sessionId) const override;

    // ---- The windows' commands --------------------------------------------------------
    uint64_t SayPhrase(TChatWindow &window, const std::string &phrase);
    void SendTranscript(TChatWindow &window);
    void ShowCannedResponsesSetup();
    bool CanShowCannedResponsesSetup() const { return bool(m_context.ShowCannedResponsesSetup); }
    void LookupEarlierChats(TChatWindow &window, bool withLines);
    const std::array<QColor, 3> &Shades() const { return m_shades; }
    int32_t ServerTimeOffset() const;
    std::vector<std::string> CannedPhrases() const;
    TChatSender &Sender() { return *m_sender; }

private:
    TChatWindow *OpenWindow(TSession &session, int charSetIndex, const std::string &caption);
    void PhraseSent(const std::string &sessionId, const std::string &phrase, const std::string &timestamp);
    void PhraseFailed(const std::string &sessionId, const std::vector<uint64_t> &tickets);
    void ShowSendError(QWidget *parent);

    TChatWindowsContext m_context;
    std::unique_ptr<TChatSender> m_sender;
    std::map<std::string, QPointer<TChatWindow>> m_windows;
    std::array<QColor, 3> m_shades;
    TConsoleEngine *m_engine = nullptr;
};

// The small fixed dialog of a line that could not be sent: caption "Guestlens", the
// message centred in the group box " Error ", a "Close" button. Opened window-modal
// without waiting; it deletes itself when closed.
QWidget *OpenSendErrorDialog(QWidget *parent);
