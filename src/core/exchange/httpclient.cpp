// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/httpclient.h"

#include "util/codepage.h"
#include "util/utils.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <charconv>

const char *const kCantConnectText = "Can't connect to remote server!";

THttpProxy::~THttpProxy()
{
    WipeString(Password);
}

int ProxyPortFromText(const std::string &text)
{
    int port = 0;
    const char *begin = text.data();
    const char *end = text.data() + text.size();
    // Leading and trailing blanks are tolerated as the ini reader would; anything else
    // that is not a whole number falls back to the usual HTTP port.
    while (begin < end && *begin == ' ')
        ++begin;
    while (end > begin && end[-1] == ' ')
        --end;
    if (begin < end && *begin == '+')
        ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, port);
    if (begin == end || ec != std::errc() || ptr != end || port <= 0 || port > 65535)
        return 80;
    return port;
}

std::string EncodeFormValue(const std::string &value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

QByteArray EncodeFormBody(const std::vector<std::string> &lines)
{
    QByteArray body;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            body += '&';
        const std::string &line = lines[i];
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            body += QByteArray::fromStdString(line);
            continue;
        }
        body += QByteArray::fromStdString(line.substr(0, eq + 1));
        body += QByteArray::fromStdString(EncodeFormValue(line.substr(eq + 1)));
    }
    return body;
}

std::string THttpResult::ErrorText() const
{
    switch (Kind) {
    case TKind::Ok:
        return {};
    case TKind::HttpError:
        if (std::string line =
                MessageLine(std::string_view(Body.constData(), static_cast<size_t>(Body.size())));
            !line.empty())
            return line;
        // An error reply without a text must still read as a failure.
        return "HTTP error " + std::to_string(HttpStatus) + (StatusText.empty() ? "" : " " + StatusText);
    case TKind::TooLarge:
        return "The server's reply is too large!";
    case TKind::TransportError:
        if (!RefusalText.empty())
            return RefusalText;
        break;
    }
    return kCantConnectText;
}

// ---------------------------------------------------------------------------------

THttpCall::THttpCall(QObject *parent) : QObject(parent) {}

THttpCall::~THttpCall()
{
    m_done = nullptr;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void THttpCall::Abort()
{
    m_done = nullptr;
    if (m_reply && !m_finished) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    m_finished = true;
    deleteLater();
}

void THttpCall::OnProgress(qint64 received)
{
    if (m_maxBody > 0 && received > m_maxBody && m_reply && !m_tooLarge) {
        m_tooLarge = true;
        m_reply->abort();
    }
}

static bool IsSuccessStatus(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    return code >= 200 && code < 300;
}

void THttpCall::OnReadyRead()
{
    // A reply of the service is read when it has ended (within m_maxBody). An error
    // reply is read as it comes, and only as far as a message needs: a server that sends
    // a body of any size costs no more than its first kMaxErrorBodySize bytes.
    if (!m_reply || m_finished || m_errorBodyCut || IsSuccessStatus(*m_reply))
        return;
    m_errorBody += m_reply->read(kMaxErrorBodySize - m_errorBody.size());
    if (m_errorBody.size() >= kMaxErrorBodySize) {
        m_errorBodyCut = true;
        m_reply->abort(); // ends the call (OnFinished) at once
    }
}

static bool IsHttpStatusError(QNetworkReply::NetworkError error)
{
    // Qt maps an HTTP error status to the content (2xx) and server (4xx) families of
    // its error codes, and 400 and 418 to an invalid protocol operation; everything
    // else is the transport's own failure.
    const int code = static_cast<int>(error);
    return error == QNetworkReply::NoError || error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

void THttpCall::OnFinished()
{
    if (m_finished)
        return;
    m_finished = true;
    THttpResult result;
    QNetworkReply *reply = m_reply;
    if (reply) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        result.HttpStatus = status.isValid() ? status.toInt() : 0;
        result.StatusText =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray().toStdString();
        for (const auto &pair : reply->rawHeaderPairs()) {
            result.RawHeaders += pair.first.toStdString();
            result.RawHeaders += ": ";
            result.RawHeaders += pair.second.toStdString();
            result.RawHeaders += "\r\n";
        }
        result.ContentEncoding = reply->rawHeader("Content-Encoding").toStdString();
        result.TransportMessage = reply->errorString().toStdString();
        // A certificate that does not check out is never passed over: the request fails
        // and says why.
        if (reply->error() == QNetworkReply::SslHandshakeFailedError)
            result.RefusalText = "Secure connection refused, the server's certificate was not accepted: " +
                                 result.TransportMessage;
        else if (reply->error() == QNetworkReply::ProtocolUnknownError)
            result.RefusalText = "The server name is not a valid address; correct it in the settings.";
        if (m_tooLarge) {
            result.Kind = THttpResult::TKind::TooLarge;
        } else if (m_errorBodyCut) {
            result.Body = std::move(m_errorBody);
            result.Kind = THttpResult::TKind::HttpError;
        } else if (result.HttpStatus > 0 && result.HttpStatus != 407 && IsHttpStatusError(reply->error())) {
            if (result.HttpStatus >= 200 && result.HttpStatus < 300) {
                result.Body = reply->readAll();
                result.Kind = THttpResult::TKind::Ok;
            } else {
                result.Body = std::move(m_errorBody);
                result.Body += reply->read(kMaxErrorBodySize - result.Body.size());
                result.Kind = THttpResult::TKind::HttpError;
            }
        } else {
            result.Kind = THttpResult::TKind::TransportError;
        }
    }
    auto done = std::move(m_done);
    m_done = nullptr;
    deleteLater();
    if (done)
        done(std::move(result));
}

// ---------------------------------------------------------------------------------

THttpClient::THttpClient(QNetworkCookieJar *cookies, QObject *parent) : QObject(parent), m_cookies(cookies) {}

THttpClient::~THttpClient() = default;

THttpCall *THttpClient::Post(const THttpRequest &request, std::function<void(THttpResult)> done)
{
    auto *call = new THttpCall(this);
    call->m_done = std::move(done);
    call->m_maxBody = m_maxBody;
    // One manager per request: the proxy is a property of the manager, and the poll and
    // the commands may use different proxies at the same time.
    call->m_manager = std::make_unique<QNetworkAccessManager>();
    QNetworkAccessManager &manager = *call->m_manager;
    if (request.Proxy) {
        // The user name and password are texts of the console's code page like any other.
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(request.Proxy->Host),
                                       static_cast<quint16>(request.Proxy->Port),
                                       FromCodePage(request.Proxy->UserName),
                                       FromCodePage(request.Proxy->Password)));
    } else {
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    if (request.UseSharedCookies && m_cookies) {
        // The manager takes the store as its child; give it back to its owner so that
        // it outlives this request.
        QObject *owner = m_cookies->parent();
        manager.setCookieJar(m_cookies);
        m_cookies->setParent(owner);
    }

    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(request.Url), QUrl::TolerantMode);
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    req.setRawHeader("User-Agent", QByteArray::fromStdString(request.UserAgent));
    if (!request.Connection.empty())
        req.setRawHeader("Connection", QByteArray::fromStdString(request.Connection));
    // Setting the header ourselves also keeps Qt from inflating on its own: the
    // updater inflates the body itself.
    req.setRawHeader("Accept-Encoding", request.AcceptEncoding.empty()
                                            ? QByteArrayLiteral("identity")
                                            : QByteArray::fromStdString(request.AcceptEncoding));
    if (!request.SessionCookie.empty())
        req.setRawHeader("Cookie", "PHPSESSID=" + QByteArray::fromStdString(request.SessionCookie));
    if (request.TimeoutMs > 0)
        req.setTransferTimeout(request.TimeoutMs);

    QNetworkReply *reply = manager.post(req, EncodeFormBody(request.Vars));
    call->m_reply = reply;
    connect(reply, &QNetworkReply::finished, call, &THttpCall::OnFinished);
    connect(reply, &QNetworkReply::readyRead, call, &THttpCall::OnReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, call,
            [call](qint64 received, qint64) { call->OnProgress(received); });
    if (request.TimeoutMs > 0) {
        // The read time-out restarts with every byte; this one does not. Aborting ends
        // the request as a failure to connect, as a silent server does.
        QTimer::singleShot(std::chrono::milliseconds(int64_t(request.TimeoutMs) * kOverallDeadlineFactor),
                           call, [call] {
                               if (call->m_reply && !call->m_finished)
                                   call->m_reply->abort();
                           });
    }
    return call;
}
