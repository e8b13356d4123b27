#include "server/chats_port.h"

#include <ctime>

namespace vexlo {

namespace {

// Without the conversations no chat exists: lines are dropped and nothing opens.
class NoChats final : public ChatsPort
{
public:
    // Real time even here, because handlers stamp a Chat before handing it over.
    std::int64_t Now() const override { return static_cast<std::int64_t>(std::time(nullptr)); }
    // An empty key means neither contact nor visitor; RemoveFromGroupHandler then falls back to
    // the member's own id.
    std::string ResolveClientKey(const std::string&) const override { return {}; }
    void HandleIncomingMessage(const Chat&) override {}
    void HandleVisitorMessage(const Chat&) override {}
    void HandleOfflineMessage(const Chat&) override {}
    void OpenChatWithMembers(const std::string&, const std::string&, bool, bool,
                             const std::vector<std::string>&) override
    {
    }
    void OpenVisitorGroupChat(const std::string&, const std::string&,
                              const std::vector<std::string>&, const std::vector<std::string>&,
                              bool) override
    {
    }
    void OnClientLeft(const std::string&, bool) override {}
    void OnMemberLeft(const std::string&, const std::string&) override {}
    void OnVisitorTyping(const std::string&, const std::string&, bool) override {}
    void OnMemberTyping(const std::string&, const std::string&, const std::string&, bool) override
    {
    }
    void OnPrivateChatResult(bool, const std::string&, const std::string&) override {}
    void OnChatSessionResult(const std::string&, const std::string&) override {}
    void OnTransferAnswer(const std::string&, const std::string&, bool) override {}
    void OnInviteAnswer(const std::string&, const std::string&, bool, const std::string&) override
    {
    }
    bool HasVisitorGroupChat(const std::string&, const std::string&) const override
    {
        return false;
    }
    void ActivateChat(const std::string&) override {}
    void OpenRizerodChat(const std::string&, const std::string&) override {}
    void ShowVisitorTranscript(const std::string&, const std::string&) override {}
    void ShowConferenceTranscript(const std::string&, const std::string&) override {}
    void SetConferenceRizerod(const std::string&, const std::string&) override {}
    void SetConferenceName(const std::string&, const std::string&, bool) override {}
    void OnConference(const std::string&, const std::string&, const std::string&,
                      const std::vector<std::string>&, const std::string&,
                      const std::string&) override
    {
    }
    void OnGroupCreated(const std::string&) override {}
    void AddModeratedChat(const ModeratedChatTexts&) override {}
    void OpenModeratedChat(const std::string&, const std::string&) override {}
    void ShowModeratedMessage(const Chat&) override {}
    void CloseModeratedChat(const std::string&) override {}
    void AddModeratedChatMember(const std::string&, const std::string&) override {}
    void RemoveModeratedChatMember(const std::string&, const std::string&) override {}
    void UpdateSupportCustomer(const std::string&, Props, const BuddyPresence&) override {}
};

NoChats g_standIn;
ChatsPort* g_chats = nullptr; // main thread

} // namespace

ChatsPort& GetChatsPort()
{
    // The pointer is read on each call, so a reference kept from before SetChatsPort still names
    // the earlier object; the chat handlers fetch it anew for each message.
    return g_chats ? *g_chats : g_standIn;
}

void SetChatsPort(ChatsPort* chats)
{
    g_chats = chats;
}

} // namespace vexlo
