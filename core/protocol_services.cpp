#include "core/protocol_services.h"

#include "contacts/import_rizerods.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_window_services.h"
#include "conversations/conversation_log.h"
#include "conversations/support_ruzaru.h"
#include "core/host_services.h"
#include "core/plugin.h"
#include "core/plugin_host.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/service_registry.h"
#include "core/session_frame.h"
#include "core/text_helpers.h"
#include "core/url_encoding.h"
#include "platform/text/text.h"
#include "core/settings/operator_store.h"
#include "sdk/plugin_abi.h"
#include "server/commands.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "visitors/visitors_manager.h"

#include <array>
#include <cstdlib>

namespace vexlo {

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

template <typename Record> Record* SizedRecord(LPARAM data)
{
    auto* record = reinterpret_cast<Record*>(data);
    return record && record->size == sizeof(Record) ? record : nullptr;
}

ProtocolPlugin* AsProtocolPlugin(Plugin* plugin)
{
    const PluginInfo* info = plugin ? plugin->GetInfo() : nullptr;
    if (!info || info->kind != PLUGIN_KIND_PROTOCOL)
        return nullptr;
    return dynamic_cast<ProtocolPlugin*>(plugin);
}

const char16_t* Sender(LPARAM extra)
{
    return reinterpret_cast<const char16_t*>(extra);
}

std::string Utf8(const char16_t* text)
{
    return PluginTextToUtf8(text);
}

// The protocol's status-bar item, through the service of that name on the main thread, then
// given a copy of the protocol's status images (which may be pictures of the program that
// no strip can carry).
void StoreProtocolStatusItem(ProtocolPlugin& plugin, const char16_t* protocol,
                             const char16_t* command, const char16_t* service)
{
    ZTSTATUSBARITEM item{
        sizeof(ZTSTATUSBARITEM), protocol, static_cast<std::uint32_t>(plugin.GetId()),
        plugin.GetDescription(), nullptr,  command};
    InvokeServiceOnMainThread(service, reinterpret_cast<LPARAM>(&item),
                              reinterpret_cast<LPARAM>(protocol));
    GetPluginHost().SetStatusItemImages(PluginTextView(protocol),
                                        static_cast<std::uint32_t>(plugin.GetId()),
                                        plugin.GetImageList());
}

LRESULT AddProtocolPlugin(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = SizedRecord<ProtocolRegistration>(data);
    const char16_t* sender = Sender(extra);
    if (!record || !sender)
        return 1;
    record->protocol = sender;
    ProtocolPlugin* plugin = FindProtocolPlugin(PluginTextView(sender));
    if (!plugin)
        return 1;
    plugin->SetImageList(record->bitmap);
    plugin->SetRegistrationValue(record->reserved);
    StoreProtocolStatusItem(*plugin, sender, record->handler, u"AddStatusBarItem");
    // The images went in after the item: the panes take them now.
    if (PluginItemsFrame* frame = GetPluginHost().GetItemsFrame())
        frame->RefreshPluginItems();
    return 0;
}

LRESULT UpdateProtocolPluginImageList(WPARAM, LPARAM data, LPARAM)
{
    auto* record = SizedRecord<ProtocolRegistration>(data);
    if (!record || !record->protocol)
        return 1;
    ProtocolPlugin* plugin = FindProtocolPlugin(PluginTextView(record->protocol));
    if (!plugin)
        return 1;
    plugin->SetImageList(record->bitmap);
    StoreProtocolStatusItem(*plugin, record->protocol, record->handler, u"UpdateStatusBarItem");
    if (PluginItemsFrame* frame = GetPluginHost().GetItemsFrame())
        frame->RefreshPluginItems();
    return 0;
}

LRESULT AsyncUpdateProtocolPluginImageList(WPARAM value, LPARAM data, LPARAM extra)
{
    const LRESULT result = UpdateProtocolPluginImageList(value, data, extra);
    if (data &&
        reinterpret_cast<const ProtocolRegistration*>(data)->size == sizeof(ProtocolRegistration))
        std::free(reinterpret_cast<void*>(data));
    return result;
}

LRESULT SetProtocolStatus(WPARAM, LPARAM data, LPARAM)
{
    const auto* record = SizedRecord<ProtocolStatusRecord>(data);
    if (!record)
        return 1;
    const std::u16string_view name = PluginTextView(record->protocol);
    const int state = record->state;
    Log("Protocol %s status: %s", platform::Utf16ToUtf8(name).c_str(),
        GetProtocolStatusName(state).c_str());
    if (ProtocolPlugin* plugin = FindProtocolPlugin(name)) {
        if (state == 6 || (state == 2 && plugin->GetState() != 2))
            GetRizerodStore().ResetNetworkPresence(PluginTextToUtf8(plugin->GetInfo()->name));
        plugin->SetState(state);
    }
    if (ChatWindowServices* chats = GetChatWindowServices())
        chats->NotifyProtocolState(state);
    if (SessionFrame* frame = GetSessionFrame())
        frame->RefreshProtocolStatus(name, state);
    return 0;
}

LRESULT AsyncSetProtocolStatus(WPARAM value, LPARAM data, LPARAM extra)
{
    const LRESULT result = SetProtocolStatus(value, data, extra);
    if (data &&
        reinterpret_cast<const ProtocolStatusRecord*>(data)->size == sizeof(ProtocolStatusRecord))
        std::free(reinterpret_cast<void*>(data));
    return result;
}

Uin PresenceOf(const BuddyStatusRecord& record)
{
    Uin uin;
    uin.userId = Utf8(record.address);
    uin.network = Utf8(record.network);
    uin.description = Utf8(record.text);
    uin.value1 = record.kind;
    uin.status = record.status;
    uin.value2 = record.value;
    uin.offline = record.status == 6;
    return uin;
}

// One report: the presence goes to the contact that has the user id on the network, its
// rows, its chat windows and its conversation-log entry; with withCustomer also to the
// support centre's customer of that address. False for a record that is missing or of the
// wrong size.
bool ApplyBuddyStatus(const BuddyStatusRecord* record, bool withCustomer)
{
    if (!record || record->size != sizeof(BuddyStatusRecord))
        return false;
    const Uin uin = PresenceOf(*record);
    ChatWindowServices* chats = GetChatWindowServices();
    RizerodStore& store = GetRizerodStore();
    const std::string id = store.FindRizerodByProperty(uin.network, uin.userId, true);
    if (!id.empty()) {
        store.SetRizerodUin(id, uin.network, uin);
        store.RefreshRizerod(id);
        if (chats)
            chats->NotifyMemberStatus(id, {}, uin.network, record->kind);
        ConversationLog::Instance().RefreshEntry(id);
    }
    if (!withCustomer)
        return true;
    SupportRuzaru& support = SupportRuzaru::Instance();
    const std::string customer = support.FindCustomer(uin.network, uin.userId);
    if (!customer.empty() && support.UpdateCustomer(customer, uin) && chats)
        chats->NotifyMemberStatus(customer, {}, uin.network, record->kind);
    return true;
}

LRESULT SetBuddyStatus(WPARAM, LPARAM data, LPARAM)
{
    return ApplyBuddyStatus(SizedRecord<BuddyStatusRecord>(data), true) ? 0 : 1;
}

// value: the count; data: an array of that many pointers to records. The views are
// repopulated once, after the last report.
LRESULT SetMultiBuddyStatus(WPARAM value, LPARAM data, LPARAM)
{
    const auto* const* records = reinterpret_cast<const BuddyStatusRecord* const*>(data);
    const std::size_t count = static_cast<std::size_t>(value);
    if (!records)
        return count == 0 ? 0 : 1;
    RizerodStore& store = GetRizerodStore();
    const bool batch = count > 1;
    if (batch)
        store.BeginBulkChange();
    bool allValid = true;
    for (std::size_t i = 0; i < count; ++i)
        allValid = ApplyBuddyStatus(records[i], false) && allValid;
    if (batch)
        store.EndBulkChange();
    return allValid ? 0 : 1;
}

// --- contacts and visitors ------------------------------------------------------------------

LRESULT AddBuddyInfo(WPARAM, LPARAM data, LPARAM extra)
{
    const auto* record = SizedRecord<BuddyInfoRecord>(data);
    const char16_t* sender = Sender(extra);
    if (!record || !sender)
        return 1;
    const std::string protocol = Utf8(sender);
    std::string name = Utf8(record->name);
    if (name.empty())
        name = Utf8(record->alternativeName);
    Props properties;
    SetPropByFieldName(name, "name", properties);
    if (record->address && *record->address)
        SetPropByFieldName(Utf8(record->address), protocol, properties);
    if (record->group && *record->group)
        SetPropByFieldName(Utf8(record->group), "group", properties);
    ImportRizerodsWindow* window = FindImportRizerodsDlg();
    if (!window)
        window = OpenImportRizerodsDlg(protocol);
    return window && window->AddImportedRizerod(properties, protocol) ? 0 : 1;
}

LRESULT ShowImportDialog(WPARAM, LPARAM, LPARAM extra)
{
    const char16_t* sender = Sender(extra);
    if (!sender)
        return 1;
    return OpenImportRizerodsDlg(Utf8(sender)) ? 0 : 1;
}

LRESULT HasBuddy(WPARAM value, LPARAM data, LPARAM)
{
    const auto* id = reinterpret_cast<const char16_t*>(value);
    auto* answer = reinterpret_cast<std::uint8_t*>(data);
    if (!id || !answer)
        return 1;
    *answer = GetRizerodStore().HasRizerod(Utf8(id)) ? 1 : 0;
    return 0;
}

LRESULT HasVisitor(WPARAM value, LPARAM data, LPARAM)
{
    const auto* id = reinterpret_cast<const char16_t*>(value);
    auto* answer = reinterpret_cast<std::uint8_t*>(data);
    if (!id || !answer)
        return 1;
    *answer = VisitorsManager::Instance().HasVisitor(Utf8(id)) ? 1 : 0;
    return 0;
}

LRESULT GetBuddyProperty(WPARAM value, LPARAM data, LPARAM)
{
    const auto* id = reinterpret_cast<const char16_t*>(value);
    auto* record = SizedRecord<BuddyPropertyRecord>(data);
    if (!id || !record)
        return 1;
    const std::string key = Utf8(id);
    const std::string property = Utf8(record->property);
    std::string answer;
    if (ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(key, false))
        answer = visitor->GetProperty(property);
    else if (GetRizerodStore().HasRizerod(key))
        answer = GetRizerodStore().GetRizerodProperty(key, property);
    else
        return 1;
    AssignPluginText(record->value, platform::Utf8ToUtf16(answer));
    return 0;
}

LRESULT GetBuddyDispname(WPARAM value, LPARAM data, LPARAM)
{
    const auto* id = reinterpret_cast<const char16_t*>(value);
    auto* text = reinterpret_cast<PluginText*>(data);
    if (!id || !text)
        return 1;
    AssignPluginText(text, platform::Utf8ToUtf16(GetRizerodStore().GetDisplayName(Utf8(id))));
    return 0;
}

LRESULT GetRizerodID(WPARAM value, LPARAM data, LPARAM)
{
    auto* text = reinterpret_cast<PluginText*>(value);
    const auto* record = SizedRecord<RizerodLookupRecord>(data);
    if (!text || !record)
        return 1;
    const std::string id =
        GetRizerodStore().FindRizerodByProperty(Utf8(record->network), Utf8(record->address), true);
    AssignPluginText(text, platform::Utf8ToUtf16(id));
    return id.empty() ? 1 : 0;
}

// Fills a plug-in's text list with copies; false when memory ran out (the list is then
// empty).
bool FillTextList(PluginTextList& list, const std::vector<std::u16string>& texts)
{
    plugin_text_list_free(&list);
    if (texts.empty())
        return true;
    auto** copies = static_cast<char16_t**>(std::calloc(texts.size(), sizeof(char16_t*)));
    if (!copies)
        return false;
    list.texts = copies;
    for (const std::u16string& text : texts) {
        char16_t* copy = DuplicatePluginText(text);
        if (!copy) {
            plugin_text_list_free(&list);
            return false;
        }
        list.texts[list.count++] = copy;
    }
    return true;
}

LRESULT GetBuddyList(WPARAM value, LPARAM data, LPARAM extra)
{
    const auto* network = reinterpret_cast<const char16_t*>(value);
    auto* list = reinterpret_cast<PluginTextList*>(data);
    RizerodStore& store = GetRizerodStore();
    std::vector<std::string> ids;
    for (const std::string& id : store.GetRizerodIds()) {
        if (store.GetRizerodProperty(id, "type") == "normal")
            ids.push_back(id);
    }
    if (!network) {
        if (!list)
            return 1;
        std::vector<std::u16string> texts;
        for (const std::string& id : ids)
            texts.push_back(platform::Utf8ToUtf16(id));
        return FillTextList(*list, texts) ? 0 : 1;
    }
    const std::string name = Utf8(network);
    std::vector<std::u16string> addresses;
    for (const std::string& id : ids) {
        const std::string address = store.GetRizerodProperty(id, name);
        if (!address.empty())
            addresses.push_back(platform::Utf8ToUtf16(address));
    }
    if (ProtocolPlugin* plugin = FindProtocolPlugin(PluginTextView(Sender(extra)))) {
        PluginTextList notify{};
        FillTextList(notify, addresses);
        for (std::uint32_t i = 0; i < notify.count; ++i)
            plugin->AddNotify(notify.texts[i]);
        plugin->SetNotifyList(&notify);
        plugin_text_list_free(&notify);
    }
    return 0;
}

LRESULT GetVisitorParam(WPARAM value, LPARAM data, LPARAM)
{
    const auto* id = reinterpret_cast<const char16_t*>(value);
    auto* record = SizedRecord<VisitorParamRecord>(data);
    if (!id || !record)
        return 1;
    ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(Utf8(id), false);
    if (!visitor)
        return 1;
    const std::string name = Utf8(record->name);
    if (name.empty()) {
        AssignPluginText(record->value, platform::Utf8ToUtf16(visitor->GetCustomVariablesRaw()));
        return 0;
    }
    const auto& variables = visitor->GetCustomVariables();
    auto it = variables.find(name);
    if (it == variables.end())
        return 1;
    AssignPluginText(record->value, platform::Utf8ToUtf16(UrlDecode(it->second)));
    return 0;
}

// --- messages and chat windows -----------------------------------------------------------

LRESULT NewMessage(WPARAM, LPARAM data, LPARAM)
{
    const auto* record = SizedRecord<NewMessageRecord>(data);
    if (!record)
        return 1;
    ChatMessageRecord message;
    message.name = Utf8(record->name);
    message.text = Utf8(record->text);
    message.protocolId = Utf8(record->address);
    message.protocol = Utf8(record->network);
    message.account = Utf8(record->account);
    message.time = record->time;
    message.type = record->type;
    message.senderId =
        GetRizerodStore().FindRizerodByProperty(message.protocol, message.protocolId, true);
    ChatWindowServices* chats = GetChatWindowServices();
    if (!chats) {
        Log("NewMessage: no chat window takes the message from %s", message.protocolId.c_str());
        return 1;
    }
    return chats->HandleIncomingMessage(message) ? 0 : 1;
}

LRESULT GetChatProtocol(WPARAM value, LPARAM data, LPARAM extra)
{
    auto* text = reinterpret_cast<PluginText*>(data);
    const char16_t* sender = Sender(extra);
    if (!text || !sender)
        return 1;
    // The video plug-in works only over the server's own protocol.
    if (PluginTextView(sender) == u"ZTVideo")
        return AssignPluginText(text, kHostSenderName) ? 0 : 1;
    std::string protocol;
    ChatWindowServices* chats = GetChatWindowServices();
    if (value == 0 || !chats || !chats->FindChatWindow(static_cast<int>(value), &protocol, nullptr))
        return 1;
    return AssignPluginText(text, platform::Utf8ToUtf16(protocol)) ? 0 : 1;
}

LRESULT GetChatGroup(WPARAM value, LPARAM data, LPARAM extra)
{
    auto* text = reinterpret_cast<PluginText*>(data);
    if (!text || !Sender(extra))
        return 1;
    std::string group;
    ChatWindowServices* chats = GetChatWindowServices();
    if (value == 0 || !chats || !chats->FindChatWindow(static_cast<int>(value), nullptr, &group))
        return 1;
    return AssignPluginText(text, platform::Utf8ToUtf16(group)) ? 0 : 1;
}

LRESULT SendChatMessage(WPARAM value, LPARAM data, LPARAM extra)
{
    const auto* record = SizedRecord<MessageTextRecord>(data);
    if (!record || !Sender(extra))
        return 1;
    ChatWindowServices* chats = GetChatWindowServices();
    return chats && chats->SendText(static_cast<int>(value), Utf8(record->text)) ? 0 : 1;
}

// The words of a video offer: text B split at blanks into up to three words.
std::array<std::string, 3> VideoWords(const std::string& text)
{
    std::array<std::string, 3> words;
    std::size_t word = 0;
    std::size_t start = 0;
    while (word < words.size() && start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        words[word++] = text.substr(start, end - start);
        start = end + 1;
    }
    return words;
}

LRESULT SendPluginCommandToPeer(WPARAM, LPARAM data, LPARAM extra)
{
    const auto* record = SizedRecord<PluginSendCommandRecord>(data);
    const std::string sender = Utf8(Sender(extra));
    if (!record || sender.empty())
        return 1;
    const std::string receiver = Utf8(record->receiver);
    const std::string textA = Utf8(record->textA);
    const std::string textB = Utf8(record->textB);
    if (!VisitorsManager::Instance().HasVisitor(receiver)) {
        return SendServerCommand(CmdPluginCommand(static_cast<int>(record->receiverKind), receiver,
                                                  GetCurrentOperatorId(), sender, record->number,
                                                  textB, textA))
                   ? 0
                   : 1;
    }
    if (sender == "DesktopShare") {
        const std::string ownName =
            GetRizerodStore().GetDisplayName(GetCurrentOperatorId(), "ZENTRAVO");
        return SendServerCommand(CmdVisitorDesktop(receiver, {ownName, textA, textB})) ? 0 : 1;
    }
    if (sender == "ZTVideo") {
        const std::array<std::string, 3> words = VideoWords(textB);
        return SendServerCommand(CmdVisitorVideo(receiver, {words[0], words[1], words[2], textA}))
                   ? 0
                   : 1;
    }
    return 1;
}

} // namespace

void RegisterProtocolServices()
{
    SetHostServiceBody(u"AddProtocolPlugin", AddProtocolPlugin);
    SetHostServiceBody(u"UpdateProtocolPluginImageList", UpdateProtocolPluginImageList);
    SetHostServiceBody(u"AsyncUpdateProtocolPluginImageList", AsyncUpdateProtocolPluginImageList);
    SetHostServiceBody(u"AddBuddyInfo", AddBuddyInfo);
    SetHostServiceBody(u"ShowImportDialog", ShowImportDialog);
    SetHostServiceBody(u"HasBuddy", HasBuddy);
    SetHostServiceBody(u"HasVisitor", HasVisitor);
    SetHostServiceBody(u"GetBuddyProperty", GetBuddyProperty);
    SetHostServiceBody(u"GetBuddyDispname", GetBuddyDispname);
    SetHostServiceBody(u"GetRizerodID", GetRizerodID);
    SetHostServiceBody(u"GetBuddyList", GetBuddyList);
    SetHostServiceBody(u"GetVisitorParam", GetVisitorParam);
    SetHostServiceBody(u"NewMessage", NewMessage);
    SetHostServiceBody(u"GetChatProtocol", GetChatProtocol);
    SetHostServiceBody(u"GetChatGroup", GetChatGroup);
    SetHostServiceBody(u"SendMessage", SendChatMessage);
    SetHostServiceBody(u"SendCommand", SendPluginCommandToPeer);
    SetHostServiceBody(u"SetProtocolStatus", SetProtocolStatus);
    SetHostServiceBody(u"AsyncSetProtocolStatus", AsyncSetProtocolStatus);
    SetHostServiceBody(u"SetBuddyStatus", SetBuddyStatus);
    SetHostServiceBody(u"SetMultiBuddyStatus", SetMultiBuddyStatus);
}

ProtocolPlugin* GetServerProtocolPlugin()
{
    return AsProtocolPlugin(GetPluginManager().GetServerPlugin());
}

ProtocolPlugin* FindProtocolPlugin(std::u16string_view name)
{
    return AsProtocolPlugin(GetPluginManager().FindPlugin(name));
}

} // namespace vexlo
