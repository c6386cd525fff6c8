// SPDX-License-Identifier: GPL-3.0-or-later
#include "assert_helpers.h"
#include "model/ChatClass.h"
#include "support/manualclock.h"
#include "util/datetime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A new chat starts with two authors: the system author "-1" named " ", and the operator, whose
// name is its id. A ChatId of 0 means not chatting. With no visitor author, the visitor name and
// the chat name fall back to "Unknown author".
TEST(Chat, NewChatListsSystemAndOperator)
{
    const TChat chat("s1", "oper");
    EXPECT_EQ(chat.SessionId, "s1");
    EXPECT_EQ(chat.ChatId, 0);
    EXPECT_FALSE(chat.IsChatting());
    EXPECT_FALSE(chat.IsFinished);
    ASSERT_EQ(chat.Authors.GetCount(), 2);
    EXPECT_EQ(chat.Authors.GetAuthor(0)->Id, "-1");
    EXPECT_EQ(chat.Authors.GetAuthor(0)->GetName(), " ");
    EXPECT_EQ(chat.Authors.GetAuthor(1)->Id, "oper");
    EXPECT_EQ(chat.Authors.GetAuthor(1)->GetName(), "oper");
    EXPECT_EQ(chat.GetPhrasesCount(), 0);
    EXPECT_EQ(chat.GetVisitorName(), "Unknown author");
    EXPECT_EQ(chat.GetName(), "Unknown author");
}

// Adding a known id renames that author and returns the same object, so the count stays at 2 (the
// system author plus "0"). Init drops everything except the system author.
TEST(Authors, AddRenamesKnownIdsAndNamesFallBackToId)
{
    TAuthors authors;
    TAuthor &visitor = authors.Add("0", "Ann");
    TAuthor &again = authors.Add("0", "Anna");
    EXPECT_EQ(&visitor, &again);
    EXPECT_EQ(authors.GetCount(), 2);
    EXPECT_EQ(authors.GetAuthorNameById("0"), "Anna");

    TAuthor &op = authors.Add("bob", "bob");
    EXPECT_EQ(op.GetName(), "bob");
    // An author with an empty name reports its id as its name.
    op.SetName("");
    EXPECT_EQ(authors.GetAuthorNameById("bob"), "bob");

    // Lookups by id are case-sensitive, and an unknown id gives the "Unknown author" name.
    EXPECT_EQ(authors.GetAuthorById("BOB"), nullptr);
    EXPECT_EQ(authors.GetAuthorNameById("7"), "Unknown author");

    authors.Init();
    ASSERT_EQ(authors.GetCount(), 1);
    EXPECT_EQ(authors.GetAuthor(0)->Id, "-1");
}

TEST(Phrases, SameLineIsKeptOnce)
{
    TChat chat("s1", "oper");
    chat.AddAuthor("0", "Ann");
    // A line is the same when its author and timestamp match and its text, with character entities
    // decoded, matches too. The first raw text is kept as stored, and GetPhraseText returns it
    // decoded.
    TPhrase &first = chat.AddPhrase("0", "Tom &amp; Jerry", "20061231235959");
    // The same line reported again, also with its ampersand written another way.
    EXPECT_EQ(&chat.AddPhrase("0", "Tom &amp; Jerry", "20061231235959"), &first);
    EXPECT_EQ(&chat.AddPhrase("0", "Tom &#38; Jerry", "20061231235959"), &first);
    EXPECT_EQ(&chat.AddPhrase("0", "Tom & Jerry", "20061231235959"), &first);
    ASSERT_EQ(chat.GetPhrasesCount(), 1);
    EXPECT_EQ(first.Text, "Tom &amp; Jerry");
    EXPECT_EQ(chat.GetPhraseText(0), "Tom & Jerry");
    EXPECT_TRUE(chat.IsPhraseListed("0", "Tom &#38; Jerry", "20061231235959"));

    // Another second, another author or other words make another line.
    chat.AddPhrase("0", "Tom & Jerry", "20070101000000");
    // The same words from the operator are a separate line, so the count reaches 4.
    chat.AddPhrase("oper", "Tom & Jerry", "20061231235959");
    chat.AddPhrase("0", "Tom and Jerry", "20061231235959");
    EXPECT_EQ(chat.GetPhrasesCount(), 4);
    EXPECT_EQ(chat.GetPhraseAuthorId(2), "oper");
    EXPECT_EQ(chat.GetPhraseAuthorName(0), "Ann");
    EXPECT_EQ(chat.GetPhraseTimestamp(1), "20070101000000");
    EXPECT_FALSE(chat.IsPhraseListed("0", "Tom", "20061231235959"));
    EXPECT_FALSE(chat.IsPhraseListed("99", "Tom & Jerry", "20061231235959"));
}

// Each entity-written variant must find the same line as its plain text, and so must the version
// with markup tags, even among 200 lines from one author in one second. GetIndex stays equal to
// the position.
TEST(Phrases, ManyLinesOfOneAuthorAndSecondStayApartAndAreFoundAgain)
{
    // Lines of one author in one second can only be told apart by their texts; a line
    // added after its neighbours were compared by plain text is still found by it.
    TChat chat("s1", "oper");
    chat.AddAuthor("0", "Ann");
    const std::string stamp = "20061231235959";
    std::vector<TPhrase *> added;
    for (int i = 0; i < 200; ++i) {
        added.push_back(&chat.AddPhrase("0", "line " + std::to_string(i), stamp));
        EXPECT_EQ(&chat.AddPhrase("0", "&#108;ine " + std::to_string(i), stamp), added.back());
    }
    ASSERT_EQ(chat.GetPhrasesCount(), 200);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(&chat.AddPhrase("0", "line " + std::to_string(i), stamp), added[i]);
        EXPECT_EQ(&chat.AddPhrase("0", "<b>line</b> " + std::to_string(i), stamp), added[i]);
        EXPECT_EQ(added[i]->GetIndex(), i);
    }
    EXPECT_EQ(chat.GetPhrasesCount(), 200);
    EXPECT_FALSE(chat.IsPhraseListed("0", "line 200", stamp));
    EXPECT_FALSE(chat.IsPhraseListed("oper", "line 1", stamp));
    // Init empties the phrase list, so lines found before are no longer listed.
    chat.Phrases.Init();
    EXPECT_FALSE(chat.IsPhraseListed("0", "line 1", stamp));
}

// A system line leaves a finished chat finished. A line from the visitor or the operator reopens
// it, whether the chat was ended with Finish or with SetIsFinished.
TEST(Chat, OnlyParticipantsReopenAFinishedChat)
{
    TChat chat("s1", "oper");
    chat.AddAuthor("0", "Ann");
    chat.Finish();
    chat.AddSystemPhrase("Chat ended", "20060101000000");
    EXPECT_TRUE(chat.IsFinished);
    chat.AddPhrase("0", "still there?", "20060101000001");
    EXPECT_FALSE(chat.IsFinished);
    chat.SetIsFinished(true);
    chat.AddPhrase("oper", "yes", "20060101000002");
    EXPECT_FALSE(chat.IsFinished);
}

TEST(Chat, SystemLineWithoutTimeStampTakesTheClock)
{
    TChat chat("s1", "oper");
    const TManualClock clock(TDateTime::FromParts(2026, 12, 13, 9, 5, 3, 999));
    // An empty timestamp takes the clock's time as yyyyMMddhhmmss, with milliseconds dropped:
    // 09:05:03.999 gives "...090503". A given timestamp is kept as it is.
    chat.AddSystemPhrase("hello", "", clock);
    chat.AddSystemPhrase("kept", "20060307090503", clock);
    EXPECT_EQ(chat.GetPhraseTimestamp(0), "20261213090503");
    EXPECT_EQ(chat.GetPhraseAuthorId(0), "-1");
    EXPECT_EQ(chat.GetPhraseTimestamp(1), "20060307090503");
    // Without a clock the system clock stamps the line.
    chat.AddSystemPhrase("now", "");
    // Only the length of the stamp is checked, because the system clock's value cannot be known
    // ahead.
    EXPECT_EQ(chat.GetPhraseTimestamp(2).size(), 14u);
}

// The transcript replaces whatever the vector held. Each phrase adds two lines: a head line, then
// the decoded text. The head line holds a direction mark, the author name (blank for the system
// author) and the time. A line at exactly midnight shows the date alone.
TEST(Chat, TranscriptHasAHeadLineAndTheTextPerPhrase)
{
    TChat chat("s1", "oper");
    chat.AddAuthor("0", "Ann");
    chat.AddSystemPhrase("Chat started", "20060307090503");
    chat.AddPhrase("0", "Hi &lt;there&gt;", "20060307090510");
    chat.AddPhrase("oper", "Hello", "20060308000000");

    std::vector<std::string> lines = {"old line"};
    chat.GetChatTranscript(&lines, QLocale::c());
    const std::vector<std::string> expected = {
        "<<<     [7 Mar 2006 09:05:03]",   "Chat started", //
        "<<<  Ann  [7 Mar 2006 09:05:10]", "Hi <there>",   //
        ">>>  oper  [8 Mar 2006]",         "Hello",        // midnight: date only
    };
    EXPECT_EQ(lines, expected);

    const TChat empty("s2", "oper");
    // An empty chat leaves the vector empty, which also clears the earlier transcript.
    empty.GetChatTranscript(&lines);
    EXPECT_TRUE(lines.empty());

    // The user's locale decides the form.
    const QLocale german(QLocale::German, QLocale::Germany);
    chat.GetChatTranscript(&lines, german);
    EXPECT_EQ(lines[0], "<<<     [07.03.06 09:05:03]");
}

// Every broken rule raises EGlsAssertion with its message and unit, and changes nothing. The chat
// keeps three authors and one phrase, and it stays finished even after the failed AddPhrase calls.
TEST(Chat, BrokenInvariantsRaiseAssertionsAndChangeNothing)
{
    TChat chat("s1", "oper");
    chat.AddAuthor("0", "Ann");
    chat.AddPhrase("0", "one", "20060101000000");
    chat.Finish();
    // This phrase has no author, so asking for its author's id or name raises an assertion.
    TPhrase orphan(nullptr, "x", "20060101000000");
    struct Case
    {
        std::function<void()> action;
        std::string message;
        std::string unit;
    };
    const Case cases[] = {
        {[&] { chat.AddAuthor("", "name"); }, "Empty author id not allowed in authors list!", "authors"},
        {[&] { chat.AddAuthor("5", ""); }, "Empty author name not allowed in authors list!", "authors"},
        {[&] { chat.AddAuthor("0", ""); }, "Empty author name not allowed in authors list!", "authors"},
        {[&] { orphan.GetAuthorId(); }, "Author not assigned!", "phrases"},
        {[&] { orphan.GetAuthorName(); }, "Author not assigned!", "phrases"},
        {[&] { chat.Phrases.Add(nullptr, "x", "1"); }, "Empty author not allowed!", "phrases"},
        {[&] { chat.AddPhrase("99", "x", "1"); }, "Empty author not allowed!", "phrases"},
        {[&] { chat.Phrases.GetPhrase(-1); }, "Item index of phrase out of bounds!", "phrases"},
        {[&] { chat.GetPhraseText(1); }, "Item index of phrase out of bounds!", "phrases"},
        {[&] { chat.Phrases.GetPhrasesTranscript(nullptr); }, "lines not assigned!", "phrases"},
        {[&] { chat.GetChatTranscript(nullptr); }, "lines not assigned!", "ChatClass"},
    };
    for (const Case &c : cases)
        ExpectGlsAssertion(c.action, c.message, c.unit);
    EXPECT_EQ(chat.Authors.GetCount(), 3);
    EXPECT_EQ(chat.GetAuthorNameById("0"), "Ann");
    EXPECT_EQ(chat.GetPhrasesCount(), 1);
    EXPECT_TRUE(chat.IsFinished);
}
