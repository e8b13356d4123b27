#include "core/protocol_services.h"

#include "contacts/rizerod_store.h"
#include "core/host_services.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/session_frame.h"
#include "core/text_helpers.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"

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

LRESULT AddProtocolPlugin(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = SizedRecord<ProtocolRegistration>(data);
    const auto* sender = reinterpret_cast<const char16_t*>(extra);
    if (!record || !sender)
        return 1;
    record->protocol = sender;
    if (!FindProtocolPlugin(PluginTextView(sender)))
        return 1;
    return 0;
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

// One report: the presence goes to the contact that has the user id on the network, and its
// rows are refreshed. False for a record that is missing or of the wrong size.
bool ApplyBuddyStatus(const BuddyStatusRecord* record)
{
    if (!record || record->size != sizeof(BuddyStatusRecord))
        return false;
    Uin uin;
    uin.userId = PluginTextToUtf8(record->address);
    uin.network = PluginTextToUtf8(record->network);
    uin.description = PluginTextToUtf8(record->text);
    uin.value1 = record->kind;
    uin.status = record->status;
    uin.value2 = record->value;
    uin.offline = record->status == 6;
    RizerodStore& store = GetRizerodStore();
    const std::string id = store.FindRizerodByProperty(uin.network, uin.userId, true);
    if (!id.empty()) {
        store.SetRizerodUin(id, uin.network, uin);
        store.RefreshRizerod(id);
    }
    return true;
}

LRESULT SetBuddyStatus(WPARAM, LPARAM data, LPARAM)
{
    return ApplyBuddyStatus(SizedRecord<BuddyStatusRecord>(data)) ? 0 : 1;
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
        allValid = ApplyBuddyStatus(records[i]) && allValid;
    if (batch)
        store.EndBulkChange();
    return allValid ? 0 : 1;
}

} // namespace

void RegisterProtocolServices()
{
    SetHostServiceBody(u"AddProtocolPlugin", AddProtocolPlugin);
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
