#pragma once

// The moderated chats (chat groups of 1023 and below), as the chat handlers reach them.
// Least form: the lines, members and answers that arrive are kept for the moderated-chat
// windows, which come with the moderated chats themselves. Main thread.

#include "conversations/chat.h"

#include <map>
#include <string>
#include <vector>

namespace vexlo {

class ChatInfoRegistry final
{
public:
    static ChatInfoRegistry& Instance();

    ChatInfoRegistry(const ChatInfoRegistry&) = delete;
    ChatInfoRegistry& operator=(const ChatInfoRegistry&) = delete;

    // A line said in a moderated chat (or waiting in its queue).
    void ShowModeratedMessage(const Chat& chat);
    void AddMember(const std::string& chatId, const std::string& memberId);
    void RemoveMember(const std::string& memberKey, const std::string& chatId);
    // The server's answer to joining a moderated chat.
    void OpenModeratedChat(const std::string& chatId, const std::string& answer);

    const std::vector<Chat>& GetMessages() const { return m_messages; }
    std::vector<std::string> GetMembers(const std::string& chatId) const;
    void Clear();

private:
    ChatInfoRegistry() = default;

    std::vector<Chat> m_messages;
    std::map<std::string, std::vector<std::string>> m_members;
};

} // namespace vexlo
