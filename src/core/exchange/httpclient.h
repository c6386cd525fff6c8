// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console's one HTTP facade. Every request of the console (the poll and the
// operator's commands) is an HTML form POST described by a THttpRequest value; the
// outcome comes back as a THttpResult value. The facade does only I/O: it owns no
// state of the console apart from the cookie store it is given.
#include <QByteArray>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The proxy of a request: an HTTP proxy with basic authentication.
struct THttpProxy
{
    std::string Host;
    int Port = 80;
    std::string UserName;
    std::string Password;

    // The copy of the password is overwritten before its memory is given back.
    ~THttpProxy();
    bool operator==(const THttpProxy &) const = default;
};

// The proxy port setting as a whole number; 80 when it is not one.
int ProxyPortFromText(const std::string &text);

// The form encoding of one value: letters A-Z, a-z and digits stay, a blank becomes
// "+", every other byte "%" and two upper-case hexadecimal digits.
std::string EncodeFormValue(const std::string &value);
// The form body of name=value lines: names as they stand, non-empty values encoded,
// lines joined with "&". A line without "=" is sent as it stands.
QByteArray EncodeFormBody(const std::vector<std::string> &lines);

struct THttpRequest
{
    std::string Url;               // full address, bytes of the console's code page
    std::vector<std::string> Vars; // form variables, name=value, in order
    std::optional<THttpProxy> Proxy;
    int TimeoutMs = 0; // read time-out; 0 waits without limit
    std::string UserAgent = "W";
    std::string Connection = "close";
    std::string AcceptEncoding; // empty asks for the body as it is ("identity")
    // Use the shared cookie store; otherwise cookies live only for this request.
    bool UseSharedCookies = false;
    // Non-empty: the server session travels as the cookie PHPSESSID with this value.
    std::string SessionCookie;
};

struct THttpResult
{
    enum class TKind {
        Ok,             // a 2xx reply
        HttpError,      // the server answered with another status
        TransportError, // no connection, time-out, proxy failure, reset ...
        TooLarge,       // the reply exceeded the size cap
    };
    TKind Kind = TKind::TransportError;
    int HttpStatus = 0;
    std::string StatusText; // the reason phrase of the reply
    QByteArray Body;        // the reply body as received
    std::string RawHeaders; // "Name: value" lines, each ending in CR LF
    std::string ContentEncoding;
    std::string TransportMessage; // the network layer's own description of a failure
    // For a transport failure the operator must act on (a refused certificate, a server
    // name that is no address): the text shown instead of the generic one.
    std::string RefusalText;

    bool Ok() const { return Kind == TKind::Ok; }
    // The text the console shows for a failed request: the first line of the body of an
    // error reply, at most kMaxMessageLength bytes (its status line when the body has no
    // text), the refusal text when there is one, else "Can't connect to remote server!".
    std::string ErrorText() const;
};

extern const char *const kCantConnectText;

// The body of an error reply is a message, not a document: only its first this many
// bytes are received; then the request ends (the rest is never read into memory).
inline constexpr qint64 kMaxErrorBodySize = 64 * 1024;

// The console's cookie store: the commands collect cookies in it while no server
// session id is known; forgetting the login empties it.
class TCookieStore : public QNetworkCookieJar
{
    Q_OBJECT
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    void Clear() { setAllCookies({}); }
    int Count() const { return static_cast<int>(allCookies().size()); }
};

// One request in flight. Deleted by the facade after it has finished or been aborted.
class THttpCall : public QObject
{
    Q_OBJECT
public:
    ~THttpCall() override;
    // Stops the request at once; the completion callback is not called.
    void Abort();
    bool IsFinished() const { return m_finished; }

private:
    friend class THttpClient;
    explicit THttpCall(QObject *parent);
    void OnFinished();
    void OnProgress(qint64 received);
    void OnReadyRead();

    std::unique_ptr<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    std::function<void(THttpResult)> m_done;
    qint64 m_maxBody = 0;
    bool m_tooLarge = false;
    // The beginning of an error reply's body, read as it arrives; cut: the rest was not
    // received.
    QByteArray m_errorBody;
    bool m_errorBodyCut = false;
    bool m_finished = false;
};

// A server may keep the read time-out from ever firing by sending a byte now and then;
// a request therefore also ends once this many read time-outs have passed in all.
inline constexpr int kOverallDeadlineFactor = 4;

class THttpClient : public QObject
{
    Q_OBJECT
public:
    // cookies: the console's cookie store; it must outlive the client.
    explicit THttpClient(QNetworkCookieJar *cookies, QObject *parent = nullptr);
    ~THttpClient() override;

    // Starts a POST; done runs on this thread when it ends (never synchronously from
    // within Post) and receives the result to keep (a poll's body may be large). The
    // returned call may be aborted until then.
    THttpCall *Post(const THttpRequest &request, std::function<void(THttpResult)> done);

    // Replies larger than this (before inflating) are refused.
    void SetMaxBodySize(qint64 bytes) { m_maxBody = bytes; }
    qint64 MaxBodySize() const { return m_maxBody; }

    QNetworkCookieJar *Cookies() const { return m_cookies; }

private:
    QNetworkCookieJar *m_cookies;
    qint64 m_maxBody = 64 * 1024 * 1024;
};
