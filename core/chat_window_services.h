#pragma once

// What the plug-in services need of the chat windows beyond the chat manager's present
// form: an incoming protocol message, a member's presence change, the protocols' state,
// and the open chat windows by their number. The conversations subsystem implements it
// with its chat manager and chat window registry and installs it; until one is installed
// a message is refused (and logged) and no chat window is known. Main thread.

#include <cstdint>
#include <string>

namespace vexlo {

// One chat message as a protocol delivers it.
struct ChatMessageRecord
{
    std::string senderKey;
    std::string groupId;
    std::string name;
    std::string text;
    std::string senderId; // the contact the message is from; empty when unknown
    std::string protocol;
    std::string protocolId; // the sender's address on the network
    std::string account;
    std::int32_t time = 0;
    std::int32_t type = 0;
};

class ChatWindowServices
{
public:
    virtual ~ChatWindowServices() = default;

    // Filters the message and opens or finds its chat window; true when it was accepted.
    virtual bool HandleIncomingMessage(const ChatMessageRecord& message) = 0;
    // A presence change of a contact or customer, for every chat window that has it as a
    // member (in that group, when one is given).
    virtual void NotifyMemberStatus(const std::string& memberId, const std::string& groupId,
                                    const std::string& network, int kind) = 0;
    // A protocol's state; with 6 every chat window refreshes itself.
    virtual void NotifyProtocolState(int state) = 0;
    // The chat window of that number: its protocol name and chat group id; false when
    // there is none.
    virtual bool FindChatWindow(int number, std::string* protocol, std::string* groupId) = 0;
    // The window of that number sends the text as if the operator had typed it; false when
    // there is none or the text did not go out.
    virtual bool SendText(int number, const std::string& text) = 0;
};

// The installed chat windows (borrowed; null removes them); null when none.
void SetChatWindowServices(ChatWindowServices* services);
ChatWindowServices* GetChatWindowServices();

} // namespace vexlo
