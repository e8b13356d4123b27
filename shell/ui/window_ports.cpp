#include "shell/ui/window_ports.h"

#include "contacts/ui/rizerod_card_sources.h"
#include "conversations/ui/chat_call_links.h"
#include "core/host_window.h"
#include "core/main_frame_messages.h"
#include "core/ui/addin_manager_dlg.h"
#include "imgateway/session_observer.h"
#include "platform/text/text.h"
#include "preferences/ui/protocol_status_images.h"
#include "shell/layer_ports.h"

#include <memory>

namespace vexlo {

namespace {

// Where the gateway's reports that are not a network plug-in's go. Called on the gateway's
// thread with the session's mutex held: everything is posted.
void InstallGatewayObserverHost()
{
    ProxyIMObserverHost host;
    host.gatewayDown = [] { PostAddinProtocolNotice(1, nullptr); };
    host.protocolsOffered = [](const std::vector<ProxyIMNetworkEntry>& networks) {
        // The add-ons manager lists what is offered; the operator's own list of networks
        // stays as the operator made it.
        auto notice = std::make_unique<AddinProtocolNotice>();
        for (const ProxyIMNetworkEntry& network : networks) {
            if (network.networkId > 0)
                notice->networks.push_back(
                    AddinNetwork{static_cast<std::uint32_t>(network.networkId),
                                 platform::Utf16ToUtf8(network.name)});
        }
        PostAddinProtocolNotice(2, std::move(notice));
    };
    host.statusImages = [](int networkId, const std::vector<std::uint8_t>& bitmap) {
        if (networkId > 0)
            OnProtocolStatusImages(
                AddinNetworkImages{static_cast<std::uint32_t>(networkId), bitmap}, 3);
    };
    host.property = [](int networkId, bool found, const std::string& name,
                       const std::string& value) {
        auto record = std::make_unique<ImPropertyRecord>();
        record->networkId = static_cast<std::uint32_t>(networkId);
        record->found = found;
        record->name = name;
        record->value = value;
        // Dropped when the main frame does not exist.
        if (platform::HWND frame = GetMainWindow())
            PostRecord(frame, WM_IM_PROPERTY, 0, std::move(record));
    };
    SetProxyIMObserverHost(std::move(host));
    InstallProxyIMSessionObserver();
}

} // namespace

void InstallWindowPorts()
{
    InstallModelPorts();
    SetAvatarPort(&GetRizerodAvatarPort());
    SetCallLinkPort(&GetChatCallLinks());
    InstallGatewayObserverHost();
}

} // namespace vexlo
