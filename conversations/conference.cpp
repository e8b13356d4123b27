#include "conversations/conference.h"

#include "contacts/rizerod_store.h"
#include "conversations/chat_commands.h"
#include "conversations/chat_dlg.h"
#include "conversations/conversation_log.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/commands.h"
#include "server/session_context.h"

#include <algorithm>
#include <set>

namespace vexlo {

namespace {

constexpr const char* kOwnNetwork = "ZENTRAVO";
constexpr std::uint32_t kConferenceCaption = 35159;
constexpr std::uint32_t kInviteText = 34900;
constexpr std::uint32_t kConferenceTitleLabel = 35471;
constexpr std::uint32_t kRefusedText = 279;
constexpr std::uint32_t kConferenceHeading = 499;
constexpr std::uint32_t kLeftOutText = 61452;
// "The conference title could not be changed: you are not connected to the server. ..."
constexpr std::uint32_t kTitleNotChangedText = 61643;
// "Nobody was invited ...: you are not connected to the server. ..."
constexpr std::uint32_t kNotInvitedText = 61551;
// "This chat has ended: nobody can be added to it, ..."
constexpr std::uint32_t kChatEndedText = 61549;
// "Nobody was added: this conference is no longer open for you on the server ..."
constexpr std::uint32_t kConferenceWithoutGroupText = 61594;
// "Nobody was added: the server has not given this chat its group yet, ..."
constexpr std::uint32_t kVisitorChatWithoutGroupText = 61596;

ConferenceDialogs* g_dialogs = nullptr;

bool Contains(const std::vector<std::string>& list, const std::string& id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

std::string UserIdOf(const std::string& contact)
{
    return GetRizerodStore().GetRizerodProperty(contact, kOwnNetwork);
}

// The colleagues chosen beyond the conference's limit were not invited: the operator is told.
void TellLeftOut(std::size_t leftOut, QWidget* parent)
{
    if (leftOut == 0)
        return;
    ShowMessageBox(FormatResString2(kLeftOutText, std::to_string(kMaxConferenceMembers),
                                    std::to_string(leftOut)),
                   MB_OK, parent, kConferenceHeading);
}

} // namespace

void SetConferenceDialogs(ConferenceDialogs* dialogs)
{
    g_dialogs = dialogs;
}

ConferenceDialogs* GetConferenceDialogs()
{
    return g_dialogs;
}

void HandleConference::OnGroupCreated(const std::string& group)
{
    if (m_members.empty())
        return;
    ChatManager& chats = ChatManager::Instance();
    chats.SetConferenceName(group, m_name, false);
    ChatDlg* dlg = chats.OpenConferenceChat(group, true);
    const RizerodStore& store = GetRizerodStore();
    const bool fetchPictures = m_members.size() <= 3;
    std::string memberText;
    for (const std::string& userId : m_members) {
        if (userId.empty())
            continue;
        memberText += userId + ";";
        const std::string contact = store.FindRizerodByProperty(kOwnNetwork, userId, false);
        if (dlg && !contact.empty())
            dlg->AddMember(contact, false, false, fetchPictures);
    }
    SendServerCommand(CmdAttachToGroup(group, memberText, false));
    std::string name = m_name;
    if (dlg) {
        dlg->Refresh();
        if (name.empty())
            name = dlg->GetListedTitle();
    }
    ConversationLog::Instance().AddConference(group, name, ChatDlg::Now(), {});
}

bool ChatManager::StartConference(const std::string& group,
                                  const std::vector<std::string>& currentMembers,
                                  const std::vector<std::string>& preselected, QWidget* parent)
{
    if (!g_dialogs)
        return false;
    RizerodStore& store = GetRizerodStore();
    MembersChoice choice;
    choice.network = kOwnNetwork;
    choice.caption = LoadResString(kConferenceCaption);
    choice.okText = LoadResString(kInviteText);
    choice.title = GetConferenceName(group);
    for (const std::string& id : store.GetRizerodsWithProperty(kOwnNetwork, store.GetMyId())) {
        if (!Contains(currentMembers, id))
            choice.candidates.push_back(id);
    }
    for (const std::string& id : preselected) {
        if (Contains(choice.candidates, id) && !Contains(choice.members, id)) {
            std::erase(choice.candidates, id);
            choice.members.push_back(id);
        }
    }
    // The chat whose group takes the colleagues. It may end while they are chosen (the
    // visitor leaves, the chat is handed over, its last colleague leaves): those chosen would
    // be pulled into a group where nobody waits for them.
    const ChatDlg* chat = FindGroupChat(group);
    if (!chat && !group.empty()) {
        for (const auto& [key, dlg] : m_chats) {
            if (dlg->GetGroupId() == group) {
                chat = dlg.get();
                break;
            }
        }
    }
    if (!g_dialogs->ChooseMembers(choice, parent))
        return false;
    std::string target = group;
    if (chat) {
        const std::vector<ChatDlg*> open = GetAllChats();
        const bool stillOpen = std::find(open.begin(), open.end(), chat) != open.end();
        if (!stillOpen || !chat->IsActive()) {
            Log("Nobody was invited: the chat ended while the colleagues were chosen.");
            ShowMessageBoxById(kChatEndedText, MB_OK, stillOpen ? parent : nullptr,
                               kConferenceHeading);
            return false;
        }
        // The link may have dropped meanwhile and taken the chat's group with it: the old
        // group holds nobody who waits for the colleagues. A chat that has its group again,
        // or another one, takes them into the group it has now.
        target = chat->GetGroupId();
        if (target.empty()) {
            Log("Nobody was invited: the chat lost its group while the colleagues were chosen.");
            ShowMessageBoxById(chat->GetRizerodId().empty() ? kConferenceWithoutGroupText
                                                            : kVisitorChatWithoutGroupText,
                               MB_OK, parent, kConferenceHeading, true);
            return false;
        }
    }

    if (!target.empty()) {
        if (choice.title != GetConferenceName(target))
            SendServerCommand(CmdSetConferenceName(target, choice.title));
        // Colleagues beyond the limit are left out.
        std::size_t count = currentMembers.size();
        std::size_t invited = 0;
        std::string memberText;
        for (const std::string& id : choice.members) {
            if (count >= kMaxConferenceMembers)
                break;
            memberText += UserIdOf(id) + ";";
            ++count;
            ++invited;
        }
        const bool sent = SendServerCommand(CmdAttachToGroup(target, memberText, false));
        // Without the link the colleagues chosen (and a new title) would be lost unsaid.
        if (sent)
            TellLeftOut(choice.members.size() - invited, parent);
        else
            ShowMessageBoxById(kNotInvitedText, MB_OK, parent, kConferenceHeading, true);
        return sent;
    }
    if (choice.members.empty())
        return false;
    std::vector<std::string> userIds;
    for (const std::string& id : currentMembers)
        userIds.push_back(UserIdOf(id));
    std::size_t invited = 0;
    for (const std::string& id : choice.members) {
        if (userIds.size() >= kMaxConferenceMembers)
            break;
        userIds.push_back(UserIdOf(id));
        ++invited;
    }
    const bool queued = QueueConferenceRequest(
        std::make_unique<HandleConference>(std::move(userIds), choice.title), choice.title);
    if (queued)
        TellLeftOut(choice.members.size() - invited, parent);
    else
        ShowMessageBoxById(kNotInvitedText, MB_OK, parent, kConferenceHeading, true);
    return queued;
}

void ChatManager::RenameConference(const std::string& group, QWidget* parent)
{
    if (group.empty() || !g_dialogs)
        return;
    // The title changes only when the server reports it back: without the link nothing
    // typed would ever show, and nothing would say so.
    if (!GetSessionContext().signedIn) {
        ShowMessageBoxById(kTitleNotChangedText, MB_OK, parent, kConferenceHeading, true);
        return;
    }
    const std::string current = GetConferenceName(group);
    std::string name = current;
    if (!g_dialogs->AskName(LoadResString(kConferenceTitleLabel), name, parent) || name == current)
        return;
    // The link may have dropped while the name was typed.
    if (!SendServerCommand(CmdSetConferenceName(group, name)))
        ShowMessageBoxById(kTitleNotChangedText, MB_OK, parent, kConferenceHeading, true);
}

void ChatManager::LeaveConference(const std::string& group)
{
    if (group.empty())
        return;
    if (ChatDlg* dlg = FindGroupChat(group))
        dlg->LeaveConversation();
}

void ChatManager::OnInviteAnswer(const std::string& userId, const std::string& group, bool accepted,
                                 const std::string& name)
{
    if (userId.empty() || group.empty())
        return;
    // The answer is a colleague's word. One about a group that is none of the operator's
    // conferences answers no invitation of his: attaching on it would let a colleague put
    // anybody into any chat the operator is in (a visitor's, a private one).
    ChatDlg* conference = FindGroupChat(group);
    if (!conference) {
        Log("An invitation answer about a group that is no conference of this operator's was "
            "ignored.");
        return;
    }
    if (accepted) {
        SendServerCommand(CmdAttachToGroup(group, userId, false));
        return;
    }
    // The box waits for the operator while the link goes on delivering: a colleague's program
    // repeating its refusal would stack a box for each. While the refusal is shown, the same
    // colleague's further refusals of the same conference only go to the log.
    static std::set<std::pair<std::string, std::string>> telling;
    const std::pair<std::string, std::string> key(userId, group);
    if (!telling.insert(key).second) {
        Log("A repeated refusal of a conference invitation is not shown: its box is open.");
        return;
    }
    ShowMessageBox(FormatResString(kRefusedText, IsolateText(name)), MB_OK, conference->BoxParent(),
                   kConferenceHeading);
    telling.erase(key);
}

} // namespace vexlo
