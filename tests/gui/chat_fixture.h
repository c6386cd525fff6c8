// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Chat windows on a session list of the test's own, with a channel whose requests the
// test answers one by one (what the server replies, and when).
#include "chat/charsetclass.h"
#include "console_fixture.h"
#include "exchange/chatsender.h"
#include "gui/chat/chatwindow.h"
#include "gui/chat/chatwindows.h"
#include "gui/chat/phraselist.h"
#include "model/sessions.h"
#include "storage/statistics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <deque>

// Requests posted, waiting for the test's answer.
struct TManualServer
{
    // A request posted through the channel, together with the completion the code under test waits
    // on.
    struct TPending
    {
        THttpRequest Request;
        std::function<void(const THttpResult &)> Done;
    };
    // Pending holds only the unanswered requests, in order. Posted keeps every request ever
    // posted, answered or not.
    std::deque<TPending> Pending;
    std::vector<THttpRequest> Posted;
    // This value is read each time login vars are added, so changing it affects only requests
    // built afterwards.
    std::string PhpSessionId = "sid42";

    TCommandChannel Channel()
    {
        TCommandChannel channel;
        channel.MakeRequest = [](const std::string &page, TStringList vars) {
            THttpRequest r;
            r.Url = "http://server" + page;
            r.Vars = std::move(vars);
            return r;
        };
        // These lambdas capture this, so the channel must not outlive its TManualServer.
        channel.AddLoginVars = [this](TStringList &vars) {
            vars.push_back("user=op");
            vars.push_back("pass=digest");
            vars.push_back("PHPSESSID=" + PhpSessionId);
        };
        channel.Post = [this](const THttpRequest &r, std::function<void(const THttpResult &)> done) {
            Posted.push_back(r);
            Pending.push_back({r, std::move(done)});
        };
        return channel;
    }
    // Answers the oldest waiting request.
    void Answer(int status, const std::string &body)
    {
        // Must only be called while at least one request is waiting.
        TPending p = std::move(Pending.front());
        Pending.pop_front();
        THttpResult result;
        // 0 stands for a transport failure. Below 300 counts as Ok, for example 200. 300 and above
        // is an HTTP error, for example 302 or 500.
        result.Kind = status == 0 ? THttpResult::TKind::TransportError
                                  : (status < 300 ? THttpResult::TKind::Ok : THttpResult::TKind::HttpError);
        result.HttpStatus = status;
        result.Body = QByteArray::fromStdString(body);
        // The completion runs inside Answer, so its effects are visible as soon as Answer returns.
        p.Done(result);
    }
    static std::string Var(const THttpRequest &r, const std::string &name)
    {
        for (const std::string &v : r.Vars)
            if (v.rfind(name + "=", 0) == 0)
                return v.substr(name.size() + 1);
        return "<none>";
    }
};

struct TChatRig
{
    QTemporaryDir Dir;
    // Member order matters: Dir comes before Profile, which uses its path, and Server comes before
    // Host, whose channel captures Server.
    TConsoleProfile Profile{Dir.path()};
    TSessionList Sessions;
    TCharSetList CharSets;
    TManualServer Server;
    TPresetQuestions Questions;
    QString StatusBar;
    std::unique_ptr<TStatistic> Statistic;
    std::unique_ptr<TChatWindows> Host;

    explicit TChatRig(const QString &databaseFile = QString())
    {
        Profile.settings->SetOperatorLogin("op");
        Profile.settings->CannedPhrases = {"Hello!", "How can I help you?"};
        // Character-set files are read from the source tree, so the test needs the resources
        // folder in place.
        CharSets.CreateListOfCharSets(QStringLiteral(CONVOWICK_SOURCE_DIR "/resources/charsets"));
        Statistic = std::make_unique<TStatistic>(Dir.filePath(QStringLiteral("stats.ini")), Profile.clock);
        TChatWindowsContext context{Sessions, CharSets, *Profile.settings};
        context.Statistic = Statistic.get();
        context.Questions = &Questions;
        context.DatabaseFile = databaseFile;
        context.SetStatusBarMessage = [this](const QString &text) { StatusBar = text; };
        Host = std::make_unique<TChatWindows>(context, Server.Channel());
    }
    ~TChatRig()
    {
        // The chat windows go first, while Server and Sessions still exist. Then any leftover
        // top-level SendErrorDialog is deleted so it does not linger into the next test.
        Host.reset();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("SendErrorDialog"))
                delete w;
    }

    // A session with a running chat: the visitor's name, address and first line.
    TSession &AddChat(const std::string &sid, const std::string &name = "John Smith",
                      const std::string &email = "john@example.com", const std::string &ip = "192.0.2.7")
    {
        auto session = std::make_unique<TSession>(sid);
        session->Ip = ip;
        session->Country = "GB";
        session->StartTime = TDateTime::FromParts(2026, 3, 13, 10, 0, 0);
        // Add's result is fed straight to GetSession, and the reference returned points at the
        // session inside the list.
        TSession &s = Sessions.GetSession(Sessions.Add(std::move(session)));
        TChat &chat = s.CreateChat("op");
        chat.ChatId = 5;
        chat.Email = email;
        // Author "0" is the visitor. The first phrase is filed under that id with a compact
        // year-to-second time stamp.
        s.AddChatAuthor("0", name);
        s.AddChatPhrase("0", "Hello, anybody there?", "20260313100010");
        return s;
    }
    TChatWindow *Open(TSession &s)
    {
        Host->CreateChatForm(s, s.CharSetIndex, s.GetChatName());
        return Host->GetChatForm(&s);
    }
    static void Type(TChatWindow &w, const QString &text) { w.Text()->setPlainText(text); }
    // Pumps events in 10 ms slices until the condition holds or time runs out. It checks once more
    // at the end, so a condition met during the last slice still counts.
    static bool WaitFor(const std::function<bool()> &done, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    static QWidget *ErrorDialog()
    {
        // Only a visible error dialog counts; hidden leftovers are ignored.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("SendErrorDialog") && w->isVisible())
                return w;
        return nullptr;
    }
};
