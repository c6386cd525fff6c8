// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's commands on a headless console against guestlens-sim: accepting a chat
// request, inviting one visitor and the automatic list, pushing pages with the next
// poll; and a command whose reply is slow keeps the event loop running and is not sent
// twice.
#include "core/exchange/poll_engine_rig.h"
#include "core/exchange/poll_fake_server.h"
#include "e2e/poll_sim_process.h"
#include "exchange/commandchannel.h"
#include "exchange/operatorcommands.h"
#include "storage/cpushurls.h"
#include "util/md5.h"

#include <QJsonArray>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Pumps the Qt event loop in 10 ms slices until done() holds or ms have passed, so replies and
// timers run meanwhile. It tests done() once more at the end, so a condition met right at the
// deadline still counts.
bool WaitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Takes each variable's name, the text before the first '=', and keeps their order so tests can
// compare both the set and the sequence of variables. For example "pass=abc" gives "pass". A
// variable without '=' comes back whole, because find gives npos and substr(0, npos) takes
// everything.
std::vector<std::string> Names(const TStringList &vars)
{
    std::vector<std::string> names;
    for (const std::string &v : vars)
        names.push_back(v.substr(0, v.find('=')));
    return names;
}

std::string Value(const TStringList &vars, const std::string &name)
{
    for (const std::string &v : vars)
        if (v.rfind(name + "=", 0) == 0)
            return v.substr(name.size() + 1);
    return "<none>";
}

// Commands on an engine, with the engine's own channel; every request is noted on its way.
struct TCommandsOnEngine
{
    // Holds a single preset at index 0, which PushUrlClick(0) pushes.
    TPushUrlList Presets;
    // Every request the commands passed to the channel, in order, including ones the server then
    // refused.
    std::vector<THttpRequest> Posted;
    // Each status-bar message the commands raised; tests treat an empty list as "no error
    // reported".
    std::vector<std::string> StatusBar;
    std::vector<std::pair<std::string, std::string>> Opened; // session id, caption
    std::unique_ptr<TOperatorCommands> Commands;

    explicit TCommandsOnEngine(TEngineRig &rig)
    {
        Presets.Add(std::make_unique<TPushUrl>("Prices", "http://site/prices"));
        TCommandChannel channel = MakeCommandChannel(*rig.Engine);
        // Captures the channel's original Post by value, so the wrapper forwards to it rather than
        // calling itself. It records the request before sending, so a refused attempt is still
        // counted.
        channel.Post = [this, post = channel.Post](const THttpRequest &r,
                                                   std::function<void(const THttpResult &)> done) {
            Posted.push_back(r);
            post(r, std::move(done));
        };
        // Built after the channel is wrapped, so every command it sends goes through the recorder
        // above.
        Commands = std::make_unique<TOperatorCommands>(
            OperatorCommandsContextOf(*rig.Engine, rig.Clock, &Presets), channel);
        Commands->SetStatusBarMessage = [this](const std::string &t) { StatusBar.push_back(t); };
        // Records the session id and caption of each chat window the commands open; the third
        // argument is ignored.
        Commands->OpenChatWindow = [this](TSession &s, const std::string &caption, bool) {
            Opened.emplace_back(s.SessionId, caption);
        };
    }
};

class CommandsAgainstSimulator : public ::testing::Test
{
protected:
    // The simulator runs with a manual clock and no visitors, so each test adds exactly the
    // visitors it checks. Order matters here: the rig needs the server address, and the commands
    // need the rig.
    void SetUp() override
    {
        sim = std::make_unique<TSimProcess>(
            QStringList{QStringLiteral("--manual-clock"), QStringLiteral("--visitors"), QStringLiteral("0")});
        ASSERT_GT(sim->Port(), 0) << "guestlens-sim did not start";
        rig = std::make_unique<TEngineRig>(sim->Server());
        cmd = std::make_unique<TCommandsOnEngine>(*rig);
    }
    TConsoleEngine &E() { return *rig->Engine; }
    TOperatorCommands &C() { return *cmd->Commands; }
    // Advances the simulator's clock 3 seconds before polling, so the server sees time pass.
    // Returns true only if the poll finished within 15 s and succeeded.
    bool Poll()
    {
        sim->Control("/sim/advance", {"seconds=3"});
        return rig->Poll(15000) && E().GetLastUpdateSuccess();
    }
    // Returns the "sid" from the simulator's reply, or an empty string when the reply has none.
    std::string AddVisitor(const std::string &ip)
    {
        return sim->Control("/sim/visitor/add", {"ip=" + ip, "url=http://site/"})
            .value(QStringLiteral("sid"))
            .toString()
            .toStdString();
    }
    // Lists the operator-command events the simulator recorded for one kind, such as "accept",
    // "invite" or "push".
    QJsonArray Sent(const char *kind)
    {
        return sim->Control("/sim/operator", {std::string("kind=") + kind})
            .value(QStringLiteral("events"))
            .toArray();
    }
    // Searches the simulator's visitor list by sid. It returns an empty object when the sid is
    // absent, so lookups on it read as false.
    QJsonObject SimVisitor(const std::string &sid)
    {
        for (const auto v : sim->Control("/sim/state").value(QStringLiteral("visitors")).toArray())
            if (v.toObject().value(QStringLiteral("sid")).toString().toStdString() == sid)
                return v.toObject();
        return {};
    }
    // The server forgets the console's session and the console's password is wrong:
    // every command is refused with 403.
    void LoseTheLogin()
    {
        // The session is expired first, so the next command fails its session check. The wrong
        // password then makes logging in again fail as well.
        sim->Control("/sim/sessions/expire");
        rig->Settings->SetOperatorPassword("wrong");
    }

    std::unique_ptr<TSimProcess> sim;
    std::unique_ptr<TEngineRig> rig;
    std::unique_ptr<TCommandsOnEngine> cmd;
};

TEST_F(CommandsAgainstSimulator, AcceptSendsExactlyTheFourVariablesAndAsksForAnImmediatePoll)
{
    const std::string first = AddVisitor("192.0.2.1");
    const std::string second = AddVisitor("192.0.2.2");
    for (const std::string &sid : {first, second})
        sim->Control("/sim/visitor/request", {"sid=" + sid, "name=Ann", "question=Price?"});
    // The first successful poll logs in, which is what gives the engine a PHPSESSID.
    ASSERT_TRUE(Poll()) << E().GetCurrentUpdateErrorMessage();
    ASSERT_FALSE(E().GetPhpSessionId().empty());
    EXPECT_FALSE(E().IsForceUpdatePending());

    // AcceptChat returns before the reply arrives, so the test waits for the accept to stop being
    // "on its way".
    C().AcceptChat(first, false);
    ASSERT_TRUE(WaitFor([&] { return !C().IsAcceptOnItsWay(first); }));
    // A successful accept asks the engine for an immediate poll, with the update timer set to 250
    // ms.
    EXPECT_TRUE(E().IsForceUpdatePending());
    EXPECT_EQ(E().GetUpdateTimerInterval(), 250);

    // Without a server session (a login dropped meanwhile) the variable still goes, empty.
    E().ClearConnectionInformation();
    C().AcceptChat(second, false);
    ASSERT_TRUE(WaitFor([&] { return !C().IsAcceptOnItsWay(second); }));

    // Exactly one request per accept: nothing is retried or sent twice.
    ASSERT_EQ(cmd->Posted.size(), 2u);
    // The pass variable carries the MD5 hex digest of the password, not the password itself.
    const std::string digest = MD5DigestToStr(MD5String("demo"));
    for (const THttpRequest &r : cmd->Posted) {
        EXPECT_EQ(r.Url, "http://" + sim->Server() + "/op/accept.php");
        EXPECT_EQ(Names(r.Vars), (std::vector<std::string>{"session", "user", "pass", "PHPSESSID"}));
        EXPECT_EQ(Value(r.Vars, "user"), "demo");
        EXPECT_EQ(Value(r.Vars, "pass"), digest);
    }
    EXPECT_EQ(cmd->Posted[0].Vars[0], "session=" + first);
    // With a live login, PHPSESSID holds a 32-character id; after ClearConnectionInformation the
    // variable is still sent, with an empty value.
    EXPECT_EQ(cmd->Posted[0].Vars[3].size(), std::string("PHPSESSID=").size() + 32);
    EXPECT_EQ(cmd->Posted[1].Vars[3], "PHPSESSID=");

    // Both accepts were recorded as ok by the server, including the one sent with an empty
    // PHPSESSID.
    const QJsonArray accepted = Sent("accept");
    ASSERT_EQ(accepted.size(), 2);
    for (const auto a : accepted)
        EXPECT_TRUE(a.toObject().value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(cmd->StatusBar.empty());
    // The console learns of the chat from the next update.
    EXPECT_FALSE(E().Sessions().GetSessionById(first)->IsChatting());
    ASSERT_TRUE(Poll()) << E().GetCurrentUpdateErrorMessage();
    EXPECT_TRUE(E().Sessions().GetSessionById(first)->IsChatting());
    EXPECT_TRUE(E().Sessions().GetSessionById(second)->IsChatting());
}

TEST_F(CommandsAgainstSimulator, AnInvitationMarksTheSessionAndOpensTheChatRequestWindow)
{
    const std::string sid = AddVisitor("192.0.2.3");
    ASSERT_TRUE(Poll()) << E().GetCurrentUpdateErrorMessage();
    // The invitation acts on the current session, so the test selects it first.
    E().State().CurrentSessionId = sid;

    C().actInviteForChatExecute("Hello!\nMay I help you?");
    // The invitation is marked as on its way at the moment of the call, before any reply.
    ASSERT_TRUE(C().IsInvitationOnItsWay(sid));
    ASSERT_TRUE(WaitFor([&] { return !C().IsInvitationOnItsWay(sid); }));

    // An invitation inserts "rt" between the session and the login variables.
    EXPECT_EQ(Names(cmd->Posted.at(0).Vars),
              (std::vector<std::string>{"session", "rt", "user", "pass", "PHPSESSID"}));
    const QJsonArray invites = Sent("invite");
    ASSERT_EQ(invites.size(), 1);
    // The single '\n' in the operator's text reaches the server as "\r\n".
    EXPECT_EQ(invites[0].toObject().value(QStringLiteral("text")).toString(),
              QStringLiteral("Hello!\r\nMay I help you?"));
    EXPECT_TRUE(SimVisitor(sid).value(QStringLiteral("invited")).toBool());

    // On success the console marks the session invited and starts a local chat with two lines. It
    // opens the "Chat request" window and counts one chat in the statistics.
    const TSession *s = E().Sessions().GetSessionById(sid);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->Invited);
    ASSERT_TRUE(s->IsChatPresent());
    ASSERT_EQ(s->GetChat()->GetPhrasesCount(), 2);
    EXPECT_EQ(s->GetChat()->GetPhraseAuthorId(0), "demo");
    EXPECT_EQ(s->GetChat()->GetPhraseText(1), ">>> Operator send a chat request to visitor");
    EXPECT_EQ(cmd->Opened, (std::vector<std::pair<std::string, std::string>>{{sid, "Chat request"}}));
    EXPECT_EQ(rig->Statistic->GetSessionChats(), 1);

    // The visitor says yes: the next update brings the chat and says so.
    sim->Control("/sim/visitor/accept-invitation", {"sid=" + sid});
    ASSERT_TRUE(Poll()) << E().GetCurrentUpdateErrorMessage();
    s = E().Sessions().GetSessionById(sid);
    ASSERT_TRUE(s && s->IsChatting());
    // All lines are scanned because the position of the accept notice among the chat lines is not
    // fixed.
    bool acceptedLine = false;
    for (int i = 0; i < s->GetChat()->GetPhrasesCount(); ++i)
        acceptedLine |= s->GetChat()->GetPhraseText(i) == ">>> Visitor has accepted a chat";
    EXPECT_TRUE(acceptedLine);
}

TEST_F(CommandsAgainstSimulator, AFailedInvitationLeavesNoTrace)
{
    const std::string sid = AddVisitor("192.0.2.4");
    ASSERT_TRUE(Poll()) << E().GetCurrentUpdateErrorMessage();
    // With the login lost, the server refuses the invitation with 403.
    LoseTheLogin();
    C().actInviteForChatExecute(sid, "Hello!");
    ASSERT_TRUE(WaitFor([&] { return !C().IsInvitationOnItsWay(sid); }));

    ASSERT_EQ(cmd->Posted.size(), 1u) << "the attempt was made";
    EXPECT_EQ(Sent("invite").size(), 0) << "and refused";
    // A refused single invitation changes nothing locally and, unlike the list invitation below,
    // puts nothing in the status bar.
    const TSession *s = E().Sessions().GetSessionById(sid);
    EXPECT_FALSE(s->Invited);
    EXPECT_FALSE(s->IsChatPresent());
    EXPECT_TRUE(cmd->Opened.empty());
    EXPECT_TRUE(cmd->StatusBar.empty());
    EXPECT_EQ(rig->Statistic->GetSessionChats(), 0);
}

TEST_F(CommandsAgainstSimulator, TheAutomaticListGoesAsOneRequestAndIsEmptiedAlsoOnFailure)
{
    const std::vector<std::string> sids = {AddVisitor("192.0.2.5"), AddVisitor("192.0.2.6"),
                                           AddVisitor("192.0.2.7")};
    ASSERT_TRUE(Poll()) << E().GetCurrentUpdateErrorMessage();
    // The invite list is emptied as soon as it is handed over, before the reply arrives.
    C().actInviteForChatList(sids);
    EXPECT_TRUE(C().InviteList().empty());
    // The wait is on the simulator's record, because the list invitation has no per-session "on
    // its way" flag.
    ASSERT_TRUE(WaitFor([&] { return Sent("invite").size() == 1; }));

    const TStringList &vars = cmd->Posted.at(0).Vars;
    // The ids are numbered session0 to session(n-1), followed by their count and then the login
    // variables; here n is 3.
    EXPECT_EQ(Names(vars), (std::vector<std::string>{"session0", "session1", "session2", "SessionCount",
                                                     "user", "pass", "PHPSESSID"}));
    EXPECT_EQ(Value(vars, "session1"), sids[1]);
    EXPECT_EQ(Value(vars, "SessionCount"), "3");
    const QJsonObject invite = Sent("invite")[0].toObject();
    EXPECT_EQ(invite.value(QStringLiteral("invited")).toInt(), 3);
    for (const std::string &sid : sids)
        EXPECT_TRUE(SimVisitor(sid).value(QStringLiteral("invited")).toBool());
    EXPECT_TRUE(E().Sessions().GetSessionById(sids[0])->GetChat() == nullptr) << "no chat, no line";

    // The second round runs with the login lost: the failure reaches the status bar with its
    // reason, and the ids are still dropped.
    LoseTheLogin();
    const std::string late = AddVisitor("192.0.2.8");
    C().actInviteForChatList({late});
    EXPECT_TRUE(C().InviteList().empty());
    ASSERT_TRUE(WaitFor([&] { return !cmd->StatusBar.empty(); }));
    EXPECT_EQ(cmd->StatusBar[0].rfind("Invite chat list request not sent:Access denied", 0), 0u)
        << cmd->StatusBar[0];
    EXPECT_TRUE(C().InviteList().empty()) << "the ids are not kept for a retry";
}

TEST_F(CommandsAgainstSimulator, TwoPushesTravelWithTheNextPollAndTheVisitorOpensThePage)
{
    const std::string sid = AddVisitor("192.0.2.9");
    ASSERT_TRUE(Poll()) << E().GetCurrentUpdateErrorMessage();
    E().State().CurrentSessionId = sid;

    C().btnPushUrlClick(sid, "  http://site/offer  ");
    C().btnPushUrlClick(sid, "   "); // a blank page box pushes nothing
    C().PushUrlClick(0);
    // Pushes are only queued on the engine and force an early poll; the server has seen none yet.
    EXPECT_TRUE(cmd->Posted.empty()) << "pushes are no requests of their own";
    ASSERT_EQ(E().SendUrls().Count(), 2);
    EXPECT_TRUE(E().IsForceUpdatePending());
    EXPECT_EQ(Sent("push").size(), 0);

    // The next poll carries both pushes in queue order. The visitor ends on the last one, and the
    // queue is emptied. The session's last page reflects the push after this same poll.
    ASSERT_TRUE(Poll()) << E().GetCurrentUpdateErrorMessage();
    const QJsonArray pushes = Sent("push");
    ASSERT_EQ(pushes.size(), 2);
    EXPECT_EQ(pushes[0].toObject().value(QStringLiteral("url")).toString(),
              QStringLiteral("http://site/offer"));
    EXPECT_EQ(pushes[1].toObject().value(QStringLiteral("url")).toString(),
              QStringLiteral("http://site/prices"));
    EXPECT_EQ(SimVisitor(sid).value(QStringLiteral("page")).toString(), QStringLiteral("http://site/prices"));
    EXPECT_TRUE(E().SendUrls().IsEmpty());
    const TSession *s = E().Sessions().GetSessionById(sid);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetLastVisitedPageUrl(), "http://site/prices");
}

TEST_F(CommandsAgainstSimulator, AnAcceptDoesNotWaitBehindAPollTheServerHoldsBack)
{
    const std::string sid = AddVisitor("192.0.2.10");
    sim->Control("/sim/visitor/request", {"sid=" + sid, "name=Ann"});
    ASSERT_TRUE(Poll()) << E().GetCurrentUpdateErrorMessage();
    // The next poll reply is held back once.
    sim->Control("/sim/fault", {"kind=delay", "count=1"});
    // Starts a poll at once through the timer handler instead of waiting for the timer.
    E().UpdateTimerTimer(); // this poll's reply comes 15 seconds late
    ASSERT_TRUE(WaitFor([&] { return E().IsUpdating(); }));

    C().AcceptChat(sid, false);
    // The 4 s limit is well under the poll's delay, so the accept can only finish if it does not
    // queue behind the poll.
    ASSERT_TRUE(WaitFor([&] { return !C().IsAcceptOnItsWay(sid); }, 4000));
    EXPECT_TRUE(E().IsUpdating()) << "the accept went through while the poll was still held back";
    EXPECT_TRUE(cmd->StatusBar.empty());
    EXPECT_TRUE(Sent("accept")[0].toObject().value(QStringLiteral("ok")).toBool());
}

TEST(CommandsOnASlowServer, TheEventLoopRunsAndASecondClickSendsNothing)
{
    // Each reply is delayed 1500 ms, and only one response is queued.
    TFakeHttpServer server;
    server.SetDelayMs(1500);
    server.Queue(TFakeHttpServer::Response(200, "code=A1"));
    TEngineRig rig(server.Base().toStdString());
    // The session is added directly, since this engine never polls.
    rig.Engine->Sessions().Add(std::make_unique<TSession>("s1"));
    rig.Engine->State().CurrentSessionId = "s1";
    TCommandsOnEngine cmd(rig);

    // Ticks from a 10 ms timer show whether the event loop keeps running while the accept waits.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    cmd.Commands->AcceptChat("s1", false);
    // The second click must happen while the first accept is still waiting for its reply.
    ASSERT_TRUE(server.WaitForRequests(1));
    const int ticksWhenArrived = ticks;
    cmd.Commands->AcceptChat("s1", false); // the operator clicks again
    ASSERT_TRUE(WaitFor([&] { return !cmd.Commands->IsAcceptOnItsWay("s1"); }));
    // More than 10 ticks after the request arrived means the loop kept dispatching timers during
    // the delay.
    EXPECT_GT(ticks - ticksWhenArrived, 10) << "the event loop ran while the reply was on its way";
    // The second click sent no request of its own, since an accept for s1 was still on its way.
    EXPECT_EQ(server.Requests().size(), 1);
    EXPECT_TRUE(rig.Engine->IsForceUpdatePending());
    EXPECT_TRUE(cmd.StatusBar.empty());
}

} // namespace
