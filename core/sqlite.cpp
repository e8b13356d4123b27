#include "core/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace vexlo {

SqliteStatement::~SqliteStatement()
{
    Finalize();
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_database(std::exchange(other.m_database, nullptr)),
      m_statement(std::exchange(other.m_statement, nullptr))
{
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        Finalize();
        m_database = std::exchange(other.m_database, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

void SqliteStatement::Finalize()
{
    if (m_statement) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

bool SqliteStatement::Bind(int index, std::string_view text)
{
    if (!m_statement)
        return false;
    // A null pointer would bind NULL; an empty text must stay an empty text.
    const char* data = text.data() ? text.data() : "";
    const int rc =
        sqlite3_bind_text64(m_statement, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) {
        m_database->SetErrorFromConnection();
        return false;
    }
    return true;
}

bool SqliteStatement::Bind(int index, std::int64_t value)
{
    if (!m_statement)
        return false;
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK) {
        m_database->SetErrorFromConnection();
        return false;
    }
    return true;
}

bool SqliteStatement::BindAll(std::initializer_list<SqlValue> values)
{
    int index = 1;
    for (const SqlValue& value : values) {
        const bool bound = std::visit([&](auto v) { return Bind(index, v); }, value);
        if (!bound)
            return false;
        ++index;
    }
    return true;
}

SqliteStatement::StepResult SqliteStatement::Step()
{
    if (!m_statement)
        return StepResult::Error;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return StepResult::Row;
    if (rc == SQLITE_DONE)
        return StepResult::Done;
    m_database->SetErrorFromConnection();
    return StepResult::Error;
}

std::string SqliteStatement::ColumnText(int column) const
{
    if (!m_statement)
        return {};
    const auto* text = sqlite3_column_text(m_statement, column);
    if (!text)
        return {};
    const int size = sqlite3_column_bytes(m_statement, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::int64_t SqliteStatement::ColumnInt64(int column) const
{
    return m_statement ? sqlite3_column_int64(m_statement, column) : 0;
}

int SqliteStatement::ColumnCount() const
{
    return m_statement ? sqlite3_column_count(m_statement) : 0;
}

SqliteDatabase::~SqliteDatabase()
{
    Close();
}

std::string SqliteDatabase::GetPath() const
{
    const char* path = m_db ? sqlite3_db_filename(m_db, "main") : nullptr;
    return path ? std::string(path) : std::string();
}

bool SqliteDatabase::Open(const std::string& path)
{
    Close();
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        SetError(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    // SQLite reads the file lazily; reading the catalogue now makes a file that is not a
    // database fail the open.
    if (!Execute("select count(*) from sqlite_master;")) {
        const int code = m_errorCode;
        std::string message = m_errorMessage;
        Close();
        SetError(code, std::move(message));
        return false;
    }
    SetError(SQLITE_OK, {});
    return true;
}

void SqliteDatabase::Close()
{
    if (m_db) {
        // A failing close is of no use to anyone; v2 releases the handle in any case once
        // the statements are finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

SqliteStatement SqliteDatabase::Prepare(std::string_view sql,
                                        std::initializer_list<SqlValue> values)
{
    if (!m_db) {
        SetError(SQLITE_MISUSE, "Database not open");
        return {};
    }
    sqlite3_stmt* statement = nullptr;
    const int rc =
        sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK || !statement) {
        if (rc != SQLITE_OK)
            SetErrorFromConnection();
        else
            SetError(SQLITE_MISUSE, "Empty statement");
        sqlite3_finalize(statement);
        return {};
    }
    SqliteStatement prepared(this, statement);
    if (!prepared.BindAll(values))
        return {};
    return prepared;
}

bool SqliteDatabase::Execute(std::string_view sql, std::initializer_list<SqlValue> values)
{
    SqliteStatement statement = Prepare(sql, values);
    if (!statement.IsValid())
        return false;
    for (;;) {
        switch (statement.Step()) {
        case SqliteStatement::StepResult::Row:
            continue;
        case SqliteStatement::StepResult::Done:
            return true;
        case SqliteStatement::StepResult::Error:
            return false;
        }
    }
}

bool SqliteDatabase::TableExists(std::string_view table, bool& exists)
{
    exists = false;
    SqliteStatement statement =
        Prepare("select count(*) from sqlite_master where type='table' and name=?1;", {table});
    if (!statement.IsValid() || statement.Step() != SqliteStatement::StepResult::Row)
        return false;
    exists = statement.ColumnInt64(0) > 0;
    return true;
}

std::int64_t SqliteDatabase::LastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

void SqliteDatabase::SetError(int code, std::string message)
{
    m_errorCode = code;
    m_errorMessage = std::move(message);
}

void SqliteDatabase::SetErrorFromConnection()
{
    if (m_db)
        SetError(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
}

} // namespace vexlo
