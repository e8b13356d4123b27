#pragma once

// The moderated chats of the signed-in account: one ChatInfo per chat, keyed by the chat
// id, with the chat's texts from the server ("VAZO0061R"), its room (ModeratedChat, made at
// the first successful join and kept for the process) and its members. It also knows the
// open list of chats (ModeratedChatsList, the "Moderated chats" dialog). The server's
// handlers feed it; the main window opens the list through it. The windows' side installs
// the makers of the list and of the rooms' windows; without them (the base tests) the list
// is not shown and rooms have no window. Main thread.

#include "conversations/chat.h"
#include "conversations/moderated_chat.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexlo {

// One moderated or public chat. Its twelve texts in record order: 0 kept, 1 the chat id,
// 2 kept, 3 chat start (a 14-digit time), 4 chat end, 5 title, 6 VIP text, 7 description,
// 8 web address, 9 to 11 kept.
struct ChatInfo
{
    std::array<std::string, 12> texts;
    // The room, none until the operator first joins the chat; not owned.
    ModeratedChat* window = nullptr;
    std::vector<std::string> members;

    const std::string& GetId() const { return texts[1]; }
    const std::string& GetStart() const { return texts[3]; }
    const std::string& GetEnd() const { return texts[4]; }
    const std::string& GetTitle() const { return texts[5]; }
    const std::string& GetVip() const { return texts[6]; }
    const std::string& GetDescription() const { return texts[7]; }
    const std::string& GetWebAddress() const { return texts[8]; }
};

// Decimal chat ids 0 to 1023 are moderated chats; any other id is a public one.
bool IsModeratedChatId(const std::string& chatId);

// The open list of chats as the registry drives it.
class ModeratedChatsList
{
public:
    virtual ~ModeratedChatsList() = default;
    // A row for the chat; a chat the list shows already has its row made again in place.
    virtual void AddRow(const ChatInfo& info) = 0;
    virtual void RemoveAllRows() = 0;
    // Columns and texts again (the language changed).
    virtual void RefreshTexts() = 0;
    // Restored, in front.
    virtual void Raise() = 0;
    // Destroys the window; it calls ChatInfoRegistry::ListClosed on its way.
    virtual void Destroy() = 0;
    // The owner of message boxes about the list.
    virtual void* GetHandle() = 0;
    // The server refused the join of the chat: the list may ask again.
    virtual void JoinRefused(const std::string& /*chatId*/) {}
    // The server's link ended: no join sent over it is answered; the list may ask again.
    virtual void JoinsUnanswered() {}
};

class ChatInfoRegistry final
{
public:
    using ListFactory = std::function<ModeratedChatsList*(void* parent)>;
    using ViewFactory = std::function<ModeratedChatView*(ModeratedChat& room)>;

    static ChatInfoRegistry& Instance();

    ChatInfoRegistry(const ChatInfoRegistry&) = delete;
    ChatInfoRegistry& operator=(const ChatInfoRegistry&) = delete;

    // Installed by the windows' side (null removes them).
    void SetListFactory(ListFactory factory) { m_listFactory = std::move(factory); }
    void SetViewFactory(ViewFactory factory) { m_viewFactory = std::move(factory); }

    // A chat's description arrived: it replaces an earlier record of the chat, taking over
    // its room and, when it has one, its members; it becomes a row of the open list (the
    // list shows a chat once).
    void AddChatInfo(std::unique_ptr<ChatInfo> info);
    // The server's answer to joining a chat as its moderator: "1" opens (or reopens) the
    // room and closes the list; anything else shows the rights message.
    void OpenModeratedChat(const std::string& chatId, const std::string& result);
    // A line for a room: false (the caller drops it) unless the room's window is active.
    bool ShowModeratedMessage(const Chat& chat);
    // The server ended the chat: its room goes inactive and its talk is closed; its members
    // left with it.
    void CloseModeratedChat(const std::string& chatId);
    // The server's link ended: the operator is in no room any more, and whoever leaves a room
    // meanwhile is never told. Every room forgets its members; a join reports them again. The
    // rooms' windows hide their "SSL connection" indicator. The list forgets the joins it
    // waits for.
    void OnLinkEnded();
    // The server's link signed in: the rooms' windows show their "SSL connection" indicator
    // again (OnLinkEnded hides it).
    void OnLinkSignedIn();
    // Opens the list (or raises the open one) and asks the server for the chats.
    void ShowModeratedChats(void* parent);
    // Empties the open list and sends "VAZO0061C" while the link is up.
    void RequestModeratedChats();
    void RefreshWindows();

    // A member joined a chat: resolved to a contact id (by the contact's own-network id) or
    // a known visitor's id; an id already among the chat's members is taken as it is. True
    // when the chat has a room.
    bool AddMember(const std::string& chatId, const std::string& memberId);
    // The member left; true when it was removed and the chat has a room.
    bool RemoveMember(const std::string& chatId, const std::string& memberId);
    // Appends the members of the chat; false for a missing output or an unknown chat.
    bool GetMembers(const std::string& chatId, std::vector<std::string>* members) const;

    const ChatInfo* Find(const std::string& chatId) const;
    ModeratedChatsList* GetList() const { return m_list; }
    // The list window is gone.
    void ListClosed(ModeratedChatsList* list);
    // Every record and room (tests; the process end).
    void Clear();

private:
    ChatInfoRegistry() = default;
    ~ChatInfoRegistry();

    // The chat's members go, and their rows in its room's participants list.
    void ForgetMembers(ChatInfo& info);
    void ShowSecurePanes(bool show);

    // The member id as the chat keeps it; empty when it is neither a known contact's
    // own-network id nor a known visitor.
    std::string ResolveMember(const ChatInfo& info, const std::string& memberId) const;
    ModeratedChat* MakeRoom(const std::string& chatId);

    ListFactory m_listFactory;
    ViewFactory m_viewFactory;
    ModeratedChatsList* m_list = nullptr;
    std::map<std::string, std::unique_ptr<ChatInfo>> m_records;
    std::map<std::string, std::unique_ptr<ModeratedChat>> m_rooms;
};

} // namespace vexlo
