// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/glsHttpUpdater.h"

#include "util/debuglog.h"

#include <QTimer>
#include <algorithm>

namespace {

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

TGlsHttpUpdater::TGlsHttpUpdater(const TClock &clock, QObject *parent) : QObject(parent), m_stats(clock)
{
    m_thread.setObjectName(QStringLiteral("poll"));
}

TGlsHttpUpdater::~TGlsHttpUpdater()
{
    Terminate();
}

bool TGlsHttpUpdater::IsEncodedResponse(const std::string &contentEncoding) const
{
    return ForceEncodedResponse || contentEncoding.find("gzip") != std::string::npos;
}

const TUpdateParser &TGlsHttpUpdater::GetParser() const
{
    static const TUpdateParser kNone;
    return m_worker ? m_worker->Parser() : kNone;
}

void TGlsHttpUpdater::Execute()
{
    if (m_busy || m_terminated)
        return;
    m_reply.clear();
    m_replyParse = TReplyParse::NotParsed;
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
    TPollJob job;
    job.Number = ++m_pollNumber;
    THttpRequest &request = job.Request;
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
    job.ForceEncodedResponse = ForceEncodedResponse;
    job.LogOn = IsDebugLogOn();
    job.Parse = m_replyParser;
    StartWorker();
    TPollWorker *worker = m_worker.get();
    QMetaObject::invokeMethod(
        worker, [worker, job = std::move(job)] { worker->Run(job); }, Qt::QueuedConnection);
}

void TGlsHttpUpdater::StartWorker()
{
    if (m_worker)
        return;
    m_worker = std::make_unique<TPollWorker>([this](std::shared_ptr<TPollOutcome> outcome) {
        // On the worker thread: the outcome travels to the window thread as an event.
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(outcome)] { OnOutcome(outcome); }, Qt::QueuedConnection);
    });
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

void TGlsHttpUpdater::StopWorker()
{
    if (!m_worker)
        return;
    if (m_thread.isRunning()) {
        // The network objects belong to the worker's thread: they go there, then the
        // thread ends. An outcome posted meanwhile is dropped (the updater is terminated).
        TPollWorker *worker = m_worker.get();
        QMetaObject::invokeMethod(
            worker, [worker] { worker->Shutdown(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    m_worker.reset();
}

void TGlsHttpUpdater::OnOutcome(const std::shared_ptr<TPollOutcome> &outcome)
{
    if (m_terminated || !m_busy || outcome->Number != m_pollNumber)
        return;
    if (!outcome->HttpOk) {
        m_errorText = outcome->ErrorText;
        Finish(false);
        return;
    }
    PhpSessionId = GetPhpSessionIdFromHeaders(outcome->RawHeaders, PhpSessionId);
    m_reply = std::move(outcome->Reply);
    m_replyParse = outcome->Parse;
    if (!outcome->Success)
        m_errorText = outcome->ErrorText;
    m_stats.Update(outcome->Received, outcome->Inflated, outcome->Headers);
    Finish(outcome->Success);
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
    StopWorker();
    m_busy = false;
}

void TGlsSuspendableHttpUpdater::Resume()
{
    if (IsSuspended())
        Execute();
}
