#include "core/chat_database.h"
#include "core/settings/preferences.h"

#include "core/line_escape.h"
#include "core/program_folders.h"
#include "core/time_helpers.h"

#include <cstdlib>
#include <memory>

namespace vexlo {
namespace {

using StepResult = SqliteStatement::StepResult;

constexpr std::string_view kCreateChat =
    "create table chat(chat_id INTEGER PRIMARY KEY, creation_date timestamp, talk text, "
    "members text);";
constexpr std::string_view kCreateNotification =
    "create table notification(id INTEGER PRIMARY KEY, name VARCHAR(255), enabled "
    "TINYINT(1), show_popup TINYINT(1), hide_timer INTEGER, sound_path TEXT, repeat_timer "
    "INTEGER);";

struct ValueTable
{
    const char* table;
    const char* column;
};

// Table and column names come only from here, never from a caller.
constexpr ValueTable kValueTables[] = {
    {"status_description", "description"},
    {"personal_invitations", "message"},
    {"last_message", "message"},
    {"hidden_domain", "domain"},
};

std::unique_ptr<ChatsDatabase>& ChatsDatabaseHolder()
{
    static std::unique_ptr<ChatsDatabase> database;
    return database;
}

// The table exists, creating it with the statement when it does not.
bool EnsureTable(ChatsDatabase& database, std::string_view table, std::string_view create)
{
    bool exists = false;
    if (!database.TableExists(table, exists))
        return false;
    return exists || database.Execute(create);
}

bool TableIsThere(ChatsDatabase& database, std::string_view table)
{
    bool exists = false;
    return database.TableExists(table, exists) && exists;
}

// A column parsed as a decimal integer, 0 when it holds none.
int ColumnInt(const SqliteStatement& statement, int column)
{
    return static_cast<int>(std::strtol(statement.ColumnText(column).c_str(), nullptr, 10));
}

} // namespace

std::string GetChatsDatabasePath()
{
    return GetProgramFolder(kDatabaseFolder) + "chats.db";
}

ChatsDatabase& GetChatsDatabase()
{
    std::unique_ptr<ChatsDatabase>& database = ChatsDatabaseHolder();
    if (!database) {
        database = std::make_unique<ChatsDatabase>(kChatsDatabaseBusyTimeoutMs);
        database->Open(GetChatsDatabasePath());
    }
    return *database;
}

bool ReopenChatsDatabase()
{
    const std::string path = GetChatsDatabasePath();
    ChatsDatabase& database = GetChatsDatabase();
    database.Close();
    return database.Open(path);
}

void CloseChatsDatabase()
{
    if (const std::unique_ptr<ChatsDatabase>& database = ChatsDatabaseHolder())
        database->Close();
}

std::string EscapeLikePattern(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

bool SaveChatTranscript(ChatsDatabase& database, std::string_view sender, std::string_view message,
                        std::string_view members, std::string& talk, std::int64_t& chatId,
                        std::int64_t messageTime)
{
    if (!GetSettings().GetBoolSetting("PrivateChatsSave"))
        return false;

    // Both name and text are escaped: a "-" in either would shift the fields of every
    // later entry when the history is read back.
    std::string name(sender);
    EscapeField(name);
    std::string text(message);
    EscapeField(text);
    talk += FormatLocalTime(messageTime, "%Y%m%d%H%M%S") + "-" + name + "-" + text + "-";

    if (!EnsureTable(database, "chat", kCreateChat))
        return false;
    if (chatId != 0)
        return database.Execute("update chat set talk=?1 where chat_id=?2;", {talk, chatId});

    const std::string created = FormatLocalTime(messageTime, "%Y-%m-%d %H:%M:%S");
    if (!database.Execute("insert into chat(creation_date, talk, members) values (?1, ?2, ?3);",
                          {created, talk, members}))
        return false;
    chatId = database.LastInsertRowId();
    return true;
}

std::string BuildTranscriptPattern(std::string_view words)
{
    // The talk holds its texts field-escaped, so the words are escaped the same way before
    // they can match; what the escaping yields is then taken literally by LIKE.
    std::string pattern = "%";
    std::string piece;
    for (const char c : words) {
        if (c == ' ') {
            pattern += '_';
            continue;
        }
        piece.assign(1, c);
        EscapeField(piece);
        pattern += EscapeLikePattern(piece);
    }
    pattern += '%';
    return pattern;
}

bool SearchChatTranscripts(ChatsDatabase& database, std::string_view talkPattern,
                           std::string_view member, int offset, std::vector<DBChatInfo>& results)
{
    results.clear();
    // Older archives lack the index; a page then needs no sort of the whole table. A failure
    // (no table yet, a read-only file) only costs speed.
    if (TableIsThere(database, "chat"))
        database.Execute("create index if not exists chat_by_date on chat(creation_date, "
                         "chat_id);");
    // A member is one whole ";"-ended entry of the list: "c1" must not find "c12".
    std::string id(member);
    while (!id.empty() && id.back() == ';')
        id.pop_back();
    const std::string memberPattern = "%;" + EscapeLikePattern(id) + ";%";
    // chat_id breaks ties between chats of the same second, so that pages do not overlap.
    SqliteStatement query = database.Prepare(
        "select * from chat where (talk like ?1 escape '\\') and (?2 = '' or (';' || members "
        "|| ';') like ?3 escape '\\') order by creation_date desc, chat_id desc limit ?4, ?5;",
        {talkPattern, std::string_view(id), memberPattern, std::int64_t{offset},
         std::int64_t{kTranscriptPageSize}});
    if (!query.IsValid())
        return false;
    for (;;) {
        switch (query.Step()) {
        case StepResult::Row:
            results.push_back(DBChatInfo{query.ColumnText(0), query.ColumnText(1),
                                         query.ColumnText(2), query.ColumnText(3)});
            break;
        case StepResult::Done:
            return true;
        case StepResult::Error:
            return false;
        }
    }
}

bool DeleteChatTranscripts(ChatsDatabase& database)
{
    if (!TableIsThere(database, "chat"))
        return false;
    return database.Execute("delete from chat;");
}

bool GetValueTableName(unsigned kind, std::string& table, std::string& column)
{
    if (kind >= std::size(kValueTables)) {
        table.clear();
        column.clear();
        return false;
    }
    table = kValueTables[kind].table;
    column = kValueTables[kind].column;
    return true;
}

bool AddStoredValue(unsigned kind, std::string_view value, ChatsDatabase& database)
{
    std::string table;
    std::string column;
    if (value.empty() || !GetValueTableName(kind, table, column))
        return false;
    const std::string create =
        "create table " + table + "(id INTEGER PRIMARY KEY, " + column + " VARCHAR(256));";
    if (!EnsureTable(database, table, create))
        return false;

    SqliteStatement existing =
        database.Prepare("select * from " + table + " where " + column + "=?1;", {value});
    if (!existing.IsValid())
        return false;
    switch (existing.Step()) {
    case StepResult::Row: // values are not repeated
    case StepResult::Error:
        return false;
    case StepResult::Done:
        break;
    }
    return database.Execute("insert into " + table + "(" + column + ") values (?1);", {value});
}

bool DeleteStoredValue(unsigned kind, std::string_view value, ChatsDatabase& database)
{
    std::string table;
    std::string column;
    if (value.empty() || !GetValueTableName(kind, table, column))
        return false;
    if (!TableIsThere(database, table))
        return false;
    return database.Execute("delete from " + table + " where " + column + "=?1;", {value});
}

bool GetStoredValues(unsigned kind, std::vector<std::string>& values, ChatsDatabase& database)
{
    values.clear();
    std::string table;
    std::string column;
    if (!GetValueTableName(kind, table, column) || !TableIsThere(database, table))
        return false;
    SqliteStatement query = database.Prepare("select " + column + " from " + table + ";");
    if (!query.IsValid())
        return false;
    for (;;) {
        switch (query.Step()) {
        case StepResult::Row:
            values.push_back(query.ColumnText(0));
            break;
        case StepResult::Done:
            return true;
        case StepResult::Error:
            return false;
        }
    }
}

bool LoadNotificationSetting(EventNotifyInfo& info, ChatsDatabase& database)
{
    if (!TableIsThere(database, "notification"))
        return false;
    SqliteStatement query =
        database.Prepare("select * from notification where name=?1;", {info.name});
    if (!query.IsValid())
        return false;
    // Read into a copy: a failure part-way must not leave a half-updated record.
    EventNotifyInfo read = info;
    for (;;) {
        switch (query.Step()) {
        case StepResult::Row:
            read.enabled = query.ColumnText(2) == "1";
            read.showPopup = query.ColumnText(3) == "1";
            read.hideTimer = ColumnInt(query, 4);
            read.soundPath = query.ColumnText(5);
            read.repeatTimer = ColumnInt(query, 6);
            break;
        case StepResult::Done:
            info = std::move(read);
            return true;
        case StepResult::Error:
            return false;
        }
    }
}

bool SaveNotificationSetting(const EventNotifyInfo& info, ChatsDatabase& database)
{
    if (!EnsureTable(database, "notification", kCreateNotification))
        return false;
    StepResult found;
    {
        // Finished before the write below.
        SqliteStatement existing =
            database.Prepare("select * from notification where name=?1;", {info.name});
        found = existing.Step();
    }
    if (found == StepResult::Error)
        return false;
    const std::int64_t enabled = info.enabled ? 1 : 0;
    const std::int64_t showPopup = info.showPopup ? 1 : 0;
    if (found == StepResult::Done) {
        return database.Execute(
            "insert into notification(name, enabled, show_popup, hide_timer, sound_path, "
            "repeat_timer) values (?1, ?2, ?3, ?4, ?5, ?6);",
            {info.name, enabled, showPopup, std::int64_t{info.hideTimer}, info.soundPath,
             std::int64_t{info.repeatTimer}});
    }
    return database.Execute("update notification set enabled=?1, show_popup=?2, hide_timer=?3, "
                            "sound_path=?4, repeat_timer=?5  where name=?6;",
                            {enabled, showPopup, std::int64_t{info.hideTimer}, info.soundPath,
                             std::int64_t{info.repeatTimer}, info.name});
}

} // namespace vexlo
