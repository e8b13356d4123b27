#include "server/sign_in_handlers.h"

#include "core/host_window.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/product_info.h"
#include "core/program_log.h"
#include "core/remote.h"
#include "core/service_registry.h"
#include "core/session_frame.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "server/im_gateway_port.h"
#include "server/message.h"
#include "server/proc_manager.h"
#include "server/rizerods_port.h"
#include "server/session_context.h"
#include "server/zentravo_plugin.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace vexlo {

namespace {

// String ids.
constexpr std::uint32_t kLoggedOutTextId = 11;
constexpr std::uint32_t kProtocolErrorTextId = 13;
constexpr std::uint32_t kUpdateApplicationTextId = 33;
constexpr std::uint32_t kServerTooOldTextId = 861;
constexpr std::uint32_t kBadAccountNumberTextId = 61345;
constexpr std::uint32_t kNoPermissionTextId = 33211;
constexpr std::uint32_t kMessageTooBigTextId = 34372;
constexpr std::uint32_t kLoggedOutCaptionId = 34949;
constexpr std::uint32_t kLoggedOutRemotelyTextId = 35434;
constexpr std::uint32_t kStatusChangedTextId = 35435;
constexpr std::uint32_t kStatusChangedCaptionId = 35436;
constexpr std::uint32_t kNoLdapTextId = 35565;
// "The server does not accept sign-ins from this computer's network address ..."
constexpr std::uint32_t kAddressNotAllowedTextId = 61569;

// The field at index, or an empty text beyond the message's end.
const std::string& FieldAt(const Fields& fields, std::size_t index)
{
    static const std::string empty;
    return index < fields.size() ? fields[index] : empty;
}

// A decimal number as the server writes it: optional blanks and sign, the leading digits;
// 0 when there are none.
int ToInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0x7FFFFFFF)
            value = 0x7FFFFFFF;
    }
    return static_cast<int>(negative ? -value : value);
}

// A port of the login reply: decimal digits only, 1 to 65535; otherwise `fallback`. What is
// read here reaches plug-ins ("SystemPort") and connections as it is, so a value that no
// connection can use (0, negative, beyond 65535, text) never leaves this place.
int PortOr(std::string_view text, int fallback)
{
    const int port = ReadPort(text);
    return port != 0 ? port : fallback;
}

// The pieces between separators, empty ones skipped.
std::vector<std::string_view> Tokens(std::string_view text, char separator)
{
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

// A box the operator must close; every message queued after it waits meanwhile.
void ShowErrorBox(std::uint32_t textId)
{
    ShowMessageBoxById(textId, MB_OK, nullptr, kInformationHeadingId, true);
}

void ShowErrorText(const std::string& text)
{
    ShowMessageBox(text, MB_OK, nullptr, kInformationHeadingId, true);
}

void ShowLoggedOutPopup(std::uint32_t captionId, std::uint32_t textId)
{
    ShowSessionInfoPopup(std::make_unique<SimplePopupHandler>(0), LoadResString(textId),
                         LoadResString(captionId));
}

// A field or entry as a value: "$" stands for none.
std::string ValueOf(std::string_view text)
{
    return text == "$" ? std::string() : std::string(text);
}

// "host:port" of an entry of the login reply's parameter list.
void SplitHostPort(std::string_view entry, std::string& host, std::string& port)
{
    const std::size_t colon = entry.find(':');
    host = std::string(entry.substr(0, colon));
    port = colon == std::string_view::npos ? std::string() : std::string(entry.substr(colon + 1));
}

// The link that brought an answer has ended since (a sign-in cancelled, a sign-out): its answer
// was queued before the end and runs after it. Without the plug-in there is no link to ask.
bool LinkEnded()
{
    const ZentravoPlugin* plugin = GetZentravoPlugin();
    return plugin && !plugin->IsConnected();
}

// "VAZO0001R": the login was accepted.
class LoggedHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        // Taken now, the operator who stopped the sign-in would be shown signed in with no link.
        if (LinkEnded()) {
            Log("The answer to a login whose connection ended is ignored.");
            return 0;
        }
        // Versions are compared number by number: 5.5.0.12 is newer than 5.5.0.9.
        const std::string programVersion = GetProgramVersionString();
        if (CompareVersionTexts(programVersion, fields[3]) < 0) {
            DisconnectServer();
            ShowErrorText(FormatResString(kUpdateApplicationTextId, IsolateText(fields[3])));
            return 0;
        }
        if (CompareVersionTexts(fields[8], kLowestServerVersion) < 0) {
            DisconnectServer();
            ShowErrorText(FormatResString(kServerTooOldTextId, kLowestServerVersion));
            return 0;
        }

        // The account number names the account's data folders: digits only, so that no
        // server can point them elsewhere ("../..", "/", a name of its choice). The link goes
        // too: the server took the login, and would go on handing chats and visitors to a
        // console that is not signed in.
        if (fields[1].empty() || !IsDigitString(fields[1])) {
            DisconnectServer();
            LogColor(kLogRed, "Sign-in refused: the account number is not a number");
            ShowErrorText(LoadResString(kBadAccountNumberTextId));
            return 0;
        }

        if (fields.size() >= 14)
            CorrectLogin(fields[13]);

        LoginInfo info;
        info.accountNumber = fields[1];
        info.accountType = ToInt(fields[5]);
        std::int64_t serverTime = 0;
        if (ParseTimestamp(fields[6], serverTime, false))
            info.timeDifference = static_cast<std::int64_t>(std::time(nullptr)) - serverTime;
        info.serverVersion = fields[8];
        info.customUrl = ValueOf(FieldAt(fields, 12));
        ReadParameters(fields[7], info);

        SessionContext& session = GetSessionContext();
        session.Start(info, fields[1], FieldAt(fields, 14));

        ProtocolStatusRecord record{sizeof(ProtocolStatusRecord), kZentravoProtocolName,
                                    session.status};
        InvokeServiceOnMainThread(u"SetProtocolStatus", reinterpret_cast<platform::LPARAM>(&record),
                                  reinterpret_cast<platform::LPARAM>(kZentravoProtocolName));
        return 1;
    }

private:
    // The login as the server knows it wins over the one typed (a domain sign-in types the
    // principal): the session's folders, own contact and roles are that login's.
    static void CorrectLogin(const std::string& field)
    {
        if (field.empty() || field == "$")
            return;
        const std::string login = LowerAsciiText(field);
        OperatorStore& store = GetOperatorStore();
        Operator* profile = store.GetCurrent();
        if (!profile || profile->GetId() == login)
            return;
        if (Operator* known = store.Find(login).Get()) {
            // An earlier sign-in keeps a profile of that login: the session is its own. The
            // link was made with the server and proxy just signed in with, and the session's
            // file transfers and their domain proofs read them from the current profile: the
            // kept profile takes them over, as they may have changed since it was kept.
            TakeConnection(*profile, *known);
            Props props;
            SetPropByFieldName(login, "ZENTRAVO", props);
            GetRizerodsPort().MergeRizerodProps(login, props);
            AssignOperatorRef(known, store);
            return;
        }
        // The stored profile moves to the new key with it (and the default id with it), so
        // a later sign-in with the corrected login finds it instead of adding a second
        // profile of the same id, which the next load would refuse.
        if (store.Rekey(profile->GetId(), login))
            store.Save(GetSessionContext().settings.GetRegistry());
        profile->SetId(login);
        Props props;
        SetPropByFieldName(login, "ZENTRAVO", props);
        GetRizerodsPort().MergeRizerodProps(login, props);
        AssignOperatorRef(profile, store);
    }

    static void TakeConnection(const Operator& from, Operator& to)
    {
        to.SetServerAddress(from.GetServerAddress());
        to.m_proxyType = from.m_proxyType;
        to.m_proxyHost = from.m_proxyHost;
        to.m_proxyPort = from.m_proxyPort;
        to.m_proxyLogin = from.m_proxyLogin;
        to.m_proxyPassword = from.m_proxyPassword;
    }

    static void ReadParameters(const std::string& list, LoginInfo& info)
    {
        const std::vector<std::string_view> entries = Tokens(list, ';');
        const auto entry = [&](std::size_t index) {
            return index < entries.size() ? entries[index] : std::string_view();
        };
        std::string host;
        std::string port;
        if (entries.size() > 1) {
            SplitHostPort(ValueOf(entry(1)), host, port);
            info.systemServerHost = host;
            info.systemServerPort = PortOr(port, 443);
            if (!port.empty() && PortOr(port, 0) == 0)
                Log("The login reply names no valid port for the system server: 443 is used.");
        }
        info.panelServer = ValueOf(entry(2));
        info.videoUrl = ValueOf(entry(3));
        SplitHostPort(entry(4), host, port);
        if (!host.empty() && host != "$") {
            info.reportSmarthost = host + ":" + std::to_string(PortOr(port, 25));
            if (!port.empty() && PortOr(port, 0) == 0)
                Log("The login reply names no valid port for the report relay: 25 is used.");
        }
        if (entries.size() > 5 && entry(5) != "$")
            info.reportMailAddress = std::string(entry(5));
        if (entries.size() > 6 && entry(6) != "$") {
            ProxySpec spec;
            ParseProxySpec(entry(6), spec);
            info.messengerProxyLogin = spec.login;
            info.messengerProxyPassword = spec.password;
            info.messengerProxyHost = spec.host;
            info.messengerProxyPort = spec.port;
        }
        info.updateAddress = ValueOf(entry(8));
        info.betaUpdateAddress = ValueOf(entry(9));
        info.fileProxy = ValueOf(entry(10));
    }
};

// "VAZO1001R": the Windows-domain target (port, service name).
class LDAPCredentialsHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        // The domain sign-in talks to the named port: only the one answer to this sign-in's
        // own request may start it.
        SessionContext& session = GetSessionContext();
        if (LinkEnded()) {
            session.domainCredentialsAsked = false;
            Log("Domain credentials for a connection that ended are ignored.");
            return 1;
        }
        if (!session.domainCredentialsAsked || !session.settings.GetBoolSetting("UseLDAP")) {
            Log("Domain credentials that were not asked for are ignored.");
            return 1;
        }
        session.domainCredentialsAsked = false;
        KerberosTarget& target = GetKerberosTarget();
        target.serviceName = fields[2];
        target.port = fields[1];
        session.LoginWithKerberos();
        return 1;
    }
};

// "VAZO5001F", "VAZO5005F": wrong login or password.
class AuthErrorHandler final : public MessageHandler
{
public:
    int Handle(Fields&, ZentravoProtocol*) override
    {
        DisconnectServer();
        FireOnEvent(9);
        return 0;
    }
};

// "VAZO5002F"
class NoRightsHandler final : public MessageHandler
{
public:
    int Handle(Fields&, ZentravoProtocol*) override
    {
        DisconnectServer();
        ShowErrorBox(kNoPermissionTextId);
        return 0;
    }
};

// "VAZO5003F": the same operator signed in elsewhere.
class LoggedOutHandler final : public MessageHandler
{
public:
    int Handle(Fields&, ZentravoProtocol*) override
    {
        DisconnectAll();
        ShowLoggedOutPopup(kLoggedOutCaptionId, kLoggedOutTextId);
        return 0;
    }
};

// "VAZO5006F": the workstation's address is not allowed. The link ends as one the operator
// ended, with no reason of its own: without a word the operator would take the password or
// the server for the cause, or try again and again from the same address.
class IPNotAllowedHandler final : public MessageHandler
{
public:
    int Handle(Fields&, ZentravoProtocol*) override
    {
        DisconnectServer();
        ShowErrorBox(kAddressNotAllowedTextId);
        return 0;
    }
};

// "VAZO5016F": the server refused a too big message; it reconnects the link itself.
class MessageLimitHandler final : public MessageHandler
{
public:
    int Handle(Fields&, ZentravoProtocol*) override
    {
        ShowErrorBox(kMessageTooBigTextId);
        return 1;
    }
};

// "VAZO5020F": the server asks for a new connection.
class ReconnectHandler final : public MessageHandler
{
public:
    int Handle(Fields&, ZentravoProtocol*) override
    {
        ZentravoPlugin* plugin = GetZentravoPlugin();
        if (plugin && plugin->IsConnected())
            plugin->Reconnect();
        return 0;
    }
};

// "VAZO6001F", "VAZO6002F", "VAZO6004F": the server did not understand a command.
class ProtocolErrorHandler final : public MessageHandler
{
public:
    int Handle(Fields&, ZentravoProtocol*) override
    {
        DisconnectServer();
        ShowErrorBox(kProtocolErrorTextId);
        return 0;
    }
};

// "VAZO6005F"
class NoLDAPSupportHandler final : public MessageHandler
{
public:
    int Handle(Fields&, ZentravoProtocol*) override
    {
        DisconnectServer();
        ShowErrorBox(kNoLdapTextId);
        return 0;
    }
};

// "VAZO0052R": "1" signed out remotely; anything else: the status changed remotely (the
// new status arrives as the operator's own presence).
class RemoteStatusChangeHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        if (fields[1] == "1") {
            DisconnectAll();
            ShowLoggedOutPopup(kLoggedOutCaptionId, kLoggedOutRemotelyTextId);
        } else {
            ShowLoggedOutPopup(kStatusChangedCaptionId, kStatusChangedTextId);
        }
        return 1;
    }
};

// "VAZO0058R": outside the work schedule ("0") the operator turns invisible, once per
// sign-in.
class WorkScheduleHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        SessionContext& session = GetSessionContext();
        if (fields[1] == "0" && !session.communicatorMode &&
            session.loginInfo.workScheduleApplied == 0) {
            session.SetStatus(kStatusInvisible);
            if (SessionFrame* frame = GetSessionFrame())
                frame->ShowScheduledEventDlg();
            session.loginInfo.workScheduleApplied = 1;
        }
        return 1;
    }
};

// "VAZO0039R": the answer to a web-panel ticket.
class SetTicketHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        GetSessionContext().OpenTicketUrl(fields[1] != "0");
        return 1;
    }
};

// "VAZO0078R": the answer to a gateway ticket: field 2 is the gateway's address (host:port),
// field 1 is not used. The gateway session connects with the ticket the session registered.
class SetProxyTicketHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        const std::array<std::uint16_t, 4>& ticket = GetSessionContext().proxyTicket;
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::memcpy(&low, ticket.data(), sizeof low);
        std::memcpy(&high, ticket.data() + 2, sizeof high);
        std::string_view address = FieldAt(fields, 2);
        // The gateway session dials what it is handed, reading the port as it can: a port
        // that no connection can use (0, negative, beyond 65535, text) or no host is no
        // gateway, and the session says so to the networks waiting for it. An address
        // without a port keeps the usual one.
        const std::size_t colon = address.rfind(':');
        if (colon != std::string_view::npos &&
            (colon == 0 || PortOr(address.substr(colon + 1), 0) == 0)) {
            Log("The server's gateway address is not a host and port; no gateway is used.");
            address = "$";
        }
        GetImGatewayPort().ConnectToProxyServer(address, low, high);
        return 1;
    }
};

// "VAZO0028R": the server version of an XML document (name, version, a second number).
class FileVersionHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        auto& waiters = GetSessionContext().xmlVersionWaiters;
        auto it = waiters.find(fields[1]);
        if (it == waiters.end())
            return 1;
        IXMLRemote* waiter = it->second;
        waiters.erase(it);
        if (waiter)
            waiter->OnVersion(ToInt(fields[2]), ToInt(FieldAt(fields, 3)));
        return 1;
    }
};

// "VAZO0031R": the answer to the create-operator command (login, result, contact id).
class AddOperatorHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        const std::string& login = fields[1];
        char* copy = static_cast<char*>(std::malloc(login.size() + 1));
        if (copy)
            std::memcpy(copy, login.c_str(), login.size() + 1);
        const bool created = fields[2] != "0";
        const std::string& contactId = fields[3];
        if (created && (contactId.empty() || contactId == "$")) {
            // No contact to keep the wizard's values on: stored under "$" they would make a
            // contact of that name in the list, and be sent to the server for no contact.
            Log("An operator account was created without a contact id; its details are not "
                "stored.");
            ProcManager::GetInstance().RemovePendingProps(login);
        } else if (created) {
            ProcManager& procs = ProcManager::GetInstance();
            if (const Props* props = procs.FindPendingProps(login)) {
                // The server created the account with its login alone: the rest the wizard
                // chose (name, role, department, ...) is stored on the new contact too, or
                // it would be gone at the next sign-in.
                const Props values = *props;
                GetRizerodsPort().StoreNewRizerod(contactId, values, true);
                procs.RemovePendingProps(login);
                for (const auto& [key, value] : values) {
                    if (!value.empty() && value != "$")
                        procs.ExecProc(nullptr, "setRizerodProperty", nullptr, contactId, key,
                                       value);
                }
            }
        }
        // The frame frees the copy; a window that goes before the message runs drops it.
        if (!copy || !platform::PostMessage(GetMainWindow(), WM_OPERATOR_ADDED, created ? 1 : 0,
                                            reinterpret_cast<platform::LPARAM>(copy),
                                            [copy] { std::free(copy); }))
            std::free(copy);
        else if (!created)
            ProcManager::GetInstance().MarkPendingPropsAnswered(login);
        return 1;
    }
};

} // namespace

void ParseProxySpec(std::string_view text, ProxySpec& spec)
{
    spec = ProxySpec();
    if (text.empty())
        return;
    const std::size_t at = text.find('@');
    const std::string_view credentials = text.substr(0, at);
    const std::string_view address =
        at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
    const std::vector<std::string_view> hostPort = Tokens(address, ':');
    spec.host = hostPort.empty() ? std::string() : std::string(hostPort[0]);
    spec.port = hostPort.size() > 1 ? PortOr(hostPort[1], 8080) : 8080;
    const std::vector<std::string_view> loginPassword = Tokens(credentials, ':');
    spec.login = loginPassword.empty() ? std::string() : std::string(loginPassword[0]);
    spec.password = loginPassword.size() > 1 ? std::string(loginPassword[1]) : std::string();
}

std::unique_ptr<MessageHandler> CreateSignInHandler(std::string_view name)
{
    if (name == "LoggedHandler")
        return std::make_unique<LoggedHandler>();
    if (name == "LDAPCredentialsHandler")
        return std::make_unique<LDAPCredentialsHandler>();
    if (name == "AuthErrorHandler")
        return std::make_unique<AuthErrorHandler>();
    if (name == "NoRightsHandler")
        return std::make_unique<NoRightsHandler>();
    if (name == "LoggedOutHandler")
        return std::make_unique<LoggedOutHandler>();
    if (name == "IPNotAllowedHandler")
        return std::make_unique<IPNotAllowedHandler>();
    if (name == "MessageLimitHandler")
        return std::make_unique<MessageLimitHandler>();
    if (name == "ReconnectHandler")
        return std::make_unique<ReconnectHandler>();
    if (name == "BadCommandHandler" || name == "BadArgsHandler" || name == "UnknownCommandHandler")
        return std::make_unique<ProtocolErrorHandler>();
    if (name == "NoLDAPSupportHandler")
        return std::make_unique<NoLDAPSupportHandler>();
    if (name == "RemoteStatusChangeHandler")
        return std::make_unique<RemoteStatusChangeHandler>();
    if (name == "WorkScheduleHandler")
        return std::make_unique<WorkScheduleHandler>();
    if (name == "SetTicketHandler")
        return std::make_unique<SetTicketHandler>();
    if (name == "SetProxyTicketHandler")
        return std::make_unique<SetProxyTicketHandler>();
    if (name == "FileVersionHandler")
        return std::make_unique<FileVersionHandler>();
    if (name == "AddOperatorHandler")
        return std::make_unique<AddOperatorHandler>();
    return nullptr;
}

} // namespace vexlo
