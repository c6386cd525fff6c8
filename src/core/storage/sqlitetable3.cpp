// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/sqlitetable3.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

namespace {

// Each char is cast to unsigned char before tolower, which keeps bytes above 127 valid arguments.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A null message is treated as empty. For example, ("Failed to open database", "a.db", "x") gives:
// Failed to open database "a.db" : x.
std::string Quoted(std::string_view prefix, std::string_view subject, const char *message)
{
    std::string text(prefix);
    text += " \"";
    text += subject;
    text += "\" : ";
    text += message ? message : "";
    return text;
}

} // namespace

// --- TSQLiteStatement -------------------------------------------------------------

TSQLiteStatement::TSQLiteStatement(sqlite3 *db, std::string sql) : m_db(db), m_sql(std::move(sql))
{
    const char *tail = nullptr;
    // Only the first statement of the text is compiled; the tail is ignored.
    const int rc = sqlite3_prepare_v2(m_db, m_sql.data(), static_cast<int>(m_sql.size()), &m_stmt, &tail);
    // Empty or comment-only SQL prepares with SQLITE_OK but a null statement. It is raised as
    // SQLITE_MISUSE so no caller ever holds a null handle.
    if (rc != SQLITE_OK || m_stmt == nullptr) {
        std::string message = rc != SQLITE_OK ? sqlite3_errmsg(m_db) : "empty statement";
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw ESQLiteException(Quoted("Could not prepare SQL statement", m_sql, message.c_str()),
                               rc != SQLITE_OK ? rc : SQLITE_MISUSE);
    }
}

TSQLiteStatement::~TSQLiteStatement()
{
    sqlite3_finalize(m_stmt);
}

void TSQLiteStatement::Fail(const char *prefix, int code)
{
    // The message is copied before the reset so the reset cannot replace it. The reset leaves the
    // statement reusable after the throw.
    std::string message = sqlite3_errmsg(m_db);
    sqlite3_reset(m_stmt);
    throw ESQLiteException(Quoted(prefix, m_sql, message.c_str()), code);
}

void TSQLiteStatement::Bind(int index, int64_t value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        Fail("Error executing SQL statement", rc);
}

void TSQLiteStatement::Bind(int index, double value)
{
    const int rc = sqlite3_bind_double(m_stmt, index, value);
    if (rc != SQLITE_OK)
        Fail("Error executing SQL statement", rc);
}

void TSQLiteStatement::Bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT: SQLite keeps its own copy, so the caller's text may go away.
    const int rc =
        sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        Fail("Error executing SQL statement", rc);
}

void TSQLiteStatement::Bind(int index, TSQLiteNull)
{
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        Fail("Error executing SQL statement", rc);
}

// Returns true while a row is ready and false once the statement is done; any other code throws
// through Fail.
bool TSQLiteStatement::Step(const char *errorPrefix)
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Fail(errorPrefix, rc);
}

// Rows, if any, are stepped past and discarded. The final reset keeps the bindings, so the
// statement can run again with the same values.
void TSQLiteStatement::Execute(const char *errorPrefix)
{
    while (Step(errorPrefix)) {
    }
    sqlite3_reset(m_stmt);
}

// Unlike the reset in Execute, this also clears every bound parameter back to NULL.
void TSQLiteStatement::Reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int TSQLiteStatement::ColumnCount() const
{
    return sqlite3_column_count(m_stmt);
}

std::string TSQLiteStatement::ColumnName(int column) const
{
    const char *name = sqlite3_column_name(m_stmt, column);
    return name ? name : "";
}

int TSQLiteStatement::ColumnType(int column) const
{
    return sqlite3_column_type(m_stmt, column);
}

int64_t TSQLiteStatement::ColumnInt64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double TSQLiteStatement::ColumnDouble(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

std::string_view TSQLiteStatement::ColumnTextView(int column) const
{
    // The text pointer is taken before the byte count, the order SQLite requires. The view stays
    // valid only until the next step, reset or conversion of that column. SQL NULL gives an empty
    // view.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!text)
        return {};
    return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::string TSQLiteStatement::ColumnText(int column) const
{
    return std::string(ColumnTextView(column));
}

// --- TSQLiteTable -----------------------------------------------------------------

TSQLiteTable::TSQLiteTable(TSQLiteStatement &statement)
{
    // Column names are taken before the first step; every row is then read into memory at once.
    const int columns = statement.ColumnCount();
    m_columns.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c)
        m_columns.push_back(statement.ColumnName(c));
    while (statement.Step("Error executing SQL statement")) {
        std::vector<TCell> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            TCell &cell = row[static_cast<size_t>(c)];
            cell.Type = statement.ColumnType(c);
            switch (cell.Type) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                // Integers fill every view of the cell: 42 gives Real 42.0 and Text "42".
                cell.Int = statement.ColumnInt64(c);
                cell.Real = static_cast<double>(cell.Int);
                cell.Text = std::to_string(cell.Int);
                break;
            case SQLITE_FLOAT:
                cell.Real = statement.ColumnDouble(c);
                // The conversion truncates toward zero, so 2.7 gives 2 and -2.7 gives -2.
                cell.Int = static_cast<int64_t>(cell.Real);
                cell.Text = statement.ColumnText(c);
                break;
            // Text and blobs take their number views from SQLite's own conversion of the value.
            default:
                cell.Text = statement.ColumnText(c);
                cell.Int = statement.ColumnInt64(c);
                cell.Real = statement.ColumnDouble(c);
                break;
            }
        }
        m_rows.push_back(std::move(row));
    }
    // Resetting releases the statement, which may be a cached one from Prepare.
    statement.Reset();
}

int TSQLiteTable::FieldIndex(std::string_view name) const
{
    // The first column whose name matches without regard to case wins; -1 means none.
    for (size_t c = 0; c < m_columns.size(); ++c)
        if (EqualsNoCase(m_columns[c], name))
            return static_cast<int>(c);
    return -1;
}

const TSQLiteTable::TCell &TSQLiteTable::Cell(int row, int column) const
{
    if (row < 0 || row >= Count() || column < 0 || column >= ColCount())
        throw ESQLiteException("Field index out of range");
    return m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

const TSQLiteTable::TCell &TSQLiteTable::Current(std::string_view name) const
{
    const int column = FieldIndex(name);
    if (column < 0)
        throw ESQLiteException("Field \"" + std::string(name) + "\" not found in the result");
    if (Eof())
        throw ESQLiteException("No current row in the result");
    return Cell(m_row, column);
}

bool TSQLiteTable::FieldIsNull(std::string_view name) const
{
    return Current(name).Type == SQLITE_NULL;
}

std::string TSQLiteTable::FieldAsString(std::string_view name) const
{
    return Current(name).Text;
}

int64_t TSQLiteTable::FieldAsInteger(std::string_view name) const
{
    return Current(name).Int;
}

double TSQLiteTable::FieldAsDouble(std::string_view name) const
{
    return Current(name).Real;
}

// --- TSQLiteDatabase --------------------------------------------------------------

TSQLiteDatabase::TSQLiteDatabase(const std::string &fileName) : m_fileName(fileName)
{
    // The file is created when missing.
    const int rc =
        sqlite3_open_v2(fileName.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still allocate a handle; its message is read from that handle when
        // there is one, else from the return code, and the handle is then closed.
        std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw ESQLiteException(Quoted("Failed to open database", fileName, message.c_str()), rc);
    }
}

TSQLiteDatabase::~TSQLiteDatabase()
{
    // An open transaction is rolled back; statements go before the connection.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    // The cached statements are finalized before the connection is closed.
    m_cache.clear();
    sqlite3_close_v2(m_db);
}

TSQLiteStatement &TSQLiteDatabase::Prepare(std::string_view sql)
{
    // One statement is kept per distinct SQL text. A second Prepare of the same text resets the
    // statement a caller may still be stepping, so such uses must not overlap.
    auto found = m_cache.find(std::string(sql));
    if (found != m_cache.end()) {
        found->second->Reset();
        return *found->second;
    }
    auto statement = std::make_unique<TSQLiteStatement>(m_db, std::string(sql));
    return *m_cache.emplace(std::string(sql), std::move(statement)).first->second;
}

bool TSQLiteDatabase::IsTransactionOpen() const
{
    // SQLite itself knows: a failed COMMIT may leave the transaction open, and some
    // errors (a full disk) roll it back on their own.
    return sqlite3_get_autocommit(m_db) == 0;
}

void TSQLiteDatabase::BeginTransaction()
{
    // Nested BEGIN is refused here, before SQLite would fail on it.
    if (IsTransactionOpen())
        throw ESQLiteException("Transaction already open");
    ExecSQL("BEGIN TRANSACTION");
}

void TSQLiteDatabase::Commit()
{
    ExecSQL("COMMIT");
}

void TSQLiteDatabase::Rollback()
{
    // With no transaction open, Rollback does nothing, so it is harmless after a failed COMMIT or
    // an automatic rollback.
    if (IsTransactionOpen())
        ExecSQL("ROLLBACK");
}

bool TSQLiteDatabase::TableExists(std::string_view tableName)
{
    std::string lower(tableName);
    // Both sides are lowered for the comparison: "Sessions" finds a table created as "sessions".
    // Only tables match, not views or indexes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    TSQLiteStatement &statement =
        Prepare("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?");
    statement.Bind(1, lower);
    const bool found = statement.Step();
    // The reset ends the read so the cached statement does not stay active.
    statement.Reset();
    return found;
}

int64_t TSQLiteDatabase::LastChangedRows() const
{
    // Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
    return sqlite3_changes64(m_db);
}

int64_t TSQLiteDatabase::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}
