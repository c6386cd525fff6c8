// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thin RAII layer over the sqlite3 C API: one connection (TSQLiteDatabase), prepared
// statements kept in a cache per connection (TSQLiteStatement), and a materialised
// result set with fields by column name (TSQLiteTable). Values always travel as bound
// parameters; SQL text never carries outside input.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The database layer's error: the message names what failed, the statement text and
// SQLite's own message; Code() is SQLite's result code (0 when the layer itself failed).
class ESQLiteException : public std::runtime_error
{
public:
    ESQLiteException(const std::string &message, int code = 0) : std::runtime_error(message), m_code(code) {}
    int Code() const noexcept { return m_code; }

private:
    int m_code;
};

// A NULL parameter for Bind / BindAll.
struct TSQLiteNull
{
};

class TSQLiteStatement
{
public:
    TSQLiteStatement(sqlite3 *db, std::string sql);
    ~TSQLiteStatement();
    TSQLiteStatement(const TSQLiteStatement &) = delete;
    TSQLiteStatement &operator=(const TSQLiteStatement &) = delete;

    const std::string &Sql() const { return m_sql; }

    // Parameters count from 1, as in SQLite.
    void Bind(int index, int64_t value);
    void Bind(int index, int value) { Bind(index, static_cast<int64_t>(value)); }
    void Bind(int index, double value);
    void Bind(int index, std::string_view value);
    void Bind(int index, const std::string &value) { Bind(index, std::string_view(value)); }
    void Bind(int index, const char *value) { Bind(index, std::string_view(value)); }
    void Bind(int index, TSQLiteNull);

    // Resets the statement and binds the values to parameters 1, 2, ... in order.
    template <class... Args> void BindAll(const Args &...args)
    {
        Reset();
        int index = 0;
        (Bind(++index, args), ...);
    }

    // One step: true while a row is ready, false when done. A failure resets the
    // statement and raises "<errorPrefix> \"<sql>\" : <message>".
    bool Step(const char *errorPrefix = "Error executing SQL statement");
    // Runs the statement to its end (for statements without rows).
    void Execute(const char *errorPrefix = "Error executing SQL");
    // Resets the statement and clears its parameters.
    void Reset();

    int ColumnCount() const;
    std::string ColumnName(int column) const;
    int ColumnType(int column) const; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    int64_t ColumnInt64(int column) const;
    double ColumnDouble(int column) const;
    std::string ColumnText(int column) const;
    std::string_view ColumnTextView(int column) const; // valid until the next step or reset

private:
    [[noreturn]] void Fail(const char *prefix, int code);
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    std::string m_sql;
};

// A query result held in memory: rows with fields found by column name, names
// matched without regard to case. A cursor walks the rows (First/Next/Previous/Last).
class TSQLiteTable
{
public:
    struct TCell
    {
        int Type = 5; // SQLITE_NULL
        int64_t Int = 0;
        double Real = 0;
        std::string Text;
    };

    TSQLiteTable() = default;
    // Steps the statement to its end and keeps every row; the statement is reset after.
    explicit TSQLiteTable(TSQLiteStatement &statement);

    int Count() const { return static_cast<int>(m_rows.size()); }
    int ColCount() const { return static_cast<int>(m_columns.size()); }
    const std::vector<std::string> &Columns() const { return m_columns; }

    // Cursor.
    int Row() const { return m_row; }
    bool Eof() const { return m_row < 0 || m_row >= Count(); }
    void MoveFirst() { m_row = 0; }
    void MoveLast() { m_row = Count() - 1; }
    void MoveTo(int row) { m_row = row; }
    void Next() { ++m_row; }
    void Previous() { --m_row; }

    // Column index by name, -1 when there is none.
    int FieldIndex(std::string_view name) const;
    // Fields of the current row; an unknown name or no current row raises ESQLiteException.
    bool FieldIsNull(std::string_view name) const;
    std::string FieldAsString(std::string_view name) const;
    int64_t FieldAsInteger(std::string_view name) const;
    double FieldAsDouble(std::string_view name) const;
    const TCell &Cell(int row, int column) const;

private:
    const TCell &Current(std::string_view name) const;
    std::vector<std::string> m_columns;
    std::vector<std::vector<TCell>> m_rows;
    int m_row = 0;
};

class TSQLiteDatabase
{
public:
    // Opens the file, creating it when missing. Failure raises
    // "Failed to open database \"<file>\" : <message>".
    explicit TSQLiteDatabase(const std::string &fileName);
    ~TSQLiteDatabase();
    TSQLiteDatabase(const TSQLiteDatabase &) = delete;
    TSQLiteDatabase &operator=(const TSQLiteDatabase &) = delete;

    const std::string &FileName() const { return m_fileName; }
    sqlite3 *Handle() const { return m_db; }

    // A prepared statement from the connection's cache, reset and ready for binding.
    // Cached statements live as long as the connection, so the cache is meant for the
    // fixed texts a program runs again and again; a text built at run time belongs in
    // a TSQLiteStatement of its own (TSQLiteStatement(Handle(), text)).
    TSQLiteStatement &Prepare(std::string_view sql);

    // Runs one statement with the given parameters; failure raises "Error executing SQL ...".
    template <class... Args> void ExecSQL(std::string_view sql, const Args &...args)
    {
        TSQLiteStatement &statement = Prepare(sql);
        statement.BindAll(args...);
        statement.Execute();
    }

    // Runs a query with the given parameters and keeps its rows.
    template <class... Args> TSQLiteTable GetTable(std::string_view sql, const Args &...args)
    {
        TSQLiteStatement &statement = Prepare(sql);
        statement.BindAll(args...);
        return TSQLiteTable(statement);
    }

    // Transactions: beginning one while one is open raises "Transaction already open".
    void BeginTransaction();
    void Commit();
    // Rolls back an open transaction; does nothing when none is open.
    void Rollback();
    bool IsTransactionOpen() const;

    // True when a table of that name exists (names compared without regard to case).
    bool TableExists(std::string_view tableName);

    int64_t LastChangedRows() const;
    int64_t LastInsertRowId() const;

private:
    sqlite3 *m_db = nullptr;
    std::string m_fileName;
    std::unordered_map<std::string, std::unique_ptr<TSQLiteStatement>> m_cache;
};
