#include "conversations/chat_manager.h"

#include "contacts/rizerod_store.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "visitors/visitors_manager.h"

namespace vexlo {

namespace {

constexpr std::uint32_t kUnknownUserTextId = 421;

} // namespace

ChatManager& ChatManager::Instance()
{
    static ChatManager manager;
    return manager;
}

void ChatManager::OnProtocolState(int code)
{
    if (code == 2) {
        m_queuedChats.clear();
    } else if (code == 3 || code == 4) {
        for (std::string& group : m_openChatGroups)
            group.clear();
    }
}

bool ChatManager::OpenRizerodChat(const std::string& rizerodId, const std::string& protocol)
{
    Log("OpenRizerodChat: %s (%s)", rizerodId.c_str(), protocol.c_str());
    return false;
}

bool ChatManager::OpenVisitorChat(const std::string& visitorId)
{
    Log("OpenVisitorChat: %s", visitorId.c_str());
    return false;
}

std::string ChatManager::GetClientName(const std::string& id) const
{
    if (id.empty())
        return LoadResString(kUnknownUserTextId);
    if (ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, false))
        return visitor->GetProperty("nick");
    return GetRizerodStore().GetDisplayName(id);
}

bool ChatManager::OpenConferenceChat(const std::string& chatGroup)
{
    Log("OpenConferenceChat: %s", chatGroup.c_str());
    return false;
}

bool ChatManager::OpenVisitorGroupChat(const std::string& visitorId, const std::string& chatGroup)
{
    Log("OpenVisitorGroupChat: %s (%s)", visitorId.c_str(), chatGroup.c_str());
    return false;
}

void ChatManager::HandleVisitorMessage(const std::string& visitorId, const std::string& chatGroup,
                                       const std::string& text)
{
    Log("HandleVisitorMessage: %s (%s): %s", visitorId.c_str(), chatGroup.c_str(), text.c_str());
}

void ChatManager::ActivateChat(const std::string& visitorId)
{
    Log("ActivateChat: %s", visitorId.c_str());
}

void ChatManager::OnClientLeft(const std::string&, bool) {}

void ChatManager::RefreshClientChat(const std::string&) {}

bool ChatManager::ForwardCommand(int commandId)
{
    // A copy: a frame that takes the command may close itself.
    const std::vector<CommandTarget> targets = m_targets;
    for (const CommandTarget& target : targets) {
        if (target && target(commandId))
            return true;
    }
    return false;
}

} // namespace vexlo
