/*
 * Passes the server handlers' events on to the chat manager, the moderated chat registry and the
 * support centre, all of them singletons fetched at the moment of the call. Many methods hand
 * their arguments straight through. The others settle something first: whether an offline message
 * is handled or queued, which code stands for a typing flag, whether a window still holds a group,
 * or whether there is a window to show a transcript in.
 */
#include "conversations/chats_port_impl.h"

#include "conversations/chat_dlg.h"
#include "conversations/chat_info_registry.h"
#include "conversations/chat_manager.h"
#include "conversations/support_ruzaru.h"
#include "server/chats_port.h"

#include <memory>
#include <utility>

namespace vexlo {

namespace {

// The chat manager takes typing as a number, so visitors' and colleagues' flags are both mapped
// here: true gives kTypingOn, false kTypingOff.
int TypingCode(bool typing)
{
    return typing ? ChatDlg::kTypingOn : ChatDlg::kTypingOff;
}

class ChatsPortImpl final : public ChatsPort
{
public:
    std::int64_t Now() const override { return ChatDlg::Now(); }
    std::string ResolveClientKey(const std::string& userId) const override
    {
        return Chats().ResolveClientKey(userId);
    }
    void HandleIncomingMessage(const Chat& chat) override { Chats().HandleIncomingMessage(chat); }
    void HandleVisitorMessage(const Chat& chat) override { Chats().HandleVisitorMessage(chat); }
    // Until the manager reports itself ready the message is queued instead of handled. The two
    // methods above make no such test and forward at once.
    void HandleOfflineMessage(const Chat& chat) override
    {
        ChatManager& chats = Chats();
        if (chats.IsReady())
            chats.HandleIncomingMessage(chat);
        else
            chats.QueueChat(chat);
    }

    void OpenChatWithMembers(const std::string& rizerodKey, const std::string& group,
                             bool privateChat, bool conference,
                             const std::vector<std::string>& memberIds) override
    {
        Chats().OpenChatWithMembers(rizerodKey, group, privateChat, conference, memberIds);
    }
    void OpenVisitorGroupChat(const std::string& joiningUser, const std::string& group,
                              const std::vector<std::string>& visitorIds,
                              const std::vector<std::string>& memberIds, bool details) override
    {
        Chats().OpenVisitorGroupChat(joiningUser, group, visitorIds, memberIds, details);
    }
    void OnClientLeft(const std::string& visitorId, bool inactivity) override
    {
        Chats().OnClientLeft(visitorId, inactivity);
    }
    void OnMemberLeft(const std::string& userId, const std::string& group) override
    {
        Chats().OnMemberLeft(userId, group);
    }
    void OnVisitorTyping(const std::string& visitorId, const std::string& group,
                         bool typing) override
    {
        Chats().OnTyping(visitorId, group, TypingCode(typing));
    }
    // A colleague's typing travels as a member status, its code in the same argument that carries
    // the kind of other statuses; a visitor's goes through OnTyping instead.
    void OnMemberTyping(const std::string& rizerodId, const std::string& group,
                        const std::string& protocol, bool typing) override
    {
        Chats().NotifyMemberStatus(rizerodId, group, protocol, TypingCode(typing));
    }
    void OnPrivateChatResult(bool privateChat, const std::string& group,
                             const std::string& userId) override
    {
        Chats().OnPrivateChatResult(privateChat, group, userId);
    }
    void OnChatSessionResult(const std::string& group, const std::string& sessionId) override
    {
        Chats().OnChatSessionResult(group, sessionId);
    }
    void OnTransferAnswer(const std::string& visitorId, const std::string& rizerodId,
                          bool accepted) override
    {
        Chats().OnTransferAnswer(visitorId, rizerodId, accepted, false);
    }
    void OnInviteAnswer(const std::string& userId, const std::string& group, bool accepted,
                        const std::string& name) override
    {
        Chats().OnInviteAnswer(userId, group, accepted, name);
    }
    bool HasVisitorGroupChat(const std::string& visitorId, const std::string& group) const override
    {
        // A window that has ended (its chat handed over) no longer holds the chat, whatever
        // group it still names.
        const ChatDlg* dlg = Chats().FindChat(visitorId);
        // The test for an empty group is needed because a window can be without a group: its empty
        // id would equal an empty argument, and the visitor would seem to be in a group chat. So a
        // visitor's active window with no group, asked about "", gives false.
        return dlg && dlg->IsActive() && !group.empty() && dlg->GetGroupId() == group;
    }
    void ActivateChat(const std::string& key) override { Chats().ActivateChat(key); }
    void OpenRizerodChat(const std::string& rizerodId, const std::string& protocol) override
    {
        Chats().OpenRizerodChat(rizerodId, protocol, true);
    }
    void ShowVisitorTranscript(const std::string& visitorId, const std::string& transcript) override
    {
        // When no window comes back the transcript is dropped and the caller is not told.
        if (ChatDlg* dlg = Chats().OpenVisitorChat(visitorId, false))
            dlg->ShowTranscript(transcript);
    }
    void ShowConferenceTranscript(const std::string& group, const std::string& transcript) override
    {
        // The flag is false here, while HandleConference::OnGroupCreated passes true when it opens
        // the window of a group just created.
        if (ChatDlg* dlg = Chats().OpenConferenceChat(group, false))
            dlg->ShowTranscript(transcript);
    }

    void SetConferenceRizerod(const std::string& rizerodId, const std::string& group) override
    {
        Chats().SetConferenceRizerod(rizerodId, group);
    }
    // RenameConference only sends the command and leaves the title as it is; this call is what
    // gives the manager a new one.
    void SetConferenceName(const std::string& group, const std::string& name, bool log) override
    {
        Chats().SetConferenceName(group, name, log);
    }
    void OnConference(const std::string& rizerodId, const std::string& group,
                      const std::string& startTime, const std::vector<std::string>& members,
                      const std::string& title, const std::string& historyKey) override
    {
        Chats().OnConference(rizerodId, group, startTime, members, title, historyKey);
    }
    // Only the group is passed, with nothing to say which request it answers. Calls must therefore
    // keep the order of the requests, or one conference's members would land in another's group.
    void OnGroupCreated(const std::string& group) override { Chats().OnGroupCreated(group); }

    void AddModeratedChat(const ModeratedChatTexts& texts) override
    {
        // Only the texts are filled in, the other fields keep their defaults, and ownership then
        // goes to the registry, so info must not be used after the call.
        auto info = std::make_unique<ChatInfo>();
        info->texts = texts;
        Moderated().AddChatInfo(std::move(info));
    }
    void OpenModeratedChat(const std::string& chatId, const std::string& result) override
    {
        Moderated().OpenModeratedChat(chatId, result);
    }
    void ShowModeratedMessage(const Chat& chat) override { Moderated().ShowModeratedMessage(chat); }
    void CloseModeratedChat(const std::string& chatId) override
    {
        Moderated().CloseModeratedChat(chatId);
    }
    void AddModeratedChatMember(const std::string& chatId, const std::string& memberId) override
    {
        Moderated().AddMember(chatId, memberId);
    }
    void RemoveModeratedChatMember(const std::string& chatId, const std::string& memberId) override
    {
        Moderated().RemoveMember(chatId, memberId);
    }

    // The properties come by value and are moved on, so a caller that is done with its own can
    // move them in without a copy.
    void UpdateSupportCustomer(const std::string& id, Props properties,
                               const BuddyPresence& presence) override
    {
        SupportRuzaru::Instance().UpdateCustomers(id, std::move(properties), presence);
    }

private:
    // Fetched on each call instead of kept as members, so building the port does not by itself
    // create the manager or the registry.
    static ChatManager& Chats() { return ChatManager::Instance(); }
    static ChatInfoRegistry& Moderated() { return ChatInfoRegistry::Instance(); }
};

} // namespace

// Built on the first call and shared by all callers, who must not free it.
ChatsPort& GetChatsPortImpl()
{
    static ChatsPortImpl chats;
    return chats;
}

} // namespace vexlo
