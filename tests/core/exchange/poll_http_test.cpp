// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP facade, the updater and their helpers, against a loopback fake server.
#include "core/exchange/poll_fake_server.h"
#include "exchange/glsHttpUpdater.h"
#include "exchange/httpclient.h"
#include "support/httpwait.h"
#include "support/manualclock.h"

#include <QNetworkCookieJar>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Turns a payload into a bare zlib stream, the form the updater inflates when ForceEncodedResponse
// is set, so tests can hand the fake server an encoded body.
QByteArray Zlib(const QByteArray &data)
{
    return qCompress(data).mid(4); // qCompress prefixes the zlib stream with its length
}

// The cases pin the rules: each value byte outside letters and digits becomes uppercase %XX and a
// space becomes '+', even for -_.~*; names pass through untouched, spaces and high bytes included;
// only the first '=' splits a line, so "a=b=c" gives "a=b%3Dc"; a line with no '=' is copied as is
// and lines are joined with '&'.
TEST(PollFormEncoding, ValuesAreEncodedByteByByteNamesAreNot)
{
    // Each case pairs the input lines with the exact body they must encode to.
    struct Case
    {
        std::vector<std::string> lines;
        QByteArray body;
    } cases[] = {
        {{"user=op1", "pass=0123abcdef"}, "user=op1&pass=0123abcdef"},
        {{"rt=Dear visior!\r\nHello"}, "rt=Dear+visior%21%0D%0AHello"},
        {{"SUUrl0=http://a.b/c?d=1&e=2"}, "SUUrl0=http%3A%2F%2Fa%2Eb%2Fc%3Fd%3D1%26e%3D2"},
        {{"x=-_.~*"}, "x=%2D%5F%2E%7E%2A"},
        {{"PHPSESSID="}, "PHPSESSID="},
        {{"na me=\xe9\xff"}, "na me=%E9%FF"},
        {{"noequals", "a=b=c"}, "noequals&a=b%3Dc"},
        {{}, ""},
    };
    // The expected body is streamed on failure so the case that broke is visible in the output.
    for (const auto &c : cases)
        EXPECT_EQ(EncodeFormBody(c.lines), c.body) << c.body.constData();
}

// A trailing '?' or '&' is reused, a missing '?' is added, an existing query gets '&' first, and
// whitespace around the URL is trimmed before anything is appended.
TEST(PollUrlHelpers, AddVariableToUrl)
{
    struct Case
    {
        const char *url, *expected;
    } cases[] = {
        {"http://h/op/w.php?", "http://h/op/w.php?PHPSESSID=abc"},
        {"http://h/op/w.php", "http://h/op/w.php?PHPSESSID=abc"},
        {"http://h/op/w.php?a=1", "http://h/op/w.php?a=1&PHPSESSID=abc"},
        {"http://h/op/w.php?a=1&", "http://h/op/w.php?a=1&PHPSESSID=abc"},
        {"  http://h/x?  ", "http://h/x?PHPSESSID=abc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddVariableToUrl(c.url, "PHPSESSID", "abc"), c.expected) << c.url;
}

// The id comes from a "Set-Cookie: PHPSESSID=" header and ends at ';', the line end, the text end
// or a NUL, keeping at most 32 bytes; with no such cookie or an empty value, the current id is
// returned unchanged.
TEST(PollUrlHelpers, SessionIdFromHeaders)
{
    // A 32-byte id, the longest the parser keeps: id32 followed by "XYZ" still yields only id32.
    const std::string id32 = "0123456789abcdef0123456789ABCDEF";
    struct Case
    {
        // The raw header block, the id held before the call and the id expected afterwards.
        std::string headers, current, expected;
    } cases[] = {
        {"Server: x\r\nSet-Cookie: PHPSESSID=" + id32 + "; path=/\r\n", "old", id32},
        {"Set-Cookie: PHPSESSID=" + id32 + "XYZ\r\n", "", id32},
        {"Server: x\r\nContent-Type: text/xml\r\n", "current", "current"},
        {"Server: x\r\n", "", ""},
        // a shorter id ends with its cookie value, not 32 bytes later
        {"Set-Cookie: PHPSESSID=short26charsessionid0000; path=/\r\nX: y\r\n", "",
         "short26charsessionid0000"},
        {"Set-Cookie: PHPSESSID=abc", "", "abc"},
        {"Set-Cookie: PHPSESSID=ab" + std::string(1, '\0') + "\x7f\xff" + "cd", "", "ab"},
        {"Set-Cookie: PHPSESSID=", "keep", "keep"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetPhpSessionIdFromHeaders(c.headers, c.current), c.expected) << c.headers;
}

// An encoding is joined to a non-empty list with ';' unless the list already names it, as in "x,
// gzip". A port must be whole decimal text in range, spaces around it allowed; empty, partial,
// negative or too-large text gives 80.
TEST(PollUrlHelpers, AcceptedEncodingsAndProxyPort)
{
    EXPECT_EQ(AddAcceptableEncodingToRequestHeader("", "gzip"), "gzip");
    EXPECT_EQ(AddAcceptableEncodingToRequestHeader("deflate", "gzip"), "deflate;gzip");
    EXPECT_EQ(AddAcceptableEncodingToRequestHeader("x, gzip", "gzip"), "x, gzip");
    const std::pair<const char *, int> ports[] = {{"3128", 3128},   {"", 80},   {"abc", 80},  {"12a", 80},
                                                  {" 8080 ", 8080}, {"-5", 80}, {"70000", 80}};
    for (const auto &[text, port] : ports)
        EXPECT_EQ(ProxyPortFromText(text), port) << text;
}

// Each Update adds received, decompressed and header bytes to 32-bit totals; GetLastReceived is
// received plus headers, 1000 + 232 = 1232.
TEST(PollGlsStats, CountsFirstAndLatestPollAndWrapsInsteadOfFailing)
{
    TManualClock clock(TDateTime::FromParts(2026, 1, 2, 3, 4, 5));
    TGlsStats stats(clock);
    stats.Update(1000, 5000, 232);
    EXPECT_EQ(stats.GetLastReceived(), 1232u);
    EXPECT_EQ(stats.FirstUpdateTime, clock.Now());
    const TDateTime first = clock.Now();
    // Fifteen seconds pass so the first and the latest poll times can be told apart.
    clock.AdvanceSeconds(15);
    stats.Update(10, 20, 40);
    EXPECT_EQ(stats.FirstUpdateTime, first);
    EXPECT_EQ(stats.LastUpdateTime, clock.Now());
    // Totals are sums over both polls: 1000 + 10, 5000 + 20 and 232 + 40.
    EXPECT_EQ(stats.TotalReceived, 1010u);
    EXPECT_EQ(stats.TotalDecompressed, 5020u);
    EXPECT_EQ(stats.TotalHeaders, 272u);
    EXPECT_EQ(stats.UpdateCount, 2u);

    // Just below the 32-bit limit: adding 0x20 gives 0x1_0000_0010, which wraps to 0x10 and does
    // not throw.
    stats.TotalReceived = 0xFFFFFFF0u;
    EXPECT_NO_THROW(stats.Update(0x20, 1, 1));
    EXPECT_EQ(stats.TotalReceived, 0x10u);
    EXPECT_EQ(stats.UpdateCount, 3u);
    EXPECT_EQ(stats.LastUpdateTime, clock.Now());

    // Assign copies the counters into another instance bound to the same clock.
    TGlsStats copy(clock);
    copy.Assign(stats);
    EXPECT_EQ(copy.TotalReceived, stats.TotalReceived);
    // After Clear the next Update counts as a first poll again, and the extra second shows
    // FirstUpdateTime takes the new time.
    stats.Clear();
    clock.AdvanceSeconds(1);
    stats.Update(1, 1, 1);
    EXPECT_EQ(stats.FirstUpdateTime, clock.Now());
}

// The jar is declared before the client that receives its address, so it is built first and
// destroyed last; the fake server listens on a free loopback port.
class PollHttp : public ::testing::Test
{
protected:
    QNetworkCookieJar jar;
    THttpClient http{&jar};
    TFakeHttpServer server;
};

// The request sets no user agent, connection, content type or cookie, so each header checked here
// is one the client adds by itself.
TEST_F(PollHttp, PostSendsTheFormAndTheConsoleHeaders)
{
    server.Queue(TFakeHttpServer::Response(200, "reply", "X-Test: 1\r\n"));
    THttpRequest req;
    req.Url = "http://" + server.Base().toStdString() + "/op/accept.php";
    // Spaces, '&' and an empty value all go through the form encoder; "a b&c" must come out as
    // "a+b%26c".
    req.Vars = {"session=a b&c", "user=op", "PHPSESSID="};
    req.TimeoutMs = 5000;
    const THttpResult r = PostAndWait(http, req);
    ASSERT_TRUE(r.Ok()) << r.TransportMessage;
    EXPECT_EQ(r.Body, "reply");
    EXPECT_NE(r.RawHeaders.find("X-Test: 1\r\n"), std::string::npos);
    ASSERT_EQ(server.Requests().size(), 1);
    const TFakeRequest &got = server.Requests()[0];
    EXPECT_EQ(got.Method, "POST");
    EXPECT_EQ(got.Target, "/op/accept.php");
    EXPECT_EQ(got.Body, "session=a+b%26c&user=op&PHPSESSID=");
    EXPECT_EQ(got.Headers.value("user-agent"), "W");
    EXPECT_EQ(got.Headers.value("connection"), "close");
    EXPECT_EQ(got.Headers.value("content-type"), "application/x-www-form-urlencoded");
    // Content-Length must match the bytes the server actually read, not a guessed size.
    EXPECT_EQ(got.Headers.value("content-length"), QByteArray::number(got.Body.size()));
    // Neither shared cookies nor a session cookie were asked for, so no cookie header may go out.
    EXPECT_FALSE(got.Headers.contains("cookie"));
}

TEST_F(PollHttp, ErrorStatusIsToldApartFromAFailureToConnect)
{
    // Every status the server answers with is an HTTP error whose body is the text,
    // whichever family the network layer files it under.
    const struct
    {
        // Status and reason phrase the fake answers with.
        int status;
        // Body sent with that status; an empty or blank body makes the error text fall back to the
        // status line.
        QByteArray body;
        const char *reason;
        // Exact text ErrorText must return for that reply.
        std::string text;
    } cases[] = {
        {500, "Server is busy", "Internal Server Error", "Server is busy"},
        {404, "", "Not Found", "HTTP error 404 Not Found"}, // never an empty text for a failure
        {400, "Bad request: no user", "Bad Request", "Bad request: no user"},
        {401, "Login required", "Unauthorized", "Login required"},
        {403, "Forbidden here", "Forbidden", "Forbidden here"},
        {418, "", "I'm a teapot", "HTTP error 418 I'm a teapot"},
        {503, "Maintenance", "Service Unavailable", "Maintenance"},
        {599, "Odd status", "Odd", "Odd status"},
        // A message is one line: the first that is not blank, at most 512 bytes of it.
        {500, "\r\n  Database down  \r\n#0 stack frame\n#1 ...", "Internal Server Error", "Database down"},
        {500, QByteArray(2000, 'a') + "\nmore", "Internal Server Error", std::string(512, 'a')},
        {502, " \r\n\r\n ", "Bad Gateway", "HTTP error 502 Bad Gateway"},
    };
    // One request is reused; each loop pass queues exactly one reply, so every post meets its own
    // case.
    THttpRequest req;
    req.Url = "http://" + server.Base().toStdString() + "/op/w.php?";
    req.TimeoutMs = 5000;
    for (const auto &c : cases) {
        server.Queue(TFakeHttpServer::Response(c.status, c.body, {}, c.reason));
        const THttpResult r = PostAndWait(http, req);
        EXPECT_EQ(r.Kind, THttpResult::TKind::HttpError) << c.status;
        EXPECT_EQ(r.HttpStatus, c.status);
        EXPECT_EQ(r.ErrorText(), c.text) << c.status;
    }

    // A raw 302 with a Location header: it is reported as an HTTP error, not followed.
    server.Queue("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n");
    THttpResult r = PostAndWait(http, req);
    EXPECT_EQ(r.Kind, THttpResult::TKind::HttpError);
    // Eleven cases plus this post make twelve requests; following the redirect would have made
    // thirteen.
    EXPECT_EQ(server.Requests().size(), std::size(cases) + 1); // a redirect is not followed

    // Nobody listens on a port we just closed.
    quint16 closedPort;
    {
        // The probe takes a free port and closes it when the block ends, leaving an address nobody
        // listens on.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    req.Url = "http://127.0.0.1:" + std::to_string(closedPort) + "/op/w.php?";
    r = PostAndWait(http, req);
    EXPECT_EQ(r.Kind, THttpResult::TKind::TransportError);
    // Refused connections use the same fixed message as time-outs.
    EXPECT_EQ(r.ErrorText(), "Can't connect to remote server!");
}

// A silent server outlasts the 300 ms limit and is reported as a transport error; then a 4096-byte
// body exceeds a 1000-byte cap and comes back as TooLarge.
TEST_F(PollHttp, HangingServerTimesOutAndOversizedReplyIsRefused)
{
    server.SetSilent(true);
    THttpRequest req;
    req.Url = "http://" + server.Base().toStdString() + "/op/w.php?";
    req.TimeoutMs = 300;
    THttpResult r = PostAndWait(http, req);
    EXPECT_EQ(r.Kind, THttpResult::TKind::TransportError);
    EXPECT_EQ(r.ErrorText(), "Can't connect to remote server!");

    server.SetSilent(false);
    server.Queue(TFakeHttpServer::Response(200, QByteArray(4096, 'x')));
    // The cap stays set on the client and applies to every later request.
    http.SetMaxBodySize(1000);
    req.TimeoutMs = 5000;
    r = PostAndWait(http, req);
    EXPECT_EQ(r.Kind, THttpResult::TKind::TooLarge);
    EXPECT_FALSE(r.ErrorText().empty());
}

TEST_F(PollHttp, AnErrorBodyIsCutWhileItIsReceived)
{
    // 60 MiB of an HTTP 500 body: the client keeps the first 64 KiB and stops reading,
    // so the server gets to send only a small part of it.
    constexpr qint64 kBody = 60 * 1024 * 1024;
    // The fake writes its body only while less than 256 KiB waits in the socket, so StreamedBytes
    // follows how much the client really reads.
    server.SetStreamedBody(500, kBody, "Fatal error: out of memory");
    THttpRequest req;
    req.Url = "http://" + server.Base().toStdString() + "/op/w.php?";
    req.TimeoutMs = 20000;
    const THttpResult r = PostAndWait(http, req, 30000);
    EXPECT_EQ(r.Kind, THttpResult::TKind::HttpError);
    EXPECT_EQ(r.HttpStatus, 500);
    // At most kMaxErrorBodySize bytes are kept, and the error text is the first line of the body.
    EXPECT_LE(r.Body.size(), kMaxErrorBodySize);
    EXPECT_EQ(r.ErrorText(), "Fatal error: out of memory");
    // Below 15 MiB sent proves the client stopped reading instead of draining all 60 MiB.
    EXPECT_LT(server.StreamedBytes(), kBody / 4);
}

TEST_F(PollHttp, TricklingServerIsCutOffByTheOverallDeadline)
{
    // One byte every 100 ms keeps a 300 ms read time-out from firing; without an
    // overall limit the request would last as long as the server likes (here 60 s).
    server.SetTrickle(100, 600);
    THttpRequest req;
    req.Url = "http://" + server.Base().toStdString() + "/op/w.php?";
    req.TimeoutMs = 300;
    const THttpResult r = PostAndWait(http, req);
    EXPECT_EQ(r.Kind, THttpResult::TKind::TransportError);
    EXPECT_EQ(r.ErrorText(), "Can't connect to remote server!");
    // The timer stops once the socket is gone, so the count shows how far the trickle got before
    // the cutoff.
    EXPECT_LT(server.TrickledBytes(), 600);
}

// With shared cookies the server's Set-Cookie is stored in the jar and sent back on the next post;
// the fake repeats its last reply, so the second answer sets the same cookie.
TEST_F(PollHttp, SessionCookieAndSharedCookieStore)
{
    server.Queue(TFakeHttpServer::Response(200, "", "Set-Cookie: sid=42; path=/\r\n"));
    THttpRequest req;
    req.Url = "http://" + server.Base().toStdString() + "/op/initiate.php";
    req.TimeoutMs = 5000;
    req.UseSharedCookies = true;
    ASSERT_TRUE(PostAndWait(http, req).Ok());
    ASSERT_TRUE(PostAndWait(http, req).Ok());
    EXPECT_EQ(server.Requests()[1].Headers.value("cookie"), "sid=42");
    // The client must not take the jar as a child object, since the fixture member destroys it
    // itself.
    EXPECT_EQ(jar.parent(), nullptr); // still ours after the request managers are gone

    // Without shared cookies the request's own session id is sent as a PHPSESSID cookie, on the
    // third request.
    req.UseSharedCookies = false;
    req.SessionCookie = "abc";
    ASSERT_TRUE(PostAndWait(http, req).Ok());
    EXPECT_EQ(server.Requests()[2].Headers.value("cookie"), "PHPSESSID=abc");
}

// The fake stands in for the proxy: it gets the absolute URL as the request target and, after its
// 407, a retry with Basic credentials.
TEST_F(PollHttp, ProxyGetsTheAbsoluteAddressAndBasicCredentials)
{
    // The fake plays the proxy: first it asks for credentials, then it answers.
    server.Queue("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                 "Content-Length: 0\r\nConnection: close\r\n\r\n");
    server.Queue(TFakeHttpServer::Response(200, "via proxy"));
    THttpRequest req;
    // This host is never resolved by the client; only the proxy sees it.
    req.Url = "http://service.example/op/w.php?";
    req.Proxy = THttpProxy{"127.0.0.1", server.Port(), "puser", "ppass"};
    req.TimeoutMs = 5000;
    const THttpResult r = PostAndWait(http, req);
    ASSERT_TRUE(r.Ok()) << r.TransportMessage;
    EXPECT_EQ(r.Body, "via proxy");
    // The last request is the retry that carried the credentials.
    const TFakeRequest &last = server.Requests().back();
    EXPECT_EQ(last.Target, "http://service.example/op/w.php?");
    EXPECT_EQ(last.Headers.value("proxy-authorization"), "Basic " + QByteArray("puser:ppass").toBase64());
}

// The updater shares the fixture's server and clock; begins and ends count how often each handler
// ran.
class PollUpdater : public PollHttp
{
protected:
    TManualClock clock;
    TGlsSuspendableHttpUpdater updater{clock};
    int begins = 0, ends = 0;

    // The begin handler sets URL, agent, time-out and form fields before each poll, so every poll
    // goes to the fake server.
    void SetUp() override
    {
        // With this set, a body that is not a zlib stream fails to inflate, as the plain-XML cases
        // show.
        updater.ForceEncodedResponse = true;
        updater.OnBeginUpdate = [this](TGlsHttpUpdater &u) {
            ++begins;
            u.SetUrl("http://" + server.Base().toStdString() + "/op/w.php?");
            u.UserAgent = "W";
            u.TimeoutMs = 5000;
            u.PostVars = {"user=op", "pass=x"};
        };
        updater.OnEndUpdate = [this](TGlsHttpUpdater &) { ++ends; };
    }
    // Resume starts one poll, and events are processed until the updater is idle or 5 s pass; true
    // only when exactly one end handler ran meanwhile.
    bool RunPoll()
    {
        const int before = ends;
        updater.Resume();
        QElapsedTimer t;
        t.start();
        while (updater.IsBusy() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return ends == before + 1;
    }
};

// The first reply sets a session cookie that the second poll appends to the URL; stats record the
// compressed size, the inflated size and more than 32 header bytes.
TEST_F(PollUpdater, PollInflatesTakesTheSessionIdAndCounts)
{
    const QByteArray xml = "<gls><ts>20260101120000</ts></gls>";
    server.Queue(TFakeHttpServer::Response(
        200, Zlib(xml), "Set-Cookie: PHPSESSID=0123456789abcdef0123456789abcdef; path=/\r\n"));
    server.Queue(TFakeHttpServer::Response(200, Zlib(xml)));
    // Encoding turned on makes the updater ask for gzip in Accept-Encoding.
    updater.SetUseEncoding(true);
    ASSERT_TRUE(RunPoll());
    EXPECT_TRUE(updater.GetSuccess()) << updater.GetErrorText();
    EXPECT_EQ(updater.GetReply(), xml.toStdString());
    EXPECT_EQ(updater.PhpSessionId, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(server.Requests()[0].Target, "/op/w.php?");
    EXPECT_EQ(server.Requests()[0].Headers.value("accept-encoding"), "gzip");
    EXPECT_EQ(updater.GetStats().LastReceived, static_cast<uint32_t>(Zlib(xml).size()));
    EXPECT_EQ(updater.GetStats().LastDecompressed, static_cast<uint32_t>(xml.size()));
    EXPECT_GT(updater.GetStats().LastHeaders, 32u);

    ASSERT_TRUE(RunPoll());
    EXPECT_EQ(server.Requests()[1].Target, "/op/w.php?PHPSESSID=0123456789abcdef0123456789abcdef");
    EXPECT_EQ(updater.PhpSessionId, "0123456789abcdef0123456789abcdef"); // kept without a new cookie
    EXPECT_EQ(begins, 2);
}

// An empty body succeeds with an empty reply; plain XML fails to inflate but is still counted; an
// HTTP 500 is not counted and its body becomes the error text.
TEST_F(PollUpdater, EmptyBodySucceedsPlainXmlFailsWithTheInflaterMessage)
{
    server.Queue(TFakeHttpServer::Response(200, ""));
    server.Queue(TFakeHttpServer::Response(200, "<gls/>"));
    server.Queue(TFakeHttpServer::Response(500, "maintenance"));
    ASSERT_TRUE(RunPoll());
    EXPECT_TRUE(updater.GetSuccess());
    EXPECT_TRUE(updater.GetReply().empty());

    ASSERT_TRUE(RunPoll());
    EXPECT_FALSE(updater.GetSuccess());
    EXPECT_FALSE(updater.GetErrorText().empty());
    EXPECT_EQ(updater.GetStats().UpdateCount, 2u); // counted although inflating failed

    ASSERT_TRUE(RunPoll());
    EXPECT_FALSE(updater.GetSuccess());
    EXPECT_EQ(updater.GetErrorText(), "maintenance");
    EXPECT_EQ(updater.GetStats().UpdateCount, 2u);
}

// A silent server keeps the first poll in flight, so a second Resume and an Execute start nothing:
// one begin, one request.
TEST_F(PollUpdater, PollsNeverOverlapAndTerminateSkipsTheEndHandler)
{
    server.SetSilent(true);
    updater.Resume();
    ASSERT_TRUE(updater.IsBusy());
    updater.Resume();
    updater.Execute();
    ASSERT_TRUE(server.WaitForRequests(1));
    // Time for a stray second request to arrive if one had been started.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(server.Requests().size(), 1);

    // Terminate clears the busy state at once; the end handler never runs for the poll it cut off.
    updater.Terminate();
    EXPECT_FALSE(updater.IsBusy());
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(ends, 0);
    updater.Resume(); // a terminated updater polls no more
    EXPECT_EQ(begins, 1);
}

// The reply parser runs on a worker thread, while the end handler runs on the application's main
// thread and reads the parse result there.
TEST_F(PollUpdater, ParseRunsOnTheWorkerAndTheEndHandlerOnTheWindowThread)
{
    const QByteArray xml = "<gls><ts>20260101120000</ts><ss/></gls>";
    server.Queue(TFakeHttpServer::Response(200, Zlib(xml)));
    server.Queue(TFakeHttpServer::Response(200, Zlib("not xml")));
    // Atomic because the worker writes it and the test thread reads it.
    std::atomic<QThread *> parseThread{nullptr};
    std::string parsed;
    updater.SetReplyParser([&](std::string reply, TUpdateParser &parser) {
        parseThread = QThread::currentThread();
        parsed = reply;
        return parser.Parse(reply) ? TReplyParse::Parsed : TReplyParse::Malformed;
    });
    QThread *endThread = nullptr;
    std::string rootName;
    updater.OnEndUpdate = [&](TGlsHttpUpdater &u) {
        ++ends;
        endThread = QThread::currentThread();
        rootName = u.GetParser().GetRootName();
    };
    ASSERT_TRUE(RunPoll());
    EXPECT_TRUE(updater.GetSuccess()) << updater.GetErrorText();
    EXPECT_EQ(endThread, QCoreApplication::instance()->thread());
    ASSERT_NE(parseThread.load(), nullptr);
    EXPECT_NE(parseThread.load(), endThread);
    EXPECT_EQ(parsed, xml.toStdString());
    EXPECT_EQ(updater.GetReplyParse(), TReplyParse::Parsed);
    EXPECT_TRUE(updater.GetReply().empty()); // handed to the parser, not kept
    EXPECT_EQ(rootName, "gls");
    EXPECT_EQ(updater.GetStats().LastDecompressed, static_cast<uint32_t>(xml.size()));

    ASSERT_TRUE(RunPoll());
    // A reply the parser rejects still ends the poll successfully, with a Malformed result and no
    // root name.
    EXPECT_TRUE(updater.GetSuccess());
    EXPECT_EQ(updater.GetReplyParse(), TReplyParse::Malformed);
    EXPECT_EQ(rootName, "");

    // Plain text where a zlib stream belongs fails with the inflater's text.
    server.Queue(TFakeHttpServer::Response(200, "<gls/>"));
    ASSERT_TRUE(RunPoll());
    EXPECT_FALSE(updater.GetSuccess());
    EXPECT_EQ(updater.GetErrorText(), "Error");
    EXPECT_EQ(updater.GetReplyParse(), TReplyParse::NotParsed);
}

// Terminate is called while the parser sleeps and returns only after the worker thread has
// finished.
TEST_F(PollUpdater, TerminateDuringTheWorkersPartSkipsTheEndHandlerAndJoinsTheWorker)
{
    server.Queue(TFakeHttpServer::Response(200, Zlib("<gls/>")));
    std::atomic<bool> entered{false};
    std::atomic<QThread *> worker{nullptr};
    updater.SetReplyParser([&](std::string, TUpdateParser &) {
        worker = QThread::currentThread();
        entered = true;
        // Still busy when the console closes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return TReplyParse::Parsed;
    });
    updater.Resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.load(); }, 5000));
    updater.Terminate();
    EXPECT_TRUE(worker.load()->isFinished()); // joined, the parse stage included
    EXPECT_FALSE(updater.IsBusy());
    QTest::qWait(100); // an outcome posted before the join must not reach the end handler
    EXPECT_EQ(ends, 0);
    // After Terminate, Execute starts no further poll, so begins stays at one.
    updater.Execute();
    EXPECT_EQ(begins, 1);
}

// Repeated Resume and Execute calls while a poll is busy start nothing; maxInParse staying 1
// proves the parser never ran twice at once.
TEST_F(PollUpdater, ABusyWorkerTakesNoSecondPoll)
{
    // While the worker parses, ticks of the cycle start nothing: one begin, one request,
    // one end, and the next poll only after it.
    server.Queue(TFakeHttpServer::Response(200, Zlib("<gls/>")));
    server.Queue(TFakeHttpServer::Response(200, Zlib("<gls/>")));
    std::atomic<int> inParse{0}, maxInParse{0};
    updater.SetReplyParser([&](std::string, TUpdateParser &) {
        maxInParse = std::max(maxInParse.load(), ++inParse);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --inParse;
        return TReplyParse::Parsed;
    });
    updater.Resume();
    // At most twenty ticks about 10 ms apart, stopping as soon as the updater is idle.
    for (int i = 0; i < 20 && updater.IsBusy(); ++i) {
        updater.Resume();
        updater.Execute();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updater.IsBusy(); }, 5000));
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(server.Requests().size(), 1);
    ASSERT_TRUE(RunPoll());
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(maxInParse.load(), 1);
}

} // namespace
