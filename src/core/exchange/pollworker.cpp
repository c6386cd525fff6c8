// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/pollworker.h"

#include "util/debuglog.h"
#include "util/decompress.h"
#include "util/stream.h"

#include <cstdio>

namespace {

std::string SizeLine(const char *label, qint64 size, qint64 position)
{
    // snprintf cuts the text to fit the 128-byte buffer, and the casts match the %lld conversions.
    char line[128];
    std::snprintf(line, sizeof line, "%s - Size: %lld  Position: %lld", label, static_cast<long long>(size),
                  static_cast<long long>(position));
    return line;
}

void LogFailure(const THttpResult &result, const std::string &errorText)
{
    // An HTTP error is logged with the caller's error text; any other failure is logged with the
    // transport's own message.
    if (result.Kind == THttpResult::TKind::HttpError)
        DebugLogError("Http_Exception: " + errorText);
    else
        DebugLogError("Exception: " + result.TransportMessage);
}

void LogReceived(const THttpResult &result)
{
    DebugLogSend("HttpResponse: " + std::to_string(result.HttpStatus) + " " + result.StatusText);
    DebugLogSend("Response Headers\r\n" + result.RawHeaders);
    // Wraps the body in a memory stream so its size and position can be logged and its content
    // dumped as lines.
    TMemoryStream body(result.Body);
    DebugLogSend(SizeLine("Content", body.Size(), body.Position()));
    CodeSiteSendStreamAsStringList("Received \xF1ontent", &body, true, true);
}

void LogInflated(const std::string &text)
{
    TMemoryStream body(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    DebugLogSend(SizeLine("Decompressed Content", body.Size(), body.Position()));
    CodeSiteSendStreamAsStringList("Received \xF1ontent after decomression", &body, true, true);
}

} // namespace

TPollWorker::TPollWorker(TDeliver deliver) : m_deliver(std::move(deliver)) {}

TPollWorker::~TPollWorker() = default;

void TPollWorker::Run(const TPollJob &job)
{
    // The window thread is done with the last reply once it starts the next job: the
    // parser lets go of it before the next one is received.
    m_parser.Clear();
    // The client is created on the first job and reused for later ones until Shutdown releases it.
    if (!m_http)
        m_http = std::make_unique<THttpClient>(nullptr); // the poll's cookies live per request
    // The job is captured by value, so Complete still has its number, log flag and parse callback
    // when the reply arrives. The handle is kept so Shutdown can abort the call.
    m_call = m_http->Post(job.Request, [this, job](THttpResult result) { Complete(job, std::move(result)); });
}

void TPollWorker::Shutdown()
{
    if (m_call)
        m_call->Abort();
    m_call = nullptr;
    m_http.reset(); // takes the calls and their network managers with it
}

void TPollWorker::Complete(const TPollJob &job, THttpResult result)
{
    // The call has finished, so its handle is dropped first and a later Shutdown has nothing to
    // abort.
    m_call = nullptr;
    auto outcome = std::make_shared<TPollOutcome>();
    outcome->Number = job.Number;
    // A failed request is delivered at once with its number and error text; nothing is logged as
    // received, inflated or parsed.
    if (!result.Ok()) {
        outcome->ErrorText = result.ErrorText();
        if (job.LogOn)
            LogFailure(result, outcome->ErrorText);
        m_deliver(std::move(outcome));
        return;
    }
    if (job.LogOn)
        LogReceived(result);
    outcome->HttpOk = true;
    outcome->Received = static_cast<uint32_t>(result.Body.size());
    outcome->Headers = static_cast<uint32_t>(result.RawHeaders.size() + 32);
    outcome->RawHeaders = std::move(result.RawHeaders);
    InflateAndParse(job, result, *outcome);
    m_deliver(std::move(outcome));
}

void TPollWorker::InflateAndParse(const TPollJob &job, THttpResult &result, TPollOutcome &outcome)
{
    // The reply counts as compressed when the job forces it or when Content-Encoding contains
    // "gzip"; otherwise the bytes are copied as text unchanged.
    const bool encoded = job.ForceEncodedResponse || result.ContentEncoding.find("gzip") != std::string::npos;
    std::string text;
    if (!encoded) {
        text.assign(result.Body.constData(), static_cast<size_t>(result.Body.size()));
    } else if (!result.Body.isEmpty()) { // an empty reply stays empty
        try {
            text = InflateZlib(
                std::string_view(result.Body.constData(), static_cast<size_t>(result.Body.size())),
                kMaxInflatedSize, m_lastInflated);
            m_lastInflated = text.size();
        } catch (const std::exception &e) {
            // A damaged, truncated or oversized stream: the poll reports the inflater's message.
            outcome.ErrorText = *e.what() ? e.what() : "Decompression error!";
            if (job.LogOn)
                DebugLogError(outcome.ErrorText == "Decompression error!"
                                  ? outcome.ErrorText
                                  : "Exception: " + outcome.ErrorText);
            outcome.Inflated = outcome.Received;
            return;
        }
    }
    result.Body = QByteArray(); // the compressed body is done with before the parse begins
    outcome.Inflated = static_cast<uint32_t>(text.size());
    // An empty compressed body skips inflation and arrives here as a successful, empty reply with
    // Inflated 0.
    outcome.Success = true;
    if (job.LogOn && encoded)
        LogInflated(text);
    // Without a parse callback, the text itself is handed back in Reply.
    if (!job.Parse) {
        outcome.Reply = std::move(text);
        return;
    }
    try {
        outcome.Parse = job.Parse(std::move(text), m_parser);
    } catch (const std::exception &e) {
        DebugLogError(std::string("Exception: ") + e.what());
        // A parse that throws clears the parser's partial state so the next reply starts fresh,
        // and the reply counts as Malformed.
        m_parser.Clear();
        outcome.Parse = TReplyParse::Malformed;
    }
}
