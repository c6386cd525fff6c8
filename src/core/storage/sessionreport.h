// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session report's data: which recorded sessions the list shows (by date, by
// chat, by a search over everything recorded), newest first, and their rows, read
// from the database a window at a time so that a history of millions of sessions
// opens at once and holds little memory. The transcript of a session's chat and the
// exports of the list and of a transcript live here too.
#include "util/datetime.h"

#include <QString>

#include <cstdint>
#include <list>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TSQLiteDatabase;

// The report's filter panel and search box.
struct TReportFilter
{
    bool After = false;
    TDateTime AfterDay; // local day (its time of day is ignored)
    bool Before = false;
    TDateTime BeforeDay;
    bool ChatOnly = false;
    std::string Search; // an FTS5 query (MakeSearchQuery); empty for none
};

// One row of the list, with the texts as the report shows them (code-page bytes).
struct TReportRow
{
    int64_t RowId = 0;
    int32_t ChatId = 0;
    std::string ChatName; // URL-decoded
    std::string Ip;
    std::string Refer;
    std::string TimeStamp; // 14 digits, the server's clock
    std::string Country;
    std::string FirstPage;
};

// The "IP or Chat Name" text: "(" + name + ") " + IP with a chat name, else the IP.
std::string ReportIpText(const TReportRow &row);

// The time stamps of the date filter: the after-day's local midnight and the local
// midnight after the before-day, in the server's clock (offset: ServerTimeOffset).
std::string ReportAfterStamp(TDateTime day, int32_t offset);
std::string ReportBeforeStamp(TDateTime day, int32_t offset);

class TSessionReportQuery
{
public:
    // Rows are read in windows of this many.
    static constexpr int kPageSize = 64;

    // Runs the filter: keeps the keys of the matching sessions, newest first. Raises
    // ESQLiteException when the database fails (a search on a database without its
    // index finds nothing).
    void Run(TSQLiteDatabase &db, const TReportFilter &filter, int32_t serverTimeOffset);
    void Clear();
    // The newest matches of a search, at most limit of them, found without collecting
    // every match: the newest matching sessions and the sessions of the newest matching
    // chat lines. A search for a common word lists these at once while Run collects the
    // whole list (on a connection of its own, see TakeKeys). Without a search, Run.
    void RunNewest(TSQLiteDatabase &db, const TReportFilter &filter, int32_t serverTimeOffset, int limit);
    // The keys another query collected (newest first); cached windows are dropped.
    void TakeKeys(std::vector<int64_t> keys);
    const std::vector<int64_t> &Keys() const { return m_keys; }

    int Count() const { return static_cast<int>(m_keys.size()); }
    // The row at a position of the list, read with its window when not cached. The
    // database must be the one Run used and still open.
    const TReportRow &Row(TSQLiteDatabase &db, int position);
    int CachedPages() const { return static_cast<int>(m_pages.size()); }

private:
    using TPage = std::vector<TReportRow>;
    const TPage &LoadPage(TSQLiteDatabase &db, int page);

    std::vector<int64_t> m_keys;
    std::unordered_map<int, TPage> m_pages;
    std::list<int> m_pageOrder; // most recently used first
};

// One line of a transcript, decoded for reading.
struct TTranscriptLine
{
    int64_t RowId = 0;
    QString Author; // URL-decoded
    std::string TimeStamp;
    QString Text;       // URL-decoded, HTML resolved to plain text
    bool Match = false; // the line matches the report's search
};

// The recorded lines of a chat, in the order recorded; lines that match the search
// (an FTS5 query, may be empty) are marked.
std::vector<TTranscriptLine> LoadTranscript(TSQLiteDatabase &db, int32_t chatId, const std::string &search);

// The sessions of the list as CSV (RFC 4180, UTF-8): a header, then one line per
// session, in the list's order. Fields with a quote, comma or line break are quoted
// with quotes doubled; a field that a spreadsheet would take for a formula (=, +, -,
// @, tab, CR at its start) gets a leading apostrophe. Raises ESQLiteException.
void WriteSessionsCsv(std::ostream &out, TSQLiteDatabase &db, TSessionReportQuery &query,
                      int32_t serverTimeOffset);
std::string CsvField(const QString &text);

// The local time of a stored time stamp, "yyyy-MM-dd hh:mm:ss".
QString ReportLocalTimeText(const std::string &timeStamp, int32_t serverTimeOffset);

// A transcript as plain text: a heading line, then ">> author [time]" and the text of
// every line, as the report shows it.
QString TranscriptToText(const std::vector<TTranscriptLine> &lines, const QString &heading,
                         int32_t serverTimeOffset);
