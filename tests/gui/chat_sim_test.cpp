// SPDX-License-Identifier: GPL-3.0-or-later
// The chat windows on a real console engine against guestlens-sim: a visitor's line
// opens the window, the operator's typing and lines reach the server in order, the
// transcript is e-mailed, the visitor leaves, and comes back with the earlier chat at hand.
#include "chat_fixture.h"
#include "core/exchange/poll_engine_rig.h"
#include "e2e/poll_sim_process.h"
#include "exchange/commandchannel.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class ChatAgainstSimulator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim = std::make_unique<TSimProcess>(
            QStringList{QStringLiteral("--manual-clock"), QStringLiteral("--visitors"), QStringLiteral("0")});
        ASSERT_GT(sim->Port(), 0) << "guestlens-sim did not start";
        rig = std::make_unique<TEngineRig>(sim->Server());
        rig->Settings->CannedPhrases = {"Hello!"};
        rig->CharSets.CreateListOfCharSets(QStringLiteral(CONVOWICK_SOURCE_DIR "/resources/charsets"));
        TChatWindowsContext context{rig->Engine->Sessions(), rig->CharSets, *rig->Settings};
        context.Statistic = rig->Statistic.get();
        context.Questions = &questions;
        context.DatabaseFile = rig->Dir.filePath(QStringLiteral("db/stats.db"));
        // The update reader's chat calls go to the chat windows; the rest of the console
        // is absent.
        host = std::make_unique<TChatWindows>(context, MakeCommandChannel(*rig->Engine));
        host->AttachTo(*rig->Engine);
    }
    void TearDown() override { host.reset(); }
    bool Poll()
    {
        sim->Control("/sim/advance", {"seconds=3"});
        return rig->Poll(15000) && rig->Engine->GetLastUpdateSuccess();
    }
    // A visitor who asks for a chat, accepted by the operator, who then says a line.
    std::string StartChat(const std::string &ip, const std::string &line)
    {
        const std::string sid = sim->Control("/sim/visitor/add", {"ip=" + ip, "name=Ann Lee"})
                                    .value(QStringLiteral("sid"))
                                    .toString()
                                    .toStdString();
        sim->Control("/sim/visitor/request", {"sid=" + sid, "name=Ann Lee", "email=ann@example.com"});
        EXPECT_TRUE(Poll());
        TStringList vars{"session=" + sid};
        rig->Engine->AddCommandLoginVars(vars);
        bool accepted = false;
        rig->Engine->PostCommand(rig->Engine->MakeCommandRequest("/op/accept.php", vars),
                                 [&](const THttpResult &r) { accepted = r.Ok(); });
        EXPECT_TRUE(TChatRig::WaitFor([&] { return accepted; }));
        sim->Control("/sim/visitor/say", {"sid=" + sid, "text=" + line});
        EXPECT_TRUE(Poll());
        return sid;
    }
    // What the operator sent of a kind, in order.
    QJsonArray Sent(const char *kind)
    {
        return sim->Control("/sim/operator", {std::string("kind=") + kind})
            .value(QStringLiteral("events"))
            .toArray();
    }

    std::unique_ptr<TSimProcess> sim;
    std::unique_ptr<TEngineRig> rig;
    TPresetQuestions questions;
    std::unique_ptr<TChatWindows> host;
};

TEST_F(ChatAgainstSimulator, AConversationFromFirstLineToTheVisitorLeaving)
{
    ASSERT_TRUE(Poll()) << rig->Engine->GetCurrentUpdateErrorMessage();
    const std::string sid = StartChat("203.0.113.5", "Hello, anybody there?");
    TChatWindow *w = host->GetChatForm(sid);
    ASSERT_NE(w, nullptr) << "a visitor's line opens the window";
    EXPECT_TRUE(w->isMinimized());
    const int rowsBefore = w->PhraseModel()->rowCount();
    ASSERT_GE(rowsBefore, 1);

    // Typing is reported with every poll while the box holds text, and only then.
    ASSERT_TRUE(Poll());
    EXPECT_EQ(Sent("typing").size(), 0);
    TChatRig::Type(*w, QStringLiteral("Hi\nHow are you?"));
    ASSERT_TRUE(Poll());
    ASSERT_TRUE(Poll());
    EXPECT_EQ(Sent("typing").size(), 2);

    // Two quick lines: in order, once each, and filed under the server's time stamps.
    w->actSendText();
    TChatRig::Type(*w, QStringLiteral("Second line"));
    w->actSendText();
    ASSERT_TRUE(TChatRig::WaitFor([&] { return host->Sender().PendingCount(sid) == 0; }));
    const QJsonArray lines = Sent("line");
    ASSERT_EQ(lines.size(), 2) << QJsonDocument(lines).toJson().toStdString();
    EXPECT_EQ(lines[0].toObject().value(QStringLiteral("text")).toString(),
              QStringLiteral("Hi<br />How&nbsp;are&nbsp;you?"));
    EXPECT_EQ(lines[1].toObject().value(QStringLiteral("text")).toString(),
              QStringLiteral("Second&nbsp;line"));
    EXPECT_EQ(w->PhraseModel()->rowCount(), rowsBefore + 2);
    // The next update reports them again; they are known. The box is empty: no typing.
    ASSERT_TRUE(Poll());
    ASSERT_TRUE(Poll());
    EXPECT_EQ(w->PhraseModel()->rowCount(), rowsBefore + 2);
    EXPECT_EQ(Sent("typing").size(), 2);

    w->actSendTranscriptionToEmailByServer();
    ASSERT_TRUE(TChatRig::WaitFor([&] { return !questions.LastText.isEmpty(); }));
    EXPECT_EQ(questions.LastText, QStringLiteral("Chat transcript sent successfully."));

    // The visitor leaves while the window is open.
    sim->Control("/sim/visitor/leave", {"sid=" + sid});
    ASSERT_TRUE(Poll());
    ASSERT_EQ(rig->Engine->Sessions().GetSessionById(sid), nullptr);
    ASSERT_EQ(host->GetChatForm(sid), w);
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral("(Offline)")));
    EXPECT_FALSE(w->Text()->isEnabled());
    // The window keeps every line and takes the ones the chat had on leaving (the
    // system's closing line), none twice.
    QStringList rows;
    for (int i = 0; i < w->PhraseModel()->rowCount(); ++i)
        rows << w->PhraseModel()->RowText(i);
    EXPECT_GE(rows.size(), rowsBefore + 2);
    EXPECT_EQ(rows.size(), QSet<QString>(rows.begin(), rows.end()).size())
        << rows.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(Poll()); // nothing touches the gone chat
}

TEST_F(ChatAgainstSimulator, AReturningVisitorsEarlierChatIsAtHand)
{
    ASSERT_TRUE(Poll()) << rig->Engine->GetCurrentUpdateErrorMessage();
    const std::string first = StartChat("198.51.100.23", "First visit question");
    sim->Control("/sim/visitor/leave", {"sid=" + first});
    ASSERT_TRUE(Poll());
    host->GetChatForm(first)->close();

    const std::string second = StartChat("198.51.100.23", "I am back");
    TChatWindow *w = host->GetChatForm(second);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(TChatRig::WaitFor([&] { return w->EarlierChatsButton()->isEnabled(); }));
    EXPECT_EQ(w->EarlierChatsLabel()->text(), QStringLiteral("Earlier chats: 1"));
    w->EarlierChatsButton()->click();
    ASSERT_TRUE(TChatRig::WaitFor([&] { return w->EarlierChatsView()->topLevelItemCount() == 1; }));
    QTreeWidgetItem *chat = w->EarlierChatsView()->topLevelItem(0);
    bool found = false;
    for (int i = 0; i < chat->childCount(); ++i)
        found = found || chat->child(i)->text(2) == QStringLiteral("First visit question");
    EXPECT_TRUE(found);
    EXPECT_TRUE(w->EarlierChatsView()->isVisible() || w->isMinimized());
}

} // namespace
