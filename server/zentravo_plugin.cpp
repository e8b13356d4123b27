#include "server/zentravo_plugin.h"

#include "core/forbidden_menu_items.h"
#include "core/message_box.h"
#include "core/host_window.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/rights.h"
#include "core/service_registry.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/menu/menu.h"
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/proc_manager.h"
#include "server/remote_file.h"
#include "server/im_gateway_port.h"
#include "server/rights_port.h"
#include "server/rizerods_port.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexlo {

namespace {

// The operator's words for why the link failed.
constexpr std::uint32_t kTextConnectionRefused = 61001;
constexpr std::uint32_t kTextHostNotFound = 61002;
constexpr std::uint32_t kTextTimedOut = 61003;
constexpr std::uint32_t kTextProxyRefused = 61004;
constexpr std::uint32_t kTextCertificateNotTrusted = 61005;
constexpr std::uint32_t kTextProxyDenied = 61007;
constexpr std::uint32_t kTextTlsFailed = 61006;
constexpr std::uint32_t kTextServerLineTooLong = 61661;
constexpr std::uint32_t kTextNoTunnelTarget = 61716;
constexpr std::uint32_t kTextProxyNoAnswer = 61572;
// The chat lines sent into a link that went silent, or that broke (a reset, the server
// closing it), or still queued when an end asked for came.
constexpr std::uint32_t kTextUnconfirmedLines = 61470;
constexpr std::uint32_t kTextMoreUnconfirmedLines = 61471;
constexpr std::uint32_t kTextUnconfirmedLinesLinkLost = 61529;
constexpr std::uint32_t kTextUnconfirmedLinesNeverSent = 61745;

// The longest line followed while it is sent: far above a chat line of 5000 characters, even
// escaped; a longer one is no chat line.
constexpr std::size_t kMaxFollowedLine = 64 * 1024;
// How much of each such line the operator is shown.
constexpr std::size_t kShownLineBytes = 200;

// The text of one of the operator's own chat lines: a text to a colleague ("VAZO0012C") or
// one said in a chat group ("VAZO0010C" without a first field). None for any other line.
std::optional<std::string> OwnChatText(std::string_view line)
{
    constexpr std::string_view kToColleague = "VAZO0012C^";
    constexpr std::string_view kToGroup = "VAZO0010C^";
    if (line.substr(0, kToColleague.size()) != kToColleague &&
        line.substr(0, kToGroup.size()) != kToGroup)
        return std::nullopt;
    const Fields fields = DecodeLine(line);
    if (fields.front() == "VAZO0012C" && fields.size() > 2)
        return fields[2];
    if (fields.front() == "VAZO0010C" && fields.size() > 3 && fields[1] == "$")
        return fields[3];
    return std::nullopt;
}

// Depth of server-message handlers running on this thread (they may nest through a modal
// loop).
thread_local int g_handlingDepth = 0;

// Wraps a handler of the plug-in's table so that what it calls knows it runs inside a
// server message.
class MarkedHandler final : public MessageHandler
{
public:
    explicit MarkedHandler(std::unique_ptr<MessageHandler> inner) : m_inner(std::move(inner)) {}

    int Handle(Fields& fields, ZentravoProtocol* protocol) override
    {
        struct Depth
        {
            Depth() { ++g_handlingDepth; }
            ~Depth() { --g_handlingDepth; }
        } depth;
        return m_inner->Handle(fields, protocol);
    }

private:
    std::unique_ptr<MessageHandler> m_inner;
};

std::unique_ptr<MessageHandler> CreateMarkedHandler(const ServerMessageRow& row,
                                                    MessageHandlers& table)
{
    std::unique_ptr<MessageHandler> handler = CreateServerMessageHandler(row, table);
    if (!handler)
        return nullptr;
    return std::make_unique<MarkedHandler>(std::move(handler));
}

// The status image of an operator status; -1 leaves the caller's value.
int StatusImage(int status)
{
    switch (status) {
    case 3:
    case 5:
        return 2;
    case 6:
        return 0;
    case 7:
        return 1;
    case 8:
        return 5;
    case 10:
        return 3;
    case 11:
        return 4;
    case 12:
        return 7;
    default:
        return -1;
    }
}

// The status of a status-menu command; 0 for another command.
int StatusOfCommand(unsigned command)
{
    switch (command) {
    case kCmdStatusAvailable:
        return kStatusOnline;
    case kCmdStatusFreeForChat:
        return kStatusFreeForChat;
    case kCmdStatusFreeForCall:
        return kStatusFreeForCall;
    case kCmdStatusAway:
        return kStatusAway;
    case kCmdStatusInvisible:
        return kStatusInvisible;
    default:
        return 0;
    }
}

// The plug-in's menu, registered as resource 32883 unless a language put its own there.
constexpr const char* kStatusMenuResource = R"(
POPUP "Status"
BEGIN
    MENUITEM "Available", 34224
    MENUITEM "Free for Chat", 34221
    MENUITEM "Free for Call", 34222
    MENUITEM "Away", 32780
    MENUITEM "Invisible", 34233
    MENUITEM "Offline", 34523
    MENUITEM SEPARATOR
    MENUITEM "Sign Out", 34716
    MENUITEM SEPARATOR
    MENUITEM "Set Status Description", 34230
END
)";

std::string FormatAddress(std::uint32_t networkOrder)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&networkOrder);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

} // namespace

std::optional<platform::Menu> LoadStatusMenu()
{
    if (auto menu = platform::LoadMenu(kStatusMenuId))
        return menu;
    auto menu = platform::ParseMenuResource(kStatusMenuResource, nullptr);
    if (menu)
        platform::MenuResources::Instance().Register(kStatusMenuId, *menu);
    return menu;
}

ZentravoPlugin::ZentravoPlugin()
    : m_messageTable(std::make_unique<MessageHandlers>(&CreateMarkedHandler)),
      m_protocol(static_cast<Handler*>(this), m_messageTable.get())
{
    m_serverSession.SetInactivityLimit(Session::kDefaultInactivityLimit);
    m_serverSession.SetSendGoodbye(true);
    m_serverSession.SetLogCallback(&ZentravoPlugin::OnSessionLog, this);
    m_serverSession.SetHandler(&m_protocol, false);
}

ZentravoPlugin::~ZentravoPlugin()
{
    // The session's thread calls this object: it must end while the object is whole. Its
    // last state report would reach nobody.
    DestroyPluginWindow();
    // Files between operators end with the program.
    OperatorTransfers::Instance().StopAll();
    // A final stop: a link coming up right now turns reconnection on again in OnConnected,
    // and would connect once more instead of ending. Unlike Disconnect it reports nothing of
    // its own (no state 6 from a link waiting for its next attempt, nor without a thread).
    m_serverSession.EndForGood();
    // A domain sign-in's exchange still running would outlive the program's clean-up (and
    // the Kerberos libraries' own): it is stopped and waited for here.
    GetSessionContext().EndDomainSignIns();
    // No answer reaches a document's waiter once the link is gone for good; a waiter that
    // owns itself lets go now.
    GetSessionContext().DropXmlVersionWaiters();
}

// --- CPlugin -------------------------------------------------------------------------------

const PluginInfo* ZentravoPlugin::GetPluginInfo()
{
    static const PluginInfo info{sizeof(PluginInfo),
                                 kZentravoProtocolName,
                                 u"Vexlo Pro",
                                 0x01000000u,
                                 u"ZENTRAVO",
                                 u"",
                                 u"",
                                 PLUGIN_KIND_PROTOCOL};
    return &info;
}

int ZentravoPlugin::OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data)
{
    const std::u16string_view command = PluginTextView(name);
    if (command == u"GetIconIndex") {
        auto* index = reinterpret_cast<std::int32_t*>(data);
        const int image = StatusImage(static_cast<int>(value));
        if (index && image >= 0)
            *index = image;
        return 0;
    }
    if (command == u"ProtocolHandler") {
        const auto id = static_cast<unsigned>(value);
        SessionContext& session = GetSessionContext();
        if (const int status = StatusOfCommand(id)) {
            session.SetStatus(status);
            session.SignIn(true, false);
        } else if (id == kCmdStatusOffline) {
            DisconnectAll();
        } else if (id == kCmdSetStatusDescription || id == kCmdSignOut) {
            platform::PostMessage(GetMainWindow(), platform::WM_COMMAND, id, 0);
        }
        return 0;
    }
    if (command == u"GetMouseMenu") {
        auto* target = reinterpret_cast<platform::Menu*>(data);
        if (!target)
            return 0;
        std::optional<platform::Menu> menu = LoadStatusMenu();
        if (!menu || !menu->GetSubMenu(0))
            return 0;
        platform::Menu popup = *menu->GetSubMenu(0);
        const SessionContext& session = GetSessionContext();
        if (session.signedIn) {
            unsigned current = kCmdStatusAvailable;
            switch (session.status) {
            case kStatusAway:
                current = kCmdStatusAway;
                break;
            case kStatusFreeForChat:
                current = kCmdStatusFreeForChat;
                break;
            case kStatusFreeForCall:
                current = kCmdStatusFreeForCall;
                break;
            case kStatusInvisible:
                current = kCmdStatusInvisible;
                break;
            default:
                break;
            }
            popup.EnableMenuItem(current, platform::MF_BYCOMMAND | platform::MF_GRAYED);
        }
        RemoveForbiddenMenuItems(popup);
        *target = std::move(popup);
        return 0;
    }
    // "ImportRizerodList" asks the contact store for its list; the list loading comes with
    // the contacts subsystem.
    return 1;
}

// --- ProtocolPlugin ------------------------------------------------------------------------

void ZentravoPlugin::Register()
{
    const PluginInfo* info = GetInfo();
    if (!info)
        return;
    // The status image strip is bitmap resource 254.
    ProtocolRegistration registration{sizeof(ProtocolRegistration), info->name, 254,
                                      u"ProtocolHandler", 0};
    InvokeServiceOnMainThread(u"AddProtocolPlugin",
                              reinterpret_cast<platform::LPARAM>(&registration),
                              reinterpret_cast<platform::LPARAM>(kHostSenderName));
}

bool ZentravoPlugin::Connect(const ConnectParams* params, bool autoReconnect)
{
    if (!params || params->size != sizeof(ConnectParams) || !params->serverHost || m_connected)
        return false;
    std::string line =
        "Connect to " + Text(params->serverHost) + ":" + std::to_string(params->serverPort);
    if (params->proxyHost && *params->proxyHost)
        line += "(proxy " + Text(params->proxyHost) + ":" + std::to_string(params->proxyPort) + ")";
    Log("%s", line.c_str());
    m_serverSession.SetReconnect(autoReconnect);
    bool noTunnel = false;
    if (!ConnectSession(params, &m_serverSession, &noTunnel)) {
        if (!noTunnel)
            return false;
        // No thread runs to report this attempt: it fails here, and says why, as an attempt
        // whose server cannot be reached does. Trying again would meet the same address, and
        // a lost link of the previous settings that waits for its next attempt stops too.
        m_serverSession.EndForGood();
        {
            std::lock_guard lock(m_failureLock);
            m_lastFailure = {LinkFailure::Kind::Other, LoadResString(kTextNoTunnelTarget)};
        }
        PostProtocolState(kProtocolConnectFailed);
        return true;
    }
    PostProtocolState(kProtocolConnecting);
    return true;
}

bool ZentravoPlugin::Reconnect()
{
    // The server asks (its only caller): the new connection follows the reconnect delay, and
    // the back-off goes on from where it was, so that a server that answers every login with
    // this request is not connected to again and again without a pause.
    m_serverSession.SetReconnect(true);
    if (m_serverSession.IsRunning())
        m_serverSession.Stop(false);
    else
        OnDisconnected(0);
    return true;
}

bool ZentravoPlugin::Disconnect()
{
    // A handler runs while the session's thread may be waiting for this thread; waiting for
    // that thread here would hold both. The thread ends by itself: goodbye, then state 6.
    // A lost link that waits for its next attempt has no connection to report its end: its
    // thread reports it on the way out (state 6, no failure), waited for or not.
    const bool wait = !IsHandlingServerMessage();
    m_endAsked = true;
    m_serverSession.Disconnect(wait);
    m_endAsked = false;
    // The caller clears the session right after (a sign-out): what the link brought and this
    // thread has not run yet belongs to a session that is over.
    m_protocol.EndLinksUpTo(m_protocol.GetLink());
    // Nor does the domain sign-in's exchange of that session go on waiting for its service.
    GetSessionContext().StopEndedDomainSignIns();
    // A thread that ended right after reporting the link lost, before it began to wait, did
    // not: once it is gone the host hears that the link is down for good, on request.
    if (wait && m_postedState == kProtocolConnectionLost) {
        {
            std::lock_guard lock(m_failureLock);
            m_lastFailure = {};
        }
        PostProtocolState(kProtocolDisconnected);
    }
    return true;
}

void ZentravoPlugin::SetStatus(int status, const char16_t* text)
{
    if (!m_connected)
        return;
    std::string description = PluginTextToUtf8(text);
    if (description.empty())
        description = "$";
    const bool callback = HasRight("APPLICATION_OBJ_CALLBACK");
    CmdUpdateOperatorInfo(GetWireStatus(status), description, callback,
                          callback && IsSkypeRegistered())
        .Send(&m_serverSession);
}

bool ZentravoPlugin::SendMessage(const char16_t* recipient, const char16_t* text)
{
    return SendMessage(PluginTextToUtf8(recipient), PluginTextToUtf8(text), {}, false);
}

bool ZentravoPlugin::SendMessage(std::string_view recipient, std::string_view text,
                                 std::string_view group, bool flag)
{
    if (recipient.empty())
        return false;
    if (text.empty()) {
        Log("Failed to send empty message.");
        return false;
    }
    if (platform::CountCharacters(text) > kMaxMessageCharacters) {
        Log("Failed to send too big message.");
        return false;
    }
    if (!group.empty())
        return SendServerCommand(CmdSayToGroup(group, text));
    return vexlo::SendServerCommand(CmdSendMsgOperator(recipient, text, flag));
}

void ZentravoPlugin::SetState(int state)
{
    ProtocolPlugin::SetState(state);
    SessionContext& session = GetSessionContext();
    switch (state) {
    case kProtocolConnectFailed:
    case kProtocolConnectionLost:
    case kProtocolConnecting:
    case kProtocolDisconnected: {
        session.signedIn = false;
        session.sessionReady = false;
        // The ended link's messages still queued would act on the session cleared here.
        m_protocol.EndLinksUpTo(m_endedLink.load());
        // Nor does a domain sign-in's exchange for it go on waiting for its service.
        session.StopEndedDomainSignIns();
        // No gateway ticket can be asked until the main link is back.
        GetImGatewayPort().ZentravoProtocolDisconnected();
        GetRizerodsPort().SetPendingAdds(0);
        GetRizerodsPort().DropStatusWait();
        GetRightsPort().ClearRights();
        // No result of the ended link will come; its callers hear so now.
        ProcManager::GetInstance().FailPendingCalls("the connection ended");
        // Nor the answer to an account's creation: the details kept for it would hold the
        // login as waiting, and the operator could not create the account again. A refusal
        // that came before the end is still to reach the wizard, which opens filled from them.
        ProcManager::GetInstance().DropUnansweredPendingProps();
        const int code = state == kProtocolConnectFailed    ? 6
                         : state == kProtocolConnectionLost ? 3
                         : state == kProtocolConnecting     ? 1
                                                            : 4;
        FireOnEvent(code);
        // Nor the server's version of a document: a list waiting for it shows its local copy.
        // After the event: the box that may say so waits for the operator, and the program's
        // status and reconnection must not wait with it.
        session.DropXmlVersionWaiters();
        // Nor the answer to a control panel's ticket. A sign-out asked for the end itself.
        session.DropPanelTicketWait(state == kProtocolConnectionLost);
        TellUnconfirmedLines();
        // A colleague's answer to a file offered, or their sign-out, is relayed on this link:
        // lost with it, the offer would wait for an answer that never comes. A sign-out ends
        // the transfers on its own.
        if (state == kProtocolConnectionLost)
            EndOffersAtLinkLoss();
        break;
    }
    case kProtocolConnected:
        FireOnEvent(2);
        if (Operator* profile = GetOperatorStore().GetCurrent())
            session.SendLogin(profile);
        break;
    case kStatusOnline:
    case kStatusAway:
    case kStatusFreeForChat:
    case kStatusFreeForCall:
    case kStatusInvisible:
        if (!session.signedIn) {
            session.signedIn = true;
            ++session.signIns;
            // The server took the link: a later drop starts the back-off from its first delay.
            m_serverSession.ResetReconnectDelay();
            session.DropXmlVersionWaiters();
            FireOnEvent(5);
        }
        break;
    default:
        break;
    }
}

void ZentravoPlugin::AddNotify(const char16_t* address)
{
    if (!m_connected)
        return;
    if (CmdAddNotify(PluginTextToUtf8(address)).Send(&m_serverSession))
        GetRizerodsPort().AddPendingNotify();
}

void ZentravoPlugin::RemoveNotify(const char16_t* address)
{
    if (m_connected)
        CmdRemoveNotify(PluginTextToUtf8(address)).Send(&m_serverSession);
}

// --- Handler -------------------------------------------------------------------------------

bool ZentravoPlugin::OnConnected()
{
    {
        std::lock_guard lock(m_failureLock);
        m_lastFailure = {};
    }
    // Lines are followed from the first byte of this connection on.
    m_sentPartial.clear();
    m_sentPartialTooLong = false;
    m_sentSinceHeard = {};
    m_followingLines = true;
    m_wentSilent = false;
    m_connected = true;
    // From now on a lost link is re-established until Disconnect.
    m_serverSession.SetReconnect(true);
    PostProtocolState(kProtocolConnected);
    return true;
}

bool ZentravoPlugin::OnTunnelReady()
{
    Session* session = GetSession();
    if (!session || !session->StartTls())
        return false;
    return OnConnected();
}

void ZentravoPlugin::OnConnectFailed()
{
    // No line of this attempt was read: a drop of an earlier connection is not its reason.
    m_protocol.TakeLineTooLong();
    // A tunnel whose TLS failed had numbered its connection already.
    m_endedLink = m_protocol.GetLink();
    RecordLinkFailure();
    // A sign-out or a cancelled sign-in while the connect was still under way: the link is
    // down because the operator asked, not because the server could not be reached. Read as
    // the failure was recorded above: a failure that lands while the end is asked for has no
    // reason to tell.
    const bool stopped = m_serverSession.GetLastFailure().endedOnRequest || m_endAsked;
    PostProtocolState(m_serverSession.GetReconnect() ? kProtocolConnectionLost
                      : stopped                      ? kProtocolDisconnected
                                                     : kProtocolConnectFailed);
}

void ZentravoPlugin::OnDisconnected(int)
{
    // First: a line queued after this is refused to its sender, not dropped with the queue;
    // one queued before is in the queue looked at below.
    {
        std::lock_guard lock(m_sendLock);
        m_connected = false;
    }
    // Before the state is posted: the host's clearing of the session ends this link.
    m_endedLink = m_protocol.GetLink();
    // A link that broke loses the same lines as one that went silent. A stop asked for (a
    // sign-out, a reconnect) sent them, and what was queued, into a link that still worked,
    // unless the link had broken before the stop was seen: then nothing got out any more.
    // Even then, a line queued after the goodbye (until the flag was cleared above) never
    // left, and the next link starts with an empty queue.
    const Session::Failure& failure = m_serverSession.GetLastFailure();
    if (m_followingLines) {
        if (!failure.endedOnRequest || failure.sendFailedOnRequest)
            KeepUnconfirmedLines(m_wentSilent ? UnconfirmedWhy::WentSilent
                                              : UnconfirmedWhy::LinkLost);
        else
            KeepUnconfirmedLines(UnconfirmedWhy::NeverSent);
    }
    m_followingLines = false;
    m_sentSinceHeard = {};
    RecordLinkFailure(m_protocol.TakeLineTooLong(), true);
    ClearTransfers();
    PostProtocolState(m_serverSession.GetReconnect() ? kProtocolConnectionLost
                                                     : kProtocolDisconnected);
}

bool ZentravoPlugin::OnData(const char*, std::size_t)
{
    m_sentSinceHeard = {};
    return true;
}

bool ZentravoPlugin::OnSent(const char* bytes, std::size_t length)
{
    NoteSentBytes(std::string_view(bytes, length), m_sentSinceHeard);
    return true;
}

void ZentravoPlugin::OnTimeout()
{
    // The connection ends right after: its lines are kept then, with what was queued until
    // the end (the goodbye may take a while on a silent link).
    m_wentSilent = true;
}

void ZentravoPlugin::KeepUnconfirmedLines(UnconfirmedWhy why)
{
    // Sent into a link that still worked, they went out before the goodbye.
    UnconfirmedLines lines =
        why == UnconfirmedWhy::NeverSent ? UnconfirmedLines{} : std::move(m_sentSinceHeard);
    m_sentSinceHeard = {};
    // What is still queued never left: it follows the line that was partly sent.
    NoteSentBytes(m_serverSession.GetQueuedBytes(), lines);
    if (lines.total == 0)
        return;
    std::lock_guard lock(m_unconfirmedLock);
    for (std::string& text : lines.texts) {
        if (m_unconfirmed.texts.size() < UnconfirmedLines::kMaxTexts)
            m_unconfirmed.texts.push_back(std::move(text));
    }
    m_unconfirmed.total += lines.total;
    m_unconfirmedWhy = std::max(m_unconfirmedWhy, why);
}

void ZentravoPlugin::NoteSentBytes(std::string_view bytes, UnconfirmedLines& lines)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find('\n', pos);
        const std::string_view piece =
            bytes.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (!m_sentPartialTooLong) {
            if (m_sentPartial.size() + piece.size() > kMaxFollowedLine) {
                m_sentPartialTooLong = true;
                m_sentPartial.clear();
            } else {
                m_sentPartial.append(piece);
            }
        }
        if (end == std::string_view::npos)
            return;
        if (!m_sentPartialTooLong) {
            if (std::optional<std::string> text = OwnChatText(m_sentPartial)) {
                if (lines.texts.size() < UnconfirmedLines::kMaxTexts)
                    lines.texts.push_back(std::move(*text));
                ++lines.total;
            }
        }
        m_sentPartial.clear();
        m_sentPartialTooLong = false;
        pos = end + 1;
    }
}

UnconfirmedLines ZentravoPlugin::TakeUnconfirmedLines(UnconfirmedWhy* why)
{
    std::lock_guard lock(m_unconfirmedLock);
    UnconfirmedLines lines = std::move(m_unconfirmed);
    m_unconfirmed = {};
    if (why)
        *why = m_unconfirmedWhy;
    m_unconfirmedWhy = UnconfirmedWhy::NeverSent;
    return lines;
}

void ZentravoPlugin::TellUnconfirmedLines()
{
    UnconfirmedWhy why = UnconfirmedWhy::NeverSent;
    const UnconfirmedLines lines = TakeUnconfirmedLines(&why);
    if (lines.total == 0)
        return;
    if (why == UnconfirmedWhy::NeverSent)
        Log("%zu chat lines were still queued when the connection was ended.", lines.total);
    else
        Log("%zu chat lines were sent into a connection that %s.", lines.total,
            why == UnconfirmedWhy::LinkLost ? "was lost" : "went silent");
    ShowMessageBox(DescribeUnconfirmedLines(lines, why), MB_OK, nullptr, kInformationHeadingId,
                   true);
}

std::string DescribeUnconfirmedLines(const UnconfirmedLines& lines, UnconfirmedWhy why)
{
    // The operator's own words, each on a line of its own, cut short and isolated, so that a
    // line break or a right-to-left mark in one does not run into the next.
    std::string list;
    for (const std::string& typed : lines.texts) {
        std::string text;
        bool control = false;
        for (const char c : typed) {
            const bool isControl = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
            if (!isControl)
                text += c;
            else if (!control)
                text += ' ';
            control = isControl;
        }
        if (text.size() > kShownLineBytes)
            text = std::string(platform::CutUtf8(text, kShownLineBytes)) + "\u2026";
        list += "\n\u201C" + IsolateText(text) + "\u201D";
    }
    if (lines.total > lines.texts.size())
        list += "\n" + FormatResString(kTextMoreUnconfirmedLines,
                                       std::to_string(lines.total - lines.texts.size()));
    const std::uint32_t text = why == UnconfirmedWhy::LinkLost     ? kTextUnconfirmedLinesLinkLost
                               : why == UnconfirmedWhy::WentSilent ? kTextUnconfirmedLines
                                                                   : kTextUnconfirmedLinesNeverSent;
    return FormatResString(text, list);
}

void ZentravoPlugin::RecordLinkFailure(bool lineTooLong, bool connectionMade)
{
    const Session::Failure& failure = m_serverSession.GetLastFailure();
    const ProxyProtocol& tunnel = m_protocol.GetTunnel();
    // A connect that failed leaves the tunnel as an earlier connection left it: a refusal
    // read then was that connection's, not this attempt's.
    const bool refused = connectionMade && tunnel.GetState() == ProxyProtocol::kRefused;
    const bool unanswered = connectionMade && (tunnel.GetState() == ProxyProtocol::kRequestSent ||
                                               tunnel.GetState() == ProxyProtocol::kReadingReply);
    // A link ended on request failed in nothing, whatever an earlier attempt met: also one
    // whose thread had ended before, which the session tells without a new failure.
    const bool onRequest = failure.endedOnRequest || m_endAsked;
    LinkFailure classified =
        onRequest ? LinkFailure{}
                  : ClassifyLinkFailure(failure, refused ? tunnel.GetRefusal() : std::string(),
                                        refused ? tunnel.GetRefusalStatus() : 0, unanswered);
    // The program itself ended a link that worked (what the socket met after that, sending
    // the goodbye, is no reason): the operator sees the link go down and come back, and is
    // told why.
    if (lineTooLong && !onRequest)
        classified = {LinkFailure::Kind::ServerLineTooLong, {}};
    // Retrying cannot make an untrusted certificate trusted, nor make a proxy let in whom it
    // has refused; the operator's next sign-in tries again.
    if (classified.kind == LinkFailure::Kind::CertificateNotTrusted ||
        classified.kind == LinkFailure::Kind::ProxyDenied)
        m_serverSession.SetReconnect(false);
    std::lock_guard lock(m_failureLock);
    m_lastFailure = std::move(classified);
}

LinkFailure ZentravoPlugin::GetLastLinkFailure() const
{
    std::lock_guard lock(m_failureLock);
    return m_lastFailure;
}

LinkFailure ClassifyLinkFailure(const Session::Failure& failure, const std::string& proxyRefusal,
                                int proxyStatus, bool tunnelUnanswered)
{
    using Kind = LinkFailure::Kind;
    if (failure.certificateRefused)
        return {Kind::CertificateNotTrusted, failure.handshakeFailure};
    if (!proxyRefusal.empty()) {
        if (proxyStatus == 401 || proxyStatus == 403 || proxyStatus == 407)
            return {Kind::ProxyDenied, proxyRefusal};
        return {Kind::ProxyRefused, proxyRefusal};
    }
    // Whatever the socket met, it met it at the proxy: the server was never reached.
    if (tunnelUnanswered)
        return {Kind::ProxyNoAnswer, {}};
    if (!failure.handshakeFailure.empty())
        return {Kind::TlsFailed, failure.handshakeFailure};
    switch (failure.error) {
    case 0:
        return {};
    case ECONNREFUSED:
        return {Kind::ConnectionRefused, {}};
    case ETIMEDOUT:
        return {Kind::TimedOut, {}};
    case EAI_NONAME:
    case EAI_AGAIN:
    case EAI_FAIL:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return {Kind::HostNotFound, {}};
    default:
        break;
    }
    if (failure.error < 0)
        return {Kind::Other, gai_strerror(failure.error)};
    return {Kind::Other, std::strerror(failure.error)};
}

std::string DescribeLinkFailure(const LinkFailure& failure)
{
    using Kind = LinkFailure::Kind;
    switch (failure.kind) {
    case Kind::None:
        return {};
    case Kind::ConnectionRefused:
        return LoadResString(kTextConnectionRefused);
    case Kind::HostNotFound:
        return LoadResString(kTextHostNotFound);
    case Kind::TimedOut:
        return LoadResString(kTextTimedOut);
    // What the proxy answered comes from outside: isolated, so that a right-to-left override
    // in it keeps the words around it.
    case Kind::ProxyRefused:
        return FormatResString(kTextProxyRefused, IsolateText(failure.detail));
    case Kind::ProxyDenied:
        return FormatResString(kTextProxyDenied, IsolateText(failure.detail));
    case Kind::ProxyNoAnswer:
        return LoadResString(kTextProxyNoAnswer);
    case Kind::CertificateNotTrusted:
        return FormatResString(kTextCertificateNotTrusted, failure.detail);
    case Kind::TlsFailed:
        return FormatResString(kTextTlsFailed, failure.detail);
    case Kind::ServerLineTooLong:
        return LoadResString(kTextServerLineTooLong);
    case Kind::Other:
        return failure.detail;
    }
    return {};
}

// --- the link ------------------------------------------------------------------------------

bool ZentravoPlugin::ConnectSession(const ConnectParams* params, Session* session, bool* noTunnel)
{
    if (noTunnel)
        *noTunnel = false;
    if (!params || !session || !params->serverHost)
        return false;
    const bool proxy = params->proxyHost && *params->proxyHost;
    auto* protocol = dynamic_cast<ZentravoProtocol*>(session->GetHandler());
    if (proxy) {
        // Through a proxy the server is reached only inside the tunnel, with TLS inside it. A
        // server the tunnel cannot lead to (no host or port, as a file proxy the login reply
        // left out; a host that cannot stand in the request) would leave the connection at the
        // proxy with TLS never started: the login or a file's bytes would go to it in the
        // clear. Looked at before the session's own tunnel is touched: a thread it may still
        // run goes on with what it has.
        ProxyProtocol probe(nullptr);
        probe.SetTarget(params->serverHost, static_cast<int>(params->serverPort));
        if (!protocol || !probe.HasTarget()) {
            LogColor(kLogRed, "The server's address cannot be reached through the proxy: no "
                              "connection is made");
            if (noTunnel)
                *noTunnel = true;
            return false;
        }
    }
    const std::string address =
        proxy ? Text(params->proxyHost) + ":" + std::to_string(params->proxyPort)
              : Text(params->serverHost) + ":" + std::to_string(params->serverPort);
    // The tunnel and the session's TLS after it are read by the connection's thread: they
    // change only once the thread of an earlier connection has ended.
    return session->Connect(address, !proxy, [&] {
        session->SetTlsAfterTunnel(proxy);
        if (!protocol)
            return;
        ProxyProtocol& tunnel = protocol->GetTunnel();
        tunnel.SetTarget({}, 0);
        tunnel.SetCredentials({}, {});
        tunnel.SetUseCredentials(false);
        if (proxy) {
            tunnel.SetTarget(params->serverHost, static_cast<int>(params->serverPort));
            tunnel.SetUseCredentials(true);
            tunnel.SetCredentials(Text(params->proxyPassword), Text(params->proxyLogin));
        }
        // A direct connection's TLS may fail before the tunnel is restarted for it: what an
        // earlier proxy connection left (a tunnel still waiting, a refusal) is no reason of
        // this one.
        tunnel.Restart();
    });
}

bool ZentravoPlugin::SendServerCommand(const Command& command)
{
    // The look at the link and the queueing are one step under the lock the link's end clears
    // the flag under: a line queued after the end was handled would wait, reported sent, for
    // the next link to throw it away unnamed. The line is written before, outside the lock.
    const std::string line = command.GetLine();
    if (line.empty())
        return false;
    std::lock_guard lock(m_sendLock);
    if (!m_connected)
        return false;
    m_serverSession.SendText(line);
    return true;
}

std::string ZentravoPlugin::GetLocalAddress() const
{
    return FormatAddress(m_serverSession.GetLocalAddress());
}

std::string ZentravoPlugin::GetServerAddress() const
{
    return FormatAddress(m_serverSession.GetRemoteAddress());
}

void ZentravoPlugin::PostProtocolState(int state)
{
    m_postedState = state;
    const PluginInfo* info = GetInfo();
    auto* record = static_cast<ProtocolStatusRecord*>(std::malloc(sizeof(ProtocolStatusRecord)));
    if (!record)
        return;
    *record = ProtocolStatusRecord{sizeof(ProtocolStatusRecord), info ? info->name : nullptr,
                                   static_cast<std::int32_t>(state)};
    // The host's service frees a posted record; one that was not posted stays ours.
    if (AsyncSetProtocolStatus(record) != 0)
        std::free(record);
}

void ZentravoPlugin::OnSessionLog(const std::string& text, int level, void*)
{
    if (text.empty())
        return;
    switch (level) {
    case 0:
        LogColor(kLogDarkBlue, "%s", text.c_str());
        break;
    case 1:
        LogColor(kLogCrimson, "%s", text.c_str());
        break;
    case 2:
        LogColor(kLogBlack, "%s", text.c_str());
        break;
    default:
        break;
    }
}

// --- file transfers ------------------------------------------------------------------------

bool ZentravoPlugin::StartFileDownload(const std::string& localPath, const std::string& remoteName,
                                       IRemote* callback, const ConnectParams* params,
                                       const DataSessionLogin& login)
{
    if (!m_connected || !params || localPath.empty() || remoteName.empty())
        return false;
    auto transfer =
        std::make_shared<DownloadFile>(this, callback, localPath, remoteName, login, false);
    transfer->SetSelf(transfer);
    // In the table before its thread starts: a transfer that ends at once still leaves it.
    AddTransfer(remoteName, transfer);
    if (ConnectSession(params, transfer.get()))
        return true;
    RemoveTransfer(transfer.get());
    return false;
}

bool ZentravoPlugin::StartAvatarDownload(const std::string& localPath, const std::string& rizerodId,
                                         IRemote* callback, const ConnectParams* params,
                                         const DataSessionLogin& login,
                                         const std::string& networkId)
{
    if (!m_connected || !params || localPath.empty() || rizerodId.empty())
        return false;
    auto transfer = std::make_shared<DownloadFile>(this, callback, localPath, rizerodId, login,
                                                   true, networkId);
    transfer->SetSelf(transfer);
    AddTransfer(rizerodId, transfer);
    if (ConnectSession(params, transfer.get()))
        return true;
    RemoveTransfer(transfer.get());
    return false;
}

bool ZentravoPlugin::StartFileUpload(const std::string& remoteName, const std::string& localPath,
                                     IRemote* callback, const ConnectParams* params,
                                     const DataSessionLogin& login, bool xml)
{
    Log("Upload file: %s", localPath.c_str());
    if (!m_connected || !params || localPath.empty() || remoteName.empty())
        return false;
    auto transfer = std::make_shared<UploadFile>(this, callback, localPath, remoteName, login, xml);
    transfer->SetSelf(transfer);
    AddTransfer(remoteName, transfer);
    if (ConnectSession(params, transfer.get()))
        return true;
    RemoveTransfer(transfer.get());
    return false;
}

void ZentravoPlugin::AddTransfer(const std::string& key, std::shared_ptr<FileTransfer> transfer)
{
    if (!transfer)
        return;
    std::lock_guard lock(m_transfersLock);
    m_transfers.emplace(key, std::move(transfer));
}

void ZentravoPlugin::RemoveTransfer(const FileTransfer* transfer)
{
    std::lock_guard lock(m_transfersLock);
    for (auto it = m_transfers.begin(); it != m_transfers.end(); ++it) {
        if (it->second.get() == transfer) {
            m_transfers.erase(it);
            return;
        }
    }
}

void ZentravoPlugin::ClearTransfers()
{
    std::multimap<std::string, std::shared_ptr<FileTransfer>> ending;
    {
        std::lock_guard lock(m_transfersLock);
        ending.swap(m_transfers);
        for (auto& [key, transfer] : ending)
            transfer->MarkRemoved();
    }
    // Our shares keep each object alive while we wait for its thread.
    for (auto& [key, transfer] : ending) {
        Session& session = transfer->GetTransferSession();
        session.SetReconnect(false);
        if (session.IsRunning()) {
            session.Stop(true);
        } else if (Handler* handler = session.GetHandler()) {
            handler->OnDisconnected(0);
        }
    }
}

std::size_t ZentravoPlugin::GetTransferCount() const
{
    std::lock_guard lock(m_transfersLock);
    return m_transfers.size();
}

// --- free functions ------------------------------------------------------------------------

std::unique_ptr<Plugin> CreateServerProtocolPlugin(int id, const std::string& path)
{
    auto plugin = std::make_unique<ZentravoPlugin>();
    plugin->Create(id, plugin.get(), path);
    return plugin;
}

ZentravoPlugin* GetZentravoPlugin()
{
    Plugin* plugin = GetPluginManager().GetServerPlugin();
    const PluginInfo* info = plugin ? plugin->GetInfo() : nullptr;
    if (!info || info->kind != PLUGIN_KIND_PROTOCOL)
        return nullptr;
    return dynamic_cast<ZentravoPlugin*>(plugin);
}

bool IsHandlingServerMessage()
{
    return g_handlingDepth > 0;
}

} // namespace vexlo
