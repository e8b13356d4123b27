#pragma once

// What the gateway session reports upward. It is called on the gateway connection's thread
// with the session's mutex held, so an implementation must not wait for the main thread:
// it posts what it has to say.

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo {

struct ProxyIMNetworkEntry
{
    std::u16string name;
    int networkId = 0;
};

struct ProxyIMBuddyStatus
{
    std::u16string rizerodId;
    int status = 0;
    std::u16string statusText;
};

struct ProxyIMImportedRizerod
{
    std::u16string rizerodId;
    std::u16string firstName;
    std::u16string lastName;
    std::u16string nickname;
    std::u16string displayName;
    std::u16string mobile;
    std::vector<std::u16string> groups;
    std::u16string email;
};

struct ProxyIMFoundRizerod
{
    std::u16string rizerodId;
    std::u16string firstName;
    std::u16string lastName;
    std::u16string nickname;
    std::u16string mobile;
    std::u16string email;
};

// Where a network's search stands once one of its answers is told.
enum class ProxyIMSearchState {
    // More of its answers are still to come.
    GoesOn,
    // Nothing more comes: the last answer, or a failure.
    Ended,
    // Failed, for the gateway left it unanswered: the network's searches wait behind those
    // lost answers until it is signed on again.
    Unanswered,
};

class IProxyIMSessionObserver
{
public:
    virtual ~IProxyIMSessionObserver() = default;
    virtual void OnConnectionState(int state) = 0;
    virtual void OnProtocols(const std::vector<ProxyIMNetworkEntry>& networks) = 0;
    virtual void OnProtocolStatusBitmap(int networkId, const std::vector<std::uint8_t>& bitmap) = 0;
    virtual void OnProtocolLinks(int networkId, const std::string& firstLink,
                                 const std::string& secondLink) = 0;
    virtual void OnProtocolError(int networkId) = 0;
    virtual void OnAuthorizationError(int networkId) = 0;
    // The gateway refused the program's link itself: the network, which waited to sign on,
    // stays offline and the gateway is not asked again until a new request.
    virtual void OnGatewayRefused(int networkId) = 0;
    // The server named no gateway for the operator: the network, which waited to sign on,
    // stays offline.
    virtual void OnNoGateway(int networkId) = 0;
    // The link itself cannot be had, whether or not networks waited for it: the gateway
    // refused it (noGateway false) or the server named no gateway (true). Reported before
    // the session's end (OnConnectionState with ConnectionStateDisconnected).
    virtual void OnLinkRefused(bool noGateway) { static_cast<void>(noGateway); }
    // An attempt at the link failed (the gateway's host does not answer, the connection or
    // its TLS or proxy tunnel failed): the session keeps trying after its pause. Reported
    // once for the link (OnLinkUnreachable) and once for each network waiting to sign on
    // (OnGatewayUnreachable) at the first failed attempt since the gateway last answered,
    // and again to a request made while it stays away (a sign-on at once, a request of the
    // add-ons manager at the reconnect timer's next tick); never once per attempt.
    virtual void OnLinkUnreachable() {}
    virtual void OnGatewayUnreachable(int networkId) { static_cast<void>(networkId); }
    virtual void OnInstanceLost(int networkId) = 0;
    virtual void OnReconnecting(int networkId) = 0;
    virtual void OnConnected(int networkId) = 0;
    virtual void OnTextMessage(int networkId, const std::u16string& senderId,
                               const std::u16string& text, int year, int month, int day, int hour,
                               int minute, std::uint32_t time) = 0;
    virtual void OnStatus(int networkId, const std::vector<ProxyIMBuddyStatus>& buddies) = 0;
    virtual void OnRizerodsImported(int networkId, bool succeeded,
                                    const std::vector<ProxyIMImportedRizerod>& contacts) = 0;
    // search: the number of the search answered (ProxyIMSession::StartSearch).
    virtual void OnRizerodsSearched(int networkId, bool succeeded,
                                    const std::vector<ProxyIMFoundRizerod>& contacts,
                                    std::uint32_t search, ProxyIMSearchState state) = 0;
    virtual void OnProtocolProperty(int networkId, bool found, const std::u16string& name,
                                    const std::u16string& value) = 0;
};

} // namespace vexlo
