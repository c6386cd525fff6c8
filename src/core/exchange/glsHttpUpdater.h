#pragma once
// The poll updater. One poll is: the begin handler fills the request (on the UI
// thread), the POST runs asynchronously, the reply is inflated and counted, and the
// end handler processes the outcome (on the UI thread). The exchange itself never
// blocks the UI thread, and polls never overlap: a poll asked for while one runs is
// ignored by the updater (the update cycle remembers it instead).
#include "exchange/glsStats.h"
#include "exchange/httpclient.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>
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

// Inflates a zlib stream (a reply body). Returns false with a message on failure.
using TInflater = std::function<bool(const QByteArray &in, QByteArray &out, std::string &error)>;

class TGlsHttpUpdater : public QObject
{
    Q_OBJECT
public:
    using TEvent = std::function<void(TGlsHttpUpdater &)>;

    TGlsHttpUpdater(THttpClient &http, const TClock &clock, QObject *parent = nullptr);
    ~TGlsHttpUpdater() override;

    void SetUrl(const std::string &url) { Url = url; }
    void SetUseEncoding(bool on) { UseEncoding = on; }
    // Replaces the inflater (the default inflates zlib streams with the size cap).
    void SetInflater(TInflater inflater) { m_inflater = std::move(inflater); }

    // Starts one poll unless one is running or the updater has been terminated.
    void Execute();
    bool IsBusy() const { return m_busy; }
    // Aborts a running poll; its end handler is not called. Later polls do nothing.
    void Terminate();
    bool IsTerminated() const { return m_terminated; }

    bool IsEncodedResponse(const std::string &contentEncoding) const;
    // The reply body (inflated) of the latest poll.
    const QByteArray &GetReply() const { return m_reply; }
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
    void OnHttpDone(const THttpResult &result);
    void Finish(bool success);

    THttpClient &m_http;
    TGlsStats m_stats;
    TInflater m_inflater;
    QPointer<THttpCall> m_call;
    QByteArray m_reply;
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
