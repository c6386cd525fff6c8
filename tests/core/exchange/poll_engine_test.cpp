// SPDX-License-Identifier: GPL-3.0-or-later
// The update cycle: what each poll sends, what the end of a poll does with the reply,
// the operator status and the timer's intervals. The server is a loopback fake that
// records every request.
#include "core/exchange/poll_engine_rig.h"
#include "core/exchange/poll_fake_server.h"
#include "model/ChatClass.h"
#include "util/md5.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace {

// The session id the fake server hands out through LoginCookie; GetPhpSessionId must equal it
// after LogIn.
const std::string kSid = "0123456789abcdef0123456789abcdef";

QByteArray Zlib(const QByteArray &data)
{
    // qCompress puts a 4-byte length before the zlib stream. Dropping it leaves the bare zlib
    // stream that the replies carry.
    return qCompress(data).mid(4);
}

QByteArray Doc(const QByteArray &xml, const QByteArray &headers = {})
{
    // A 200 reply whose body is the compressed document, plus any extra header lines.
    return TFakeHttpServer::Response(200, Zlib(xml), headers);
}

QByteArray LoginCookie()
{
    return "Set-Cookie: PHPSESSID=" + QByteArray::fromStdString(kSid) + "; path=/\r\n";
}

QByteArray Digest(const std::string &password)
{
    // The MD5 of the password as a digest string; the login poll sends it as pass.
    return QByteArray::fromStdString(MD5DigestToStr(MD5String(password)));
}

// One session, s1, with one visited page whose Url is percent-encoded. A reply carrying it gives
// Sessions().GetCount() == 1.
const QByteArray kSession = "<sn>s1<sid>s1</sid><ip>10.0.0.1</ip><country>de</country><ts>20260102095900</ts>"
                            "<visits>1</visits><pages><page><url>http%3A%2F%2Fsite%2F</url><timeon>5</timeon>"
                            "<ts>20260102095900</ts></page></pages></sn>";

class PollEngine : public ::testing::Test
{
protected:
    // Declared before rig, so the engine is destroyed before the server it talks to.
    TFakeHttpServer server;
    std::unique_ptr<TEngineRig> rig;

    void SetUp() override { Make(1); }
    void Make(int statusOnStartup)
    {
        // Drops the previous engine and its temporary profile first, so only one engine exists.
        // The "/gls" path makes every target start with "/gls/op/w.php".
        rig.reset();
        rig = std::make_unique<TEngineRig>(server.Base().toStdString() + "/gls", statusOnStartup);
    }
    TConsoleEngine &E() { return *rig->Engine; }
    // Both accessors require at least one recorded request.
    QByteArray LastBody() const { return server.Requests().back().Body; }
    QByteArray LastTarget() const { return server.Requests().back().Target; }
    // Logs in: one poll that the server answers with a session id and a server time.
    void LogIn(const QByteArray &content = {})
    {
        // Status 1, a server time and the cookie. The ts becomes the value sent by the following
        // poll, as the first test shows.
        server.Queue(Doc("<gls><setstatus>1</setstatus><ts>20260102100000</ts><ss>" + content + "</ss></gls>",
                         LoginCookie()));
        ASSERT_TRUE(rig->Poll());
        ASSERT_EQ(E().GetPhpSessionId(), kSid);
    }
};

TEST_F(PollEngine, FirstPollLogsInThenTheSessionAndServerTimeTakeOver)
{
    EXPECT_EQ(E().GetOperatorStatus(), TOperatorStatus::ConnectingOnline);
    EXPECT_EQ(GetStatusCaption(E().GetOperatorStatus()), "Connecting...");
    LogIn();
    const TFakeRequest &first = server.Requests()[0];
    // The login poll carries no PHPSESSID. Its body has the startup status and the credentials
    // with the digest.
    EXPECT_EQ(first.Target, "/gls/op/w.php?");
    EXPECT_EQ(first.Body, "SetOperatorStatus=1&user=demo&pass=" + Digest("demo"));
    EXPECT_EQ(first.Headers.value("user-agent"), "W");
    EXPECT_EQ(E().GetOperatorStatus(), TOperatorStatus::Online);
    EXPECT_TRUE(E().GetLastUpdateSuccess());

    server.Queue(Doc("<gls><ts>20260102100015</ts><ss/></gls>"));
    ASSERT_TRUE(rig->Poll());
    EXPECT_EQ(LastTarget(), "/gls/op/w.php?PHPSESSID=" + QByteArray::fromStdString(kSid));
    // Later polls carry the id in both the query and the body, and send the last reply's ts
    // instead of the credentials.
    EXPECT_EQ(LastBody(), "ts=20260102100000&PHPSESSID=" + QByteArray::fromStdString(kSid));
}

TEST_F(PollEngine, StartupStatusIsSentWithTheFirstPoll)
{
    for (int status : {2, 0}) {
        Make(status);
        // Before any reply, the status is the connecting form of the startup status. The first
        // poll then sends the status code itself.
        EXPECT_EQ(E().GetOperatorStatus(), ConnectingTo(*StatusFromCode(status)));
        server.Queue(Doc("<gls/>"));
        ASSERT_TRUE(rig->Poll());
        EXPECT_TRUE(LastBody().startsWith("SetOperatorStatus=" + QByteArray::number(status) + "&user=demo"));
    }
}

TEST_F(PollEngine, PushesAndStatusLinesStayAfterAFailureAndGoAfterASuccess)
{
    LogIn();
    E().SendUrls().AddSendUrl("http://site/offer", "s1");
    E().SendUrls().AddSendUrl("http://site/help me", "s2");
    // Changing status adds SetOperatorStatus=2 to what the next poll sends, without dropping the
    // login.
    E().SetStatusInvisible();
    EXPECT_EQ(E().GetPhpSessionId(), kSid); // online to invisible keeps the login

    // Pushes come first, indexed and URL-encoded with a space as "+", then their count, the
    // status, the ts and the session id.
    const QByteArray expected =
        "SUUrl0=http%3A%2F%2Fsite%2Foffer&SUSid0=s1&SUUrl1=http%3A%2F%2Fsite%2Fhelp+me&"
        "SUSid1=s2&SUCountVars=2&SetOperatorStatus=2&ts=20260102100000&PHPSESSID=" +
        QByteArray::fromStdString(kSid);
    server.Queue(TFakeHttpServer::Response(500, "Server is busy", {}, "Internal Server Error"));
    ASSERT_TRUE(rig->Poll());
    EXPECT_EQ(LastBody(), expected);
    EXPECT_FALSE(E().GetLastUpdateSuccess());
    EXPECT_EQ(E().GetCurrentUpdateErrorMessage(), "Server is busy");
    EXPECT_EQ(E().GetFailureCount(), 1);

    server.Queue(Doc("<gls><ts>20260102100030</ts></gls>"));
    ASSERT_TRUE(rig->Poll());
    // The failed poll kept the pushes and the status, so the retry sends the identical body; only
    // the success clears them.
    EXPECT_EQ(LastBody(), expected);
    EXPECT_EQ(E().SendUrls().Count(), 0);
    EXPECT_TRUE(E().WhatToSend().IsEmpty());
    EXPECT_EQ(E().GetFailureCount(), 0);

    server.Queue(Doc("<gls/>"));
    ASSERT_TRUE(rig->Poll());
    // After the success, only the new ts and the session id remain to send.
    EXPECT_EQ(LastBody(), "ts=20260102100030&PHPSESSID=" + QByteArray::fromStdString(kSid));
}

TEST_F(PollEngine, WhatIsQueuedWhileAPollRunsGoesWithTheNextOne)
{
    LogIn();
    E().SendUrls().AddSendUrl("http://site/a", "s1");
    // The delay keeps the poll on its way long enough for the changes below.
    server.SetDelayMs(300);
    server.Queue(Doc("<gls/>", LoginCookie()));
    E().UpdateTimerTimer();
    // Two requests: the login and this poll.
    ASSERT_TRUE(server.WaitForRequests(2));
    ASSERT_TRUE(E().IsUpdating());
    // While the poll is on its way: another push, and offline then online again.
    E().SendUrls().AddSendUrl("http://site/b", "s1");
    E().SetStatusOffline();
    E().SetStatusOnline();
    ASSERT_TRUE(rig->WaitIdle());
    // The running poll carried only push a; push b stays queued for the next one.
    EXPECT_TRUE(LastBody().startsWith("SUUrl0=http%3A%2F%2Fsite%2Fa&SUSid0=s1&SUCountVars=1&"));
    EXPECT_EQ(E().SendUrls().Count(), 1);
    EXPECT_EQ(E().GetPhpSessionId(), ""); // the login dropped meanwhile stays dropped

    server.SetDelayMs(0);
    server.Queue(Doc("<gls/>", LoginCookie()));
    ASSERT_TRUE(rig->Poll());
    // The next poll carries b and logs in again with status 1 and the credentials, with no ts or
    // session id.
    EXPECT_EQ(LastBody(),
              "SUUrl0=http%3A%2F%2Fsite%2Fb&SUSid0=s1&SUCountVars=1&SetOperatorStatus=1&user=demo&pass=" +
                  Digest("demo"));
    EXPECT_EQ(E().SendUrls().Count(), 0);
    EXPECT_TRUE(E().WhatToSend().IsEmpty());
}

TEST_F(PollEngine, ThreeFailuresInARowDropTheLoginButKeepTheSessions)
{
    LogIn(kSession);
    ASSERT_EQ(E().Sessions().GetCount(), 1);
    // The three polls below all fail, and the failure count climbs 1, 2, 3.
    server.Queue(TFakeHttpServer::Response(503, "down", {}, "Service Unavailable"));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(rig->Poll());
        EXPECT_EQ(E().GetFailureCount(), i);
    }
    // The third failure drops the login and returns to connecting, yet keeps the visitor sessions.
    EXPECT_EQ(E().GetOperatorStatus(), TOperatorStatus::ConnectingOnline);
    EXPECT_EQ(E().GetPhpSessionId(), "");
    EXPECT_EQ(E().Sessions().GetCount(), 1);
    server.Queue(Doc("<gls><setstatus>1</setstatus></gls>", LoginCookie()));
    ASSERT_TRUE(rig->Poll());
    EXPECT_EQ(LastBody(), "SetOperatorStatus=1&user=demo&pass=" + Digest("demo"));
    EXPECT_EQ(E().GetOperatorStatus(), TOperatorStatus::Online);
}

TEST_F(PollEngine, RepliesThatAreNotDocumentsClearTheLogin)
{
    struct Case
    {
        QByteArray reply;
        std::string message;
        int sessionsAfter;
    } cases[] = {
        {Doc("<error>Your login has expired</error>"), "Your login has expired", 0},
        // The server's message reaches the status bar as one line of at most 512 bytes.
        {Doc("<error>\n Session expired \r\n" + QByteArray(5000, 'x') + "</error>"), "Session expired", 0},
        {Doc("<error>" + QByteArray(100000, 'y') + "</error>"), std::string(512, 'y'), 0},
        {Doc("Warning: mysql_connect() <b>"), "Bad results reseived. Ignoring...", 0},
        {TFakeHttpServer::Response(200, ""), "Empty results received.", 0},
    };
    for (const auto &c : cases) {
        // Each case logs in again in the same rig, so it starts with one session and a fresh id.
        LogIn(kSession);
        ASSERT_EQ(E().Sessions().GetCount(), 1);
        // A new spy per case, so back() is this case's last message.
        QSignalSpy messages(&E(), &TConsoleEngine::StatusBarMessage);
        server.Queue(c.reply);
        ASSERT_TRUE(rig->Poll());
        EXPECT_EQ(E().GetCurrentUpdateErrorMessage(), c.message);
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.back().at(0).toString(), QString::fromStdString(c.message));
        EXPECT_FALSE(E().GetLastUpdateSuccess());
        EXPECT_EQ(E().Sessions().GetCount(), c.sessionsAfter);
        // These replies empty the sessions but do not count as failures.
        EXPECT_EQ(E().GetFailureCount(), 0);
        server.Queue(Doc("<gls/>"));
        ASSERT_TRUE(rig->Poll());
        const bool relogin = LastBody().contains("user=demo&pass=");
        // Every case except the empty reply drops the login, so the next poll sends the
        // credentials again.
        EXPECT_EQ(relogin, c.message != "Empty results received.") << c.message;
    }
}

TEST_F(PollEngine, BadNumbersAndHostileRepliesNeverStopThePolling)
{
    LogIn(kSession);
    const QByteArray replies[] = {
        Doc("<gls><setstatus>online</setstatus><ts>2026x</ts><ss><sn>s1<sid>s1</sid><visits>many</visits>"
            "<request>abc<id>-</id></request><chat><id>99999999999999</id></chat></sn></ss></gls>"),
        TFakeHttpServer::Response(200, "not zlib at all"),
        TFakeHttpServer::Response(200, Zlib("<gls><ss>").left(8)),
    };
    for (const QByteArray &reply : replies) {
        server.Queue(reply);
        ASSERT_TRUE(rig->Poll());
    }
    EXPECT_EQ(E().GetOperatorStatus(), TOperatorStatus::Online);
    // After all three, a normal reply with the cookie must succeed and give the one session again.
    server.Queue(Doc("<gls><ts>20260102100100</ts><ss>" + kSession + "</ss></gls>", LoginCookie()));
    ASSERT_TRUE(rig->Poll());
    EXPECT_TRUE(E().GetLastUpdateSuccess()) << E().GetCurrentUpdateErrorMessage();
    EXPECT_EQ(E().Sessions().GetCount(), 1);
}

TEST_F(PollEngine, TrafficIsCounted)
{
    const QByteArray body = Zlib("<gls><ss>" + kSession + "</ss></gls>");
    server.Queue(Doc("<gls><ss>" + kSession + "</ss></gls>", LoginCookie()));
    ASSERT_TRUE(rig->Poll());
    EXPECT_EQ(E().Sessions().GetCount(), 1);
    const uint32_t counted = rig->Statistic->GetSessionTraffic();
    // The counted traffic equals what the updater received. That is more than the compressed body
    // plus 32 bytes, so headers are counted too.
    EXPECT_EQ(counted, E().Updater().GetLastReceived());
    EXPECT_GT(counted, static_cast<uint32_t>(body.size()) + 32);
    server.Queue(Doc("<gls><ss>" + kSession + "</ss></gls>"));
    ASSERT_TRUE(rig->Poll());
    // A second poll adds to the count rather than replacing it.
    EXPECT_GT(rig->Statistic->GetSessionTraffic(), counted);
}

// The working folder may be writable by others (a console started in /tmp): a file there
// never replaces a reply. Only the file named by --test-input does, when it is a regular
// file.
TEST_F(PollEngine, OnlyTheTestInputFileGivenReplacesTheReply)
{
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(rig->Dir.path()));
    // Restores the working folder even when an ASSERT below returns early.
    struct TRestore
    {
        QString folder;
        ~TRestore() { QDir::setCurrent(folder); }
    } restore{cwd};
    const QByteArray fullDoc = Doc("<gls><ss>" + kSession + "</ss></gls>", LoginCookie());
    // named sits in the working folder; given is the file passed with the option. Both hold an
    // empty session list, so using either would clear the sessions.
    const QString named = rig->Dir.filePath(QStringLiteral("test-in.txt"));
    const QString given = rig->Dir.filePath(QStringLiteral("given.xml"));
    // An ASSERT inside the lambda only returns from the lambda, not from the test.
    auto write = [](const QString &name, const QByteArray &text) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    write(named, "<gls><ss/></gls>");
    write(given, "<gls><ss/></gls>");

    // Without the option: a regular file of that name is ignored, and so is a named pipe
    // (which used to block the poll's thread for good).
    server.Queue(fullDoc);
    ASSERT_TRUE(rig->Poll());
    // One session means the file in the working folder was ignored.
    EXPECT_EQ(E().Sessions().GetCount(), 1);
    ASSERT_TRUE(QFile::remove(named));
    // A pipe with no writer: opening it for reading would block.
    ASSERT_EQ(mkfifo(QFile::encodeName(named).constData(), 0600), 0);
    server.Queue(Doc("<gls><ss>" + kSession + "</ss></gls>"));
    ASSERT_TRUE(rig->Poll());
    EXPECT_TRUE(E().GetLastUpdateSuccess()) << E().GetCurrentUpdateErrorMessage();
    EXPECT_EQ(E().Sessions().GetCount(), 1);

    // With it: the file given replaces the reply; a named pipe given is refused at once
    // and the server's reply is used.
    E().SetTestInputFile(given);
    ASSERT_TRUE(rig->Poll());
    EXPECT_EQ(E().Sessions().GetCount(), 0);
    E().SetTestInputFile(named);
    ASSERT_TRUE(rig->Poll());
    // The pipe is refused without blocking, and the poll still ends with the session back.
    EXPECT_EQ(E().Sessions().GetCount(), 1);
}

TEST(PollTestInput, OnlyARegularFileWithinTheCapIsRead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("in.xml"));
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<gls/>");
    }
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        QString name;
        // cap is in bytes: the 6-byte "<gls/>" fits a cap of 6 and is refused with a cap of 5.
        size_t cap;
        std::string problem, text;
    } cases[] = {
        {file, 6, "", "<gls/>"},
        {file, 5, "larger than a reply may be", ""},
        {fifo, 100, "not a regular file", ""},
        {QStringLiteral("/dev/zero"), 100, "not a regular file", ""},
        {dir.path(), 100, "not a regular file", ""},
        {dir.filePath(QStringLiteral("missing")), 100, std::strerror(ENOENT), ""},
    };
    for (const auto &c : cases) {
        // "stale" shows the text is overwritten on success and emptied on every refusal.
        std::string text = "stale";
        EXPECT_EQ(ReadTestInput(c.name, c.cap, text), c.problem) << c.name.toStdString();
        EXPECT_EQ(text, c.text) << c.name.toStdString();
    }
}

// The peak resident memory since the last reset, in MiB.
long PeakMiB()
{
    // Linux only: VmHWM in /proc/self/status is given in kB and divided down to MiB. Returns -1
    // when the file or the line is missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    return -1;
}

void ResetPeak()
{
    // On Linux, writing "5" to clear_refs resets the peak resident size, so the next VmHWM reading
    // covers only what follows.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The replies of a hostile server that once took gigabytes and froze the window: each
// poll ends with a one-line message, the console's peak memory stays far below 300 MB
// (the peak of this test process, shown with the figures), and the next poll works.
TEST_F(PollEngine, HostileRepliesCostLittleMemoryAndThePollingGoesOn)
{
    LogIn(kSession);
    // 63 MiB of a single repeated byte compresses to a small reply, which must not be inflated
    // into a 63 MiB message.
    QByteArray hugeError = Zlib("<error>Login expired\n" + QByteArray(63 * 1024 * 1024, 'x') + "</error>");
    QByteArray manySessions;
    {
        QByteArray doc = "<gls><ts>20260102100000</ts><ss>";
        // A million sessions with hexadecimal ids, far more than the entry limit in the expected
        // message.
        for (int i = 0; i < 1000000; ++i) {
            const QByteArray id = QByteArray::number(i, 16);
            doc += "<sn>" + id + "<sid>" + id + "</sid><ip>1</ip></sn>";
        }
        manySessions = Zlib(doc + "</ss></gls>");
    }
    const struct
    {
        const char *name;
        std::function<void()> serve;
        std::string message;
    } cases[] = {
        {"60 MiB HTTP 500 body", [&] { server.SetStreamedBody(500, 60 * 1024 * 1024, "Internal error"); },
         "Internal error"},
        {"63 MiB error text in a small zlib reply",
         [&] { server.Queue(TFakeHttpServer::Response(200, hugeError)); }, "Login expired"},
        {"a million tiny sessions in a small zlib reply",
         [&] { server.Queue(TFakeHttpServer::Response(200, manySessions)); },
         "Part of the server's reply was ignored: more than 20000 entries in one list."},
    };
    for (const auto &c : cases) {
        // Each case prepares its reply before the peak is reset, so building it is not counted.
        c.serve();
        ResetPeak();
        const long before = PeakMiB();
        ASSERT_TRUE(rig->Poll(60000)) << c.name;
        const long peak = PeakMiB();
        std::printf("%s: peak RSS %ld MiB (%ld MiB before the poll)\n", c.name, peak, before);
#ifndef __SANITIZE_ADDRESS__
        // The 300 MiB limit is checked only without the address sanitizer.
        EXPECT_LT(peak, 300) << c.name; // the sanitizers' shadow memory and quarantine count too
#endif
        EXPECT_EQ(E().GetCurrentUpdateErrorMessage(), c.message) << c.name;
        // However many entries the reply had, at most kMaxDocumentSessions sessions are kept.
        EXPECT_LE(E().Sessions().GetCount(), kMaxDocumentSessions);

        // Turns the streamed body off, so the next reply comes from the queue.
        server.SetStreamedBody(0, 0, {});
        server.Queue(Doc("<gls><ts>20260102100100</ts><ss>" + kSession + "</ss></gls>", LoginCookie()));
        ASSERT_TRUE(rig->Poll()) << c.name;
        EXPECT_TRUE(E().GetLastUpdateSuccess()) << c.name << ": " << E().GetCurrentUpdateErrorMessage();
        EXPECT_EQ(E().Sessions().GetCount(), 1) << c.name;
    }
}

TEST_F(PollEngine, StatusTransitions)
{
    LogIn(kSession);
    QSignalSpy changes(&E(), &TConsoleEngine::StatusChanged);
    E().SetStatusInvisible();
    EXPECT_EQ(E().GetOperatorStatus(), TOperatorStatus::Invisible);
    EXPECT_EQ(E().GetPhpSessionId(), kSid);
    // The new status waits in what the next poll sends.
    EXPECT_EQ(E().WhatToSend().Get("SetOperatorStatus"), "2");

    // Offline empties the list at once and looks successful before the server answers.
    server.Queue(TFakeHttpServer::Response(500, "x"));
    // A failed poll first, so the flag is false before going offline and the change to true is
    // visible.
    ASSERT_TRUE(rig->Poll());
    EXPECT_FALSE(E().GetLastUpdateSuccess());
    QSignalSpy messages(&E(), &TConsoleEngine::StatusBarMessage);
    E().SetStatusOffline();
    EXPECT_EQ(E().GetOperatorStatus(), TOperatorStatus::Offline);
    EXPECT_EQ(E().Sessions().GetCount(), 0);
    EXPECT_TRUE(E().GetLastUpdateSuccess());
    EXPECT_EQ(E().GetFailureCount(), 0);
    ASSERT_EQ(messages.size(), 1);
    // Going offline shows exactly one, empty, status bar message.
    EXPECT_TRUE(messages[0].at(0).toString().isEmpty());
    EXPECT_EQ(E().GetPhpSessionId(), kSid); // the login is cleared when leaving offline

    E().SetStatusOnline();
    EXPECT_EQ(E().GetPhpSessionId(), "");
    // One change each for invisible, offline and online.
    EXPECT_EQ(changes.size(), 3);
    // Coming online schedules a prompt 250 ms poll to log in.
    EXPECT_EQ(E().GetUpdateTimerInterval(), 250);

    // The numbers of the wire and the settings file, the captions and the pictures.
    struct Caption
    {
        int code;
        const char *caption;
        TStatusGraphic graphic;
        // The connecting codes -1 and -2 send 1 and 2, the statuses they are connecting to.
        int sent; // what "SetOperatorStatus" carries for it
    } captions[] = {
        {0, "Offline", TStatusGraphic::Offline, 0},        {1, "Online", TStatusGraphic::Online, 1},
        {2, "Invisible", TStatusGraphic::Invisible, 2},    {-1, "Connecting...", TStatusGraphic::Offline, 1},
        {-2, "Connecting...", TStatusGraphic::Offline, 2},
    };
    for (const auto &c : captions) {
        const std::optional<TOperatorStatus> status = StatusFromCode(c.code);
        ASSERT_TRUE(status) << c.code;
        EXPECT_EQ(GetStatusCaption(*status), c.caption);
        EXPECT_EQ(GetStatusGraphic(*status), c.graphic);
        EXPECT_EQ(StatusCode(*status), c.sent);
    }
    // Out-of-range codes, including one just past INT32_MAX, which is why the codes are int64_t.
    for (const int64_t code : {int64_t(3), int64_t(7), int64_t(-3), int64_t(INT32_MAX) + 1})
        EXPECT_FALSE(StatusFromCode(code)) << code;
}

TEST_F(PollEngine, GoingOfflineHandsOpenChatWindowsTheirChats)
{
    // Only the offline hand-over and the clearing of the session details are recorded; the other
    // callbacks are empty.
    struct TWindows : TChatWindowListener, TSessionViewListener
    {
        std::set<std::string> open;
        std::vector<std::pair<std::string, TChatSnapshot>> handedOver;
        int detailsCleared = 0;
        bool HasChatForm(const TSession &s) override { return open.count(s.SessionId) != 0; }
        void CreateChatForm(TSession &, int, const std::string &) override {}
        void UpdateChatForm(TSession &) override {}
        void SetChatFormNewMessage(TSession &, bool) override {}
        void SetChatFormOffline(const std::string &id, const std::string &caption,
                                const TChatSnapshot &chat) override
        {
            handedOver.emplace_back(id + "|" + caption, chat);
        }
        void FillSessionFields() override { ++detailsCleared; }
        void UpdateSessionsTree() override {}
    } windows;
    // The casts choose the Subscribe overload for each listener interface.
    E().Dispatcher().Subscribe(static_cast<TChatWindowListener &>(windows));
    E().Dispatcher().Subscribe(static_cast<TSessionViewListener &>(windows));
    LogIn(kSession);
    ASSERT_EQ(E().State().CurrentSessionId, "s1");
    TSession &session = E().Sessions().GetSession(0);
    CreateNewChat(session, *rig->Settings, *rig->Statistic).ChatId = 9;
    session.AddChatAuthor("0", "Ann");
    session.AddChatPhrase("0", "Hello", "20260102100001");
    // Only s1 has an open window, so only s1's chat is handed over.
    windows.open = {"s1"};

    E().SetStatusOffline();
    EXPECT_EQ(E().Sessions().GetCount(), 0);
    ASSERT_EQ(windows.handedOver.size(), 1u);
    // The caption is the chat author's name followed by "(Offline)".
    EXPECT_EQ(windows.handedOver[0].first, "s1|Ann(Offline)");
    EXPECT_EQ(windows.handedOver[0].second.ChatId, 9);
    ASSERT_EQ(windows.handedOver[0].second.Lines.size(), 1u);
    EXPECT_EQ(windows.handedOver[0].second.Lines[0].Text, "Hello");
    EXPECT_EQ(windows.detailsCleared, 1);
    EXPECT_FALSE(E().State().CurrentSessionId.has_value());
    // Unsubscribed before windows goes out of scope.
    E().Dispatcher().Unsubscribe(static_cast<TChatWindowListener &>(windows));
    E().Dispatcher().Unsubscribe(static_cast<TSessionViewListener &>(windows));
}

TEST_F(PollEngine, TimerIntervals)
{
    // Created with an immediate poll pending.
    EXPECT_EQ(E().GetUpdateTimerInterval(), 250);
    // The pending immediate poll does not count as an active timer.
    EXPECT_FALSE(E().IsUpdateTimerActive());
    LogIn(kSession);
    EXPECT_EQ(E().GetUpdateTimerInterval(), 15000);

    rig->Settings->RefreshInterval = 30;
    struct Case
    {
        int n, ms;
    } cases[] = {{0, 30000}, {7, 7000}, {999, 999000}, {1000, 1000}, {15000, 15000}};
    // 0 uses RefreshInterval in seconds, 1 to 999 are seconds, and 1000 or more are milliseconds.
    // For example, 7 gives 7000 and 1000 gives 1000.
    for (const auto &c : cases) {
        E().SetUpdateTimerInterval(c.n);
        EXPECT_EQ(E().GetUpdateTimerInterval(), c.ms) << c.n;
    }
    rig->Settings->RefreshInterval = 0; // never loaded: no 0 ms poll storm
    E().SetUpdateTimerInterval(0);
    // With RefreshInterval at 0, the 0 case falls back to 15000.
    EXPECT_EQ(E().GetUpdateTimerInterval(), 15000);
    rig->Settings->RefreshInterval = 30;
    // A forced update sets 250 ms, and a later SetUpdateTimerInterval(7) does not override it.
    E().RequestForceUpdate();
    EXPECT_EQ(E().GetUpdateTimerInterval(), 250);
    E().SetUpdateTimerInterval(7);
    EXPECT_EQ(E().GetUpdateTimerInterval(), 250);

    // A session with a chat object polls every 7 seconds.
    TSession &session = E().Sessions().GetSession(0);
    CreateNewChat(session, *rig->Settings, *rig->Statistic);
    session.GetChat()->ChatId = 5;
    server.Queue(
        Doc("<gls><ss>" + kSession.left(kSession.size() - 5) + "<chat><id>5</id></chat></sn></ss></gls>"));
    ASSERT_TRUE(rig->Poll());
    // 7000 while a session has a chat. A reply without sessions then returns to the 30-second
    // refresh.
    EXPECT_EQ(E().GetUpdateTimerInterval(), 7000);
    server.Queue(Doc("<gls/>"));
    ASSERT_TRUE(rig->Poll());
    EXPECT_EQ(E().GetUpdateTimerInterval(), 30000);
}

TEST_F(PollEngine, TicksDuringAPollMakeExactlyOneFollowUp)
{
    LogIn();
    // ReadTimeout is in seconds.
    rig->Settings->ReadTimeout = 1; // the silent server holds each poll for a second
    server.SetSilent(true);
    E().UpdateTimerTimer();
    ASSERT_TRUE(server.WaitForRequests(2));
    EXPECT_TRUE(E().IsUpdating());
    E().UpdateTimerTimer();
    E().UpdateTimerTimer();
    E().RequestForceUpdate();
    // The two ticks and the forced update together leave a single follow-up request flag.
    EXPECT_TRUE(E().IsPollRequestedWhileBusy());
    EXPECT_EQ(E().GetUpdateTimerInterval(), 15000); // the running poll re-arms it

    // The silent server times out the running poll; its end starts the follow-up at once.
    server.SetSilent(false);
    server.Queue(Doc("<gls/>"));
    // The third request is the one follow-up, despite three triggers during the poll.
    ASSERT_TRUE(server.WaitForRequests(3, 15000));
    ASSERT_TRUE(rig->WaitIdle(15000));
    EXPECT_EQ(server.Requests().size(), 3);
    EXPECT_FALSE(E().IsPollRequestedWhileBusy());
    EXPECT_EQ(E().GetUpdateTimerInterval(), 15000);

    // Refresh during a poll: 250 ms once it ends.
    server.SetSilent(true);
    E().UpdateTimerTimer();
    ASSERT_TRUE(server.WaitForRequests(4));
    E().RequestForceUpdate();
    EXPECT_EQ(E().GetUpdateTimerInterval(), 15000);
    server.SetSilent(false);
    ASSERT_TRUE(rig->WaitIdle(15000));
    // A refresh during a poll only shortens the interval to 250 ms after the poll ends; no extra
    // request starts at once, so the count stays 4.
    EXPECT_EQ(E().GetUpdateTimerInterval(), 250);
    EXPECT_EQ(server.Requests().size(), 4);
}

TEST_F(PollEngine, ShutdownAbortsARunningPollWithoutItsEnd)
{
    LogIn();
    server.SetSilent(true);
    QSignalSpy finished(&E(), &TConsoleEngine::UpdateFinished);
    // Start makes the timer active, so the test can check that shutdown stops it.
    E().Start();
    E().UpdateTimerTimer();
    ASSERT_TRUE(server.WaitForRequests(2));
    E().DisableTimers();
    E().TerminateThreads();
    EXPECT_FALSE(E().IsUpdateTimerActive());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The aborted poll emits no UpdateFinished.
    EXPECT_EQ(finished.size(), 0);
    rig.reset(); // destroying the engine after that is quiet
}

TEST_F(PollEngine, TheLastReplyIsReleasedBeforeTheNextOneIsReceived)
{
    // Two replies of a large site are never held at once: while the next poll waits
    // for its reply, neither the reader nor the poll's parser holds the last one.
    LogIn(kSession);
    ASSERT_EQ(E().Sessions().GetCount(), 1);
    // A weak_ptr watches the last parsed reply without keeping it alive.
    const std::weak_ptr<const TParsedReply> last = E().Updater().GetParser().Reply();
    ASSERT_FALSE(last.expired());
    server.SetSilent(true);
    E().UpdateTimerTimer();
    ASSERT_TRUE(server.WaitForRequests(2));
    EXPECT_TRUE(last.expired());
    EXPECT_EQ(E().Sessions().GetCount(), 1); // the sessions stay
    // Ends the poll held by the silent server.
    E().TerminateThreads();
}

TEST_F(PollEngine, NoPollStartsOnceTheConsoleShutsDown)
{
    LogIn();
    // The console closes right after a poll that had a tick during it has ended, with
    // the updater idle: the follow-up that poll asked for must not start.
    server.SetDelayMs(300);
    server.Queue(Doc("<gls/>"));
    // Shuts the console down the moment the updater goes idle, before the follow-up asked for
    // could start.
    QObject::connect(&E().Updater(), &TGlsHttpUpdater::Idle, &E(), [this] {
        E().DisableTimers();
        E().TerminateThreads();
    });
    E().UpdateTimerTimer();
    ASSERT_TRUE(server.WaitForRequests(2));
    // This tick lands while the poll runs and asks for a follow-up.
    E().UpdateTimerTimer();
    EXPECT_TRUE(E().IsPollRequestedWhileBusy());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !E().IsUpdating(); }, 5000));
    QTest::qWait(300);      // time for a follow-up to reach the server
    E().UpdateTimerTimer(); // a late tick
    E().RequestForceUpdate();
    QTest::qWait(300);
    // Only the login and the one poll reached the server: neither the follow-up, the late tick nor
    // the forced update started another.
    EXPECT_EQ(server.Requests().size(), 2);
    EXPECT_FALSE(E().IsUpdating());
    rig.reset();
}

} // namespace
