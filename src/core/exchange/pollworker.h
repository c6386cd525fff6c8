// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The worker side of a poll. At 10,000 visitors receiving, inflating and parsing a reply
// cost a fifth of a second: done on the window thread they would freeze the window on
// every poll. The updater hands one job at a time to a TPollWorker that lives on its own
// thread; the worker posts the outcome back, and the window thread only merges it.
//
// The worker owns the parser. While a job runs nothing else touches it; once the outcome
// has been posted the worker leaves it alone until the next job, so the end handler on
// the window thread may read it.
#include "exchange/httpclient.h"
#include "exchange/workingtree.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What the parse stage made of an inflated reply.
enum class TReplyParse {
    NotParsed, // no parse stage, or the exchange failed before it
    Empty,     // the reply was empty
    Malformed, // not a well-formed document; the parser is empty
    Parsed,    // the parser holds the document
};

// The parse stage of a poll: runs on the worker thread with the inflated reply (moved in)
// and the worker's parser.
using TReplyParser = std::function<TReplyParse(std::string reply, TUpdateParser &parser)>;

// One poll for the worker.
struct TPollJob
{
    uint64_t Number = 0;
    THttpRequest Request;
    bool ForceEncodedResponse = false; // inflate whatever the reply's encoding says
    bool LogOn = false;
    TReplyParser Parse; // empty: the inflated reply comes back as text
};

// What the worker hands to the window thread.
struct TPollOutcome
{
    uint64_t Number = 0;
    bool HttpOk = false;    // a 2xx reply came
    bool Success = false;   // ... and was inflated
    std::string ErrorText;  // why not
    std::string RawHeaders; // of a 2xx reply, for the session id
    uint32_t Received = 0;  // body bytes as received
    uint32_t Inflated = 0;  // after inflating (the received size when that failed)
    uint32_t Headers = 0;   // header weight: header text length + 32
    std::string Reply;      // the inflated reply when there was no parse stage
    TReplyParse Parse = TReplyParse::NotParsed;
};

class TPollWorker : public QObject
{
    Q_OBJECT
public:
    using TDeliver = std::function<void(std::shared_ptr<TPollOutcome>)>;

    // deliver runs on the worker thread with each outcome; it posts it on.
    explicit TPollWorker(TDeliver deliver);
    ~TPollWorker() override;

    // On the worker thread: starts a job. The outcome is delivered once it has ended.
    void Run(const TPollJob &job);
    // On the worker thread: aborts a running job (nothing is delivered) and lets go of
    // the network objects, which belong to this thread.
    void Shutdown();

    // Valid between the delivery of an outcome and the start of the next job.
    const TUpdateParser &Parser() const { return m_parser; }

private:
    void Complete(const TPollJob &job, THttpResult result);
    void InflateAndParse(const TPollJob &job, THttpResult &result, TPollOutcome &outcome);

    TDeliver m_deliver;
    std::unique_ptr<THttpClient> m_http;
    QPointer<THttpCall> m_call;
    TUpdateParser m_parser;
    size_t m_lastInflated = 0; // the first guess of the next reply's size
};
