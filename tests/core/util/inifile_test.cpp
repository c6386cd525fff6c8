// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/inifile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Each test gets its own temporary folder; Put overwrites the file with raw bytes, and Get returns
// "<missing>" for an absent file so it can never equal expected content.
class IniFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Initialised after dir, which is declared first, so the folder already exists when the path
    // is built.
    QString path = dir.filePath(QStringLiteral("config.ini"));

    void Put(const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray Get() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

} // namespace

// A key before any section is reached by no section name, not even the empty one. Sections and
// keys match in any case, blanks around keys and values are trimmed, and one matching pair of
// outer quotes (double or single) is removed, so ""in"" reads as "in" while unmatched or mixed
// quotes stay. With a duplicate key the first one wins.
TEST_F(IniFileTest, ReadsCaseInsensitivelyWithTrimmingAndOnePairOfQuotes)
{
    Put("; comment\r\n"
        "stray=before sections\r\n"
        "[Main]\r\n"
        "  Name =  Tom  \r\n"
        "Quoted=\"  a b  \"\r\n"
        "Single='x'\r\n"
        "Twice=\"\"in\"\"\r\n"
        "Half=\"open\r\n"
        "Mixed=\"a'\r\n"
        "Empty=\r\n"
        "Dup=first\r\n"
        "Dup=second\r\n"
        "[other]\r\n"
        "N=42\r\n"
        "Hex=0x1F\r\n"
        "Dollar=$10\r\n"
        "Neg= -7 \r\n"
        "Bad=12a\r\n"
        "Big=99999999999\r\n"
        "Two=2\r\n"
        "Zero=0\r\n");
    const TIniFile ini(path);
    const struct
    {
        const char *section, *key, *value;
    } strings[] = {
        {"main", "NAME", "Tom"},     {"MAIN", "quoted", "  a b  "}, {"Main", "Single", "x"},
        {"Main", "Twice", "\"in\""}, {"Main", "Half", "\"open"},    {"Main", "Mixed", "\"a'"},
        {"Main", "Empty", ""},       {"Main", "Dup", "first"},      {"Main", "Missing", "def"},
        {"Nowhere", "Name", "def"},  {"", "stray", "def"},
    };
    for (const auto &c : strings)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.value) << c.section << "/" << c.key;
    // The raw read keeps the quotes that ReadString strips.
    EXPECT_EQ(ini.ReadRawString("Main", "Quoted", ""), "\"  a b  \"");

    const struct
    {
        const char *key;
        int value;
    } ints[] = {{"N", 42}, {"Hex", 31}, {"Dollar", 16}, {"Neg", -7}, {"Bad", -1}, {"Big", -1}, {"None", -1}};
    for (const auto &c : ints)
        EXPECT_EQ(ini.ReadInteger("OTHER", c.key, -1), c.value) << c.key;
    // Any non-zero number is true and 0 false; "12a" is not a number, so the default true comes
    // back.
    EXPECT_TRUE(ini.ReadBool("other", "Two", false));
    EXPECT_FALSE(ini.ReadBool("other", "Zero", true));
    EXPECT_TRUE(ini.ReadBool("other", "Bad", true));
    EXPECT_FALSE(ini.ReadBool("other", "Missing", false));

    // Sections keep file order and spelling; a section's keys keep their order with duplicates
    // listed twice.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "other"}));
    EXPECT_EQ(ini.ReadSection("main"), (std::vector<std::string>{"Name", "Quoted", "Single", "Twice", "Half",
                                                                 "Mixed", "Empty", "Dup", "Dup"}));
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_FALSE(ini.SectionExists("third"));
    // An empty value still counts as present, while a comment line is no key.
    EXPECT_TRUE(ini.ValueExists("main", "empty"));
    EXPECT_FALSE(ini.ValueExists("main", "comment"));
    EXPECT_EQ(ini.ReadSectionValues("other").front(), (std::pair<std::string, std::string>{"N", "42"}));
}

// A key that exists is replaced in place, keeping its spelling (Old, not OLD); a new key goes
// after the section's last key, ahead of the blank line; a new section is added after a blank
// line; bools are stored as 1 and 0; comments and unknown keys survive.
TEST_F(IniFileTest, WritesKeepOrderCommentsAndUnknownKeys)
{
    Put("; settings\r\n[A]\r\nKeep=1\r\n; note\r\nOld=x\r\n\r\n[B]\r\nUnknown=stays\r\n");
    TIniFile ini(path);
    ini.WriteString("a", "OLD", "y");
    ini.WriteString("A", "New", "z");
    ini.WriteInteger("C", "Count", 3);
    ini.WriteBool("c", "On", true);
    ini.WriteBool("C", "Off", false);
    EXPECT_EQ(Get(), "; settings\r\n[A]\r\nKeep=1\r\n; note\r\nOld=y\r\nNew=z\r\n\r\n[B]\r\nUnknown=stays\r\n"
                     "\r\n[C]\r\nCount=3\r\nOn=1\r\nOff=0\r\n");
    ini.DeleteKey("a", "keep");
    ini.EraseSection("b");
    // DeleteKey removes only the Keep line; EraseSection removes [B], its key and one blank line.
    EXPECT_EQ(Get(),
              "; settings\r\n[A]\r\n; note\r\nOld=y\r\nNew=z\r\n\r\n[C]\r\nCount=3\r\nOn=1\r\nOff=0\r\n");
    // A value cannot break out of its line.
    ini.WriteString("C", "Evil", "x\r\n[Main]\r\nPass=1");
    EXPECT_FALSE(ini.SectionExists("Main"));
    // CR and LF each become a space, so "x\r\n[Main]" is stored as "x  [Main]" with two spaces and
    // no new section appears.
    EXPECT_EQ(TIniFile(path).ReadString("C", "Evil", ""), "x  [Main]  Pass=1");
}

TEST_F(IniFileTest, NewFileAndSecondInstanceSeeEveryWrite)
{
    // Reading from a folder that does not exist gives the default; only the write fails.
    const QString nested = dir.filePath(QStringLiteral("profile/settings.ini"));
    {
        TIniFile ini(nested);
        EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
        EXPECT_THROW(ini.WriteString("S", "K", "v"), EIniFileError); // its folder does not exist
    }
    TIniFile first(path);
    TIniFile second(path);
    first.WriteString("S", "K", "1");
    // The second instance sees the first's write, and writes from both instances are merged into
    // the file instead of overwriting each other: K, L and M all survive. A file created from
    // scratch uses LF line ends.
    EXPECT_EQ(second.ReadString("S", "K", ""), "1");
    second.WriteString("S", "L", "2");
    first.WriteString("S", "M", "3");
    EXPECT_EQ(TIniFile(path).ReadSection("S"), (std::vector<std::string>{"K", "L", "M"}));
    EXPECT_EQ(Get(), "[S]\nK=1\nL=2\nM=3\n");
}

TEST_F(IniFileTest, BatchWritesOnceAtTheEnd)
{
    TIniFile ini(path);
    {
        // Writes are held back until Commit: 80 writes create no file, yet reads meanwhile return
        // the pending values.
        TIniFile::TBatch batch(ini);
        for (int i = 0; i < 80; ++i)
            ini.WriteInteger("List", "Item" + std::to_string(i), i);
        EXPECT_FALSE(QFileInfo::exists(path)); // nothing written yet
        EXPECT_EQ(ini.ReadInteger("list", "item79", -1), 79);
        batch.Commit();
    }
    EXPECT_EQ(TIniFile(path).ReadSection("List").size(), 80u);
    {
        TIniFile::TBatch batch(ini);
        ini.WriteString("List", "Count", "80");
    } // without Commit the guard still writes
    EXPECT_EQ(TIniFile(path).ReadString("List", "Count", ""), "80");
    // A failing batch reports through Commit.
    TIniFile broken(dir.filePath(QStringLiteral("no/such/dir.ini")));
    TIniFile::TBatch batch(broken);
    broken.WriteString("S", "K", "V");
    EXPECT_THROW(batch.Commit(), EIniFileError);
}

TEST_F(IniFileTest, UnreadableFileReadsAsDefaultsAndIsNeverOverwritten)
{
    Put("[S]\nK=secret\n");
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    QFile probe(path);
    // The block runs only when the file really cannot be read, so a user able to read it anyway
    // skips it; then reads give defaults, the write throws and the contents are untouched.
    if (!probe.open(QIODevice::ReadOnly)) {
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
        EXPECT_THROW(ini.WriteString("S", "K", "new"), EIniFileError);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(Get(), "[S]\nK=secret\n");
    }
    // Whoever reads every file still meets a path that is no file.
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    // A folder at the path reads as empty; the write throws and the folder's contents remain.
    TIniFile notAFile(folder);
    EXPECT_EQ(notAFile.ReadString("S", "K", "d"), "d");
    EXPECT_TRUE(notAFile.ReadSections().empty());
    EXPECT_THROW(notAFile.WriteString("S", "K", "new"), EIniFileError);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/inside")));
}

TEST_F(IniFileTest, AtomicWriteKeepsPermissionsAndCanBeOwnerOnly)
{
    // Owner-only by default, also for a file found with wider rights.
    TIniFile ini(path);
    ini.WriteString("S", "K", "v");
    // Owner-only is the default, so group and other read bits are cleared.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    TIniFile(path).WriteString("S", "K", "u");
    // The mask 0x7077 covers the owner bits (0x7000) and the group and other bits (0x0070, 0x0007)
    // and leaves out the 0x0700 user bits, which depend on who runs the test; the group read set
    // just before is dropped again.
    EXPECT_EQ(QFileInfo(path).permissions() & QFileDevice::Permissions(0x7077),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Otherwise an existing file keeps its permissions across the rename.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    TIniFile shared(path);
    // With owner-only off, the file keeps its group read across the replacement.
    shared.SetOwnerOnly(false);
    shared.WriteString("S", "K", "w");
    EXPECT_EQ(QFileInfo(path).permissions() & QFileDevice::Permissions(0x7077),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("config.ini")});
}

// Text is split into lines at CRLF, LF or a lone CR and stored as comma text: a line with blanks,
// commas, quotes, control or high bytes is quoted with inner quotes doubled, and the first line is
// quoted whenever more than one line follows, so the stored value starts with a quote. An empty
// line is an empty field, so "a\r\n\r\n" is "a" plus one empty line; reading back ends each line
// with CRLF.
TEST(IniMultiline, CommaTextForm)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.ini"));
    TIniFile ini(path);
    const struct
    {
        std::string text;
        std::string stored;
        std::string readBack;
    } cases[] = {
        {"Hello there\r\nBye", "\"Hello there\",Bye", "Hello there\r\nBye\r\n"},
        {"Hi", "Hi", "Hi\r\n"},
        {"Hi\nBye", "\"Hi\",Bye", "Hi\r\nBye\r\n"},
        {"a,b\rsay \"x\"", "\"a,b\",\"say \"\"x\"\"\"", "a,b\r\nsay \"x\"\r\n"},
        {"one line with blanks", "\"one line with blanks\"", "one line with blanks\r\n"},
        {"\r\n", "\"\"", "\r\n"},
        {"", "", ""},
        {"a\r\n\r\nb", "\"a\",,b", "a\r\n\r\nb\r\n"},
        {"a\r\n\r\n", "\"a\",", "a\r\n\r\n"},
        // A NUL byte is kept, quoted, and read back whole.
        {std::string("a\0b\r\nc", 6), std::string("\"a\0b\",c", 7), std::string("a\0b\r\nc\r\n", 8)},
        {"tab\there", "\"tab\there\"", "tab\there\r\n"},
        {"\xC0\xE1\xE2 \xE3", "\"\xC0\xE1\xE2 \xE3\"", "\xC0\xE1\xE2 \xE3\r\n"},
    };
    for (const auto &c : cases) {
        WriteIniMultilineString(&ini, "Main", "Text", c.text);
        EXPECT_EQ(ini.ReadRawString("Main", "Text", "?"), c.stored) << c.text;
        EXPECT_EQ(ReadIniMultilineString(&ini, "Main", "Text", "default"), c.readBack) << c.text;
    }
    // Values as a hand or another program left them.
    const struct
    {
        const char *stored;
        const char *readBack;
    } reads[] = {
        // Unquoted: one line as it stands, blanks, commas and quotes included.
        {"Hello there", "Hello there\r\n"},
        {"a  b", "a  b\r\n"},
        {"Hi,Bye", "Hi,Bye\r\n"},
        {"say \"x\"", "say \"x\"\r\n"},
        // Quoted: the comma text of its lines.
        {"\"unterminated, text", "unterminated, text\r\n"},
        {"\"ab\"cd", "ab\r\ncd\r\n"},
        {"\"Hello there\" again", "Hello there\r\nagain\r\n"},
    };
    // An unquoted stored value is read as one line exactly as written; a quoted one is comma text
    // in which an unterminated quote runs to the end, and text directly after a closing quote or a
    // blank starts a new line.
    for (const auto &c : reads) {
        ini.WriteString("Main", "Text", c.stored);
        EXPECT_EQ(ReadIniMultilineString(&ini, "Main", "Text", ""), c.readBack) << c.stored;
    }
    // A missing key gives the default, one line per default text, its own breaks kept.
    const std::string request = "Dear visior!\r\nOnline operator welcomes you\r\nIf you have any question.";
    // A missing key gives the default with its own breaks kept and one CRLF added; an empty
    // default stays empty.
    EXPECT_EQ(ReadIniMultilineString(&ini, "Main", "Missing", request), request + "\r\n");
    EXPECT_EQ(ReadIniMultilineString(&ini, "Main", "Missing", "Hi"), "Hi\r\n");
    EXPECT_EQ(ReadIniMultilineString(&ini, "Main", "Missing", ""), "");
    // A null ini reads as the default and the write is skipped.
    EXPECT_EQ(ReadIniMultilineString(nullptr, "Main", "Text", "Hi"), "Hi\r\n");
    WriteIniMultilineString(nullptr, "Main", "Text", "ignored");
}
