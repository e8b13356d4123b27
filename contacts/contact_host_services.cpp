#include "contacts/contact_host_services.h"

#include "contacts/import_rizerods.h"
#include "contacts/rizerod_import_readers.h"
#include "contacts/rizerod_store.h"
#include "conversations/conversation_log.h"
#include "conversations/support_ruzaru.h"
#include "core/chat_window_services.h"
#include "core/host_services.h"
#include "core/plugin.h"
#include "core/program_log.h"
#include "core/protocol_services.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"
#include "server/proc_manager.h"
#include "visitors/visitors_manager.h"

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexlo {

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

Uin PresenceOf(const BuddyStatusRecord& record)
{
    Uin uin;
    uin.userId = PluginTextToUtf8(record.address);
    uin.network = PluginTextToUtf8(record.network);
    // The status text is what a user of that network chose: like a name, it is listed and
    // stored as one line of bounded length.
    uin.description = BoundedName(PluginTextToUtf8(record.text));
    uin.value1 = record.kind;
    uin.status = record.status;
    uin.value2 = record.value;
    uin.offline = record.status == 6;
    return uin;
}

// The contact that has the user id on the network, as the store's look-up finds it. A batch
// looks up each of its networks' addresses in one index instead: a walk of every contact per
// report made a batch of hundreds slow on a list of thousands.
class PresenceContacts
{
public:
    explicit PresenceContacts(bool indexed) : m_indexed(indexed) {}

    std::string Find(const std::string& network, const std::string& userId)
    {
        RizerodStore& store = GetRizerodStore();
        if (!m_indexed)
            return store.FindRizerodByProperty(network, userId, true);
        if (userId.empty())
            return {};
        // Made at the network's first report: applying a presence changes no contact's
        // addresses or type, so the index holds until the batch ends.
        auto [entry, added] = m_indexes.try_emplace(network);
        if (added)
            entry->second = store.IndexRizerodsByProperty(network);
        const auto found = entry->second.find(userId);
        return found != entry->second.end() ? found->second : std::string();
    }

private:
    bool m_indexed;
    std::map<std::string, std::unordered_map<std::string, std::string>, std::less<>> m_indexes;
};

// One report: the presence goes to the contact that has the user id on the network, its
// rows, its chat windows and its conversation-log entry; with withCustomer also to the
// support centre's customer of that address. False for a record that is missing or of the
// wrong size.
bool ApplyBuddyStatus(const BuddyStatusRecord* record, bool withCustomer,
                      PresenceContacts& contacts)
{
    if (!record || record->size != sizeof(BuddyStatusRecord))
        return false;
    const Uin uin = PresenceOf(*record);
    ChatWindowServices* chats = GetChatWindowServices();
    RizerodStore& store = GetRizerodStore();
    const std::string id = contacts.Find(uin.network, uin.userId);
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
    PresenceContacts contacts(false);
    return ApplyBuddyStatus(ServiceRecord<BuddyStatusRecord>(data), true, contacts) ? 0 : 1;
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
    PresenceContacts contacts(batch);
    bool allValid = true;
    for (std::size_t i = 0; i < count; ++i)
        allValid = ApplyBuddyStatus(records[i], false, contacts) && allValid;
    if (batch)
        store.EndBulkChange();
    return allValid ? 0 : 1;
}

// The plug-in relays another network's list: every name, address and group is outside text
// and is bounded as a contact file's are before it is listed and stored. A contact whose
// address is too long to be one is not offered (cut, it would reach someone else); the
// window tells the operator why it is missing.
LRESULT AddBuddyInfo(WPARAM, LPARAM data, LPARAM extra)
{
    const auto* record = ServiceRecord<BuddyInfoRecord>(data);
    const char16_t* sender = ServiceSender(extra);
    if (!record || !sender)
        return 1;
    const std::string protocol = PluginTextToUtf8(sender);
    std::string name = PluginTextToUtf8(record->name);
    if (name.empty())
        name = PluginTextToUtf8(record->alternativeName);
    ImportedFields fields;
    PutImportedField(fields, "name", std::move(name));
    std::size_t refusedAddress = 0;
    if (record->address && *record->address) {
        std::string address = PluginTextToUtf8(record->address);
        const std::size_t length = address.size();
        if (!PutImportedField(fields, protocol, std::move(address)))
            refusedAddress = length;
    }
    if (record->group && *record->group)
        PutImportedField(fields, "group", PluginTextToUtf8(record->group));
    ImportRizerodsWindow* window = FindImportRizerodsDlg();
    if (!window)
        window = OpenImportRizerodsDlg(protocol);
    if (!window)
        return 1;
    if (refusedAddress != 0) {
        Log("Import contact list - a contact whose address is %zu bytes long was left out",
            refusedAddress);
        window->TellRizerodLeftOut(protocol);
        return 1;
    }
    Props properties;
    for (const auto& [field, value] : fields)
        SetPropByFieldName(value, field, properties);
    return window->AddImportedRizerod(properties, protocol) ? 0 : 1;
}

LRESULT ShowImportDialog(WPARAM, LPARAM, LPARAM extra)
{
    const char16_t* sender = ServiceSender(extra);
    if (!sender)
        return 1;
    return OpenImportRizerodsDlg(PluginTextToUtf8(sender)) ? 0 : 1;
}

LRESULT HasBuddy(WPARAM value, LPARAM data, LPARAM)
{
    const auto* id = reinterpret_cast<const char16_t*>(value);
    auto* answer = reinterpret_cast<std::uint8_t*>(data);
    if (!id || !answer)
        return 1;
    *answer = GetRizerodStore().HasRizerod(PluginTextToUtf8(id)) ? 1 : 0;
    return 0;
}

LRESULT GetBuddyProperty(WPARAM value, LPARAM data, LPARAM)
{
    const auto* id = reinterpret_cast<const char16_t*>(value);
    auto* record = ServiceRecord<BuddyPropertyRecord>(data);
    if (!id || !record)
        return 1;
    const std::string key = PluginTextToUtf8(id);
    const std::string property = PluginTextToUtf8(record->property);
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
    AssignPluginText(text,
                     platform::Utf8ToUtf16(GetRizerodStore().GetDisplayName(PluginTextToUtf8(id))));
    return 0;
}

LRESULT GetRizerodID(WPARAM value, LPARAM data, LPARAM)
{
    auto* text = reinterpret_cast<PluginText*>(value);
    const auto* record = ServiceRecord<RizerodLookupRecord>(data);
    if (!text || !record)
        return 1;
    const std::string id = GetRizerodStore().FindRizerodByProperty(
        PluginTextToUtf8(record->network), PluginTextToUtf8(record->address), true);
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
    const std::string name = PluginTextToUtf8(network);
    std::vector<std::u16string> addresses;
    for (const std::string& id : ids) {
        const std::string address = store.GetRizerodProperty(id, name);
        if (!address.empty())
            addresses.push_back(platform::Utf8ToUtf16(address));
    }
    if (ProtocolPlugin* plugin = FindProtocolPlugin(PluginTextView(ServiceSender(extra)))) {
        PluginTextList notify{};
        FillTextList(notify, addresses);
        for (std::uint32_t i = 0; i < notify.count; ++i)
            plugin->AddNotify(notify.texts[i]);
        plugin->SetNotifyList(&notify);
        plugin_text_list_free(&notify);
    }
    return 0;
}

// A protocol that went offline leaves its network's contacts offline.
class ContactPresenceReset final : public ProtocolContacts
{
public:
    void ResetNetworkPresence(const std::string& network) override
    {
        GetRizerodStore().ResetNetworkPresence(network);
    }
};

} // namespace

void InstallContactHostServices()
{
    static ContactPresenceReset presence;
    SetProtocolContacts(&presence);
    ProvideHostServiceBody(u"AddBuddyInfo", AddBuddyInfo);
    ProvideHostServiceBody(u"ShowImportDialog", ShowImportDialog);
    ProvideHostServiceBody(u"HasBuddy", HasBuddy);
    ProvideHostServiceBody(u"GetBuddyProperty", GetBuddyProperty);
    ProvideHostServiceBody(u"GetBuddyDispname", GetBuddyDispname);
    ProvideHostServiceBody(u"GetRizerodID", GetRizerodID);
    ProvideHostServiceBody(u"GetBuddyList", GetBuddyList);
    ProvideHostServiceBody(u"SetBuddyStatus", SetBuddyStatus);
    ProvideHostServiceBody(u"SetMultiBuddyStatus", SetMultiBuddyStatus);
}

} // namespace vexlo
