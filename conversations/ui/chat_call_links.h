#pragma once

// The call links of the lists (AbstractList::OnCallLink): a number goes to the phone, a
// contact's chat opens in the chat windows. The shell installs it at start-up. Main thread.

#include "controls/abstract_list.h"

namespace vexlo {

class ChatCallLinks final : public CallLinkPort
{
public:
    // Calls on the phone's external SIP account.
    void CallNumber(const std::string& number) override;
    // ChatManager::OpenRizerodChat, shown.
    void OpenChat(const std::string& id, const std::string& protocol) override;
};

ChatCallLinks& GetChatCallLinks();

} // namespace vexlo
