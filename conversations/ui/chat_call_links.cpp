#include "conversations/ui/chat_call_links.h"

#include "conversations/chat_manager.h"
#include "telephony/phone_manager.h"

namespace vexlo {

namespace {

// The phone's external SIP account.
constexpr int kCallOnExternalAccount = 2;

} // namespace

void ChatCallLinks::CallNumber(const std::string& number)
{
    // The number is a cell of a list: a contact's or visitor's field, anyone's text.
    CallPhoneNumberOrTell(number, kCallOnExternalAccount);
}

void ChatCallLinks::OpenChat(const std::string& id, const std::string& protocol)
{
    ChatManager::Instance().OpenRizerodChat(id, protocol);
}

ChatCallLinks& GetChatCallLinks()
{
    static ChatCallLinks links;
    return links;
}

} // namespace vexlo
