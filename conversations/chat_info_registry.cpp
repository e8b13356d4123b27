#include "conversations/chat_info_registry.h"

#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "visitors/visitors_manager.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace vexlo {

namespace {

constexpr std::uint32_t kNoRightsText = 34282;
constexpr std::uint32_t kModeratedTitle = 34280;
constexpr std::uint32_t kPublicTitle = 32842;

} // namespace

bool IsModeratedChatId(const std::string& chatId)
{
    // Only a decimal id names a moderated chat: an empty, negative or non-numeric one is none.
    long id = 0;
    const char* const end = chatId.data() + chatId.size();
    const auto [stop, error] = std::from_chars(chatId.data(), end, id);
    return error == std::errc() && stop == end && id >= 0 && id <= 1023;
}

ChatInfoRegistry& ChatInfoRegistry::Instance()
{
    static ChatInfoRegistry registry;
    return registry;
}

ChatInfoRegistry::~ChatInfoRegistry()
{
    // At the process end the windows belong to the window framework: the rooms leave them.
    for (auto& entry : m_rooms)
        entry.second->SetView(nullptr);
    m_records.clear();
}

void ChatInfoRegistry::AddChatInfo(std::unique_ptr<ChatInfo> info)
{
    if (!info)
        return;
    const std::string id = info->GetId();
    const auto old = m_records.find(id);
    if (old != m_records.end()) {
        info->window = old->second->window;
        // The list asks for the chats each time it opens: a joined room's window shows its
        // participants, whose leaves, menus and refreshes go by these members. Only a room
        // nobody joined starts over with the members its next joins report.
        if (info->window)
            info->members = std::move(old->second->members);
        m_records.erase(old);
    }
    ChatInfo& stored = *(m_records[id] = std::move(info));
    if (m_list)
        m_list->AddRow(stored);
}

ModeratedChat* ChatInfoRegistry::MakeRoom(const std::string& chatId)
{
    std::unique_ptr<ModeratedChat>& room = m_rooms[chatId];
    if (!room) {
        room = std::make_unique<ModeratedChat>(chatId);
        room->ReadSettings();
        if (m_viewFactory)
            room->SetView(m_viewFactory(*room));
        room->SetActive(true);
    }
    return room.get();
}

void ChatInfoRegistry::OpenModeratedChat(const std::string& chatId, const std::string& result)
{
    if (result != "1") {
        if (m_list)
            m_list->JoinRefused(chatId);
        ShowMessageBoxById(kNoRightsText, 0, m_list ? m_list->GetHandle() : nullptr);
        return;
    }
    std::unique_ptr<ChatInfo>& record = m_records[chatId];
    if (!record) {
        record = std::make_unique<ChatInfo>();
        record->texts[1] = chatId;
    }
    if (!record->window)
        record->window = MakeRoom(chatId);
    ModeratedChat* room = record->window;
    if (ModeratedChatView* view = room->GetView()) {
        // The room ended while its window was closed: nobody saw it end, and closing the
        // window, which runs an ended room again, came before. The join runs it again as that
        // closing would have; else the window would show with its input off and drop the
        // room's lines without a word.
        if (!room->IsActive() && !view->IsShown())
            room->OnWindowClosed();
        view->ShowAndRaise();
        std::string title = record->GetDescription();
        if (title.empty())
            title = LoadResString(IsModeratedChatId(chatId) ? kModeratedTitle : kPublicTitle);
        view->SetTitle(title);
    }
    if (m_list)
        m_list->Destroy();
}

bool ChatInfoRegistry::ShowModeratedMessage(const Chat& chat)
{
    const auto it = m_records.find(chat.group);
    if (it == m_records.end() || !it->second->window || !it->second->window->IsActive())
        return false;
    ModeratedChat* room = it->second->window;
    if (ModeratedChatView* view = room->GetView())
        view->ShowAndRaise();
    room->OnModeratedMessage(chat);
    return true;
}

void ChatInfoRegistry::CloseModeratedChat(const std::string& chatId)
{
    const auto it = m_records.find(chatId);
    if (it == m_records.end())
        return;
    if (it->second->window)
        it->second->window->End();
    // A room nobody joined keeps the members its joins report as well: a join after its end
    // (from its row, which the list still shows, once the id comes round again) would show
    // them as its participants.
    ForgetMembers(*it->second);
}

void ChatInfoRegistry::OnLinkEnded()
{
    for (auto& entry : m_records)
        ForgetMembers(*entry.second);
    // A join that went with the link is never answered: the room's Join would stay dead.
    if (m_list)
        m_list->JoinsUnanswered();
    ShowSecurePanes(false);
}

void ChatInfoRegistry::OnLinkSignedIn()
{
    ShowSecurePanes(true);
}

void ChatInfoRegistry::ShowSecurePanes(bool show)
{
    for (auto& [id, room] : m_rooms)
        if (ModeratedChatView* view = room ? room->GetView() : nullptr)
            view->ShowSecurePane(show);
}

void ChatInfoRegistry::ForgetMembers(ChatInfo& info)
{
    std::vector<std::string> members;
    members.swap(info.members);
    ModeratedChatView* view = info.window ? info.window->GetView() : nullptr;
    if (view)
        for (const std::string& id : members)
            view->RemoveParticipant(id);
}

void ChatInfoRegistry::ShowModeratedChats(void* parent)
{
    if (m_list) {
        m_list->Raise();
    } else if (m_listFactory) {
        m_list = m_listFactory(parent);
    }
    RequestModeratedChats();
}

void ChatInfoRegistry::RequestModeratedChats()
{
    if (m_list)
        m_list->RemoveAllRows();
    SendServerCommand(CmdGetModeratedChats());
}

void ChatInfoRegistry::RefreshWindows()
{
    if (m_list)
        m_list->RefreshTexts();
    for (const auto& [id, record] : m_records)
        if (record->window && record->window->GetView())
            record->window->GetView()->Refresh();
}

std::string ChatInfoRegistry::ResolveMember(const ChatInfo& info, const std::string& memberId) const
{
    if (memberId.empty())
        return {};
    // The leave handler passes the id the chat already keeps: resolving it again would
    // look for a contact whose network id is that contact id.
    if (std::find(info.members.begin(), info.members.end(), memberId) != info.members.end())
        return memberId;
    const std::string contact =
        GetRizerodStore().FindRizerodByProperty("ZENTRAVO", memberId, false);
    if (!contact.empty())
        return contact;
    if (VisitorsManager::Instance().HasVisitor(memberId))
        return memberId;
    return {};
}

bool ChatInfoRegistry::AddMember(const std::string& chatId, const std::string& memberId)
{
    const auto it = m_records.find(chatId);
    if (it == m_records.end())
        return false;
    ChatInfo& info = *it->second;
    const std::string id = ResolveMember(info, memberId);
    if (id.empty())
        return false;
    if (std::find(info.members.begin(), info.members.end(), id) != info.members.end())
        RemoveMember(chatId, id);
    info.members.push_back(id);
    if (!info.window)
        return false;
    if (ModeratedChatView* view = info.window->GetView())
        view->AddParticipant(id);
    return true;
}

bool ChatInfoRegistry::RemoveMember(const std::string& chatId, const std::string& memberId)
{
    const auto it = m_records.find(chatId);
    if (it == m_records.end())
        return false;
    ChatInfo& info = *it->second;
    const std::string id = ResolveMember(info, memberId);
    const auto member = std::find(info.members.begin(), info.members.end(), id);
    if (id.empty() || member == info.members.end())
        return false;
    info.members.erase(member);
    if (!info.window)
        return false;
    if (ModeratedChatView* view = info.window->GetView())
        view->RemoveParticipant(id);
    return true;
}

bool ChatInfoRegistry::GetMembers(const std::string& chatId,
                                  std::vector<std::string>* members) const
{
    const auto it = m_records.find(chatId);
    if (!members || it == m_records.end())
        return false;
    members->insert(members->end(), it->second->members.begin(), it->second->members.end());
    return true;
}

const ChatInfo* ChatInfoRegistry::Find(const std::string& chatId) const
{
    const auto it = m_records.find(chatId);
    return it == m_records.end() ? nullptr : it->second.get();
}

void ChatInfoRegistry::ListClosed(ModeratedChatsList* list)
{
    if (m_list == list)
        m_list = nullptr;
}

void ChatInfoRegistry::Clear()
{
    if (m_list)
        m_list->Destroy();
    m_list = nullptr;
    m_records.clear();
    m_rooms.clear();
}

} // namespace vexlo
