// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console's engine: the operator status, the update cycle and the poll. The main
// window owns one for the program's life and renders what it reports; everything here
// runs on the window thread, apart from the poll's exchange, inflating and parsing,
// which the updater runs on its worker thread (ParsePollReply).
//
// One poll: UpdateTimerTimer resumes the updater, whose begin handler
// (UpdaterOnBeginUpdateHandler) composes the request; the parsed reply comes back to the
// end handler (UpdaterOnEndUpdateHandler), which counts the traffic and hands the
// document to the update reader, then re-arms the timer: 250 ms after a request for an
// immediate poll, 7 s while any session has a chat, otherwise RefreshInterval seconds.
// A tick that arrives while a poll runs leaves a mark, and one follow-up poll starts as
// soon as the running one has ended.
#include "exchange/consolestate.h"
#include "exchange/csendurls.h"
#include "exchange/glsHttpUpdater.h"
#include "exchange/httpclient.h"
#include "exchange/pollrequest.h"
#include "exchange/readerdispatcher.h"
#include "exchange/updatereader.h"
#include "exchange/workingtree.h"
#include "model/sessions.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

class TCharSetList;
class TClock;
class TSessionDatabase;
class TSettings;
class TStatistic;

// The parse stage of the poll, on the updater's worker thread. With a test input file
// (a test aid, given on the command line; empty: none) the file replaces every non-empty
// reply; the reply is then parsed.
TReplyParse ParsePollReply(std::string reply, TUpdateParser &parser, const QString &testInputFile);

// The one message of a poll whose document was not read whole: what the parser's limits
// cut (TDocumentCut bits) or, after that, the reader's note; empty for a whole document.
std::string DocumentLimitMessage(uint8_t cut, const std::string &readerNote);

// Reads the test input file into text: a regular file of at most maxSize bytes (a named
// pipe, a device or a folder is refused without waiting on it). Returns why it cannot be
// used; empty when text holds the file.
std::string ReadTestInput(const QString &fileName, size_t maxSize, std::string &text);

class TConsoleEngine : public QObject, public TUpdateCycle
{
    Q_OBJECT
public:
    // The settings, database, statistics and character sets belong to the caller and must
    // outlive the engine. The operator status starts as StatusOnStartup asks
    // ("Connecting..." until the server confirms it); the update timer stays off until
    // Start().
    TConsoleEngine(TSettings &settings, TSessionDatabase &database, TStatistic &statistic,
                   const TCharSetList &charSets, const TClock &clock, QObject *parent = nullptr);
    ~TConsoleEngine() override;

    // What the update reader does to windows (popups, sounds, chat windows, the tree)
    // reaches the windows subscribed here; a headless console has none.
    TReaderDispatcher &Dispatcher() { return m_dispatcher; }
    // Tells whether the operator is typing to a session (the chat windows); may be null.
    // It must outlive the engine or be unset first.
    void SetChatInputQuery(const TChatInputQuery *chatInput);

    // Switches the update timer on; the first poll follows within 250 ms.
    void Start();

    // ---- Operator status -------------------------------------------------------------
    TOperatorStatus GetOperatorStatus() const { return m_state.OperatorStatus; }
    // Changes the status; from offline or "Connecting..." the login is cleared first.
    // With apply: offline empties the session list, and an immediate poll is asked for.
    void SetStatus(TOperatorStatus status, bool apply);
    void SetStatusOnline() { SetStatus(TOperatorStatus::Online, true); }
    void SetStatusOffline() { SetStatus(TOperatorStatus::Offline, true); }
    void SetStatusInvisible() { SetStatus(TOperatorStatus::Invisible, true); }

    // ---- Update cycle -----------------------------------------------------------------
    // One tick: starts a poll when none runs, else marks a follow-up; re-arms the timer.
    void UpdateTimerTimer();
    // n: 0 for RefreshInterval, seconds below 1000, milliseconds from 1000. 250 ms while
    // an immediate poll is pending.
    void SetUpdateTimerInterval(int n);
    // Asks for a poll within 250 ms.
    void RequestForceUpdate() override;
    int GetUpdateTimerInterval() const { return m_updateTimer.interval(); }
    bool IsUpdateTimerActive() const { return m_updateTimer.isActive(); }
    bool IsUpdating() const { return m_isUpdating; }
    bool IsForceUpdatePending() const { return m_forceUpdatePending; }
    bool IsPollRequestedWhileBusy() const { return m_pollRequestedWhileBusy; }
    bool GetLastUpdateSuccess() const { return m_lastUpdateSuccess; }
    bool GetCurrentUpdateSuccess() const { return m_currentUpdateError.empty(); }
    const std::string &GetCurrentUpdateErrorMessage() const { return m_currentUpdateError; }
    void SetCurrentUpdateErrorMessage(const std::string &text) { m_currentUpdateError = text; }
    void SetLastUpdateSuccess(bool success) { m_lastUpdateSuccess = success; }
    int GetFailureCount() const { return m_failureCount; }

    // ---- Poll ---------------------------------------------------------------------------
    void UpdaterOnBeginUpdateHandler(TGlsHttpUpdater &updater);
    void UpdaterOnEndUpdateHandler(TGlsHttpUpdater &updater);
    // Appends the six groups of poll variables.
    void AddPostVarsToStringList(TStringList &lines) const;
    // Forgets the login: the next poll logs in again.
    void ClearConnectionInformation() override;
    // A database write of the reader failed: logged and shown in the status bar.
    void DatabaseError(const std::string &message) override;
    // Sorts the session list (the reader changed it and no view is there to sort it).
    void SortSessions() override;
    const std::string &GetPhpSessionId() const { return m_phpSessionId; }

    // ---- Commands -----------------------------------------------------------------------
    // The common request settings for a command's new request.
    void ReadHTTPSettings(THttpRequest &request) const;
    // A command's request to a page with its variables (the login and "PHPSESSID" are
    // not added here: each command names its own order).
    THttpRequest MakeCommandRequest(const std::string &page, TStringList vars) const;
    // Appends "user", "pass" and "PHPSESSID" as the commands send them.
    void AddCommandLoginVars(TStringList &lines) const;
    // Posts a command; done runs on the UI thread when it ends. Commands never wait for
    // their reply.
    void PostCommand(const THttpRequest &request, std::function<void(const THttpResult &)> done);

    // ---- Shutdown ------------------------------------------------------------------------
    // Empties the session list.
    void ClearSessions();
    // Stops the update timer (the windows stop their own timers first).
    void DisableTimers();
    // Aborts a running poll without its end handler; no poll starts after it.
    void TerminateThreads();

    // ---- Owned objects -------------------------------------------------------------------
    TSessionList &Sessions() { return m_sessions; }
    const TSessionList &Sessions() const { return m_sessions; }
    TSendUrlList &SendUrls() { return m_sendUrls; }
    TWhatToSend &WhatToSend() { return m_whatToSend; }
    TConsoleState &State() { return m_state; }
    const TConsoleState &State() const { return m_state; }
    TUpdateReader &Reader() { return m_reader; }
    TGlsSuspendableHttpUpdater &Updater() { return m_updater; }
    THttpClient &Http() { return m_http; }
    TCookieStore &Cookies() { return *m_cookies; }
    TStatistic &Statistic() { return m_statistic; }
    TSettings &Settings() { return m_settings; }
    TRequestSettings GetRequestSettings() const;

    // A file that replaces every server reply (a test aid; empty: none, the default).
    void SetTestInputFile(const QString &fileName) { m_testInputFile = fileName; }

Q_SIGNALS:
    // The operator status changed (refresh the tray icon and the status bar).
    void StatusChanged(TOperatorStatus status);
    // A poll began: the updating mark is set (refresh the tray icon).
    void UpdateStarted();
    // A poll ended. message is the poll's error message, empty after a success; the
    // status bar shows it. Refresh the status bar, the filter counts, the traffic window
    // and the tray icon.
    void UpdateFinished(bool success, const QString &message);
    // A text for the status bar (empty clears it).
    void StatusBarMessage(const QString &text);

private:
    // The window thread's part of the parse: the error texts and the login dropped.
    void TakeParsedReply(const TGlsHttpUpdater &updater);
    void ArmTimer(int ms);

    TSettings &m_settings;
    TSessionDatabase &m_database;
    TStatistic &m_statistic;
    const TClock &m_clock;

    TConsoleState m_state;
    TSessionList m_sessions;
    TSendUrlList m_sendUrls;
    TWhatToSend m_whatToSend;
    std::unique_ptr<TCookieStore> m_cookies;
    THttpClient m_http;
    TGlsSuspendableHttpUpdater m_updater;
    TReaderDispatcher m_dispatcher;
    TUpdateReader m_reader;
    QTimer m_updateTimer;

    const TChatInputQuery *m_chatInput = nullptr;
    QString m_testInputFile;
    std::string m_phpSessionId;
    std::string m_currentUpdateError;
    int m_failureCount = 0;
    // What the running poll carries, dropped once it has succeeded.
    int m_sentPushCount = 0;
    std::vector<std::string> m_sentWhatToSend;
    // Counts the logins dropped, so that a poll that ends after one does not restore it.
    uint64_t m_connection = 0;
    uint64_t m_pollConnection = 0;
    bool m_forceUpdatePending = true;
    bool m_pollRequestedWhileBusy = false;
    bool m_isUpdating = false;
    bool m_lastUpdateSuccess = true;
    bool m_followUpQueued = false;
};
