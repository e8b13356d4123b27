#pragma once

// The one connection of the program to the instant-messaging gateway: the ticket-based
// connect and authorization, the keep-alive, one sign-on record per network, requests that
// wait for the connection, and the handling of the gateway's answers. The main thread makes
// every request; the connection's own thread reads frames and reports to the observer; a
// third thread sends the keep-alive. One recursive mutex guards the records; it is never
// held while a connection thread is waited for.
//
// A lost or refused link asks its next ticket after a pause that doubles from 1 s to 60 s
// and starts again at 1 s after an authorization; the pause is timed on the main thread.
// With a login profile whose connection goes through an HTTP proxy, the gateway is reached
// through the proxy's CONNECT tunnel and TLS starts inside it.

#include "imgateway/agent_protocol.h"
#include "imgateway/proxy_im_session_observer.h"
#include "server/handler.h"
#include "server/im_gateway_port.h"
#include "server/proxy_protocol.h"
#include "platform/win/message.h"
#include "server/session.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vexlo {

class ProxyIMSession final : public ImGatewayPort, private Handler
{
public:
    enum ConnectionState {
        ConnectionStateDisconnected = 0,
        ConnectionStateRequestingToken = 1,
        ConnectionStateConnectingToProxy = 2,
        ConnectionStateAuthorizing = 3,
        ConnectionStateConnected = 4,
    };

    ProxyIMSession();
    ~ProxyIMSession() override;
    ProxyIMSession(const ProxyIMSession&) = delete;
    ProxyIMSession& operator=(const ProxyIMSession&) = delete;

    void SetObserver(IProxyIMSessionObserver* observer);
    // Forgets the observer when it is this one.
    void ClearObserver(IProxyIMSessionObserver* observer);
    // How a ticket is asked of the server link (main thread); the session context's
    // RequestProxyTicket unless a test stands in.
    void SetTicketRequester(std::function<bool()> requester);
    // The keep-alive interval (120 s); tests shorten it.
    void SetPingInterval(std::chrono::milliseconds interval);
    void SetUserId(std::u16string_view userId) override;
    // The clock of the reconnect pause; tests stand in.
    using Clock = std::chrono::steady_clock;
    void SetClock(std::function<Clock::time_point()> clock);
    // Main thread, about once a second: asks the next ticket once a reconnect's pause is over,
    // signs on again the networks whose pause is over, tells a request made while the
    // gateway cannot be reached that it cannot, and tells a search the gateway has left
    // unanswered for kSearchAnswerWait that it failed.
    void OnReconnectTimer();
    // The pause before the next reconnect's ticket.
    std::chrono::milliseconds GetReconnectDelay() const;
    // How long a search waits for the gateway's answers, counted from its last request or
    // the last answer that came. A network that finds people answers in seconds.
    static constexpr std::chrono::seconds kSearchAnswerWait{120};

    // The server link signed in, or lost its link.
    void ZentravoProtocolConnected() override;
    void ZentravoProtocolDisconnected() override;

    // The gateway's address ("host:port") and the ticket registered with the server. An
    // empty or "$" address resets the session; a disconnected session does not connect.
    void ConnectToProxyServer(std::string_view address, std::uint32_t ticket1,
                              std::uint32_t ticket2) override;
    // Back to disconnected: every record dropped, every waiting property question answered
    // not found, the link closed.
    void Reset() override;

    // Requests; each starts the connection when it is not up and waits for it.
    bool GetProtocols();
    bool GetProtocolStatusBitmap(int networkId);
    bool GetProtocolStatusBitmapMd5(int networkId, const std::string& md5);
    bool GetProtocolLinks(int networkId);
    bool SignOn(int networkId, std::u16string_view login, std::u16string_view password, int status,
                std::u16string_view statusText);
    bool SignOff(int networkId);
    bool SendTextMessage(int networkId, std::u16string_view recipient, std::u16string_view text);
    bool ChangeStatus(int networkId, int status, const std::u16string* statusText, bool* pending);
    bool ImportRizerods(int networkId);
    // A search of the network starts: what earlier searches still owe is dropped when it comes,
    // and this search's requests wait for that, so that the answers that reach the network's
    // plug-in are this search's. The answers carry no search number: only their order tells.
    // The new search's number.
    std::uint32_t StartSearch(int networkId);
    // Whether an answer posted for this search (OnRizerodsSearched) is of the network's
    // current search: one posted just before a new search started is not.
    bool IsCurrentSearch(int networkId, std::uint32_t search) const;
    // True when sent, or held until an earlier search's answers are in.
    bool SearchRizerods(int networkId, int searchKind, int searchNumber, std::u16string_view textA,
                        std::u16string_view textB);
    bool AddBuddyList(int networkId, const std::vector<std::u16string>& ids);
    bool RemoveBuddyList(int networkId, const std::vector<std::u16string>& ids);
    int GetProtocolStatus(int networkId) const;
    // A property of a network account (UTF-8 texts), answered through the observer's
    // OnProtocolProperty; asked on an instance of its own for property questions.
    bool GetProtocolProperty(int networkId, const std::string& login, const std::string& password,
                             const std::string& name);

    ConnectionState GetConnectionState() const;
    std::uint32_t GetTicket1() const;
    std::uint32_t GetTicket2() const;
    // The networks the gateway offered last, apart from the operator's own list.
    std::vector<ProxyIMNetworkEntry> GetOfferedProtocols() const;
    bool IsSignedOn(int networkId) const;
    // Whether the login and password a network's property instance was opened with are still
    // held: only while that instance is, never past the session that gave them.
    bool HoldsPropertyAccount(int networkId) const;
    // Whether the profile's proxy login and password the link went through are still held:
    // only until the session ends.
    bool HoldsProxyAccount() const;

    // The window of each network's plug-in, which the observer posts to. Guarded by a lock
    // of its own, never held while anything else is taken, so the observer may read it on
    // the gateway's thread while the main thread adds or removes plug-ins.
    void AddProtocolPlugin(int networkId, platform::HWND window);
    void RemoveProtocolPlugin(int networkId);
    // Null when the network has no plug-in (or no plug-in window).
    platform::HWND GetProtocolPlugin(int networkId) const;
    // A copy of the plug-in windows, for walking without any lock.
    std::vector<platform::HWND> GetProtocolPlugins() const;

private:
    // The buddy list added (add) or removed on the network's signed-on instance.
    bool SendBuddyList(int networkId, const std::vector<std::u16string>& ids, bool add);

    struct HeldSearch
    {
        int searchKind = 0;
        int searchNumber = 0;
        std::u16string textA;
        std::u16string textB;
    };
    struct IMProtocolSession
    {
        std::uint32_t instanceId = 0;
        std::u16string login;
        std::u16string password;
        int status = 0;
        std::u16string statusText;
        bool signedOn = false;
        bool statusPending = false;
        // The network's contact list was asked on this sign-on and has not come yet.
        bool importAsked = false;
        // Searches sent on this sign-on whose results have not come yet.
        int searchesAsked = 0;
        // Of those, the ones of searches before the current one: their results are dropped.
        int staleSearchAnswers = 0;
        // The current search's requests, sent once the stale results are in.
        std::vector<HeldSearch> heldSearches;
        // When the current search last asked or was last answered.
        Clock::time_point searchActivity{};
        // Its instance was asked for on this link and the gateway has not answered yet.
        bool instanceAsked = false;
        // A network whose sign-ons keep failing before they hold is signed on again after a
        // pause (0: at once), which doubles up to 60 s and starts again once one holds.
        std::chrono::milliseconds retryDelay{0};
        bool retryDue = false;
        Clock::time_point retryAt{};
    };
    struct PropertyRequest
    {
        int networkId = 0;
        std::string login;
        std::string password;
        std::string name;
    };
    struct Task
    {
        enum Kind { GetProtocols = 0, GetProtocolBitmap = 1, GetProtocolLinks = 2 };
        Kind kind;
        int networkId = 0;
        std::string md5;
    };

    // Handler events, on the connection's thread.
    bool OnConnected() override;
    bool OnTunnelReady() override;
    void OnConnectFailed() override;
    void OnDisconnected(int error) override;
    bool OnData(const char* bytes, std::size_t length) override;

    // Sends the authorization once the link (and TLS) is up.
    bool Authorize();
    // Under m_mutex.
    void StartConnection();
    void SetConnectionState(ConnectionState state);
    bool Send(const AgentProtocol::APHeader& message);
    // Sends a request on the authorized link and keeps it until its answer comes.
    bool SendTask(Task task, const AgentProtocol::APHeader& message);
    // The request's answer came.
    void ForgetSentTask(Task::Kind kind, int networkId);
    // The link ended: what it did not answer is queued for the next one.
    void RequeueSentTasks();
    // Queues a request for the next authorization; one of the same kind and network
    // already queued is kept instead.
    void QueueTask(Task task);
    bool SignOnProtocol(int networkId, std::u16string login, std::u16string password, int status,
                        std::u16string statusText, bool reconnect);
    void TryReconnect();
    // Calls tell(network) for each network that is not offline: signed on or waiting to be.
    template <class Tell> void ForEachNetworkNotOffline(Tell tell) const
    {
        for (const auto& [network, record] : m_protocolSessions) {
            if (record.status != AgentProtocol::GatewayStatusOffline)
                tell(network);
        }
    }
    // The number of the network's current search; 0 before any. Under m_mutex.
    std::uint32_t CurrentSearch(int networkId) const;
    // Sends a search on the record's instance.
    bool SendSearch(IMProtocolSession& record, const HeldSearch& search);
    // The stale results are in: the held requests go out. False when none could.
    bool SendHeldSearches(int networkId, IMProtocolSession& record);
    // Tells the current search of each network that the gateway has left it unanswered for
    // too long that it failed. Under m_mutex.
    void EndUnansweredSearches(Clock::time_point now);
    bool RequestProtocolProperty(const PropertyRequest& request);
    // Answers every waiting question of the network with "not found" and drops them.
    void AnswerPropertiesNotFound(int networkId);
    // Every network's waiting questions, answered "not found"; the property instances are
    // forgotten.
    void AnswerAllPropertiesNotFound();
    // The property instance ends: its network's waiting questions are answered "not found".
    // False when it is no property instance.
    bool EndPropertyInstance(std::uint32_t instanceId);
    void RemoveDisconnectedSessions();
    // The sign-on the record's import and searches were asked on ends: each is answered as
    // failed.
    void EndSignOnAnswers(int networkId, IMProtocolSession& record);
    // Every record's sign-on ends with the link it was made on.
    void ForgetInstances();
    IMProtocolSession* FindSignedOn(int networkId);
    // Erases a network's record; its instance at the gateway, when the link has one, is
    // destroyed first.
    void EraseSession(std::map<int, IMProtocolSession>::iterator record);
    void NoteEndedSignOn(int networkId, const IMProtocolSession& record);
    // The network of the record with this instance; 0 when none.
    int FindByInstance(std::uint32_t instanceId) const;
    // A sign-on's record or a property instance holds this number (not 0).
    bool IsInstanceTaken(std::uint32_t instanceId) const;
    bool HandleMessage(const AgentProtocol::APHeader& message);
    bool OnAuthorizeResponse(const AgentProtocol::APAuthorizeResponse& message);
    bool OnCreateInstanceResponse(const AgentProtocol::APCreateProtocolInstanceResponse& message);
    bool OnConnectionStatus(const AgentProtocol::APIMConnectionStatus& message);

    void StartPingThread();
    void JoinPingThread();
    void SendPingThread();

    mutable std::recursive_mutex m_mutex;
    ConnectionState m_connectionState = ConnectionStateDisconnected; // guarded by m_mutex
    // The state as the keep-alive thread reads it, without the mutex.
    std::atomic<int> m_pingState{ConnectionStateDisconnected};
    bool m_zentravoProtocolConnected = false;
    std::uint32_t m_ticket1 = 0;
    std::uint32_t m_ticket2 = 0;
    std::u16string m_userId;
    Session m_session;
    // The HTTP proxy's tunnel when the login profile has one; the connection's thread
    // drives it.
    ProxyProtocol m_tunnel;
    std::atomic<bool> m_stopping{false};
    bool m_reconnectOnError = true;
    std::vector<Task> m_tasks;
    // Requests sent on the authorized link and not answered yet.
    std::vector<Task> m_sent;
    std::map<int, IMProtocolSession> m_protocolSessions;
    // Per network: instance answers still to come on this link for sign-ons that ended
    // before them. The gateway answers in order, so these come before the current one's.
    std::map<int, int> m_endedInstanceAnswers;
    // Property-only instances by network; 0 while the gateway has not answered.
    std::map<int, std::uint32_t> m_propertyInstances;
    // Per network: the login and password its property instance was opened with.
    std::map<int, std::pair<std::string, std::string>> m_propertyAccounts;
    // Per network: property instance answers still to come on this link for instances
    // opened with an account that a later question replaced.
    std::map<int, int> m_endedPropertyInstanceAnswers;
    std::vector<PropertyRequest> m_propertyRequests;
    // Per network: the number of its current search (0 before any).
    std::map<int, std::uint32_t> m_searches;
    std::uint32_t m_lastSearch = 0;
    std::vector<ProxyIMNetworkEntry> m_offered;
    AgentProtocol::Bytes m_receiveBuffer;
    IProxyIMSessionObserver* m_observer = nullptr;
    std::function<bool()> m_ticketRequester;
    std::thread m_pingThread;
    std::function<Clock::time_point()> m_clock;
    std::chrono::milliseconds m_reconnectDelay{1000};
    bool m_reconnectDue = false;
    // An attempt at the link failed since the gateway last answered (and was reported).
    bool m_unreachable = false;
    // A request came meanwhile: the link's report is made again at the timer's next tick.
    bool m_linkNoticeDue = false;
    bool m_timerArmed = false;
    Clock::time_point m_reconnectAt{};
    std::atomic<std::int64_t> m_pingIntervalMs{120000};
    mutable std::mutex m_pluginLock;
    std::map<int, platform::HWND> m_pluginWindows; // guarded by m_pluginLock
};

// The single gateway session, built on first use.
ProxyIMSession& GetProxyIMSession();

} // namespace vexlo
