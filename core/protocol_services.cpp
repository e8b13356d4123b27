/*
 * Carries out the host services through which protocol plug-ins register, replace their status
 * images and report their state, and lets other subsystems add service bodies of their own. Bodies
 * provided beforehand wait in a map until registration hands them, after the five defined here, to
 * the host. A service call finds its plug-in by name, stores the new values in it, then refreshes
 * the frames and chat windows that show them. The image list built at the end gives each protocol
 * with pictures the index where its own begin. The contacts pointer and the map are shared without
 * a lock and belong to the main thread.
 */
#include "core/protocol_services.h"

#include "core/chat_window_services.h"
#include "core/host_services.h"
#include "core/plugin.h"
#include "core/plugin_host.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/service_registry.h"
#include "core/session_frame.h"
#include "core/text_helpers.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"

#include <cstdlib>
#include <map>

namespace vexlo {

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

ProtocolContacts* g_contacts = nullptr; // main thread

// The built-in server protocol's plug-in, whose status images are the program's own icons.
constexpr std::u16string_view kServerProtocolName = u"ZENTRAVO";

// The bodies the subsystems provided, by service name; main thread.
std::map<std::u16string, ServiceFunction, std::less<>>& ProvidedBodies()
{
    // Built on first use, so a body can be provided before anything else here has run.
    static std::map<std::u16string, ServiceFunction, std::less<>> bodies;
    return bodies;
}

// Null for a null plug-in, one without info, or one of another kind. The reported kind and the
// actual class must both match, so callers need a single null test.
ProtocolPlugin* AsProtocolPlugin(Plugin* plugin)
{
    const PluginInfo* info = plugin ? plugin->GetInfo() : nullptr;
    if (!info || info->kind != PLUGIN_KIND_PROTOCOL)
        return nullptr;
    return dynamic_cast<ProtocolPlugin*>(plugin);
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
    auto* record = ServiceRecord<ProtocolRegistration>(data);
    const char16_t* sender = ServiceSender(extra);
    if (!record || !sender)
        return 1;
    // Written into the caller's own record, even when the lookup below fails. The update service
    // takes the name from this field, not from the sender.
    record->protocol = sender;
    ProtocolPlugin* plugin = FindProtocolPlugin(PluginTextView(sender));
    if (!plugin)
        return 1;
    // Must come before the status item is stored, which reads the images back from the plug-in.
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
    auto* record = ServiceRecord<ProtocolRegistration>(data);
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
    // Freed last, because the update reads strings through the record. It is freed even when the
    // update returned 1, so the record must come from malloc and the caller must not touch it
    // afterwards.
    if (data &&
        reinterpret_cast<const ProtocolRegistration*>(data)->size == sizeof(ProtocolRegistration))
        std::free(reinterpret_cast<void*>(data));
    return result;
}

LRESULT SetProtocolStatus(WPARAM, LPARAM data, LPARAM)
{
    const auto* record = ServiceRecord<ProtocolStatusRecord>(data);
    if (!record)
        return 1;
    const std::u16string_view name = PluginTextView(record->protocol);
    const int state = record->state;
    Log("Protocol %s status: %s", platform::Utf16ToUtf8(name).c_str(),
        GetProtocolStatusName(state).c_str());
    if (ProtocolPlugin* plugin = FindProtocolPlugin(name)) {
        // Compared before SetState overwrites the old state. State 6 resets the contacts' presence
        // on every report, state 2 just on entering it: 2 after 1 resets, a repeated 2 does not.
        if (state == 6 || (state == 2 && plugin->GetState() != 2))
            if (g_contacts)
                g_contacts->ResetNetworkPresence(PluginTextToUtf8(plugin->GetInfo()->name));
        plugin->SetState(state);
    }
    // Chat windows and the session frame are told even when no plug-in has this name.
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

} // namespace

void RegisterProtocolServices()
{
    SetHostServiceBody(u"AddProtocolPlugin", AddProtocolPlugin);
    SetHostServiceBody(u"UpdateProtocolPluginImageList", UpdateProtocolPluginImageList);
    SetHostServiceBody(u"AsyncUpdateProtocolPluginImageList", AsyncUpdateProtocolPluginImageList);
    SetHostServiceBody(u"SetProtocolStatus", SetProtocolStatus);
    SetHostServiceBody(u"AsyncSetProtocolStatus", AsyncSetProtocolStatus);
    // A body provided after this loop stays in the map and reaches the host only if registration
    // runs again.
    for (const auto& [name, body] : ProvidedBodies())
        SetHostServiceBody(name, body);
}

void ProvideHostServiceBody(std::u16string_view name, ServiceFunction body)
{
    // Providing a name twice keeps the later body.
    ProvidedBodies().insert_or_assign(std::u16string(name), std::move(body));
}

void SetProtocolContacts(ProtocolContacts* contacts)
{
    g_contacts = contacts;
}

ProtocolPlugin* GetServerProtocolPlugin()
{
    return AsProtocolPlugin(GetPluginManager().GetServerPlugin());
}

ProtocolPlugin* FindProtocolPlugin(std::u16string_view name)
{
    return AsProtocolPlugin(GetPluginManager().FindPlugin(name));
}

PluginImageList BuildProtocolImageList()
{
    constexpr int kSide = 16;
    constexpr int kConferencePicture = 2018;
    const auto icon = [](int resourceId) {
        PluginImage image;
        image.resourceId = resourceId;
        image.width = image.height = kSide;
        return image;
    };
    // Entries 0 and 1 stay default images and the conference picture is entry 2, so the first
    // protocol with pictures starts at 3. If it has 10, the next starts at 13.
    PluginImageList list(2);
    list.push_back(icon(kConferencePicture));
    PluginManager& plugins = GetPluginManager();
    for (const std::u16string& name : plugins.GetPluginNames(1)) {
        ProtocolPlugin* protocol = FindProtocolPlugin(name);
        if (!protocol)
            continue;
        PluginImageList images;
        if (name == kServerProtocolName) {
            for (const int id : GetServerStatusImageIds())
                images.push_back(icon(id));
        } else {
            images = protocol->GetImageList();
        }
        // A protocol without pictures takes no room in the list, and its first-image index is left
        // as it was.
        if (images.empty())
            continue;
        // Taken before the images are appended, while the size still equals the index of the first
        // one.
        protocol->SetFirstImage(static_cast<int>(list.size()));
        list.insert(list.end(), images.begin(), images.end());
    }
    return list;
}

} // namespace vexlo
