#pragma once

// The log of recent conversations: the last event of each conversation of the signed-in
// operator (the last line with a contact, of a conference and of a visitor, the last call
// with a contact or a number), one entry per key, renewed with each event. Contact chats
// and calls are kept across runs in "conversations.xml" in the XML folder of the account
// and login (kLoginXmlFolder), written whole and durably (a synced temporary file renamed
// over the old one, so a kill at any moment keeps a whole file) at most once a second after
// changes, on a thread of its own; conferences and visitor chats live for the run. The compact
// window's conversations list is its view. Main thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {

class ThrottledFileWriter;

// The calls with numbers that belong to no contact that the log keeps: every new caller's
// number is an entry of its own, kept across runs, so the oldest leave beyond this many
// (the contacts' calls and chats are as many as the contacts).
inline constexpr std::size_t kMaxNumberCallEntries = 500;

// One entry: the last event of a conversation.
struct Conversation
{
    // The contact id; the chat group of a conference; the visitor id; for a call the
    // contact the number belongs to, when there is one.
    std::string rizerodId;
    // For calls: the number or SIP address; a caller who gave a display name, by that name.
    std::string sip;
    // For calls from a caller known by a display name: the address the call came from, which a
    // call-back dials. Empty: the sip is dialled (every other call, and the entries of files
    // written before the address was kept).
    std::string address;
    // "chat", "conference", "visitor", "call_success", "call_failed" or "call_outgoing".
    std::string event;
    // When it happened (seconds since 1970); dateValid false for a date that was unreadable.
    std::int64_t time = 0;
    bool dateValid = true;
    // The last line, line ends as blanks; empty for calls.
    std::string message;
    // The network ("chat"), the conference name, the visitor chat's title; empty for calls.
    std::string protocol;
    // "chat": the contact's user id on that network, or the contact id.
    std::string protoId;
    // Attributes of the entry in the file that this version does not know (a newer version
    // wrote them), in their order: written back with the entry, so that version still finds
    // them. A new event of the conversation is a new entry, without them.
    std::vector<std::pair<std::string, std::string>> otherAttributes;
};

// What shows the log (the compact window's conversations list).
class ConversationLogView
{
public:
    virtual ~ConversationLogView() = default;
    virtual void AddRow(const std::string& key, const Conversation& entry, bool unread) = 0;
    virtual void UpdateRow(const std::string& key, const Conversation& entry, bool unread) = 0;
    // Removes every row.
    virtual void RemoveAllRows() = 0;
    // Whether the row of the key shows as unread (none by default).
    virtual bool IsRowUnread(const std::string& key) const
    {
        (void)key;
        return false;
    }
    // Bracket a refill (every row again, or a file's entries): the rows added and renewed
    // between them are sorted and counted once, at the end, instead of once per row.
    virtual void BeginRefill() {}
    virtual void EndRefill() {}
};

class ConversationLog final
{
public:
    using Entry = Conversation;
    using EntryRefresher = std::function<void(const std::string& key)>;

    // The kinds of conversation, for FindEntry.
    enum class Kind { Visitor, Rizerod, Conference, Call };

    static ConversationLog& Instance();

    // A log of its own (the program uses Instance).
    ConversationLog();
    // Writes what still waits for the file.
    ~ConversationLog();
    ConversationLog(const ConversationLog&) = delete;
    ConversationLog& operator=(const ConversationLog&) = delete;

    void AddChat(const std::string& rizerodId, const std::string& protocol, std::int64_t time,
                 const std::string& message);
    void AddConference(const std::string& group, const std::string& name, std::int64_t time,
                       const std::string& message);
    void AddVisitorChat(const std::string& visitorId, const std::string& title, std::int64_t time,
                        const std::string& message);
    // A call that ended (success) or failed; keyed by the contact when given, else by the
    // number without blanks. The address, when given, is where a call-back goes.
    void AddCallResult(const std::string& sip, const std::string& rizerodId, std::int64_t time,
                       bool success, const std::string& address = {});
    void AddOutgoingCall(const std::string& sip, const std::string& rizerodId, std::int64_t time);

    // The common step of the Add operations: drops a "chat" of a contact the store does not
    // hold; line ends become blanks; the view's row is added or renewed; the file is saved.
    void Update(const std::string& key, Conversation entry, bool unread);

    // Renews the row of the key (unread clear) when the view shows it.
    void RefreshEntry(const std::string& key);
    // Moves a contact's entry to a new key; true when one was moved.
    bool ReplaceKey(const std::string& newKey, const std::string& oldKey);
    void ReplaceRizerodId(const std::string& oldKey, const std::string& newKey)
    {
        ReplaceKey(newKey, oldKey);
    }
    void RemoveVisitorEntry(const std::string& visitorId);
    void RemoveConferenceEntry(const std::string& group);

    // Reads the file: false, log unchanged, when it cannot be read or is damaged before its
    // first entry; otherwise the log and the view are emptied and every stored entry goes
    // through Update again (unread clear). A file damaged part-way gives the entries before
    // the damage. Until the operator's file was read once (or a path was set), changes are
    // not saved, so they cannot write over what the file holds; they are kept over the
    // file's entries when it is read. A file that cannot be read whole is kept aside; one
    // that could not be kept aside is told and is not counted as read, so nothing is saved
    // over it.
    bool Load(const std::string& path);
    // Writes the contact chats and calls now, durably; false when the file could not be
    // written (the previous file stays).
    bool Save(const std::string& path) const;
    // Waits until the file holds every change so far (the writes that follow changes run
    // on a thread of their own, at most once a second); false when the last write failed.
    // A write that failed is told to the operator (the file could not be written) at the
    // next change or flush, once until the file is written again.
    bool Flush();
    // Files written by that thread so far.
    std::uint64_t GetFileWriteCount() const;
    // "conversations.xml" in the XML folder of the account and login.
    static std::string GetDefaultPath();
    // Where Update saves (empty: GetDefaultPath at each save).
    void SetFilePath(std::string path)
    {
        m_path = std::move(path);
        m_fileRead = true;
    }

    // The entry under a key; null when none.
    const Conversation* Find(const std::string& key) const;
    // The entry of a conversation by its kind and id (a call by contact id or number).
    const Conversation* FindEntry(Kind kind, const std::string& id) const;
    const std::map<std::string, Conversation>& GetEntries() const { return m_entries; }
    // Forgets every entry (not the view, not the file).
    void Clear() { m_entries.clear(); }
    // The operator's session ended: once the file holds the last change, every entry and
    // the view's rows go, so the next operator's log starts empty even when Load finds no
    // file of its own.
    void ClearForNextOperator();

    // The view; set once by the compact window when it makes its conversations list.
    void SetView(ConversationLogView* view) { m_view = view; }
    ConversationLogView* GetView() const { return m_view; }
    // Told of every RefreshEntry (the contact's presence or name changed).
    void SetEntryRefresher(EntryRefresher refresher) { m_refresher = std::move(refresher); }

    // The date attribute as the file keeps it: "%Y-%d-%mT%H:%M:%S" (day before month),
    // "%Y-%d-%m" at midnight; local time.
    static std::string FormatFileDate(std::int64_t time);
    // Reads the three forms of the date attribute ("%H:%M:%S" alone is a time of the first
    // day of the count, 30 December 1899); false for anything else.
    static bool ParseFileDate(const std::string& text, std::int64_t& time);

private:
    void RefillView();
    // Drops the oldest calls of numbers without a contact beyond kMaxNumberCallEntries; true
    // when any went.
    bool DropOldNumberCalls();
    std::string Serialize() const;
    void ScheduleSave(const std::string& path);
    void TellFailedWrite();

    std::map<std::string, Conversation> m_entries;
    ConversationLogView* m_view = nullptr;
    EntryRefresher m_refresher;
    std::string m_path;
    bool m_loading = false;
    // Whether changes may be saved: the operator's file was read (or there was none to
    // read), or a path was set.
    bool m_fileRead = false;
    mutable std::unique_ptr<ThrottledFileWriter> m_writer;
    // The failed file the operator was told of last; empty once it was written again.
    std::string m_toldFailedPath;
};

} // namespace vexlo
