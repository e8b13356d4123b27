#pragma once

// The local chat database "chats.db" in the database folder of the signed-in account and
// login: transcripts of private chats, four short lists of recently used texts, and the
// notification setting of each event. Tables are created by the first operation that
// writes them. Every value travels as a bound parameter. Main thread; other processes
// share the file through SQLite's locking and the busy timeout.

#include "core/sqlite.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

using ChatsDatabase = SqliteDatabase;

// How long a statement waits for a lock held by another connection.
inline constexpr int kChatsDatabaseBusyTimeoutMs = 60000;
// Transcripts returned by one search.
inline constexpr int kTranscriptPageSize = 25;

// One archived private chat, in the column order of table chat.
struct DBChatInfo
{
    std::string chatId;
    std::string creationDate; // "%Y-%m-%d %H:%M:%S", local time
    std::string talk;         // entries "<YYYYmmddHHMMSS>-<name>-<text>-", fields escaped
    std::string members;      // "<name>;<name>;..."
};

// The notification setting of one event ("NewWebClient", "IncomingChat", ...).
struct EventNotifyInfo
{
    std::string name;
    bool enabled = false;
    bool showPopup = false;
    int hideTimer = 0;
    std::string soundPath;
    int repeatTimer = 0;

    bool operator==(const EventNotifyInfo&) const = default;
};

// The four one-column lists of recently used texts.
enum StoredValueKind : unsigned {
    kStatusDescriptions = 0,  // status_description(description)
    kPersonalInvitations = 1, // personal_invitations(message)
    kLastMessages = 2,        // last_message(message): sent with a drop or kick
    kHiddenDomains = 3,       // hidden_domain(domain): domains the visitor lists hide
};

// The process-wide database, opened on the first call at GetChatsDatabasePath (a failing
// open leaves it closed; every operation then fails). It is closed at process exit.
ChatsDatabase& GetChatsDatabase();
// The file: "chats.db" in the program folder of the session's account and login.
std::string GetChatsDatabasePath();
// Computes the path anew and reopens the database there; called once the signed-in user's
// id is known. False when the open failed (the database is then closed).
bool ReopenChatsDatabase();
// Closes the process-wide database if it is open.
void CloseChatsDatabase();
// Counts an archive write that failed; true for the first since the process-wide database
// was last reopened, so that the operator is told once per session, not at every line.
bool NoteChatTranscriptFailure();

// Escapes "\", "%" and "_" with "\" so that a text matches itself inside a LIKE pattern of
// SearchChatTranscripts.
std::string EscapeLikePattern(std::string_view text);

// Archives one message of a private chat: appends the entry "<time>-<sender>-<text>-"
// (time as "%Y%m%d%H%M%S", local; sender and text escaped as line-protocol fields, an empty one
// stored as one blank) to talk (even when a statement then fails) and stores it. The first entry
// inserts the chat's row (handing back the new row id; creation_date is the message time, members
// is written once, talk holds the whole talk, lines of failed earlier calls included). Each later
// entry is appended, as it comes, to the database's line journal ("<database file>-lines"), which
// survives a killed program; the journal's entries move into the table chat_line together (at most
// kPendingTranscriptLines, or after a second, at the next entry; before a search; when the database
// opens), so a long chat costs the disk about its own length, not its length for every line. The
// statements of a call wait only briefly for a lock another program holds. A move that fails leaves
// the entries in the journal and is tried again only after another kPendingTranscriptLines entries
// or after a wait that doubles with each failure (up to five minutes). False, with talk unchanged,
// when the setting "PrivateChatsSave" is off; false, with a log line giving the reason, when a
// statement, the journal's write or the move this entry started failed (a journal record is then
// all there or not there at all; after a failed move the entry is in the journal).
bool SaveChatTranscript(ChatsDatabase& database, std::string_view sender, std::string_view message,
                        std::string_view members, std::string& talk, std::int64_t& chatId,
                        std::int64_t messageTime);

// The LIKE pattern that finds the typed words in a talk as it is shown: every character is
// taken literally (EscapeLikePattern, a NUL left out); a blank stands for any one character
// ("_"); the whole is wrapped in "%".
std::string BuildTranscriptPattern(std::string_view words);

// One page of at most 25 transcripts, newest first, whose talk as it is shown (its fields
// unescaped, a line end between them: not the stored escapes) matches the LIKE pattern
// talkPattern, letter case ignored in every script (wildcards are the caller's; "\"
// escapes, see BuildTranscriptPattern), and whose members list holds the member as one
// whole entry (an empty member matches every chat; a trailing ";" of the member is ignored).
// results is emptied first; false when a statement failed (also when no chat was ever archived),
// with the rows read so far. unreadable (when given) tells the two apart: false when no chat was
// ever archived, true when the archive could not be read (closed, damaged, locked, not a database).
bool SearchChatTranscripts(ChatsDatabase& database, std::string_view talkPattern,
                           std::string_view member, int offset, std::vector<DBChatInfo>& results,
                           bool* unreadable = nullptr);

// Why DeleteChatTranscripts deleted nothing.
enum class TranscriptsKept {
    NoneArchived, // there is no table chat: no chat was ever archived
    Busy,         // another connection (another instance of the program) holds the archive
    Failed,       // closed, damaged, read-only, refused
};
// Deletes every transcript, then the lines waiting in the journal and the journals set aside
// (a line another instance of the program appends to the journal after the deletes stays);
// false when there is no table chat or the statements failed, which leaves every transcript
// and its waiting lines as they were (why, when given, says which). It runs on the main
// thread, so its statements wait only briefly for a lock another program holds: an archive
// in use is reported as Busy at once, not after the connection's whole busy timeout.
bool DeleteChatTranscripts(ChatsDatabase& database, TranscriptsKept* why = nullptr);
// Counts the successful DeleteChatTranscripts of this process. A chat that got its row id
// under an older count must start a new row: its row is gone, and SQLite may give the id to
// another chat.
std::uint64_t GetChatTranscriptsGeneration();

// Entries the line journal gathers before they move into the database.
inline constexpr int kPendingTranscriptLines = 256;
// Moves the entries of the database's line journal into table chat_line in one transaction
// and takes them out of the journal (entries another instance of the program appended
// meanwhile stay for the next move); an entry stored already (a kill between the two) is not stored
// twice, and a torn last entry is dropped. A journal that cannot be read to its end (a
// garbled record with more after it) is kept as "<journal>-unread<n>", with a log line,
// after the records before it moved. True when nothing was left to move.
bool FlushChatTranscripts(ChatsDatabase& database);
// Called by FlushChatTranscripts after it read the journal and before it stores its entries,
// and by DeleteChatTranscripts after the deletes and before it takes their lines out of the
// journal: there another instance of the program may append to the journal (tests stand in
// for it).
// An empty function removes the observer.
void SetChatLineMoveObserver(std::function<void()> observer);
// The name of the named lock that every instance holds while it appends to or cuts the
// database's line journal; empty for a database in memory.
std::string GetChatLinesLockName(const ChatsDatabase& database);
// The journals of the database that were kept aside because they could not be read to their
// end ("<journal>-unread<n>", by name): their lines are in no search. Empty when there is none.
std::vector<std::string> GetUnreadChatLineFiles(const ChatsDatabase& database);
// The line journal of the database while it holds entries that did not move into the database
// (the last move failed: a full disk, an archive that refuses writes): they are in no search
// until a later move takes them. Empty when no entry waits.
std::string GetWaitingChatLinesFile(const ChatsDatabase& database);

// The table and column of a kind; false (names emptied) for a kind above 3.
bool GetValueTableName(unsigned kind, std::string& table, std::string& column);
// Adds a value unless it is stored already; true only when a row was inserted. An empty
// value or a kind above 3 gives false.
bool AddStoredValue(unsigned kind, std::string_view value, ChatsDatabase& database);
// Adds a value unless it is stored already; true when it is stored afterwards, whether added
// now or before (by this list's earlier use or another instance of the program).
bool KeepStoredValue(unsigned kind, std::string_view value, ChatsDatabase& database);
// Deletes the rows with that value; true when the statement ran (false without table).
bool DeleteStoredValue(unsigned kind, std::string_view value, ChatsDatabase& database);
// Empties values, then appends every stored value in the order the table returns them;
// false when the table does not exist or could not be read.
bool GetStoredValues(unsigned kind, std::vector<std::string>& values, ChatsDatabase& database);

// Reads the setting of info.name into info (the last row wins). True also when no row
// matched (info keeps its values); false when table notification does not exist or a
// statement failed.
bool LoadNotificationSetting(EventNotifyInfo& info, ChatsDatabase& database);
// Inserts or updates the row of info.name; true when stored.
bool SaveNotificationSetting(const EventNotifyInfo& info, ChatsDatabase& database);

} // namespace vexlo
