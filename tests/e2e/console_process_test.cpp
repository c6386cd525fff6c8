// SPDX-License-Identifier: GPL-3.0-or-later
// The real console executable against guestlens-sim, its windows read and worked from
// outside through the automation socket, one scenario each: the first start through
// the wizard; visitors coming and going; a chat accepted from its popup with lines both
// ways, stored once; a page push and presence changes reaching the server; the server's
// faults coming and going; SIGTERM saving what the run changed.
#include "console_process.h"
#include "poll_sim_process.h"
#include "storage/sqlitetable3.h"
#include "util/inifile.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSettings>
#include <QUrl>
#include <gtest/gtest.h>
#include <utility>

namespace {

QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

class ConsoleProcess : public ::testing::Test
{
protected:
    // The simulator with a standing clock: its visitors do only what a test tells them.
    void StartSimulator(int visitors)
    {
        sim = std::make_unique<TSimProcess>(QStringList{Q("--manual-clock"), Q("--visitors"),
                                                        QString::number(visitors), Q("--seed"), Q("5")});
        ASSERT_GT(sim->Port(), 0) << "guestlens-sim did not start";
    }
    void StartConsole(const std::function<void(TSettings &)> &tune = {}, bool withAccount = true)
    {
        WriteE2eProfile(Home(), withAccount ? sim->Server() : std::string(), tune);
        console = std::make_unique<TConsoleProcess>(dir.path(), Home());
        ASSERT_TRUE(console->IsConnected()) << console->Output().toStdString();
    }
    void TearDown() override
    {
        if (HasFailure() && console)
            std::fprintf(stderr, "console output:\n%s\n", qPrintable(console->Output()));
    }

    QString Home() const { return dir.filePath(Q("profile")); }
    QJsonObject Sim(const std::string &page, const std::vector<std::string> &vars = {})
    {
        return sim->Control(page, vars);
    }
    QJsonArray SimVisitors() { return Sim("/sim/state").value(Q("visitors")).toArray(); }
    QString SimVisitor(int index) { return SimVisitors().at(index).toObject().value(Q("sid")).toString(); }
    // The operator's requests the server saw, of one kind.
    QJsonArray OperatorEvents(const char *kind)
    {
        return Sim("/sim/operator", {std::string("kind=") + kind}).value(Q("events")).toArray();
    }
    bool ServerSaw(const char *kind, const std::function<bool(const QJsonObject &)> &match)
    {
        for (const QJsonValue &v : OperatorEvents(kind))
            if (match(v.toObject()))
                return true;
        return false;
    }
    int TreeRows() { return int(console->List("tree", "rows").size()); }
    QString ToolTip() { return console->Request("state").value(Q("tooltip")).toString(); }
    bool ChatShows(const QString &sid, const QString &text)
    {
        const QJsonObject chat = console->Find("chats", "chats", sid);
        for (const QJsonValue &line : chat.value(Q("lines")).toArray())
            if (line.toString().contains(text))
                return true;
        return false;
    }
    bool Poll()
    {
        return console->Request("action", {{Q("name"), Q("actUpdateNow")}}).value(Q("ok")).toBool();
    }

    // The console with chat request popups on, `visitors` on the site, and visitor
    // `visitor` in a chat accepted from its popup: the visitor's session and the chat's
    // number (0 when that failed).
    std::pair<QString, int> StartWithChatFromPopup(int visitors, int visitor)
    {
        StartSimulator(visitors);
        StartConsole([](TSettings &s) {
            s.ShowPopups = true;
            s.ChatRequestPopup = true;
        });
        if (!WaitUntil([&] { return TreeRows() == visitors; })) {
            ADD_FAILURE() << "the tree does not show the visitors";
            return {};
        }
        const QString sid = SimVisitor(visitor);
        return {sid, AcceptChatFromPopup(sid)};
    }

    // The visitor asks for a chat, the operator accepts it from the popup, and the chat
    // window opens: the chat's number.
    int AcceptChatFromPopup(const QString &sid)
    {
        const std::string id = sid.toStdString();
        if (!Sim("/sim/visitor/request", {"sid=" + id, "name=Ann", "question=Parcel?"})
                 .value(Q("ok"))
                 .toBool()) {
            ADD_FAILURE() << "the visitor could not ask for a chat";
            return 0;
        }
        const bool popup = WaitUntil([&] {
            return !console
                        ->Find("popups", "popups", sid,
                               [](const QJsonObject &p) {
                                   return p.value(Q("kind")).toString() == Q("chat-request") &&
                                          p.value(Q("accept")).toBool();
                               })
                        .isEmpty();
        });
        if (!popup ||
            !console->Request("popup", {{Q("sid"), sid}, {Q("part"), Q("accept")}}).value(Q("ok")).toBool()) {
            ADD_FAILURE() << "no chat request popup to accept";
            return 0;
        }
        int chat = 0;
        EXPECT_TRUE(WaitUntil([&] {
            chat = console->Find("chats", "chats", sid).value(Q("chat")).toInt();
            return chat > 0;
        })) << "no chat window";
        EXPECT_TRUE(ServerSaw("accept",
                              [&](const QJsonObject &e) { return e.value(Q("session")).toString() == sid; }));
        return chat;
    }
    // A visitor's line reaches the chat window. The operator presses F5 every second
    // rather than wait the 7 s between the polls of a console with a chat.
    bool VisitorSays(const QString &sid, const std::string &text, int timeoutMs = kE2eWaitMs)
    {
        if (!Sim("/sim/visitor/say", {"sid=" + sid.toStdString(), "text=" + text}).value(Q("ok")).toBool())
            return false;
        QElapsedTimer sincePoll;
        return WaitUntil(
            [&] {
                if (!sincePoll.isValid() || sincePoll.elapsed() > 1000) {
                    Poll();
                    sincePoll.start();
                }
                return ChatShows(sid, QString::fromStdString(text));
            },
            timeoutMs);
    }
    // The operator types a line into the chat window and sends it: the server gets it
    // and the window shows it.
    bool OperatorSays(const QString &sid, const QString &text)
    {
        if (!console->Request("say", {{Q("sid"), sid}, {Q("text"), text}}).value(Q("ok")).toBool())
            return false;
        return WaitUntil([&] {
            return ServerSaw(
                       "line",
                       [&](const QJsonObject &e) { return Plain(e.value(Q("text")).toString()) == text; }) &&
                   ChatShows(sid, text);
        });
    }
    // How many of the chat's stored lines read as the text (stored lines keep the
    // server's encoding: decoded until plain, "&nbsp;" as a space).
    int StoredLines(int chat, const std::string &text)
    {
        TSQLiteDatabase db(QDir(Home()).filePath(Q("db/stats.db")).toStdString());
        TSQLiteTable rows = db.GetTable("SELECT PHRASE FROM chatsTable WHERE CHATID = ?", int64_t(chat));
        int count = 0;
        for (rows.MoveFirst(); !rows.Eof(); rows.Next())
            count +=
                Plain(QString::fromStdString(rows.FieldAsString("PHRASE"))) == QString::fromStdString(text);
        return count;
    }
    static QString Plain(QString text)
    {
        for (QString before; before != text;) {
            before = text;
            text = QUrl::fromPercentEncoding(text.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
        }
        return text.replace(Q("&nbsp;"), Q(" "));
    }

    QTemporaryDir dir;
    std::unique_ptr<TSimProcess> sim;
    std::unique_ptr<TConsoleProcess> console;
};

TEST_F(ConsoleProcess, FirstStartThroughTheWizard)
{
    StartSimulator(4);
    StartConsole({}, false);
    const QJsonObject finished =
        console->Request("wizard", {{Q("server"), QString::fromStdString(sim->Server())},
                                    {Q("login"), Q("demo")},
                                    {Q("password"), Q("demo")}});
    ASSERT_TRUE(finished.value(Q("ok")).toBool()) << finished.value(Q("error")).toString().toStdString();
    // The console logs in with what was typed and shows the site's visitors.
    EXPECT_TRUE(WaitUntil([&] { return TreeRows() == 4; }));
    EXPECT_TRUE(ToolTip().contains(Q("Session users: 4"))) << ToolTip().toStdString();

    const QSettings account(QDir(Home()).filePath(Q("account.ini")), QSettings::IniFormat);
    EXPECT_EQ(account.value(Q("UserId")).toString(), Q("demo"));
    EXPECT_EQ(account.value(Q("ServerName")).toString(), QString::fromStdString(sim->Server()));
    const QString stored = account.value(Q("Bm3l")).toString();
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_NE(stored, Q("demo")) << "the password was stored in the clear";
}

TEST_F(ConsoleProcess, VisitorsAppearAndLeave)
{
    StartSimulator(3);
    StartConsole([](TSettings &s) {
        s.ShowPopups = true;
        s.NewUserPopup = true;
        s.UserLeftPopup = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return TreeRows() == 3; }));
    EXPECT_TRUE(WaitUntil([&] { return ToolTip().contains(Q("Session users: 3")); }))
        << ToolTip().toStdString();

    const QString sid = Sim("/sim/visitor/add", {"ip=203.0.113.7", "country=nl"}).value(Q("sid")).toString();
    ASSERT_FALSE(sid.isEmpty());
    Poll();
    EXPECT_TRUE(WaitUntil([&] {
        return console->Find("tree", "rows", sid)
            .value(Q("cells"))
            .toArray()
            .at(0)
            .toString()
            .contains(Q("203.0.113.7"));
    }));
    EXPECT_TRUE(WaitUntil([&] { return ToolTip().contains(Q("Session users: 4")); }))
        << ToolTip().toStdString();
    EXPECT_TRUE(WaitUntil([&] {
        return !console
                    ->Find(
                        "popups", "popups", sid,
                        [](const QJsonObject &p) { return p.value(Q("kind")).toString() == Q("new-user"); })
                    .isEmpty();
    })) << "no popup for the new visitor";

    ASSERT_TRUE(Sim("/sim/visitor/leave", {"sid=" + sid.toStdString()}).value(Q("ok")).toBool());
    Poll();
    EXPECT_TRUE(WaitUntil([&] { return console->Find("tree", "rows", sid).isEmpty(); }));
    EXPECT_TRUE(WaitUntil([&] { return ToolTip().contains(Q("Session users: 3")); }))
        << ToolTip().toStdString();
    EXPECT_TRUE(WaitUntil([&] {
        return !console
                    ->Find(
                        "popups", "popups", sid,
                        [](const QJsonObject &p) { return p.value(Q("kind")).toString() == Q("user-left"); })
                    .isEmpty();
    })) << "no popup for the visitor who left";
}

TEST_F(ConsoleProcess, ChatAcceptedFromItsPopupWithLinesBothWaysStoredOnce)
{
    const auto [sid, chat] = StartWithChatFromPopup(3, 1);
    ASSERT_GT(chat, 0);

    EXPECT_TRUE(VisitorSays(sid, "Where is my parcel?"));
    EXPECT_TRUE(OperatorSays(sid, Q("It is on its way.")));
    // Polls after the lines must not store them again.
    Poll();
    Poll();
    EXPECT_TRUE(VisitorSays(sid, "Thanks!"));

    EXPECT_EQ(console->Terminate(), 0);
    EXPECT_EQ(StoredLines(chat, "Where is my parcel?"), 1);
    EXPECT_EQ(StoredLines(chat, "It is on its way."), 1);
    EXPECT_EQ(StoredLines(chat, "Thanks!"), 1);
}

TEST_F(ConsoleProcess, PagePushAndPresenceReachTheServer)
{
    StartSimulator(2);
    StartConsole([](TSettings &s) { s.StatusOnStartup = 1; });
    ASSERT_TRUE(WaitUntil([&] { return TreeRows() == 2; }));
    const QString sid = SimVisitor(0);

    const QJsonObject pushed =
        console->Request("push", {{Q("sid"), sid}, {Q("url"), Q("http://shop.example/offer?id=7")}});
    ASSERT_TRUE(pushed.value(Q("ok")).toBool()) << pushed.value(Q("error")).toString().toStdString();
    EXPECT_TRUE(WaitUntil([&] {
        return ServerSaw("push", [&](const QJsonObject &e) {
            return e.value(Q("session")).toString() == sid &&
                   e.value(Q("url")).toString() == Q("http://shop.example/offer?id=7");
        });
    })) << "the push did not reach the server";

    const struct
    {
        const char *action;
        int status;
        const char *caption;
    } presences[] = {
        {"actInvisible", 2, "Invisible"}, {"actOffline", 0, "Offline"}, {"actOnline", 1, "Online"}};
    for (const auto &p : presences) {
        SCOPED_TRACE(p.action);
        ASSERT_TRUE(console->Request("action", {{Q("name"), Q(p.action)}}).value(Q("ok")).toBool());
        EXPECT_TRUE(WaitUntil([&] { return Sim("/sim/state").value(Q("status")).toInt() == p.status; }));
        EXPECT_TRUE(WaitUntil(
            [&] { return console->Request("state").value(Q("status")).toString() == Q(p.caption); }));
    }
}

// Every kind of fault once, with a chat running: after each the console polls again,
// the visitor's next line shows in the window and the operator can still answer; no
// line is lost or stored twice.
TEST_F(ConsoleProcess, ServerFaultsComeAndGoWithoutLossOrCrash)
{
    const auto [sid, chat] = StartWithChatFromPopup(2, 0);
    ASSERT_GT(chat, 0);

    const char *const faults[] = {"http500", "drop", "truncated", "notzlib", "notxml", "error", "delay"};
    for (const char *fault : faults) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(Sim("/sim/fault", {std::string("kind=") + fault, "count=1"}).value(Q("ok")).toBool());
        // A delayed reply comes after 15 s, within the console's read time-out.
        const std::string visitorLine = std::string("visitor after ") + fault;
        EXPECT_TRUE(VisitorSays(sid, visitorLine, 2 * kE2eWaitMs));
        EXPECT_TRUE(OperatorSays(sid, Q("operator after ") + Q(fault)));
        ASSERT_TRUE(console->IsRunning());
    }
    EXPECT_TRUE(Sim("/sim/state").value(Q("faults")).toArray().isEmpty()) << "not every fault was served";
    EXPECT_EQ(console->Request("state").value(Q("status")).toString(), Q("Online"));

    EXPECT_EQ(console->Terminate(), 0);
    for (const char *fault : faults) {
        SCOPED_TRACE(fault);
        EXPECT_EQ(StoredLines(chat, std::string("visitor after ") + fault), 1);
        EXPECT_EQ(StoredLines(chat, std::string("operator after ") + fault), 1);
    }
}

TEST_F(ConsoleProcess, TerminationSignalSavesSettingsStatisticsAndLayout)
{
    StartSimulator(5);
    StartConsole();
    ASSERT_TRUE(WaitUntil([&] { return TreeRows() == 5; }));
    ASSERT_TRUE(console->Request("state").value(Q("visible")).toBool());

    EXPECT_EQ(console->Terminate(), 0);
    TIniFile config(QDir(Home()).filePath(Q("config.ini")));
    EXPECT_EQ(config.ReadInteger("MainSettings", "RefreshInterval", 0), 2);
    EXPECT_GT(config.ReadInteger("MainFormFull", "Width", 0), 0);
    EXPECT_EQ(config.ReadInteger("VirtualStringTreeSimple", "Count", 0), 5);
    // The bytes the polls brought were counted and saved.
    TIniFile stats(QDir(Home()).filePath(Q("stats.ini")));
    EXPECT_GT(stats.ReadInteger("Statistic", "TotalTraffic", 0), 0);
    TSQLiteDatabase db(QDir(Home()).filePath(Q("db/stats.db")).toStdString());
    EXPECT_EQ(db.GetTable("SELECT SESSION FROM sessionsTable").Count(), 5);
}

} // namespace
