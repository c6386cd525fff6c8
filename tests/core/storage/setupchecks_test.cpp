// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/autostart.h"
#include "storage/setupchecks.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The checks run in a fixed order: server name, operator id, password, then whether both passwords
// match. Only the first failure is reported, so a row with matching passwords but no operator id
// still gets "OperatorId is empty". The match is case-sensitive, so "Secret" and "secret" differ.
TEST(SetupChecks, AccountChecksComeInOrderAndCompareExactly)
{
    const struct
    {
        TAccountEntry entry;
        const char *message;
    } cases[] = {
        {{"", "", "", ""}, "ServerName is empty"},
        {{"site.example", "", "", ""}, "OperatorId is empty"},
        {{"site.example", "", "pw", "pw"}, "OperatorId is empty"},
        {{"site.example", "john", "", "x"}, "Password is empty"},
        {{"site.example", "john", "Secret", "secret"}, "Entered passwords do not match each other"},
        {{"site.example", "john", "secret", "secret"}, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CheckAccountEntry(c.entry), c.message) << c.entry.Login << "/" << c.entry.Password;
        // An entry is complete exactly when the check returns an empty message.
        EXPECT_EQ(IsAccountEntryComplete(c.entry), std::string(c.message).empty());
    }
}

TEST(SetupChecks, UpdateIntervalListMapsBothWays)
{
    // The six listed intervals 2, 5, 10, 15, 30 and 60 seconds map to choices 0 to 5. Any other
    // value, such as 7, 0 or 120, maps to 3, the 15-second choice.
    const std::pair<int, int> shown[] = {{2, 0},  {5, 1}, {10, 2}, {15, 3}, {30, 4},
                                         {60, 5}, {7, 3}, {0, 3},  {120, 3}};
    for (const auto &[seconds, choice] : shown)
        EXPECT_EQ(RefreshIntervalToChoice(seconds), choice) << seconds;
    // So an unlisted 7 seconds comes back as 15 after a round trip through the list.
    EXPECT_EQ(RefreshChoiceToInterval(RefreshIntervalToChoice(7)), 15);
    EXPECT_EQ(RefreshChoiceToInterval(5), 60);
    // A choice outside the list gives 15 seconds.
    EXPECT_EQ(RefreshChoiceToInterval(-1), 15);
    EXPECT_STREQ(RefreshChoiceText(5), "1 minute");
}

TEST(SetupChecks, NumberFieldsFallBack)
{
    // The port text is trimmed and must be all digits that fit a number. Otherwise the port is
    // empty, as for "80a", "" or eleven digits.
    EXPECT_EQ(ProxyPortFromText("8080"), "8080");
    EXPECT_EQ(ProxyPortFromText(" 3128 "), "3128");
    EXPECT_EQ(ProxyPortFromText("80a"), "");
    EXPECT_EQ(ProxyPortFromText(""), "");
    EXPECT_EQ(ProxyPortFromText("99999999999"), "");
    EXPECT_EQ(RequestChatInFromText("90"), 90);
    // RequestChatIn takes whole numbers only; text or a decimal falls back to 60.
    EXPECT_EQ(RequestChatInFromText("ninety"), 60);
    EXPECT_EQ(RequestChatInFromText("1.5"), 60);
    // A sign alone is no number, but a signed number is read.
    EXPECT_FALSE(ReadWholeNumber("-").has_value());
    EXPECT_EQ(ReadWholeNumber("-5").value_or(0), -5);
}

TEST(Autostart, EntryIsWrittenWithTheQuotedPathAndRemoved)
{
    QTemporaryDir dir;
    const TAutostartEntry entry(dir.filePath(QStringLiteral("autostart/convowick.desktop")));
    EXPECT_FALSE(entry.Exists());
    EXPECT_TRUE(entry.Remove()); // nothing to remove is no failure

    // A path with a space, a quote and a dollar sign. In the file the whole path is quoted, and
    // the quote and the dollar sign are each preceded by two backslashes.
    ASSERT_TRUE(entry.Apply(true, QStringLiteral("/opt/my apps/con\"vo$wick")));
    QFile file(entry.FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Type=Application\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/my apps/con\\\\\"vo\\\\$wick\"\n")))
        << text.toStdString();

    // A line break in the path cannot add keys to the entry.
    EXPECT_FALSE(QString::fromUtf8(TAutostartEntry::EntryText(QStringLiteral("/x\nHidden=true")))
                     .contains(QStringLiteral("\nHidden=true")));

    // Apply(false) removes the entry and does not use the path.
    ASSERT_TRUE(entry.Apply(false, QString()));
    EXPECT_FALSE(entry.Exists());
}
