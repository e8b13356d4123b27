/*
 * Turns the gateway session's reports into posted plug-in commands or calls to host functions. A
 * report for a plug-in finds the network's window through the session and posts a command there,
 * with a heap payload when there is more to carry than a number. Reports for the layers above run
 * on a copy of g_host. The only state kept between reports is m_linkFault: OnLinkRefused stores
 * the reason and the next OnConnectionState uses it up, so the refusal has to be reported before
 * the disconnect.
 */
#include "imgateway/session_observer.h"

#include "core/cplugin.h"
#include "imgateway/proxy_im_payloads.h"
#include "imgateway/proxy_im_session.h"
#include "platform/text/text.h"

#include <memory>
#include <mutex>

namespace vexlo {

namespace {

std::mutex g_hostLock;
ProxyIMObserverHost g_host; // guarded by g_hostLock

// Returns a copy so that the host's functions run after g_hostLock is released; one of them may
// then call SetProxyIMObserverHost without deadlock. A call already under way can still use the
// old functions after they are replaced, so what they capture must outlive it.
ProxyIMObserverHost CopyHost()
{
    std::lock_guard lock(g_hostLock);
    return g_host;
}

// Posts a command to the network's plug-in; the payload goes with it (freed by the plug-in,
// or by the channel when the plug-in is gone before the command arrives), or is freed here
// when there is no plug-in window or the post failed.
void PostToPlugin(int networkId, const char16_t* command, std::uintptr_t value,
                  std::unique_ptr<ProxyIMPayload> payload = nullptr)
{
    const platform::HWND window = GetProxyIMSession().GetProtocolPlugin(networkId);
    if (!window)
        return;
    // Taken with get(), not release(), so the payload is still owned here if the post fails. A
    // command without a payload carries 0.
    const auto data = reinterpret_cast<std::uintptr_t>(payload.get());
    // Ownership passes only on success: releasing earlier would leak on a failed post, and not
    // releasing would free the payload twice. The receiver may already have freed it by now, which
    // does no harm, as release() only forgets the pointer.
    if (PostPluginCommand(window, command, value, data, FreeProxyIMPayload))
        payload.release();
}

} // namespace

// Unlike PostToPlugin this tells the caller the outcome: false also for an empty bitmap or a
// failed post. The bytes are copied, so the caller keeps its own.
bool PostProxyIMStatusImages(int networkId, const std::vector<std::uint8_t>& bitmap)
{
    const platform::HWND window = GetProxyIMSession().GetProtocolPlugin(networkId);
    if (!window || bitmap.empty())
        return false;
    auto payload = std::make_unique<ProxyIMStatusImagesPayload>();
    payload->bitmap = bitmap;
    if (!PostPluginCommand(window, kCommandOnStatusImages, 0,
                           reinterpret_cast<std::uintptr_t>(payload.get()), FreeProxyIMPayload))
        return false;
    payload.release();
    return true;
}

// Replaces the whole set at once: a function left empty in the new host switches that report off,
// even if the old host had it.
void SetProxyIMObserverHost(ProxyIMObserverHost host)
{
    std::lock_guard lock(g_hostLock);
    g_host = std::move(host);
}

ProxyIMSessionObserver::~ProxyIMSessionObserver()
{
    GetProxyIMSession().ClearObserver(this);
}

// On a disconnect the host gets the stored reason, while the plug-ins get the plain
// ProxyIMErrorGatewayDown. For example, OnLinkRefused(true) and then a disconnect gives the host
// code 6 and each plug-in code 1; a second disconnect with no new reason gives the host 1. Any
// other state only drops the stored reason.
void ProxyIMSessionObserver::OnConnectionState(int state)
{
    // A reason belongs to the end that follows it; a new attempt starts without one.
    const int fault = m_linkFault.exchange(ProxyIMErrorGatewayDown);
    if (state != ProxyIMSession::ConnectionStateDisconnected)
        return;
    // The test for an empty function is needed, since calling an empty std::function throws.
    if (const ProxyIMObserverHost host = CopyHost(); host.gatewayDown)
        host.gatewayDown(fault);
    // A copy, so plug-ins added or removed meanwhile are no concern of this walk.
    for (const platform::HWND window : GetProxyIMSession().GetProtocolPlugins())
        PostPluginCommand(window, kCommandOnError, ProxyIMErrorGatewayDown, 0);
}

void ProxyIMSessionObserver::OnProtocols(const std::vector<ProxyIMNetworkEntry>& networks)
{
    if (const ProxyIMObserverHost host = CopyHost(); host.protocolsOffered)
        host.protocolsOffered(networks);
}

// Goes to the host alone; the plug-in gets its picture separately, through
// PostProxyIMStatusImages.
void ProxyIMSessionObserver::OnProtocolStatusBitmap(int networkId,
                                                    const std::vector<std::uint8_t>& bitmap)
{
    if (const ProxyIMObserverHost host = CopyHost(); host.statusImages)
        host.statusImages(networkId, bitmap);
}

void ProxyIMSessionObserver::OnProtocolLinks(int networkId, const std::string& firstLink,
                                             const std::string& secondLink)
{
    auto payload = std::make_unique<ProxyIMLinksPayload>();
    payload->firstLink = platform::Utf8ToUtf16(firstLink);
    payload->secondLink = platform::Utf8ToUtf16(secondLink);
    PostToPlugin(networkId, kCommandOnProtocolLinks, 0, std::move(payload));
}

// Error codes travel in the command's value, here 2, so no payload is allocated.
void ProxyIMSessionObserver::OnProtocolError(int networkId)
{
    PostToPlugin(networkId, kCommandOnError, ProxyIMErrorNoInstance);
}

void ProxyIMSessionObserver::OnAuthorizationError(int networkId)
{
    PostToPlugin(networkId, kCommandOnError, ProxyIMErrorRefused);
}

void ProxyIMSessionObserver::OnGatewayRefused(int networkId)
{
    PostToPlugin(networkId, kCommandOnError, ProxyIMErrorGatewayRefused);
}

void ProxyIMSessionObserver::OnNoGateway(int networkId)
{
    PostToPlugin(networkId, kCommandOnError, ProxyIMErrorNoGateway);
}

// Posts nothing itself: the reason waits in m_linkFault for the disconnect that follows.
void ProxyIMSessionObserver::OnLinkRefused(bool noGateway)
{
    m_linkFault.store(noGateway ? ProxyIMErrorNoGateway : ProxyIMErrorGatewayRefused);
}

void ProxyIMSessionObserver::OnLinkUnreachable()
{
    if (const ProxyIMObserverHost host = CopyHost(); host.gatewayUnreachable)
        host.gatewayUnreachable();
}

void ProxyIMSessionObserver::OnGatewayUnreachable(int networkId)
{
    PostToPlugin(networkId, kCommandOnError, ProxyIMErrorGatewayUnreachable);
}

void ProxyIMSessionObserver::OnInstanceLost(int networkId)
{
    PostToPlugin(networkId, kCommandOnError, ProxyIMErrorInstanceLost);
}

void ProxyIMSessionObserver::OnReconnecting(int networkId)
{
    PostToPlugin(networkId, kCommandOnReconnecting, 0);
}

void ProxyIMSessionObserver::OnConnected(int networkId)
{
    PostToPlugin(networkId, kCommandOnConnected, 0);
}

// The separate date and time parts are dropped; the plug-in gets only the single time value.
void ProxyIMSessionObserver::OnTextMessage(int networkId, const std::u16string& senderId,
                                           const std::u16string& text, int, int, int, int, int,
                                           std::uint32_t time)
{
    auto payload = std::make_unique<ProxyIMTextPayload>();
    payload->senderId = senderId;
    payload->text = text;
    payload->time = time;
    PostToPlugin(networkId, kCommandOnTextMessage, 0, std::move(payload));
}

// The list is copied because the command is handled after this call has returned, when the
// caller's vector may be gone.
void ProxyIMSessionObserver::OnStatus(int networkId, const std::vector<ProxyIMBuddyStatus>& buddies)
{
    auto payload = std::make_unique<ProxyIMBuddyStatusPayload>();
    payload->buddies = buddies;
    PostToPlugin(networkId, kCommandOnStatus, 0, std::move(payload));
}

// A failed import is posted too, with succeeded false, so the plug-in hears of the end either way.
void ProxyIMSessionObserver::OnRizerodsImported(int networkId, bool succeeded,
                                                const std::vector<ProxyIMImportedRizerod>& contacts)
{
    auto payload = std::make_unique<ProxyIMImportedPayload>();
    payload->succeeded = succeeded;
    payload->contacts = contacts;
    PostToPlugin(networkId, kCommandOnRizerodsImported, 0, std::move(payload));
}

// The search number and state travel with the contacts, so the receiver can match an answer to its
// search and tell whether more will follow.
void ProxyIMSessionObserver::OnRizerodsSearched(int networkId, bool succeeded,
                                                const std::vector<ProxyIMFoundRizerod>& contacts,
                                                std::uint32_t search, ProxyIMSearchState state)
{
    auto payload = std::make_unique<ProxyIMFoundPayload>();
    payload->succeeded = succeeded;
    payload->contacts = contacts;
    payload->search = search;
    payload->state = state;
    PostToPlugin(networkId, kCommandOnRizerodsSearched, 0, std::move(payload));
}

// The UTF-8 strings are temporaries that die when the host's function returns, so it must copy
// what it posts.
void ProxyIMSessionObserver::OnProtocolProperty(int networkId, bool found,
                                                const std::u16string& name,
                                                const std::u16string& value)
{
    if (const ProxyIMObserverHost host = CopyHost(); host.property)
        host.property(networkId, found, platform::Utf16ToUtf8(name), platform::Utf16ToUtf8(value));
}

// The observer is static because the session is handed its bare address; a repeated call registers
// the same object again.
void InstallProxyIMSessionObserver()
{
    static ProxyIMSessionObserver observer;
    GetProxyIMSession().SetObserver(&observer);
}

} // namespace vexlo
