#pragma once

// A small owner of SQLite connections and prepared statements. Failures are results, never
// exceptions: each failing call returns false (or an invalid statement) and leaves SQLite's
// code and message in the database object. Values always travel as bound parameters.
// A connection and its statements belong to one thread at a time.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace vexlo {

class SqliteDatabase;

// A value bound to a statement parameter ("?1", "?2", ...).
using SqlValue = std::variant<std::int64_t, std::string_view>;

class SqliteStatement final
{
public:
    enum class StepResult { Row, Done, Error };

    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool IsValid() const { return m_statement != nullptr; }

    // Parameters are numbered from 1. Texts are copied by SQLite.
    bool Bind(int index, std::string_view text);
    bool Bind(int index, std::int64_t value);
    bool BindAll(std::initializer_list<SqlValue> values);

    // Runs the statement to its next row. Error also for an invalid statement.
    StepResult Step();

    // The column of the current row as text (UTF-8); empty for NULL.
    std::string ColumnText(int column) const;
    std::int64_t ColumnInt64(int column) const;
    int ColumnCount() const;

private:
    friend class SqliteDatabase;
    SqliteStatement(SqliteDatabase* database, sqlite3_stmt* statement)
        : m_database(database), m_statement(statement)
    {
    }
    void Finalize();

    SqliteDatabase* m_database = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

class SqliteDatabase final
{
public:
    // The busy timeout is applied to the connection each time it is opened: a statement
    // waits that long for a lock another connection holds before it fails with "busy".
    explicit SqliteDatabase(int busyTimeoutMs = 0) : m_busyTimeoutMs(busyTimeoutMs) {}
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Closes an open connection, then opens (creating when missing) the file. A file that
    // is not a database fails here, not at the first statement. The object stays closed
    // on failure. The connection's SQL knows fold_case(text): the text composed (ComposedText)
    // and lower-cased in every script (LowerCaseText), for matching that ignores letter case
    // beyond ASCII and the form of accents; composed(text): the text composed alone, for
    // matching that SQLite's LIKE already makes blind to the case of ASCII letters; and
    // shown_talk(talk): an archived chat's talk with its fields unescaped as its reader shows
    // them, a line end between fields.
    bool Open(const std::string& path);
    // Closes the connection; the handle is released once the last statement is gone.
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    // Prepares one statement and binds the values to ?1, ?2, ...; an invalid statement on
    // failure (also while closed: "Database not open").
    SqliteStatement Prepare(std::string_view sql, std::initializer_list<SqlValue> values = {});
    // Prepares, binds and runs a statement to its end, ignoring any rows.
    bool Execute(std::string_view sql, std::initializer_list<SqlValue> values = {});
    // Whether the schema holds a table of that name; false with the error set when the
    // catalogue cannot be read, so exists is only meaningful after true.
    bool TableExists(std::string_view table, bool& exists);

    // The busy timeout given at construction, which every Open applies.
    int GetBusyTimeout() const { return m_busyTimeoutMs; }
    // Lets the open connection's statements wait ms for a lock from now on, until the next
    // call or Open; the one given at construction is unchanged. Nothing while closed.
    void ApplyBusyTimeout(int ms);

    std::int64_t LastInsertRowId() const;
    // The file of the open database; empty while closed or for a database in memory.
    std::string GetPath() const;
    int LastErrorCode() const { return m_errorCode; }
    const std::string& LastErrorMessage() const { return m_errorMessage; }

private:
    friend class SqliteStatement;
    void SetError(int code, std::string message);
    void SetErrorFromConnection();

    sqlite3* m_db = nullptr;
    int m_busyTimeoutMs;
    int m_errorCode = 0;
    std::string m_errorMessage;
};

} // namespace vexlo
