#include "imgateway/proxy_im_session.h"

#include "core/program_log.h"
#include "core/text_helpers.h"
#include "platform/text/text.h"
#include "platform/win/message.h"
#include "core/settings/operator_store.h"
#include "server/profile_connection.h"
#include "server/session_context.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace vexlo {

using namespace AgentProtocol;

namespace {

constexpr std::uint32_t kInactivityLimitSeconds = 300;
constexpr auto kPingSlice = std::chrono::milliseconds(100);
// A disconnect error that means the socket layer is shutting down: not a lost link.
constexpr int kErrorNotInitialised = 10093;
constexpr std::chrono::milliseconds kFirstReconnectDelay(1000);
constexpr std::chrono::milliseconds kLastReconnectDelay(60000);
constexpr platform::UINT kReconnectTimerMs = 1000;

void OnReconnectTimerTick(platform::HWND, platform::UINT, platform::UINT_PTR, platform::DWORD)
{
    GetProxyIMSession().OnReconnectTimer();
}

const char* StateName(int state)
{
    switch (state) {
    case ProxyIMSession::ConnectionStateDisconnected:
        return "ConnectionStateDisconnected";
    case ProxyIMSession::ConnectionStateRequestingToken:
        return "ConnectionStateRequestingToken";
    case ProxyIMSession::ConnectionStateConnectingToProxy:
        return "ConnectionStateConnectingToProxy";
    case ProxyIMSession::ConnectionStateAuthorizing:
        return "ConnectionStateAuthorizing";
    default:
        return "ConnectionStateConnected";
    }
}

std::string ToUtf8String(std::u16string_view text)
{
    return platform::Utf16ToUtf8(text);
}

// A field cut inside a character keeps the rest: each bad sequence becomes U+FFFD.
std::u16string FromUtf8String(std::string_view text)
{
    return platform::Utf8ToUtf16(text);
}

} // namespace

ProxyIMSession::ProxyIMSession() : m_tunnel(this)
{
    m_session.SetHandler(this, false);
    m_session.SetReconnect(false);
    m_session.SetSendGoodbye(false);
    m_session.SetInactivityLimit(kInactivityLimitSeconds);
    m_ticketRequester = [] { return GetSessionContext().RequestProxyTicket(); };
    m_clock = [] { return Clock::now(); };
}

void ProxyIMSession::SetClock(std::function<Clock::time_point()> clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

std::chrono::milliseconds ProxyIMSession::GetReconnectDelay() const
{
    std::lock_guard lock(m_mutex);
    return m_reconnectDelay;
}

void ProxyIMSession::OnReconnectTimer()
{
    std::lock_guard lock(m_mutex);
    if (m_linkNoticeDue) {
        m_linkNoticeDue = false;
        if (m_unreachable && m_observer)
            m_observer->OnLinkUnreachable();
    }
    if (m_connectionState == ConnectionStateConnected) {
        const Clock::time_point now = m_clock();
        std::vector<int> due;
        for (const auto& [network, record] : m_protocolSessions) {
            if (record.retryDue && now >= record.retryAt)
                due.push_back(network);
        }
        for (const int network : due) {
            const auto found = m_protocolSessions.find(network);
            if (found == m_protocolSessions.end())
                continue;
            found->second.retryDue = false;
            const IMProtocolSession record = found->second;
            SignOnProtocol(network, record.login, record.password, record.status, record.statusText,
                           true);
        }
        EndUnansweredSearches(now);
    }
    if (!m_reconnectDue || m_connectionState != ConnectionStateRequestingToken ||
        !m_zentravoProtocolConnected || m_clock() < m_reconnectAt)
        return;
    m_reconnectDue = false;
    if (m_ticketRequester)
        m_ticketRequester();
}

ProxyIMSession::~ProxyIMSession()
{
    // At exit the program log and the observer may be gone already: the link is closed
    // without a word to either.
    {
        std::lock_guard lock(m_mutex);
        m_observer = nullptr;
        m_connectionState = ConnectionStateDisconnected;
        m_pingState = ConnectionStateDisconnected;
    }
    m_stopping = true;
    m_session.SetReconnect(false);
    m_session.Disconnect(true);
    JoinPingThread();
}

void ProxyIMSession::SetObserver(IProxyIMSessionObserver* observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = observer;
}

void ProxyIMSession::ClearObserver(IProxyIMSessionObserver* observer)
{
    std::lock_guard lock(m_mutex);
    if (m_observer == observer)
        m_observer = nullptr;
}

void ProxyIMSession::SetTicketRequester(std::function<bool()> requester)
{
    std::lock_guard lock(m_mutex);
    m_ticketRequester = std::move(requester);
}

void ProxyIMSession::SetPingInterval(std::chrono::milliseconds interval)
{
    m_pingIntervalMs = interval.count();
}

void ProxyIMSession::SetUserId(std::u16string_view userId)
{
    std::lock_guard lock(m_mutex);
    m_userId = std::u16string(userId);
}

void ProxyIMSession::ZentravoProtocolConnected()
{
    Log("ProxyIMSession::ZentravoProtocolConnected");
    std::lock_guard lock(m_mutex);
    // The reconnect pause is timed on the main thread, which signs in; the program's one
    // session arms its timer at the first sign-in.
    if (!m_timerArmed && this == &GetProxyIMSession() && platform::IsMainThread())
        m_timerArmed =
            platform::SetTimer(nullptr, 0, kReconnectTimerMs, &OnReconnectTimerTick) != 0;
    // A connection begun while the server link was down waits for its ticket here.
    m_zentravoProtocolConnected = true;
    if (m_connectionState == ConnectionStateRequestingToken && m_ticketRequester) {
        m_reconnectDue = false;
        m_ticketRequester();
    }
}

void ProxyIMSession::ZentravoProtocolDisconnected()
{
    std::lock_guard lock(m_mutex);
    m_zentravoProtocolConnected = false;
}

void ProxyIMSession::StartConnection()
{
    if (m_connectionState != ConnectionStateDisconnected)
        return;
    if (m_zentravoProtocolConnected && m_ticketRequester)
        m_ticketRequester();
    SetConnectionState(ConnectionStateRequestingToken);
}

void ProxyIMSession::ConnectToProxyServer(std::string_view address, std::uint32_t ticket1,
                                          std::uint32_t ticket2)
{
    std::string connectAddress;
    if (address.empty() || address == "$") {
        LogColor(kLogRed, "No proxy server address");
        {
            // The server keeps no gateway for this operator: the networks waiting to sign
            // on are told why they stay offline, which the reset alone (as at a sign-out)
            // would not say.
            std::lock_guard lock(m_mutex);
            if (m_observer && m_connectionState != ConnectionStateDisconnected) {
                ForEachNetworkNotOffline([this](int network) { m_observer->OnNoGateway(network); });
                // So are the requests waiting for the link (the add-ons manager's).
                m_observer->OnLinkRefused(true);
            }
        }
        Reset();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        const std::string text(address);
        Log("Connecting to proxy server %s", text.c_str());
        if (m_connectionState == ConnectionStateDisconnected) {
            LogColor(kLogRed, "Connecting to proxy server aborted due to m_connectionState == "
                              "ConnectionStateDisconnected");
            return;
        }
        m_ticket1 = ticket1;
        m_ticket2 = ticket2;
        m_stopping = true;
        const bool wasConnected = m_connectionState == ConnectionStateConnected;
        SetConnectionState(ConnectionStateConnectingToProxy);
        // A link that was up ends here: its networks sign on again on the new one, and their
        // plug-ins show it instead of a sign-on that no longer holds.
        if (wasConnected && m_observer) {
            ForEachNetworkNotOffline([this](int network) { m_observer->OnReconnecting(network); });
        }
        connectAddress = text;
    }
    // The old connection's thread may be waiting for the mutex: it is waited for without it,
    // and the tunnel is set up only once it has ended.
    m_session.Disconnect(true);
    // The old connection has ended: what happens from here is the new one's.
    m_stopping = false;
    m_tunnel.SetTarget({}, 0);
    m_tunnel.SetCredentials({}, {});
    m_tunnel.SetUseCredentials(false);
    bool throughProxy = false;
    if (Operator* profile = GetOperatorStore().GetCurrent()) {
        const std::size_t colon = connectAddress.rfind(':');
        const std::string host = connectAddress.substr(0, colon);
        const int port = colon == std::string::npos
                             ? 0
                             : ReadLeadingPort(std::string_view(connectAddress).substr(colon + 1));
        const ProfileConnection connection(*profile, host, port);
        if (connection.params.proxyHost && *connection.params.proxyHost) {
            throughProxy = true;
            m_tunnel.SetTarget(host, port);
            if (!m_tunnel.HasTarget()) {
                // An address without host or port gives the tunnel nowhere to lead: the link
                // would stand at the proxy without a word. It fails as a connection to such
                // an address fails without a proxy, and is tried again with the next address.
                LogColor(kLogRed, "Proxy server address %s names no host and port",
                         connectAddress.c_str());
                std::lock_guard lock(m_mutex);
                if (m_connectionState != ConnectionStateDisconnected)
                    TryReconnect();
                return;
            }
            m_tunnel.SetUseCredentials(true);
            m_tunnel.SetCredentials(connection.proxyPassword, connection.proxyLogin);
            connectAddress =
                connection.proxyHost + ":" + std::to_string(connection.params.proxyPort);
        }
    }
    // A direct connection's TLS may fail before the tunnel is restarted for it: what an
    // earlier proxy connection left (a tunnel still waiting, a refusal) is no reason of this one.
    m_tunnel.Restart();
    m_session.SetTlsAfterTunnel(throughProxy);
    m_session.Connect(connectAddress, !throughProxy);
}

void ProxyIMSession::Reset()
{
    Log("Reset proxy IM session");
    {
        std::lock_guard lock(m_mutex);
        // The ended session's searches end with it: their answers still on their way to the
        // plug-ins are nobody's. Forgotten before the sign-ons end, so that the failure told
        // for a search still running carries the number the plug-in checks from now on.
        m_searches.clear();
        SetConnectionState(ConnectionStateDisconnected);
        m_protocolSessions.clear();
        m_reconnectDue = false;
        m_reconnectDelay = kFirstReconnectDelay;
        // Waiting property questions carry the ended session's account: kept, they would be
        // asked with it on the next operator's link and their answers taken for that
        // operator's. They end here, not found.
        AnswerAllPropertiesNotFound();
    }
    m_stopping = true;
    m_session.SetReconnect(false);
    m_session.Disconnect(true);
    // The proxy's password is the ended operator's profile's: the next operator at this desk
    // runs in the same process, and a link of theirs sets its own. The link's thread, which
    // reads it, has ended.
    m_tunnel.SetCredentials({}, {});
    {
        // A refused link ended here, before its end was seen, would leave the next operator's
        // first lost link not tried again. Set once the link's thread has ended, so that no
        // refusal still on its way clears it again.
        std::lock_guard lock(m_mutex);
        m_reconnectOnError = true;
    }
    m_stopping = false;
}

void ProxyIMSession::SetConnectionState(ConnectionState state)
{
    if (m_connectionState == state)
        return;
    m_connectionState = state;
    m_pingState = state;
    Log("ProxyIM state: %s", StateName(state));
    switch (state) {
    case ConnectionStateDisconnected:
        m_unreachable = false;
        m_tasks.clear();
        m_sent.clear();
        // Nothing asks the gateway again from here (it refused the link, or the session
        // ended): a waiting property question would never be answered.
        AnswerAllPropertiesNotFound();
        m_receiveBuffer.clear();
        // Nor is a contact list asked on a sign-on that ends with the session: the import
        // window the operator opened for it would wait without a word.
        for (auto& [network, record] : m_protocolSessions)
            EndSignOnAnswers(network, record);
        m_protocolSessions.clear();
        m_endedInstanceAnswers.clear();
        JoinPingThread();
        break;
    case ConnectionStateRequestingToken:
        JoinPingThread();
        RemoveDisconnectedSessions();
        ForgetInstances();
        RequeueSentTasks();
        break;
    case ConnectionStateConnectingToProxy:
        m_receiveBuffer.clear();
        JoinPingThread();
        ForgetInstances();
        RequeueSentTasks();
        break;
    case ConnectionStateAuthorizing:
        StartPingThread();
        break;
    case ConnectionStateConnected:
        break;
    }
    if (m_observer)
        m_observer->OnConnectionState(state);
}

bool ProxyIMSession::Send(const APHeader& message)
{
    Bytes bytes;
    if (!message.Serialize(bytes)) {
        LogColor(kLogRed, "Message serialization error, message id: %d", message.kind);
        return false;
    }
    if (!bytes.empty())
        m_session.SendRaw(static_cast<int>(bytes.size()), bytes.data());
    return true;
}

// --- requests ---------------------------------------------------------------------------------

void ProxyIMSession::QueueTask(Task task)
{
    // A request made again while the link is down (the add-ons manager opened twice, a
    // network's picture asked again) is one request: the queue holds each at most once,
    // however long the gateway stays away. A picture asked without a checksum must be
    // answered: it stays so, and its answer serves the one asked with a checksum too.
    const auto same = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const Task& queued) {
        return queued.kind == task.kind && queued.networkId == task.networkId;
    });
    if (same == m_tasks.end())
        m_tasks.push_back(std::move(task));
    else if (!same->md5.empty())
        same->md5 = std::move(task.md5);
    // Asked while the gateway stays away: the asker learns it at the timer's next tick, not
    // after the next pause. Not at once: the add-ons manager asks while it is being made,
    // before notices can reach it.
    if (m_unreachable)
        m_linkNoticeDue = true;
}

bool ProxyIMSession::SendTask(Task task, const APHeader& message)
{
    if (!Send(message))
        return false;
    // Until its answer comes: a link lost before then asks it again on the next one.
    const auto same = std::find_if(m_sent.begin(), m_sent.end(), [&](const Task& sent) {
        return sent.kind == task.kind && sent.networkId == task.networkId;
    });
    if (same == m_sent.end())
        m_sent.push_back(std::move(task));
    return true;
}

void ProxyIMSession::ForgetSentTask(Task::Kind kind, int networkId)
{
    std::erase_if(
        m_sent, [&](const Task& sent) { return sent.kind == kind && sent.networkId == networkId; });
}

void ProxyIMSession::RequeueSentTasks()
{
    // The link ended before these were answered: the gateway forgot them with it, and the
    // add-ons manager would wait for their answers for as long as it stays open.
    std::vector<Task> sent = std::move(m_sent);
    m_sent.clear();
    for (Task& task : sent)
        QueueTask(std::move(task));
}

bool ProxyIMSession::GetProtocols()
{
    Log("ProxyIMSession::GetProtocols");
    std::lock_guard lock(m_mutex);
    if (m_connectionState == ConnectionStateConnected)
        return SendTask({Task::GetProtocols, 0, {}}, APGetAvailableProtocols());
    StartConnection();
    QueueTask({Task::GetProtocols, 0, {}});
    return true;
}

bool ProxyIMSession::GetProtocolStatusBitmap(int networkId)
{
    Log("ProxyIMSession::GetProtocolStatusBitmap (protocol %d)", networkId);
    std::lock_guard lock(m_mutex);
    if (m_connectionState == ConnectionStateConnected)
        return SendTask({Task::GetProtocolBitmap, networkId, {}},
                        APGetProtocolStatusBitmap(static_cast<std::uint32_t>(networkId)));
    StartConnection();
    QueueTask({Task::GetProtocolBitmap, networkId, {}});
    return true;
}

bool ProxyIMSession::GetProtocolStatusBitmapMd5(int networkId, const std::string& md5)
{
    Log("ProxyIMSession::GetProtocolStatusBitmapMd5 (protocol %d)", networkId);
    std::lock_guard lock(m_mutex);
    // Not kept until answered: the gateway answers it only when its picture differs.
    if (m_connectionState == ConnectionStateConnected)
        return Send(APGetProtocolStatusBitmapMd5(static_cast<std::uint32_t>(networkId), md5));
    StartConnection();
    QueueTask({Task::GetProtocolBitmap, networkId, md5});
    return true;
}

bool ProxyIMSession::GetProtocolLinks(int networkId)
{
    Log("ProxyIMSession::GetProtocolLinks (protocol %d)", networkId);
    std::lock_guard lock(m_mutex);
    if (m_connectionState == ConnectionStateConnected)
        return SendTask({Task::GetProtocolLinks, networkId, {}},
                        APGetProtocolLinks(static_cast<std::uint32_t>(networkId)));
    StartConnection();
    QueueTask({Task::GetProtocolLinks, networkId, {}});
    return true;
}

bool ProxyIMSession::SignOn(int networkId, std::u16string_view login, std::u16string_view password,
                            int status, std::u16string_view statusText)
{
    Log("ProxyIMSession::SignOn (protocol %d)", networkId);
    std::lock_guard lock(m_mutex);
    return SignOnProtocol(networkId, std::u16string(login), std::u16string(password), status,
                          std::u16string(statusText), false);
}

bool ProxyIMSession::SignOnProtocol(int networkId, std::u16string login, std::u16string password,
                                    int status, std::u16string statusText, bool reconnect)
{
    Log("Sign on protocol %d (%s)", networkId, reconnect ? "internal" : "external");
    std::lock_guard lock(m_mutex);
    if (!reconnect) {
        const auto existing = m_protocolSessions.find(networkId);
        if (existing != m_protocolSessions.end()) {
            Log("Protocol currently logged or logging or status Offline %d", networkId);
            if (existing->second.status != GatewayStatusOffline) {
                LogColor(kLogRed, "Protocol currently logged or logging %d", networkId);
                return false;
            }
            Log("Protocol status offline - removing protocol%d", networkId);
            EraseSession(existing);
        }
    }
    // An account the gateway cannot be asked about is refused alone, as the network's
    // refusal: the link and the other networks go on.
    const std::string login8 = ToUtf8String(login);
    const std::string password8 = ToUtf8String(password);
    if (login8.size() > 128 || password8.size() > 64) {
        LogColor(kLogRed, "Sign on protocol %d refused: login or password too long", networkId);
        m_protocolSessions.erase(networkId);
        if (m_observer)
            m_observer->OnAuthorizationError(networkId);
        return false;
    }
    if (!reconnect) {
        IMProtocolSession record;
        record.login = login;
        record.password = password;
        record.status = status;
        record.statusText = statusText;
        m_protocolSessions[networkId] = std::move(record);
    }
    if (m_connectionState == ConnectionStateConnected) {
        Log("Creating protocol instance (protocol %d)", networkId);
        if (!Send(APCreateProtocolInstance(static_cast<std::uint32_t>(networkId),
                                           static_cast<std::uint32_t>(networkId), login8,
                                           password8)))
            return false;
        if (const auto record = m_protocolSessions.find(networkId);
            record != m_protocolSessions.end())
            record->second.instanceAsked = true;
        return true;
    }
    if (m_connectionState == ConnectionStateDisconnected) {
        Log("Connecting to proxy im (protocol %d)", networkId);
        StartConnection();
    }
    // A sign-on asked while the gateway stays away waits for it: the network learns so now.
    if (!reconnect && m_unreachable && m_observer)
        m_observer->OnGatewayUnreachable(networkId);
    return true;
}

bool ProxyIMSession::SignOff(int networkId)
{
    Log("ProxyIMSession::SignOff (protocol %d)", networkId);
    std::lock_guard lock(m_mutex);
    const auto found = m_protocolSessions.find(networkId);
    if (found == m_protocolSessions.end()) {
        LogColor(kLogRed, "Protocol not found %d", networkId);
        return false;
    }
    if (m_connectionState == ConnectionStateConnected && found->second.instanceId != 0)
        Send(APIMDestroyInstance(found->second.instanceId));
    // The contact list asked on this sign-on is not taken once it has ended.
    EndSignOnAnswers(networkId, found->second);
    NoteEndedSignOn(networkId, found->second);
    m_protocolSessions.erase(found);
    return true;
}

void ProxyIMSession::EraseSession(std::map<int, IMProtocolSession>::iterator record)
{
    // A record with an instance at the gateway (a network kept signed on as offline with a
    // description, or one still signing on): left there, the instance would stay signed on
    // with the account beside the next sign-on, and what the network delivers to it would
    // be dropped here.
    if (m_connectionState == ConnectionStateConnected && record->second.instanceId != 0)
        Send(APIMDestroyInstance(record->second.instanceId));
    EndSignOnAnswers(record->first, record->second);
    NoteEndedSignOn(record->first, record->second);
    m_protocolSessions.erase(record);
}

void ProxyIMSession::NoteEndedSignOn(int networkId, const IMProtocolSession& record)
{
    // Its instance is still to come: taken by the network's next sign-on, that one would be
    // signed on with this one's account and password, and its own instance closed.
    if (record.instanceAsked && record.instanceId == 0)
        ++m_endedInstanceAnswers[networkId];
}

ProxyIMSession::IMProtocolSession* ProxyIMSession::FindSignedOn(int networkId)
{
    const auto found = m_protocolSessions.find(networkId);
    if (found == m_protocolSessions.end() || !found->second.signedOn) {
        LogColor(kLogRed, "Protocol not found or not authorized %d", networkId);
        return nullptr;
    }
    return &found->second;
}

bool ProxyIMSession::SendTextMessage(int networkId, std::u16string_view recipient,
                                     std::u16string_view text)
{
    Log("ProxyIMSession::SendTextMessage (protocol %d)", networkId);
    std::lock_guard lock(m_mutex);
    IMProtocolSession* record = FindSignedOn(networkId);
    if (!record)
        return false;
    return Send(
        APIMTxtMessage(record->instanceId, ToUtf8String(recipient), ToUtf8String(text), 0, false));
}

bool ProxyIMSession::ChangeStatus(int networkId, int status, const std::u16string* statusText,
                                  bool* pending)
{
    Log("ProxyIMSession::ChangeStatus (protocol %d)", networkId);
    std::lock_guard lock(m_mutex);
    if (pending)
        *pending = false;
    const auto found = m_protocolSessions.find(networkId);
    // A network kept signed on as offline with a description is still signed on: its status
    // and description change on that sign-on.
    if (found != m_protocolSessions.end() &&
        (found->second.status != GatewayStatusOffline || found->second.signedOn)) {
        IMProtocolSession& record = found->second;
        record.status = status;
        if (statusText)
            record.statusText = *statusText;
        if (record.signedOn)
            return Send(
                APIMChangeStatus(record.instanceId, status, ToUtf8String(record.statusText)));
        record.statusPending = true;
        if (pending)
            *pending = true;
        return true;
    }
    Log("Protocol not found or status offline %d", networkId);
    if (found != m_protocolSessions.end()) {
        Log("Protocol status offline %d", networkId);
        EraseSession(found);
    }
    return false;
}

bool ProxyIMSession::ImportRizerods(int networkId)
{
    Log("ProxyIMSession::ImportRizerods (protocol %d)", networkId);
    std::lock_guard lock(m_mutex);
    IMProtocolSession* record = FindSignedOn(networkId);
    if (!record || !Send(APIMImportRizerods(record->instanceId)))
        return false;
    record->importAsked = true;
    return true;
}

std::uint32_t ProxyIMSession::StartSearch(int networkId)
{
    std::lock_guard lock(m_mutex);
    const std::uint32_t search = ++m_lastSearch;
    m_searches[networkId] = search;
    const auto found = m_protocolSessions.find(networkId);
    if (found != m_protocolSessions.end()) {
        IMProtocolSession& record = found->second;
        // Everything still owed belongs to earlier searches; what an earlier search held
        // back never went out and is owed nothing.
        record.staleSearchAnswers = record.searchesAsked;
        record.heldSearches.clear();
    }
    return search;
}

std::uint32_t ProxyIMSession::CurrentSearch(int networkId) const
{
    const auto found = m_searches.find(networkId);
    return found == m_searches.end() ? 0 : found->second;
}

bool ProxyIMSession::IsCurrentSearch(int networkId, std::uint32_t search) const
{
    std::lock_guard lock(m_mutex);
    return search == CurrentSearch(networkId);
}

bool ProxyIMSession::SendSearch(IMProtocolSession& record, const HeldSearch& search)
{
    if (!Send(APIMSearchRizerods(
            record.instanceId, static_cast<std::uint32_t>(search.searchKind),
            static_cast<std::uint32_t>(search.searchNumber),
            {ToUtf8String(search.textA), "", "", "", "", "", "", ToUtf8String(search.textB)},
            false)))
        return false;
    ++record.searchesAsked;
    return true;
}

bool ProxyIMSession::SendHeldSearches(int networkId, IMProtocolSession& record)
{
    const std::vector<HeldSearch> held = std::move(record.heldSearches);
    record.heldSearches.clear();
    bool sent = false;
    for (const HeldSearch& search : held) {
        if (SendSearch(record, search))
            sent = true;
    }
    if (!held.empty())
        Log("Held search for contacts sent (protocol %d)", networkId);
    return sent || held.empty();
}

void ProxyIMSession::EndUnansweredSearches(Clock::time_point now)
{
    for (auto& [network, record] : m_protocolSessions) {
        const bool waits =
            !record.heldSearches.empty() || record.searchesAsked > record.staleSearchAnswers;
        if (!waits || now - record.searchActivity < kSearchAnswerWait)
            continue;
        // The answers carry no search number: should they still come, they are dropped as an
        // earlier search's, and a new search waits for them as for any earlier one's. Its
        // own wait is counted anew, so it too is told when nothing comes.
        record.staleSearchAnswers = record.searchesAsked;
        record.heldSearches.clear();
        LogColor(kLogRed, "Search for contacts not answered in time (protocol %d)", network);
        if (m_observer)
            m_observer->OnRizerodsSearched(network, false, {}, CurrentSearch(network),
                                           ProxyIMSearchState::Unanswered);
    }
}

bool ProxyIMSession::SearchRizerods(int networkId, int searchKind, int searchNumber,
                                    std::u16string_view textA, std::u16string_view textB)
{
    Log("ProxyIMSession::SearchRizerods (protocol %d)", networkId);
    std::lock_guard lock(m_mutex);
    IMProtocolSession* record = FindSignedOn(networkId);
    if (!record)
        return false;
    HeldSearch search{searchKind, searchNumber, std::u16string(textA), std::u16string(textB)};
    record->searchActivity = m_clock();
    // An earlier search's results are still to come: sent now, this one's could not be told
    // from them.
    if (record->staleSearchAnswers > 0) {
        record->heldSearches.push_back(std::move(search));
        return true;
    }
    return SendSearch(*record, search);
}

bool ProxyIMSession::AddBuddyList(int networkId, const std::vector<std::u16string>& ids)
{
    return SendBuddyList(networkId, ids, true);
}

bool ProxyIMSession::RemoveBuddyList(int networkId, const std::vector<std::u16string>& ids)
{
    return SendBuddyList(networkId, ids, false);
}

bool ProxyIMSession::SendBuddyList(int networkId, const std::vector<std::u16string>& ids, bool add)
{
    Log("Sending buddy list (protocol %d)", networkId);
    std::lock_guard lock(m_mutex);
    const auto found = m_protocolSessions.find(networkId);
    if (found == m_protocolSessions.end() || !found->second.signedOn) {
        LogColor(kLogRed, "Session not %s (protocol %d)",
                 found == m_protocolSessions.end() ? "exists" : "authorized", networkId);
        return false;
    }
    std::vector<std::string> list;
    for (const std::u16string& id : ids)
        list.push_back(ToUtf8String(id));
    const std::uint32_t instance = found->second.instanceId;
    return add ? Send(APIMAddBuddyList(instance, std::move(list)))
               : Send(APIMRemoveBuddyList(instance, std::move(list)));
}

int ProxyIMSession::GetProtocolStatus(int networkId) const
{
    Log("ProxyIMSession::GetProtocolStatus (protocol %d)", networkId);
    std::lock_guard lock(m_mutex);
    const auto found = m_protocolSessions.find(networkId);
    if (found == m_protocolSessions.end()) {
        LogColor(kLogRed, "Protocol not found %d", networkId);
        return GatewayStatusOffline;
    }
    return found->second.status;
}

bool ProxyIMSession::GetProtocolProperty(int networkId, const std::string& login,
                                         const std::string& password, const std::string& name)
{
    Log("ProxyIMSession::GetProtocolProperty (protocol %d)", networkId);
    std::lock_guard lock(m_mutex);
    m_propertyRequests.push_back({networkId, login, password, name});
    if (m_connectionState == ConnectionStateConnected)
        return RequestProtocolProperty(m_propertyRequests.back());
    StartConnection();
    return true;
}

bool ProxyIMSession::RequestProtocolProperty(const PropertyRequest& request)
{
    auto found = m_propertyInstances.find(request.networkId);
    if (found != m_propertyInstances.end() &&
        m_propertyAccounts[request.networkId] != std::make_pair(request.login, request.password)) {
        // The network's account changed: what the instance of the old one answers (its
        // password among it) is that account's, not this one's. It is closed, and the
        // questions waiting for the network are asked on an instance of the new account.
        Log("Property instance of another account closed (protocol %d)", request.networkId);
        if (found->second != 0) {
            if (!Send(APIMDestroyInstance(found->second)))
                return false;
        } else {
            ++m_endedPropertyInstanceAnswers[request.networkId];
        }
        m_propertyInstances.erase(found);
        found = m_propertyInstances.end();
    }
    if (found == m_propertyInstances.end()) {
        m_propertyInstances[request.networkId] = 0;
        m_propertyAccounts[request.networkId] = {request.login, request.password};
        const APCreateProtocolInstance create(static_cast<std::uint32_t>(request.networkId),
                                              static_cast<std::uint32_t>(request.networkId) |
                                                  PropertyInstanceFlag,
                                              request.login, request.password);
        Bytes bytes;
        if (!create.Serialize(bytes)) {
            // An account the gateway cannot be asked about: its questions are not found,
            // and the link goes on.
            LogColor(kLogRed, "Property instance refused: login or password too long (protocol %d)",
                     request.networkId);
            m_propertyInstances.erase(request.networkId);
            m_propertyAccounts.erase(request.networkId);
            AnswerPropertiesNotFound(request.networkId);
            return true;
        }
        m_session.SendRaw(static_cast<int>(bytes.size()), bytes.data());
        return true;
    }
    if (found->second != 0)
        return Send(APIMGetProtocolProperty(found->second, request.name));
    return true;
}

void ProxyIMSession::AnswerPropertiesNotFound(int networkId)
{
    std::vector<PropertyRequest> kept;
    for (PropertyRequest& request : m_propertyRequests) {
        if (request.networkId != networkId) {
            kept.push_back(std::move(request));
            continue;
        }
        if (m_observer)
            m_observer->OnProtocolProperty(networkId, false, u"", u"");
    }
    m_propertyRequests = std::move(kept);
}

void ProxyIMSession::AnswerAllPropertiesNotFound()
{
    std::vector<int> networks;
    for (const PropertyRequest& request : m_propertyRequests) {
        if (std::find(networks.begin(), networks.end(), request.networkId) == networks.end())
            networks.push_back(request.networkId);
    }
    for (const int network : networks)
        AnswerPropertiesNotFound(network);
    m_propertyInstances.clear();
    // The accounts the instances were opened with go with them: kept, the ended operator's
    // network passwords would stay in memory for the rest of the run.
    m_propertyAccounts.clear();
    m_endedPropertyInstanceAnswers.clear();
}

bool ProxyIMSession::EndPropertyInstance(std::uint32_t instanceId)
{
    if (instanceId == 0)
        return false;
    const auto found = std::find_if(m_propertyInstances.begin(), m_propertyInstances.end(),
                                    [&](const auto& entry) { return entry.second == instanceId; });
    if (found == m_propertyInstances.end())
        return false;
    const int network = found->first;
    m_propertyInstances.erase(found);
    m_propertyAccounts.erase(network);
    AnswerPropertiesNotFound(network);
    return true;
}

ProxyIMSession::ConnectionState ProxyIMSession::GetConnectionState() const
{
    std::lock_guard lock(m_mutex);
    return m_connectionState;
}

bool ProxyIMSession::HoldsPropertyAccount(int networkId) const
{
    std::lock_guard lock(m_mutex);
    return m_propertyAccounts.count(networkId) != 0;
}

bool ProxyIMSession::HoldsProxyAccount() const
{
    return m_tunnel.HasCredentials();
}

std::uint32_t ProxyIMSession::GetTicket1() const
{
    std::lock_guard lock(m_mutex);
    return m_ticket1;
}

std::uint32_t ProxyIMSession::GetTicket2() const
{
    std::lock_guard lock(m_mutex);
    return m_ticket2;
}

std::vector<ProxyIMNetworkEntry> ProxyIMSession::GetOfferedProtocols() const
{
    std::lock_guard lock(m_mutex);
    return m_offered;
}

bool ProxyIMSession::IsSignedOn(int networkId) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_protocolSessions.find(networkId);
    return found != m_protocolSessions.end() && found->second.signedOn;
}

void ProxyIMSession::AddProtocolPlugin(int networkId, platform::HWND window)
{
    std::lock_guard lock(m_pluginLock);
    m_pluginWindows[networkId] = window;
}

void ProxyIMSession::RemoveProtocolPlugin(int networkId)
{
    std::lock_guard lock(m_pluginLock);
    m_pluginWindows.erase(networkId);
}

platform::HWND ProxyIMSession::GetProtocolPlugin(int networkId) const
{
    std::lock_guard lock(m_pluginLock);
    const auto found = m_pluginWindows.find(networkId);
    return found == m_pluginWindows.end() ? nullptr : found->second;
}

std::vector<platform::HWND> ProxyIMSession::GetProtocolPlugins() const
{
    std::lock_guard lock(m_pluginLock);
    std::vector<platform::HWND> windows;
    for (const auto& [network, window] : m_pluginWindows) {
        if (window)
            windows.push_back(window);
    }
    return windows;
}

// --- the connection ----------------------------------------------------------------------------

bool ProxyIMSession::OnConnected()
{
    m_tunnel.Restart();
    if (m_tunnel.IsNegotiating()) {
        Handler::PropagateSession(&m_tunnel, GetSession());
        return m_tunnel.OnConnected();
    }
    return Authorize();
}

bool ProxyIMSession::OnTunnelReady()
{
    Session* session = GetSession();
    if (!session || !session->StartTls())
        return false;
    return Authorize();
}

bool ProxyIMSession::Authorize()
{
    Log("Proxy IM: connected");
    std::lock_guard lock(m_mutex);
    if (m_connectionState == ConnectionStateDisconnected)
        return false;
    SetConnectionState(ConnectionStateAuthorizing);
    return Send(APAuthorize(m_ticket1, m_ticket2, 3, ToUtf8String(m_userId)));
}

void ProxyIMSession::OnConnectFailed()
{
    // The attempt the session is ending itself.
    if (m_stopping)
        return;
    Log("Proxy IM: connect failed");
    std::lock_guard lock(m_mutex);
    if (m_connectionState != ConnectionStateDisconnected)
        TryReconnect();
}

void ProxyIMSession::OnDisconnected(int error)
{
    if (m_stopping || error == kErrorNotInitialised)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_connectionState == ConnectionStateDisconnected ||
            m_connectionState == ConnectionStateRequestingToken)
            return;
    }
    Log("Proxy IM: error (%d)", error);
    std::lock_guard lock(m_mutex);
    // The tunnel still waited for the proxy's answer: the proxy closed or broke the link (or
    // went silent) and the gateway was never reached. Tried again like a refusing proxy.
    if (m_tunnel.GetState() == ProxyProtocol::kRequestSent ||
        m_tunnel.GetState() == ProxyProtocol::kReadingReply)
        LogColor(kLogRed, "Proxy IM: the connection to the proxy ended before the proxy "
                          "answered in full; the gateway was not reached");
    // A proxy that turned the link away (credentials missing or wrong, or the gateway not
    // allowed) answers every attempt alike: dialled again after each pause it would be sent
    // the same credentials until it locks the account. The link ends as when the gateway
    // refuses it; the operator's next request tries again.
    const int proxyStatus =
        m_tunnel.GetState() == ProxyProtocol::kRefused ? m_tunnel.GetRefusalStatus() : 0;
    if (proxyStatus == 401 || proxyStatus == 403 || proxyStatus == 407) {
        LogColor(kLogRed, "Proxy IM: the proxy refused the link: %s",
                 m_tunnel.GetRefusal().c_str());
        if (m_observer) {
            ForEachNetworkNotOffline(
                [this](int network) { m_observer->OnGatewayRefused(network); });
            m_observer->OnLinkRefused(false);
        }
        m_reconnectOnError = true;
        SetConnectionState(ConnectionStateDisconnected);
        return;
    }
    if (m_reconnectOnError) {
        TryReconnect();
    } else {
        m_reconnectOnError = true;
        SetConnectionState(ConnectionStateDisconnected);
    }
}

void ProxyIMSession::TryReconnect()
{
    Log("ProxyIM state: try reconnect");
    // An attempt that never got the gateway's answer (its host down, the connection refused,
    // TLS or the proxy's tunnel failed): what waits for the link is told once that the
    // gateway cannot be reached now and that the session keeps trying, or the add-ons
    // manager and the networks would wait without a word for as long as it stays away.
    const bool tellUnreachable = m_connectionState != ConnectionStateConnected && !m_unreachable;
    // The next ticket is asked by the main thread once the pause is over, so a gateway that
    // refuses is not dialled again at once; each failure doubles the pause.
    SetConnectionState(ConnectionStateRequestingToken);
    m_reconnectDue = true;
    m_reconnectAt = m_clock() + m_reconnectDelay;
    m_reconnectDelay = std::min(m_reconnectDelay * 2, kLastReconnectDelay);
    if (tellUnreachable) {
        m_unreachable = true;
        m_linkNoticeDue = false;
        if (m_observer)
            m_observer->OnLinkUnreachable();
        // A property question has no one else to tell it: its asker would wait without a
        // word for as long as the gateway stays away. It ends now, not found.
        AnswerAllPropertiesNotFound();
    }
    if (m_observer) {
        ForEachNetworkNotOffline([this, tellUnreachable](int network) {
            if (tellUnreachable)
                m_observer->OnGatewayUnreachable(network);
            m_observer->OnReconnecting(network);
        });
    }
}

void ProxyIMSession::ForgetInstances()
{
    // The gateway numbers the instances of each link anew: an old number may be another
    // network's on the next link, so a record must neither be found by it nor send to it
    // (nor close it) before its own sign-on there has answered.
    m_endedInstanceAnswers.clear();
    for (auto& [network, record] : m_protocolSessions) {
        EndSignOnAnswers(network, record);
        record.signedOn = false;
        record.instanceId = 0;
        record.instanceAsked = false;
        // The next link signs every network on anew once it is authorized.
        record.retryDue = false;
        record.retryDelay = {};
    }
}

void ProxyIMSession::EndSignOnAnswers(int networkId, IMProtocolSession& record)
{
    // Nor do the results of its searches: the search window would say "Searching" for ever.
    if (record.searchesAsked > 0 || !record.heldSearches.empty()) {
        record.searchesAsked = 0;
        record.staleSearchAnswers = 0;
        record.heldSearches.clear();
        Log("Search for contacts ended with its sign-on (protocol %d)", networkId);
        if (m_observer)
            m_observer->OnRizerodsSearched(networkId, false, {}, CurrentSearch(networkId),
                                           ProxyIMSearchState::Ended);
    }
    // The contact list asked on the sign-on that ends now never comes: the import window
    // the operator opened for it would wait without a word.
    if (!record.importAsked)
        return;
    record.importAsked = false;
    Log("Import of contacts ended with its sign-on (protocol %d)", networkId);
    if (m_observer)
        m_observer->OnRizerodsImported(networkId, false, {});
}

void ProxyIMSession::RemoveDisconnectedSessions()
{
    Log("Removing disconnected sessions");
    for (auto& [network, record] : m_protocolSessions) {
        if (record.status == GatewayStatusOffline)
            EndSignOnAnswers(network, record);
    }
    std::erase_if(m_protocolSessions,
                  [](const auto& entry) { return entry.second.status == GatewayStatusOffline; });
}

bool ProxyIMSession::OnData(const char* bytes, std::size_t length)
{
    // Until the tunnel is up the bytes are the proxy's answer.
    const int tunnel = m_tunnel.GetState();
    if (tunnel != ProxyProtocol::kOff && tunnel != ProxyProtocol::kTunnelUp)
        return m_tunnel.OnData(bytes, length);
    std::lock_guard lock(m_mutex);
    if (m_connectionState == ConnectionStateDisconnected || length == 0)
        return false;
    m_receiveBuffer.insert(m_receiveBuffer.end(), bytes, bytes + length);
    for (;;) {
        APMessagePtr message;
        std::size_t consumed = 0;
        if (!ParseAgentPacket(m_receiveBuffer, message, consumed)) {
            LogColor(kLogRed, "Proxy IM: deserialize error, wrong data");
            return false;
        }
        if (!message)
            return true;
        if (!HandleMessage(*message)) {
            LogColor(kLogRed, "Proxy IM: HandleMessage error");
            return false;
        }
        m_receiveBuffer.erase(m_receiveBuffer.begin(),
                              m_receiveBuffer.begin() + static_cast<long>(consumed));
    }
}

// --- the gateway's answers ---------------------------------------------------------------------

bool ProxyIMSession::IsInstanceTaken(std::uint32_t instanceId) const
{
    return FindByInstance(instanceId) != 0 ||
           std::any_of(m_propertyInstances.begin(), m_propertyInstances.end(),
                       [instanceId](const auto& entry) { return entry.second == instanceId; });
}

int ProxyIMSession::FindByInstance(std::uint32_t instanceId) const
{
    // 0 is no instance: it names the records still waiting for theirs, none of which a
    // frame of the gateway may speak for.
    if (instanceId == 0)
        return 0;
    for (const auto& [network, record] : m_protocolSessions) {
        if (record.instanceId == instanceId)
            return network;
    }
    return 0;
}

bool ProxyIMSession::HandleMessage(const APHeader& message)
{
    switch (message.kind) {
    case KindAuthorizeResponse:
        return OnAuthorizeResponse(static_cast<const APAuthorizeResponse&>(message));
    case KindGetAvailableProtocolsResponse: {
        const auto& m = static_cast<const APGetAvailableProtocolsResponse&>(message);
        Log("Available protocols count: %d", static_cast<int>(m.protocols.size()));
        ForgetSentTask(Task::GetProtocols, 0);
        m_offered.clear();
        // A network is one plug-in and one account under its id: one offered twice is
        // listed once, as first offered.
        for (const ProtocolEntry& entry : m.protocols) {
            const int id = static_cast<int>(entry.networkId);
            if (std::none_of(m_offered.begin(), m_offered.end(),
                             [id](const ProxyIMNetworkEntry& e) { return e.networkId == id; }))
                m_offered.push_back({FromUtf8String(entry.name), id});
        }
        if (m_observer)
            m_observer->OnProtocols(m_offered);
        return true;
    }
    case KindGetProtocolStatusBitmapResponse: {
        const auto& m = static_cast<const APGetProtocolStatusBitmapResponse&>(message);
        Log("Protocol status bitmap (protocol %d)", static_cast<int>(m.networkId));
        ForgetSentTask(Task::GetProtocolBitmap, static_cast<int>(m.networkId));
        if (m_observer)
            m_observer->OnProtocolStatusBitmap(static_cast<int>(m.networkId), m.bitmap);
        return true;
    }
    case KindGetProtocolLinksResponse: {
        const auto& m = static_cast<const APGetProtocolLinksResponse&>(message);
        Log("Protocol links (protocol %d)", static_cast<int>(m.networkId));
        ForgetSentTask(Task::GetProtocolLinks, static_cast<int>(m.networkId));
        if (m_observer)
            m_observer->OnProtocolLinks(static_cast<int>(m.networkId), m.firstLink, m.secondLink);
        return true;
    }
    case KindCreateProtocolInstanceResponse:
        return OnCreateInstanceResponse(
            static_cast<const APCreateProtocolInstanceResponse&>(message));
    case KindIMUnknownInstance: {
        const auto& m = static_cast<const APIMUnknownInstance&>(message);
        LogColor(kLogRed, "Unknown instance id %d", static_cast<int>(m.instanceId));
        // A property instance the gateway no longer knows answers nothing more.
        EndPropertyInstance(m.instanceId);
        if (const int network = FindByInstance(m.instanceId)) {
            EndSignOnAnswers(network, m_protocolSessions[network]);
            m_protocolSessions.erase(network);
            if (m_observer)
                m_observer->OnInstanceLost(network);
        }
        return true;
    }
    case KindIMInstanceDestroyed: {
        const auto& m = static_cast<const APIMInstanceDestroyed&>(message);
        Log("Instance destroyed %d", static_cast<int>(m.instanceId));
        EndPropertyInstance(m.instanceId);
        if (const int network = FindByInstance(m.instanceId)) {
            EndSignOnAnswers(network, m_protocolSessions[network]);
            if (m_observer)
                m_observer->OnInstanceLost(network);
            m_protocolSessions.erase(network);
        }
        return true;
    }
    case KindIMConnectionStatus:
        return OnConnectionStatus(static_cast<const APIMConnectionStatus&>(message));
    case KindIMTxtMessage: {
        const auto& m = static_cast<const APIMTxtMessage&>(message);
        const int network = FindByInstance(m.instanceId);
        if (!network)
            return true;
        Log("Text message (protocol %d)", network);
        std::int64_t when = m.hasTimestamp ? static_cast<std::int64_t>(m.timestamp) : 0;
        if (when <= 0)
            when = static_cast<std::int64_t>(std::time(nullptr));
        const std::time_t time = static_cast<std::time_t>(when);
        std::tm local = {};
        localtime_r(&time, &local);
        if (m_observer)
            m_observer->OnTextMessage(network, FromUtf8String(m.rizerodId), FromUtf8String(m.text),
                                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                      local.tm_hour, local.tm_min,
                                      static_cast<std::uint32_t>(when));
        return true;
    }
    case KindIMNotifyList: {
        const auto& m = static_cast<const APIMNotifyList&>(message);
        const int network = FindByInstance(m.instanceId);
        if (!network || !m_observer)
            return true;
        std::vector<ProxyIMBuddyStatus> list;
        for (const BuddyStatus& buddy : m.buddies)
            list.push_back(
                {FromUtf8String(buddy.rizerodId), buddy.status, FromUtf8String(buddy.statusText)});
        m_observer->OnStatus(network, list);
        return true;
    }
    case KindIMImportRizerodsReply: {
        const auto& m = static_cast<const APIMImportRizerodsReply&>(message);
        // Only the list asked on the network's sign-on is taken: one nobody asked for (or the
        // same answer again) would open the import window unasked, or fill it twice.
        const int network = FindByInstance(m.instanceId);
        if (!network || !m_protocolSessions[network].importAsked) {
            LogColor(kLogRed, "Contact list that no import waits for (instance %d)",
                     static_cast<int>(m.instanceId));
            return true;
        }
        Log("Imported contacts (protocol %d)", network);
        m_protocolSessions[network].importAsked = false;
        if (!m_observer)
            return true;
        std::vector<ProxyIMImportedRizerod> list;
        if (m.succeeded) {
            for (const ImportedRizerod& c : m.contacts) {
                ProxyIMImportedRizerod entry{FromUtf8String(c.rizerodId),
                                             FromUtf8String(c.firstName),
                                             FromUtf8String(c.lastName),
                                             FromUtf8String(c.nickname),
                                             FromUtf8String(c.displayName),
                                             FromUtf8String(c.mobile),
                                             {},
                                             FromUtf8String(c.email)};
                for (const std::string& group : c.groups)
                    entry.groups.push_back(FromUtf8String(group));
                list.push_back(std::move(entry));
            }
        }
        m_observer->OnRizerodsImported(network, m.succeeded, list);
        return true;
    }
    case KindIMSearchRizerodsResult: {
        const auto& m = static_cast<const APIMSearchRizerodsResult&>(message);
        const int network = FindByInstance(m.instanceId);
        ProxyIMSearchState state = ProxyIMSearchState::Ended;
        if (network) {
            Log("Rizerods found (protocol %d)", network);
            IMProtocolSession& record = m_protocolSessions[network];
            record.searchesAsked = std::max(record.searchesAsked - 1, 0);
            record.searchActivity = m_clock();
            // The gateway answers each search once, and nothing of the current search has
            // gone out while an earlier one's results are owed: this is an earlier search's.
            if (record.staleSearchAnswers > 0) {
                Log("Rizerods found for an earlier search dropped (protocol %d)", network);
                if (--record.staleSearchAnswers == 0 && !SendHeldSearches(network, record) &&
                    m_observer)
                    m_observer->OnRizerodsSearched(network, false, {}, CurrentSearch(network),
                                                   ProxyIMSearchState::Ended);
                return true;
            }
            // The search window learns from the last answer that the search is over, though
            // nobody was found.
            if (record.searchesAsked > 0 || !record.heldSearches.empty())
                state = ProxyIMSearchState::GoesOn;
        }
        if (!m_observer)
            return true;
        std::vector<ProxyIMFoundRizerod> list;
        if (m.succeeded) {
            for (const FoundRizerod& c : m.results)
                list.push_back({FromUtf8String(c.rizerodId), FromUtf8String(c.firstName),
                                FromUtf8String(c.lastName), FromUtf8String(c.nickname),
                                FromUtf8String(c.mobile), FromUtf8String(c.email)});
        }
        m_observer->OnRizerodsSearched(network, m.succeeded, list, CurrentSearch(network), state);
        return true;
    }
    case KindIMProtocolProperty: {
        const auto& m = static_cast<const APIMProtocolProperty&>(message);
        int network = 0;
        for (const auto& [id, instance] : m_propertyInstances) {
            if (instance == m.instanceId && instance != 0)
                network = id;
        }
        if (network == 0)
            return true;
        const auto request =
            std::find_if(m_propertyRequests.begin(), m_propertyRequests.end(),
                         [&](const PropertyRequest& r) { return r.networkId == network; });
        if (request == m_propertyRequests.end())
            return true;
        m_propertyRequests.erase(request);
        if (!m_observer)
            return true;
        if (!m.found)
            m_observer->OnProtocolProperty(network, false, u"", u"");
        else if (!m.secondFlag)
            m_observer->OnProtocolProperty(network, true, FromUtf8String(m.propertyName),
                                           FromUtf8String(m.propertyValue));
        return true;
    }
    default:
        return true;
    }
}

bool ProxyIMSession::OnAuthorizeResponse(const APAuthorizeResponse& message)
{
    if (message.result != 0) {
        m_reconnectOnError = false;
        LogColor(kLogRed, "Authorize response: failed %d", message.result);
        // The gateway is not asked again: the networks waiting to sign on are told why they
        // stay offline, which the link's end alone (as at a sign-out) would not say.
        if (m_observer) {
            ForEachNetworkNotOffline(
                [this](int network) { m_observer->OnGatewayRefused(network); });
            // So are the requests waiting for the link (the add-ons manager's).
            m_observer->OnLinkRefused(false);
        }
        return false;
    }
    SetConnectionState(ConnectionStateConnected);
    m_reconnectDelay = kFirstReconnectDelay;
    m_reconnectDue = false;
    // The gateway answers: a later failed attempt is news again.
    m_unreachable = false;
    // The queued requests go out once, on this link: kept, each later link would send them
    // all again and the gateway's answers would arrive again (the add-ons manager would list
    // its networks once more each time).
    const std::vector<Task> tasks = std::move(m_tasks);
    m_tasks.clear();
    for (const Task& task : tasks) {
        switch (task.kind) {
        case Task::GetProtocols:
            Log("Get protocols after authorization");
            if (!GetProtocols()) {
                LogColor(kLogRed, "Get protocols after authorization failed");
                return false;
            }
            break;
        case Task::GetProtocolBitmap:
            Log("Get protocol bitmap after authorization");
            if (task.md5.empty() && !GetProtocolStatusBitmap(task.networkId)) {
                LogColor(kLogRed, "Get protocol bitmap after authorization failed");
                return false;
            }
            if (!task.md5.empty() && !GetProtocolStatusBitmapMd5(task.networkId, task.md5)) {
                LogColor(kLogRed, "Get protocol bitmap md5 after authorization failed");
                return false;
            }
            break;
        case Task::GetProtocolLinks:
            Log("Get protocol links after authorization");
            if (!GetProtocolLinks(task.networkId)) {
                LogColor(kLogRed, "Get protocol links after authorization failed");
                return false;
            }
            break;
        }
    }
    std::vector<int> networks;
    for (const auto& [network, record] : m_protocolSessions)
        networks.push_back(network);
    for (const int network : networks) {
        const auto found = m_protocolSessions.find(network);
        if (found == m_protocolSessions.end())
            continue;
        Log("Signing on protocol %d after authorization", network);
        const IMProtocolSession record = found->second;
        // One network that cannot be signed on is refused alone (its record is gone);
        // the link and the others go on.
        if (!SignOnProtocol(network, record.login, record.password, record.status,
                            record.statusText, true))
            LogColor(kLogRed, "Signing on protocol %d after authorization failed", network);
    }
    // Instances of an earlier link are gone; every waiting question is asked again. A
    // network's first question opens its instance, the others wait for it.
    m_propertyInstances.clear();
    m_propertyAccounts.clear();
    m_endedPropertyInstanceAnswers.clear();
    const std::vector<PropertyRequest> requests = m_propertyRequests;
    for (const PropertyRequest& request : requests) {
        Log("Requesting protocol %d property after authorization", request.networkId);
        if (!RequestProtocolProperty(request)) {
            LogColor(kLogRed, "Requesting protocol %d property after authorization failed",
                     request.networkId);
            return false;
        }
    }
    return true;
}

bool ProxyIMSession::OnCreateInstanceResponse(const APCreateProtocolInstanceResponse& message)
{
    const int network = static_cast<int>(message.requestCookie & ~PropertyInstanceFlag);
    Log("Create protocol instance response (protocol %d)", network);
    if (message.requestCookie & PropertyInstanceFlag) {
        if (const auto ended = m_endedPropertyInstanceAnswers.find(network);
            ended != m_endedPropertyInstanceAnswers.end()) {
            // Opened with an account that a later question replaced: closed, and the new
            // account's instance answers, whose own answer follows.
            if (--ended->second == 0)
                m_endedPropertyInstanceAnswers.erase(ended);
            Log("Property instance of another account closed (protocol %d)", network);
            if (message.instanceId == 0 || IsInstanceTaken(message.instanceId))
                return true;
            return Send(APIMDestroyInstance(message.instanceId));
        }
        // The network number comes back from the gateway: only a network whose property
        // instance is being made waits for one. Taken for any other number, each answer would
        // hold a place here for as long as the link lasts, and a second instance for a
        // network would take the questions from the one that answers them.
        const auto waiting = m_propertyInstances.find(network);
        if (waiting == m_propertyInstances.end() || waiting->second != 0) {
            Log("Property instance answer that no question waits for (protocol %d)", network);
            // An instance of its own is closed, as the sign-ons close theirs; a number that
            // another network's instance has is that network's to keep.
            const std::uint32_t instance = message.instanceId;
            const bool leaveOpen =
                instance == 0 || FindByInstance(instance) != 0 ||
                std::any_of(m_propertyInstances.begin(), m_propertyInstances.end(),
                            [instance](const auto& entry) { return entry.second == instance; });
            return leaveOpen || Send(APIMDestroyInstance(instance));
        }
        // A number another network already has is no instance of this one: taken, that
        // network's frames would answer these questions, and ending this instance would end
        // that network's sign-on.
        if (message.instanceId == 0 || IsInstanceTaken(message.instanceId)) {
            LogColor(kLogRed, "Create protocol instance error (protocol %d)", network);
            m_propertyInstances.erase(waiting);
            m_propertyAccounts.erase(network);
            AnswerPropertiesNotFound(network);
            return true;
        }
        waiting->second = message.instanceId;
        for (const PropertyRequest& request : m_propertyRequests) {
            if (request.networkId != network)
                continue;
            Log("Requesting protocol %d property after instance creation", network);
            if (!Send(APIMGetProtocolProperty(message.instanceId, request.name))) {
                LogColor(kLogRed, "Requesting protocol %d property after instance creation failed",
                         network);
                return false;
            }
        }
        return true;
    }
    if (const auto ended = m_endedInstanceAnswers.find(network);
        ended != m_endedInstanceAnswers.end()) {
        // The answer to a sign-on ended before it came: its instance is closed, and a sign-on
        // of the network made since waits for its own answer, which follows.
        if (--ended->second == 0)
            m_endedInstanceAnswers.erase(ended);
        Log("Protocol instance created for an ended sign-on (protocol %d)", network);
        if (message.instanceId == 0 || IsInstanceTaken(message.instanceId))
            return true;
        return Send(APIMDestroyInstance(message.instanceId));
    }
    const auto found = m_protocolSessions.find(network);
    if (found != m_protocolSessions.end())
        found->second.instanceAsked = false;
    if (message.instanceId == 0) {
        LogColor(kLogRed, "Create protocol instance error (protocol %d)", network);
        if (found != m_protocolSessions.end()) {
            m_protocolSessions.erase(found);
            if (m_observer)
                m_observer->OnProtocolError(network);
        }
        return true;
    }
    if (found == m_protocolSessions.end()) {
        Log("Protocol instance created but session signed off (protocol %d)", network);
        // A number another network's sign-on (or a property instance) holds is that one's:
        // closing it would sign the other network off.
        if (IsInstanceTaken(message.instanceId)) {
            LogColor(kLogRed, "Protocol instance %d is another network's (protocol %d)",
                     static_cast<int>(message.instanceId), network);
            return true;
        }
        return Send(APIMDestroyInstance(message.instanceId));
    }
    if (found->second.instanceId != message.instanceId && IsInstanceTaken(message.instanceId)) {
        // The number of another network's sign-on (or property instance): taken, that
        // network's texts and statuses would be found under this one, and signing this one
        // off would end the other's. It is the other's to keep; this sign-on fails as one the
        // gateway could not open, unless the network holds an instance of its own already.
        LogColor(kLogRed, "Protocol instance %d is another network's (protocol %d)",
                 static_cast<int>(message.instanceId), network);
        if (found->second.instanceId == 0) {
            m_protocolSessions.erase(found);
            if (m_observer)
                m_observer->OnProtocolError(network);
        }
        return true;
    }
    if (found->second.instanceId != 0 && found->second.instanceId != message.instanceId) {
        // The answer to an earlier sign-on of the network that was ended before it came: the
        // record keeps the instance it signs on with, and this one is closed, so the account
        // is not signed on twice.
        Log("Protocol instance created for an ended sign-on (protocol %d)", network);
        return Send(APIMDestroyInstance(message.instanceId));
    }
    IMProtocolSession& record = found->second;
    record.instanceId = message.instanceId;
    int signOnStatus = record.status;
    std::uint32_t wire = 0;
    if (!NetworkStatusToWire(StatusUse::SignOn, signOnStatus, &wire)) {
        // Offline with a description, chosen before the network had signed on, is no status
        // to sign on with: a sign-on that cannot be sent would end the link of every
        // network. It signs on invisible and takes the chosen status once signed on.
        signOnStatus = GatewayStatusInvisible;
        record.statusPending = true;
    }
    return Send(APIMSignOn(message.instanceId, signOnStatus, ToUtf8String(record.statusText)));
}

bool ProxyIMSession::OnConnectionStatus(const APIMConnectionStatus& message)
{
    Log("Protocol connection status (instance %d)", static_cast<int>(message.instanceId));
    if (message.connectionStatus == StatusConnectingError ||
        message.connectionStatus == StatusConnectionBroken ||
        message.connectionStatus == StatusAuthorizationError) {
        // The network of a property instance is down or refused its account: the questions
        // asked on it would wait for an answer that never comes. They are answered not found
        // and the instance is closed; a later question opens a new one.
        const std::uint32_t instance = message.instanceId;
        if (EndPropertyInstance(instance)) {
            Log("Property instance %d ended by its network", static_cast<int>(instance));
            return Send(APIMDestroyInstance(instance));
        }
    }
    const int network = FindByInstance(message.instanceId);
    if (!network)
        return true;
    IMProtocolSession& record = m_protocolSessions[network];
    switch (message.connectionStatus) {
    case StatusSignedOn:
        Log("Protocol connection status StatusSignedOn (protocol %d)", network);
        record.signedOn = true;
        record.retryDelay = {};
        if (record.statusPending && !Send(APIMChangeStatus(record.instanceId, record.status,
                                                           ToUtf8String(record.statusText)))) {
            record.statusPending = false;
            return false;
        }
        if (m_observer)
            m_observer->OnConnected(network);
        return true;
    case StatusConnectingError:
    case StatusConnectionBroken:
        if (message.connectionStatus == StatusConnectingError)
            Log("Protocol connection status StatusConnectingError (protocol %d)", network);
        else
            Log("Protocol connection status StatusConnectionBroken (protocol %d)", network);
        EndSignOnAnswers(network, record);
        if (record.status != GatewayStatusOffline) {
            Log("Reconnecting protocol session (protocol %d)", network);
            record.statusPending = false;
            record.signedOn = false;
            record.instanceId = 0;
            if (record.retryDelay.count() == 0) {
                // The first failure since a sign-on held: signed on again at once.
                record.retryDelay = kFirstReconnectDelay;
                const IMProtocolSession copy = record;
                SignOnProtocol(network, copy.login, copy.password, copy.status, copy.statusText,
                               true);
            } else {
                // It failed again before holding: the network's servers do not answer, and
                // signing on again at once would go round as fast as the gateway answers.
                // The main thread's timer signs it on once the pause is over.
                Log("Protocol %d signs on again in %d ms", network,
                    static_cast<int>(record.retryDelay.count()));
                record.retryDue = true;
                record.retryAt = m_clock() + record.retryDelay;
                record.retryDelay = std::min(record.retryDelay * 2, kLastReconnectDelay);
            }
            if (m_observer)
                m_observer->OnReconnecting(network);
        } else {
            // A network kept signed on as offline with a description lost its sign-on: its
            // instance answers nothing more. Kept, the record would still count as signed on,
            // so a new status, a text or a contact list would go to the gone instance and be
            // taken as sent; the network is signed on anew when the operator chooses a
            // status, and learns now that its description is no longer shown.
            Log("Offline sign-on ended (protocol %d)", network);
            m_protocolSessions.erase(network);
            if (m_observer)
                m_observer->OnInstanceLost(network);
        }
        return true;
    case StatusAuthorizationError:
        Log("Protocol connection status StatusAuthorizationError (protocol %d)", network);
        EndSignOnAnswers(network, record);
        m_protocolSessions.erase(network);
        if (m_observer)
            m_observer->OnAuthorizationError(network);
        return true;
    case StatusUnknown:
        // A state this program does not know (a newer gateway's) says nothing it could act
        // on: ending the link for it would sign every network off, and the gateway would
        // send it again on the next link. The sign-on stays as it was.
        LogColor(kLogRed, "Protocol connection status StatusUnknown (protocol %d)", network);
        return true;
    default:
        return true;
    }
}

// --- the keep-alive ------------------------------------------------------------------------------

void ProxyIMSession::StartPingThread()
{
    Log("Starting SendPingThread");
    JoinPingThread();
    m_pingThread = std::thread([this] { SendPingThread(); });
    Log("SendPingThread started");
}

void ProxyIMSession::JoinPingThread()
{
    // The thread sees a state other than 3 or 4 within one slice and ends; it takes no lock.
    if (m_pingThread.joinable() && m_pingThread.get_id() != std::this_thread::get_id())
        m_pingThread.join();
}

void ProxyIMSession::SendPingThread()
{
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        const int state = m_pingState;
        if (state != ConnectionStateAuthorizing && state != ConnectionStateConnected)
            return;
        std::this_thread::sleep_for(kPingSlice);
        const auto now = std::chrono::steady_clock::now();
        if (now - last >= std::chrono::milliseconds(m_pingIntervalMs.load())) {
            last = now;
            Bytes ping;
            APPing().Serialize(ping);
            m_session.SendRaw(static_cast<int>(ping.size()), ping.data());
            Log("Proxy IM: Send PING");
        }
    }
}

ProxyIMSession& GetProxyIMSession()
{
    static ProxyIMSession session;
    return session;
}

} // namespace vexlo
