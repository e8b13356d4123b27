#pragma once

// The conversation log as the contact services reach it: a contact's entry shows its
// presence again. Least form: the log's view comes with the conversations subsystem,
// which installs what refreshes an entry. Main thread.

#include <functional>
#include <string>

namespace vexlo {

class ConversationLog final
{
public:
    using EntryRefresher = std::function<void(const std::string& key)>;

    static ConversationLog& Instance();

    ConversationLog(const ConversationLog&) = delete;
    ConversationLog& operator=(const ConversationLog&) = delete;

    // Refreshes the view row of that contact; nothing without a view.
    void RefreshEntry(const std::string& key);
    // The view's refresher (empty removes it).
    void SetEntryRefresher(EntryRefresher refresher) { m_refresher = std::move(refresher); }

private:
    ConversationLog() = default;

    EntryRefresher m_refresher;
};

} // namespace vexlo
