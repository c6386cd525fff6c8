// SPDX-License-Identifier: GPL-3.0-or-later
// The accept-chat dialog's answers and countdown, the push URL dialog and the push menu.
#include "gui/console/acceptchatdialog.h"
#include "gui/storage/pushurldialog.h"
#include "gui/storage/pushurlmenu.h"
#include "storage/cpushurls.h"
#include "util/inifile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The fields are session id, address, visit count, name, e-mail and a two-line question. The test
// expects them in the dialog's edits, and the session id is handed back with every answer.
const TAcceptChatRequest kRequest{"sid-7", "10.2.3.4",         4,
                                  "Anna",  "anna@example.org", "Do you ship\nto Oslo?"};

// One dialog serves every Ask in a test, so each case also checks that the dialog can be shown
// again after it closes.
struct AcceptFixture : ::testing::Test
{
    TAcceptChatDialog dialog;
    std::optional<TAcceptChatDialog::TAnswer> answer;
    std::string answeredFor;

    void Ask()
    {
        // The answer is reset on each Ask, so an answer left over from an earlier case cannot pass
        // for the new one.
        answer.reset();
        dialog.Ask(kRequest, [this](TAcceptChatDialog::TAnswer a, const std::string &sid) {
            answer = a;
            answeredFor = sid;
        });
    }
};

} // namespace

TEST_F(AcceptFixture, ShowsTheRequestAndAnswersPerButton)
{
    Ask();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Acceptchat"));
    EXPECT_EQ(dialog.IpEdit()->text(), QStringLiteral("10.2.3.4"));
    EXPECT_EQ(dialog.VisitsEdit()->text(), QStringLiteral("4"));
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("Anna"));
    EXPECT_EQ(dialog.EmailEdit()->text(), QStringLiteral("anna@example.org"));
    EXPECT_EQ(dialog.QuestionMemo()->toPlainText(), QStringLiteral("Do you ship\nto Oslo?"));
    EXPECT_TRUE(dialog.IpEdit()->isReadOnly() && dialog.QuestionMemo()->isReadOnly());
    EXPECT_EQ(dialog.StartChatButton()->text(), QStringLiteral("Start chat"));
    // The countdown starts at 15 and is shown on the Close button.
    EXPECT_EQ(dialog.CloseButton()->text(), QStringLiteral("Close (15)"));

    // Four ways of leaving the dialog and the answer each must give: the button and Enter give
    // Yes, Close gives No, and the window's close box gives Cancel.
    const struct
    {
        const char *how;
        std::function<void()> act;
        TAcceptChatDialog::TAnswer expected;
    } cases[] = {
        {"Start chat", [&] { dialog.StartChatButton()->click(); }, TAcceptChatDialog::Yes},
        {"Enter", [&] { QTest::keyClick(&dialog, Qt::Key_Return); }, TAcceptChatDialog::Yes},
        {"Close", [&] { dialog.CloseButton()->click(); }, TAcceptChatDialog::No},
        {"close box", [&] { dialog.close(); }, TAcceptChatDialog::Cancel},
    };
    for (const auto &c : cases) {
        Ask();
        c.act();
        ASSERT_TRUE(answer.has_value()) << c.how;
        EXPECT_EQ(*answer, c.expected) << c.how;
        EXPECT_EQ(answeredFor, "sid-7");
        EXPECT_FALSE(dialog.isVisible()) << c.how;
    }
}

TEST_F(AcceptFixture, CountdownEndsInCancelAndRestartsFrom15)
{
    Ask();
    // Each tick writes the next number. Tick 1 writes 15 and tick 14 writes 2 (16 - step), so the
    // 15th tick is the one that writes 1.
    for (int step = 1; step <= 14; ++step) {
        dialog.CountDownTick();
        EXPECT_EQ(dialog.CloseButton()->text(), QStringLiteral("Close (%1)").arg(16 - step));
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(answer.has_value());
    dialog.CountDownTick(); // writes 1 and closes
    EXPECT_EQ(dialog.CloseButton()->text(), QStringLiteral("Close (1)"));
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, TAcceptChatDialog::Cancel);
    EXPECT_FALSE(dialog.IsCountdownRunning());

    // Closed with "Close" after 5 steps: the countdown runs on in the background, and
    // the next showing counts from 15 again.
    Ask();
    for (int step = 0; step < 5; ++step)
        dialog.CountDownTick();
    dialog.CloseButton()->click();
    EXPECT_EQ(*answer, TAcceptChatDialog::No);
    EXPECT_TRUE(dialog.IsCountdownRunning());
    for (int step = 0; step < 3; ++step)
        dialog.CountDownTick();
    // Eight ticks have passed in the background since the last Ask, yet asking again puts the
    // shared counter back to 15.
    Ask();
    EXPECT_EQ(TAcceptChatDialog::Counter(), 15);
    // As on a fresh start, the first tick after a restart still writes 15.
    dialog.CountDownTick();
    EXPECT_EQ(dialog.CloseButton()->text(), QStringLiteral("Close (15)"));
    dialog.StartChatButton()->click();
    EXPECT_EQ(*answer, TAcceptChatDialog::Yes);
}

TEST(PushUrlDialog, OkGivesTheAddressCancelAndEmptyGiveNothing)
{
    TPushUrlDialog dialog;
    std::vector<std::string> pushed;
    // Every address the dialog hands over is collected, so the final check proves what was not
    // pushed as well as what was.
    const auto ask = [&] { dialog.Ask([&](const std::string &url) { pushed.push_back(url); }); };

    ask();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Push url to user"));
    EXPECT_EQ(dialog.UrlEdit()->text(), QStringLiteral("http://"));
    EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("Ok"));
    EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("Cancel"));
    dialog.UrlEdit()->setText(QStringLiteral("http://shop.example/sale"));
    QTest::keyClick(dialog.UrlEdit(), Qt::Key_Return); // Ok is the default button
    EXPECT_FALSE(dialog.isVisible());

    ask();
    dialog.UrlEdit()->setText(QStringLiteral("http://shop.example/other"));
    // Cancel with an address typed and Ok with only spaces must both push nothing.
    dialog.CancelButton()->click();
    ask();
    dialog.UrlEdit()->setText(QStringLiteral("   "));
    dialog.OkButton()->click();
    EXPECT_EQ(pushed, std::vector<std::string>{"http://shop.example/sale"});
}

TEST(PushUrlMenu, PresetsThenSeparatorThenCustom)
{
    // The temporary folder starts empty, so the first load reads an ini file that does not exist
    // yet.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("config.ini"));
    QMenu menu;
    QComboBox combo;
    TPushUrlList list;
    {
        TIniFile ini(file);
        LoadPushUrls(ini, list, &menu, &combo);
    }
    ASSERT_EQ(menu.actions().size(), 2); // no presets: only "-" and "Push custom Url"
    EXPECT_TRUE(menu.actions()[0]->isSeparator());
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Push custom Url"));
    EXPECT_EQ(combo.count(), 0);

    {
        TIniFile ini(file);
        // The list is stored as a Count plus numbered TitleN and UrlN keys, starting at 1.
        ini.WriteInteger("PushUrlList", "Count", 2);
        ini.WriteString("PushUrlList", "Title1", "Sale");
        ini.WriteString("PushUrlList", "Url1", "http://shop.example/sale");
        ini.WriteString("PushUrlList", "Title2", "Contact");
        ini.WriteString("PushUrlList", "Url2", "http://shop.example/contact");
        // Loading into the same menu and combo a second time ends with four menu items, not six,
        // and two combo entries. The load therefore replaces what the first load put there.
        LoadPushUrls(ini, list, &menu, &combo);
    }
    const QList<QAction *> items = menu.actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Sale"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Contact"));
    // PushUrlMenuIndex maps a preset's action to its place in the list and gives -1 for the custom
    // item.
    EXPECT_EQ(PushUrlMenuIndex(items[0]), 0);
    EXPECT_EQ(PushUrlMenuIndex(items[1]), 1);
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(PushUrlMenuIndex(items[3]), -1);
    ASSERT_EQ(combo.count(), 2);
    // The combo lists the addresses, not the titles.
    EXPECT_EQ(combo.itemText(1), QStringLiteral("http://shop.example/contact"));
}
