#include "core/chat_database.h"
#include "core/settings/preferences.h"

#include "core/chosen_file.h"
#include "core/durable_file.h"
#include "core/line_escape.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/time_helpers.h"
#include "platform/ipc/named_lock.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <utility>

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

// Entries of a chat after its first, in the order of their place in the talk. Without rowid:
// the key is the storage order, so a chat's entries are read in order.
constexpr std::string_view kCreateChatLine =
    "create table chat_line(chat_id INTEGER, position INTEGER, entry text, primary "
    "key(chat_id, position)) without rowid;";

// A move that a chat line starts runs on the main thread: it waits at most this long for a
// lock another program holds, not the connection's whole busy timeout. The lines stay in the
// journal for a later move when it fails. Clearing the history waits as briefly.
constexpr int kLineMoveBusyTimeoutMs = 100;
// The longest that entries wait for a move after moves failed again and again.
constexpr std::chrono::steady_clock::duration kLongestMoveWait = std::chrono::minutes(5);

// What the line journal of a database holds that has not moved yet (main thread).
struct JournalState
{
    // Entries appended since the last move, or since the last failed try of one.
    int pending = 0;
    std::chrono::steady_clock::time_point first;
    // How long entries wait for a move; doubles with each failed try, so that a database that
    // takes no lines (locked by another program, damaged) is not tried at every line: each try
    // reads the whole journal and may wait for the lock.
    std::chrono::steady_clock::duration wait = std::chrono::seconds(1);
};

std::map<std::string, JournalState>& JournalStates()
{
    static std::map<std::string, JournalState> states;
    return states;
}

std::string JournalPathOf(const ChatsDatabase& database)
{
    const std::string path = database.GetPath();
    return path.empty() ? std::string() : path + "-lines";
}

// Another instance of the program (another profile, or a start that overlaps a closing run)
// may archive into the same database and so into the same journal. Every append and every cut
// of the journal holds this lock, so that no record is cut off or set aside half-written and
// no record appended while another instance moves the journal is removed with the ones it
// moved. It is held for the file's work only, never while the database waits for its own
// lock. flock() is released by the kernel when a holder dies, so a killed instance never
// blocks the others.
constexpr std::uint32_t kJournalLockTimeoutMs = 5000;

std::function<void()>& JournalMoveObserver()
{
    static std::function<void()> observer;
    return observer;
}

class JournalLock final
{
public:
    explicit JournalLock(const std::string& journal) : m_lock(JournalLockName(journal))
    {
        // Without the lock (no runtime folder, or a holder that does not let go) the
        // journal is used as it was before there was one, rather than not at all.
        static bool told = false;
        if (!m_lock.Lock(kJournalLockTimeoutMs) && !std::exchange(told, true))
            LogColor(kLogRed, "The chat line journal %s is used without its lock.",
                     journal.c_str());
    }
    static std::string JournalLockName(const std::string& journal)
    {
        return "ZENTRAVO_CHAT_LINES " + std::filesystem::path(journal).lexically_normal().string();
    }

private:
    platform::NamedLock m_lock;
};

// Whatever else stands under the journal's name (a pipe, a device, a folder) reads as an
// empty journal: the archive is never held at its opening nor its memory filled by a device.
// The journal itself is read whole however large it grew (a database that took no lines for
// long): read as empty, its lines would never move in and a clear of the history would leave
// them behind.
constexpr std::uintmax_t kLargestJournalBytes = std::numeric_limits<std::size_t>::max() / 2;

std::string ReadFileWhole(const std::string& path)
{
    std::string bytes;
    if (ReadChosenFile(path, kLargestJournalBytes, bytes) != ChosenFileRead::kRead)
        bytes.clear();
    return bytes;
}

// One record: "<chat id> <position> <length>\n<entry>\n", written in one append. A write that
// stops part-way (a full disk) is cut off again: the records appended after a torn one could
// not be read. False, with errno set, when the record is not in the journal.
bool AppendToJournal(const std::string& path, std::int64_t chatId, std::size_t position,
                     const std::string& entry)
{
    const std::string record = std::to_string(chatId) + " " + std::to_string(position) + " " +
                               std::to_string(entry.size()) + "\n" + entry + "\n";
    const JournalLock lock(path);
    // Without waiting: a pipe under the journal's name would hold the chat at its opening,
    // and a device would take the lines and keep none.
    const int descriptor = ::open(
        path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    struct stat before = {};
    const bool statted = ::fstat(descriptor, &before) == 0;
    if (!statted || !S_ISREG(before.st_mode)) {
        const int error = statted ? EINVAL : errno;
        ::close(descriptor);
        errno = error;
        return false;
    }
    std::size_t written = 0;
    int error = 0;
    while (written < record.size()) {
        const ssize_t count = ::write(descriptor, record.data() + written, record.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            error = count < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (written != record.size() && written > 0) {
        // Should the cut fail too, the next move finds the torn record and sets the journal
        // aside.
        const int cut = ::ftruncate(descriptor, before.st_size);
        static_cast<void>(cut);
    }
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    errno = error;
    return error == 0;
}

struct JournalEntry
{
    std::int64_t chatId = 0;
    std::int64_t position = 0;
    std::string entry;
};

// The complete records of the journal's bytes; reading stops at the first that is torn or
// garbled. complete tells whether nothing but a torn last record (a kill in the middle of an
// append: a part of one record, so at most its header's line end) is left unread.
// ends (when given) receives where each of those records ends.
std::vector<JournalEntry> ParseJournal(const std::string& bytes, bool& complete,
                                       std::vector<std::size_t>* ends = nullptr)
{
    std::vector<JournalEntry> entries;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            break;
        JournalEntry entry;
        std::uint64_t length = 0;
        const char* cursor = bytes.data() + pos;
        const char* const headerEnd = bytes.data() + end;
        const auto number = [&](auto& value) {
            const auto [next, error] = std::from_chars(cursor, headerEnd, value);
            if (error != std::errc())
                return false;
            cursor = next;
            if (cursor < headerEnd && *cursor == ' ')
                ++cursor;
            return true;
        };
        if (!number(entry.chatId) || !number(entry.position) || !number(length) ||
            cursor != headerEnd || entry.chatId <= 0 || entry.position < 0 ||
            length >= bytes.size() - end - 1 || bytes[end + 1 + length] != '\n')
            break;
        entry.entry = bytes.substr(end + 1, length);
        entries.push_back(std::move(entry));
        pos = end + 1 + length + 1;
        if (ends)
            ends->push_back(pos);
    }
    // Entries are field-escaped, so a whole record holds exactly two line ends.
    const std::size_t firstEnd = bytes.find('\n', pos);
    complete = firstEnd == std::string::npos || bytes.find('\n', firstEnd + 1) == std::string::npos;
    return entries;
}

constexpr int kMaxJournalsAside = 1000;

// Where the records appended while a move ran are written before they replace the journal.
std::string JournalRestPath(const std::string& journal)
{
    return journal + ".rest";
}

std::string JournalAsidePath(const std::string& journal, int n)
{
    return journal + "-unread" + std::to_string(n);
}

// Takes the first `count` bytes of the journal, which holds now (read under the journal's
// lock, which is still held): the records appended after them stay. False when the journal
// stays whole because the rest could not be written; its records that are stored already are
// ignored when it is moved again.
bool CutJournalFront(const std::string& journal, const std::string& now, std::size_t count)
{
    std::error_code error;
    if (count >= now.size()) {
        std::filesystem::remove(journal, error);
        return !error;
    }
    // Private, like the journal.
    const std::string rest = JournalRestPath(journal);
    const std::string_view kept = std::string_view(now).substr(count);
    const int descriptor = ::open(rest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = descriptor >= 0 && WriteAll(descriptor, kept);
    if (descriptor >= 0 && ::close(descriptor) != 0)
        written = false;
    if (written)
        std::filesystem::rename(rest, journal, error);
    if (!written || error) {
        std::filesystem::remove(rest, error);
        return false;
    }
    return true;
}

// A journal that cannot be read to its end keeps the unread records under a free name
// "<journal>-unread<n>", so that the lines appended from now on start a readable journal.
// The name, or empty when it could not be moved.
std::string SetJournalAside(const std::string& journal)
{
    for (int n = 1; n <= kMaxJournalsAside; ++n) {
        const std::string aside = JournalAsidePath(journal, n);
        std::error_code error;
        if (std::filesystem::exists(aside, error) || error)
            continue;
        std::filesystem::rename(journal, aside, error);
        return error ? std::string() : aside;
    }
    return {};
}

// Whether an archive write failed since the process-wide database was last reopened.
bool& TranscriptFailed()
{
    static bool failed = false;
    return failed;
}

std::uint64_t& TranscriptsGeneration()
{
    static std::uint64_t generation = 0;
    return generation;
}

// One log line for an archive write that failed, with the database's own reason.
bool ArchiveFailed(const ChatsDatabase& database)
{
    LogColor(kLogRed, "The private chat could not be archived: %s",
             database.LastErrorMessage().c_str());
    return false;
}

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

// Lends the connection a busy timeout of at most kLineMoveBusyTimeoutMs while the object
// lives and gives it its own one back after, so that searches and opens still wait as long.
class LineBusyWait final
{
public:
    explicit LineBusyWait(ChatsDatabase& database)
        : m_database(database), m_shortened(database.GetBusyTimeout() > kLineMoveBusyTimeoutMs)
    {
        if (m_shortened)
            m_database.ApplyBusyTimeout(kLineMoveBusyTimeoutMs);
    }
    ~LineBusyWait()
    {
        if (m_shortened)
            m_database.ApplyBusyTimeout(m_database.GetBusyTimeout());
    }
    LineBusyWait(const LineBusyWait&) = delete;
    LineBusyWait& operator=(const LineBusyWait&) = delete;

private:
    ChatsDatabase& m_database;
    const bool m_shortened;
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

// A column parsed as a decimal integer, 0 when it holds none. A number beyond an int stays as
// large (or as small) as an int goes, as the notification window reads a typed one: cut to 32
// bits, a hide timer stored as 4294967306 would read as 10 seconds, and 2147483648 as negative.
int ColumnInt(const SqliteStatement& statement, int column)
{
    const long long value = std::strtoll(statement.ColumnText(column).c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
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
        // Lines a killed run left in the journal move in first.
        if (database->Open(GetChatsDatabasePath()))
            FlushChatTranscripts(*database);
    }
    return *database;
}

bool ReopenChatsDatabase()
{
    const std::string path = GetChatsDatabasePath();
    ChatsDatabase& database = GetChatsDatabase();
    FlushChatTranscripts(database);
    database.Close();
    // A new session's database: a failure in it is news to the operator again.
    TranscriptFailed() = false;
    if (!database.Open(path))
        return false;
    FlushChatTranscripts(database);
    return true;
}

bool NoteChatTranscriptFailure()
{
    return !std::exchange(TranscriptFailed(), true);
}

std::uint64_t GetChatTranscriptsGeneration()
{
    return TranscriptsGeneration();
}

void CloseChatsDatabase()
{
    if (const std::unique_ptr<ChatsDatabase>& database = ChatsDatabaseHolder()) {
        FlushChatTranscripts(*database);
        database->Close();
    }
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
    // later entry when the history is read back, and a typed "%5E;" would come back as "^".
    std::string name(sender);
    EscapeStoredField(name);
    std::string text(message);
    EscapeStoredField(text);
    // The history cuts the talk at runs of "-": an empty field would join its neighbours and
    // shift the time, sender and text of every later entry. A blank stands for it (the
    // history trims it from a text).
    if (name.empty())
        name = " ";
    if (text.empty())
        text = " ";
    const std::string entry =
        FormatLocalTime(messageTime, "%Y%m%d%H%M%S") + "-" + name + "-" + text + "-";
    const std::size_t position = talk.size();
    talk += entry;

    if (chatId != 0) {
        const std::string journal = JournalPathOf(database);
        if (journal.empty()) {
            // A database in memory has nothing to protect against a kill: stored at once.
            return (EnsureTable(database, "chat_line", kCreateChatLine) &&
                    database.Execute("insert or ignore into chat_line(chat_id, position, entry) "
                                     "values (?1, ?2, ?3);",
                                     {chatId, static_cast<std::int64_t>(position), entry})) ||
                   ArchiveFailed(database);
        }
        if (!AppendToJournal(journal, chatId, position, entry)) {
            const int error = errno;
            LogColor(kLogRed, "The private chat could not be archived in %s: %s", journal.c_str(),
                     std::strerror(error));
            return false;
        }
        JournalState& state = JournalStates()[journal];
        const auto now = std::chrono::steady_clock::now();
        if (state.pending++ == 0)
            state.first = now;
        if (state.pending < kPendingTranscriptLines && now - state.first < state.wait)
            return true;
        const LineBusyWait shortWait(database);
        // A move that succeeds forgets the state.
        if (FlushChatTranscripts(database))
            return true;
        // The line is safe in the journal; the next try comes after another batch of lines or
        // a longer wait.
        state.pending = 0;
        state.wait = std::min(state.wait * 2, kLongestMoveWait);
        LogColor(kLogRed, "The private chat lines wait in %s; the database took none of them: %s",
                 journal.c_str(), database.LastErrorMessage().c_str());
        return false;
    }

    const LineBusyWait shortWait(database);
    if (!EnsureTable(database, "chat", kCreateChat))
        return ArchiveFailed(database);
    // The whole talk: the lines of an earlier failed insert are still only in it.
    const std::string created = FormatLocalTime(messageTime, "%Y-%m-%d %H:%M:%S");
    if (!database.Execute("insert into chat(creation_date, talk, members) values (?1, ?2, ?3);",
                          {created, talk, members}))
        return ArchiveFailed(database);
    chatId = database.LastInsertRowId();
    return true;
}

bool FlushChatTranscripts(ChatsDatabase& database)
{
    const std::string journal = JournalPathOf(database);
    if (journal.empty())
        return true;
    // Read under the lock: a record another instance is appending is not taken for a torn one.
    std::string taken;
    {
        const JournalLock lock(journal);
        taken = ReadFileWhole(journal);
    }
    if (taken.empty()) {
        JournalStates().erase(journal);
        return true;
    }
    bool complete = false;
    const std::vector<JournalEntry> entries = ParseJournal(taken, complete);
    // A copy: the observer may remove itself.
    if (const std::function<void()> observer = JournalMoveObserver())
        observer();
    if (!entries.empty()) {
        if (!EnsureTable(database, "chat_line", kCreateChatLine) || !database.Execute("begin;"))
            return false;
        bool ok = true;
        for (const JournalEntry& entry : entries) {
            ok = ok && database.Execute("insert or ignore into chat_line(chat_id, position, entry) "
                                        "values (?1, ?2, ?3);",
                                        {entry.chatId, entry.position, entry.entry});
        }
        if (!ok || !database.Execute("commit;")) {
            database.Execute("rollback;");
            return false;
        }
    }
    // Stored: what was read leaves the journal. A kill before this only repeats the move. The
    // records appended since (by another instance meanwhile) stay for the next move; a journal
    // another instance moved meanwhile no longer starts with what was read and is left to it.
    const JournalLock lock(journal);
    const std::string now = ReadFileWhole(journal);
    if (!now.starts_with(taken)) {
        JournalStates().erase(journal);
        return true;
    }
    if (complete) {
        // When the rest cannot be written the whole journal stays: its stored records are
        // ignored when moved again, so nothing is left unstored.
        if (!CutJournalFront(journal, now, taken.size()) && now.size() != taken.size())
            return true;
    } else if (const std::string aside = SetJournalAside(journal); !aside.empty()) {
        LogColor(kLogRed, "The chat line journal could not be read to its end; kept as %s.",
                 aside.c_str());
    } else {
        LogColor(kLogRed, "The chat line journal %s could not be read to its end.",
                 journal.c_str());
        return false;
    }
    JournalStates().erase(journal);
    return true;
}

void SetChatLineMoveObserver(std::function<void()> observer)
{
    JournalMoveObserver() = std::move(observer);
}

std::string GetChatLinesLockName(const ChatsDatabase& database)
{
    const std::string journal = JournalPathOf(database);
    return journal.empty() ? std::string() : JournalLock::JournalLockName(journal);
}

std::vector<std::string> GetUnreadChatLineFiles(const ChatsDatabase& database)
{
    std::vector<std::string> files;
    const std::string journal = JournalPathOf(database);
    if (journal.empty())
        return files;
    const std::filesystem::path journalPath(journal);
    const std::string prefix = journalPath.filename().string() + "-unread";
    std::error_code error;
    for (std::filesystem::directory_iterator it(journalPath.parent_path(), error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() > prefix.size() && name.starts_with(prefix) &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string GetWaitingChatLinesFile(const ChatsDatabase& database)
{
    const std::string journal = JournalPathOf(database);
    if (journal.empty())
        return {};
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(journal, error);
    if (error || size == 0)
        return {};
    return std::filesystem::path(journal).lexically_normal().string();
}

std::string BuildTranscriptPattern(std::string_view words)
{
    // The search matches the talk as it is shown (shown_talk), so the typed characters are
    // taken literally; matching them escaped against the stored form found the inside of
    // escapes ("45" in every hyphen's "&#45;", "br" in every line break's "<BR>"). A NUL is
    // never archived, so it is left out here too.
    std::string pattern = "%";
    for (const char c : words) {
        if (c == ' ')
            pattern += '_';
        else if (c != '\0')
            pattern += EscapeLikePattern(std::string_view(&c, 1));
    }
    pattern += '%';
    return pattern;
}

bool SearchChatTranscripts(ChatsDatabase& database, std::string_view talkPattern,
                           std::string_view member, int offset, std::vector<DBChatInfo>& results,
                           bool* unreadable)
{
    results.clear();
    if (unreadable)
        *unreadable = false;
    // Only an archive known to have no table chat yet is empty; any other failure means the
    // chats that are there could not be read, which the operator must not take for none.
    bool chatThere = false;
    const bool catalogueRead = database.TableExists("chat", chatThere);
    const auto failed = [&] {
        if (unreadable)
            *unreadable = !catalogueRead || chatThere;
        return false;
    };
    // Older archives lack the index; a page then needs no sort of the whole table. A failure
    // (no table yet, a read-only file) only costs speed.
    if (chatThere)
        database.Execute("create index if not exists chat_by_date on chat(creation_date, "
                         "chat_id);");
    // The last lines wait in the journal: a search finds them too.
    FlushChatTranscripts(database);
    // A chat's talk is its first entry and then its lines, in order.
    const char* const talkOf =
        TableIsThere(database, "chat_line")
            ? "talk || coalesce((select group_concat(entry, '') from chat_line where "
              "chat_line.chat_id = chat.chat_id), '')"
            : "talk";
    // A member is one whole ";"-ended entry of the list: "c1" must not find "c12".
    std::string id(member);
    while (!id.empty() && id.back() == ';')
        id.pop_back();
    const std::string memberPattern = "%;" + EscapeLikePattern(id) + ";%";
    // chat_id breaks ties between chats of the same second, so that pages do not overlap.
    // LIKE ignores the case of ASCII letters alone: for a pattern with other letters, talk
    // and pattern are both lower-cased in every script first, so that "müller" finds
    // "Müller". An ASCII pattern needs no folding, which would double the search's time, but
    // the talk is still composed: "rene" must not find a "René" stored with its accent apart
    // when it does not find one stored as one character (composing leaves ASCII as it is).
    const bool asciiPattern = std::all_of(talkPattern.begin(), talkPattern.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    });
    // A pattern of "%" alone (no words typed) matches any talk, stored or shown: no talk is
    // unescaped for it.
    const bool everyTalk =
        !talkPattern.empty() &&
        std::all_of(talkPattern.begin(), talkPattern.end(), [](char c) { return c == '%'; });
    const char* talkMatch = everyTalk ? "(whole like ?1 escape '\\')"
                            : asciiPattern
                                ? "(composed(shown_talk(whole)) like ?1 escape '\\')"
                                : "(fold_case(shown_talk(whole)) like fold_case(?1) escape '\\')";
    SqliteStatement query = database.Prepare(
        std::string("select chat_id, creation_date, ") + talkOf +
            " as whole, members from chat where " + talkMatch +
            " and (?2 = '' or "
            "(';' || members || ';') like ?3 escape '\\') order by creation_date desc, chat_id "
            "desc limit ?4, ?5;",
        {talkPattern, std::string_view(id), memberPattern, std::int64_t{offset},
         std::int64_t{kTranscriptPageSize}});
    if (!query.IsValid())
        return failed();
    for (;;) {
        switch (query.Step()) {
        case StepResult::Row:
            results.push_back(DBChatInfo{query.ColumnText(0), query.ColumnText(1),
                                         query.ColumnText(2), query.ColumnText(3)});
            break;
        case StepResult::Done:
            return true;
        case StepResult::Error:
            if (unreadable)
                *unreadable = true;
            return false;
        }
    }
}

bool DeleteChatTranscripts(ChatsDatabase& database, TranscriptsKept* why)
{
    // The operator waits for the answer: another instance's lock is reported, not waited out.
    const LineBusyWait shortWait(database);
    const auto kept = [&database, why](TranscriptsKept reason) {
        if (why) {
            const int code = database.LastErrorCode() & 0xff;
            *why = reason != TranscriptsKept::NoneArchived &&
                           (code == SQLITE_BUSY || code == SQLITE_LOCKED)
                       ? TranscriptsKept::Busy
                       : reason;
        }
        return false;
    };
    // The lines waiting in the journals go only with the chats they belong to: a history
    // that stays (locked by another instance of the program, refused part-way) stays whole.
    // Without `covered` the whole journal goes; with it, only those records (read before the
    // deletes were committed): another instance of the program may append a line of a chat it
    // starts after the commit, and that line stays.
    const std::string journal = JournalPathOf(database);
    const auto removeJournals = [&journal](const std::string* covered) {
        if (journal.empty())
            return;
        if (covered) {
            // A copy: the observer may remove itself.
            if (const std::function<void()> observer = JournalMoveObserver())
                observer();
        }
        const JournalLock lock(journal);
        std::error_code error;
        if (!covered) {
            std::filesystem::remove(journal, error);
        } else if (!covered->empty()) {
            // The journal starts with what was read, or with a part of it at a record's end
            // when another instance moved the journal meanwhile (it cut the records it read).
            bool complete = false;
            std::vector<std::size_t> ends{0};
            ParseJournal(*covered, complete, &ends);
            const std::size_t whole = ends.back();
            ends.push_back(covered->size());
            const std::string now = ReadFileWhole(journal);
            for (const std::size_t end : ends) {
                const std::string_view rest = std::string_view(*covered).substr(end);
                // A part of a record left by an instance killed while appending is as well the
                // start of a record appended after a move: alone, it goes only when it is all
                // the journal holds, or a later line would lose its first bytes.
                const bool tornAlone = complete && end == whole && end < covered->size();
                if (tornAlone ? now == rest : now.starts_with(rest)) {
                    // Should the rest not be written, the records of the cleared chats stay
                    // with it rather than a later line going with them.
                    if (end < covered->size())
                        CutJournalFront(journal, now, covered->size() - end);
                    break;
                }
            }
        }
        std::filesystem::remove(JournalRestPath(journal), error);
        // Journals set aside hold lines of the history as well.
        for (int n = 1; n <= kMaxJournalsAside; ++n)
            std::filesystem::remove(JournalAsidePath(journal, n), error);
        JournalStates().erase(journal);
    };
    bool chatThere = false;
    if (!database.TableExists("chat", chatThere))
        return kept(TranscriptsKept::Failed);
    if (!chatThere) {
        // No chat was ever archived: no line can belong to one.
        removeJournals(nullptr);
        return kept(TranscriptsKept::NoneArchived);
    }
    // Both tables or neither: chats without their later lines would be a history cut short.
    if (!database.Execute("begin;"))
        return kept(TranscriptsKept::Failed);
    // A catalogue that cannot be read must not pass for one without lines: the chats would
    // go and their lines stay.
    bool lineThere = false;
    const auto failed = [&] {
        // The reason is the delete's, taken before the rollback.
        kept(TranscriptsKept::Failed);
        database.Execute("rollback;");
        return false;
    };
    if (!database.TableExists("chat_line", lineThere) ||
        (lineThere && !database.Execute("delete from chat_line;")) ||
        !database.Execute("delete from chat;"))
        return failed();
    // Read while the deletes hold the database, so that what is read is what the commit
    // clears (the journal's lock is not held while the database waits for its own).
    std::string covered;
    if (!journal.empty()) {
        const JournalLock lock(journal);
        covered = ReadFileWhole(journal);
    }
    if (!database.Execute("commit;"))
        return failed();
    removeJournals(&covered);
    ++TranscriptsGeneration();
    return true;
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

bool KeepStoredValue(unsigned kind, std::string_view value, ChatsDatabase& database)
{
    if (AddStoredValue(kind, value, database))
        return true;
    std::vector<std::string> stored;
    return GetStoredValues(kind, stored, database) &&
           std::find(stored.begin(), stored.end(), value) != stored.end();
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
