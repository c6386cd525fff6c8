// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the setup and storage windows, written to the folder named by
// CONVOWICK_SCREENSHOTS for a look by eye. Skipped otherwise.
#include "console_fixture.h"

#include "gui/setup/firststartwizard.h"
#include "gui/setup/settingsdialog.h"
#include "gui/setup/setupwindows.h"
#include "gui/storage/sessionreportwindow.h"
#include "gui/storage/trafficreportwindow.h"
#include "storage/cpushurls.h"
#include "storage/searchindex.h"
#include "storage/sessiondb.h"
#include "storage/statistics.h"
#include "util/utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

QString ShotDir()
{
    return qEnvironmentVariable("CONVOWICK_SCREENSHOTS");
}

// processEvents lets the pending layout and paint events run before the grab; a failed ASSERT here
// ends only this helper, and the test goes on.
void Save(QWidget &widget, const QString &name)
{
    widget.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(widget.grab().save(ShotDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Fills 30 days with 3 + (day * 7) % 11 sessions each, from 3 to 13 (day 2: 14 % 11 = 3, so 6
// sessions); id n = day * 20 + i stays unique because i never reaches 20.
void FillHistory(TSessionDatabase &db)
{
    const char *names[] = {"", "Ann Lee", "", "Pierre", "", "", "Mia", ""};
    // All the saves run between BeginBatch and EndBatch.
    db.BeginBatch();
    for (int day = 0; day < 30; ++day) {
        for (int i = 0; i < 3 + (day * 7) % 11; ++i) {
            const int n = day * 20 + i;
            TDbSessionRow row;
            row.SessionId = "s" + std::to_string(n);
            row.Ip = "10.20." + std::to_string(day) + "." + std::to_string(i);
            row.Country = i % 2 ? "FR" : "DE";
            row.Refer = i % 3 ? "search.example" : "Direct request";
            row.FirstPage = "http://shop.example/catalog/item" + std::to_string(n) + ".html";
            char ts[32];
            // Day 29 is 13 Dec 2026 and day 0 falls 29 days earlier; the time is hour 9 + i % 10
            // and minute i * 3 % 60, so i = 4 gives 13:12, written as YYYYMMDDhhmm00.
            const TDateTime::Parts p =
                TDateTime::FromParts(2026, 12, 13).AddSeconds(-(29 - day) * 86400).Decode();
            std::snprintf(ts, sizeof ts, "%04d%02d%02d%02d%02d00", p.year, p.month, p.day, 9 + i % 10,
                          i * 3 % 60);
            row.TimeStamp = ts;
            db.DbSaveSession(row);
            // Only n % 8 of 1, 3 or 6 gives a name; those sessions get chat id n and three
            // URL-encoded phrases.
            const std::string name = names[n % 8];
            if (!name.empty()) {
                db.DbUpdateSessionChatId(row.SessionId, row.TimeStamp, n, UrlEncode(name));
                db.DbSavePhrase(
                    TDbPhraseRow{n, UrlEncode(name), UrlEncode("Hello, where is my parcel?"), row.TimeStamp});
                db.DbSavePhrase(TDbPhraseRow{
                    n, "operator", UrlEncode("Let me check the tracking number for you."), row.TimeStamp});
                db.DbSavePhrase(
                    TDbPhraseRow{n, UrlEncode(name), UrlEncode("Thank you &amp; bye"), row.TimeStamp});
            }
        }
    }
    db.EndBatch();
}

} // namespace

TEST(Screenshots, SetupAndStorageWindows)
{
    if (ShotDir().isEmpty())
        GTEST_SKIP() << "CONVOWICK_SCREENSHOTS not set";
    QDir().mkpath(ShotDir());
    QTemporaryDir dir;
    TConsoleProfile console(dir.filePath(QStringLiteral("profile")));
    console.profile.CreateFolder();

    TFirstStartWizard wizard(*console.settings, console.questions);
    Save(wizard, QStringLiteral("wizard-0-welcome"));
    wizard.SelectNextPage();
    wizard.editServer->setText(QStringLiteral("support.example.com/guestlens"));
    wizard.editLogin->setText(QStringLiteral("john"));
    Save(wizard, QStringLiteral("wizard-1-account"));

    console.SetAccount("john", "support.example.com/guestlens");
    console.settings->CannedPhrases = {"Hello! How can I help you?", "One moment, please."};
    TFilterList filters;
    filters.Add(std::make_unique<TFilter>("Shop", "*shop*"));
    filters.Add(std::make_unique<TFilter>("Checkout", "*checkout*"));
    TPushUrlList pushUrls;
    pushUrls.Add(std::make_unique<TPushUrl>("Special offer", "http://shop.example/offer"));
    TSettingsDialog settings(TSettingsDialogContext{
        *console.settings, console.questions, filters, pushUrls,
        TAutostartEntry(dir.filePath(QStringLiteral("a.desktop"))), QStringLiteral("/usr/bin/convowick")});
    // The dialog is opened once, then each page is selected and pictured in turn.
    settings.FormShow(0);
    for (int page = 0; page < TSettingsDialog::PageCount; ++page) {
        settings.SelectPage(page);
        Save(settings, QStringLiteral("settings-%1").arg(page));
    }

    auto form = console.CreateForm();
    ASSERT_TRUE(form);
    FillHistory(*console.database);
    // Steps the search index 5000 at a time until SearchIndexStep returns false, so the "parcel"
    // search below can find the stored phrases.
    while (SearchIndexStep(console.database->Database(), 5000)) {
    }
    TSessionReportWindow report(*console.database, console.settings->IniFile(), console.questions,
                                [] { return 0; });
    report.FormShow();
    // Column widths are set by hand, then saved through SaveColumnsWidth.
    report.View()->horizontalHeader()->resizeSection(1, 170);
    report.View()->horizontalHeader()->resizeSection(2, 120);
    report.View()->horizontalHeader()->resizeSection(0, 28);
    report.SaveColumnsWidth();
    Save(report, QStringLiteral("report"));
    report.editSearch->setText(QStringLiteral("parcel"));
    report.btnApply->click();
    Save(report, QStringLiteral("report-search"));

    TTrafficReportWindow traffic(*console.database, console.clock, [] { return 0; });
    // Feeds the statistics counters so the traffic report has figures to show.
    form->Statistic().IncreaseTraffic(3'500'000);
    form->Statistic().IncreaseChats(4);
    form->Statistic().IncreaseTime(5400);
    traffic.Execute(form->Statistic());
    Save(traffic, QStringLiteral("traffic"));
    console.Close(form);
}
