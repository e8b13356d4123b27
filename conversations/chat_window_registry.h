#pragma once

// The chat window registry: every chat window whose window exists, by a number that plug-ins
// use to name it. A window enters when its window is made and leaves when it is gone; keys
// are never given out twice in a run, so a plug-in holding the key of a window that is gone
// never reaches a newer one. The registry does not own the windows. Main thread.

#include <cstdint>
#include <map>

namespace vexlo {

class ChatDlg;

class ChatWindowRegistry final
{
public:
    ChatWindowRegistry() = default;
    ChatWindowRegistry(const ChatWindowRegistry&) = delete;
    ChatWindowRegistry& operator=(const ChatWindowRegistry&) = delete;

    // The window under the key; null for an unknown key.
    ChatDlg* Find(std::uint32_t key) const;
    // Enters the window under a new key and answers it.
    std::uint32_t Add(ChatDlg* window);
    void Remove(std::uint32_t key);

private:
    std::map<std::uint32_t, ChatDlg*> m_windows;
    std::uint32_t m_lastKey = 0;
};

// The single registry, built on first use.
ChatWindowRegistry& GetChatWindowRegistry();

} // namespace vexlo
