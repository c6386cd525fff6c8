// SPDX-License-Identifier: GPL-3.0-or-later
// The chat commands: the phrase as the server gets it, the reply's time stamp, the
// transcript's success, and lines that travel one at a time in the order they were said.
#include "chat/charsetclass.h"
#include "core/exchange/poll_fake_server.h"
#include "exchange/chatsender.h"
#include "exchange/pollrequest.h"
#include "util/md5.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The file is a name line, then 11 blank incoming lines, then 0xE0 zero items followed by C1. This
// gives an outgoing table whose only non-zero entry is 0xE0 → 0xC1.
TEST(ChatPhrase, LinesAreConvertedEncodedAndJoined)
{
    QTemporaryDir dir;
    {
        // Outgoing table: byte 0xE0 (a small Cyrillic a) goes out as 0xC1.
        QFile file(QDir(dir.path()).filePath(QStringLiteral("test.chr")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        std::string content = "Test set\n";
        for (int i = 0; i < 11; ++i)
            content += "\n";
        for (int i = 0; i < 0xE0; ++i)
            content += "0,";
        content += "C1,\n";
        file.write(content.c_str());
    }
    TCharSetList charSets;
    charSets.CreateListOfCharSets(dir.path());
    // The list holds the "None" entry plus test.chr.
    ASSERT_EQ(charSets.GetCount(), 2);

    // For set 0, 0xE0 encodes as 1040 + (224 − 192) = &#1072;. Set 1 first turns it into 0xC1, so
    // it becomes 1040 + (193 − 192) = &#1041;. A blank line in the middle is kept as an extra <br
    // />.
    struct TCase
    {
        std::vector<std::string> lines;
        int charSet;
        std::string phrase;
    } cases[] = {
        {{"Hi", "How are you?"}, 0, "Hi<br />How&nbsp;are&nbsp;you?"},
        {{"Hi", ""}, 0, "Hi"}, // a trailing line break adds no empty line
        {{"a", "", "b"}, 0, "a<br /><br />b"},
        {{"\xE0"}, 0, "&#1072;"},
        {{"\xE0"}, 1, "&#1041;"}, // converted for sending first, then encoded
        {{"x<y & \"z\""}, 0, "x&lt;y&nbsp;&amp;&nbsp;&quot;z&quot;"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(BuildPhrase(c.lines, charSets, c.charSet), c.phrase) << c.phrase;
}

TEST(ChatPhrase, BlankInputAndReplies)
{
    EXPECT_TRUE(IsPhraseInputBlank(""));
    // Spaces, CR, LF and tabs alone count as blank, while any other character such as '.' does
    // not.
    EXPECT_TRUE(IsPhraseInputBlank("  \n\r\n\t "));
    EXPECT_FALSE(IsPhraseInputBlank(" . "));

    // In each case shown, a longer reply gives its trailing 14 characters, and a shorter reply
    // comes back whole.
    EXPECT_EQ(TimestampOfReply("ok20060307101500"), "20060307101500");
    EXPECT_EQ(TimestampOfReply("code=A1&ts=20060307101500"), "20060307101500");
    EXPECT_EQ(TimestampOfReply("short"), "short");
    // 0xE1 with the top bit cleared is 0x61, which is 'a'.
    EXPECT_EQ(ReplyText(QByteArray("a\xE1z")), "aaz"); // top bit cleared

    // Success means the text "code=A1" appears anywhere in the reply.
    EXPECT_TRUE(IsTranscriptSent("result: code=A1; mail queued"));
    EXPECT_FALSE(IsTranscriptSent(""));
    EXPECT_FALSE(IsTranscriptSent("code=E2"));

    // Spaces become %20 in both the name and the address, and an empty address gives no URL at
    // all.
    EXPECT_EQ(MailtoUrl("John Smith", "john smith@example.com"),
              "mailto:John%20Smith%20<john%20smith@example.com>");
    EXPECT_EQ(MailtoUrl("John Smith", ""), "");
}

// A sender wired to the fake server with the console's own request settings.
struct TSenderRig
{
    TFakeHttpServer server;
    TCookieStore cookies;
    // The HTTP client shares the rig's cookie store.
    THttpClient http{&cookies};
    TRequestSettings settings;
    std::string phpSessionId = "abc123";
    std::unique_ptr<TChatSender> sender;
    std::vector<std::string> sent; // phrase + "@" + time stamp
    // Each entry holds the tickets that one OnPhraseFailed call reported.
    std::vector<std::vector<uint64_t>> failed;

    TSenderRig()
    {
        // All requests go to the fake server's base URL.
        settings.ServerName = server.Base().toStdString();
        settings.OperatorLogin = "op";
        settings.OperatorPasswordDigest = MD5DigestToStr(MD5String("pw"));
        settings.ReadTimeout = 5;
        // The channel builds each request, adds the operator login and the session id to it, and
        // posts it through the shared client.
        TCommandChannel channel;
        channel.MakeRequest = [this](const std::string &page, TStringList vars) {
            return MakeCommandRequest(page, std::move(vars), phpSessionId, settings);
        };
        channel.AddLoginVars = [this](TStringList &vars) {
            AddCommandLoginVars(vars, phpSessionId, settings);
        };
        channel.Post = [this](const THttpRequest &r, std::function<void(const THttpResult &)> done) {
            http.Post(r, std::move(done));
        };
        sender = std::make_unique<TChatSender>(channel);
        sender->OnPhraseSent = [this](const std::string &, const std::string &phrase, const std::string &ts) {
            sent.push_back(phrase + "@" + ts);
        };
        sender->OnPhraseFailed = [this](const std::string &, const std::vector<uint64_t> &tickets) {
            failed.push_back(tickets);
        };
    }
    // Runs the Qt event loop in 10 ms slices until done() holds or the time runs out. It checks
    // done() once more at the end, so a success in the last slice still counts.
    bool WaitFor(const std::function<bool()> &done, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
};

TEST(ChatSender, SaysAPhraseWithTheFormVariablesAndFilesItUnderTheReplysTime)
{
    TSenderRig rig;
    // The reply's trailing 14-digit stamp becomes the time under which the phrase is filed.
    rig.server.Queue(TFakeHttpServer::Response(200, "ok20060307101500"));
    rig.sender->SayPhrase("s1", 42, "Hi<br />How&nbsp;are&nbsp;you?");
    ASSERT_TRUE(rig.WaitFor([&] { return !rig.sent.empty(); }));
    EXPECT_EQ(rig.sent[0], "Hi<br />How&nbsp;are&nbsp;you?@20060307101500");
    ASSERT_EQ(rig.server.Requests().size(), 1);
    const TFakeRequest &request = rig.server.Requests()[0];
    EXPECT_EQ(request.Target, "/op/sayphrase.php");
    // The body is form-encoded, so "<" becomes %3C and "&" becomes %26. The login variables user,
    // pass and PHPSESSID come after chatid and phrase.
    EXPECT_EQ(request.Body, "chatid=42&phrase=Hi%3Cbr+%2F%3EHow%26nbsp%3Bare%26nbsp%3Byou%3F&user=op&pass=" +
                                QByteArray::fromStdString(PasswordDigest("pw")) + "&PHPSESSID=abc123");
    // Nothing stays pending once the reply has arrived.
    EXPECT_EQ(rig.sender->PendingCount("s1"), 0);
}

TEST(ChatSender, QuickSendsGoOneAtATimeInOrderOnceEach)
{
    TSenderRig rig;
    // The 150 ms server delay keeps the first request open while the other two are queued.
    rig.server.SetDelayMs(150);
    rig.server.Queue(TFakeHttpServer::Response(200, "20060307101500"));
    rig.server.Queue(TFakeHttpServer::Response(200, "20060307101501"));
    rig.server.Queue(TFakeHttpServer::Response(200, "20060307101502"));
    rig.sender->SayPhrase("s1", 7, "one");
    rig.sender->SayPhrase("s1", 7, "two");
    rig.sender->SayPhrase("s1", 7, "three");
    // All three lines count as pending straight after they are said.
    EXPECT_EQ(rig.sender->PendingCount("s1"), 3);
    // The second line leaves only once the first has been answered.
    ASSERT_TRUE(rig.server.WaitForRequests(1));
    // After 50 ms more of event processing the server still has only one request, so the next line
    // waits for the answer to the first.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(rig.server.Requests().size(), 1);
    ASSERT_TRUE(rig.WaitFor([&] { return rig.sent.size() == 3; }));
    EXPECT_EQ(rig.sent,
              (std::vector<std::string>{"one@20060307101500", "two@20060307101501", "three@20060307101502"}));
    ASSERT_EQ(rig.server.Requests().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rig.server.Requests()[i].Body.contains(QByteArray("phrase=") + (i == 0   ? "one"
                                                                                    : i == 1 ? "two"
                                                                                             : "three")));
}

TEST(ChatSender, AFailedLineTakesTheLinesBehindItBack)
{
    TSenderRig rig;
    rig.server.SetDelayMs(100);
    // A 500 reply makes the first line fail.
    rig.server.Queue(TFakeHttpServer::Response(500, "boom", {}, "Internal Server Error"));
    const uint64_t first = rig.sender->SayPhrase("s1", 7, "one");
    const uint64_t second = rig.sender->SayPhrase("s1", 7, "two");
    ASSERT_TRUE(rig.WaitFor([&] { return !rig.failed.empty(); }));
    // The failure reports the failed line and every line queued behind it, in the order they were
    // said.
    EXPECT_EQ(rig.failed[0], (std::vector<uint64_t>{first, second}));
    EXPECT_TRUE(rig.sent.empty());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    // Only the first line was ever posted.
    EXPECT_EQ(rig.server.Requests().size(), 1); // "two" never left
    EXPECT_EQ(rig.sender->PendingCount("s1"), 0);
}

TEST(ChatSender, TranscriptSuccessIsCodeA1AnywhereAndAFailedPostIsAFailure)
{
    struct TCase
    {
        QByteArray response;
        bool sent;
    } cases[] = {
        {TFakeHttpServer::Response(200, "<p>status code=A1 ok</p>"), true},
        {TFakeHttpServer::Response(200, "code=E2"), false},
        {TFakeHttpServer::Response(200, ""), false},
        {TFakeHttpServer::Response(500, "code=A1", {}, "Error"), false},
    };
    for (const TCase &c : cases) {
        TSenderRig rig;
        rig.server.Queue(c.response);
        std::optional<bool> result;
        rig.sender->SendTranscript(9, [&](bool sent, const std::string &) { result = sent; });
        ASSERT_TRUE(rig.WaitFor([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.sent) << c.response.constData();
        EXPECT_EQ(rig.server.Requests()[0].Target, "/op/sendchat.php");
        // The transcript request carries chatid and then the login variables.
        EXPECT_TRUE(rig.server.Requests()[0].Body.startsWith("chatid=9&user=op&pass="));
    }
}

} // namespace
