#pragma once

// What the server's handlers need of the conversations: chat lines and chat groups for the
// chat manager, the older lines of a chat for its window, the moderated chats and the
// support centre's customers. The conversations implement it and the shell installs it at
// start-up (InstallModelPorts); until then a stand-in drops everything and knows no chat.
// Main thread.

#include "server/buddy_presence.h"
#include "server/chat.h"
#include "server/props.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlo {

// The twelve texts of a moderated or public chat in the server's record order (1 is the
// chat id).
using ModeratedChatTexts = std::array<std::string, 12>;

class ChatsPort
{
public:
    virtual ~ChatsPort() = default;

    // --- chat lines ---------------------------------------------------------------------

    // The chat windows' clock: local time in seconds since 1970.
    virtual std::int64_t Now() const = 0;
    // A known visitor's id, else the contact whose own-network id it is; empty when none.
    virtual std::string ResolveClientKey(const std::string& userId) const = 0;
    virtual void HandleIncomingMessage(const Chat& chat) = 0;
    virtual void HandleVisitorMessage(const Chat& chat) = 0;
    // An offline message: shown now, or kept until the end of the sign-in.
    virtual void HandleOfflineMessage(const Chat& chat) = 0;

    // --- chat groups and their members ----------------------------------------------------

    virtual void OpenChatWithMembers(const std::string& rizerodKey, const std::string& group,
                                     bool privateChat, bool conference,
                                     const std::vector<std::string>& memberIds) = 0;
    virtual void OpenVisitorGroupChat(const std::string& joiningUser, const std::string& group,
                                      const std::vector<std::string>& visitorIds,
                                      const std::vector<std::string>& memberIds, bool details) = 0;
    // True when the visitor's chat window is live on that chat group.
    virtual bool HasVisitorGroupChat(const std::string& visitorId,
                                     const std::string& group) const = 0;
    virtual void OnClientLeft(const std::string& visitorId, bool inactivity) = 0;
    virtual void OnMemberLeft(const std::string& userId, const std::string& group) = 0;
    // A visitor, or a contact on a network, started or stopped typing in a chat group.
    virtual void OnVisitorTyping(const std::string& visitorId, const std::string& group,
                                 bool typing) = 0;
    virtual void OnMemberTyping(const std::string& rizerodId, const std::string& group,
                                const std::string& protocol, bool typing) = 0;
    virtual void OnPrivateChatResult(bool privateChat, const std::string& group,
                                     const std::string& userId) = 0;
    virtual void OnChatSessionResult(const std::string& group, const std::string& sessionId) = 0;
    // A colleague's answer to handing over the visitor's chat.
    virtual void OnTransferAnswer(const std::string& visitorId, const std::string& rizerodId,
                                  bool accepted) = 0;
    // A colleague's answer to an invitation into a conference.
    virtual void OnInviteAnswer(const std::string& userId, const std::string& group, bool accepted,
                                const std::string& name) = 0;
    // Shows the window of a contact or visitor when there is one.
    virtual void ActivateChat(const std::string& key) = 0;
    // Opens (or shows) the chat with a contact on a network.
    virtual void OpenRizerodChat(const std::string& rizerodId, const std::string& protocol) = 0;
    // A chat's older lines ("-"-separated transcript) into its window, which is made hidden
    // when there is none.
    virtual void ShowVisitorTranscript(const std::string& visitorId,
                                       const std::string& transcript) = 0;
    virtual void ShowConferenceTranscript(const std::string& group,
                                          const std::string& transcript) = 0;

    // --- conferences ----------------------------------------------------------------------

    virtual void SetConferenceRizerod(const std::string& rizerodId, const std::string& group) = 0;
    virtual void SetConferenceName(const std::string& group, const std::string& name, bool log) = 0;
    // One conference that the server reported at sign-in.
    virtual void OnConference(const std::string& rizerodId, const std::string& group,
                              const std::string& startTime, const std::vector<std::string>& members,
                              const std::string& title, const std::string& historyKey) = 0;
    // The chat group asked for was created.
    virtual void OnGroupCreated(const std::string& group) = 0;

    // --- moderated chats ------------------------------------------------------------------

    // A chat's description arrived.
    virtual void AddModeratedChat(const ModeratedChatTexts& texts) = 0;
    // The server's answer to joining a chat as its moderator.
    virtual void OpenModeratedChat(const std::string& chatId, const std::string& result) = 0;
    virtual void ShowModeratedMessage(const Chat& chat) = 0;
    virtual void CloseModeratedChat(const std::string& chatId) = 0;
    virtual void AddModeratedChatMember(const std::string& chatId, const std::string& memberId) = 0;
    virtual void RemoveModeratedChatMember(const std::string& chatId,
                                           const std::string& memberId) = 0;

    // --- the support centre ---------------------------------------------------------------

    // One customer account with its presence on the own network.
    virtual void UpdateSupportCustomer(const std::string& id, Props properties,
                                       const BuddyPresence& presence) = 0;
};

// The installed conversations (borrowed, kept for the life of the process), or the stand-in.
ChatsPort& GetChatsPort();
void SetChatsPort(ChatsPort* chats);

} // namespace vexlo
