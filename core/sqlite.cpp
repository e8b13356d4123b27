#include "core/sqlite.h"

#include "core/line_escape.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "platform/module/module.h"

#include <sqlite3.h>

#include <new>
#include <string>
#include <utility>

namespace vexlo {

namespace {

// Only the chat archive and the history use SQLite, and neither before the sign-in: the
// library is bound with the first database opened and stays loaded, so that a start does
// not map and relocate it.
constexpr const char* kSqliteLibrary = "libsqlite3.so.0";

struct SqliteApi
{
    decltype(&sqlite3_open_v2) openV2 = nullptr;
    decltype(&sqlite3_close_v2) closeV2 = nullptr;
    decltype(&sqlite3_busy_timeout) busyTimeout = nullptr;
    decltype(&sqlite3_prepare_v2) prepareV2 = nullptr;
    decltype(&sqlite3_finalize) finalize = nullptr;
    decltype(&sqlite3_bind_text64) bindText64 = nullptr;
    decltype(&sqlite3_bind_int64) bindInt64 = nullptr;
    decltype(&sqlite3_step) step = nullptr;
    decltype(&sqlite3_column_text) columnText = nullptr;
    decltype(&sqlite3_column_bytes) columnBytes = nullptr;
    decltype(&sqlite3_column_int64) columnInt64 = nullptr;
    decltype(&sqlite3_column_count) columnCount = nullptr;
    decltype(&sqlite3_db_filename) dbFilename = nullptr;
    decltype(&sqlite3_last_insert_rowid) lastInsertRowid = nullptr;
    decltype(&sqlite3_errmsg) errmsg = nullptr;
    decltype(&sqlite3_errstr) errstr = nullptr;
    decltype(&sqlite3_extended_errcode) extendedErrcode = nullptr;
    decltype(&sqlite3_create_function_v2) createFunctionV2 = nullptr;
    decltype(&sqlite3_value_type) valueType = nullptr;
    decltype(&sqlite3_value_text) valueText = nullptr;
    decltype(&sqlite3_value_bytes) valueBytes = nullptr;
    decltype(&sqlite3_result_text64) resultText64 = nullptr;
    decltype(&sqlite3_result_null) resultNull = nullptr;
    decltype(&sqlite3_result_error_nomem) resultErrorNomem = nullptr;
};

struct BoundSqlite
{
    const SqliteApi* api = nullptr;
    std::string why; // when api is null
};

// The bound library; when it cannot be loaded, the reason, logged once.
const BoundSqlite& Library()
{
    static const BoundSqlite bound = [] {
        static SqliteApi table;
        BoundSqlite result;
        platform::HMODULE library = platform::LoadLibrary(kSqliteLibrary);
        if (!library) {
            result.why = platform::GetModuleError();
        } else {
            using platform::BindProc;
            bool ok = true;
            ok &= BindProc(library, "sqlite3_open_v2", table.openV2, result.why);
            ok &= BindProc(library, "sqlite3_close_v2", table.closeV2, result.why);
            ok &= BindProc(library, "sqlite3_busy_timeout", table.busyTimeout, result.why);
            ok &= BindProc(library, "sqlite3_prepare_v2", table.prepareV2, result.why);
            ok &= BindProc(library, "sqlite3_finalize", table.finalize, result.why);
            ok &= BindProc(library, "sqlite3_bind_text64", table.bindText64, result.why);
            ok &= BindProc(library, "sqlite3_bind_int64", table.bindInt64, result.why);
            ok &= BindProc(library, "sqlite3_step", table.step, result.why);
            ok &= BindProc(library, "sqlite3_column_text", table.columnText, result.why);
            ok &= BindProc(library, "sqlite3_column_bytes", table.columnBytes, result.why);
            ok &= BindProc(library, "sqlite3_column_int64", table.columnInt64, result.why);
            ok &= BindProc(library, "sqlite3_column_count", table.columnCount, result.why);
            ok &= BindProc(library, "sqlite3_db_filename", table.dbFilename, result.why);
            ok &= BindProc(library, "sqlite3_last_insert_rowid", table.lastInsertRowid, result.why);
            ok &= BindProc(library, "sqlite3_errmsg", table.errmsg, result.why);
            ok &= BindProc(library, "sqlite3_errstr", table.errstr, result.why);
            ok &= BindProc(library, "sqlite3_extended_errcode", table.extendedErrcode, result.why);
            ok &=
                BindProc(library, "sqlite3_create_function_v2", table.createFunctionV2, result.why);
            ok &= BindProc(library, "sqlite3_value_type", table.valueType, result.why);
            ok &= BindProc(library, "sqlite3_value_text", table.valueText, result.why);
            ok &= BindProc(library, "sqlite3_value_bytes", table.valueBytes, result.why);
            ok &= BindProc(library, "sqlite3_result_text64", table.resultText64, result.why);
            ok &= BindProc(library, "sqlite3_result_null", table.resultNull, result.why);
            ok &=
                BindProc(library, "sqlite3_result_error_nomem", table.resultErrorNomem, result.why);
            if (ok) {
                result.api = &table;
                return result;
            }
            platform::FreeLibrary(library);
        }
        LogColor(kLogRed, "Databases are not available (%s): %s", kSqliteLibrary,
                 result.why.c_str());
        return result;
    }();
    return bound;
}

// For the calls on an open database or a prepared statement: having one means the library
// was bound.
const SqliteApi& Api()
{
    return *Library().api;
}

// fold_case(text): the text as a comparison that ignores letter case and the form of its
// accents sees it.
std::string FoldedText(std::string_view text)
{
    return LowerCaseText(ComposedText(text));
}

// shown_talk(talk): an archived talk ("<stamp>-<name>-<text>-...", fields escaped) as its
// reader shows it: every field unescaped, a line end between fields (a run of "-" is one cut).
// Searching the stored form would let typed words match the inside of an escape ("45" every
// hyphen, "br" every line break).
std::string ShownTalk(std::string_view talk)
{
    std::string shown;
    shown.reserve(talk.size());
    std::string field;
    std::size_t start = 0;
    while (start < talk.size()) {
        const std::size_t cut = talk.find('-', start);
        const std::size_t end = cut == std::string_view::npos ? talk.size() : cut;
        if (end > start) {
            // A line end between fields: the search box's words are cut at line ends, so
            // they match within one field.
            if (!shown.empty())
                shown += '\n';
            field.assign(talk, start, end - start);
            UnescapeField(field);
            shown += field;
        }
        start = end + 1;
    }
    return shown;
}

// A text function of one argument as SQLite calls it: NULL for NULL, out of memory told as
// such (nothing may be thrown back into SQLite).
template <std::string (*Function)(std::string_view)>
void TextFunction(sqlite3_context* context, int count, sqlite3_value** values)
{
    const SqliteApi& api = Api();
    if (count != 1 || api.valueType(values[0]) == SQLITE_NULL) {
        api.resultNull(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(api.valueText(values[0]));
    if (!text) {
        api.resultErrorNomem(context);
        return;
    }
    const auto bytes = static_cast<std::size_t>(api.valueBytes(values[0]));
    try {
        const std::string result = Function(std::string_view(text, bytes));
        api.resultText64(context, result.data(), result.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (const std::bad_alloc&) {
        api.resultErrorNomem(context);
    }
}

} // namespace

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
        Api().finalize(m_statement);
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
        Api().bindText64(m_statement, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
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
    if (Api().bindInt64(m_statement, index, value) != SQLITE_OK) {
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
    const int rc = Api().step(m_statement);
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
    const auto* text = Api().columnText(m_statement, column);
    if (!text)
        return {};
    const int size = Api().columnBytes(m_statement, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::int64_t SqliteStatement::ColumnInt64(int column) const
{
    return m_statement ? Api().columnInt64(m_statement, column) : 0;
}

int SqliteStatement::ColumnCount() const
{
    return m_statement ? Api().columnCount(m_statement) : 0;
}

SqliteDatabase::~SqliteDatabase()
{
    Close();
}

std::string SqliteDatabase::GetPath() const
{
    const char* path = m_db ? Api().dbFilename(m_db, "main") : nullptr;
    return path ? std::string(path) : std::string();
}

bool SqliteDatabase::Open(const std::string& path)
{
    Close();
    const BoundSqlite& library = Library();
    if (!library.api) {
        SetError(SQLITE_CANTOPEN, std::string("The database library ") + kSqliteLibrary +
                                      " could not be loaded: " + library.why);
        return false;
    }
    const SqliteApi& api = *library.api;
    sqlite3* db = nullptr;
    const int rc =
        api.openV2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        SetError(rc, db ? api.errmsg(db) : api.errstr(rc));
        api.closeV2(db);
        return false;
    }
    m_db = db;
    api.busyTimeout(m_db, m_busyTimeoutMs);
    using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
    const std::pair<const char*, Function> functions[] = {
        // The text composed and lower-cased in every script: SQLite's own LIKE and lower()
        // know the case of ASCII letters alone, and tell a letter with its accent apart from
        // the letter followed by a combining accent.
        {"fold_case", &TextFunction<FoldedText>},
        {"composed", &TextFunction<ComposedText>},
        {"shown_talk", &TextFunction<ShownTalk>},
    };
    for (const auto& [name, function] : functions) {
        const int added = api.createFunctionV2(m_db, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                               nullptr, function, nullptr, nullptr, nullptr);
        if (added != SQLITE_OK) {
            SetError(added, api.errmsg(m_db));
            std::string message = m_errorMessage;
            Close();
            SetError(added, std::move(message));
            return false;
        }
    }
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
        Api().closeV2(m_db);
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
        Api().prepareV2(m_db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK || !statement) {
        if (rc != SQLITE_OK)
            SetErrorFromConnection();
        else
            SetError(SQLITE_MISUSE, "Empty statement");
        Api().finalize(statement);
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

void SqliteDatabase::ApplyBusyTimeout(int ms)
{
    if (m_db)
        Api().busyTimeout(m_db, ms);
}

std::int64_t SqliteDatabase::LastInsertRowId() const
{
    return m_db ? Api().lastInsertRowid(m_db) : 0;
}

void SqliteDatabase::SetError(int code, std::string message)
{
    m_errorCode = code;
    m_errorMessage = std::move(message);
}

void SqliteDatabase::SetErrorFromConnection()
{
    if (m_db)
        SetError(Api().extendedErrcode(m_db), Api().errmsg(m_db));
}

} // namespace vexlo
