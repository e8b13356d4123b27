#include "server/session_context.h"

#include "core/chosen_file.h"
#include "core/host_services.h"
#include "core/message_box.h"
#include "core/password_crypto.h"
#include "core/plugin.h"
#include "core/plugin_host.h"
#include "core/plugin_manager.h"
#include "core/product_info.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/protocol_services.h"
#include "core/remote.h"
#include "core/rights.h"
#include "core/session_frame.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_encoding.h"
#include "core/url_opener.h"
#include "core/xml_serializer.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/win/message.h"
#include "server/command.h"
#include "server/commands.h"
#include "server/im_gateway_port.h"
#include "server/kerberos_client.h"
#include "server/proc_manager.h"
#include "server/profile_connection.h"
#include "server/remote_file.h"
#include "server/rizerods_port.h"
#include "server/zentravo_plugin.h"
#include "platform/crypto/openssl_library.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace vexlo {

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// String ids.
constexpr std::uint32_t kLoggingInTextId = 20;
constexpr std::uint32_t kPanelFailedTextId = 862;
constexpr std::uint32_t kPanelRefusedTextId = 61526;
// "The connection to the server is down, or it was lost before the server answered. ..."
constexpr std::uint32_t kPanelLinkDownTextId = 61767;
constexpr std::uint32_t kManualAddressId = 34068;
constexpr std::uint32_t kPanelManualAddressId = 35433;
// "The account's settings could not be read from the server ..."
constexpr std::uint32_t kLicenceNotReadTextId = 61707;

// Fixed addresses of the service's own sites.
constexpr const char* kOldPanelAddress = "panel.vexlopro.example/admin";
constexpr const char* kBuiltInPanelAddress = "https://panel.vexlopro.example";
constexpr const char* kPluginCatalogueAddress = "https://plugins.vexlopro.example";

bool IsSignedInStatus(int status)
{
    return status == kStatusOnline || status == kStatusAway || status == kStatusFreeForChat ||
           status == kStatusFreeForCall || status == kStatusInvisible;
}

// Lower-case hex of bytes from the cryptographic random source; empty when it has none.
std::string RandomHex(std::size_t byteCount)
{
    std::vector<unsigned char> bytes(byteCount);
    const platform::OpenSslLibrary* crypto = platform::LoadOpenSsl();
    if (!crypto || crypto->RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(byteCount * 2);
    for (unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string WithoutBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// A difference in seconds as "[-]HH:MM:SS" (hours may exceed 24).
std::string FormatTimeDifference(std::int64_t seconds)
{
    const bool negative = seconds < 0;
    const std::uint64_t value = negative ? static_cast<std::uint64_t>(-(seconds + 1)) + 1
                                         : static_cast<std::uint64_t>(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(value / 3600),
                  static_cast<unsigned long long>(value / 60 % 60),
                  static_cast<unsigned long long>(value % 60));
    return text;
}

// What a transfer's data session signs on with, copied from the main thread's records: the
// profile's login, or the Windows-domain sign-on service with "UseLDAP".
DataSessionLogin MakeDataSessionLogin(const Operator& profile, const Preferences& settings)
{
    DataSessionLogin login;
    if (settings.GetBoolSetting("UseLDAP")) {
        const KerberosTarget& target = GetKerberosTarget();
        login.domain = true;
        login.domainHost = profile.GetServer();
        login.domainPort = target.port;
        login.domainService = target.serviceName;
    } else {
        login.login = profile.GetId();
        login.password = profile.GetPassword();
    }
    return login;
}

// The completion of a custom logo's download: the logo panels show the new file.
class LogoHandler final : public IRemote
{
public:
    void OnDownloaded(const std::string& file, bool ok) override
    {
        if (!ok) {
            // The band would stand empty over a picture that is not there. Only this
            // workstation stops showing it: the account's branding is not ours to end.
            Log("The custom logo %s could not be downloaded; it is not shown.", file.c_str());
            GetSessionContext().SetAccountProperty("use_custom_logo", "0", false);
        }
        if (SessionFrame* frame = GetSessionFrame())
            frame->RefreshLogoPanel();
        delete this;
    }
    void OnUploaded(const std::string&, bool) override {}
};

// Far above any picture the logo band shows.
constexpr std::uintmax_t kLargestLogoBytes = 64 * 1024 * 1024;

// The MD5 of a file's bytes as lower-case hex; "0" when it cannot be read. Whatever else
// stands under a logo's name (a pipe, a device, a folder) cannot be read either, and says
// so at once: the sign-in is not held by it.
std::string LocalFileDigest(const std::string& path)
{
    std::string bytes;
    if (ReadChosenFile(path, kLargestLogoBytes, bytes) != ChosenFileRead::kRead)
        return "0";
    return Md5Hex(bytes.data(), bytes.size());
}

// The request of the account's properties made by the current login setup; empty once a
// new setup begins (which asks again). Main thread.
std::string g_licenceRequestId;

// The sink of "getLicenceProperties": each row is a key and its value.
class LicenceInfoHandler final : public IDataSink
{
public:
    void OnFailure(const std::string& requestId) override
    {
        Log("The account's properties could not be read.");
        // A link that ended is told of as such, and the next sign-in asks again; so does a
        // new login setup. Otherwise the session would go on without the account's settings
        // (its logo, integrations, feeds) with nothing to say why they are missing.
        if (requestId != g_licenceRequestId || !GetSessionContext().signedIn)
            return;
        ShowMessageBoxById(kLicenceNotReadTextId, MB_OK, nullptr, kInformationHeadingId, true);
    }

    void OnResult(const std::string&, Dataset& dataset) override
    {
        SessionContext& session = GetSessionContext();
        for (int row = 0; row < dataset.rows; ++row) {
            const std::string& key = dataset.GetCell(row, 0);
            const std::string& value = dataset.GetCell(row, 1);
            if (key.empty() || value == "$")
                continue;
            session.accountProperties[key] = value;
            // The local name must be a picture's: the windows show it and the branding step
            // writes it; any other name leaves the logo out.
            if (key == "logo_name" || key == "logo_background_name") {
                const std::string file = GetFileNamePart(value);
                session.SetAccountProperty(key == "logo_name" ? "logo_file"
                                                              : "logo_background_file",
                                           IsLogoFileName(file) ? file : std::string(), false);
            }
        }
        Log("Licence info downloaded.");
        session.UpdateCustomLogo();
    }
};

LRESULT SetStatusService(WPARAM value, LPARAM data, LPARAM)
{
    const auto* text = reinterpret_cast<const char16_t*>(value);
    std::optional<std::string> statusText;
    if (text)
        statusText = PluginTextToUtf8(text);
    GetSessionContext().SetStatus(static_cast<int>(data), std::move(statusText));
    return 0;
}

LRESULT GetSessionPropertyService(WPARAM value, LPARAM data, LPARAM)
{
    const auto* name = reinterpret_cast<const char16_t*>(value);
    auto* text = reinterpret_cast<PluginText*>(data);
    if (!name || !text)
        return 1;
    const std::u16string_view property = PluginTextView(name);
    const SessionContext& session = GetSessionContext();
    std::string answer;
    if (property == u"LocalAddress" || property == u"RemoteAddress") {
        auto* plugin =
            dynamic_cast<ZentravoPlugin*>(GetPluginManager().FindPlugin(kZentravoProtocolName));
        if (!plugin)
            return 1;
        answer =
            property == u"LocalAddress" ? plugin->GetLocalAddress() : plugin->GetServerAddress();
    } else if (property == u"SystemAddress") {
        answer = session.loginInfo.systemServerHost;
    } else if (property == u"SystemPort") {
        answer = std::to_string(session.loginInfo.systemServerPort);
    } else if (property == u"DesktopSharePort") {
        answer = "4444";
    } else if (property == u"UserID") {
        answer = GetCurrentOperatorId();
    } else if (property == u"CustomUrl") {
        answer = session.loginInfo.customUrl;
    } else if (property == u"VideoUrl") {
        answer = session.loginInfo.videoUrl;
    } else if (property == u"ServerAddress") {
        if (const Operator* profile = GetOperatorStore().GetCurrent())
            answer = profile->GetServer() + ":" + std::to_string(profile->GetServerPort());
    } else {
        return 1;
    }
    return AssignPluginText(text, platform::Utf8ToUtf16(answer)) ? 0 : 1;
}

} // namespace

SessionContext::SessionContext() : settings(GetSettings()) {}

std::string SessionContext::GetAccountProperty(std::string_view key) const
{
    if (key.empty())
        return {};
    auto it = accountProperties.find(key);
    return it != accountProperties.end() ? it->second : std::string();
}

bool SessionContext::GetAccountFlag(std::string_view key) const
{
    return GetAccountProperty(key) == "1";
}

bool SessionContext::HasSupportUrl() const
{
    return accountProperties.find(std::string_view("support_url")) != accountProperties.end();
}

bool SessionContext::HasAnySkill(std::string_view commaList) const
{
    std::size_t start = 0;
    while (start <= commaList.size()) {
        std::size_t end = commaList.find(',', start);
        if (end == std::string_view::npos)
            end = commaList.size();
        const std::string_view piece = commaList.substr(start, end - start);
        if (!piece.empty()) {
            for (const std::string& skill : skills) {
                if (skill == piece)
                    return true;
            }
        }
        start = end + 1;
    }
    return false;
}

SessionContext& GetSessionContext()
{
    static SessionContext context;
    return context;
}

KerberosTarget& GetKerberosTarget()
{
    static KerberosTarget target;
    return target;
}

// --- signing in ------------------------------------------------------------------------------

namespace {

// A domain sign-in's exchange that runs beside the window: the sign-in that asked, the stop
// that ends it early and its thread, joined once its end has arrived. Main thread.
struct DomainExchange
{
    std::uint64_t id = 0;
    ZentravoPlugin* plugin = nullptr;
    std::uint64_t link = 0;
    std::string uuid;
    std::string localAddress;
    std::shared_ptr<KerberosStop> stop;
    std::thread thread;
};

// What an exchange's thread posts as its last step; the window that takes it frees it.
struct DomainExchangeEnd
{
    std::uint64_t id = 0;
    bool ok = false;
    KerberosFailure failure;
};

constexpr platform::UINT kDomainExchangeEnded = platform::WM_APP + 1;

// Never freed: a thread must not be left joinable when the program's statics go, so the
// list is emptied by EndDomainSignIns, not by the end of the program.
std::list<DomainExchange>& DomainExchanges()
{
    static auto* exchanges = new std::list<DomainExchange>;
    return *exchanges;
}

platform::HWND g_domainExchangeWindow = nullptr;
std::uint64_t g_lastDomainExchange = 0;

// The exchange's end, for the link that asked if that link is still up and the sign-in was
// not stopped meanwhile.
void TakeDomainExchangeEnd(std::unique_ptr<DomainExchangeEnd> end)
{
    std::list<DomainExchange>& exchanges = DomainExchanges();
    const auto it = std::find_if(exchanges.begin(), exchanges.end(),
                                 [&](const DomainExchange& e) { return e.id == end->id; });
    if (it == exchanges.end())
        return;
    // Posting was the thread's last step: it returns at once.
    it->thread.join();
    const DomainExchange exchange = std::move(*it);
    exchanges.erase(it);
    ZentravoPlugin* now = GetZentravoPlugin();
    if (exchange.stop->IsStopped() || now != exchange.plugin ||
        (now && !now->GetProtocol().IsLinkLive(exchange.link))) {
        Log("The domain sign-in of a connection that ended is ignored.");
        return;
    }
    SessionContext& session = GetSessionContext();
    session.domainSignInFailure = end->failure;
    session.EndKerberosLogin(end->ok, exchange.uuid, exchange.localAddress);
}

platform::HWND DomainExchangeWindow()
{
    if (!g_domainExchangeWindow || !platform::IsWindow(g_domainExchangeWindow)) {
        g_domainExchangeWindow = platform::CreateMessageWindow(
            [](platform::HWND hwnd, platform::UINT message, WPARAM wParam,
               LPARAM lParam) -> LRESULT {
                if (message == kDomainExchangeEnded) {
                    TakeDomainExchangeEnd(std::unique_ptr<DomainExchangeEnd>(
                        reinterpret_cast<DomainExchangeEnd*>(lParam)));
                    return 0;
                }
                return platform::DefWindowProc(hwnd, message, wParam, lParam);
            },
            "DomainSignIn");
    }
    return g_domainExchangeWindow;
}

} // namespace

bool SessionContext::SignIn(bool requireSavedPassword, bool autoReconnect)
{
    if (SessionFrame* frame = GetSessionFrame())
        frame->ClosePreferencesWindow();
    Operator* profile = GetOperatorStore().GetCurrent();
    if (!profile)
        return false;
    if (requireSavedPassword && (!profile->m_savePassword || profile->GetPassword().empty())) {
        if (SessionFrame* frame = GetSessionFrame())
            frame->ShowLoginDialog();
        return false;
    }
    const ProfileConnection connection(*profile);
    const ConnectParams& params = connection.params;
    ZentravoPlugin* plugin = GetZentravoPlugin();
    return plugin && plugin->Connect(&params, autoReconnect);
}

bool SessionContext::SendLogin(Operator* profile)
{
    if (signedIn || !profile)
        return false;
    const int loginAs = IsSignedInStatus(profile->m_status) ? profile->m_status : kStatusOnline;
    ZentravoPlugin* plugin = GetZentravoPlugin();
    const std::string localAddress = plugin ? plugin->GetLocalAddress() : std::string();
    domainSignInFailure = {};
    if (settings.GetBoolSetting("UseLDAP")) {
        loginStatus = loginAs;
        domainCredentialsAsked = SendServerCommand(CmdGetLDAPCredentials());
        return domainCredentialsAsked;
    }
    domainCredentialsAsked = false;
    return SendServerCommand(CmdLogin(loginAs, profile->GetId(), profile->GetPassword(),
                                      GetProgramVersionString(), localAddress));
}

bool SessionContext::LoginWithKerberos()
{
    const std::string uuid = CreateUuidString();
    ZentravoPlugin* plugin = GetZentravoPlugin();
    const std::string localAddress = plugin ? plugin->GetLocalAddress() : std::string();
    domainSignInFailure = {};
    Operator* profile = GetOperatorStore().GetCurrent();
    if (uuid.empty() || !profile) {
        if (!uuid.empty())
            domainSignInFailure = {KerberosFailure::Kind::Other, std::strerror(EINVAL)};
        EndKerberosLogin(false, uuid, localAddress);
        return false;
    }
    // The exchange waits for the domain's name server, its service and the Kerberos realm,
    // each for seconds when it does not answer: the window must not wait with it. Its end
    // comes back here, for the link that asked, if that link is still up then. The thread
    // never waits for this one (its end is posted), so a stop can always wait for it.
    const std::string host = profile->GetServer();
    const KerberosTarget target = GetKerberosTarget();
    const std::uint64_t link = plugin ? plugin->GetProtocol().GetLink() : 0;
    const platform::HWND window = DomainExchangeWindow();
    auto stop = std::make_shared<KerberosStop>();
    const std::uint64_t id = ++g_lastDomainExchange;
    try {
        std::thread thread([host, target, uuid, stop, window, id] {
            auto end = std::make_unique<DomainExchangeEnd>();
            end->id = id;
            end->ok = KerberosSignInAt(host, target, uuid, &end->failure, stop.get());
            DomainExchangeEnd* raw = end.get();
            if (platform::PostMessage(window, kDomainExchangeEnded, 0,
                                      reinterpret_cast<LPARAM>(raw), [raw] { delete raw; }))
                end.release();
        });
        DomainExchanges().push_back(
            {id, plugin, link, uuid, localAddress, std::move(stop), std::move(thread)});
    } catch (const std::system_error&) {
        // No thread to spare: the exchange runs here, as it must run somewhere.
        KerberosFailure failure;
        const bool ok = KerberosSignInAt(host, target, uuid, &failure);
        domainSignInFailure = failure;
        EndKerberosLogin(ok, uuid, localAddress);
        return ok;
    }
    return true;
}

void SessionContext::StopEndedDomainSignIns()
{
    ZentravoPlugin* now = GetZentravoPlugin();
    for (DomainExchange& exchange : DomainExchanges()) {
        if (now != exchange.plugin || (now && !now->GetProtocol().IsLinkLive(exchange.link)))
            exchange.stop->Stop();
    }
}

void SessionContext::EndDomainSignIns()
{
    std::list<DomainExchange> ending;
    ending.swap(DomainExchanges());
    for (DomainExchange& exchange : ending)
        exchange.stop->Stop();
    for (DomainExchange& exchange : ending)
        exchange.thread.join();
    // Ends still queued are freed unrun with the window.
    if (const platform::HWND window = std::exchange(g_domainExchangeWindow, nullptr))
        platform::DestroyWindow(window);
}

bool SessionContext::EndKerberosLogin(bool ok, const std::string& uuid,
                                      const std::string& localAddress)
{
    if (ok) {
        Log("User authorized on Kerberos server successfully.");
        return SendServerCommand(
            CmdLogin(loginStatus, "LDAP_ID", uuid, GetProgramVersionString(), localAddress));
    }
    LogColor(kLogRed, "Failed to authorize on Kerberos server.");
    if (domainSignInFailure.kind != KerberosFailure::Kind::None)
        LogColor(kLogRed, "Kerberos: %s", DescribeKerberosFailure(domainSignInFailure).c_str());
    FireOnEvent(9);
    DisconnectServer();
    return false;
}

void SessionContext::Start(const LoginInfo& info, std::string_view accountNumber,
                           std::string_view skillText)
{
    loginInfo = info;
    loginInfo.workScheduleApplied = 0;

    skills.clear();
    std::size_t start = 0;
    while (start <= skillText.size()) {
        std::size_t end = skillText.find(',', start);
        if (end == std::string_view::npos)
            end = skillText.size();
        if (end > start)
            skills.emplace_back(skillText.substr(start, end - start));
        start = end + 1;
    }

    Log("Info: Server version: %s", loginInfo.serverVersion.c_str());
    Log("Info: Time difference: %s", FormatTimeDifference(loginInfo.timeDifference).c_str());
    Log("Info: Panel server: %s", AddressForLog(loginInfo.panelServer).c_str());
    Log("Info: System server: %s:%d", loginInfo.systemServerHost.c_str(),
        loginInfo.systemServerPort);
    Log("Info: Report smarthost: %s %s", loginInfo.reportSmarthost.c_str(),
        loginInfo.reportMailAddress.c_str());
    Log("Info: Messenger proxy: %s %s:%d", loginInfo.messengerProxyLogin.c_str(),
        loginInfo.messengerProxyHost.c_str(), loginInfo.messengerProxyPort);
    Log("Info: File proxy: %s", loginInfo.fileProxy.c_str());
    Log("Info: Update address: %s", AddressForLog(loginInfo.updateAddress).c_str());
    if (loginInfo.accountType > 4)
        Log("Info: Beta update address: %s", AddressForLog(loginInfo.betaUpdateAddress).c_str());
    Log("Info: Video url: %s", AddressForLog(loginInfo.videoUrl).c_str());

    if (Operator* profile = GetOperatorStore().GetCurrent())
        profile->m_properties["licence"] = std::string(accountNumber);

    requestedAvatars.clear();
    g_licenceRequestId.clear();
    ProcManager::GetInstance().ClearDatasets();
    accountProperties.clear();
    SetAccountFlag("can_change_pass", true);

    ProcManager::GetInstance().ExecProc(&g_licenceRequestId, "getLicenceProperties",
                                        new LicenceInfoHandler);

    // The gateway authorizes with the login; a gateway connection that waited for the main
    // link asks its ticket now.
    if (Operator* profile = GetOperatorStore().GetCurrent())
        GetImGatewayPort().SetUserId(platform::Utf8ToUtf16(profile->GetId()));
    GetImGatewayPort().ZentravoProtocolConnected();
    GetRizerodsPort().LoadDictionary(true);
    if (SessionFrame* frame = GetSessionFrame())
        frame->SetLoginProgressText(LoadResString(kLoggingInTextId));
}

// --- status and mode ---------------------------------------------------------------------------

void SessionContext::SetStatus(int newStatus, std::optional<std::string> statusText)
{
    RizerodsPort& store = GetRizerodsPort();
    if (statusText)
        store.SetMyProperty("status_text", *statusText);
    const int old = status;
    status = newStatus;
    Operator* profile = GetOperatorStore().GetCurrent();
    if (profile && IsSignedInStatus(newStatus))
        profile->m_status = newStatus;
    if (!signedIn)
        return;
    if (SessionFrame* frame = GetSessionFrame())
        frame->UpdateStatusUI(status);
    const std::string text = statusText ? *statusText : store.GetMyProperty("status_text");
    if (old != status)
        previousStatus = old;
    const std::u16string wideText = platform::Utf8ToUtf16(text);
    if (settings.GetBoolSetting("SynchronizeIMStatus")) {
        for (const std::u16string& name : GetPluginManager().GetPluginNames(PLUGIN_KIND_PROTOCOL)) {
            store.SetMyProperty("status_text_" + platform::Utf16ToUtf8(name), text);
            if (ProtocolPlugin* plugin = FindProtocolPlugin(name))
                plugin->SetStatus(status, wideText.c_str());
        }
    } else if (ZentravoPlugin* plugin = GetZentravoPlugin()) {
        plugin->SetStatus(status, wideText.c_str());
    }
}

void SessionContext::UpdateStatus(int newStatus)
{
    if (newStatus == status)
        return;
    const int old = status;
    status = newStatus;
    Operator* profile = GetOperatorStore().GetCurrent();
    if (profile && IsSignedInStatus(newStatus))
        profile->m_status = newStatus;
    if (!signedIn)
        return;
    if (SessionFrame* frame = GetSessionFrame())
        frame->UpdateStatusUI(status);
    previousStatus = old;
}

void SessionContext::SetCommunicatorMode(bool on)
{
    communicatorMode = on;
    if (SessionFrame* frame = GetSessionFrame())
        frame->ApplyCommunicatorMode(on);
}

// --- tickets and addresses ---------------------------------------------------------------------

bool SessionContext::RequestPanelTicket(int type)
{
    if (!GetOperatorStore().GetCurrent())
        return false;
    // The ticket authorizes the panel: it is drawn at random, never derived from the
    // operator's credentials, which would then travel in an address.
    ticket = RandomHex(16);
    ticketType = type;
    panelSubPath.clear();
    if (ticket.empty()) {
        LogColor(kLogRed, "No random source for the panel ticket");
        return false;
    }
    panelTicketAwaited = SendServerCommand(CmdSetTicket(ticket));
    return panelTicketAwaited;
}

bool SessionContext::OpenWebPanel()
{
    settings.SetAt("LastTicketType", "1");
    settings.WriteSettingToRegistry("LastTicketType");
    // A ticket made but not sent found no link: the panel the operator asked for would
    // otherwise never open, without a word.
    if (!RequestPanelTicket(1) && GetOperatorStore().GetCurrent() && !ticket.empty())
        ShowOpenFailure(LoadResString(kPanelFailedTextId), LoadResString(kPanelLinkDownTextId));
    return true;
}

void SessionContext::DropPanelTicketWait(bool tell)
{
    if (!std::exchange(panelTicketAwaited, false) || !tell)
        return;
    LogColor(kLogRed, "The control panel's ticket got no answer: the link ended");
    ShowOpenFailure(LoadResString(kPanelFailedTextId), LoadResString(kPanelLinkDownTextId));
}

void SessionContext::OpenTicketUrl(bool accepted)
{
    panelTicketAwaited = false;
    if (!accepted) {
        ShowOpenFailure(LoadResString(kPanelFailedTextId), LoadResString(kPanelRefusedTextId));
        return;
    }
    if (ticketType != 1)
        return;
    OpenUrlOrShowError(WithoutBlanks(GetPanelTicketUrl()));
}

bool SessionContext::RequestProxyTicket()
{
    if (!GetOperatorStore().GetCurrent())
        return false;
    unsigned char bytes[sizeof(proxyTicket)];
    const platform::OpenSslLibrary* crypto = platform::LoadOpenSsl();
    if (!crypto || crypto->RAND_bytes(bytes, static_cast<int>(sizeof bytes)) != 1) {
        LogColor(kLogRed, "No random source for the gateway ticket");
        return false;
    }
    std::memcpy(proxyTicket.data(), bytes, sizeof bytes);
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, bytes, sizeof low);
    std::memcpy(&high, bytes + sizeof low, sizeof high);
    ZentravoPlugin* plugin = GetZentravoPlugin();
    return plugin && plugin->SendServerCommand(CmdSetProxyTicket(low, high));
}

std::string SessionContext::GetPasswordReminderUrl() const
{
    const std::string lang = UrlEncodeQueryValue(settings.GetLanguageCode());
    const std::string& panel = loginInfo.panelServer;
    if (panel.find(kOldPanelAddress) != std::string::npos)
        return panel + "/index.php?p=26&action=reminder_send&set_lang=" + lang;
    if (!panel.empty())
        return panel + "/auth/remind-password?set_lang=" + lang;
    return std::string(kBuiltInPanelAddress) + "/auth/remind-password?set_lang=" + lang;
}

std::string SessionContext::GetPluginUpdateUrl(const char16_t* pluginName) const
{
    if (!pluginName)
        return {};
    const std::optional<std::u16string> stored =
        GetPluginManager().GetPluginSettingText(PluginTextView(pluginName), u"UpdateUrl");
    if (stored && !stored->empty())
        return platform::Utf16ToUtf8(*stored);
    if (loginInfo.panelServer.empty())
        return {};
    return std::string(kPluginCatalogueAddress) + "/download/plugins/xml/" +
           UrlEncodeQueryValue(PluginTextToUtf8(pluginName)) + ".xml";
}

bool SessionContext::StartDownload(const std::string& localPath, const std::string& remoteName,
                                   IRemote* callback)
{
    Operator* profile = GetOperatorStore().GetCurrent();
    ZentravoPlugin* plugin = GetZentravoPlugin();
    if (!profile || !plugin)
        return false;
    const ProfileConnection connection(*profile);
    return plugin->StartFileDownload(localPath, remoteName, callback, &connection.params,
                                     MakeDataSessionLogin(*profile, settings));
}

bool SessionContext::StartAvatarDownload(std::string_view rizerodId, const std::string& localPath)
{
    Operator* profile = GetOperatorStore().GetCurrent();
    if (!profile || rizerodId.empty() || localPath.empty())
        return false;
    if (std::find(requestedAvatars.begin(), requestedAvatars.end(), rizerodId) !=
        requestedAvatars.end())
        return false;
    requestedAvatars.emplace_back(rizerodId);
    ZentravoPlugin* plugin = GetZentravoPlugin();
    if (!plugin)
        return false;
    const std::string id(rizerodId);
    auto handler = std::make_unique<AvatarHandler>(id);
    const ProfileConnection connection(*profile);
    if (!plugin->StartAvatarDownload(localPath, id, handler.get(), &connection.params,
                                     MakeDataSessionLogin(*profile, settings),
                                     GetRizerodsPort().GetRizerodProperty(id, "ZENTRAVO")))
        return false;
    // Deletes itself when the picture's completion arrives.
    handler.release();
    return true;
}

bool SessionContext::StartUpload(const std::string& localPath, const std::string& remoteName,
                                 IRemote* callback, bool xml)
{
    Operator* profile = GetOperatorStore().GetCurrent();
    ZentravoPlugin* plugin = GetZentravoPlugin();
    if (!profile || !plugin)
        return false;
    const ProfileConnection connection(*profile);
    return plugin->StartFileUpload(remoteName, localPath, callback, &connection.params,
                                   MakeDataSessionLogin(*profile, settings), xml);
}

void SessionContext::UpdateCustomLogo()
{
    if (!GetAccountFlag("use_custom_logo"))
        return;
    SessionFrame* frame = GetSessionFrame();
    if (frame)
        frame->RefreshLogoPanel();
    std::string folder = GetProgramFolder(kAccountXmlFolder);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    static constexpr struct
    {
        const char* file;
        const char* digest;
        const char* remote;
    } kLogos[] = {
        {"logo_file", "logo_md5", "logo_name"},
        {"logo_background_file", "logo_background_md5", "logo_background_name"},
    };
    // The local file each picture of this pass goes to, with its server name: the server
    // may name both pictures so that they land in one file.
    std::map<std::string, std::string> taken;
    for (const auto& logo : kLogos) {
        const std::string file = GetAccountProperty(logo.file);
        const std::string remote = GetAccountProperty(logo.remote);
        if (file.empty() || remote.empty())
            continue;
        const std::string path = folder + file;
        if (!IsLogoFileName(file) || !IsInsideFolder(path, folder)) {
            Log("Logo file name refused: %s", file.c_str());
            continue;
        }
        const auto [other, fresh] = taken.emplace(file, remote);
        if (!fresh) {
            // The same picture serves both, and one download of it is enough; two downloads
            // into one file would race, and two pictures cannot share it: the band would show
            // one of them in both places and fetch them again at every sign-in.
            if (other->second != remote) {
                Log("Logo file name refused: %s is the other picture's file", file.c_str());
                SetAccountProperty(logo.file, std::string(), false);
            }
            continue;
        }
        if (LocalFileDigest(path) == GetAccountProperty(logo.digest))
            continue;
        auto handler = std::make_unique<LogoHandler>();
        if (StartDownload(path, remote, handler.get()))
            handler.release(); // deletes itself with the completion
    }
    if (frame)
        frame->RefreshLogoPanel();
}

void SessionContext::OpenManual() const
{
    const int type = loginInfo.accountType;
    const std::string address = type == 2 || type == 8
                                    ? FormatResString(kPanelManualAddressId, loginInfo.panelServer)
                                    : LoadResString(kManualAddressId);
    OpenUrlOrShowError(WithoutBlanks(address));
}

bool SessionContext::RequestXmlVersion(std::string_view documentName, IXMLRemote* waiter)
{
    if (documentName.empty() || !waiter)
        return false;
    if (!SendServerCommand(CmdReqXmlVersion(documentName)))
        return false;
    SetXmlVersionWaiter(documentName, waiter);
    return true;
}

void SessionContext::SetXmlVersionWaiter(std::string_view documentName, IXMLRemote* waiter)
{
    IXMLRemote*& slot = xmlVersionWaiters[std::string(documentName)];
    IXMLRemote* replaced = slot;
    slot = waiter;
    if (replaced && replaced != waiter)
        replaced->OnAbandoned();
}

void SessionContext::DropXmlVersionWaiters()
{
    // Taken out first: a waiter may ask again from OnAbandoned.
    std::map<std::string, IXMLRemote*> waiters;
    waiters.swap(xmlVersionWaiters);
    // Every list that shows its local copy for this loss is told in one box.
    const LocalCopyNotices notices;
    for (auto& [name, waiter] : waiters)
        if (waiter)
            waiter->OnAbandoned();
}

// --- account properties ------------------------------------------------------------------------

void SessionContext::SetAccountProperty(std::string_view key, std::string_view value, bool send)
{
    if (key.empty() || value == "$")
        return;
    accountProperties[std::string(key)] = std::string(value);
    if (!send)
        return;
    if (!HasRight("APPLICATION_OBJ_MANAGE_LICENCE") && key != "calendar")
        return;
    ProcManager::GetInstance().ExecProc(nullptr, "setLicenceProperty", nullptr, key, value);
}

void SessionContext::SetAccountFlag(std::string_view key, bool on)
{
    if (key.empty())
        return;
    const std::string value = on ? "1" : "0";
    accountProperties[std::string(key)] = value;
    if (HasRight("APPLICATION_OBJ_MANAGE_LICENCE"))
        ProcManager::GetInstance().ExecProc(nullptr, "setLicenceProperty", nullptr, key, value);
}

// --- free functions ------------------------------------------------------------------------------

bool SendServerCommand(const Command& command)
{
    ZentravoPlugin* plugin = GetZentravoPlugin();
    return plugin && plugin->SendServerCommand(command);
}

void FireOnEvent(int code)
{
    FireHostEvent(GetPluginHost(), u"OnEvent", static_cast<std::uintptr_t>(code));
}

void DisconnectServer()
{
    if (ZentravoPlugin* plugin = GetZentravoPlugin())
        plugin->Disconnect();
}

void DisconnectAll()
{
    GetImGatewayPort().Reset();
    for (const std::u16string& name : GetPluginManager().GetPluginNames(PLUGIN_KIND_PROTOCOL)) {
        if (ProtocolPlugin* plugin = FindProtocolPlugin(name))
            plugin->Disconnect();
    }
}

bool IsSkypeRegistered()
{
    Plugin* plugin = GetPluginManager().FindPlugin(u"Skype");
    if (!plugin || !plugin->GetWindow())
        return false;
    std::int32_t registered = 0;
    plugin->SendCommand(u"IsRegistered", 0, reinterpret_cast<std::uintptr_t>(&registered));
    return registered != 0;
}

std::string GetPanelTicketUrl()
{
    const SessionContext& session = GetSessionContext();
    if (session.ticket.empty() || session.ticketType != 1)
        return {};
    std::string base = session.loginInfo.panelServer;
    if (!session.panelSubPath.empty())
        base += "/" + session.panelSubPath;
    return base + "?op_id=" + UrlEncodeQueryValue(GetCurrentOperatorId()) +
           "&ticket=" + UrlEncodeQueryValue(session.ticket) +
           "&set_lang=" + UrlEncodeQueryValue(session.settings.GetLanguageCode());
}

void RegisterSessionServices()
{
    SetHostServiceBody(u"SetStatus", SetStatusService);
    SetHostServiceBody(u"GetSessionProperty", GetSessionPropertyService);
    RegisterFileTransferServices();
}

int CompareVersionTexts(std::string_view a, std::string_view b)
{
    // One part's value: its leading digits (saturating), 0 when it has none.
    const auto next = [](std::string_view& text) {
        std::uint64_t value = 0;
        std::size_t i = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(text[i] - '0'),
                                            0xFFFFFFFFu);
        const std::size_t dot = text.find('.');
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
        return value;
    };
    while (!a.empty() || !b.empty()) {
        const std::uint64_t left = next(a);
        const std::uint64_t right = next(b);
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

std::string GetReportMailAddress()
{
    const std::string& address = GetSessionContext().loginInfo.reportMailAddress;
    return address.empty() || address == "$" ? std::string(kBuiltInReportMailAddress) : address;
}

} // namespace vexlo
