// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's commands on a channel whose requests the test answers itself: what
// each command sends, what its outcome does to the session and the windows, and that a
// command's completion is handled once, is not sent twice, and outlives neither the
// session nor the commands.
#include "exchange/consolestate.h"
#include "exchange/csendurls.h"
#include "exchange/operatorcommands.h"
#include "model/sessions.h"
#include "storage/accountstore.h"
#include "storage/cpushurls.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "support/manualclock.h"
#include "util/datetime.h"
#include "util/utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

namespace {

// Requests posted, waiting for the test's answer.
struct THeldServer
{
    struct TPending
    {
        // The request as it was posted, kept beside its completion so Answer can hand the reply
        // back to the command that sent it.
        THttpRequest Request;
        std::function<void(const THttpResult &)> Done;
    };
    // Answer always takes the front, so replies arrive in the order the requests were posted.
    // Posted keeps every request ever sent and is never trimmed, so tests can count sends after
    // answering.
    std::deque<TPending> Pending;
    std::vector<THttpRequest> Posted;
    // Read at each AddLoginVars call through the captured this, so a test that changes it before a
    // command changes what that command sends.
    std::string PhpSessionId = "sid42";

    // All three callbacks capture this, so the THeldServer must outlive the channel. In
    // TCommandsRig, Server is declared before Commands and is therefore destroyed after it.
    TCommandChannel Channel()
    {
        TCommandChannel channel;
        channel.MakeRequest = [](const std::string &page, TStringList vars) {
            THttpRequest r;
            r.Url = "http://server" + page;
            r.Vars = std::move(vars);
            return r;
        };
        // Appended after the command's own variables, which is why every expected list ends with
        // user, pass and PHPSESSID in this order.
        channel.AddLoginVars = [this](TStringList &vars) {
            vars.push_back("user=op");
            vars.push_back("pass=0123456789abcdef0123456789abcdef");
            vars.push_back("PHPSESSID=" + PhpSessionId);
        };
        // Nothing is answered here. The request is recorded twice: once for counting and once,
        // with its completion, for Answer.
        channel.Post = [this](const THttpRequest &r, std::function<void(const THttpResult &)> done) {
            Posted.push_back(r);
            Pending.push_back({r, std::move(done)});
        };
        return channel;
    }
    static THttpResult Result(int status, const std::string &body)
    {
        THttpResult result;
        // Status 0 maps to TransportError, below 300 to Ok, and anything else to HttpError. For
        // example, 200 gives Ok and 403 or 500 gives HttpError. The body is set in every case.
        result.Kind = status == 0 ? THttpResult::TKind::TransportError
                                  : (status < 300 ? THttpResult::TKind::Ok : THttpResult::TKind::HttpError);
        result.HttpStatus = status;
        result.Body = QByteArray::fromStdString(body);
        return result;
    }
    // Answers the oldest waiting request (status 0: no connection).
    void Answer(int status, const std::string &body = "code=A1")
    {
        // Pending must not be empty, since front() on an empty deque is undefined. The entry is
        // popped before Done runs, so a completion that posts again queues behind it without
        // invalidating p.
        TPending p = std::move(Pending.front());
        Pending.pop_front();
        p.Done(Result(status, body));
    }
};

// Each test builds a fresh rig, so counters and recorded texts start empty. The context holds
// references into these members, and Commands is declared last so it is destroyed first.
struct TCommandsRig
{
    QTemporaryDir Dir;
    // Fixed time, so the phrase timestamps expected in the invitation test are deterministic.
    TManualClock Clock{TDateTime::FromParts(2026, 3, 13, 10, 0, 0)};
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TStatistic> Statistic;
    TSessionList Sessions;
    TConsoleState State;
    TSendUrlList SendUrls;
    TPushUrlList Presets;
    THeldServer Server;
    // Counts calls of the context's update callback, which the commands use to ask for an early
    // poll.
    int ForcedUpdates = 0;
    // Each callback's text or id, in the order the commands produced them.
    std::vector<std::string> StatusBar, Information, Answered;
    struct TOpened
    {
        std::string SessionId, Caption;
        bool NewMessage;
    };
    std::vector<TOpened> Opened;
    std::unique_ptr<TOperatorCommands> Commands;

    // The callbacks are assigned after construction but before any command runs, so every outcome
    // in a test reaches them.
    TCommandsRig()
    {
        Settings =
            std::make_unique<TSettings>(Dir.filePath(QStringLiteral("config.ini")), "MainSettings",
                                        TAccountStore::OpenFile(Dir.filePath(QStringLiteral("account.ini"))));
        Settings->SetOperatorLogin("op");
        Statistic = std::make_unique<TStatistic>(Dir.filePath(QStringLiteral("stats.ini")), Clock);
        Presets.Add(std::make_unique<TPushUrl>("Prices", "http://site/prices"));
        Presets.Add(std::make_unique<TPushUrl>("Contact", " http://site/contact "));
        TOperatorCommandsContext context{Sessions, State,           SendUrls, *Settings,
                                         Clock,    Statistic.get(), &Presets, [this] { ++ForcedUpdates; }};
        Commands = std::make_unique<TOperatorCommands>(context, Server.Channel());
        Commands->SetStatusBarMessage = [this](const std::string &t) { StatusBar.push_back(t); };
        Commands->ShowInformation = [this](const std::string &t) { Information.push_back(t); };
        Commands->RequestAnswered = [this](const std::string &id) { Answered.push_back(id); };
        Commands->OpenChatWindow = [this](TSession &s, const std::string &caption, bool newMessage) {
            Opened.push_back({s.SessionId, caption, newMessage});
        };
    }
    // Gives every session the same Ip, which the confirmation test reads back. With current set,
    // commands that take no session id act on this session.
    TSession &Add(const std::string &sid, bool current = true)
    {
        auto session = std::make_unique<TSession>(sid);
        session->Ip = "192.0.2.7";
        TSession &s = Sessions.GetSession(Sessions.Add(std::move(session)));
        if (current)
            State.CurrentSessionId = sid;
        return s;
    }
    // Requires at least one posted request; returns the variables of the most recent one.
    std::vector<std::string> LastVars() const { return Server.Posted.back().Vars; }
};

// The exact pass variable that AddLoginVars appends.
const std::string kPass = "pass=0123456789abcdef0123456789abcdef";

TEST(OperatorCommands, AcceptSendsTheFourVariablesAndReportsItsOutcome)
{
    struct TCase
    {
        int status;
        std::string body;
        std::string phpSessionId;
        int forced;
        std::string statusBar; // empty: nothing shown
    } cases[] = {
        {200, "code=A1", "sid42", 1, ""},
        {200, "code=A1", "", 1, ""}, // PHPSESSID goes out even when empty
        {500, "Internal error", "sid42", 0, "Cannot accept chat: Internal error"},
        {0, "", "sid42", 0, "Cannot accept chat: Can't connect to remote server!"},
    };
    // A new rig per case, so the counts of posts, updates and status texts are per case.
    for (const TCase &c : cases) {
        TCommandsRig rig;
        rig.Server.PhpSessionId = c.phpSessionId;
        rig.Add("s1");
        // false means no confirmation is asked, so the request is posted at once.
        rig.Commands->AcceptChat("s1", false);
        ASSERT_EQ(rig.Server.Posted.size(), 1u);
        EXPECT_EQ(rig.Server.Posted[0].Url, "http://server/op/accept.php");
        EXPECT_EQ(rig.LastVars(),
                  (TStringList{"session=s1", "user=op", kPass, "PHPSESSID=" + c.phpSessionId}));
        EXPECT_EQ(rig.ForcedUpdates, 0) << "nothing happens before the reply";
        rig.Server.Answer(c.status, c.body);
        EXPECT_EQ(rig.ForcedUpdates, c.forced) << c.status;
        EXPECT_EQ(rig.StatusBar,
                  c.statusBar.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.statusBar});
        // Holds even after a successful reply: accepting does not create the chat itself.
        EXPECT_FALSE(rig.Sessions.GetSessionById("s1")->IsChatPresent())
            << "the next update reports the chat";
        // Whatever the outcome, a replied accept is no longer in flight, so the operator can
        // accept again.
        EXPECT_FALSE(rig.Commands->IsAcceptOnItsWay("s1"));
    }
}

TEST(OperatorCommands, AcceptWithConfirmationGoesOnlyOnYesWhileTheVisitorIsThere)
{
    struct TCase
    {
        // Yes posts and is answered. No is answered without a post. Cancel does neither. Yes after
        // the visitor has gone posts nothing and is not counted as answered.
        TAcceptAnswer answer;
        bool visitorLeaves;
        size_t posted;
        size_t answered;
    } cases[] = {
        {TAcceptAnswer::Yes, false, 1, 1},
        {TAcceptAnswer::No, false, 0, 1},
        {TAcceptAnswer::Cancel, false, 0, 0}, // the countdown ran out: nobody answered
        {TAcceptAnswer::Yes, true, 0, 0},
    };
    for (const TCase &c : cases) {
        TCommandsRig rig;
        rig.Add("s1");
        // Keeps the completion handed to ConfirmAccept, so the test decides when and how often the
        // operator answers.
        std::function<void(TAcceptAnswer)> answer;
        std::string askedIp;
        rig.Commands->ConfirmAccept = [&](const TSession &s, std::function<void(TAcceptAnswer)> a) {
            askedIp = s.Ip;
            answer = std::move(a);
        };
        rig.Commands->AcceptChat("s1", true);
        ASSERT_TRUE(answer);
        EXPECT_EQ(askedIp, "192.0.2.7");
        EXPECT_TRUE(rig.Server.Posted.empty()) << "nothing leaves while the operator reads";
        // Index 0 is the only session, s1.
        if (c.visitorLeaves)
            rig.Sessions.Delete(0);
        answer(c.answer);
        answer(c.answer); // a second answer is ignored
        EXPECT_EQ(rig.Server.Posted.size(), c.posted);
        EXPECT_EQ(rig.Answered.size(), c.answered);
    }
}

// Two accepts and two invitations for s1 must give exactly one post of each kind, because the
// one-argument invitation also targets the current session s1.
TEST(OperatorCommands, ACommandOnItsWayIsNotSentTwiceAndEndsOnce)
{
    TCommandsRig rig;
    rig.Add("s1");
    rig.Commands->AcceptChat("s1", false);
    rig.Commands->AcceptChat("s1", false);
    rig.Commands->actInviteForChatExecute("Hello");
    rig.Commands->actInviteForChatExecute("s1", "Hello");
    ASSERT_EQ(rig.Server.Posted.size(), 2u) << "one accept and one invitation";
    EXPECT_TRUE(rig.Commands->IsAcceptOnItsWay("s1"));
    EXPECT_TRUE(rig.Commands->IsInvitationOnItsWay("s1"));

    // The network layer reporting one request twice must not act twice.
    THeldServer::TPending accept = rig.Server.Pending.front();
    rig.Server.Answer(200);
    // A late 500 after the success must neither show an error nor force a second update.
    accept.Done(THeldServer::Result(500, "late"));
    EXPECT_EQ(rig.ForcedUpdates, 1);
    EXPECT_TRUE(rig.StatusBar.empty());
    TSession &s = *rig.Sessions.GetSessionById("s1");
    THeldServer::TPending invite = rig.Server.Pending.front();
    rig.Server.Answer(200);
    invite.Done(THeldServer::Result(200, "again"));
    // The first successful invitation added its two phrases; the repeated completion added none
    // and opened no second window.
    EXPECT_EQ(s.GetChat()->GetPhrasesCount(), 2);
    EXPECT_EQ(rig.Opened.size(), 1u);

    // Once it has ended, the operator may ask again.
    rig.Commands->AcceptChat("s1", false);
    // The third post shows the earlier accept is no longer counted as on its way.
    EXPECT_EQ(rig.Server.Posted.size(), 3u);
}

TEST(OperatorCommands, ASuccessfulInvitationStartsTheChatAndAFailedOneLeavesNoTrace)
{
    for (const int status : {200, 403, 0}) {
        TCommandsRig rig;
        // Zero offset, so the phrase timestamps equal the clock's fixed time.
        rig.State.ServerTimeOffset = 0;
        rig.Add("s1");
        // The "\n" goes out as "\r\n" in the rt variable, and the chat stores that converted text.
        rig.Commands->actInviteForChatExecute("Hello!\nMay I help you?");
        ASSERT_EQ(rig.Server.Posted.size(), 1u);
        EXPECT_EQ(rig.Server.Posted[0].Url, "http://server/op/initiate.php");
        EXPECT_EQ(rig.LastVars(), (TStringList{"session=s1", "rt=Hello!\r\nMay I help you?", "user=op", kPass,
                                               "PHPSESSID=sid42"}));
        rig.Server.Answer(status);
        const TSession &s = *rig.Sessions.GetSessionById("s1");
        // 403 arrives as HttpError and 0 as TransportError; both must leave the session untouched
        // and the statistics at zero.
        if (status != 200) {
            EXPECT_FALSE(s.Invited);
            EXPECT_FALSE(s.IsChatPresent());
            EXPECT_TRUE(rig.Opened.empty());
            EXPECT_TRUE(rig.StatusBar.empty()) << "a failed invitation is silent";
            EXPECT_EQ(rig.Statistic->GetSessionChats(), 0);
            continue;
        }
        EXPECT_TRUE(s.Invited);
        ASSERT_TRUE(s.IsChatPresent());
        const TChat &chat = *s.GetChat();
        ASSERT_EQ(chat.GetPhrasesCount(), 2);
        EXPECT_EQ(chat.GetPhraseAuthorId(0), "op");
        EXPECT_EQ(chat.Phrases.GetPhrase(0).Text, "Hello!\r\nMay I help you?") << "the text as it went out";
        EXPECT_EQ(chat.GetPhraseAuthorId(1), "-1");
        EXPECT_EQ(chat.GetPhraseText(1), ">>> Operator send a chat request to visitor");
        EXPECT_EQ(chat.GetPhraseTimestamp(0), "20260313100000");
        EXPECT_EQ(chat.GetPhraseTimestamp(1), "20260313100000");
        // Zero until a later poll reports the server's chat id.
        EXPECT_EQ(chat.ChatId, 0);
        EXPECT_EQ(rig.Statistic->GetSessionChats(), 1);
        ASSERT_EQ(rig.Opened.size(), 1u);
        EXPECT_EQ(rig.Opened[0].SessionId, "s1");
        EXPECT_EQ(rig.Opened[0].Caption, "Chat request");
        EXPECT_FALSE(rig.Opened[0].NewMessage) << "two lines are no new message";
    }
}

TEST(OperatorCommands, TheVisitorOrTheCommandsGoneBeforeTheReply)
{
    {
        TCommandsRig rig;
        rig.Add("s1");
        rig.Commands->actInviteForChatExecute("Hello");
        rig.Commands->AcceptChat("s1", false);
        // Both requests are still pending when s1 is deleted. FIFO order means the invitation is
        // answered first, then the accept.
        rig.Sessions.Delete(0);
        rig.Server.Answer(200);
        rig.Server.Answer(200);
        EXPECT_TRUE(rig.Opened.empty());
        // The accept's success still forces one update, while the invitation for the deleted
        // session opens no window.
        EXPECT_EQ(rig.ForcedUpdates, 1);
        // A newcomer with the same id is another visitor's session and is not marked.
        rig.Add("s1");
        EXPECT_FALSE(rig.Sessions.GetSessionById("s1")->Invited);
    }
    {
        TCommandsRig rig;
        rig.Add("s1");
        rig.Commands->AcceptChat("s1", false);
        // The commands are destroyed while their request is still pending. The held completion is
        // then called, and it must not reach the rig's callbacks.
        rig.Commands.reset();
        rig.Server.Answer(500);
        EXPECT_TRUE(rig.StatusBar.empty());
    }
}

TEST(OperatorCommands, WithoutACurrentSessionTheOperatorIsTold)
{
    TCommandsRig rig;
    // s1 exists but is not current, so every command here has no session to act on.
    rig.Add("s1", false);
    rig.Commands->actInviteForChatExecute("Hello");
    // An empty id counts as no session, just like having no current session.
    rig.Commands->actInviteForChatExecute("", "Hello");
    rig.Commands->PushUrlClick(0);
    // The custom-Url choice is also refused before asking: AskPushUrl is never set in this test.
    rig.Commands->PushUrlClick(-1);
    rig.Commands->btnPushUrlClick("", "http://site/");
    EXPECT_TRUE(rig.Server.Posted.empty());
    EXPECT_TRUE(rig.SendUrls.IsEmpty());
    // The "\n\r" order is part of the expected text.
    const std::string invite = "Can not initiate a chat, because\n\rthere is nobody at your website!";
    const std::string push = "Can not Push HTML, because\n\rthere is nobody at your website!";
    EXPECT_EQ(rig.Information, (std::vector<std::string>{invite, invite, push, push}));
}

TEST(OperatorCommands, TheInvitationListGoesAsOneRequestAndIsEmptiedEitherWay)
{
    for (const int status : {200, 500}) {
        TCommandsRig rig;
        // No session is needed: the list carries its own ids, indexed from session0, followed by
        // SessionCount and then the login variables.
        rig.Commands->actInviteForChatList({"a", "b"});
        rig.Commands->actInviteForChatList({"c"});
        ASSERT_EQ(rig.Server.Posted.size(), 2u);
        EXPECT_EQ(rig.Server.Posted[0].Vars, (TStringList{"session0=a", "session1=b", "SessionCount=2",
                                                          "user=op", kPass, "PHPSESSID=sid42"}));
        EXPECT_EQ(rig.LastVars(),
                  (TStringList{"session0=c", "SessionCount=1", "user=op", kPass, "PHPSESSID=sid42"}));
        // The list is emptied when it is sent, so a second call cannot resend it whatever the
        // reply.
        EXPECT_TRUE(rig.Commands->InviteList().empty()) << "emptied before the reply";
        rig.Server.Answer(status, status == 200 ? "code=A1" : "Server busy");
        rig.Server.Answer(status, status == 200 ? "code=A1" : "Server busy");
        EXPECT_TRUE(rig.Commands->InviteList().empty());
        if (status == 200)
            EXPECT_TRUE(rig.StatusBar.empty());
        else
            EXPECT_EQ(rig.StatusBar.back(), "Invite chat list request not sent:Server busy");
    }
    TCommandsRig rig;
    // With an empty invite list this sends nothing, and neither does an explicitly empty list.
    rig.Commands->actInviteForChatListExecute();
    rig.Commands->actInviteForChatList({});
    EXPECT_TRUE(rig.Server.Posted.empty()) << "an empty list sends nothing";
}

TEST(OperatorCommands, PushesAreQueuedForTheNextPoll)
{
    struct TCase
    {
        const char *what;
        std::function<void(TCommandsRig &)> act;
        std::string url; // empty: nothing queued
    } cases[] = {
        {"Push! trims", [](TCommandsRig &r) { r.Commands->btnPushUrlClick("s1", "  http://site/a \n"); },
         "http://site/a"},
        {"Push! empty", [](TCommandsRig &r) { r.Commands->btnPushUrlClick("s1", ""); }, ""},
        {"Push! blank", [](TCommandsRig &r) { r.Commands->btnPushUrlClick("s1", " \t "); }, ""},
        {"Push! gone", [](TCommandsRig &r) { r.Commands->btnPushUrlClick("gone", "http://site/a"); }, ""},
        {"menu preset 2", [](TCommandsRig &r) { r.Commands->PushUrlClick(1); }, "http://site/contact"},
        {"menu no such preset", [](TCommandsRig &r) { r.Commands->PushUrlClick(7); }, ""},
        {"custom Url",
         [](TCommandsRig &r) {
             // Calls ok at once, as if the operator confirmed this Url.
             r.Commands->AskPushUrl = [](std::function<void(const std::string &)> ok) {
                 ok("http://site/x");
             };
             r.Commands->PushUrlClick(-1);
         },
         "http://site/x"},
        {"custom Url cancelled",
         [](TCommandsRig &r) {
             // Never calls ok, as if the operator cancelled: nothing may be queued.
             r.Commands->AskPushUrl = [](std::function<void(const std::string &)>) {};
             r.Commands->PushUrlClick(-1);
         },
         ""},
    };
    for (const TCase &c : cases) {
        TCommandsRig rig;
        rig.Add("s1");
        c.act(rig);
        // A push only goes into SendUrls for the next poll and never posts a request of its own.
        EXPECT_TRUE(rig.Server.Posted.empty()) << c.what << ": a push is no request of its own";
        if (c.url.empty()) {
            EXPECT_TRUE(rig.SendUrls.IsEmpty()) << c.what;
            EXPECT_EQ(rig.ForcedUpdates, 0) << c.what;
            continue;
        }
        ASSERT_EQ(rig.SendUrls.Count(), 1) << c.what;
        EXPECT_EQ(rig.SendUrls.Get(0).Url, c.url) << c.what;
        EXPECT_EQ(rig.SendUrls.Get(0).SessionId, "s1") << c.what;
        // Each queued push forces exactly one update, so it leaves soon. Refused pushes force
        // none.
        EXPECT_EQ(rig.ForcedUpdates, 1) << c.what;
    }
    TCommandsRig rig;
    // The preset's Url by index, or empty for an index past the end; there are two presets, so 2
    // is out of range.
    EXPECT_EQ(rig.Commands->PushUrlsComboClick(0), "http://site/prices");
    EXPECT_EQ(rig.Commands->PushUrlsComboClick(2), "");
}

TEST(OperatorCommands, DumpsMaskThePasswordAndTheServerSession)
{
    // Only variables named pass or PHPSESSID with a non-empty value are masked. "rt=pass=x" is
    // named rt and stays as it is, and an empty PHPSESSID stays empty.
    EXPECT_EQ(MaskedCommandVars({"session=s1", kPass, "PHPSESSID=abc", "PHPSESSID=", "rt=pass=x"}),
              (TStringList{"session=s1", "pass=********", "PHPSESSID=********", "PHPSESSID=", "rt=pass=x"}));

    TCommandsRig rig;
    // The dumps are looked for under debug in the working folder, so the working folder is
    // switched to the temporary directory and restored before the checks.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir(rig.Dir.path()).mkpath(QStringLiteral("debug/1")));
    ASSERT_TRUE(QDir::setCurrent(rig.Dir.path()));
    rig.Add("s1");
    rig.Commands->AcceptChat("s1", false);
    rig.Server.Answer(200);
    rig.Commands->actInviteForChatExecute("Hi");
    rig.Server.Answer(200);
    rig.Commands->actInviteForChatList({"s1"});
    rig.Server.Answer(200);
    QDir::setCurrent(previous);

    const QDir debug(rig.Dir.filePath(QStringLiteral("debug")));
    // Each command is expected to leave exactly one dump named "*-<suffix>.txt", whose lines end
    // in "\r\n".
    for (const char *suffix : {"acceptchat", "invite4chat", "invite4chatlist"}) {
        const QStringList files =
            debug.entryList({QStringLiteral("*-%1.txt").arg(QLatin1String(suffix))}, QDir::Files);
        ASSERT_EQ(files.size(), 1) << suffix;
        QFile file(debug.filePath(files[0]));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("pass=********\r\n")) << suffix;
        EXPECT_TRUE(text.contains("PHPSESSID=********\r\n")) << suffix;
        EXPECT_FALSE(text.contains("0123456789abcdef")) << suffix;
        EXPECT_FALSE(text.contains("sid42")) << suffix;
    }
}

} // namespace
