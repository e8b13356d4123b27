#pragma once

// The program's one observer of the gateway session. It turns each report into a command
// posted to the window of the network's plug-in (sender "ZENTRAVO", a heap command record
// and, where there is one, a heap payload of proxy_im_payloads.h), and hands what concerns
// the add-ons manager, the settings and the main frame to a host the shell installs.
//
// It runs on the gateway connection's thread with the session's mutex held, so it never
// waits for the main thread: everything is posted. Plug-ins are found by network in the
// session's copy-on-read map of plug-in windows; a window whose plug-in has gone frees the
// command record, and a post that fails frees the payload here.

#include "imgateway/proxy_im_session_observer.h"
#include "platform/win/message.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexlo {

// The plug-in commands the observer posts.
inline constexpr char16_t kCommandOnError[] = u"CommandOnError";
inline constexpr char16_t kCommandOnProtocolLinks[] = u"CommandOnProtocolLinks";
inline constexpr char16_t kCommandOnReconnecting[] = u"CommandOnReconnecting";
inline constexpr char16_t kCommandOnConnected[] = u"CommandOnConnected";
inline constexpr char16_t kCommandOnTextMessage[] = u"CommandOnTextMessage";
inline constexpr char16_t kCommandOnStatus[] = u"CommandOnStatus";
inline constexpr char16_t kCommandOnRizerodsImported[] = u"CommandOnRizerodsImported";
inline constexpr char16_t kCommandOnRizerodsSearched[] = u"CommandOnRizerodsSearched";
// A network's new status picture (a ProxyIMStatusImagesPayload), once it is stored.
inline constexpr char16_t kCommandOnStatusImages[] = u"CommandOnStatusImages";

// Posts a network's new status picture to its plug-in (any thread); false, nothing kept,
// when the network has no plug-in window.
bool PostProxyIMStatusImages(int networkId, const std::vector<std::uint8_t>& bitmap);

// The codes of "CommandOnError".
enum ProxyIMError {
    ProxyIMErrorGatewayDown = 1,
    ProxyIMErrorNoInstance = 2,
    ProxyIMErrorRefused = 3,
    ProxyIMErrorInstanceLost = 4,
    // The gateway refused the program's link: the network stays offline.
    ProxyIMErrorGatewayRefused = 5,
    // The server named no gateway: the network stays offline.
    ProxyIMErrorNoGateway = 6,
    // The gateway cannot be reached now; the session keeps trying and the network signs on
    // once it answers.
    ProxyIMErrorGatewayUnreachable = 7,
};

// What the observer tells the layers above. Each is called on the gateway's thread and must
// only post; an empty function does nothing.
struct ProxyIMObserverHost
{
    // The gateway link is down (for the open add-ons manager), with why: ProxyIMErrorGatewayDown,
    // ProxyIMErrorGatewayRefused or ProxyIMErrorNoGateway.
    std::function<void(int code)> gatewayDown;
    // An attempt at the gateway link failed; the session keeps trying (for the open add-ons
    // manager, whose networks wait for it).
    std::function<void()> gatewayUnreachable;
    // The networks the gateway offers (the add-ons manager's list; never the operator's own
    // list of networks).
    std::function<void(const std::vector<ProxyIMNetworkEntry>&)> protocolsOffered;
    // A network's status picture as the gateway sent it.
    std::function<void(int networkId, const std::vector<std::uint8_t>&)> statusImages;
    // A property answer (name and value in UTF-8).
    std::function<void(int networkId, bool found, const std::string& name,
                       const std::string& value)>
        property;
};

void SetProxyIMObserverHost(ProxyIMObserverHost host);

class ProxyIMSessionObserver final : public IProxyIMSessionObserver
{
public:
    ProxyIMSessionObserver() = default;
    // Unregisters itself when it is the session's observer.
    ~ProxyIMSessionObserver() override;
    ProxyIMSessionObserver(const ProxyIMSessionObserver&) = delete;
    ProxyIMSessionObserver& operator=(const ProxyIMSessionObserver&) = delete;

    void OnConnectionState(int state) override;
    void OnProtocols(const std::vector<ProxyIMNetworkEntry>& networks) override;
    void OnProtocolStatusBitmap(int networkId, const std::vector<std::uint8_t>& bitmap) override;
    void OnProtocolLinks(int networkId, const std::string& firstLink,
                         const std::string& secondLink) override;
    void OnProtocolError(int networkId) override;
    void OnAuthorizationError(int networkId) override;
    void OnGatewayRefused(int networkId) override;
    void OnNoGateway(int networkId) override;
    void OnLinkRefused(bool noGateway) override;
    void OnLinkUnreachable() override;
    void OnGatewayUnreachable(int networkId) override;
    void OnInstanceLost(int networkId) override;
    void OnReconnecting(int networkId) override;
    void OnConnected(int networkId) override;
    void OnTextMessage(int networkId, const std::u16string& senderId, const std::u16string& text,
                       int year, int month, int day, int hour, int minute,
                       std::uint32_t time) override;
    void OnStatus(int networkId, const std::vector<ProxyIMBuddyStatus>& buddies) override;
    void OnRizerodsImported(int networkId, bool succeeded,
                            const std::vector<ProxyIMImportedRizerod>& contacts) override;
    void OnRizerodsSearched(int networkId, bool succeeded,
                            const std::vector<ProxyIMFoundRizerod>& contacts, std::uint32_t search,
                            ProxyIMSearchState state) override;
    void OnProtocolProperty(int networkId, bool found, const std::u16string& name,
                            const std::u16string& value) override;

private:
    // Why the link is about to end, for the end's report; ProxyIMErrorGatewayDown when no
    // reason was given. Set and read with the session's mutex held, on either thread.
    std::atomic<int> m_linkFault{ProxyIMErrorGatewayDown};
};

// Registers the program's observer with the gateway session (once); at exit the session
// forgets it.
void InstallProxyIMSessionObserver();

} // namespace vexlo
