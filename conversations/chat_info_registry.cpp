#include "conversations/chat_info_registry.h"

#include "core/program_log.h"

#include <algorithm>

namespace vexlo {

ChatInfoRegistry& ChatInfoRegistry::Instance()
{
    static ChatInfoRegistry registry;
    return registry;
}

void ChatInfoRegistry::ShowModeratedMessage(const Chat& chat)
{
    m_messages.push_back(chat);
}

void ChatInfoRegistry::AddMember(const std::string& chatId, const std::string& memberId)
{
    std::vector<std::string>& members = m_members[chatId];
    if (std::find(members.begin(), members.end(), memberId) == members.end())
        members.push_back(memberId);
}

void ChatInfoRegistry::RemoveMember(const std::string& memberKey, const std::string& chatId)
{
    const auto it = m_members.find(chatId);
    if (it != m_members.end())
        std::erase(it->second, memberKey);
}

void ChatInfoRegistry::OpenModeratedChat(const std::string& chatId, const std::string& answer)
{
    Log("Moderated chat %s: %s", chatId.c_str(), answer.c_str());
}

std::vector<std::string> ChatInfoRegistry::GetMembers(const std::string& chatId) const
{
    const auto it = m_members.find(chatId);
    return it == m_members.end() ? std::vector<std::string>() : it->second;
}

void ChatInfoRegistry::Clear()
{
    m_messages.clear();
    m_members.clear();
}

} // namespace vexlo
