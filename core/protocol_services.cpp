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
            GetRizerodStore().SetNetworkOffline(PluginTextToUtf8(plugin->GetInfo()->name));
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

LRESULT SetBuddyStatus(WPARAM, LPARAM data, LPARAM)
{
    const auto* record = SizedRecord<BuddyStatusRecord>(data);
    if (!record)
        return 1;
    Uin uin;
    uin.address = PluginTextToUtf8(record->address);
    uin.network = PluginTextToUtf8(record->network);
    uin.text = PluginTextToUtf8(record->text);
    uin.kind = record->kind;
    uin.status = record->status;
    uin.value = record->value;
    uin.offline = record->status == 6;
    RizerodStore& store = GetRizerodStore();
    const std::string id = store.FindRizerodByProperty(uin.network, uin.address, true);
    if (!id.empty())
        store.SetRizerodUin(id, uin.network, uin);
    return 0;
}

} // namespace

void RegisterProtocolServices()
{
    SetHostServiceBody(u"AddProtocolPlugin", AddProtocolPlugin);
    SetHostServiceBody(u"SetProtocolStatus", SetProtocolStatus);
    SetHostServiceBody(u"AsyncSetProtocolStatus", AsyncSetProtocolStatus);
    SetHostServiceBody(u"SetBuddyStatus", SetBuddyStatus);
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
