#include "exchange/glsHttpUpdater.h"

#include "util/debuglog.h"
#include "util/decompress.h"
#include "util/stream.h"

#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// Every reply is a zlib stream; an empty reply stays empty. A damaged, truncated or
// oversized stream raises the inflater's error, whose message the poll reports.
bool InflateReply(const QByteArray &in, QByteArray &out, std::string &)
{
    out.clear();
    if (in.isEmpty())
        return true;
    TMemoryStream stream(in);
    DecompressStream(stream, stream);
    out = stream.Data();
    return true;
}

std::string Trim(const std::string &text)
{
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return text.substr(b, e - b);
}

} // namespace

std::string AddVariableToUrl(const std::string &url, const std::string &name, const std::string &value)
{
    std::string result = Trim(url);
    if (result.find('?') == std::string::npos)
        result += '?';
    else if (result.back() != '&' && result.back() != '?')
        result += '&';
    return result + name + "=" + value;
}

std::string AddAcceptableEncodingToRequestHeader(const std::string &header, const std::string &encoding)
{
    if (header.find(encoding) != std::string::npos)
        return header;
    return header.empty() ? encoding : header + ";" + encoding;
}

std::string GetPhpSessionIdFromHeaders(const std::string &headers, const std::string &current)
{
    static const std::string kName = "PHPSESSID";
    const size_t pos = headers.find(kName);
    if (pos == std::string::npos)
        return current;
    const size_t start = pos + kName.size() + 1;
    if (start >= headers.size())
        return current;
    std::string id = headers.substr(start, 32);
    // A shorter id ends where its cookie value ends: the attributes and header lines
    // that follow it are not part of the id, and no control byte may travel on into
    // the addresses and headers of later requests.
    const auto end = std::find_if(id.begin(), id.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= ' ' || b >= 0x7F || c == ';' || c == ',';
    });
    id.erase(end, id.end());
    return id.empty() ? current : id;
}

// ---------------------------------------------------------------------------------

TGlsHttpUpdater::TGlsHttpUpdater(THttpClient &http, const TClock &clock, QObject *parent)
    : QObject(parent), m_http(http), m_stats(clock), m_inflater(InflateReply)
{
}

TGlsHttpUpdater::~TGlsHttpUpdater()
{
    Terminate();
}

bool TGlsHttpUpdater::IsEncodedResponse(const std::string &contentEncoding) const
{
    return ForceEncodedResponse || contentEncoding.find("gzip") != std::string::npos;
}

void TGlsHttpUpdater::Execute()
{
    if (m_busy || m_terminated)
        return;
    m_reply.clear();
    m_busy = true;
    m_success = false;
    m_errorText.clear();
    try {
        DoBeginUpdate();
    } catch (const std::exception &e) {
        // A request that could not be composed is a failed poll, reported as such.
        m_errorText = e.what();
        QTimer::singleShot(0, this, [this] { Finish(false); });
        return;
    }
    if (m_terminated) {
        m_busy = false;
        return;
    }
    ReceiveUpdateWiaHttp();
}

void TGlsHttpUpdater::ReceiveUpdateWiaHttp()
{
    if (Url.empty()) {
        QTimer::singleShot(0, this, [this] { Finish(false); });
        return;
    }
    THttpRequest request;
    request.Url = PhpSessionId.empty() ? Url : AddVariableToUrl(Url, "PHPSESSID", PhpSessionId);
    request.Vars = PostVars; // a copy: the handlers may change the list meanwhile
    request.Proxy = ProxySettings;
    request.TimeoutMs = TimeoutMs;
    request.UserAgent = UserAgent;
    request.Connection = Connection;
    if (UseEncoding)
        request.AcceptEncoding = AddAcceptableEncodingToRequestHeader({}, "gzip");
    // Cookies of the poll live only for its own request: the server session travels
    // in the address and the variables.
    request.UseSharedCookies = false;
    m_call = m_http.Post(request, [this](const THttpResult &result) { OnHttpDone(result); });
}

static std::string SizeLine(const char *label, qint64 size, qint64 position)
{
    char line[128];
    std::snprintf(line, sizeof line, "%s - Size: %lld  Position: %lld", label, static_cast<long long>(size),
                  static_cast<long long>(position));
    return line;
}

void TGlsHttpUpdater::OnHttpDone(const THttpResult &result)
{
    m_call = nullptr;
    const bool logOn = IsDebugLogOn();
    if (!result.Ok()) {
        m_errorText = result.ErrorText();
        if (logOn) {
            if (result.Kind == THttpResult::TKind::HttpError)
                DebugLogError("Http_Exception: " + m_errorText);
            else
                DebugLogError("Exception: " + result.TransportMessage);
        }
        Finish(false);
        return;
    }
    PhpSessionId = GetPhpSessionIdFromHeaders(result.RawHeaders, PhpSessionId);
    if (logOn) {
        DebugLogSend("HttpResponse: " + std::to_string(result.HttpStatus) + " " + result.StatusText);
        DebugLogSend("Response Headers\r\n" + result.RawHeaders);
        TMemoryStream body(result.Body);
        DebugLogSend(SizeLine("Content", body.Size(), body.Position()));
        CodeSiteSendStreamAsStringList("Received \xF1ontent", &body, true, true);
    }
    bool success = true;
    const uint32_t received = static_cast<uint32_t>(result.Body.size());
    const uint32_t headers = static_cast<uint32_t>(result.RawHeaders.size() + 32);
    m_reply = result.Body;
    if (IsEncodedResponse(result.ContentEncoding)) {
        QByteArray inflated;
        std::string error;
        bool ok = false;
        try {
            ok = m_inflater(result.Body, inflated, error);
        } catch (const std::exception &e) {
            error = e.what();
        }
        if (ok) {
            m_reply = std::move(inflated);
            if (logOn) {
                TMemoryStream body(m_reply);
                DebugLogSend(SizeLine("Decompressed Content", body.Size(), body.Position()));
                CodeSiteSendStreamAsStringList("Received \xF1ontent after decomression", &body, true, true);
            }
        } else {
            m_errorText = error.empty() ? "Decompression error!" : error;
            if (logOn)
                DebugLogError(m_errorText == "Decompression error!" ? m_errorText
                                                                    : "Exception: " + m_errorText);
            success = false;
        }
    }
    m_stats.Update(received, static_cast<uint32_t>(m_reply.size()), headers);
    Finish(success);
}

void TGlsHttpUpdater::Finish(bool success)
{
    if (m_terminated) {
        m_busy = false;
        return;
    }
    m_success = success;
    if (success)
        m_errorText.clear();
    try {
        DoEndUpdate();
    } catch (...) {
        // The end handler reports its own failures; nothing may stop the cycle here.
    }
    m_busy = false;
    Q_EMIT Idle();
}

void TGlsHttpUpdater::DoBeginUpdate()
{
    if (OnBeginUpdate)
        OnBeginUpdate(*this);
}

void TGlsHttpUpdater::DoEndUpdate()
{
    if (OnEndUpdate)
        OnEndUpdate(*this);
}

void TGlsHttpUpdater::Terminate()
{
    m_terminated = true;
    if (m_call) {
        m_call->Abort();
        m_call = nullptr;
    }
    m_busy = false;
}

void TGlsSuspendableHttpUpdater::Resume()
{
    if (IsSuspended())
        Execute();
}
