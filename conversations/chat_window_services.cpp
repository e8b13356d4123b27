/*
 * Turns core's message records, status reports and window numbers into calls on the chat manager
 * and the chat windows. Messages and statuses go to the ChatManager singleton, while lookups and
 * sends find one window in the registry first. The one static object holds no state, so a call
 * acts on what the manager and the registry hold at that moment.
 */
#include "conversations/chat_window_services.h"

#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "conversations/chat_window_registry.h"

#include <ctime>

namespace vexlo {

namespace {

class ChatManagerServices final : public ChatWindowServices
{
public:
    bool HandleIncomingMessage(const ChatMessageRecord& message) override
    {
        Chat chat;
        chat.from = message.senderId;
        chat.group = message.groupId;
        chat.name = message.name;
        chat.text = message.text;
        chat.userId = message.protocolId;
        chat.protocol = message.protocol;
        chat.licence = message.account;
        // A network that gives no time: the message is as old as its arrival.
        chat.time = message.time > 0 ? message.time : static_cast<std::int64_t>(std::time(nullptr));
        chat.kind = message.type;
        return ChatManager::Instance().HandleIncomingMessage(chat);
    }

    void NotifyMemberStatus(const std::string& memberId, const std::string& groupId,
                            const std::string& network, int kind) override
    {
        ChatManager::Instance().NotifyMemberStatus(memberId, groupId, network, kind);
    }

    void NotifyProtocolState(int state) override
    {
        ChatManager::Instance().OnProtocolStatus(state);
    }

    // Either output may be null when the caller does not want it; for an unknown number both
    // strings are left as they were.
    bool FindChatWindow(int number, std::string* protocol, std::string* groupId) override
    {
        const ChatDlg* dlg = Find(number);
        if (!dlg)
            return false;
        if (protocol)
            *protocol = dlg->GetProtocol();
        if (groupId)
            *groupId = dlg->GetGroupId();
        return true;
    }

    bool SendText(int number, const std::string& text) override
    {
        ChatDlg* dlg = Find(number);
        return dlg && dlg->SendText(text);
    }

private:
    static ChatDlg* Find(int number)
    {
        // Registry keys are unsigned, so without the test -1 would look up key 4294967295. Zero
        // names no window either: the first key given out is 1.
        return number > 0 ? GetChatWindowRegistry().Find(static_cast<std::uint32_t>(number))
                          : nullptr;
    }
};

} // namespace

ChatWindowServices& GetChatWindowServicesImpl()
{
    static ChatManagerServices services;
    return services;
}

} // namespace vexlo
