#pragma once

// The link to the service's server as a protocol plug-in of the program: ZentravoPlugin,
// plug-in id 51000, protocol "ZENTRAVO". The host reaches it through its ProtocolPlugin
// operations and its plug-in window (status menu, status icons); it reports every
// connection state to the host ("AsyncSetProtocolStatus"), which turns it into the host
// event "OnEvent". Inside it owns the main session with the line protocol, the proxy tunnel
// and the server's message table; it signs in when the link comes up and keeps the running
// file transfers.
//
// Connection states: 3 connecting, 4 the TLS link is up, 1 the first connect failed, 2 the
// link was lost (a new connection follows 700 ms later until Disconnect), 6 disconnected
// (also when a connect is stopped before it completed);
// 5, 7, 10, 11, 12 signed in with that status. Once up, a lost link is re-established
// until Disconnect.
//
// Threads: the ProtocolPlugin and CPlugin operations run on the main thread; the Handler
// part runs on the session's thread and reaches the main thread only through posted state
// records. The session's thread never waits for the main thread, and Disconnect called
// while a server message is handled does not wait for the session's thread either: the
// thread ends the link by itself (goodbye, state 6).

#include "core/cplugin.h"
#include "core/plugin.h"
#include "platform/menu/menu.h"
#include "server/handler.h"
#include "server/message_handlers.h"
#include "server/session.h"
#include "server/zentravo_protocol.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class Command;
class IRemote;
struct ConnectParams;
struct DataSessionLogin;

// The protocol's name, the plug-in's info name and the host's sender name.
inline constexpr char16_t kZentravoProtocolName[] = u"ZENTRAVO";
// The longest chat message the server takes, in characters.
inline constexpr std::size_t kMaxMessageCharacters = 5000;

// Status-menu commands of the plug-in (menu 32883, pop-up "Status").
inline constexpr unsigned kStatusMenuId = 32883;
// The status menu: a language's own menu 32883 when one is registered, else the built-in
// one, registered on first use.
std::optional<platform::Menu> LoadStatusMenu();
inline constexpr unsigned kCmdStatusAvailable = 34224;
inline constexpr unsigned kCmdStatusFreeForChat = 34221;
inline constexpr unsigned kCmdStatusFreeForCall = 34222;
inline constexpr unsigned kCmdStatusAway = 32780;
inline constexpr unsigned kCmdStatusInvisible = 34233;
inline constexpr unsigned kCmdStatusOffline = 34523;
inline constexpr unsigned kCmdSignOut = 34716;
inline constexpr unsigned kCmdSetStatusDescription = 34230;

// Why the main link could not be made or ended, as the operator is told it.
struct LinkFailure
{
    enum class Kind {
        None,
        ConnectionRefused,
        HostNotFound,
        TimedOut,
        ProxyRefused,          // detail: the proxy's status line
        ProxyDenied,           // detail: the proxy's status line; not retried
        ProxyNoAnswer,         // the connection to the proxy ended before its whole answer
        CertificateNotTrusted, // detail: OpenSSL's reason
        TlsFailed,             // detail: OpenSSL's reason
        ServerLineTooLong,     // the program dropped the link: a server line too long to read
        Other,                 // detail: the system's text of the error
    };
    Kind kind = Kind::None;
    std::string detail;
};
// What a session's failure was, from the session's record and the tunnel's refusal (empty
// when none) with the proxy's status code. A proxy that denies access (401, 403, 407) keeps
// denying it until the operator changes the proxy settings: ProxyDenied. tunnelUnanswered: the
// connection to the proxy ended while the tunnel still waited for the proxy's answer (the
// proxy closed it, reset it or went silent), so the server was never reached.
LinkFailure ClassifyLinkFailure(const Session::Failure& failure, const std::string& proxyRefusal,
                                int proxyStatus = 0, bool tunnelUnanswered = false);
// The failure in the operator's words ("connection refused", "certificate not trusted: ...");
// empty for none. Main thread (texts from the string table).
std::string DescribeLinkFailure(const LinkFailure& failure);

// Chat lines of the operator's that may not have reached anyone: the texts of the first
// kMaxTexts, the oldest first, and how many there were in all.
struct UnconfirmedLines
{
    static constexpr std::size_t kMaxTexts = 10;
    std::vector<std::string> texts;
    std::size_t total = 0;
};
// Why they may not have reached anyone, the weightier last: they were still queued when an
// end asked for came (they never left); the link went silent; it broke (a reset, the server
// closing it).
enum class UnconfirmedWhy { NeverSent, WentSilent, LinkLost };
// What the operator is told of them: each text on a line of its own, quoted, with its line
// breaks and other control characters as one blank a run, cut after 200 bytes and isolated,
// then how many more there were, after why.
// Main thread (texts from the string table).
std::string DescribeUnconfirmedLines(const UnconfirmedLines& lines,
                                     UnconfirmedWhy why = UnconfirmedWhy::WentSilent);

// A file transfer the plug-in keeps while it runs (downloads and uploads, by remote name or
// contact id). The transfer sessions derive from it; the table and the transfer's posted
// completion share it, and it is freed only after its thread was joined.
class FileTransfer
{
public:
    virtual ~FileTransfer() = default;
    // The transfer's connection.
    virtual Session& GetTransferSession() = 0;
    // Set when the plug-in ended the transfer itself: its own end then leaves the map alone.
    void MarkRemoved() { m_removed = true; }
    bool IsRemoved() const { return m_removed; }

private:
    std::atomic<bool> m_removed{false};
};

class ZentravoPlugin final : public CPlugin, public ProtocolPlugin, public Handler
{
public:
    ZentravoPlugin();
    // Ends the link (waiting for the session's thread) before anything of it goes.
    ~ZentravoPlugin() override;

    // --- CPlugin ---------------------------------------------------------------------------

    // size, name "ZENTRAVO", description "Vexlo Pro", version 1.0.0.0, product "ZENTRAVO",
    // kind 1 (protocol plug-in).
    const PluginInfo* GetPluginInfo() override;
    // "GetIconIndex" (value a status, data an int32 to set), "ProtocolHandler" (value a
    // status-menu command), "GetMouseMenu" (data a platform::Menu that receives the status
    // pop-up); 0 when handled, 1 otherwise.
    int OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data) override;

    // --- ProtocolPlugin (main thread) --------------------------------------------------------

    // Registers the protocol with the host service "AddProtocolPlugin".
    void Register() override;
    // False when params is missing, the link is up, or the link's thread could not start
    // (state 1 then, the failure kept for GetLastLinkFailure). Logs "Connect to %s:%d" (with
    // "(proxy %s:%d)" right after it through a proxy), starts the session and reports
    // state 3. Through a proxy that cannot lead to the server's address (ConnectSession) the
    // attempt fails at once: state 1, the failure kept, and true. autoReconnect: reconnect
    // even when the first connect fails (the automatic sign-in at start).
    bool Connect(const ConnectParams* params, bool autoReconnect) override;
    // Ends the current connection (goodbye), which is re-established after the reconnect
    // delay (700 ms, growing while no sign-in is accepted in between), without waiting for
    // it; without a running connection reports state 2. True.
    bool Reconnect() override;
    // Clears reconnect and ends the link: goodbye, then state 6 (also for a lost link that
    // waited for its next attempt). Waits for the session's thread unless a server message
    // is being handled on this thread. The link's messages not yet run run nothing. True.
    bool Disconnect() override;
    // Publishes the operator's status ("VAZO0009C") while connected.
    void SetStatus(int status, const char16_t* text) override;
    bool SendMessage(const char16_t* recipient, const char16_t* text) override;
    // A text to another operator, or with a group to a chat group. False without recipient;
    // an empty text and one of more than 5000 characters are refused with a log line.
    bool SendMessage(std::string_view recipient, std::string_view text, std::string_view group,
                     bool flag);
    // Stores the state and acts on it (the host hands it over on the main thread): 1, 2, 3,
    // 6 clear the signed-in data, end the messages of the link that ended (those not yet run
    // run nothing) and fail the stored-procedure calls still waiting; 4 sends
    // the login of the current profile; the first signed-in status marks the session
    // signed in. Fires "OnEvent" as the state says.
    void SetState(int state) override;
    // Status subscriptions while connected; a subscription counts towards the sign-in's
    // status countdown.
    void AddNotify(const char16_t* address) override;
    void RemoveNotify(const char16_t* address) override;

    // --- Handler (session's thread) -----------------------------------------------------------

    bool OnConnected() override;
    bool OnTunnelReady() override;
    void OnConnectFailed() override;
    void OnDisconnected(int error) override;
    // Anything received: the server was heard from after the chat lines sent so far.
    bool OnData(const char* bytes, std::size_t length) override;
    // Notes the operator's own chat lines as they leave, until the server is heard from again.
    bool OnSent(const char* bytes, std::size_t length) override;
    // The link went silent; it ends right after. A link that ends after a silence or by
    // breaking (a reset, the server closing it), not on request, may have lost the chat lines
    // sent since the server was last heard from and those still queued: OnDisconnected keeps
    // them for the main thread. So does a link ended on request (a sign-out, a reconnect)
    // that could no longer send what was queued or its goodbye: it had broken already.
    void OnTimeout() override;

    // Main thread: the lines of the links that went silent or broke, and those an end asked
    // for left in the queue, taken once; why (may be null) is the weightiest reason among them.
    UnconfirmedLines TakeUnconfirmedLines(UnconfirmedWhy* why = nullptr);

    // --- the link ---------------------------------------------------------------------------

    // Sets a session up for the connection record: directly over TLS, or through the
    // record's HTTP proxy with TLS inside the tunnel. Used for the main link and every file
    // transfer. False without params or session, through a proxy when the record names no
    // server the tunnel can lead to (no host or port, a host with a blank or a control
    // character; logged, nothing connected, *noTunnel set when given), or when the session's
    // thread could not start (its handler has heard OnConnectFailed).
    bool ConnectSession(const ConnectParams* params, Session* session, bool* noTunnel = nullptr);
    // True from the link coming up to its end.
    bool IsConnected() const { return m_connected.load(); }
    // Queues a command on the main link; false, and nothing sent, while not connected.
    bool SendServerCommand(const Command& command);
    // "%d.%d.%d.%d" of the main link's local and server address; "0.0.0.0" without one.
    std::string GetLocalAddress() const;
    std::string GetServerAddress() const;

    // Why the last connection attempt of the main link failed or the link ended; none after
    // a link that came up and was ended on purpose. Any thread.
    LinkFailure GetLastLinkFailure() const;

    Session& GetServerSession() { return m_serverSession; }
    ZentravoProtocol& GetProtocol() { return m_protocol; }
    MessageHandlers& GetMessageTable() { return *m_messageTable; }

    // --- file transfers (main thread, except where noted) -------------------------------------

    // A server file into the local path; the callback (may be null) hears the outcome on the
    // main thread. False, and nothing started, while the link is down.
    bool StartFileDownload(const std::string& localPath, const std::string& remoteName,
                           IRemote* callback, const ConnectParams* params,
                           const DataSessionLogin& login);
    // A contact's picture; networkId is the contact's own-network id.
    bool StartAvatarDownload(const std::string& localPath, const std::string& rizerodId,
                             IRemote* callback, const ConnectParams* params,
                             const DataSessionLogin& login, const std::string& networkId);
    // A local file put on the server under remoteName; xml selects the XML-document put.
    bool StartFileUpload(const std::string& remoteName, const std::string& localPath,
                         IRemote* callback, const ConnectParams* params,
                         const DataSessionLogin& login, bool xml);

    // A file to another operator through the file proxy of params: opened (sending or
    // receiving, with its progress window) and connected, then kept by OperatorTransfers
    // (server/transfer_handler.h), not in this table. False, and nothing started, while the
    // link is down, when the file cannot be opened (the operator is told) or without params.
    bool StartSendFile(const std::string& localPath, std::int64_t size,
                       const std::string& transferId, const ConnectParams* params);
    bool StartReceiveFile(const std::string& localPath, std::int64_t size,
                          const std::string& transferId, const ConnectParams* params);

    // Keeps a started transfer under its key (several may share a key). Any thread.
    void AddTransfer(const std::string& key, std::shared_ptr<FileTransfer> transfer);
    // A transfer that ended by itself leaves the table. Any thread.
    void RemoveTransfer(const FileTransfer* transfer);
    // Ends every kept transfer and waits for each; the waits happen outside the table's
    // lock, which an ending transfer takes to leave the table. Any thread.
    void ClearTransfers();
    std::size_t GetTransferCount() const;

private:
    // Any thread: posts the state to the host.
    void PostProtocolState(int state);
    static void OnSessionLog(const std::string& text, int level, void* user);
    // Main thread: tells the operator of the chat lines sent into a link that went silent.
    void TellUnconfirmedLines();
    // Session's thread: records why the link failed (lineTooLong: the protocol ended it for a
    // server line too long to read; connectionMade: a connection was made and has ended, so
    // the tunnel's state is this connection's); a refused certificate also ends the automatic
    // reconnection, since no retry can change it.
    void RecordLinkFailure(bool lineTooLong = false, bool connectionMade = false);

    // Session's thread: cuts the bytes into lines (after the partial line kept from before)
    // and notes the texts of the operator's own chat lines among them.
    void NoteSentBytes(std::string_view bytes, UnconfirmedLines& lines);
    // Session's thread: keeps the chat lines sent since the server was last heard from, and
    // those still queued, for the main thread to name; for NeverSent (the link still worked
    // when the end asked for came) only those still queued.
    void KeepUnconfirmedLines(UnconfirmedWhy why);

    std::atomic<bool> m_connected{false};
    // Held while a command is queued on the main link after the connected flag was found set,
    // and while the link's end clears the flag: a line is either in the queue when the end
    // looks at it, or refused to its sender.
    std::mutex m_sendLock;
    // The number of the main link that ended last (session's thread): the host's clearing of
    // the session for a lost or ended link ends that link's messages still queued.
    std::atomic<std::uint64_t> m_endedLink{0};
    // The last state posted to the host (0 before the first).
    std::atomic<int> m_postedState{0};
    // While Disconnect asks the link to end: the end it brings is on request. A link with no
    // thread left (a sign-in that failed for good) hears it at once, with that attempt's
    // failure still in its session.
    std::atomic<bool> m_endAsked{false};
    // Session's thread: the start of a line partly sent, whether it grew too long to be a chat
    // line, the chat lines sent since the server was last heard from, whether they are
    // followed (from the link coming up to its end) and whether the link went silent.
    std::string m_sentPartial;
    bool m_sentPartialTooLong = false;
    UnconfirmedLines m_sentSinceHeard;
    bool m_followingLines = false;
    bool m_wentSilent = false;
    mutable std::mutex m_unconfirmedLock;
    UnconfirmedLines m_unconfirmed;                              // guarded by m_unconfirmedLock
    UnconfirmedWhy m_unconfirmedWhy = UnconfirmedWhy::NeverSent; // guarded by m_unconfirmedLock
    // The table and protocol are used by the session's thread: they are declared before the
    // session, which the destructor stops first.
    std::unique_ptr<MessageHandlers> m_messageTable;
    ZentravoProtocol m_protocol;
    mutable std::mutex m_transfersLock;
    std::multimap<std::string, std::shared_ptr<FileTransfer>> m_transfers; // m_transfersLock
    mutable std::mutex m_failureLock;
    LinkFailure m_lastFailure; // guarded by m_failureLock
    Session m_serverSession;
};

// Makes the built-in server protocol plug-in for the plug-in manager (LoadAllPlugins) and
// sets it up with the id and path given.
std::unique_ptr<Plugin> CreateServerProtocolPlugin(int id, const std::string& path);

// The plug-in with id 51000 when it is listed and reports itself as a protocol plug-in.
ZentravoPlugin* GetZentravoPlugin();

// True while a server message's handler runs on the calling thread (a handler of the
// server plug-in's table).
bool IsHandlingServerMessage();

} // namespace vexlo
