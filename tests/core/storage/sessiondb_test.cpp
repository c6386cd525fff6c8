// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/sessiondb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// Fixture for the session database tests. Each test gets its own temporary folder and a
// TSessionDatabase opened on "db/stats.db" inside it. Members are destroyed in reverse order, so
// db goes before dir removes the folder.
class SessionDbTest : public ::testing::Test
{
protected:
    // The ASSERT stops the test if the temporary folder could not be made. The "db" subfolder does
    // not exist yet, so every test starts from a DbOpenDatabase call that has to create both the
    // folder and the file.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("db/stats.db"));
        db.DbOpenDatabase(path);
    }

    // Every field is fixed except the id and the time stamp, the two values that identify a
    // session. Most tests keep the default stamp, so two calls with the same id collide.
    TDbSessionRow Session(std::string id, std::string ts = "20260314101500")
    {
        TDbSessionRow row;
        row.Ip = "10.0.0.7";
        row.SessionId = std::move(id);
        row.Refer = "Direct request";
        row.Visits = 3;
        row.TimeStamp = std::move(ts);
        row.Country = "DE";
        row.FirstPage = "http://example.com/index.html";
        return row;
    }

    // The query must name its single result column "n". The value is read from the first row of
    // the result.
    int64_t Count(const char *sql) { return db.Database().GetTable(sql).FieldAsInteger("n"); }

    QTemporaryDir dir;
    QString path;
    TSessionDatabase db;
};

// Checks that a first open creates the folder, the file and exactly two tables with the expected
// schema, then that a reopen keeps both the tables and the rows. Field names are looked up
// case-insensitively, which is why both "NAME" and "name" are used.
TEST_F(SessionDbTest, FreshStartCreatesFolderFileAndTablesWithTheExactSchema)
{
    EXPECT_TRUE(QFile::exists(path));
    // Tables whose names contain "search" belong to the search index and are left out. ORDER BY
    // name lists chatsTable before sessionsTable.
    TSQLiteTable table =
        db.Database().GetTable("SELECT name, sql FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                               "'%search%' ORDER BY name");
    ASSERT_EQ(table.Count(), 2);
    EXPECT_EQ(table.FieldAsString("NAME"), "chatsTable");
    // sqlite_master stores the CREATE statement without its closing semicolon, so one is appended
    // before comparing with the constant.
    EXPECT_EQ(table.FieldAsString("sql") + ";", kCreateChatsTable);
    table.Next();
    EXPECT_EQ(table.FieldAsString("name"), "sessionsTable");
    EXPECT_EQ(table.FieldAsString("SQL") + ";", kCreateSessionsTable);
    // Checks the constant itself: the Secsonline column follows the previous column's type with no
    // blank between them.
    EXPECT_EQ(std::string(kCreateSessionsTable).find("INTEGER,[Secsonline]") != std::string::npos, true);

    // The connection settings hold.
    EXPECT_EQ(db.Database().GetTable("PRAGMA synchronous").Cell(0, 0).Int, 1); // NORMAL
    // In SQLite, temp_store value 2 means MEMORY.
    EXPECT_EQ(db.Database().GetTable("PRAGMA temp_store").Cell(0, 0).Int, 2);  // MEMORY
    // The journal mode is stored in the file, and SQLite reports it in lower case.
    EXPECT_EQ(db.Database().GetTable("PRAGMA journal_mode").FieldAsString("journal_mode"), "wal");

    // A second start finds the tables, keeps the rows and creates nothing new.
    ASSERT_TRUE(db.DbSaveSession(Session("s1")));
    // Close and reopen on the same object and path. The counts that follow show that opening an
    // existing file adds no tables and keeps the saved row.
    db.Close();
    db.DbOpenDatabase(path);
    // (The search index's own tables aside.)
    EXPECT_EQ(
        Count("SELECT count(*) AS n FROM sqlite_master WHERE type='table' AND name NOT LIKE '%search%'"), 2);
    EXPECT_EQ(Count("SELECT count(*) AS n FROM sessionsTable"), 1);
}

// Checks each column's value and its SQLite storage class. The time stamp stays text even though
// it is all digits. Columns the save does not set read back as integer 0 and as an empty text, not
// as NULL.
TEST_F(SessionDbTest, SessionRowHoldsTheValuesAndTypesOfTheSchema)
{
    ASSERT_TRUE(db.DbSaveSession(Session("abc")));
    TSQLiteTable t = db.Database().GetTable(
        "SELECT IP, COUNTRY, SESSION, s_refer, first_page, visits, CHATID, Secsonline, S_Timestamp, CHATNAME,"
        " typeof(visits) AS tv, typeof(CHATID) AS tc, typeof(Secsonline) AS ts, typeof(S_Timestamp) AS tt,"
        " typeof(CHATNAME) AS tn FROM sessionsTable");
    ASSERT_EQ(t.Count(), 1);
    EXPECT_EQ(t.FieldAsString("ip"), "10.0.0.7");
    EXPECT_EQ(t.FieldAsString("country"), "DE");
    EXPECT_EQ(t.FieldAsString("session"), "abc");
    EXPECT_EQ(t.FieldAsString("S_REFER"), "Direct request");
    EXPECT_EQ(t.FieldAsString("first_page"), "http://example.com/index.html");
    EXPECT_EQ(t.FieldAsInteger("visits"), 3);
    EXPECT_EQ(t.FieldAsInteger("chatid"), 0);
    EXPECT_EQ(t.FieldAsInteger("secsonline"), 0);
    EXPECT_EQ(t.FieldAsString("s_timestamp"), "20260314101500");
    EXPECT_EQ(t.FieldAsString("chatname"), "");
    EXPECT_EQ(t.FieldAsString("tv"), "integer");
    EXPECT_EQ(t.FieldAsString("tc"), "integer");
    EXPECT_EQ(t.FieldAsString("ts"), "integer");
    EXPECT_EQ(t.FieldAsString("tt"), "text");
    EXPECT_EQ(t.FieldAsString("tn"), "text");
}

// A session is identified by the pair of id and time stamp. A repeated pair makes DbSaveSession
// return false without throwing. Ids are compared byte for byte. Trace: "s1" saved, "s1" rejected,
// "s1" with a stamp one second later saved, "S1" saved, which gives 3 rows.
TEST_F(SessionDbTest, SessionIsIdentifiedByIdAndTimeStamp)
{
    EXPECT_TRUE(db.DbSaveSession(Session("s1")));
    EXPECT_FALSE(db.DbSaveSession(Session("s1")));                  // same run or a later one
    EXPECT_TRUE(db.DbSaveSession(Session("s1", "20260314101501"))); // another time stamp
    EXPECT_TRUE(db.DbSaveSession(Session("S1")));                   // ids compare exactly
    EXPECT_EQ(Count("SELECT count(*) AS n FROM sessionsTable"), 3);
}

TEST_F(SessionDbTest, HostileTextsAreStoredAsPlainValues)
{
    // The string with a NUL byte is built with an explicit length of 8, since a plain C string
    // would end at the NUL. Storing it intact shows the values are bound with their full length.
    const std::string hostile[] = {
        "x\");DROP TABLE sessionsTable;--",
        "x');DROP TABLE chatsTable;--",
        "ip", // a column name in double quotes would compare with the column
        "a\"b'c\\d%_*?",
        std::string("nul\0byte", 8),
    };
    // The five texts differ from one another, so each pass adds exactly one session and one
    // phrase. That gives the final counts of 5.
    for (const std::string &text : hostile) {
        TDbSessionRow row = Session(text);
        row.Ip = text;
        row.Country = text;
        row.FirstPage = text;
        ASSERT_TRUE(db.DbSaveSession(row)) << text;
        EXPECT_FALSE(db.DbSaveSession(row)) << text;
        // The session is found by the hostile id together with the row's stamp. Chat id 5 and the
        // hostile text as chat name are written to it.
        db.DbUpdateSessionChatId(text, row.TimeStamp, 5, text);
        // The braces fill the phrase row in the order chat id, author, phrase, time stamp. All
        // three text fields get the same hostile text, so the second save is a duplicate.
        ASSERT_TRUE(db.DbSavePhrase({5, text, text, text})) << text;
        EXPECT_FALSE(db.DbSavePhrase({5, text, text, text})) << text;

        TSQLiteTable t = db.Database().GetTable(
            "SELECT IP, COUNTRY, first_page, CHATID, CHATNAME FROM sessionsTable WHERE SESSION=?", text);
        ASSERT_EQ(t.Count(), 1) << text;
        EXPECT_EQ(t.FieldAsString("IP"), text);
        EXPECT_EQ(t.FieldAsString("COUNTRY"), text);
        EXPECT_EQ(t.FieldAsString("first_page"), text);
        EXPECT_EQ(t.FieldAsInteger("CHATID"), 5);
        EXPECT_EQ(t.FieldAsString("CHATNAME"), text);
    }
    // Both tables still exist after every save, so none of the DROP texts was run as SQL.
    EXPECT_TRUE(db.Database().TableExists("sessionsTable"));
    EXPECT_TRUE(db.Database().TableExists("chatsTable"));
    EXPECT_EQ(Count("SELECT count(*) AS n FROM sessionsTable"), 5);
    EXPECT_EQ(Count("SELECT count(*) AS n FROM chatsTable"), 5);
}

// A phrase is identified by its chat id, time stamp and text. The author is not part of that
// identity. The texts are compared as stored, without URL decoding, so "it%27s" and "it's" are two
// different phrases. Trace of the saves: true, false, false, true, true, true, true, true, false,
// which gives 6 rows.
TEST_F(SessionDbTest, PhraseIsIdentifiedByChatTimeStampAndText)
{
    EXPECT_TRUE(db.DbSavePhrase({7, "Anna", "Hello", "20260314101500"}));
    EXPECT_FALSE(db.DbSavePhrase({7, "Anna", "Hello", "20260314101500"}));
    EXPECT_FALSE(db.DbSavePhrase({7, "Bob", "Hello", "20260314101500"})); // the author is not part of it
    EXPECT_TRUE(db.DbSavePhrase({7, "Anna", "Hello+again", "20260314101500"}));
    EXPECT_TRUE(db.DbSavePhrase({7, "Anna", "Hello", "20260314101501"}));
    EXPECT_TRUE(db.DbSavePhrase({8, "Anna", "Hello", "20260314101500"}));
    EXPECT_TRUE(db.DbSavePhrase({7, "Anna", "it%27s", "20260314101500"}));
    EXPECT_TRUE(db.DbSavePhrase({7, "Anna", "it's", "20260314101500"}));
    EXPECT_FALSE(db.DbSavePhrase({7, "Anna", "it's", "20260314101500"}));
    EXPECT_EQ(Count("SELECT count(*) AS n FROM chatsTable"), 6);
    TSQLiteTable t =
        db.Database().GetTable("SELECT typeof(CHATID) AS t, PHRASETIMESTAMP FROM chatsTable LIMIT 1");
    EXPECT_EQ(t.FieldAsString("t"), "integer");
    EXPECT_EQ(t.FieldAsString("phrasetimestamp"), "20260314101500");
}

// Two sessions share an id but have different stamps. The update finds its row by both values, so
// only the row with the matching stamp changes. Repeating the update with the same values leaves
// that row as it is. ORDER BY S_Timestamp sorts the text stamps, so the untouched row, whose stamp
// is the smaller, comes first.
TEST_F(SessionDbTest, ChatIdAndNameAreWrittenOnEveryUpdateOfTheMatchingRowOnly)
{
    db.DbSaveSession(Session("s1"));
    db.DbSaveSession(Session("s1", "20260101000000"));
    db.DbUpdateSessionChatId("s1", "20260314101500", 42, "Anna+K");
    db.DbUpdateSessionChatId("s1", "20260314101500", 42, "Anna+K");
    TSQLiteTable t =
        db.Database().GetTable("SELECT CHATID, CHATNAME FROM sessionsTable ORDER BY S_Timestamp");
    EXPECT_EQ(t.FieldAsInteger("chatid"), 0);
    EXPECT_EQ(t.FieldAsString("chatname"), "");
    t.Next();
    EXPECT_EQ(t.FieldAsInteger("chatid"), 42);
    EXPECT_EQ(t.FieldAsString("chatname"), "Anna+K");
    // An update for a session not yet stored changes nothing.
    db.DbUpdateSessionChatId("new", "20260314101500", 9, "x");
    EXPECT_EQ(Count("SELECT count(*) AS n FROM sessionsTable WHERE SESSION='new'"), 0);
}

// A trigger stands in for a statement that fails (a full disk, a broken file).
void AddFailingTrigger(TSQLiteDatabase &db)
{
    // A TEMP trigger exists only on this connection. It aborts the insert only for the session id
    // 'boom', and its RAISE message becomes the SQLite error text, so every other save still
    // succeeds.
    db.ExecSQL("CREATE TEMP TRIGGER boom BEFORE INSERT ON sessionsTable WHEN NEW.SESSION='boom' "
               "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
}

// A failing save throws ESQLiteException. Its message starts with the statement text and ends with
// the SQLite message. Afterwards no transaction is left open, and the next save works, so the
// table holds only the later session.
TEST_F(SessionDbTest, FailingSaveReachesTheCallerAndTheNextSaveWorks)
{
    AddFailingTrigger(db.Database());
    try {
        db.DbSaveSession(Session("boom"));
        FAIL() << "no error";
    } catch (const ESQLiteException &e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error executing SQL \"INSERT INTO SessionsTable(", 0), 0u)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("\" : disk trouble"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(db.Database().IsTransactionOpen());
    EXPECT_TRUE(db.DbSaveSession(Session("fine")));
    EXPECT_EQ(Count("SELECT count(*) AS n FROM sessionsTable"), 1);
}

// Inside a batch, one save that throws undoes only that save. The saves before and after it stay.
// The duplicate "a" returns false and adds nothing, so committing leaves "a" and "b", which is 2
// rows.
TEST_F(SessionDbTest, BatchKeepsEachSaveAtomicAndCommitsTheRest)
{
    AddFailingTrigger(db.Database());
    {
        TDbBatch batch(db);
        EXPECT_TRUE(db.DbSaveSession(Session("a")));
        EXPECT_THROW(db.DbSaveSession(Session("boom")), ESQLiteException);
        EXPECT_TRUE(db.DbSaveSession(Session("b")));
        EXPECT_FALSE(db.DbSaveSession(Session("a")));
        EXPECT_TRUE(db.DbSavePhrase({1, "x", "y", "20260314101500"}));
        // The batch holds one transaction open across all the saves until Commit.
        EXPECT_TRUE(db.Database().IsTransactionOpen());
        batch.Commit();
    }
    EXPECT_FALSE(db.Database().IsTransactionOpen());
    EXPECT_EQ(Count("SELECT count(*) AS n FROM sessionsTable"), 2);

    // A batch left by an exception is still committed by its guard.
    try {
        TDbBatch batch(db);
        db.DbSaveSession(Session("c"));
        throw std::runtime_error("merge failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(db.Database().IsTransactionOpen());
    // Closing and reopening shows that "c" reached the file and is not only visible on this
    // connection. Sessions a, b and c make 3 rows, plus the one phrase from the first batch.
    db.Close();
    db.DbOpenDatabase(path);
    EXPECT_EQ(Count("SELECT count(*) AS n FROM sessionsTable"), 3);
    EXPECT_EQ(Count("SELECT count(*) AS n FROM chatsTable"), 1);
}

// Closes the fixture's database first. Then it tries a folder in place of the database file, and a
// 4096-byte file of 'x' that is not a database. Each attempt must throw with a message naming the
// path in QFile::encodeName form, leave the object closed so that saves throw, and leave the
// file's bytes unchanged.
TEST_F(SessionDbTest, BadFilesGiveTheOpenErrorAndKeepTheirContents)
{
    db.Close();
    // A folder where the file should be, and a file that is no database.
    const QString folderInstead = dir.filePath(QStringLiteral("folder.db"));
    ASSERT_TRUE(QDir().mkpath(folderInstead));
    const QString garbage = dir.filePath(QStringLiteral("garbage.db"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    for (const QString &bad : {folderInstead, garbage}) {
        try {
            db.DbOpenDatabase(bad);
            FAIL() << "opened " << bad.toStdString();
        } catch (const ESQLiteException &e) {
            const std::string expected =
                "Failed to open database \"" + QFile::encodeName(bad).toStdString() + "\" : ";
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        }
        EXPECT_FALSE(db.IsOpen());
        // With no database open, a save throws instead of writing anywhere.
        EXPECT_THROW(db.DbSaveSession(Session("s")), ESQLiteException);
    }
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Opening the non-database file did not overwrite or initialise it.
    EXPECT_EQ(f.readAll(), QByteArray(4096, 'x'));
}

// Exercises the SQLite wrapper directly. TableExists ignores case and matches only whole names,
// and quote characters in the name are not read as SQL. Opening a second transaction throws.
// Rolling back drops both rows. The bound values are an int, a string, TSQLiteNull, and 1 << 40,
// which needs 64-bit binding. The cursor can move to the last row, step past it, and throw when a
// field is read at the end or under an unknown column name.
TEST(SQLiteLayer, ErrorsTransactionsAndFieldsByName)
{
    QTemporaryDir dir;
    TSQLiteDatabase db(QFile::encodeName(dir.filePath(QStringLiteral("t.db"))).toStdString());
    db.ExecSQL("CREATE TABLE MixedCase (A INTEGER, b TEXT)");
    EXPECT_TRUE(db.TableExists("mixedcase"));
    EXPECT_TRUE(db.TableExists("MIXEDCASE"));
    EXPECT_FALSE(db.TableExists("mixed"));
    EXPECT_FALSE(db.TableExists("x' or 1=1 or name='"));

    db.BeginTransaction();
    try {
        db.BeginTransaction();
        FAIL();
    } catch (const ESQLiteException &e) {
        EXPECT_STREQ(e.what(), "Transaction already open");
    }
    db.ExecSQL("INSERT INTO MixedCase VALUES (?, ?)", 1, "one");
    db.ExecSQL("INSERT INTO MixedCase VALUES (?, ?)", 2, TSQLiteNull{});
    db.Rollback();
    EXPECT_EQ(db.GetTable("SELECT * FROM MixedCase").Count(), 0);
    db.BeginTransaction();
    db.ExecSQL("INSERT INTO MixedCase VALUES (?, ?)", int64_t(1) << 40, "big");
    db.ExecSQL("INSERT INTO MixedCase VALUES (?, ?)", 2, TSQLiteNull{});
    db.Commit();

    TSQLiteTable t = db.GetTable("SELECT * FROM MixedCase ORDER BY A DESC");
    ASSERT_EQ(t.Count(), 2);
    // ORDER BY A DESC puts the 1 << 40 row before the row with 2, whose b is NULL.
    EXPECT_EQ(t.FieldAsInteger("a"), int64_t(1) << 40);
    EXPECT_EQ(t.FieldAsString("B"), "big");
    t.MoveLast();
    EXPECT_TRUE(t.FieldIsNull("b"));
    t.Next();
    EXPECT_TRUE(t.Eof());
    EXPECT_THROW(t.FieldAsString("b"), ESQLiteException);
    t.MoveFirst();
    EXPECT_THROW(t.FieldAsString("nosuch"), ESQLiteException);

    try {
        // The misspelled keyword fails when the statement is prepared, and the message starts with
        // the prepare prefix.
        db.GetTable("SELEKT 1");
        FAIL();
    } catch (const ESQLiteException &e) {
        EXPECT_EQ(std::string(e.what()).rfind("Could not prepare SQL statement \"SELEKT 1\" : ", 0), 0u)
            << e.what();
    }
    try {
        // -9223372036854775807 - 1 is -2^63, the smallest 64-bit integer, and abs has no positive
        // value for it. The statement prepares but fails while running, which gives the message
        // prefix for errors during execution. The literal is written this way because
        // 9223372036854775808 does not fit in a 64-bit integer.
        db.GetTable("SELECT abs(-9223372036854775807 - 1)");
        FAIL();
    } catch (const ESQLiteException &e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error executing SQL statement \"SELECT abs(", 0), 0u)
            << e.what();
    }
    try {
        // A missing table is already reported when the statement is prepared, not when it runs.
        db.ExecSQL("INSERT INTO nosuchtable VALUES (1)");
        FAIL();
    } catch (const ESQLiteException &e) {
        EXPECT_EQ(std::string(e.what()).rfind("Could not prepare SQL statement", 0), 0u) << e.what();
    }
}

// CStyleEscape writes named escapes for \a through \r and puts a backslash before double quotes
// and backslashes. Every other byte below 0x20 becomes \x with two lower-case hex digits. The
// single quote, DEL (0x7f) and bytes of 0x80 and above pass through unchanged, and an empty input
// gives an empty output. The case with a NUL is built with an explicit length of 4.
TEST(CStyleEscape, EscapesControlCharactersQuotesAndBackslashes)
{
    const struct
    {
        std::string in, out;
    } cases[] = {
        {"plain.host-name_1", "plain.host-name_1"},
        {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"c:\\dir", "c:\\\\dir"},
        {std::string("\0\x01\x1b\x1f", 4), "\\x00\\x01\\x1b\\x1f"},
        {"it's \x7f\xe9", "it's \x7f\xe9"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CStyleEscape(c.in), c.out) << c.in;
}

} // namespace

namespace {

// A file written by the plain statements of the console's earlier releases (values in
// double quotes, no indexes) opens, keeps its rows, and is indistinguishable from one
// written with bound values.
TEST(SessionDbCompatibility, RowsMatchThoseOfTheQuotedStatements)
{
    // The old file is made in its own folder. Its tables and rows are written through
    // TSQLiteDatabase with literal values instead of the session API.
    QTemporaryDir dir;
    const QString oldPath = dir.filePath(QStringLiteral("old/stats.db"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("old"))));
    {
        // This object closes the file when the block ends, before TSessionDatabase opens it.
        TSQLiteDatabase old(QFile::encodeName(oldPath).toStdString());
        old.ExecSQL(kCreateSessionsTable);
        old.ExecSQL(kCreateChatsTable);
        // SQLite reads a double-quoted token that names no column as a string. That is why these
        // statements store text values.
        old.ExecSQL(
            "INSERT INTO SessionsTable(IP,Session,S_Refer,visits,chatid,secsonline,s_timestamp,chatname,"
            "country,first_page) VALUES (\"10.0.0.1\",\"abc123\",\"www.google.com\",4,0,0,"
            "\"20260314101500\",\"\",\"DE\",\"http://x.com/a.html\");");
        old.ExecSQL("UPDATE SessionsTable SET chatid=12,chatname=\"Anna\" WHERE Session=\"abc123\" AND "
                    "s_timestamp=\"20260314101500\"");
        old.ExecSQL("INSERT INTO chatsTable(CHATID,AUTHOR,PHRASE,PHRASETIMESTAMP) VALUES (12,\"Anna\","
                    "\"it%27s+fine\",\"20260314101600\");");
    }
    TSessionDatabase db;
    db.DbOpenDatabase(oldPath);
    // The braces fill the session row in the order Ip, SessionId, Refer, Visits, TimeStamp,
    // Country, FirstPage. The first page differs from the stored one, yet the save is refused,
    // because only the id and stamp identify the session. This shows the old row is found.
    EXPECT_FALSE(db.DbSaveSession({"10.0.0.1", "abc123", "www.google.com", 4, "20260314101500", "DE", "x"}));
    EXPECT_FALSE(db.DbSavePhrase({12, "Anna", "it%27s+fine", "20260314101600"}));

    // A second file holds the same data, written through the API with bound values.
    TSessionDatabase fresh;
    fresh.DbOpenDatabase(dir.filePath(QStringLiteral("new/stats.db")));
    fresh.DbSaveSession(
        {"10.0.0.1", "abc123", "www.google.com", 4, "20260314101500", "DE", "http://x.com/a.html"});
    fresh.DbUpdateSessionChatId("abc123", "20260314101500", 12, "Anna");
    fresh.DbSavePhrase({12, "Anna", "it%27s+fine", "20260314101600"});

    // quote() renders each value with its type: text in quotes, integers bare, NULL as the word
    // NULL. Comparing the rendered text therefore compares both the value and the storage class.
    const char *dump[] = {
        "SELECT quote(IP), quote(COUNTRY), quote(SESSION), quote(s_refer), quote(first_page), quote(visits),"
        " quote(CHATID), quote(Secsonline), quote(S_Timestamp), quote(CHATNAME) FROM sessionsTable",
        "SELECT quote(CHATID), quote(AUTHOR), quote(PHRASE), quote(PHRASETIMESTAMP) FROM chatsTable",
    };
    for (const char *sql : dump) {
        TSQLiteTable a = db.Database().GetTable(sql);
        TSQLiteTable b = fresh.Database().GetTable(sql);
        ASSERT_EQ(a.Count(), 1);
        ASSERT_EQ(b.Count(), 1);
        for (int c = 0; c < a.ColCount(); ++c)
            EXPECT_EQ(a.Cell(0, c).Text, b.Cell(0, c).Text) << a.Columns()[c];
    }
}

} // namespace
