#include "conversations/chat_commands.h"

#include "administration/rights_manager.h"
#include "administration/text_variables.h"
#include "contacts/rizerod_dialogs.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_menus.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "core/durable_file.h"
#include "core/forbidden_menu_items.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/product_info.h"
#include "core/program_log.h"
#include "core/settings/operator.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/menu/menu.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "telephony/phone_manager.h"
#include "visitors/visitors_manager.h"

#include <algorithm>
#include <optional>

namespace vexlo {

namespace {

constexpr const char* kOwnNetwork = "ZENTRAVO";

constexpr std::uint32_t kTransferHeading = 498;
constexpr std::uint32_t kConferenceHeading = 499;
constexpr std::uint32_t kCannotTransferText = 420;
constexpr std::uint32_t kConferenceOwnOnlyText = 515;
constexpr std::uint32_t kNoPermissionText = 33211;
constexpr std::uint32_t kFileSentText = 34307;
constexpr std::uint32_t kUnblockText = 34181;
constexpr std::uint32_t kTransferSentText = 35484;
// "This chat has ended: ..." (people added, a transfer).
constexpr std::uint32_t kChatEndedText = 61549;
// "You did not join the supervised chat: you are not connected to the server. ..."
constexpr std::uint32_t kNotJoinedText = 61554;
// "The chat's link was not asked for: you are not connected to the server. ..."
constexpr std::uint32_t kNoLinkText = 61553;
// "Nobody was added: this conference is no longer open for you on the server ..."
constexpr std::uint32_t kConferenceWithoutGroupText = 61594;
// "Nobody was added: the server has not given this chat its group yet ..."
constexpr std::uint32_t kVisitorChatWithoutGroupText = 61596;

ChatCommandHost* g_host = nullptr;
ChatFileSender* g_sender = nullptr;

bool HasRight(const char* right)
{
    return GetRightsManager().HasRight(right);
}

// Checks the right again when a command runs; tells the operator when it is missing, over
// the chat's window (parent) where the command was given.
bool CheckRight(const char* right, void* parent)
{
    if (HasRight(right))
        return true;
    ShowMessageBoxById(kNoPermissionText, MB_OK, parent);
    return false;
}

std::string FirstMember(const ChatDlg& dlg)
{
    return dlg.GetMembers().empty() ? std::string() : dlg.GetMembers().front();
}

bool IsOwnNetwork(const ChatDlg& dlg)
{
    return dlg.GetProtocol() == kOwnNetwork;
}

// A member the contact store holds that is not offline (on the network when given).
bool AnyMemberOnline(const ChatDlg& dlg, const std::string& network)
{
    const RizerodStore& store = GetRizerodStore();
    return std::any_of(dlg.GetMembers().begin(), dlg.GetMembers().end(), [&](const auto& id) {
        if (!store.HasRizerod(id))
            return false;
        return network.empty() ? !store.IsOffline(id) : !store.IsOfflineOn(network, id);
    });
}

bool CanSendDocument(const ChatDlg& dlg)
{
    if (!g_sender || !HasRight("APPLICATION_OBJ_SEND_FILE") || !dlg.GetRizerodId().empty() ||
        !IsOwnNetwork(dlg))
        return false;
    if (dlg.IsConference())
        return AnyMemberOnline(dlg, kOwnNetwork);
    const std::string first = FirstMember(dlg);
    const RizerodStore& store = GetRizerodStore();
    return store.HasRizerod(first) && !store.IsOfflineOn(kOwnNetwork, first);
}

bool CanAddPeople(const ChatDlg& dlg)
{
    // An ended chat (the visitor left, the last member went) takes nobody in.
    return dlg.IsActive() && IsOwnNetwork(dlg) && dlg.GetMembers().size() < kMaxConferenceMembers &&
           !dlg.IsSupervised() &&
           (!dlg.GetRizerodId().empty() || HasRight("APPLICATION_OBJ_CREATE_CONFERENCE"));
}

// A contact chat with someone the contact list does not keep.
bool IsTemporaryPartner(const ChatDlg& dlg)
{
    if (!dlg.GetRizerodId().empty())
        return false;
    const std::string first = FirstMember(dlg);
    const RizerodStore& store = GetRizerodStore();
    return !store.HasRizerod(first) || store.GetRizerodProperty(first, "type") == "temporary";
}

void RemoveItem(ChatMenu& menu, int command)
{
    std::erase_if(menu.items,
                  [command](const ChatMenuItem& item) { return item.command == command; });
}

ChatMenuItem* FindItem(ChatMenu& menu, int command)
{
    for (ChatMenuItem& item : menu.items) {
        if (item.command == command)
            return &item;
    }
    return nullptr;
}

int Track(ChatDlg& dlg, const ChatMenu& menu)
{
    if (!g_host || menu.items.empty())
        return 0;
    return g_host->TrackMenu(dlg, menu);
}

} // namespace

void SetChatCommandHost(ChatCommandHost* host)
{
    g_host = host;
}

ChatCommandHost* GetChatCommandHost()
{
    return g_host;
}

void SetChatFileSender(ChatFileSender* sender)
{
    g_sender = sender;
}

ChatFileSender* GetChatFileSender()
{
    return g_sender;
}

// --- the menu commands ---------------------------------------------------------------------

ChatCommandState GetChatCommandState(const ChatDlg* dlg, int command)
{
    ChatCommandState state;
    if (!dlg)
        return state;
    const bool visitor = !dlg->GetRizerodId().empty();
    switch (command) {
    case kChatCmdSend:
    case kChatCmdCopy:
    case kChatCmdSelectAll:
        state.enabled = true;
        break;
    case kChatCmdSave:
        state.enabled = g_host != nullptr;
        break;
    case kChatCmdAddPeople:
        state.enabled = CanAddPeople(*dlg);
        break;
    case kChatCmdSendDocument:
        state.enabled = CanSendDocument(*dlg);
        break;
    case kChatCmdSendEmail:
        state.enabled = !GetRizerodStore().GetRizerodProperty(FirstMember(*dlg), "email").empty();
        break;
    case kChatCmdViewProfile:
        // A contact's details window comes with the contact windows.
        state.enabled =
            visitor || (!dlg->GetMembers().empty() && static_cast<bool>(GetRizerodWindowFactory()));
        break;
    case kChatCmdTranscript:
        state.enabled = g_host != nullptr && (visitor || !dlg->GetMembers().empty());
        break;
    case kChatCmdPrivateChat:
        state.enabled = !visitor && HasRight("APPLICATION_OBJ_PRIVATE_CHAT");
        state.checked = !visitor && dlg->IsPrivate();
        break;
    case kChatCmdBusinessChat:
        state.enabled = HasRight("APPLICATION_OBJ_BUSINESS_CHAT");
        state.checked = visitor || !dlg->IsPrivate();
        break;
    case kChatCmdLink:
        state.enabled = HasRight("APPLICATION_OBJ_CHAT_LINK") && !dlg->GetGroupId().empty();
        break;
    default:
        break;
    }
    return state;
}

bool RunChatCommand(ChatDlg& dlg, int command)
{
    if (!GetChatCommandState(&dlg, command).enabled)
        return false;
    switch (command) {
    case kChatCmdSend:
        dlg.OnSend();
        break;
    case kChatCmdSave:
        dlg.OnSaveTranscript();
        break;
    case kChatCmdAddPeople:
        dlg.OnStartConference();
        break;
    case kChatCmdSendDocument:
        dlg.OnSendFile();
        break;
    case kChatCmdSendEmail:
        dlg.OnEmail();
        break;
    case kChatCmdViewProfile:
        dlg.OnViewProfile();
        break;
    case kChatCmdTranscript:
        dlg.OnHistory();
        break;
    case kChatCmdPrivateChat:
        dlg.EnablePrivateChat();
        break;
    case kChatCmdBusinessChat:
        dlg.DisablePrivateChat();
        break;
    case kChatCmdLink:
        dlg.OnChatLink();
        break;
    case kChatCmdCopy:
    case kChatCmdSelectAll:
        if (g_host)
            g_host->CopyOrSelectAll(dlg, command == kChatCmdSelectAll);
        break;
    default:
        return false;
    }
    return true;
}

// --- the card's menus ----------------------------------------------------------------------

ChatMenu BuildPrivacyMenu(const ChatDlg& dlg)
{
    const bool visitor = !dlg.GetRizerodId().empty();
    ChatMenu menu;
    menu.menuId = kChatPrivacyMenuId;
    const bool privateOn = !visitor && dlg.IsPrivate();
    menu.items.push_back({kChatCmdBusinessChat, "Business chat",
                          HasRight("APPLICATION_OBJ_BUSINESS_CHAT"), !privateOn});
    menu.items.push_back({kChatCmdPrivateChat, "Private chat",
                          !visitor && HasRight("APPLICATION_OBJ_PRIVATE_CHAT"), privateOn});
    menu.anchor = 1;
    menu.y = 36;
    if (dlg.IsProfileExpanded()) {
        menu.x = -101;
    } else {
        int width = 0;
        if (IsOwnNetwork(dlg))
            width = HasRight("APPLICATION_OBJ_SEND_FILE") ? 82 : 46;
        menu.x = -width - 196;
    }
    return menu;
}

ChatMenu BuildConferenceMenu(const ChatDlg& dlg)
{
    const bool visitor = !dlg.GetRizerodId().empty();
    ChatMenu menu;
    menu.menuId = kChatConferenceMenuId;
    menu.items = {{kChatCmdAddPeople, "Add People"},
                  {kChatCmdSendDocument, "Send Document"},
                  {kChatCmdChangeTitle, "Change Title"},
                  {kChatCmdAddToRizerods, "Add To Rizerods"}};
    // The file offer comes with the file transfer: without it the item stays grey.
    FindItem(menu, kChatCmdSendDocument)->enabled = g_sender && AnyMemberOnline(dlg, {});
    const std::string listed = ChatManager::Instance().FindConferenceRizerod(dlg.GetGroupId());
    const RizerodStore& store = GetRizerodStore();
    if ((!listed.empty() && store.GetRizerodProperty(listed, "type") != "temporary") ||
        !HasRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS")) {
        RemoveItem(menu, kChatCmdAddToRizerods);
    } else if (ChatMenuItem* add = FindItem(menu, kChatCmdAddToRizerods)) {
        // The entry's name and group are asked in the conference entry window.
        add->enabled = static_cast<bool>(GetConferenceEntryWindow());
    }
    if (visitor) {
        RemoveItem(menu, kChatCmdAddToRizerods);
        RemoveItem(menu, kChatCmdSendDocument);
    }
    if (!dlg.IsActive() || dlg.GetMembers().size() >= kMaxConferenceMembers)
        FindItem(menu, kChatCmdAddPeople)->enabled = false;
    if (!visitor && !HasRight("APPLICATION_OBJ_CREATE_CONFERENCE"))
        RemoveItem(menu, kChatCmdAddPeople);
    menu.anchor = 1;
    if (dlg.IsProfileExpanded()) {
        menu.x = -68;
        menu.y = 150;
    } else {
        menu.x = -47;
        menu.y = 40;
    }
    return menu;
}

ChatMenu BuildMoreMenu(const ChatDlg& dlg)
{
    const bool visitor = !dlg.GetRizerodId().empty();
    const bool temporary = IsTemporaryPartner(dlg);
    const std::string first = FirstMember(dlg);
    const RizerodStore& store = GetRizerodStore();
    const bool banned = !visitor && store.GetRizerodProperty(first, "state") == "banned";
    ChatMenu menu;
    menu.menuId = kChatMoreMenuId;
    // The contact's window (or, for a contact not in the list, the new contact's) comes
    // with the contact windows; the tasks window opens the own calendar's new event.
    const bool contactWindows = static_cast<bool>(GetRizerodWindowFactory()) && !first.empty();
    menu.items = {
        {kChatCmdViewProfile, "View Profile", contactWindows},
        {kChatCmdSendLink, "Send link", true},
        {kChatCmdAddToRizerods, "Add to Rizerods", contactWindows},
        {kChatCmdBlock, banned ? LoadResString(kUnblockText) : std::string("Block"),
         visitor || store.HasRizerod(first)},
        {kChatCmdNewTask, "New Task", g_host && g_host->CanAddTask()},
        {kChatCmdCalendar, "Calendar",
         !visitor && store.HasRizerod(first) && IsRizerodPageAvailable(kRizerodCalendarPage)}};
    if (!temporary)
        RemoveItem(menu, kChatCmdAddToRizerods);
    if (visitor) {
        RemoveItem(menu, kChatCmdViewProfile);
        RemoveItem(menu, kChatCmdCalendar);
        RemoveItem(menu, kChatCmdBlock);
    } else {
        RemoveItem(menu, kChatCmdSendLink);
    }
    if (temporary) {
        RemoveItem(menu, kChatCmdViewProfile);
        RemoveItem(menu, kChatCmdCalendar);
    }
    const bool files = IsOwnNetwork(dlg) && HasRight("APPLICATION_OBJ_SEND_FILE");
    if (dlg.IsProfileExpanded()) {
        menu.anchor = 0;
        if (visitor)
            menu.x = GetSessionContext().GetAccountProperty("integration.crm.enabled") == "1" ? 408
                                                                                              : 308;
        else
            menu.x = files ? 414 : 324;
        menu.y = 137;
    } else {
        menu.anchor = 1;
        menu.x = visitor ? -168 : (files ? -96 : -50);
        menu.y = 39;
    }
    return menu;
}

std::string LinkTargetAddress(const std::string& target)
{
    std::string address = UnescapeMarkup(PercentDecodeText(target));
    if (address.find("://") == std::string::npos)
        address = "http://" + address;
    return address;
}

std::string BuildChatLink(const std::string& sessionId)
{
    std::string host;
    if (const Operator* profile = GetOperatorStore().GetCurrent())
        host = profile->GetServer();
    const SessionContext& session = GetSessionContext();
    return "http://" + host + "/licence/" + session.GetAccountNumber() +
           "/open_chat.cgi?chat_sess=" + sessionId + "&lang=" + session.settings.GetLanguageCode();
}

// --- the chat window's commands ------------------------------------------------------------

void ChatDlg::OnStartConference()
{
    // The card's button stays after the chat ended: it says why nothing starts.
    if (!m_active) {
        ShowMessageBoxById(kChatEndedText, MB_OK, g_host ? g_host->GetWindow(*this) : nullptr,
                           kConferenceHeading);
        return;
    }
    if (m_visitorId.empty() && !CheckRight("APPLICATION_OBJ_CREATE_CONFERENCE", BoxParent()))
        return;
    if (m_protocol != kOwnNetwork) {
        ShowMessageBox(FormatResString(kConferenceOwnOnlyText, GetProductName()), MB_OK,
                       BoxParent(), kConferenceHeading);
        return;
    }
    // A conference or a visitor's chat takes people into its group. Without it (the link
    // dropped and the server has not given it back, or a visitor's chat before its group
    // came) a new conference would start beside this chat, with its members asked in again
    // and without the visitor: the operator asked for this chat, so nobody is asked and he
    // is told why.
    if ((m_conference || !m_visitorId.empty()) && m_groupId.empty()) {
        ShowMessageBoxById(
            m_visitorId.empty() ? kConferenceWithoutGroupText : kVisitorChatWithoutGroupText, MB_OK,
            g_host ? g_host->GetWindow(*this) : nullptr, kConferenceHeading, true);
        return;
    }
    const std::string group = m_conference || !m_visitorId.empty() ? m_groupId : std::string();
    ChatManager::Instance().StartConference(group, m_members, {},
                                            g_host ? g_host->GetWindow(*this) : nullptr);
}

void ChatDlg::AnnounceFileSent(const std::string& member, const std::string& fileName)
{
    RizerodStore& store = GetRizerodStore();
    const std::string myId = store.GetMyId();
    std::string myName = store.GetDisplayName(myId);
    if (myName.empty())
        myName = GetCurrentOperatorId();
    const std::string text = FormatResString2(kFileSentText, myName, fileName);
    if (!DeliverMessage(member, text))
        return;
    const std::int64_t now = Now();
    if (m_firstMessageTime == 0)
        m_firstMessageTime = now;
    AppendMessage(now, myId, myName, text, false, Chat::kOrdinary);
}

void ChatDlg::OnSendFile()
{
    if (!m_visitorId.empty() || !g_sender || m_members.empty())
        return;
    if (!CheckRight("APPLICATION_OBJ_SEND_FILE", BoxParent()))
        return;
    // Copies: a colleague may leave the chat while the operator chooses the file.
    const std::vector<std::string> members = m_members;
    // The chooser runs its own loop: the chat windows close meanwhile when another operator's
    // sign-in ends the session they belong to, and this one with them.
    const std::weak_ptr<const bool> alive = m_alive;
    const std::string name = m_conference ? g_sender->ChooseAndSendFileToMany(*this, members)
                                          : g_sender->ChooseAndSendFile(*this, members.front());
    if (alive.expired())
        return;
    if (!name.empty() && HasMember(members.front()))
        AnnounceFileSent(members.front(), name);
}

bool ChatDlg::CanTakeDrop() const
{
    return m_visitorId.empty() && AnyMemberOnline(*this, {});
}

void ChatDlg::OnDropFile(const std::string& path)
{
    if (!m_visitorId.empty())
        return;
    if (!CheckRight("APPLICATION_OBJ_SEND_FILE", BoxParent()))
        return;
    if (path.empty() || path.front() != '/' || !g_sender)
        return;
    const std::string fileName = path.substr(path.rfind('/') + 1);
    const RizerodStore& store = GetRizerodStore();
    // A copy: announcing may change the window.
    const std::vector<std::string> members = m_members;
    // A conference's line goes to its whole group: the file is announced there once, not
    // once more to everybody for each member it was offered to.
    const bool toGroup = m_conference && !m_groupId.empty();
    bool announced = false;
    // A failed offer or announcement shows a box with its own loop: another operator's
    // sign-in may end the session meanwhile and close this window with the others.
    const std::weak_ptr<const bool> alive = m_alive;
    for (const std::string& member : members) {
        if (!store.HasRizerod(member) || store.IsOffline(member))
            continue;
        const bool offered = g_sender->SendFile(*this, member, path);
        if (alive.expired())
            return;
        if (!offered || (toGroup && announced))
            continue;
        AnnounceFileSent(member, fileName);
        if (alive.expired())
            return;
        announced = true;
    }
}

void ChatDlg::OnEmail()
{
    const std::string email = GetRizerodStore().GetRizerodProperty(FirstMember(*this), "email");
    if (!email.empty())
        OpenUrlOrShowError("mailto:" + RizerodStore::EncodeMailAddress(email),
                           g_host ? g_host->GetWindow(*this) : nullptr);
}

void ChatDlg::OnViewProfile()
{
    if (!m_visitorId.empty()) {
        if (g_host)
            g_host->ShowVisitorDetails(*this, m_visitorId);
        return;
    }
    if (m_members.empty())
        return;
    RizerodStore& store = GetRizerodStore();
    const std::string& member = m_members.front();
    void* parent = g_host ? g_host->GetWindow(*this) : nullptr;
    if (store.HasRizerod(member)) {
        store.OpenRizerodDlg(member, parent, kRizerodGeneralPage);
        return;
    }
    // Someone not in the list: the new contact's window, with the address as name and id.
    Props values;
    for (const std::string& field : {std::string("name"), m_protocol}) {
        Property entry;
        if (!field.empty() && store.FindPropertyByName(&entry, field))
            values[entry.key] = member;
    }
    store.ShowAddRizerodDialogWithProps(parent, values, true);
}

void ChatDlg::OnHistory()
{
    if (!g_host)
        return;
    if (!m_visitorId.empty())
        g_host->ShowVisitorHistory(*this, m_visitorId);
    else if (!m_members.empty())
        g_host->ShowRizerodHistory(*this, m_members.front());
}

void ChatDlg::OnSaveTranscript()
{
    if (!g_host)
        return;
    const std::string page = g_host->GetPageHtml(*this);
    if (page.empty())
        return;
    const std::string path = g_host->ChooseSaveFile(*this);
    if (path.empty())
        return;
    // The chat may have been closed while the file was chosen (a sign-out): the page taken
    // before is still written, and a failure is told without its window.
    const std::vector<ChatDlg*> open = ChatManager::Instance().GetAllChats();
    const bool stillOpen = std::find(open.begin(), open.end(), this) != open.end();
    // The page names no character set, so a browser opening the file would guess one and
    // garble every name and line beyond ASCII: the UTF-8 byte-order mark in front settles it.
    // Written whole beside and renamed over: a failure never cuts or empties a file of that
    // name, and the operator hears of it.
    const std::string file = "\xEF\xBB\xBF" + platform::MakeValidUtf8(page);
    if (!WriteFileDurably(path, file, kSharedFileMode))
        ShowFileNotWritten(path, stillOpen ? g_host->GetWindow(*this) : nullptr);
}

void ChatDlg::OnChatLink()
{
    if (m_groupId.empty())
        return;
    if (!CheckRight("APPLICATION_OBJ_CHAT_LINK", BoxParent()))
        return;
    // The link window comes with the server's answer: without the link none would come.
    if (!SendServerCommand(CmdGetChatSession(m_groupId)))
        ShowMessageBoxById(kNoLinkText, MB_OK, g_host ? g_host->GetWindow(*this) : nullptr,
                           kInformationHeadingId, true);
}

void ChatDlg::ShowChatLink(const std::string& sessionId)
{
    if (g_host)
        g_host->ShowChatLink(*this, sessionId);
}

void ChatDlg::OnTransfer()
{
    if (!m_active) {
        ShowMessageBoxById(kChatEndedText, MB_OK, g_host ? g_host->GetWindow(*this) : nullptr,
                           kTransferHeading);
        return;
    }
    if (m_protocol == kOwnNetwork && !m_visitorId.empty()) {
        if (g_host && g_host->TransferVisitor(*this, m_visitorId) && m_active)
            AddSystemLine(LoadResString(kTransferSentText));
        return;
    }
    ShowMessageBoxById(kCannotTransferText, MB_OK, BoxParent(), kTransferHeading);
}

void ChatDlg::OnStopChat()
{
    if (m_active && !m_visitorId.empty()) {
        if (g_host)
            g_host->StopVisitorChat(*this, m_visitorId);
        return;
    }
    CloseTab();
}

void ChatDlg::OnCrm()
{
    const SessionContext& session = GetSessionContext();
    if (session.GetAccountProperty("integration.crm.enabled") != "1")
        return;
    const std::string url = session.GetAccountProperty("integration.crm.url");
    if (url.empty())
        return;
    std::string address = ExpandTextVariables(url, &m_visitorId, true);
    std::erase(address, ' ');
    OpenUrlOrShowError(address, g_host ? g_host->GetWindow(*this) : nullptr);
}

void ChatDlg::OnCannedResponses()
{
    if (!g_host)
        return;
    const std::string text = g_host->ChooseCannedResponse(*this, m_visitorId);
    if (!text.empty() && m_view)
        m_view->SetInputText(text);
}

void ChatDlg::OnPredefinedUrls()
{
    if (!g_host)
        return;
    // The address goes in as stored: the operator sees and may edit what the visitor gets.
    const std::string address = g_host->ChoosePredefinedUrl(*this);
    if (!address.empty() && m_view)
        m_view->SetInputText(address);
}

void ChatDlg::JoinSupervisedChat()
{
    if (!m_groupId.empty() &&
        !SendServerCommand(CmdAttachToGroup(m_groupId, GetCurrentOperatorId(), false)))
        ShowMessageBoxById(kNotJoinedText, MB_OK, g_host ? g_host->GetWindow(*this) : nullptr,
                           kInformationHeadingId, true);
}

void ChatDlg::OnPrivacyMenu()
{
    switch (Track(*this, BuildPrivacyMenu(*this))) {
    case kChatCmdPrivateChat:
        EnablePrivateChat();
        break;
    case kChatCmdBusinessChat:
        DisablePrivateChat();
        break;
    default:
        break;
    }
}

void ChatDlg::OnConferenceMenu()
{
    switch (Track(*this, BuildConferenceMenu(*this))) {
    case kChatCmdAddPeople:
        OnStartConference();
        break;
    case kChatCmdSendDocument:
        OnSendFile();
        break;
    case kChatCmdChangeTitle:
        ChatManager::Instance().RenameConference(m_groupId,
                                                 g_host ? g_host->GetWindow(*this) : nullptr);
        break;
    case kChatCmdAddToRizerods: {
        std::string name = ChatManager::Instance().GetConferenceName(m_groupId);
        if (name.empty())
            name = GetTitle();
        GetRizerodStore().NewConferenceRizerod(g_host ? g_host->GetWindow(*this) : nullptr,
                                               m_groupId, name);
        break;
    }
    default:
        break;
    }
}

void ChatDlg::OnMoreMenu()
{
    const ChatMenu menu = BuildMoreMenu(*this);
    if (!g_host)
        return;
    const std::string participant = !m_visitorId.empty()
                                        ? m_visitorId
                                        : (m_members.empty() ? std::string() : m_members.front());
    const bool addable = m_visitorId.empty() && IsTemporaryPartner(*this);
    const bool blocked = m_visitorId.empty() &&
                         GetRizerodStore().GetRizerodProperty(participant, "state") == "banned";
    const int command = g_host->TrackParticipantMenu(*this, menu, participant, addable, blocked);
    // A command the menu offered greyed is not run, whoever chose it.
    const auto offered =
        std::find_if(menu.items.begin(), menu.items.end(),
                     [command](const ChatMenuItem& item) { return item.command == command; });
    if (offered != menu.items.end() && !offered->enabled)
        return;
    if (command == kChatCmdViewProfile || command == kChatCmdAddToRizerods) {
        OnViewProfile();
        return;
    }
    if (command == kChatCmdCalendar && !m_members.empty()) {
        GetRizerodStore().OpenRizerodDlg(
            m_members.front(), g_host ? g_host->GetWindow(*this) : nullptr, kRizerodCalendarPage);
        return;
    }
    if (command == kChatCmdSendLink) {
        OnPredefinedUrls();
        return;
    }
    if (command == kChatCmdNewTask) {
        if (g_host && g_host->CanAddTask())
            g_host->NewTask(*this);
        return;
    }
    if (command != kChatCmdBlock)
        return;
    if (!m_visitorId.empty()) {
        if (g_host)
            g_host->StopVisitorChat(*this, m_visitorId);
    } else if (!m_members.empty()) {
        GetRizerodStore().BanRizerod(m_members.front(),
                                     g_host ? g_host->GetWindow(*this) : nullptr);
    }
}

void ChatDlg::OnRizerodMenuLink(const std::string& id)
{
    RizerodStore& store = GetRizerodStore();
    if (!store.HasRizerod(id) || !g_host)
        return;
    int x = 0;
    int y = 0;
    g_host->GetCursorPos(x, y);
    store.ShowRizerodMenu(id, g_host->GetWindow(*this), x, y);
}

// The visitor menu is the visitors store's: the same menu shows wherever a visitor is named.
void ChatDlg::OnVisitorMenuLink(const std::string& id)
{
    if (!VisitorsManager::Instance().HasVisitor(id) || !g_host)
        return;
    int x = 0;
    int y = 0;
    g_host->GetCursorPos(x, y);
    VisitorsManager::Instance().ShowVisitorMenu(id, g_host->GetWindow(*this), x, y);
}

bool ChatDlg::OnMarkupClick(bool button, const std::string& name)
{
    if (!button) {
        const auto tail = [&](std::string_view prefix) {
            return ReadTagPayload(std::string_view(name).substr(prefix.size()));
        };
        if (name == "TogglePrivate") {
            OnPrivacyMenu();
        } else if (name.starts_with("RizerodMenu:")) {
            if (const std::string id = tail("RizerodMenu:"); !id.empty())
                OnRizerodMenuLink(id);
        } else if (name.starts_with("VisitorMenu:")) {
            if (const std::string id = tail("VisitorMenu:"); !id.empty())
                OnVisitorMenuLink(id);
        } else if (name.starts_with("link:")) {
            OpenUrlOrShowError(LinkTargetAddress(name.substr(5)),
                               g_host ? g_host->GetWindow(*this) : nullptr);
        } else {
            return false;
        }
        return true;
    }
    if (name == "ConferenceMenu") {
        if (IsSupervised())
            JoinSupervisedChat();
        else if (m_conference)
            OnConferenceMenu();
        else
            OnStartConference();
    } else if (name == "Send") {
        OnSendFile();
    } else if (name == "More") {
        OnMoreMenu();
    } else if (name == "Transfer") {
        OnTransfer();
    } else if (name == "StopChat") {
        OnStopChat();
    } else if (name == "ViewProfile") {
        OnViewProfile();
    } else if (name == "ShowAllMembers") {
        ToggleProfile();
    } else if (name == "CRM") {
        OnCrm();
    } else if (name == "History") {
        OnHistory();
    } else if (name == "KnowledgeBase") {
        OnCannedResponses();
    } else if (name == "Call") {
        OnCallMenu();
    } else {
        return false;
    }
    return true;
}

namespace {

// The member's status picture on a network, from the network plug-in's own pictures: a
// gateway network reports each contact's picture index with its status; another protocol
// answers the index of the member's status on it. None when the index is not in the list.
PluginImage MemberStatusPicture(ProtocolPlugin& protocol, const std::string& network,
                                const std::string& member)
{
    const RizerodStore& store = GetRizerodStore();
    const int index = protocol.IsProxyIMPlugin()
                          ? store.GetRizerodUin(member, network).value2
                          : protocol.GetIconIndex(store.GetRizerodStatusOn(network, member));
    const PluginImageList& images = protocol.GetImageList();
    if (index < 0 || static_cast<std::size_t>(index) >= images.size())
        return {};
    return images[static_cast<std::size_t>(index)];
}

} // namespace

ChatMenu BuildProtocolMenu(const ChatDlg& dlg, std::vector<std::string>* networks)
{
    ChatMenu menu;
    menu.anchor = 2;
    menu.x = 6;
    menu.y = 23;
    if (dlg.IsConference() || dlg.GetMembers().empty())
        return menu;
    const std::string member = dlg.GetMembers().front();
    const RizerodStore& store = GetRizerodStore();
    // Items are numbered in plug-in order; a plug-in without an address keeps its number.
    int command = kChatProtocolMenuFirst;
    for (Plugin* plugin : GetPluginManager().GetPlugins()) {
        const PluginInfo* info = plugin ? plugin->GetInfo() : nullptr;
        if (!info || info->kind != PLUGIN_KIND_PROTOCOL)
            continue;
        const int number = command++;
        const auto* protocol = dynamic_cast<const ProtocolPlugin*>(plugin);
        const std::string name = info->name ? platform::Utf16ToUtf8(info->name) : std::string();
        if (!protocol || name.empty() || store.GetRizerodProperty(member, name).empty())
            continue;
        const int state = protocol->GetState();
        const bool reachable =
            state == 5 || state == 7 || state == 10 || state == 11 || state == 12;
        menu.items.push_back({number,
                              info->description ? platform::Utf16ToUtf8(info->description) : name,
                              reachable, name == dlg.GetProtocol()});
        PluginImage picture =
            MemberStatusPicture(*dynamic_cast<ProtocolPlugin*>(plugin), name, member);
        if (!picture.IsNull())
            menu.images[number] = std::move(picture);
        if (networks) {
            networks->resize(static_cast<std::size_t>(number - kChatProtocolMenuFirst + 1));
            networks->back() = name;
        }
    }
    return menu;
}

void ChatDlg::OnCallMenu()
{
    const std::string id = m_members.empty() ? std::string() : m_members.front();
    if (id.empty())
        return;
    RizerodStore& rizerods = GetRizerodStore();
    std::optional<platform::Menu> calls = rizerods.BuildCallMenu(id);
    if (!calls)
        return;
    RemoveForbiddenMenuItems(*calls);
    ChatMenu menu;
    for (int position = 0; position < calls->GetMenuItemCount(); ++position) {
        // A separator comes as an item without command and text.
        const platform::MenuItem* item = calls->ItemAt(position);
        menu.items.push_back({static_cast<int>(item->id), item->text});
    }
    // Under the Call button, which moves to the right edge when the profile is collapsed.
    if (IsProfileExpanded()) {
        menu.x = 144;
        menu.y = 137;
    } else {
        menu.anchor = 1;
        menu.x = -(IsOwnNetwork(*this) ? 82 : 0) - 122;
        menu.y = 39;
    }
    const int command = Track(*this, menu);
    if (command == 0)
        return;
    if (command == static_cast<int>(kCmdHangup)) {
        GetPhoneManager().HangUp();
        return;
    }
    if (command == static_cast<int>(kCmdAddPhoneNumber)) {
        OnViewProfile();
        return;
    }
    // The contact list goes on while the menu is open: a colleague's change can put another
    // number under the chosen item. Only the number the operator chose is called.
    const auto chosen =
        std::find_if(menu.items.begin(), menu.items.end(),
                     [command](const ChatMenuItem& item) { return item.command == command; });
    rizerods.CallChosenNumber(id, static_cast<unsigned>(command),
                              chosen != menu.items.end() ? chosen->text : std::string(), nullptr);
}

void ChatDlg::OnProtocolMenu()
{
    std::vector<std::string> networks;
    const ChatMenu menu = BuildProtocolMenu(*this, &networks);
    const int command = Track(*this, menu);
    const auto index = static_cast<std::size_t>(command - kChatProtocolMenuFirst);
    if (command < kChatProtocolMenuFirst || index >= networks.size() || networks[index].empty())
        return;
    m_protocol = networks[index];
    Refresh();
}

} // namespace vexlo
