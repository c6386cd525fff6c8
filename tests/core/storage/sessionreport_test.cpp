// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/searchindex.h"
#include "storage/sessiondb.h"
#include "storage/sessionreport.h"
#include "storage/statistics.h"
#include "storage/trafficreport.h"
#include "support/manualclock.h"
#include "util/utils.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sstream>

namespace {

// Fixture for the report tests. It opens a fresh session database in a temporary folder and saves
// sessions and chat lines through the session API.
class SessionReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db.DbOpenDatabase(dir.filePath(QStringLiteral("db/stats.db")));
    }

    // The chat name is URL-encoded before it is stored, and is written only when chatId is
    // non-zero. Sessions without a chat keep id 0 and an empty name.
    void AddSession(const std::string &id, const std::string &ts, const std::string &ip = "10.0.0.1",
                    int32_t chatId = 0, const std::string &chatName = "")
    {
        TDbSessionRow row;
        row.Ip = ip;
        row.SessionId = id;
        row.Refer = "search.example";
        row.Visits = 1;
        row.TimeStamp = ts;
        row.Country = "DE";
        row.FirstPage = "http://shop.example/index.html";
        ASSERT_TRUE(db.DbSaveSession(row));
        if (chatId)
            db.DbUpdateSessionChatId(id, ts, chatId, UrlEncode(chatName));
    }

    // The author and the text are URL-encoded as they are stored, so the reading side has to
    // decode them.
    void AddLine(int32_t chatId, const std::string &author, const std::string &text, const std::string &ts)
    {
        ASSERT_TRUE(db.DbSavePhrase(TDbPhraseRow{chatId, UrlEncode(author), UrlEncode(text), ts}));
    }

    // Runs the query and renders each row, in query order, as the two characters at offset 6 of
    // the stamp followed by ReportIpText. In a YYYYMMDDhhmmss stamp those characters are the day
    // of the month. The expected values show that ReportIpText puts "(name) " before the IP when
    // the session has a chat name. For example, a session on day 10 with a chat name gives
    // "10(name) " followed by its IP.
    std::vector<std::string> Listed(const TReportFilter &filter)
    {
        TSessionReportQuery query;
        query.Run(db.Database(), filter, 0);
        std::vector<std::string> ids;
        for (int i = 0; i < query.Count(); ++i)
            ids.push_back(query.Row(db.Database(), i).TimeStamp.substr(6, 2) +
                          ReportIpText(query.Row(db.Database(), i)));
        return ids;
    }

    // MakeSearchQuery turns the operator's typed text into the query string used by the search
    // index.
    static TReportFilter Search(const char *text)
    {
        TReportFilter filter;
        filter.Search = MakeSearchQuery(QString::fromUtf8(text));
        return filter;
    }

    QTemporaryDir dir;
    TSessionDatabase db;
};

} // namespace

// With no filter, rows come newest first. With a day filter, the times of day in AfterDay and
// BeforeDay do not matter: everything from 00:00:00 on the after day through 23:59:59 on the
// before day is kept. The sessions one second outside those bounds are excluded. ChatOnly keeps
// only the sessions that have a chat id.
TEST_F(SessionReportTest, FiltersByLocalDayInclusiveAndChatNewestFirst)
{
    AddSession("a", "20261209235959", "10.0.0.1");
    AddSession("b", "20261210000000", "10.0.0.2", 7, "Ann");
    AddSession("c", "20261211120000", "10.0.0.3");
    AddSession("d", "20261211235959", "10.0.0.4", 8, "Bob");
    AddSession("e", "20261212000000", "10.0.0.5");

    TReportFilter all;
    EXPECT_EQ(Listed(all), (std::vector<std::string>{"1210.0.0.5", "11(Bob) 10.0.0.4", "1110.0.0.3",
                                                     "10(Ann) 10.0.0.2", "0910.0.0.1"}));
    TReportFilter days;
    days.After = days.Before = true;
    days.AfterDay = TDateTime::FromParts(2026, 12, 10, 15, 30);
    days.BeforeDay = TDateTime::FromParts(2026, 12, 11, 8, 0);
    EXPECT_EQ(Listed(days), (std::vector<std::string>{"11(Bob) 10.0.0.4", "1110.0.0.3", "10(Ann) 10.0.0.2"}));
    days.BeforeDay = days.AfterDay; // the same day on both ends: that day only
    EXPECT_EQ(Listed(days), (std::vector<std::string>{"10(Ann) 10.0.0.2"}));
    TReportFilter chats;
    chats.ChatOnly = true;
    EXPECT_EQ(Listed(chats), (std::vector<std::string>{"11(Bob) 10.0.0.4", "10(Ann) 10.0.0.2"}));
}

// The 300 sessions are saved in one batch with stamps that rise with i. Because the query lists
// newest first, position p holds session 299 - p. The positions visited straddle 63 and 64 and
// jump back to 1 and 298, so rows are read out of order. Even so, the number of cached pages stays
// at most 16.
TEST_F(SessionReportTest, RowsArePagedAcrossWindowsInOrder)
{
    db.BeginBatch();
    for (int i = 0; i < 300; ++i)
        AddSession("s" + std::to_string(i), "20261210" + std::to_string(100000 + i),
                   "10.1." + std::to_string(i));
    db.EndBatch();
    TSessionReportQuery query;
    query.Run(db.Database(), {}, 0);
    ASSERT_EQ(query.Count(), 300);
    for (const int position : {0, 63, 64, 150, 299, 1, 298})
        EXPECT_EQ(query.Row(db.Database(), position).Ip, "10.1." + std::to_string(299 - position))
            << position;
    EXPECT_LE(query.CachedPages(), 16);
    // Asking for position 300, one past the last row, returns an empty row with RowId 0 instead of
    // throwing.
    EXPECT_EQ(query.Row(db.Database(), 300).RowId, 0); // beyond the end: an empty row
}

// Lines are loaded in stamp order and decoded: '+' becomes a blank, %2B a plus sign, and "&amp;"
// the character '&'. The raw insert bypasses UrlEncode to test that decoding directly. Only the
// line containing the search term has Match set.
TEST_F(SessionReportTest, TranscriptIsDecodedAndSearchMarksItsLine)
{
    AddSession("a", "20261210101010", "10.0.0.1", 42, "Ann Lee");
    AddLine(42, "Ann Lee", "Hello, is 1+1=2? &amp; more", "20261210101100");
    AddLine(42, "op", "Yes, the parcel left today", "20261210101200");
    // A recorded "%2B" is a plus sign, a recorded "+" a blank.
    db.Database().ExecSQL("INSERT INTO chatsTable(CHATID,AUTHOR,PHRASE,PHRASETIMESTAMP) VALUES "
                          "(42,'a+b','c%2Bd','20261210101300')");

    const std::vector<TTranscriptLine> lines =
        LoadTranscript(db.Database(), 42, MakeSearchQuery(QStringLiteral("parcel")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Author, QStringLiteral("Ann Lee"));
    EXPECT_EQ(lines[0].Text, QStringLiteral("Hello, is 1+1=2? & more"));
    EXPECT_EQ(lines[2].Author, QStringLiteral("a b"));
    EXPECT_EQ(lines[2].Text, QStringLiteral("c+d"));
    EXPECT_FALSE(lines[0].Match);
    EXPECT_TRUE(lines[1].Match);
    const QString text = TranscriptToText(lines, QStringLiteral("Chat"), 0);
    // TranscriptToText writes each line as ">> author [YYYY-MM-DD hh:mm:ss]", a newline, the text
    // and another newline.
    EXPECT_TRUE(text.contains(QStringLiteral(">> op [2026-12-10 10:12:00]\nYes, the parcel left today\n")))
        << text.toStdString();
}

// Search finds sessions through their chat lines, their chat names (without regard to case) and
// their IP addresses. Each term matches as a prefix, so "parcel" also finds "parcels". RunNewest
// with limit n must return the same first keys as a full Run, for limits both below and above the
// number of matches.
TEST_F(SessionReportTest, SearchFindsChatLinesNamesAndAddresses)
{
    AddSession("a", "20261210101010", "192.168.7.21", 42, "Ann");
    AddSession("b", "20261210111010", "10.9.9.9", 43, "Bob");
    AddSession("c", "20261210121010", "10.9.9.8");
    AddLine(42, "Ann", "Where is my parcel?", "20261210101100");
    AddLine(43, "Bob", "Hi, parcels again", "20261210111100");

    EXPECT_EQ(Listed(Search("parcel")),
              (std::vector<std::string>{"10(Bob) 10.9.9.9", "10(Ann) 192.168.7.21"}));
    EXPECT_EQ(Listed(Search("192.168.7.21")), (std::vector<std::string>{"10(Ann) 192.168.7.21"}));
    EXPECT_EQ(Listed(Search("bob")), (std::vector<std::string>{"10(Bob) 10.9.9.9"}));
    EXPECT_EQ(Listed(Search("10.9.9.8")), (std::vector<std::string>{"1010.9.9.8"}));
    EXPECT_TRUE(Listed(Search("nothing-like-it")).empty());
    // The newest matches alone, found without collecting them all.
    for (const int limit : {1, 2, 5}) {
        TSessionReportQuery newest;
        newest.RunNewest(db.Database(), Search("10"), 0, limit);
        TSessionReportQuery all;
        all.Run(db.Database(), Search("10"), 0);
        ASSERT_EQ(newest.Count(), std::min(limit, all.Count())) << limit;
        for (int i = 0; i < newest.Count(); ++i)
            EXPECT_EQ(newest.Keys()[size_t(i)], all.Keys()[size_t(i)]) << limit;
    }
    // Query syntax typed by the operator is only text.
    EXPECT_TRUE(Listed(Search("\" OR * NEAR(")).empty());
    // Each word is put in double quotes, with any quote inside doubled, and gets a trailing *.
    // Runs of blanks separate the words, and input of punctuation only gives an empty query.
    EXPECT_EQ(MakeSearchQuery(QStringLiteral("a\"b  c")), "\"a\"\"b\"* \"c\"*");
    EXPECT_EQ(MakeSearchQuery(QStringLiteral(" . - ")), "");
}

// An older file is written with the raw sqlite3 API, so its 50 sessions and 50 chat lines, 100
// rows in all, have no search index entries. After opening, those rows are not searchable until
// SearchIndexStep has worked through them.
TEST_F(SessionReportTest, OlderDatabaseGetsItsIndexBuiltInSteps)
{
    db.Close();
    const QString path = dir.filePath(QStringLiteral("old.db"));
    {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
        std::string sql = std::string("BEGIN;") + kCreateSessionsTable + kCreateChatsTable;
        for (int i = 1; i <= 50; ++i)
            sql += "INSERT INTO sessionsTable(IP,SESSION,CHATID,S_Timestamp,CHATNAME) VALUES ('10.2.0." +
                   std::to_string(i) + "','s" + std::to_string(i) + "'," + std::to_string(i) +
                   ",'20261210101010','');INSERT INTO chatsTable VALUES (" + std::to_string(i) +
                   ",'a','line+number+" + std::to_string(i) + "','20261210101010');";
        sql += "COMMIT;";
        ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    db.DbOpenDatabase(path);
    EXPECT_EQ(SearchIndexPendingRows(db.Database()), 100);
    EXPECT_TRUE(Listed(Search("10.2.0.7")).empty());
    // A session saved and renamed before the build reaches it does not disturb it.
    db.DbUpdateSessionChatId("s3", "20261210101010", 3, "Carl");
    AddSession("new", "20261211101010", "10.3.0.1");
    int steps = 0;
    // The loop counts only the calls that return true. With 30 rows per call, the test expects
    // three such calls before the last one reports that nothing is left.
    while (SearchIndexStep(db.Database(), 30))
        ++steps;
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(SearchIndexPendingRows(db.Database()), 0);
    EXPECT_EQ(Listed(Search("10.2.0.7")), (std::vector<std::string>{"1010.2.0.7"}));
    EXPECT_EQ(Listed(Search("number 44")).size(), 1u);
    // The chat name set on s3 before the build reached that row is the one that ends up in the
    // index.
    EXPECT_EQ(Listed(Search("Carl")), (std::vector<std::string>{"10(Carl) 10.2.0.3"}));
    EXPECT_EQ(Listed(Search("10.3.0.1")).size(), 1u);
}

TEST_F(SessionReportTest, SessionsOfABatchAreIndexedOnceWhenItEnds)
{
    // Counts the trigger that older files used to index new sessions. A reopen is expected to drop
    // it.
    const auto triggers = [&] {
        TSQLiteTable t =
            db.Database().GetTable("SELECT count(*) AS n FROM sqlite_master WHERE type='trigger' "
                                   "AND name='sessionsSearch_insert'");
        return t.FieldAsInteger("n");
    };
    const auto expectIndexed = [&](const char *step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(Listed(Search("10.0.0.1")), (std::vector<std::string>{"1010.0.0.1"}));
        EXPECT_EQ(Listed(Search("Carl")), (std::vector<std::string>{"10(Carl) 10.0.0.2"}));
        EXPECT_EQ(Listed(Search("10.0.0.3")), (std::vector<std::string>{"1010.0.0.3"}));
        // 'integrity-check' is the FTS5 command that fails when the index no longer agrees with
        // its content, so ExecSQL throws and the test fails on any double or missing entry.
        db.Database().ExecSQL("INSERT INTO sessionsSearch(sessionsSearch) VALUES('integrity-check')");
    };
    {
        // A chat named in the same batch as its session's row, and a row after it.
        TDbBatch batch(db);
        AddSession("a", "20261210101010", "10.0.0.1");
        AddSession("b", "20261210101011", "10.0.0.2", 7, "Carl");
        AddSession("c", "20261210101012", "10.0.0.3");
        // Sessions saved in a batch are indexed only when the batch ends, so the row is not found
        // yet.
        EXPECT_TRUE(Listed(Search("10.0.0.3")).empty()); // not yet
        batch.Commit();
    }
    expectIndexed("one batch");

    {
        // A batch that SQLite took back: its row is saved again later, and indexed once.
        TDbBatch batch(db);
        AddSession("d", "20261210101013", "10.0.0.4");
        // The transaction is rolled back underneath the batch, and the following Commit must still
        // succeed. Row d is gone and was never indexed. Saving it again makes it searchable
        // exactly once.
        db.Database().Rollback();
        batch.Commit();
    }
    EXPECT_TRUE(Listed(Search("10.0.0.4")).empty());
    AddSession("d", "20261210101013", "10.0.0.4");
    EXPECT_EQ(Listed(Search("10.0.0.4")), (std::vector<std::string>{"1010.0.0.4"}));

    // A file of an older version indexed its sessions with a trigger: it goes, and the
    // sessions are indexed once.
    db.Database().ExecSQL("CREATE TRIGGER sessionsSearch_insert AFTER INSERT ON sessionsTable BEGIN "
                          "INSERT INTO sessionsSearch(rowid, body) VALUES (new.rowid, "
                          "convowick_search_text(new.IP)); END");
    // The database is reopened from its own file name, so the open finds and removes the old
    // trigger.
    const QString path = QString::fromStdString(db.Database().FileName());
    db.Close();
    db.DbOpenDatabase(path);
    EXPECT_EQ(triggers(), 0);
    {
        TDbBatch batch(db);
        AddSession("e", "20261210101014", "10.0.0.5");
        batch.Commit();
    }
    EXPECT_EQ(Listed(Search("10.0.0.5")), (std::vector<std::string>{"1010.0.0.5"}));
    expectIndexed("reopened");
}

// DbClearAll empties both the session list and the search index. A session saved afterwards is
// indexed and found, so the index is still usable after the clear.
TEST_F(SessionReportTest, ClearAllEmptiesListAndIndex)
{
    AddSession("a", "20261210101010", "10.0.0.1", 42, "Ann");
    AddLine(42, "Ann", "parcel", "20261210101100");
    db.DbClearAll();
    EXPECT_TRUE(Listed({}).empty());
    EXPECT_TRUE(Listed(Search("parcel")).empty());
    AddSession("b", "20261210111010", "10.0.0.2", 43, "Ann");
    EXPECT_EQ(Listed(Search("Ann")).size(), 1u);
}

// The CSV uses CRLF line ends and lists rows newest first, with chat names decoded. A name
// starting with '=' gets a leading apostrophe. Because the field holds quotes, a comma and CRLF,
// it is also wrapped in double quotes, with the quotes inside doubled. CsvField adds the
// apostrophe before a leading '-' or '@' as well.
TEST_F(SessionReportTest, CsvKeepsHostileChatNamesAsText)
{
    AddSession("a", "20261210101010", "10.0.0.1", 42, "=HYPERLINK(\"x\"),\r\nevil");
    AddSession("b", "20261210111010", "10.0.0.2", 43, "plain");
    TSessionReportQuery query;
    query.Run(db.Database(), {}, 0);
    std::ostringstream out;
    WriteSessionsCsv(out, db.Database(), query, 0);
    EXPECT_EQ(out.str(),
              "Started on,IP,Country,Chat name,Refer,First page,Chat id\r\n"
              "2026-12-10 11:10:10,10.0.0.2,DE,plain,search.example,http://shop.example/index.html,43\r\n"
              "2026-12-10 10:10:10,10.0.0.1,DE,\"'=HYPERLINK(\"\"x\"\"),\r\nevil\",search.example,"
              "http://shop.example/index.html,42\r\n");
    EXPECT_EQ(CsvField(QStringLiteral("-1")), "'-1");
    EXPECT_EQ(CsvField(QStringLiteral("@SUM")), "'@SUM");
}

TEST_F(SessionReportTest, DailyCountsAndTrafficCells)
{
    AddSession("a", "20261210101010", "10.0.0.1", 42, "Ann");
    AddSession("b", "20261210111010");
    AddSession("c", "20261212000000");
    AddSession("d", "20261101000000"); // before the 30 days
    // LoadDailyCounts returns 30 days ending on the day of the given time, so the last entry is
    // that day and index 27 is two days earlier. That day holds two visitors and one chat, the day
    // after it none. The session a month back falls outside the range.
    const std::vector<TDailyCount> days =
        LoadDailyCounts(db.Database(), TDateTime::FromParts(2026, 12, 12, 18, 0), 30, 0);
    ASSERT_EQ(days.size(), 30u);
    EXPECT_EQ(days.back().Day, TDateTime::FromParts(2026, 12, 12));
    EXPECT_EQ(days.back().Visitors, 1);
    EXPECT_EQ(days[27].Visitors, 2);
    EXPECT_EQ(days[27].Chats, 1);
    EXPECT_EQ(days[28].Visitors, 0);

    TManualClock clock(TDateTime::FromParts(2026, 12, 12, 10, 0));
    TStatistic statistic(dir.filePath(QStringLiteral("stats.ini")), clock);
    statistic.IncreaseTraffic(1024);
    statistic.IncreaseChats(3);
    statistic.IncreaseTime(3700);
    statistic.IncreaseTotalTraffic(1023);
    const auto session = TrafficReportCells(statistic, TTrafficGroup::Session);
    EXPECT_EQ(session[0].Label, QStringLiteral("Traffic:"));
    EXPECT_EQ(session[0].Value.toStdString(), formatFileSize(1024));
    EXPECT_EQ(session[1].Value, QStringLiteral("3"));
    EXPECT_EQ(session[2].Value.toStdString(), SecondToTimeExtended(3700));
    // The total cell shows 1024 + 1023 = 2047 bytes, so the session traffic counts toward the
    // total.
    EXPECT_EQ(TrafficReportCells(statistic, TTrafficGroup::Total)[0].Value.toStdString(),
              formatFileSize(2047));
    // Moving the manual clock forward by 86400 seconds starts a new day, and the Today group's
    // chat count reads 0.
    clock.AdvanceSeconds(86400); // a new day shows zeros today
    EXPECT_EQ(TrafficReportCells(statistic, TTrafficGroup::Today)[1].Value, QStringLiteral("0"));
}
