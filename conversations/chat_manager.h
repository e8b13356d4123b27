#pragma once

// The chat manager as the shell reaches it: the chats waiting to be opened and the chat
// groups of the open chat windows follow the connection state; main-window commands are
// offered to the chat frames first. Least form: the chat windows and frames come with the
// conversations subsystem, which registers them here. Main thread.

#include <functional>
#include <string>
#include <vector>

namespace vexlo {

class ChatManager final
{
public:
    // A chat frame as the manager sees it: whether it takes a main-window command.
    using CommandTarget = std::function<bool(int commandId)>;

    static ChatManager& Instance();

    ChatManager(const ChatManager&) = delete;
    ChatManager& operator=(const ChatManager&) = delete;

    // Connection-state code of the server link: 2 drops the queued chats; 3 and 4 clear the
    // chat group of every open chat.
    void OnProtocolState(int code);

    // A chat waiting to be opened (the chat group it belongs to).
    void QueueChat(const std::string& chatGroup) { m_queuedChats.push_back(chatGroup); }
    const std::vector<std::string>& GetQueuedChats() const { return m_queuedChats; }

    // The chat groups of the open chat windows, by window.
    void SetOpenChatGroups(std::vector<std::string> groups)
    {
        m_openChatGroups = std::move(groups);
    }
    const std::vector<std::string>& GetOpenChatGroups() const { return m_openChatGroups; }

    // Opens (or brings forward) a chat with a contact on a protocol ("MetaRizerod": the
    // contact on whichever network reaches it). Without the chat windows the request is
    // logged ("OpenRizerodChat: %s") and refused.
    bool OpenRizerodChat(const std::string& rizerodId, const std::string& protocol);
    // Opens and shows the chat window of a visitor, or of a conference (chat group). Without
    // the chat windows the request is logged ("OpenVisitorChat: %s", "OpenConferenceChat:
    // %s") and refused.
    bool OpenVisitorChat(const std::string& visitorId);
    // The name a chat shows for a partner: "Unknown user" for an empty id, the nick of a
    // known visitor, else the contact's display name.
    std::string GetClientName(const std::string& id) const;
    bool OpenConferenceChat(const std::string& chatGroup);

    // The visitor chats as the visitor handlers and the visitors store reach them. Without
    // the chat windows each is logged and changes nothing.
    // Opens the chat window of a visitor's chat group (the chat this operator took).
    bool OpenVisitorGroupChat(const std::string& visitorId, const std::string& chatGroup);
    // A line in a visitor's chat that the server did not send (the transfer notice).
    void HandleVisitorMessage(const std::string& visitorId, const std::string& chatGroup,
                              const std::string& text);
    // Brings the visitor's open chat window to the front.
    void ActivateChat(const std::string& visitorId);
    // The chat partner left its chat (closedByOperator: this operator ended it).
    void OnClientLeft(const std::string& clientId, bool closedByOperator);
    // The visitor changed: its chat window and conversation row show it again.
    void RefreshClientChat(const std::string& visitorId);

    // Offers a command (32838, 32839, 32847, 34359, 32962) to the active chat frame first,
    // then to the others; true when one took it.
    bool ForwardCommand(int commandId);
    // The chat frames, the active one first.
    void SetCommandTargets(std::vector<CommandTarget> targets) { m_targets = std::move(targets); }

private:
    ChatManager() = default;

    std::vector<std::string> m_queuedChats;
    std::vector<std::string> m_openChatGroups;
    std::vector<CommandTarget> m_targets;
};

} // namespace vexlo
