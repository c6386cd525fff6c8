// SPDX-License-Identifier: GPL-3.0-or-later
// A whole update document as the server writes it, read from a file.
#include "support/reader/reader_world.h"

#include "util/codepage.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Opens the named file under the test data directory and returns its bytes. A failed open is
// recorded as a test failure naming the file, and the test still goes on with whatever readAll
// gives for a file that is not open.
std::string ReadDataFile(const char *name)
{
    QFile file(QStringLiteral(CONVOWICK_TEST_DATA "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().toStdString();
}

TEST(ReaderDocument, ServerDocumentIsReadWhole)
{
    // The code page is set before the reader runs, so the name checks below compare bytes in that
    // page and not in any other encoding.
    SetCodePage("windows-1251");
    TReaderWorld w;
    w.EnableAllPopups();
    // The status starts as connecting so the check below shows the document's reply moving it to
    // Online.
    w.State.OperatorStatus = TOperatorStatus::ConnectingOnline;
    w.Merge(ReadDataFile("update_document.xml"));

    EXPECT_EQ(w.State.OperatorStatus, TOperatorStatus::Online);
    EXPECT_EQ(w.State.LastServerTime, TDateTime::FromParts(2006, 3, 7, 10, 15, 0));
    // ASSERT rather than EXPECT, because the Session lookups below are dereferenced and would
    // crash if a session were missing.
    ASSERT_EQ(w.Sessions.GetCount(), 2);

    const TSession &ivan = *w.Session("9f2c4e7a1b");
    EXPECT_EQ(ivan.Ip, "192.168.10.20");
    EXPECT_EQ(ivan.Visits, 2);
    EXPECT_EQ(ivan.Duration, 900);
    EXPECT_EQ(ivan.ReferrerHost, "www.yahoo.com");
    EXPECT_EQ(ivan.SearchPhrase, "abc");
    EXPECT_EQ(ivan.UserAgent, "Mozilla/4.0 (compatible; MSIE 6.0)");
    ASSERT_EQ(ivan.GetVisitedPagesCount(), 2);
    EXPECT_EQ(ivan.GetVisitedPageUrl(1), "http://www.example.com/price.html?a=1&b=2");
    EXPECT_EQ(ivan.GetVisitedPageTimeon(0), "600");
    EXPECT_EQ(ivan.GetVisitedPageTimeon(1), "300");
    EXPECT_EQ(ivan.GetRequest()->RequestId, 41);
    EXPECT_EQ(ivan.GetRequest()->Name, "\xC8\xE2\xE0\xED"); // a name in the code page
    EXPECT_EQ(ivan.GetRequest()->Email, "ivan@example.ru");
    EXPECT_EQ(ivan.GetRequest()->Question, "How much?");
    ASSERT_TRUE(ivan.IsChatting());
    EXPECT_EQ(ivan.GetChatId(), 7001);
    EXPECT_EQ(ivan.GetChat()->VisitorTyping, "1");
    EXPECT_EQ(ivan.GetChat()->Email, "ivan@example.ru");
    EXPECT_EQ(ivan.GetChatName(), "\xC8\xE2\xE0\xED");
    ASSERT_EQ(ivan.GetChat()->GetPhrasesCount(), 3);
    EXPECT_EQ(ivan.GetChat()->GetPhraseAuthorName(1), "Support");
    EXPECT_EQ(ivan.GetChat()->GetPhraseText(2), "Prices please");

    const TSession &other = *w.Session("b71d0c33e8");
    EXPECT_EQ(other.State, "2");
    EXPECT_EQ(other.ReferrerHost, "Direct request");
    EXPECT_EQ(other.Duration, 60);

    // CountRows counts rows in the world's database table: one row per session, and one per chat
    // line across all sessions.
    EXPECT_EQ(w.CountRows("sessionsTable"), 2);
    EXPECT_EQ(w.CountRows("chatsTable"), 3);
    EXPECT_EQ(w.Statistic->GetSessionChats(), 1);
    // Pages first, then the request of the first visitor, then its arrival.
    using K = TPopupKind;
    // The second visitor's page comes after the first visitor's arrival, so each visitor's own
    // page popups come before its "New user" popup.
    EXPECT_EQ(w.Events.PopupKinds(),
              (std::vector<K>{K::NewPage, K::NewPage, K::ChatRequest, K::NewUser, K::NewPage, K::NewUser}));
    // The chat request popup takes the requester's name, in the code page, as its heading.
    EXPECT_EQ(w.Events.Popups[2].Heading, "\xC8\xE2\xE0\xED");

    // The same document again changes nothing and announces nothing.
    w.Events.ClearLog();
    w.Merge(ReadDataFile("update_document.xml"));
    EXPECT_TRUE(w.Events.Popups.empty());
    EXPECT_EQ(w.Sessions.GetCount(), 2);
    EXPECT_EQ(ivan.GetChat()->GetPhrasesCount(), 3);
    EXPECT_EQ(w.CountRows("chatsTable"), 3);
}

} // namespace
