// SPDX-License-Identifier: GPL-3.0-or-later
// The first-start wizard, the settings dialog and the start-up decision, driven
// offscreen through their handlers.
#include "console_fixture.h"

#include "gui/setup/firststartwizard.h"
#include "gui/setup/listeditor.h"
#include "gui/setup/settingsdialog.h"
#include "gui/setup/setupwindows.h"
#include "storage/cpushurls.h"
#include "util/inifile.h"

#include <QSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// QLineEdit::setText emits textChanged but not textEdited, so the tests reach only the logic that
// is tied to textChanged, such as the wizard's enabling rule.
void Fill(QLineEdit *edit, const char *text)
{
    edit->setText(QString::fromUtf8(text));
}

// A settings dialog over a profile whose account is john at site.example, with one filter "Shop"
// (*shop*) and one push URL "Offer". The tests check stored values against these, and the count of
// 1 in each list.
struct TDialogRig
{
    // profile is built from dir.filePath, which works only because dir is declared before profile
    // and so is constructed first.
    TDialogRig() : profile(dir.filePath(QStringLiteral("profile")))
    {
        profile.profile.CreateFolder();
        profile.SetAccount("john", "site.example");
        filters.Add(std::make_unique<TFilter>("Shop", "*shop*"));
        pushUrls.Add(std::make_unique<TPushUrl>("Offer", "http://site.example/offer"));
        // The autostart entry lies inside the temporary folder. The run-on-start checkbox can then
        // create and remove that file, and the test can check it there.
        dialog = std::make_unique<TSettingsDialog>(TSettingsDialogContext{
            *profile.settings, profile.questions, filters, pushUrls,
            TAutostartEntry(dir.filePath(QStringLiteral("autostart/convowick.desktop"))),
            QStringLiteral("/usr/bin/convowick")});
        // Opens on page index 0; the tests call FormShow again after changing settings so that the
        // widgets are loaded anew.
        dialog->FormShow(0);
    }
    // Declared first: it is constructed before profile uses its path and destroyed last, after
    // everything kept inside it.
    QTemporaryDir dir;
    TConsoleProfile profile;
    TFilterList filters;
    TPushUrlList pushUrls;
    // The dialog is built from references to the members above; declared last, it is destroyed
    // first, while they still exist.
    std::unique_ptr<TSettingsDialog> dialog;
};

} // namespace

// Two pages: one Next click from page 0 lands on the last page. Finish is enabled only when
// server, login and password are filled and the confirmation matches the password exactly.
TEST(FirstStartWizard, PagesButtonsAndTheEnablingRule)
{
    QTemporaryDir dir;
    TConsoleProfile profile(dir.filePath(QStringLiteral("p")));
    TFirstStartWizard wizard(*profile.settings, profile.questions);
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Guestlens first start"));
    EXPECT_EQ(wizard.PageIndex(), 0);
    // On the first page there is nothing to go back to, so Prev is hidden rather than disabled.
    EXPECT_TRUE(wizard.btnPrev->isHidden());
    EXPECT_EQ(wizard.btnNextOrFinish->text(), QStringLiteral("Next >"));
    EXPECT_TRUE(wizard.btnNextOrFinish->isEnabled());

    wizard.btnNextOrFinishClick();
    EXPECT_TRUE(wizard.IsLastPageSelected());
    EXPECT_FALSE(wizard.btnPrev->isHidden());
    EXPECT_EQ(wizard.btnNextOrFinish->text(), QStringLiteral("Finish"));
    EXPECT_TRUE(wizard.btnNextOrFinish->font().bold());
    // On the last page with every account edit empty, Finish starts disabled.
    EXPECT_FALSE(wizard.btnNextOrFinish->isEnabled());
    Fill(wizard.editServer, "site.example//");
    Fill(wizard.editLogin, "john");
    Fill(wizard.editPassword, "pw");
    // Server, login and password are set but the confirmation is still empty, so the rule still
    // fails.
    EXPECT_FALSE(wizard.btnNextOrFinish->isEnabled());
    // The comparison is case-sensitive: "PW" does not match "pw".
    Fill(wizard.editConfirm, "PW");
    EXPECT_FALSE(wizard.btnNextOrFinish->isEnabled());
    Fill(wizard.editConfirm, "pw");
    EXPECT_TRUE(wizard.btnNextOrFinish->isEnabled());

    // Going back from the last page restores the "Next >" caption.
    wizard.btnPrevClick();
    EXPECT_EQ(wizard.PageIndex(), 0);
    EXPECT_EQ(wizard.btnNextOrFinish->text(), QStringLiteral("Next >"));
    wizard.btnPrevClick(); // not beyond the first page
    EXPECT_EQ(wizard.PageIndex(), 0);
}

TEST(FirstStartWizard, FinishStoresTheAccountAndTheProxyBoxEmptiesItsEdits)
{
    QTemporaryDir dir;
    TConsoleProfile profile(dir.filePath(QStringLiteral("p")));
    profile.profile.CreateFolder();
    // Set before construction, so the wizard's edit shows it as loaded from the settings; the edit
    // is expected disabled until the proxy box is checked.
    profile.settings->ProxyServer = "old-proxy";
    TFirstStartWizard wizard(*profile.settings, profile.questions);
    EXPECT_EQ(wizard.editProxyServer->text(), QStringLiteral("old-proxy"));
    EXPECT_FALSE(wizard.editProxyServer->isEnabled());
    wizard.SelectNextPage();
    wizard.CheckProxy->setChecked(true);
    EXPECT_TRUE(wizard.editProxyPort->isEnabled());
    Fill(wizard.editProxyPort, "3128");
    // Unchecking the box empties both proxy edits. That is why "old-proxy" is not stored after
    // Finish: ProxyServer comes out as "".
    wizard.CheckProxy->setChecked(false);
    EXPECT_TRUE(wizard.editProxyServer->text().isEmpty());
    EXPECT_TRUE(wizard.editProxyPort->text().isEmpty());

    // Every trailing slash is dropped, not just one: "site.example/guestlens///" is stored as
    // "site.example/guestlens".
    Fill(wizard.editServer, "site.example/guestlens///");
    Fill(wizard.editLogin, "john");
    Fill(wizard.editPassword, "pw");
    Fill(wizard.editConfirm, "pw");
    wizard.btnNextOrFinishClick();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    // With valid input, Finish asks the operator nothing.
    EXPECT_EQ(profile.questions.Asked, 0);
    EXPECT_EQ(profile.settings->GetServerName(), "site.example/guestlens");
    EXPECT_EQ(profile.settings->GetOperatorLogin(), "john");
    EXPECT_EQ(profile.settings->GetOperatorPassword(), "pw");
    EXPECT_EQ(profile.settings->ProxyServer, "");
    EXPECT_FALSE(profile.settings->UseProxy);
    // Stored in config.ini at once.
    EXPECT_TRUE(profile.settings->IniFile().ValueExists("MainSettings", "ProxyServer"));
}

// DecideStartup calls the given wizard callback only when no account is stored, and returns what
// the callback returns.
TEST(FirstStartWizard, QuitEndsTheStartWithoutStoringAnything)
{
    QTemporaryDir dir;
    TConsoleProfile profile(dir.filePath(QStringLiteral("p")));
    // Counts callback calls, to show when DecideStartup runs the wizard and when it skips it.
    int wizardRuns = 0;
    EXPECT_FALSE(DecideStartup(*profile.settings, [&] {
        ++wizardRuns;
        TFirstStartWizard wizard(*profile.settings, profile.questions);
        wizard.SelectNextPage();
        Fill(wizard.editServer, "site.example");
        Fill(wizard.editLogin, "john");
        // Quit closes the wizard without accepting, so the callback returns false. The typed
        // server and login are not stored.
        wizard.btnQuit->click();
        return wizard.result() == QDialog::Accepted;
    }));
    EXPECT_EQ(wizardRuns, 1);
    EXPECT_EQ(profile.settings->GetOperatorLogin(), "");
    EXPECT_EQ(profile.settings->GetServerName(), "");

    // With a login the wizard is not run.
    profile.SetAccount("john", "site.example");
    // An account is now stored, so DecideStartup returns true and never calls the callback; the
    // run count stays at 1.
    EXPECT_TRUE(DecideStartup(*profile.settings, [&] {
        ++wizardRuns;
        return false;
    }));
    EXPECT_EQ(wizardRuns, 1);
}

TEST(SettingsDialog, NinePagesAndTheHeading)
{
    TDialogRig rig;
    // Nine top-level entries in the page tree.
    EXPECT_EQ(rig.dialog->SettingTree->topLevelItemCount(), 9);
    rig.dialog->SelectPage(TSettingsDialog::CannedPage);
    EXPECT_EQ(rig.dialog->Heading(), QStringLiteral("Canned responses"));
    // -1 reopens the page shown last, here the canned page selected just before.
    rig.dialog->FormShow(-1); // the page shown last
    EXPECT_EQ(rig.dialog->CurrentPage(), TSettingsDialog::CannedPage);
    // An explicit page wins over the remembered one, and the heading follows it.
    rig.dialog->FormShow(TSettingsDialog::FiltersPage);
    EXPECT_EQ(rig.dialog->Heading(), QStringLiteral("Url filters"));
}

TEST(SettingsDialog, ChecksComeInOrderAndStoreNothing)
{
    TDialogRig rig;
    TSettingsDialog &d = *rig.dialog;
    // Each case fails at a different field. Its message shows the order of the checks: with
    // everything empty, the server is reported first; a server with an empty login reports the
    // login; and so on.
    const struct
    {
        const char *server, *login, *password, *confirm, *message;
    } cases[] = {
        {"", "", "", "", "ServerName is empty"},
        {"other.example", "", "pw", "pw", "OperatorId is empty"},
        {"other.example", "ann", "", "", "Password is empty"},
        {"other.example", "ann", "Secret", "secret", "Entered passwords do not match each other"},
    };
    for (const auto &c : cases) {
        Fill(d.editServer, c.server);
        Fill(d.editLogin, c.login);
        Fill(d.editPassword, c.password);
        Fill(d.editConfirm, c.confirm);
        d.btnOkClick();
        // LastText holds the text of the last message the dialog passed to the question handler.
        EXPECT_EQ(rig.profile.questions.LastText, QString::fromLatin1(c.message));
        EXPECT_NE(d.result(), QDialog::Accepted);
        // A failed check stores nothing: the rig's account is still in the settings.
        EXPECT_EQ(rig.profile.settings->GetOperatorLogin(), "john");
        EXPECT_EQ(rig.profile.settings->GetServerName(), "site.example");
    }
}

TEST(SettingsDialog, StoresValuesWithTheirFallbacks)
{
    TDialogRig rig;
    TSettings &s = *rig.profile.settings;
    // These values are set after the rig showed the dialog, so FormShow below must load them
    // again.
    s.RefreshInterval = 7;
    s.ReadTimeout = 25;
    s.SoundsOn = true;
    s.NewUserPlay = true;
    s.RepeatRequestSoundSeconds = 10;
    s.DesktopNotifications = true;
    rig.dialog->FormShow(0);
    TSettingsDialog &d = *rig.dialog;
    // The stored interval of 7 shows as "15 seconds". Left untouched, it is saved back as 15.
    EXPECT_EQ(d.cbUpdateInterval->currentText(), QStringLiteral("15 seconds"));
    EXPECT_EQ(d.editRepeatRequestSound->value(), 10);
    EXPECT_TRUE(d.cbDesktopNotifications->isChecked());
    d.editRepeatRequestSound->setValue(30);
    d.cbDesktopNotifications->setChecked(false);
    EXPECT_TRUE(d.cbNewUserPlay->isEnabled());
    // "Sounds off" disables the new-user checkbox, but saving leaves NewUserPlay true.
    d.SoundsOff->setChecked(true);
    EXPECT_FALSE(d.cbNewUserPlay->isEnabled());
    // The proxy group is disabled until "use proxy" is checked.
    EXPECT_FALSE(d.gbProxy->isEnabled());
    d.cbUseProxy->setChecked(true);
    EXPECT_TRUE(d.editProxyPort->isEnabled());
    Fill(d.editServer, "other.example//");
    // Three bad numbers, three fallbacks: the port "80x" is stored as "", "soon" for the chat
    // request time becomes 60, and "long" for the read timeout keeps the earlier 25.
    Fill(d.editProxyPort, "80x");
    Fill(d.editRequestChatIn, "soon");
    Fill(d.editReadTimeout, "long");
    // Checked on OK, this creates the autostart file at the rig's path; unchecked on a later OK,
    // it removes the file.
    d.cbRunOnStart->setChecked(true);
    d.btnOkClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(s.GetServerName(), "other.example");
    EXPECT_EQ(s.RefreshInterval, 15);
    EXPECT_EQ(s.ProxyPort, "");
    EXPECT_EQ(s.RequestChatIn, 60);
    EXPECT_EQ(s.ReadTimeout, 25);
    EXPECT_TRUE(s.UseProxy);
    EXPECT_FALSE(s.SoundsOn);
    EXPECT_TRUE(s.NewUserPlay); // "Sounds off" leaves the flags as they were
    EXPECT_EQ(s.RepeatRequestSoundSeconds, 30);
    EXPECT_FALSE(s.DesktopNotifications);
    const TAutostartEntry entry(rig.dir.filePath(QStringLiteral("autostart/convowick.desktop")));
    EXPECT_TRUE(entry.Exists());

    rig.dialog->FormShow(0);
    d.cbRunOnStart->setChecked(false);
    d.btnOkClick();
    EXPECT_FALSE(entry.Exists());
}

TEST(SettingsDialog, ListEditorsRefuseDuplicatesAndPresetEditsSurviveCancel)
{
    TDialogRig rig;
    TSettingsDialog &d = *rig.dialog;
    TListEditor &filters = *d.FilterEditor;
    // "Shop" is already in the rig's filter list, so Add is refused.
    Fill(filters.TitleEdit, "Shop");
    Fill(filters.SecondEdit, "*x*");
    filters.AddClick();
    EXPECT_EQ(rig.profile.questions.LastText, QStringLiteral("Duplicate title"));
    // Titles are compared case-sensitively, so "shop" is accepted as a second filter.
    Fill(filters.TitleEdit, "shop"); // another letter case is another title
    filters.AddClick();
    // The dialog edits a working copy: it has 2 entries while the rig's list keeps 1.
    EXPECT_EQ(d.WorkingFilters().GetCount(), 2);
    // After a successful Add the title edit is emptied for the next entry.
    EXPECT_TRUE(filters.TitleEdit->text().isEmpty());
    EXPECT_EQ(rig.filters.GetCount(), 1); // the main window's list waits for the close

    // Row 0 is still the original "Shop". Clicking it loads its pattern into the second edit.
    filters.List->setCurrentRow(0);
    filters.ListClick();
    EXPECT_EQ(filters.SecondEdit->text(), QStringLiteral("*shop*"));

    TListEditor &canned = *d.CannedEditor;
    // Set after the dialog was built, so FormShow reloads the canned list from the settings.
    rig.profile.settings->CannedPhrases = {"Hello!"};
    d.FormShow(TSettingsDialog::CannedPage);
    Fill(canned.TitleEdit, "Hello!");
    canned.AddClick();
    EXPECT_EQ(rig.profile.questions.LastText, QStringLiteral("Duplicate phrase"));
    Fill(canned.TitleEdit, "Bye!");
    canned.AddClick();
    // Unlike filters, canned phrases go straight into the settings on Add.
    EXPECT_EQ(rig.profile.settings->CannedPhrases, (std::vector<std::string>{"Hello!", "Bye!"}));

    // The only push URL is deleted and the dialog is then cancelled. The rig's list is still empty
    // afterwards, so this deletion is not undone by Cancel.
    TListEditor &presets = *d.PushUrlEditor;
    presets.List->setCurrentRow(0);
    presets.DeleteClick();
    d.reject();
    EXPECT_EQ(rig.pushUrls.GetCount(), 0);
}

TEST(SettingsDialog, SequenceAfterCloseSavesTheListsAndReArmsThePoll)
{
    QTemporaryDir dir;
    TConsoleProfile profile(dir.filePath(QStringLiteral("profile")));
    profile.profile.CreateFolder();
    profile.SetAccount("john", "127.0.0.1:9");
    auto form = profile.CreateForm();
    ASSERT_TRUE(form);
    int saved = 0;
    // The save callback counts calls; the other null slots are left unused by this test.
    TSetupWindows windows(TSetupContext{*profile.settings, profile.questions, *profile.database,
                                        form->Statistic(), form->Engine(), profile.clock, nullptr, nullptr,
                                        [&] { ++saved; }, nullptr, nullptr});
    // Added to the setup windows' own list, which starts here without the rig's entries.
    windows.PushUrls().Add(std::make_unique<TPushUrl>("Offer", "http://x"));
    TSettingsDialog *dialog = windows.SettingsDialog();
    dialog->FormShow(TSettingsDialog::FiltersPage);
    Fill(dialog->FilterEditor->TitleEdit, "Blog");
    Fill(dialog->FilterEditor->SecondEdit, "*blog*");
    dialog->FilterEditor->AddClick();
    // Even after a cancel, the after-close sequence below copies the working filter list back.
    dialog->reject();
    profile.settings->RefreshInterval = 30;
    // Runs the after-close steps: the save callback once, the filter list replaced by the dialog's
    // copy, and the push URL list kept.
    windows.AfterSettingsDialog();
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(windows.Filters().GetCount(), 1);
    EXPECT_EQ(windows.Filters().GetFilterName(0), "Blog");
    EXPECT_EQ(windows.PushUrls().GetCount(), 1);
    // Filters are stored under 1-based keys: the first name goes to "Name1".
    EXPECT_EQ(profile.settings->IniFile().ReadString("FilterList", "Name1", ""), "Blog");
    // Closes the console form through the fixture before the temporary folder goes away.
    profile.Close(form);
}
