// SPDX-License-Identifier: GPL-3.0-or-later
// The chat window: what it sends and shows, and how it keeps going when a send fails,
// when lines are said quickly, and when the visitor leaves.
#include "chat_fixture.h"
#include "gui/chat/phraselist.h"
#include "util/utils.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

TEST(ChatWindow, SendsTheTypedLinesAsOnePhraseAndFilesItUnderTheRepliedTime)
{
    TChatRig rig;
    TSession &s = rig.AddChat("s1");
    TChatWindow *w = rig.Open(s);
    ASSERT_NE(w, nullptr);
    // The tester watches every signal the phrase model emits for the rest of the test and fails on
    // inconsistent row counts or indexes, so each later insert is checked as well.
    QAbstractItemModelTester tester(w->PhraseModel());
    // A chat window opened by the rig starts minimised and titled with the visitor's name, and
    // Send stays disabled while the input is empty.
    EXPECT_TRUE(w->isMinimized());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("John Smith"));
    EXPECT_FALSE(w->SendButton()->isEnabled());

    // Enter alone is a line break.
    w->Text()->setFocus();
    QTest::keyClicks(w->Text(), QStringLiteral("Hi"));
    QTest::keyClick(w->Text(), Qt::Key_Return);
    QTest::keyClicks(w->Text(), QStringLiteral("How are you?"));
    EXPECT_TRUE(rig.Server.Posted.empty());
    EXPECT_EQ(w->Text()->toPlainText(), QStringLiteral("Hi\nHow are you?"));
    EXPECT_TRUE(w->SendButton()->isEnabled());
    // The host's typing query follows the text box: it is true while the box holds text, and it
    // turns false again as soon as the send clears the box.
    EXPECT_TRUE(rig.Host->IsChatInputNonEmpty("s1")); // the poll reports typing
    // Ctrl+Enter sends.
    QTest::keyClick(w->Text(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(rig.Server.Posted.size(), 1u);
    const THttpRequest &r = rig.Server.Posted[0];
    EXPECT_EQ(r.Url, "http://server/op/sayphrase.php");
    // A line break is posted as "<br />" and each blank as "&nbsp;", so "Hi\nHow are you?" goes
    // out as "Hi<br />How&nbsp;are&nbsp;you?". The variables follow in a fixed order: chat id,
    // phrase, user, pass, then session id.
    EXPECT_EQ(r.Vars, (TStringList{"chatid=5", "phrase=Hi<br />How&nbsp;are&nbsp;you?", "user=op",
                                   "pass=digest", "PHPSESSID=sid42"}));
    // The box is emptied when the request leaves, not when the reply comes, so the typing query is
    // already false before the server answers.
    EXPECT_TRUE(w->Text()->toPlainText().isEmpty());
    EXPECT_FALSE(rig.Host->IsChatInputNonEmpty("s1"));

    // The reply is "ok" followed by a 14-digit timestamp, and the phrase is filed under that time
    // with the operator as author. The chat already held one visitor line, so the sent phrase sits
    // at index 1 and the count becomes 2.
    rig.Server.Answer(200, "ok20060307101500");
    TChat &chat = *s.GetChat();
    ASSERT_EQ(chat.GetPhrasesCount(), 2);
    EXPECT_EQ(chat.GetPhraseAuthorId(1), "op");
    EXPECT_EQ(chat.GetPhraseTimestamp(1), "20060307101500");
    EXPECT_EQ(chat.Phrases.GetPhrase(1).Text, "Hi<br />How&nbsp;are&nbsp;you?");
    ASSERT_EQ(w->PhraseModel()->rowCount(), 2);
    // (the encoded blanks come back as no-break spaces)
    EXPECT_TRUE(w->PhraseModel()
                    ->RowText(1)
                    .replace(QChar(0xA0), QLatin1Char(' '))
                    .endsWith(QStringLiteral("op\nHi\nHow are you?")))
        << w->PhraseModel()->RowText(1).toStdString();
    // The same line reported by the next update is known: no second row.
    s.AddChatPhrase("op", "Hi<br />How&nbsp;are&nbsp;you?", "20060307101500");
    rig.Host->UpdateChatForm(s);
    EXPECT_EQ(w->PhraseModel()->rowCount(), 2);

    // Only blanks and line breaks: nothing is sent, the text stays.
    TChatRig::Type(*w, QStringLiteral("  \n \n"));
    w->actSendText();
    EXPECT_EQ(rig.Server.Posted.size(), 1u);
    EXPECT_EQ(w->Text()->toPlainText(), QStringLiteral("  \n \n"));
}

TEST(ChatWindow, AFailedSendGivesTheTextBackAndShowsTheErrorDialog)
{
    TChatRig rig;
    TSession &s = rig.AddChat("s1");
    TChatWindow *w = rig.Open(s);
    // While the first post waits for its reply, a second send is queued and not posted. Further
    // text can still be typed meanwhile.
    TChatRig::Type(*w, QStringLiteral("first line"));
    w->actSendText();
    TChatRig::Type(*w, QStringLiteral("second line"));
    w->actSendText();
    TChatRig::Type(*w, QStringLiteral("typed meanwhile"));
    EXPECT_EQ(rig.Server.Posted.size(), 1u); // the second waits for the first
    // After the 500 reply, the failed text and the queued one go back in front of the current
    // draft, in order and joined by line breaks.
    rig.Server.Answer(500, "boom");

    EXPECT_EQ(w->Text()->toPlainText(), QStringLiteral("first line\nsecond line\ntyped meanwhile"));
    // The count of 1 is the chat's opening visitor line, so neither text was filed.
    EXPECT_EQ(s.GetChat()->GetPhrasesCount(), 1); // nothing added
    EXPECT_EQ(rig.Server.Posted.size(), 1u);      // the second never left
    // The error dialog is found by the rig. Its group box title carries a blank on each side of
    // the word.
    QWidget *dialog = TChatRig::ErrorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Guestlens"));
    ASSERT_NE(dialog->findChild<QGroupBox *>(), nullptr);
    EXPECT_EQ(dialog->findChild<QGroupBox *>()->title(), QStringLiteral(" Error "));
    EXPECT_EQ(dialog->findChild<QLabel *>()->text(), QStringLiteral("Message could not be sent"));
    EXPECT_EQ(dialog->findChild<QPushButton *>()->text(), QStringLiteral("Close"));
}

TEST(ChatWindow, QuickSendsArriveInOrderOnceEach)
{
    TChatRig rig;
    TSession &s = rig.AddChat("s1");
    TChatWindow *w = rig.Open(s);
    for (const char *text : {"one", "two", "three"}) {
        TChatRig::Type(*w, QString::fromLatin1(text));
        w->actSendText();
    }
    // Each answer releases exactly one queued post: before the i-th answer i+1 requests have left,
    // so the order and the single delivery of each line are both checked. Bare timestamps without
    // "ok" are accepted too, as the phrase checks below show.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rig.Server.Posted.size(), static_cast<size_t>(i + 1));
        rig.Server.Answer(200, "2006030710150" + std::to_string(i));
    }
    EXPECT_EQ(rig.Server.Posted.size(), 3u);
    const std::vector<std::string> expected{"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TManualServer::Var(rig.Server.Posted[i], "phrase"), expected[i]);
        EXPECT_EQ(s.GetChat()->GetPhraseText(i + 1), expected[i]);
    }
    // Four rows: the opening visitor line plus the three sent phrases.
    EXPECT_EQ(w->PhraseModel()->rowCount(), 4);
}

TEST(ChatWindow, AFinishedChatDisablesTheInputUntilTheVisitorWritesAgain)
{
    TChatRig rig;
    TSession &s = rig.AddChat("s1");
    TChatWindow *w = rig.Open(s);
    EXPECT_TRUE(w->Text()->isEnabled());
    // The finishing line and FinishChat only take effect in the window on the next UpdateChatForm.
    s.AddChatSystemPhrase(">>> User has finished a chat", "20260313100100");
    s.FinishChat();
    rig.Host->UpdateChatForm(s);
    EXPECT_FALSE(w->Text()->isEnabled());
    // Even with text in the box, Send stays disabled while the chat is finished.
    TChatRig::Type(*w, QStringLiteral("late"));
    EXPECT_FALSE(w->SendButton()->isEnabled());

    // A new line from author "0" reopens the input, and Send comes back at once because the
    // earlier text is still there.
    s.AddChatPhrase("0", "One more question", "20260313100200");
    rig.Host->UpdateChatForm(s);
    EXPECT_TRUE(w->Text()->isEnabled());
    EXPECT_TRUE(w->SendButton()->isEnabled());
}

TEST(ChatWindow, AClosedWindowReopensMinimisedWithAllLinesAndFiveNewLinesScrollOnce)
{
    TChatRig rig;
    TSession &s = rig.AddChat("s1");
    TChatWindow *w = rig.Open(s);
    w->close();
    // close() only schedules deletion; delivering the DeferredDelete events destroys the window
    // now, so the host no longer returns a form for this session.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rig.Host->GetChatForm(&s), nullptr);
    s.AddChatPhrase("0", "Still there?", "20260313100020");

    // Reopened, the window is minimised again and rebuilds from the chat, including the line added
    // while it was closed, which gives 2 rows.
    w = rig.Open(s);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isMinimized());
    EXPECT_EQ(w->PhraseModel()->rowCount(), 2);

    w->showNormal();
    const int scrolled = w->GotoEndCount();
    // All five lines arrive in one update, so scrolling to the end must happen once, not once for
    // each line.
    for (int i = 0; i < 5; ++i)
        s.AddChatPhrase("0",
                        "Line " + std::to_string(i) + " with some words to make the row wrap at this width",
                        "2026031310030" + std::to_string(i));
    rig.Host->UpdateChatForm(s);
    EXPECT_EQ(w->PhraseModel()->rowCount(), 7);
    EXPECT_EQ(w->GotoEndCount(), scrolled + 1);
    // Pending layout events must run before visualRect can give a real geometry for the last row,
    // which is index 6 of 7.
    QCoreApplication::processEvents();
    const QRect last = w->PhraseList()->visualRect(w->PhraseModel()->index(6));
    EXPECT_TRUE(w->PhraseList()->viewport()->rect().intersects(last));
    // Rows are multi-line: the row of a two-line text is taller than one line.
    EXPECT_GT(last.height(), w->PhraseList()->fontMetrics().height() * 2 - 1);
}

TEST(ChatWindow, AVisitorLeavingKeepsTheConversationOffline)
{
    TChatRig rig;
    TSession &s = rig.AddChat("s1");
    TChatWindow *w = rig.Open(s);
    TChatRig::Type(*w, QStringLiteral("on its way"));
    w->actSendText();
    TChatRig::Type(*w, QStringLiteral("draft"));

    // The reader hands over its copy, then destroys the session and its chat.
    rig.Host->SetChatFormOffline("s1", s.GetChatName() + "(Offline)", ChatSnapshotOf(s));
    rig.Sessions.Delete(0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("John Smith(Offline)"));
    EXPECT_FALSE(w->Text()->isEnabled());
    EXPECT_FALSE(w->SendButton()->isEnabled());
    EXPECT_EQ(w->PhraseModel()->rowCount(), 1);

    // The line that was on its way is shown from the window's copy.
    rig.Server.Answer(200, "20260313100500");
    ASSERT_EQ(w->PhraseModel()->rowCount(), 2);
    EXPECT_TRUE(w->PhraseModel()->RowText(1).endsWith(QStringLiteral("on its way")));
    // Copy and e-mail work on the kept copy.
    w->actCopyTranscriptToClipboard();
    const QString transcript = QGuiApplication::clipboard()->text();
    // The transcript opens with the name framed by two blanks and "<<<", and each line ends in
    // CRLF. Blanks may appear either as no-break spaces or as plain ones.
    EXPECT_TRUE(transcript.startsWith(QStringLiteral("<<<  John Smith  [")));
    EXPECT_TRUE(transcript.contains(QStringLiteral("on\u00a0its\u00a0way\r\n")) ||
                transcript.contains(QStringLiteral("on its way\r\n")))
        << transcript.toStdString();
    QString opened;
    // The handler records the URL instead of opening a mail client, and it is cleared right after
    // so later tests are not affected.
    SetOpenUrlHandler([&](const QString &url) { opened = url; });
    w->actSendEmail();
    SetOpenUrlHandler(nullptr);
    EXPECT_EQ(opened, QStringLiteral("mailto:John%20Smith%20<john@example.com>"));
    // Offline, a send posts nothing: the count stays at the single earlier post.
    w->actSendText();
    EXPECT_EQ(rig.Server.Posted.size(), 1u);
}

// A reply the console could not read ends every session for one poll; the next brings
// the visitor back with the chat. The window must follow the chat again, not stay
// offline with its old rows while new lines are not shown.
TEST(ChatWindow, AVisitorComingBackBringsTheWindowBackToTheChat)
{
    TChatRig rig;
    TSession &s = rig.AddChat("s1");
    TChatWindow *w = rig.Open(s);
    TChatSnapshot snapshot = ChatSnapshotOf(s);
    // An extra finishing line is appended to the snapshot, so the offline window holds 2 rows.
    snapshot.Lines.push_back({"-1", "", "20260313100100", ">>> User has finished a chat"});
    rig.Host->SetChatFormOffline("s1", s.GetChatName() + "(Offline)", snapshot);
    rig.Sessions.Delete(0);
    ASSERT_EQ(w->PhraseModel()->rowCount(), 2);

    // A new session under the same id must reattach the existing window on its next update. The
    // rows are then rebuilt from the new chat, so the finishing line from the snapshot is replaced
    // by "Still there?".
    TSession &back = rig.AddChat("s1");
    back.AddChatPhrase("0", "Still there?", "20260313100200");
    rig.Host->UpdateChatForm(back);
    EXPECT_EQ(rig.Host->GetChatForm("s1"), w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("John Smith"));
    ASSERT_EQ(w->PhraseModel()->rowCount(), 2);
    EXPECT_TRUE(w->PhraseModel()->RowText(0).endsWith(QStringLiteral("Hello, anybody there?")));
    EXPECT_TRUE(w->PhraseModel()->RowText(1).endsWith(QStringLiteral("Still there?")));
    TChatRig::Type(*w, QStringLiteral("Yes"));
    EXPECT_TRUE(w->SendButton()->isEnabled());
    w->actSendText();
    EXPECT_EQ(rig.Server.Posted.size(), 1u);
}

TEST(ChatWindow, TranscriptByServerAndNewMessageState)
{
    TChatRig rig;
    TSession &s = rig.AddChat("s1");
    TChatWindow *w = rig.Open(s);
    // The request goes to sendchat.php with the chat id as its first variable.
    w->actSendTranscriptionToEmailByServer();
    ASSERT_EQ(rig.Server.Posted.size(), 1u);
    EXPECT_EQ(rig.Server.Posted[0].Url, "http://server/op/sendchat.php");
    EXPECT_EQ(rig.Server.Posted[0].Vars[0], "chatid=5");
    // An HTML body on a 200 reply counts as success. A reply with status 0 and an empty body
    // counts as failure, and both the question box and the status bar report it.
    rig.Server.Answer(200, "<html>result code=A1 queued</html>");
    EXPECT_EQ(rig.Questions.LastText, QStringLiteral("Chat transcript sent successfully."));
    EXPECT_EQ(rig.StatusBar, QStringLiteral("Chat transcript sending successfull."));
    w->actSendTranscriptionToEmailByServer();
    rig.Server.Answer(0, "");
    EXPECT_EQ(rig.Questions.LastText, QStringLiteral("Chat transcript sending failed."));
    EXPECT_EQ(rig.StatusBar, QStringLiteral("Chat transcript sending failed."));

    // A minimised window blinks for a new line; focus on "Send" clears it.
    rig.Host->SetChatFormNewMessage(s, true);
    EXPECT_TRUE(w->IsNewMessageReceived());
    EXPECT_TRUE(w->IsBlinking());
    // Waiting a little over a second lets the blink timer run before the flag is cleared. Clearing
    // the flag stops the blinking and puts the icon index back to 1.
    QTest::qWait(1100);
    w->SetIsNewMessageReceived(false);
    EXPECT_FALSE(w->IsBlinking());
    EXPECT_EQ(w->IconIndex(), 1);

    // Canned responses are appended; the character set list holds "None" and the files.
    TChatRig::Type(*w, QStringLiteral("Well. "));
    // Choosing entry 1 of the canned list appends its text after what is already typed rather than
    // replacing it.
    Q_EMIT w->CannedPhrases()->activated(1);
    EXPECT_TRUE(w->Text()->toPlainText().startsWith(QStringLiteral("Well. How can I help you?")));
    EXPECT_EQ(w->CharsetBox()->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(w->CharsetBox()->count(), rig.CharSets.GetCount());
}

TEST(ChatWindow, ShadedRowColoursByAuthor)
{
    // Each shade from white steps down by 10 in every channel. Rows for the visitor, the operator
    // and the system line take shades 0, 1 and 2 of the host's set.
    const auto shades = ShadedColors(Qt::white);
    EXPECT_EQ(shades[0], QColor(247, 247, 247));
    EXPECT_EQ(shades[1], QColor(237, 237, 237));
    EXPECT_EQ(shades[2], QColor(227, 227, 227));
    TChatRig rig;
    TSession &s = rig.AddChat("s1");
    s.AddChatPhrase("op", "Hello", "20260313100011");
    s.AddChatSystemPhrase("System note", "20260313100012");
    TChatWindow *w = rig.Open(s);
    const auto &host = rig.Host->Shades();
    EXPECT_EQ(w->PhraseModel()->index(0).data(Qt::BackgroundRole).value<QColor>(), host[0]);
    EXPECT_EQ(w->PhraseModel()->index(1).data(Qt::BackgroundRole).value<QColor>(), host[1]);
    EXPECT_EQ(w->PhraseModel()->index(2).data(Qt::BackgroundRole).value<QColor>(), host[2]);

    // Another character set draws the rows again; one that cannot be used leaves them
    // empty and the list usable.
    QAbstractItemModelTester tester(w->PhraseModel());
    // An index equal to the count lies one past the last character set. The rows stay, but their
    // text is empty, and the tester confirms the model stays consistent; index 0 then restores the
    // text.
    w->PhraseModel()->SetCharSetIndex(rig.CharSets.GetCount());
    EXPECT_EQ(w->PhraseModel()->rowCount(), 3);
    EXPECT_TRUE(w->PhraseModel()->RowText(0).isEmpty());
    w->PhraseModel()->SetCharSetIndex(0);
    EXPECT_TRUE(w->PhraseModel()->RowText(0).endsWith(QStringLiteral("Hello, anybody there?")));
}

} // namespace
