#include "conversations/chat_window_registry.h"

namespace vexlo {

ChatDlg* ChatWindowRegistry::Find(std::uint32_t key) const
{
    const auto it = m_windows.find(key);
    return it == m_windows.end() ? nullptr : it->second;
}

std::uint32_t ChatWindowRegistry::Add(ChatDlg* window)
{
    m_windows[++m_lastKey] = window;
    return m_lastKey;
}

void ChatWindowRegistry::Remove(std::uint32_t key)
{
    m_windows.erase(key);
}

ChatWindowRegistry& GetChatWindowRegistry()
{
    // Never freed: windows may still leave it while the program's statics go.
    static auto* registry = new ChatWindowRegistry;
    return *registry;
}

} // namespace vexlo
