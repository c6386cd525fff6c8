// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/charsetclass.h"
#include "util/gls_assert.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds a string from raw byte values, casting each int to char so values from 0x80 to 0xFF land
// as single high bytes; for example {0xC1, 'a'} gives a two-byte string.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// count items "0," then the given tail, as one line.
std::string Zeros(int count, const std::string &tail = std::string())
{
    std::string line;
    for (int i = 0; i < count; ++i)
        line += "0,";
    // The tail sits after the zeros, so Zeros(193, "E0,") puts E0 in the item at index 193, which
    // is byte 0xC1.
    return line + tail;
}

// Each test gets its own QTemporaryDir, so table files written by one test are never seen by
// another and go away with the fixture.
class CharSetFiles : public ::testing::Test
{
protected:
    // ASSERT_TRUE in this void helper only returns from the helper, and the calling test goes on
    // with whatever file exists.
    void Write(const QString &name, const std::string &content)
    {
        QFile file(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.data(), static_cast<qint64>(content.size()));
    }
    // A file of the name line and the table lines; missing lines are left out.
    void WriteTables(const QString &name, const std::string &displayName,
                     const std::vector<std::string> &incoming, const std::vector<std::string> &outgoing = {})
    {
        std::string text = displayName + "\r\n";
        for (size_t i = 0; i < 11; ++i)
            text += (i < incoming.size() ? incoming[i] : std::string()) + "\r\n";
        for (const auto &line : outgoing)
            text += line + "\r\n";
        Write(name, text);
    }

    // The folder each TCharSet and TCharSetList in a test is pointed at.
    QTemporaryDir dir;
};

// Fails if the action returns normally; an EGlsAssertion must carry the exact message and the unit
// "charsetclass". Other exception types are not caught and reach gtest.
void ExpectAssertion(const std::function<void()> &action, const std::string &message)
{
    try {
        action();
        ADD_FAILURE() << "no assertion error, expected: " << message;
    } catch (const EGlsAssertion &e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_EQ(e.Unit(), "charsetclass");
    }
}

} // namespace

TEST_F(CharSetFiles, IncomingTableConvertsOnlyMappedBytes)
{
    // Entry 0xC1 (193) maps to 0xE0; the outgoing table stays all zeros.
    WriteTables(QStringLiteral("one.chr"), "One", {Zeros(193, "E0,")});
    const TCharSet set("one.chr", dir.path());
    ASSERT_TRUE(set.IsLoaded());
    EXPECT_EQ(set.GetName(), "One");
    EXPECT_EQ(set.GetFileName(), "one.chr");
    const std::string text = Bytes({0xC1, 'a', 0xC0, 0xC1});
    // Direction 0 uses the incoming table: 0xC1 maps to 0xE0, while 0xC0 has a zero entry and 'a'
    // has no mapping, so both pass unchanged.
    EXPECT_EQ(set.ConvertEncoding(text, 0), Bytes({0xE0, 'a', 0xC0, 0xE0}));
    // Direction 1 uses the all-zero outgoing table, so every byte is kept.
    EXPECT_EQ(set.ConvertEncoding(text, 1), text);
    // A direction other than 0 or 1 also returns the text unchanged.
    EXPECT_EQ(set.ConvertEncoding(text, 7), text);
}

TEST_F(CharSetFiles, ReadsItemsAcrossLinesAndTables)
{
    // Items continue over lines; a line's text after its last comma is dropped; only
    // the low 8 bits count; letters in either case; the outgoing table starts at 0.
    WriteTables(QStringLiteral("t.chr"), "Tables", {"1,2,3", "c1,1FF,", "", "zz,41,", " 42 ,"},
                {"", "", "", "", "", "", "", "", "", "", "", "ignored,"});
    const TCharSet set("t.chr", dir.path());
    ASSERT_TRUE(set.IsLoaded());
    const auto &in = set.GetIncomingTable();
    EXPECT_EQ(in[0], 1);
    EXPECT_EQ(in[1], 2);
    EXPECT_EQ(in[2], 0xC1); // "3" had no comma: lost
    // "1FF" is 511, and its low 8 bits give 0xFF.
    EXPECT_EQ(in[3], 0xFF);
    EXPECT_EQ(in[4], 0);    // "zz" is no number: its entry keeps the byte ...
    EXPECT_EQ(in[5], 0x41); // ... and the items after it keep their places
    // The spaces around " 42 " do not stop the item from being read.
    EXPECT_EQ(in[6], 0x42);
    for (size_t i = 7; i < 256; ++i)
        ASSERT_EQ(in[i], 0) << i;
    for (uint8_t v : set.GetOutgoingTable())
        ASSERT_EQ(v, 0); // line 24 and later are ignored
}

TEST_F(CharSetFiles, TooManyItemsStayInsideTheTable)
{
    // There are 11 lines of 51 items, 561 in all. The 7 that ends each line lands at 50, 101, 152,
    // 203 and 254. Line six starts at 255 with a zero, and every item after that falls outside the
    // 256 entries.
    std::vector<std::string> incoming(11, Zeros(50, "7,"));
    std::vector<std::string> outgoing = {"9,"};
    WriteTables(QStringLiteral("big.chr"), "Big", incoming, outgoing);
    const TCharSet set("big.chr", dir.path());
    ASSERT_TRUE(set.IsLoaded());
    EXPECT_EQ(set.GetIncomingTable()[50], 7);
    EXPECT_EQ(set.GetIncomingTable()[101], 7);
    EXPECT_EQ(set.GetIncomingTable()[255], 0);
    // The outgoing table still starts at its first entry even though the incoming lines
    // overflowed.
    EXPECT_EQ(set.GetOutgoingTable()[0], 9);
    EXPECT_EQ(set.GetOutgoingTable()[1], 0);
}

TEST_F(CharSetFiles, NameOnlyFileIsLoadedAndConvertsNothing)
{
    // There is a single LF-ended line and no table lines, so both tables stay all zero.
    Write(QStringLiteral("name.chr"), "Just a name\n");
    const TCharSet set("name.chr", dir.path());
    EXPECT_TRUE(set.IsLoaded());
    EXPECT_EQ(set.GetName(), "Just a name");
    const std::string high = Bytes({0x80, 0xC1, 0xFF});
    // A zero entry means no mapping, so even high bytes pass through.
    EXPECT_EQ(set.ConvertEncoding(high, 0), high);
}

TEST_F(CharSetFiles, EntriesThatCannotBeReadConvertNothing)
{
    // A directory whose name ends in .chr cannot be opened as a table file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.chr")));
    // The three cases are a directory, a file that does not exist and an empty name.
    for (const std::string name : {"folder.chr", "vanished.chr", ""}) {
        const TCharSet set(name, dir.path());
        EXPECT_FALSE(set.IsLoaded()) << name;
        // A set that failed to load reports the name "None".
        EXPECT_EQ(set.GetName(), "None") << name;
        const std::string high = Bytes({0x80, 0xC1, 0xFF, 'a'});
        EXPECT_EQ(set.ConvertEncoding(high, 0), high) << name;
        EXPECT_EQ(set.ConvertEncoding(high, 1), high) << name;
    }
}

TEST_F(CharSetFiles, ListHoldsNoneThenEveryMatchingEntry)
{
    WriteTables(QStringLiteral("b.chr"), "B", {"1,"});
    WriteTables(QStringLiteral("a.chr"), "A", {"2,"});
    Write(QStringLiteral("notes.txt"), "not a table\n");
    // The directory named c.chr still matches the suffix.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("c.chr")));

    TCharSetList list;
    list.CreateListOfCharSets(dir.path());
    // There are four entries: the "None" entry first, then a.chr, b.chr and c.chr. notes.txt is
    // skipped because of its suffix.
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetCharset(0).GetName(), "None");
    EXPECT_EQ(list.GetCharset(0).GetFileName(), "");
    // The entries follow file-name order, not the order in which the files were written.
    EXPECT_EQ(list.GetCharset(1).GetName(), "A");
    EXPECT_EQ(list.GetCharset(2).GetName(), "B");
    // The c.chr directory gets an entry that did not load.
    EXPECT_EQ(list.GetCharset(3).GetName(), "None");
    EXPECT_FALSE(list.GetCharset(3).IsLoaded());

    EXPECT_EQ(list.GetCharSetIndex("b.chr"), 2);
    // The lookup is case-sensitive. "B.chr" is not found and gives 0, the same as a missing name.
    EXPECT_EQ(list.GetCharSetIndex("B.chr"), 0);
    EXPECT_EQ(list.GetCharSetIndex("missing.chr"), 0);
    // Entry 2 is b.chr, whose incoming table maps byte 0 to 1.
    EXPECT_EQ(list.ConvertEncoding(std::string(1, '\0'), 2, 0), std::string(1, '\1'));

    // Building again starts from scratch.
    list.CreateListOfCharSets(QDir(dir.path()).filePath(QStringLiteral("no-such-folder")));
    // A folder that does not exist leaves only the "None" entry.
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetCharset(0).GetName(), "None");
}

TEST(CharSetList, ShippedCyrillicTablesConvertBothWays)
{
    TCharSetList list;
    // CONVOWICK_SOURCE_DIR is a compile-time macro for the source tree holding the tables that
    // ship with the program.
    list.CreateListOfCharSets(QStringLiteral(CONVOWICK_SOURCE_DIR "/resources/charsets"));
    // The same six letters in each code page, followed by " 1". The ASCII tail must pass through
    // every table unchanged.
    const std::string cp1251 = Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, ' ', '1'});
    struct Case
    {
        std::string file;
        std::string page;
    };
    const Case cases[] = {
        {"koi8-r.chr", Bytes({0xF0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4, ' ', '1'})},
        {"cp866.chr", Bytes({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2, ' ', '1'})},
    };
    for (const Case &c : cases) {
        const int index = list.GetCharSetIndex(c.file);
        // An index above 0 shows that a real table was found and not the "None" fallback.
        ASSERT_GT(index, 0) << c.file;
        EXPECT_TRUE(list.GetCharset(index).IsLoaded());
        // Direction 0 converts from the table's code page to cp1251, and direction 1 converts
        // back.
        EXPECT_EQ(list.ConvertEncoding(c.page, index, 0), cp1251) << c.file;
        EXPECT_EQ(list.ConvertEncoding(cp1251, index, 1), c.page) << c.file;
    }
}

TEST(CharSetList, RejectsMissingEntriesAndBadIndexes)
{
    TCharSetList list;
    // The folder does not exist, so the list holds only the "None" entry at index 0.
    list.CreateListOfCharSets(QStringLiteral("/nonexistent-folder-for-tests"));
    ExpectAssertion([&] { list.Add(nullptr); }, "Added item must be an object of TCharSet class!");
    ExpectAssertion([&] { list.GetCharset(-1); }, "CharSet index in list out of bounds!");
    // With a count of 1, the only valid index is 0.
    ExpectAssertion([&] { list.GetCharset(1); }, "CharSet index in list out of bounds!");
    ExpectAssertion([&] { list.ConvertEncoding("a", 5, 0); }, "CharSet index in list out of bounds!");
    EXPECT_EQ(list.GetCount(), 1);
    // The "None" entry at index 0 leaves every byte unchanged.
    EXPECT_EQ(list.ConvertEncoding(Bytes({0xC1, 0xFF}), 0, 0), Bytes({0xC1, 0xFF}));
}
