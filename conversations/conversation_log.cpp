#include "conversations/conversation_log.h"

#include <algorithm>

namespace vexlo {

ConversationLog& ConversationLog::Instance()
{
    static ConversationLog log;
    return log;
}

void ConversationLog::RefreshEntry(const std::string& key)
{
    if (m_refresher)
        m_refresher(key);
}

void ConversationLog::Touch(Entry entry)
{
    const auto same = [&](const Entry& e) { return e.kind == entry.kind && e.key == entry.key; };
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), same), m_entries.end());
    m_entries.insert(m_entries.begin(), std::move(entry));
}

void ConversationLog::AddVisitorChat(const std::string& visitorId, const std::string& title,
                                     std::int64_t time, const std::string& message)
{
    if (!visitorId.empty())
        Touch({Kind::Visitor, visitorId, title, message, time});
}

void ConversationLog::AddChat(const std::string& rizerodId, const std::string& protocol,
                              std::int64_t time, const std::string& message)
{
    if (!rizerodId.empty())
        Touch({Kind::Rizerod, rizerodId, protocol, message, time});
}

void ConversationLog::AddConference(const std::string& group, const std::string& name,
                                    std::int64_t time, const std::string& message)
{
    if (!group.empty())
        Touch({Kind::Conference, group, name, message, time});
}

void ConversationLog::RemoveVisitorEntry(const std::string& visitorId)
{
    std::erase_if(m_entries,
                  [&](const Entry& e) { return e.kind == Kind::Visitor && e.key == visitorId; });
}

void ConversationLog::RemoveConferenceEntry(const std::string& group)
{
    std::erase_if(m_entries,
                  [&](const Entry& e) { return e.kind == Kind::Conference && e.key == group; });
}

void ConversationLog::ReplaceRizerodId(const std::string& oldKey, const std::string& newKey)
{
    for (Entry& entry : m_entries) {
        if (entry.kind == Kind::Rizerod && entry.key == oldKey)
            entry.key = newKey;
    }
}

const ConversationLog::Entry* ConversationLog::FindEntry(Kind kind, const std::string& key) const
{
    for (const Entry& entry : m_entries) {
        if (entry.kind == kind && entry.key == key)
            return &entry;
    }
    return nullptr;
}

} // namespace vexlo
