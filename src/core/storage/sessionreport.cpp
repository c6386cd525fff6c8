// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/sessionreport.h"

#include "storage/searchindex.h"
#include "storage/sqlitetable3.h"
#include "util/codepage.h"
#include "util/utils.h"

#include <algorithm>
#include <functional>

namespace {

// Windows of rows kept while the operator scrolls: a few screens either way.
constexpr size_t kCachedPages = 16;

// A session matches when its own indexed texts match, or when any line of its chat matches. Both
// uses of :q are one named parameter, so SQLite gives them a single index and one bind fills both.
const char *const kSearchCondition =
    " AND (rowid IN (SELECT rowid FROM sessionsSearch WHERE sessionsSearch MATCH :q)"
    " OR CHATID IN (SELECT c.CHATID FROM chatsTable c WHERE c.rowid IN"
    " (SELECT rowid FROM chatsSearch WHERE chatsSearch MATCH :q)))";

// The page query: one fixed text with kPageSize parameters (a short last page repeats
// its last key), so that SQLite prepares it once.
std::string PageSql()
{
    // With a page size of 3 this is "... WHERE rowid IN (?,?,?)". The text never changes, so the
    // connection's cached statement can be reused for every page.
    std::string sql = "SELECT rowid, IP, CHATID, CHATNAME, s_refer, S_Timestamp, COUNTRY, first_page "
                      "FROM sessionsTable WHERE rowid IN (";
    for (int i = 0; i < TSessionReportQuery::kPageSize; ++i)
        sql += i ? ",?" : "?";
    return sql + ")";
}

std::string Text(const TSQLiteStatement &st, int column)
{
    return st.ColumnText(column);
}

} // namespace

std::string ReportIpText(const TReportRow &row)
{
    if (row.ChatName.empty())
        return row.Ip;
    return "(" + row.ChatName + ") " + row.Ip;
}

// Midnight at the start of the chosen day, shifted by the server offset; it is used as the
// inclusive lower bound (>=).
std::string ReportAfterStamp(TDateTime day, int32_t offset)
{
    const TDateTime::Parts p = day.Decode();
    return DateTimeToTimeStamp(TDateTime::FromParts(p.year, p.month, p.day), offset);
}

// Midnight of the following day, used as the exclusive upper bound (<). A Before day of the 5th
// therefore keeps every stamp of the 5th and stops at the 6th, 00:00.
std::string ReportBeforeStamp(TDateTime day, int32_t offset)
{
    const TDateTime::Parts p = day.Decode();
    return DateTimeToTimeStamp(TDateTime::FromParts(p.year, p.month, p.day).AddSeconds(86400), offset);
}

void TSessionReportQuery::Clear()
{
    m_keys.clear();
    m_keys.shrink_to_fit();
    m_pages.clear();
    m_pageOrder.clear();
}

void TSessionReportQuery::Run(TSQLiteDatabase &db, const TReportFilter &filter, int32_t serverTimeOffset)
{
    Clear();
    // When a search was typed but the file has no index, the result stays empty rather than
    // silently ignoring the search.
    if (!filter.Search.empty() && !HasSearchIndex(db))
        return;
    std::string sql = "SELECT rowid FROM sessionsTable WHERE 1";
    if (filter.ChatOnly)
        sql += " AND CHATID<>0";
    if (filter.After)
        sql += " AND S_Timestamp>=:after";
    if (filter.Before)
        sql += " AND S_Timestamp<:before";
    if (!filter.Search.empty())
        sql += kSearchCondition;
    // The newest recorded first: the reverse of the order the rows were recorded in.
    sql += " ORDER BY rowid DESC";

    // A text built at run time: a statement of its own, not the connection's cache.
    TSQLiteStatement st(db.Handle(), sql);
    // The parameters are bound in the order their conditions were appended (:after, :before, :q),
    // so the running index matches SQLite's numbering of the named parameters.
    int index = 0;
    if (filter.After)
        st.Bind(++index, ReportAfterStamp(filter.AfterDay, serverTimeOffset));
    if (filter.Before)
        st.Bind(++index, ReportBeforeStamp(filter.BeforeDay, serverTimeOffset));
    if (!filter.Search.empty())
        st.Bind(++index, filter.Search);
    // Only the rowids are kept here; the rows themselves are read a page at a time by LoadPage.
    while (st.Step())
        m_keys.push_back(st.ColumnInt64(0));
    st.Reset();
}

void TSessionReportQuery::TakeKeys(std::vector<int64_t> keys)
{
    Clear();
    m_keys = std::move(keys);
}

namespace {

// The filter's conditions on one session row, for the candidates of RunNewest.
class TRowFilter
{
public:
    // A single statement, prepared once, answers whether one rowid meets the date and chat-only
    // conditions. The stamps are computed once and bound again on each call.
    TRowFilter(TSQLiteDatabase &db, const TReportFilter &filter, int32_t offset)
        : m_statement(db.Handle(), Sql(filter))
    {
        if (filter.After)
            m_after = ReportAfterStamp(filter.AfterDay, offset);
        if (filter.Before)
            m_before = ReportBeforeStamp(filter.BeforeDay, offset);
    }
    bool Passes(int64_t rowId)
    {
        // The reset comes before the binds because the statement may still be positioned on a row
        // from an earlier check.
        m_statement.Reset();
        int index = 0;
        m_statement.Bind(++index, rowId);
        if (!m_after.empty())
            m_statement.Bind(++index, m_after);
        if (!m_before.empty())
            m_statement.Bind(++index, m_before);
        const bool found = m_statement.Step();
        m_statement.Reset();
        return found;
    }

private:
    static std::string Sql(const TReportFilter &filter)
    {
        std::string sql = "SELECT 1 FROM sessionsTable WHERE rowid=?";
        if (filter.ChatOnly)
            sql += " AND CHATID<>0";
        if (filter.After)
            sql += " AND S_Timestamp>=?";
        if (filter.Before)
            sql += " AND S_Timestamp<?";
        return sql;
    }
    TSQLiteStatement m_statement;
    std::string m_after, m_before;
};

} // namespace

// With a search, up to limit sessions that match by their own texts are taken newest first. Then
// up to limit further sessions are added that match through a chat line. The union, at most
// 2×limit rowids, is sorted descending and cut to limit. For example, with limit 100, 100 may come
// from each pass and the 100 largest rowids are kept.
void TSessionReportQuery::RunNewest(TSQLiteDatabase &db, const TReportFilter &filter,
                                    int32_t serverTimeOffset, int limit)
{
    if (filter.Search.empty() || !HasSearchIndex(db)) {
        Run(db, filter, serverTimeOffset);
        return;
    }
    Clear();
    TRowFilter passes(db, filter, serverTimeOffset);
    std::unordered_set<int64_t> found;
    // The index returns its rows newest first without sorting them all.
    TSQLiteStatement sessions(db.Handle(), "SELECT rowid FROM sessionsSearch WHERE sessionsSearch MATCH ? "
                                           "ORDER BY rowid DESC");
    sessions.Bind(1, filter.Search);
    int taken = 0;
    while (taken < limit && sessions.Step())
        if (passes.Passes(sessions.ColumnInt64(0)) && found.insert(sessions.ColumnInt64(0)).second)
            ++taken;
    sessions.Reset();

    TSQLiteStatement lines(db.Handle(),
                           "SELECT c.CHATID FROM chatsSearch s JOIN chatsTable c ON c.rowid=s.rowid "
                           "WHERE chatsSearch MATCH ? ORDER BY s.rowid DESC");
    lines.Bind(1, filter.Search);
    // A cached statement from the connection, so it is reset after each chat's sessions to be
    // ready for the next bind.
    TSQLiteStatement &ofChat = db.Prepare("SELECT rowid FROM sessionsTable WHERE CHATID=?");
    std::unordered_set<int64_t> chats;
    taken = 0;
    while (taken < limit && lines.Step()) {
        // Each chat is looked up only once, even when many of its lines match.
        if (!chats.insert(lines.ColumnInt64(0)).second)
            continue;
        ofChat.BindAll(lines.ColumnInt64(0));
        while (ofChat.Step())
            if (passes.Passes(ofChat.ColumnInt64(0)) && found.insert(ofChat.ColumnInt64(0)).second)
                ++taken;
        ofChat.Reset();
    }
    lines.Reset();
    m_keys.assign(found.begin(), found.end());
    std::sort(m_keys.begin(), m_keys.end(), std::greater<>());
    if (m_keys.size() > size_t(limit))
        m_keys.resize(size_t(limit));
}

const TSessionReportQuery::TPage &TSessionReportQuery::LoadPage(TSQLiteDatabase &db, int page)
{
    if (auto it = m_pages.find(page); it != m_pages.end()) {
        m_pageOrder.remove(page);
        m_pageOrder.push_front(page);
        return it->second;
    }
    // Suppose the page size is 100 and there are 250 keys. Page 2 then covers keys 200 to 249, and
    // parameters 51 to 100 repeat key 249. The caller must ask only for a page that holds at least
    // one key, as Row ensures.
    const size_t first = size_t(page) * kPageSize;
    const size_t last = std::min(m_keys.size(), first + kPageSize);
    static const std::string sql = PageSql();
    TSQLiteStatement &st = db.Prepare(sql);
    st.Reset();
    for (int i = 0; i < kPageSize; ++i)
        st.Bind(i + 1, m_keys[std::min(first + i, last - 1)]);

    // The IN query returns rows in its own order, not in key order, so each row is placed by its
    // key's slot. A repeated last key yields only one row. A key whose row no longer exists leaves
    // a default row in its slot.
    TPage rows(last - first);
    // The keys of a window run downwards: a row's place is its key's distance from the top.
    std::unordered_map<int64_t, size_t> slot;
    for (size_t i = first; i < last; ++i)
        slot.emplace(m_keys[i], i - first);
    while (st.Step()) {
        const int64_t rowId = st.ColumnInt64(0);
        const auto it = slot.find(rowId);
        if (it == slot.end())
            continue;
        TReportRow &row = rows[it->second];
        row.RowId = rowId;
        row.Ip = Text(st, 1);
        row.ChatId = static_cast<int32_t>(st.ColumnInt64(2));
        const std::string name = Text(st, 3);
        // An empty chat name stays empty; any other is URL-decoded once for display.
        row.ChatName = name.empty() ? name : UrlDecodeOnce(name);
        row.Refer = Text(st, 4);
        row.TimeStamp = Text(st, 5);
        row.Country = Text(st, 6);
        row.FirstPage = Text(st, 7);
    }
    st.Reset();

    // m_pageOrder keeps the most recently used page at the front. When 16 pages are cached, the
    // one at the back is dropped before the new page is added.
    if (m_pages.size() >= kCachedPages) {
        m_pages.erase(m_pageOrder.back());
        m_pageOrder.pop_back();
    }
    m_pageOrder.push_front(page);
    return m_pages.emplace(page, std::move(rows)).first->second;
}

const TReportRow &TSessionReportQuery::Row(TSQLiteDatabase &db, int position)
{
    // A position outside the keys gets a shared empty row instead of a read past the end.
    static const TReportRow kNone;
    if (position < 0 || position >= Count())
        return kNone;
    const TPage &page = LoadPage(db, position / kPageSize);
    return page[size_t(position % kPageSize)];
}

// The chat's lines are read in rowid order, which is the order they were recorded. The author is
// decoded through the code page and the text from HTML entities. When search is given, it is bound
// as an FTS5 MATCH expression, and each line the index matches within this chat is flagged as a
// Match.
std::vector<TTranscriptLine> LoadTranscript(TSQLiteDatabase &db, int32_t chatId, const std::string &search)
{
    std::vector<TTranscriptLine> lines;
    TSQLiteStatement &st = db.Prepare(
        "SELECT rowid, Author, PhraseTimestamp, Phrase FROM chatsTable WHERE Chatid=? ORDER BY rowid");
    st.BindAll(chatId);
    while (st.Step()) {
        TTranscriptLine line;
        line.RowId = st.ColumnInt64(0);
        line.Author = FromCodePage(UrlDecodeOnce(st.ColumnTextView(1)));
        line.TimeStamp = st.ColumnText(2);
        line.Text = GetTextFromHTMLEntities(UrlDecodeOnce(st.ColumnTextView(3)));
        lines.push_back(std::move(line));
    }
    st.Reset();
    // With no search, no lines, or no index, the second query is skipped and every Match keeps its
    // default.
    if (search.empty() || lines.empty() || !HasSearchIndex(db))
        return lines;
    TSQLiteStatement &match = db.Prepare("SELECT c.rowid FROM chatsTable c WHERE c.CHATID=? AND c.rowid IN "
                                         "(SELECT rowid FROM chatsSearch WHERE chatsSearch MATCH ?)");
    match.BindAll(chatId, search);
    std::unordered_set<int64_t> matched;
    while (match.Step())
        matched.insert(match.ColumnInt64(0));
    match.Reset();
    for (TTranscriptLine &line : lines)
        line.Match = matched.count(line.RowId) > 0;
    return lines;
}
