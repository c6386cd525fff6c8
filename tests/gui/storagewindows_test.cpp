// SPDX-License-Identifier: GPL-3.0-or-later
// The session report and the traffic report offscreen, and a fresh profile going
// from the first-start wizard to a console polling the stand-in server.
#include "console_fixture.h"

#include "e2e/poll_sim_process.h"
#include "gui/setup/firststartwizard.h"
#include "gui/setup/setupwindows.h"
#include "gui/storage/sessionreportmodel.h"
#include "gui/storage/sessionreportwindow.h"
#include "gui/storage/trafficreportwindow.h"
#include "storage/sessiondb.h"
#include "storage/statistics.h"
#include "util/inifile.h"
#include "util/utils.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

struct TReportRig
{
    TReportRig() : profile(dir.filePath(QStringLiteral("profile")))
    {
        profile.profile.CreateFolder();
        db.DbOpenDatabase(dir.filePath(QStringLiteral("profile/db/stats.db")));
        // The window works on the rig's database and ini file. The lambda handed to it always
        // returns 0.
        window = std::make_unique<TSessionReportWindow>(db, profile.settings->IniFile(), profile.questions,
                                                        [] { return 0; });
    }
    // Saves one session with a fixed country FR, referrer and first page. A non-zero chatId also
    // links the session to that chat and the URL-encoded visitor name.
    void Add(const std::string &id, const std::string &ts, const std::string &ip, int32_t chatId = 0,
             const std::string &name = "")
    {
        TDbSessionRow row;
        row.SessionId = id;
        row.TimeStamp = ts;
        row.Ip = ip;
        row.Country = "FR";
        row.Refer = "news.example";
        row.FirstPage = "http://shop.example/";
        db.DbSaveSession(row);
        if (chatId)
            db.DbUpdateSessionChatId(id, ts, chatId, UrlEncode(name));
    }
    // The display text of one cell of the session model.
    QString Cell(int row, int column) { return window->Model()->index(row, column).data().toString(); }
    QTemporaryDir dir;
    TConsoleProfile profile;
    TSessionDatabase db;
    std::unique_ptr<TSessionReportWindow> window;
};

} // namespace

TEST(SessionReportWindow, ListsDetailsTranscriptSearchAndClearAll)
{
    TReportRig rig;
    rig.Add("a", "20261210101010", "10.0.0.1");
    // Session b is later than a and has chat 42, so it is the newest and the only one with a chat.
    rig.Add("b", "20261211101010", "10.0.0.2", 42, "Ann Lee");
    rig.db.DbSavePhrase(TDbPhraseRow{42, "Ann+Lee", UrlEncode("Where is my parcel?"), "20261211101100"});
    rig.window->FormShow();
    EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Session list"));
    ASSERT_EQ(rig.window->Model()->rowCount(), 2);
    // Rows run newest first. A session with a chat shows the visitor name in parentheses before
    // its IP.
    EXPECT_EQ(rig.Cell(0, 1), QStringLiteral("(Ann Lee) 10.0.0.2"));
    EXPECT_EQ(rig.Cell(1, 1), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(rig.Cell(0, 2), QStringLiteral("news.example"));
    // Only the session with a chat gets a decoration icon.
    EXPECT_FALSE(rig.window->Model()->index(0, 0).data(Qt::DecorationRole).isNull());
    EXPECT_TRUE(rig.window->Model()->index(1, 0).data(Qt::DecorationRole).isNull());
    // The newest is focused: its details and transcript.
    EXPECT_EQ(rig.window->edCountry->text(), QStringLiteral("France"));
    EXPECT_TRUE(rig.window->memTranscript->isEnabled());
    EXPECT_TRUE(rig.window->memTranscript->toPlainText().contains(QStringLiteral("Where is my parcel?")));
    // Selecting the session without a chat empties the transcript and disables it.
    rig.window->View()->setCurrentIndex(rig.window->Model()->index(1, 1));
    EXPECT_TRUE(rig.window->memTranscript->toPlainText().isEmpty());
    EXPECT_FALSE(rig.window->memTranscript->isEnabled());

    rig.window->editSearch->setText(QStringLiteral("parcel"));
    rig.window->btnApply->click();
    // The newest session is matched at once; the rest of the list is searched in the background,
    // waited for up to 10 seconds below.
    ASSERT_EQ(rig.window->Model()->rowCount(), 1); // the newest matches, at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.window->IsSearching(); }, 10000));
    ASSERT_EQ(rig.window->Model()->rowCount(), 1); // and the whole list
    EXPECT_EQ(rig.Cell(0, 1), QStringLiteral("(Ann Lee) 10.0.0.2"));
    // The match is highlighted in the transcript's HTML with that background colour.
    EXPECT_TRUE(rig.window->memTranscript->toHtml().contains(QStringLiteral("#fff3a0")));

    // The question handler declines, so Clear all removes nothing.
    rig.profile.questions.Answer = false;
    rig.window->btnClearAll->click();
    EXPECT_EQ(rig.window->Model()->rowCount(), 1); // not confirmed
    rig.profile.questions.Answer = true;
    rig.window->btnClearAll->click();
    // The search is cleared and applied again, so the model reloads the whole table; it is now
    // empty.
    rig.window->editSearch->clear();
    rig.window->btnApply->click();
    EXPECT_EQ(rig.window->Model()->rowCount(), 0);
}

TEST(SessionReportWindow, ColumnWidthsAreStoredAndRead)
{
    TReportRig rig;
    rig.window->FormShow();
    QHeaderView *header = rig.window->View()->horizontalHeader();
    // With no widths stored, column 1 gets 50 pixels.
    EXPECT_EQ(header->sectionSize(1), 50); // nothing stored yet
    header->resizeSection(1, 180);
    header->resizeSection(2, 120);
    // Writes a count of 4 columns and one width per column index under ReportVSTHeader.
    rig.window->SaveColumnsWidth();
    TIniFile &ini = rig.profile.settings->IniFile();
    EXPECT_EQ(ini.ReadInteger("ReportVSTHeader", "Count", 0), 4);
    EXPECT_EQ(ini.ReadInteger("ReportVSTHeader", "1", 0), 180);
    header->resizeSection(1, 60);
    // Rebuilding the view reads the stored widths back, overriding the 60 set just before.
    rig.window->CreateVSTREp();
    EXPECT_EQ(header->sectionSize(1), 180);
    EXPECT_EQ(header->sectionSize(2), 120);
}

TEST(TrafficReportWindow, ShowsTheCountsAndTheDays)
{
    TReportRig rig;
    rig.Add("a", "20261213090000", "10.0.0.1", 5, "Ann");
    TStatistic statistic(rig.dir.filePath(QStringLiteral("stats.ini")), rig.profile.clock);
    // One session's worth of counters: 1023 bytes, 2 chats and 61 seconds online.
    statistic.IncreaseTraffic(1023);
    statistic.IncreaseChats(2);
    statistic.IncreaseTime(61);
    TTrafficReportWindow window(rig.db, rig.profile.clock, [] { return 0; });
    window.Execute(statistic);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Traffic report"));
    QTableWidget *session = window.Grid(TTrafficGroup::Session);
    // The session grid carries the tag 1.
    EXPECT_EQ(session->property("tag").toInt(), 1);
    EXPECT_EQ(session->item(0, 0)->text(), QStringLiteral("Traffic:"));
    // Compared against the same formatting helpers, so the test does not fix the exact byte and
    // time wording.
    EXPECT_EQ(session->item(0, 1)->text().toStdString(), formatFileSize(1023));
    EXPECT_EQ(session->item(1, 1)->text(), QStringLiteral("2"));
    EXPECT_EQ(session->item(2, 0)->text(), QStringLiteral("Online time:"));
    EXPECT_EQ(session->item(2, 1)->text().toStdString(), SecondToTimeExtended(61));
    // Thirty days; the one session with a chat, added above, is counted in the last day.
    ASSERT_EQ(window.ChartDays().size(), 30u);
    EXPECT_EQ(window.ChartDays().back().Visitors, 1);
    EXPECT_EQ(window.ChartDays().back().Chats, 1);
}

TEST(FirstStart, FreshProfileGoesFromTheWizardToAPollingConsole)
{
    // A separate server process with 3 visitors; a port of 0 would mean it did not start.
    TSimProcess sim({QStringLiteral("--visitors"), QStringLiteral("3")});
    ASSERT_GT(sim.Port(), 0);
    QTemporaryDir dir;
    TConsoleProfile profile(dir.filePath(QStringLiteral("profile")));
    profile.profile.CreateFolder();
    auto form = profile.CreateForm();
    ASSERT_TRUE(form);
    // The form is passed last so that the setup windows can act on this console.
    TSetupWindows windows(TSetupContext{*profile.settings, profile.questions, *profile.database,
                                        form->Statistic(), form->Engine(), profile.clock, nullptr, nullptr,
                                        nullptr, nullptr, form.get()});
    form->SetDialogs(windows.Dialogs());
    const bool configured = DecideStartup(*profile.settings, [&] {
        TFirstStartWizard *wizard = windows.Wizard();
        // The first click only moves from page 0 to the account page; the second click, after the
        // edits are filled, is Finish.
        wizard->btnNextOrFinishClick();
        // The trailing slash is typed on purpose and is stored without it.
        wizard->editServer->setText(QString::fromStdString(sim.Server() + "/"));
        wizard->editLogin->setText(QStringLiteral("demo"));
        wizard->editPassword->setText(QStringLiteral("demo"));
        wizard->editConfirm->setText(QStringLiteral("demo"));
        wizard->btnNextOrFinishClick();
        return wizard->result() == QDialog::Accepted;
    });
    ASSERT_TRUE(configured);
    EXPECT_EQ(profile.settings->GetServerName(), sim.Server());
    int polls = 0;
    bool success = false;
    // success stays true once any poll succeeds; polls is printed if the wait times out.
    QObject::connect(&form->Engine(), &TConsoleEngine::UpdateFinished, form.get(),
                     [&](bool ok, const QString &) {
                         ++polls;
                         success = success || ok;
                     });
    form->Engine().Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return success; }, 20000)) << polls << " polls";
    // A successful poll leaves a non-empty session id in the engine.
    EXPECT_FALSE(form->Engine().GetPhpSessionId().empty());
    profile.Close(form);
}
