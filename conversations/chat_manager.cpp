#include "conversations/chat_manager.h"

#include "core/program_log.h"

namespace vexlo {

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
