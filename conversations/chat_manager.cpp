/*
 * Owns the chat windows and routes lines, joins, leaves and server answers to them. One-to-one and
 * visitor chats are kept by contact or visitor id, conferences by group id. An incoming line looks
 * for its conference first and then for its sender's window, which is made when missing; a visitor
 * group's line finds its window through the visitor remembered for that group. FindOrCreate
 * attaches a window to its frame, but a tab comes only when the chat is shown or a line arrives.
 * CloseAllChatWindows takes down frames, windows and these maps together, in that order.
 */
#include "conversations/chat_manager.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_frame.h"
#include "conversations/chat_info_registry.h"
#include "conversations/conversation_log.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "server/transfer_questions.h"
#include "visitors/visitors_manager.h"

#include <algorithm>
#include <set>

namespace vexlo {

namespace {

constexpr const char* kOwnNetwork = "ZENTRAVO";
constexpr std::uint32_t kOfflineText = 271;
constexpr std::uint32_t kAwayText = 272;
constexpr std::uint32_t kOnlineText = 392;
constexpr std::uint32_t kUnknownUserTextId = 421;
constexpr std::uint32_t kSupportNotAskedText = 61756;

Preferences& Settings()
{
    return GetSessionContext().settings;
}

// The marks set by SetRizerodInChat. HandleIncomingMessage reads them to let a temporary contact
// go on writing, and CloseAllChatWindows empties them.
std::set<std::string>& InChatRizerods()
{
    static std::set<std::string> ids;
    return ids;
}

// Properties by their field names, stored under the dictionary's keys; a name the
// dictionary lacks is kept under the name itself.
Props PropsByName(const RizerodStore& store,
                  std::initializer_list<std::pair<std::string, std::string>> values)
{
    Props props;
    for (const auto& [name, value] : values) {
        // A fresh Property for each name, so that a failed lookup cannot leave the key of the name
        // before it.
        Property field;
        const std::string key = store.FindPropertyByName(&field, name) ? field.key : name;
        props[key] = value;
    }
    return props;
}

} // namespace

void SetRizerodInChat(const std::string& rizerodId, bool on)
{
    if (on)
        InChatRizerods().insert(rizerodId);
    else
        InChatRizerods().erase(rizerodId);
}

bool IsRizerodInChat(const std::string& rizerodId)
{
    return InChatRizerods().count(rizerodId) > 0;
}

ChatManager& ChatManager::Instance()
{
    static ChatManager manager;
    return manager;
}

ChatManager::~ChatManager()
{
    ClearConferenceRequests();
    m_queuedChats.clear();
    // At exit the frames are gone with the windows' side already; the windows only forget
    // them.
    for (ChatDlg* dlg : GetAllChats()) {
        // The maps that own the windows are destroyed after this body, so by then no window holds
        // a frame or view pointer any more.
        dlg->DetachFromFrame();
        dlg->SetView(nullptr);
    }
}

// --- finding and opening --------------------------------------------------------------------

ChatDlg* ChatManager::FindChat(const std::string& key) const
{
    const auto it = m_chats.find(key);
    return it == m_chats.end() ? nullptr : it->second.get();
}

ChatDlg* ChatManager::FindGroupChat(const std::string& group) const
{
    // One-to-one lines carry an empty group and are passed in here unchecked; they must find no
    // conference.
    if (group.empty())
        return nullptr;
    const auto it = m_groupChats.find(group);
    return it == m_groupChats.end() ? nullptr : it->second.get();
}

std::string ChatManager::GetGroupVisitor(const std::string& group) const
{
    const auto it = m_groupVisitors.find(group);
    return it == m_groupVisitors.end() ? std::string() : it->second;
}

std::vector<ChatDlg*> ChatManager::GetAllChats() const
{
    // A snapshot of plain pointers, one-to-one chats first and conferences after them. The maps
    // keep ownership, so the pointers hold only until a window is erased from its map.
    std::vector<ChatDlg*> all;
    for (const auto& [key, dlg] : m_chats)
        all.push_back(dlg.get());
    for (const auto& [key, dlg] : m_groupChats)
        all.push_back(dlg.get());
    return all;
}

ChatFrame* ChatManager::GetOrCreateStackedFrame()
{
    // Made at the first need and then shared. Without an installed factory the pointer stays null,
    // and the next call tries again.
    if (!m_stackedFrame)
        m_stackedFrame = CreateChatFrame(true);
    return m_stackedFrame;
}

ChatDlg* ChatManager::FindOrCreate(std::map<std::string, std::unique_ptr<ChatDlg>>& windows,
                                   const std::string& key, bool* created)
{
    auto it = windows.find(key);
    *created = it == windows.end();
    if (*created) {
        it = windows.emplace(key, std::make_unique<ChatDlg>()).first;
        // A window of the group map is a conference from the start: its view, made as the
        // window is attached below, is a conference's, with the links to its older lines.
        if (&windows == &m_groupChats)
            it->second->SetConference(true);
    }
    ChatDlg* dlg = it->second.get();
    // This runs for a window found in the map too, so each opening follows the present
    // "ChatWindowStack" setting. A null frame leaves the window to a frame of its own.
    dlg->AttachToFrame(Settings().GetBoolSetting("ChatWindowStack") ? GetOrCreateStackedFrame()
                                                                    : nullptr);
    return dlg;
}

void ChatManager::AddTabIfMissing(ChatDlg* dlg)
{
    // A tab index below 0 means the window has no tab, so calling this for each new line adds a
    // tab only once.
    if (dlg->GetFrame() && dlg->GetTabIndex() < 0) {
        dlg->GetFrame()->AddTab(dlg);
        dlg->Refresh();
    }
}

void ChatManager::ShowChat(ChatDlg* dlg)
{
    // The order matters: the tab must exist before its index can be selected, and the frame must
    // be allowed to show, which is off for a new frame and after CloseAllChatWindows, before it is
    // activated. A window without a frame is only refreshed.
    if (ChatFrame* frame = dlg->GetFrame()) {
        AddTabIfMissing(dlg);
        frame->SelectTab(dlg->GetTabIndex());
        frame->SetMayShow(true);
        frame->ShowAndActivate();
    }
    dlg->Refresh();
}

ChatDlg* ChatManager::OpenVisitorChat(const std::string& visitorId, bool show)
{
    if (visitorId.empty())
        return nullptr;
    bool created = false;
    ChatDlg* dlg = FindOrCreate(m_chats, visitorId, &created);
    // With show off the window is just found or made. HandleVisitorMessage and
    // OpenVisitorGroupChat open it that way and then bind the visitor with flags of their own.
    if (show) {
        dlg->SetProtocol(visitorId, kOwnNetwork);
        dlg->BindVisitor(visitorId, false, created);
        ShowChat(dlg);
    }
    return dlg;
}

// Two separate reasons make a chat private, and both need the private chat right. The first is the
// operator's setting, for a known contact that is not shared. The second is the lack of the
// business chat right: then a shared or unknown contact's chat becomes private as well, even with
// the setting off.
void ChatManager::ApplyPrivateStartRules(ChatDlg* dlg, const std::string& rizerodId)
{
    const RightsManager& rights = GetRightsManager();
    const bool mayPrivate = rights.HasRight("APPLICATION_OBJ_PRIVATE_CHAT");
    const RizerodStore& store = GetRizerodStore();
    const Rizerod* contact = store.FindRizerod(rizerodId);
    if (Settings().GetBoolSetting("PrivateChatStart") && contact && !contact->IsShared() &&
        mayPrivate)
        dlg->SetPrivateChat();
    if (!rights.HasRight("APPLICATION_OBJ_BUSINESS_CHAT") && mayPrivate)
        dlg->SetPrivateChat();
}

ChatDlg* ChatManager::OpenRizerodChat(const std::string& rizerodId, const std::string& protocol,
                                      bool show)
{
    if (rizerodId.empty())
        return nullptr;
    const RizerodStore& store = GetRizerodStore();
    // A support contact gets no window here, so the result is null even when the request went out.
    // The send comes before the test of show: the request is tried either way, and show decides
    // only whether a failure is logged and shown to the operator.
    if (store.GetRizerodProperty(rizerodId, "type") == "support") {
        // The chat opens with the server's answer: a request that never went out (the link
        // is down) brings none, and the operator who asked for it would wait for nothing.
        if (!SendServerCommand(
                CmdNewSupportChat(store.GetRizerodProperty(rizerodId, "licence"),
                                  store.GetRizerodProperty(rizerodId, kOwnNetwork))) &&
            show) {
            Log("The chat with customer service was not asked for: not connected.");
            ShowMessageBoxById(kSupportNotAskedText, MB_OK, nullptr, kInformationHeadingId, true);
        }
        return nullptr;
    }
    bool created = false;
    ChatDlg* dlg = FindOrCreate(m_chats, rizerodId, &created);
    dlg->AddMember(rizerodId, false, false, true);
    dlg->SetProtocol(rizerodId, protocol);
    if (show) {
        // The start rules belong to a chat the operator opens. Callers that pass show as false get
        // the window without them and apply them when their case asks for it.
        ApplyPrivateStartRules(dlg, rizerodId);
        ShowChat(dlg);
    }
    return dlg;
}

ChatDlg* ChatManager::OpenConferenceChat(const std::string& group, bool show)
{
    if (group.empty())
        return nullptr;
    bool created = false;
    ChatDlg* dlg = FindOrCreate(m_groupChats, group, &created);
    dlg->SetConference(true);
    dlg->SetProtocolName(kOwnNetwork);
    // Set on each opening and not only for a new window: OnProtocolState empties the group ids of
    // all windows when the link ends, and this brings the id back.
    dlg->SetGroupId(group);
    if (show)
        ShowChat(dlg);
    return dlg;
}

void ChatManager::ActivateChat(const std::string& key)
{
    // Only one-to-one and visitor chats are searched; an unknown key does nothing, and no window
    // is made.
    if (ChatDlg* dlg = FindChat(key))
        ShowChat(dlg);
}

bool ChatManager::ShowVisitorChat(const std::string& visitorId)
{
    // Opening binds the chat to the visitor: an ended chat would take lines again that
    // reach nobody, and the visitor would be marked as on chat with this operator. The
    // window knows best that its chat ended: the visitor's state may still say chatting (the
    // leave came before the state, or the chat was handed to a colleague).
    const ChatDlg* dlg = FindChat(visitorId);
    const ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(visitorId, false);
    // A chat without a window counts as not ended, so a chatting visitor gets a new one. An ended
    // chat falls through to ActivateChat, which raises the window without binding it again.
    if ((!dlg || dlg->IsActive()) && visitor && visitor->GetState() == kVisitorChatting)
        return OpenVisitorChat(visitorId, true) != nullptr;
    ActivateChat(visitorId);
    // The pointer from the start of the method still answers correctly, because ActivateChat never
    // makes a window.
    return dlg != nullptr;
}

// --- routing --------------------------------------------------------------------------------

bool ChatManager::IsKnownConference(const std::string& group) const
{
    // One of three signs is enough: a stored title, a contact linked to the group, or a contact
    // whose "chat_group_id" is the group. The empty group is ruled out first, since it marks a
    // one-to-one line.
    return !group.empty() &&
           (!GetConferenceName(group).empty() || !FindConferenceRizerod(group).empty() ||
            !GetRizerodStore().FindRizerodByProperty("chat_group_id", group, true).empty());
}

// Takes a line through fixed stages: a banned sender is dropped, an unknown one becomes a
// temporary contact, the rules for temporary contacts are applied, then the window is found or
// made, and the line is logged and shown. False means that the line reached no window.
bool ChatManager::HandleIncomingMessage(const Chat& incoming)
{
    // Copied because the sender's key may be filled in below, and the later stages all go by it.
    Chat chat = incoming;
    RizerodStore& store = GetRizerodStore();
    if (!chat.from.empty() && store.GetRizerodProperty(chat.from, "state") == "banned") {
        Log("Message rejected due to banned contact.");
        return false;
    }
    if (chat.from.empty() && !chat.userId.empty()) {
        // The network prefix keeps equal ids apart: user "42" is stored as "42" on the own
        // network, but as "net:42" on a network called "net".
        const std::string key =
            chat.protocol == kOwnNetwork ? chat.userId : chat.protocol + ":" + chat.userId;
        // The new contact is of type "temporary", so the acceptance test below already applies to
        // its first line.
        store.InsertRizerod(key,
                            PropsByName(store, {{"name", chat.name},
                                                {chat.protocol, chat.userId},
                                                {"licence", chat.licence},
                                                {"type", "temporary"}}),
                            false);
        chat.from = key;
    }
    // The rules are for temporary contacts without an in-chat mark. Once SetRizerodInChat has
    // marked a stored contact, its further lines pass, whatever the settings say.
    if (store.GetRizerodProperty(chat.from, "type") == "temporary" &&
        (!store.HasRizerod(chat.from) || !IsRizerodInChat(chat.from))) {
        bool refused = false;
        if (chat.protocol == kOwnNetwork) {
            refused = Settings().GetBoolSetting("OnlyFriendsChat");
        } else if (!chat.protocol.empty()) {
            std::map<std::string, std::string> pairs;
            ParseKeyValueList(store.GetMyProperty("settings_" + chat.protocol), pairs, "&");
            // Strangers are let in only by an explicit "chatAnyone=1" in the network's settings; a
            // missing key reads as empty and refuses. A line that names no protocol is not tested
            // at all.
            refused = pairs["chatAnyone"] != "1";
        }
        if (refused) {
            Log("Message rejected due to chat with %s friends only.", chat.protocol.c_str());
            // A refused line still goes into the conversation log, though no window opens for it.
            ConversationLog::Instance().AddChat(chat.from, chat.protocol, chat.time, chat.text);
            return false;
        }
    }
    ChatDlg* dlg = FindGroupChat(chat.group);
    // A conference's line may come before its window (the conference known by its title, by
    // its contact, or kept in the contact list): it opens that window. In the sender's
    // one-to-one chat it would give that chat the conference's group, and the operator's
    // private replies there would go to everybody.
    if (!dlg && IsKnownConference(chat.group))
        dlg = OpenConferenceChat(chat.group, false);
    if (!dlg) {
        // Must be read before OpenRizerodChat, which makes the window. The start rules then apply
        // only to the line that opened the chat, so later lines do not change the mode the
        // operator works in.
        const bool existed = FindChat(chat.from) != nullptr;
        dlg = OpenRizerodChat(chat.from, kOwnNetwork, false);
        if (dlg && !existed && chat.protocol != kOwnNetwork)
            ApplyPrivateStartRules(dlg, chat.from);
    }
    if (!dlg)
        return false;
    if (dlg->IsConference()) {
        // The stored title comes first; a conference without one is logged under the title its
        // window lists.
        std::string name = GetConferenceName(chat.group);
        if (name.empty())
            name = dlg->GetListedTitle();
        ConversationLog::Instance().AddConference(chat.group, name, ChatDlg::Now(), chat.text);
    } else {
        ConversationLog::Instance().AddChat(chat.from, chat.protocol, chat.time, chat.text);
    }
    dlg->SetGroupId(chat.group);
    // A whisper is shown, but its sender does not become a member of the chat through it.
    if (chat.kind != Chat::kWhisper)
        dlg->AddMember(chat.from, false, true, true);
    dlg->AddIncomingMessage(chat);
    AddTabIfMissing(dlg);
    return true;
}

// A line from the visitor names its window by itself and records the group's visitor. A line from
// someone else in the group finds the window through that record: after visitor "v1" wrote in
// group "7", a colleague's line in "7" lands in the window of "v1".
bool ChatManager::HandleVisitorMessage(const Chat& chat)
{
    VisitorsManager& visitors = VisitorsManager::Instance();
    std::string key;
    if (ResourceRef<Visitor> visitor = visitors.FindVisitor(chat.from, false)) {
        key = chat.from;
        m_groupVisitors[chat.group] = key;
        visitor->SetProperty(chat.name, "nick");
        // A flag for one use, cleared before counting, so that only the first line after it was
        // set counts a chat.
        if (visitor->countNextChat) {
            visitor->countNextChat = false;
            Visitor::CountOne(visitor->chats);
            visitors.SetVisitorState(visitor->GetState(), key);
        }
        // A line that comes while an invitation is pending counts it twice, as an invitation and
        // as an accepted one. The flag is cleared so that later lines leave both numbers alone.
        if (visitor->invitationPending) {
            visitor->invitationPending = false;
            Visitor::CountOne(visitor->invitations);
            Visitor::CountOne(visitor->acceptedInvitations);
            visitors.SetVisitorState(visitor->GetState(), key);
        }
        if (visitor->GetState() != kVisitorChatting)
            visitors.SetVisitorState(visitor->GetState(), key);
    } else {
        // A group without a recorded visitor gives an empty key; OpenVisitorChat then returns null
        // and the line is reported as not taken.
        key = GetGroupVisitor(chat.group);
    }
    ChatDlg* dlg = OpenVisitorChat(key, false);
    if (!dlg)
        return false;
    dlg->SetGroupId(chat.group);
    dlg->BindVisitor(key, true, false);
    // The visitor's own line needs no member, as the window is bound to the visitor. Another
    // sender joins the members, except by a whisper.
    if (chat.from != key && chat.kind != Chat::kWhisper)
        dlg->AddMember(chat.from, true, true, true);
    dlg->AddIncomingMessage(chat);
    AddTabIfMissing(dlg);
    ConversationLog::Instance().AddVisitorChat(key, dlg->GetListedTitle(), chat.time, chat.text);
    return true;
}

void ChatManager::ReplayQueuedChats()
{
    m_ready = true;
    std::vector<Chat> queued;
    // The swap empties the queue before the first line is handled, so the loop runs over a list of
    // its own that changes to m_queuedChats cannot touch. The lines keep their order of arrival.
    queued.swap(m_queuedChats);
    for (Chat& chat : queued) {
        // The contact list was not loaded yet when the line arrived: its sender is known
        // now, and its line belongs in the sender's own chat.
        if (chat.from.empty())
            chat.from = ResolveClientKey(chat.userId);
        HandleIncomingMessage(chat);
    }
}

void ChatManager::OnProtocolState(int code)
{
    // Code 2 drops waiting requests and queued lines and clears m_ready, which ReplayQueuedChats
    // sets again. Codes 3 and 4 take the group ids from the windows but keep the windows open.
    // Code 5 reaches only the moderated rooms, and other codes change nothing.
    if (code == 2) {
        ClearConferenceRequests();
        m_queuedChats.clear();
        m_ready = false;
    } else if (code == 3 || code == 4) {
        for (ChatDlg* dlg : GetAllChats())
            dlg->SetGroupId({});
        // The moderated rooms went with the link as well.
        ChatInfoRegistry::Instance().OnLinkEnded();
    } else if (code == 5) {
        ChatInfoRegistry::Instance().OnLinkSignedIn();
    }
}

void ChatManager::OpenVisitorGroupChat(const std::string& joiningUser, const std::string& group,
                                       const std::vector<std::string>& visitorIds,
                                       const std::vector<std::string>& memberIds, bool details)
{
    std::string key;
    // A joining visitor decides the window. Otherwise each listed visitor overwrites the one
    // before, so {"v1", "v2"} opens the chat of "v2". An empty list leaves the key empty, and no
    // window opens.
    if (VisitorsManager::Instance().HasVisitor(joiningUser)) {
        key = joiningUser;
        m_groupVisitors[group] = key;
    } else {
        for (const std::string& visitorId : visitorIds) {
            m_groupVisitors[group] = visitorId;
            key = visitorId;
        }
    }
    ChatDlg* dlg = OpenVisitorChat(key, false);
    if (!dlg)
        return;
    dlg->BindVisitor(key, true, details);
    // The server may spell the own login with capitals the session does not have.
    if (IsCurrentOperatorId(joiningUser))
        dlg->OnOperatorJoined();
    dlg->SetGroupId(group);
    for (const std::string& member : memberIds)
        dlg->AddMember(member, true, true, true);
}

void ChatManager::OpenChatWithMembers(const std::string& rizerodKey, const std::string& group,
                                      bool privateChat, bool conference,
                                      const std::vector<std::string>& memberIds)
{
    // The group is the key of a conference, the contact that of a one-to-one chat. Null comes back
    // for an empty key and for a support contact, and the members are then ignored.
    ChatDlg* dlg = conference ? OpenConferenceChat(group, false)
                              : OpenRizerodChat(rizerodKey, kOwnNetwork, false);
    if (!dlg)
        return;
    for (const std::string& member : memberIds)
        dlg->AddMember(member, conference, false, true);
    dlg->Refresh();
    dlg->SetGroupId(group);
    dlg->OnPrivateChatChanged(privateChat, rizerodKey);
}

void ChatManager::OnClientLeft(const std::string& visitorId, bool inactivity)
{
    // Chats between operators have an empty GetRizerodId, so an empty visitor id would match them
    // below and end them.
    if (visitorId.empty())
        return;
    // A colleague's late answer must not hand over a chat that has ended.
    TransferQuestions::Instance().Forget(visitorId);
    for (const auto& [key, dlg] : m_chats) {
        // Either match is enough, the visitor the window is bound to or the key it is stored
        // under.
        if (dlg->GetRizerodId() == visitorId || key == visitorId)
            dlg->OnVisitorLeft(inactivity);
    }
}

bool ChatManager::OnMemberLeft(const std::string& userId, const std::string& group)
{
    const std::string key = ResolveClientKey(userId);
    if (!group.empty()) {
        // A conference window settles the matter even if the person was not among its members.
        // Only without one are the one-to-one windows searched.
        if (ChatDlg* dlg = FindGroupChat(group)) {
            dlg->RemoveMember(key, true);
            std::string name = GetConferenceName(group);
            if (name.empty())
                name = dlg->GetListedTitle();
            ConversationLog::Instance().AddConference(group, name, ChatDlg::Now(), {});
            return true;
        }
    }
    for (const auto& [chatKey, dlg] : m_chats) {
        // An empty group fits any chat. The search stops at the first window with the member, so
        // one leave changes one window.
        if (dlg->HasMember(key) && (group.empty() || dlg->GetGroupId() == group)) {
            dlg->RemoveMember(key, true);
            return true;
        }
    }
    return false;
}

void ChatManager::OnTyping(const std::string& visitorId, const std::string& group, int code)
{
    for (const auto& [key, dlg] : m_chats) {
        // The visitor must match in any case; the group narrows the choice only when the server
        // names one.
        if ((dlg->GetRizerodId() == visitorId || key == visitorId) &&
            (group.empty() || dlg->GetGroupId() == group))
            dlg->SetTyping(code, visitorId);
    }
}

void ChatManager::NotifyMemberStatus(const std::string& key, const std::string& group,
                                     const std::string& protocol, int code)
{
    for (ChatDlg* dlg : GetAllChats()) {
        // Unlike a leave, a status change goes to every window with the member, conferences
        // included, since it concerns the person and not one chat.
        if (dlg->HasMember(key) && (group.empty() || dlg->GetGroupId() == group))
            dlg->OnMemberStatus(protocol, key, code);
    }
}

void ChatManager::OnPrivateChatResult(bool privateChat, const std::string& group,
                                      const std::string& userId)
{
    const std::string contact = GetRizerodStore().FindRizerodByProperty(kOwnNetwork, userId, false);
    if (ChatDlg* dlg = FindGroupChat(group)) {
        dlg->OnPrivateChatChanged(privateChat, contact);
        return;
    }
    for (const auto& [key, dlg] : m_chats) {
        // Windows without a group hold an empty id, as all do after the link ended. Without the
        // first test an empty group in the answer would change the mode of all of them.
        if (!group.empty() && dlg->GetGroupId() == group)
            dlg->OnPrivateChatChanged(privateChat, contact);
    }
}

void ChatManager::OnChatSessionResult(const std::string& group, const std::string& sessionId)
{
    // A conference asks with its own group id, so the answer names that group.
    if (ChatDlg* dlg = FindGroupChat(group)) {
        dlg->ShowChatLink(sessionId);
        return;
    }
    for (const auto& [key, dlg] : m_chats) {
        if (!group.empty() && dlg->GetGroupId() == group)
            dlg->ShowChatLink(sessionId);
    }
}

int ChatManager::OnTransferAnswer(const std::string& key, const std::string& id, bool accepted,
                                  bool skill)
{
    ChatDlg* dlg = FindChat(key);
    // Returns 1 when a window took the answer and 0 when the chat has none; the answer never opens
    // a window.
    if (!dlg)
        return 0;
    dlg->OnTransferAnswer(id, accepted, skill);
    return 1;
}

bool ChatManager::ReplaceRizerodId(const std::string& oldKey, const std::string& newKey)
{
    // The log takes over the new key even when no window can be moved, so the result tells only
    // about the window.
    ConversationLog::Instance().ReplaceRizerodId(oldKey, newKey);
    const auto it = m_chats.find(oldKey);
    // A window under the new key must stop the move: emplace does not replace an entry, and the
    // window taken from the old key would be destroyed.
    if (it == m_chats.end() || oldKey == newKey || m_chats.count(newKey) > 0)
        return false;
    // Ownership leaves the map before the entry is erased, so the window with its lines lives on.
    // The plain pointer is taken before the second move, which leaves dlg empty.
    std::unique_ptr<ChatDlg> dlg = std::move(it->second);
    m_chats.erase(it);
    ChatDlg* moved = dlg.get();
    m_chats.emplace(newKey, std::move(dlg));
    moved->RemoveMember(oldKey, false);
    moved->AddMember(newKey, false, false, true);
    moved->Refresh();
    return true;
}

bool ChatManager::RefreshClientChat(const std::string& key)
{
    ChatDlg* dlg = FindChat(key);
    if (!dlg)
        return false;
    dlg->Refresh();
    return true;
}

// --- names ----------------------------------------------------------------------------------

std::string ChatManager::ResolveClientKey(const std::string& userId) const
{
    if (userId.empty())
        return {};
    // A visitor's id is its own key, so it is returned unchanged; other ids are looked up as
    // own-network ids of contacts.
    if (VisitorsManager::Instance().HasVisitor(userId))
        return userId;
    return GetRizerodStore().FindRizerodByProperty(kOwnNetwork, userId, true);
}

std::string ChatManager::GetClientName(const std::string& key) const
{
    if (key.empty())
        return LoadResString(kUnknownUserTextId);
    if (ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(key, false))
        return visitor->GetProperty("nick");
    return GetRizerodStore().GetDisplayName(key);
}

std::string ChatManager::GetClientStatusText(const std::string& key) const
{
    if (key.empty())
        return {};
    // A visitor counts as online only while chatting; any other state reads as offline, and there
    // is no away for visitors.
    if (ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(key, false))
        return LoadResString(visitor->GetState() == kVisitorChatting ? kOnlineText : kOfflineText);
    switch (GetRizerodStore().GetRizerodStatus(key)) {
    // Free for chat and free for call are available too.
    case 5:
    case 10:
    case 11:
        return LoadResString(kOnlineText);
    case 7:
        return LoadResString(kAwayText);
    default:
        return LoadResString(kOfflineText);
    }
}

// --- conferences ----------------------------------------------------------------------------

void ChatManager::SetConferenceName(const std::string& group, const std::string& name, bool log)
{
    if (group.empty())
        return;
    // Kept even when the conference has no window yet: IsKnownConference goes by this name, so a
    // line that comes first can still open the right window.
    m_conferenceNames[group] = name;
    if (ChatDlg* dlg = FindGroupChat(group)) {
        dlg->Refresh();
        if (log)
            ConversationLog::Instance().AddConference(group, name, ChatDlg::Now(), {});
    }
}

std::string ChatManager::GetConferenceName(const std::string& group) const
{
    if (group.empty())
        return {};
    const auto it = m_conferenceNames.find(group);
    return it == m_conferenceNames.end() ? std::string() : it->second;
}

void ChatManager::SetConferenceRizerod(const std::string& rizerodId, const std::string& group)
{
    // The map goes from contact to group, so setting a contact again moves it to the new group.
    // Empty ids are kept out, because an empty group would match searches for no group.
    if (!rizerodId.empty() && !group.empty())
        m_conferenceRizerods[rizerodId] = group;
}

std::string ChatManager::FindConferenceRizerod(const std::string& group) const
{
    // A search by value, as the map is keyed by contact. If several contacts have the same group,
    // the one with the lowest id is returned.
    for (const auto& [id, conferenceGroup] : m_conferenceRizerods) {
        if (conferenceGroup == group)
            return id;
    }
    return {};
}

std::string ChatManager::GetConferenceRizerodGroup(const std::string& rizerodId) const
{
    const auto it = m_conferenceRizerods.find(rizerodId);
    return it == m_conferenceRizerods.end() ? std::string() : it->second;
}

void ChatManager::OnConference(const std::string& rizerodId, const std::string& group,
                               const std::string& startTime,
                               const std::vector<std::string>& members, const std::string& title,
                               const std::string& historyKey)
{
    if (group.empty())
        return;
    // An empty title leaves a name learned earlier in place.
    if (!title.empty())
        SetConferenceName(group, title, false);
    SetConferenceRizerod(rizerodId, group);
    ChatDlg* dlg = OpenConferenceChat(group, false);
    if (!dlg)
        return;
    // Pictures are fetched for small conferences only.
    for (const std::string& member : members)
        dlg->AddMember(member, false, false, members.size() <= 3);
    if (!historyKey.empty())
        dlg->SetHistoryStart(historyKey);
    dlg->Refresh();
    std::int64_t start = 0;
    // A start time that cannot be parsed is replaced by the present time, so the log entry always
    // has one.
    if (!ParseTimestamp(startTime, start, true))
        start = ChatDlg::Now();
    ConversationLog::Instance().AddConference(group, title.empty() ? dlg->GetListedTitle() : title,
                                              start, {});
    // Asked for last, when the window exists and knows its history start, so the older lines have
    // a place to go.
    if (!historyKey.empty())
        SendServerCommand(CmdGetConferenceHistory(group, historyKey, {}));
}

bool ChatManager::QueueConferenceRequest(std::unique_ptr<NewGroupHandler> request,
                                         const std::string& name)
{
    // Sent before the request is queued: answers are matched to requests by order alone, so a
    // request whose command never went out would take the group meant for the next one. A null
    // request sends nothing.
    if (!request || !SendServerCommand(CmdCreateGroup(name)))
        return false;
    std::lock_guard lock(m_mutex);
    m_conferenceRequests.push_back(std::move(request));
    return true;
}

void ChatManager::OnGroupCreated(const std::string& group)
{
    std::unique_ptr<NewGroupHandler> request;
    {
        // The lock ends with this block, so the handler runs without it and may queue another
        // request. The oldest request gets the answer: after A and B were queued, the first group
        // goes to A.
        std::lock_guard lock(m_mutex);
        if (m_conferenceRequests.empty())
            return;
        request = std::move(m_conferenceRequests.front());
        m_conferenceRequests.pop_front();
    }
    request->OnGroupCreated(group);
}

void ChatManager::ClearConferenceRequests()
{
    std::lock_guard lock(m_mutex);
    m_conferenceRequests.clear();
}

std::size_t ChatManager::GetConferenceRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_conferenceRequests.size();
}

// --- passes ---------------------------------------------------------------------------------

void ChatManager::StackChatWindows(bool on)
{
    // Read before the new value is stored, because the old mode decides how a showing window is
    // recognised below: by its tab in the shared frame, by its visibility in a frame of its own.
    const bool wasStacked = Settings().GetBoolSetting("ChatWindowStack");
    Settings().SetIntSetting("ChatWindowStack", on ? 1 : 0, true);
    // Which windows show is read for all of them first: the first window to leave the
    // shared frame takes every tab of it away.
    const std::vector<ChatDlg*> chats = GetAllChats();
    std::vector<bool> showing;
    for (ChatDlg* dlg : chats) {
        if (wasStacked) {
            showing.push_back(dlg->GetTabIndex() >= 0);
        } else {
            showing.push_back(dlg->GetView() && dlg->GetView()->IsVisible());
        }
    }
    for (std::size_t i = 0; i < chats.size(); ++i) {
        chats[i]->AttachToFrame(on ? GetOrCreateStackedFrame() : nullptr);
        // Only chats that were showing are shown again; the others change frames and stay out of
        // sight.
        if (showing[i])
            ShowChat(chats[i]);
    }
}

bool ChatManager::ForwardCommand(int commandId)
{
    // The first taker ends the search: the shared frame, then the frames of single windows, then
    // the registered targets. The loop skips the shared frame, which would else be asked again for
    // each window in it.
    if (m_stackedFrame && m_stackedFrame->HandleForwardedCommand(commandId))
        return true;
    for (ChatDlg* dlg : GetAllChats()) {
        ChatFrame* frame = dlg->GetFrame();
        if (frame && frame != m_stackedFrame && frame->HandleForwardedCommand(commandId))
            return true;
    }
    // A copy: a target that takes the command may close itself.
    const std::vector<CommandTarget> targets = m_targets;
    for (const CommandTarget& target : targets) {
        if (target && target(commandId))
            return true;
    }
    return false;
}

void ChatManager::UpdateAllChatBars()
{
    for (ChatDlg* dlg : GetAllChats())
        dlg->UpdateChatBar();
}

void ChatManager::RefreshAllChatWindows()
{
    for (ChatDlg* dlg : GetAllChats()) {
        // A shared frame comes up once for each window in it. A window without a frame is still
        // refreshed.
        if (ChatFrame* frame = dlg->GetFrame()) {
            frame->LoadMenuBar();
            frame->Redraw();
        }
        dlg->Refresh();
    }
}

void ChatManager::RedrawAllChatWindows()
{
    for (ChatDlg* dlg : GetAllChats()) {
        if (ChatFrame* frame = dlg->GetFrame()) {
            frame->Redraw();
            frame->ApplyTheme();
        }
    }
}

void ChatManager::ApplyThemeToAll()
{
    for (ChatDlg* dlg : GetAllChats()) {
        // View, chat bar and frame are handled separately, so a window that lacks a view or a
        // frame still gets the rest.
        if (ChatDlgView* view = dlg->GetView())
            view->RefreshProfile();
        dlg->UpdateChatBar();
        if (ChatFrame* frame = dlg->GetFrame())
            frame->ApplyTheme();
    }
}

void ChatManager::ApplyChatFontToAll()
{
    for (ChatDlg* dlg : GetAllChats()) {
        if (ChatDlgView* view = dlg->GetView())
            view->ApplyChatFont();
    }
}

void ChatManager::OnProtocolStatus(int code)
{
    if (code != 6)
        return;
    for (ChatDlg* dlg : GetAllChats())
        dlg->Refresh();
}

void ChatManager::CloseAllChatWindows()
{
    if (m_stackedFrame) {
        m_stackedFrame->SetMayShow(false);
        m_stackedFrame->Hide();
    }
    // Windows in frames of their own go with their frames; a window left on screen would
    // show the next line a second time beside the new one.
    for (ChatDlg* dlg : GetAllChats()) {
        ChatFrame* frame = dlg->GetFrame();
        if (frame && frame != m_stackedFrame) {
            // Detached first, because Destroy ends the frame object itself and the window would
            // keep a pointer to it.
            dlg->DetachFromFrame();
            frame->Destroy();
        }
    }
    if (m_stackedFrame) {
        ChatFrame* stacked = m_stackedFrame;
        // The member is cleared while the local copy serves the comparison, so nothing called from
        // here on can reach the frame through the manager. Every window is detached before the
        // frame is destroyed.
        m_stackedFrame = nullptr;
        for (ChatDlg* dlg : GetAllChats()) {
            if (dlg->GetFrame() == stacked)
                dlg->DetachFromFrame();
        }
        stacked->Destroy();
    }
    // The windows go only after their frames, when no frame has a tab for them any more.
    m_chats.clear();
    m_groupChats.clear();
    // Which visitor a chat group belonged to: the next session's server numbers its groups
    // anew, and a colleague's line in a group of the same number would open a window for the
    // ended session's visitor. Kept, the map would also grow by every visitor of the day.
    m_groupVisitors.clear();
    // With the groups numbered anew, a leftover title or contact link would make IsKnownConference
    // take a new group for a conference of the ended session.
    m_conferenceNames.clear();
    m_conferenceRizerods.clear();
    // A colleague's late "yes" to a question of the ended session would hand over the next
    // session's chat or call with the same visitor, which nobody there offered.
    TransferQuestions::Instance().Clear();
    // The temporary contacts go with the session's contacts, and their marks with them.
    InChatRizerods().clear();
}

} // namespace vexlo
