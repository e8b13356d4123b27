#pragma once

// The log of recent conversations, as the chat manager and the chat windows write it: one
// entry per conversation (a visitor's, a contact's or a conference's), renewed with each
// line. Least form: the entries are kept in memory in the order they were last touched;
// the stored file and the list that shows them come with the conversation log itself.
// Main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexlo {

class ConversationLog final
{
public:
    using EntryRefresher = std::function<void(const std::string& key)>;

    enum class Kind { Visitor, Rizerod, Conference };

    struct Entry
    {
        Kind kind = Kind::Rizerod;
        // The visitor id, contact id or chat group.
        std::string key;
        // The window title (visitor), the network (contact) or the conference name.
        std::string name;
        std::string message;
        std::int64_t time = 0;
    };

    static ConversationLog& Instance();

    ConversationLog(const ConversationLog&) = delete;
    ConversationLog& operator=(const ConversationLog&) = delete;

    void AddVisitorChat(const std::string& visitorId, const std::string& title, std::int64_t time,
                        const std::string& message);
    void AddChat(const std::string& rizerodId, const std::string& protocol, std::int64_t time,
                 const std::string& message);
    void AddConference(const std::string& group, const std::string& name, std::int64_t time,
                       const std::string& message);
    void RemoveVisitorEntry(const std::string& visitorId);
    void RemoveConferenceEntry(const std::string& group);
    // Moves a contact's entry to a new key (a temporary contact became a real one).
    void ReplaceRizerodId(const std::string& oldKey, const std::string& newKey);

    const Entry* FindEntry(Kind kind, const std::string& key) const;
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    void Clear() { m_entries.clear(); }

    // Refreshes the view row of that contact (its presence changed); nothing without a view.
    void RefreshEntry(const std::string& key);
    // The view's refresher (empty removes it).
    void SetEntryRefresher(EntryRefresher refresher) { m_refresher = std::move(refresher); }

private:
    ConversationLog() = default;
    void Touch(Entry entry);

    std::vector<Entry> m_entries; // the most recently touched first
    EntryRefresher m_refresher;
};

} // namespace vexlo
