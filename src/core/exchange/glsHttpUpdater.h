// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The poll updater. One poll is: the begin handler fills the request (on the window
// thread); a worker thread sends it, receives the reply, inflates it and, when a parse
// stage is set, parses it; the end handler processes the outcome (on the window thread).
// The exchange never blocks the window thread, and polls never overlap: a poll asked for
// while one runs is ignored by the updater (the update cycle remembers it instead).
#include "exchange/glsStats.h"
#include "exchange/httpclient.h"
#include "exchange/pollworker.h"

#include <QObject>
#include <QThread>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Appends name=value to an address: "?" first when it has none, "&" first when its
// query ends in a value, nothing when it ends in "?" or "&". Blanks at both ends of
// the address are dropped.
std::string AddVariableToUrl(const std::string &url, const std::string &name, const std::string &value);
// Adds an encoding to an accepted-encodings header value unless it is already there.
std::string AddAcceptableEncodingToRequestHeader(const std::string &header, const std::string &encoding);
// The server session id from a reply's header text: the value that follows the first
// "PHPSESSID=" (at most 32 characters, up to the end of the cookie value), or the
// current id when the text carries none.
std::string GetPhpSessionIdFromHeaders(const std::string &headers, const std::string &current);

class TGlsHttpUpdater : public QObject
{
    Q_OBJECT
public:
    using TEvent = std::function<void(TGlsHttpUpdater &)>;

    explicit TGlsHttpUpdater(const TClock &clock, QObject *parent = nullptr);
    ~TGlsHttpUpdater() override;

    void SetUrl(const std::string &url) { Url = url; }
    void SetUseEncoding(bool on) { UseEncoding = on; }
    // Sets the stage that parses each inflated reply on the worker thread. Without one the
    // inflated reply is kept as text (GetReply).
    void SetReplyParser(TReplyParser parser) { m_replyParser = std::move(parser); }

    // Starts one poll unless one is running or the updater has been terminated.
    void Execute();
    bool IsBusy() const { return m_busy; }
    // Aborts a running poll; its end handler is not called. Later polls do nothing. Joins
    // the worker thread.
    void Terminate();
    bool IsTerminated() const { return m_terminated; }

    bool IsEncodedResponse(const std::string &contentEncoding) const;
    // The inflated reply of the latest poll, when no parse stage is set.
    const std::string &GetReply() const { return m_reply; }
    // What the parse stage made of the latest reply, and the parser that holds it. For
    // the end handler only: the next poll parses into the same parser on the worker.
    TReplyParse GetReplyParse() const { return m_replyParse; }
    const TUpdateParser &GetParser() const;
    const TGlsStats &GetStats() const { return m_stats; }
    uint32_t GetLastReceived() const { return m_stats.GetLastReceived(); }
    bool GetSuccess() const { return m_success; }
    const std::string &GetErrorText() const { return m_errorText; }

    TEvent OnBeginUpdate;
    TEvent OnEndUpdate;

    // Request settings, filled by the begin handler.
    std::string Url;
    std::string PhpSessionId;
    std::vector<std::string> PostVars;
    std::optional<THttpProxy> ProxySettings;
    std::string UserAgent = "GlsHttpUpdater";
    std::string Connection = "close";
    std::string ContentType; // kept for the handlers; the form type is always sent
    int ContentLength = -1;  // kept for the handlers; the facade computes the length
    int TimeoutMs = 0;
    bool AllowCookies = true;
    bool UseEncoding = false;
    bool ForceEncodedResponse = false;

Q_SIGNALS:
    // The poll has ended (after the end handler returned) and the updater is idle.
    void Idle();

protected:
    virtual void DoBeginUpdate();
    virtual void DoEndUpdate();
    // Starts the request; Finish runs when it is over.
    virtual void ReceiveUpdateWiaHttp();

private:
    void StartWorker();
    void StopWorker();
    void OnOutcome(const std::shared_ptr<TPollOutcome> &outcome);
    void Finish(bool success);

    TGlsStats m_stats;
    TReplyParser m_replyParser;
    // The worker lives on m_thread from the first poll on; it is deleted after the join.
    QThread m_thread;
    std::unique_ptr<TPollWorker> m_worker;
    uint64_t m_pollNumber = 0; // outcomes of an aborted poll are known by their number
    std::string m_reply;
    TReplyParse m_replyParse = TReplyParse::NotParsed;
    std::string m_errorText;
    bool m_success = false;
    bool m_busy = false;
    bool m_terminated = false;
};

// The updater the console uses: idle ("suspended") between polls, resumed for each.
class TGlsSuspendableHttpUpdater : public TGlsHttpUpdater
{
    Q_OBJECT
public:
    using TGlsHttpUpdater::TGlsHttpUpdater;
    bool IsSuspended() const { return !IsBusy(); }
    // Runs exactly one poll when idle.
    void Resume();
};
