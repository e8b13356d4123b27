#include "imgateway/proxy_im_protocol_plugin.h"

#include "core/chosen_file.h"
#include "core/password_crypto.h"
#include "core/plugin_manager.h"
#include "core/program_folders.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "imgateway/proxy_im_payloads.h"
#include "imgateway/proxy_im_session.h"
#include "imgateway/session_observer.h"
#include "platform/menu/menu.h"
#include "platform/text/text.h"
#include "server/rizerods_port.h"
#include "server/session_context.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace vexlo {

namespace {

constexpr std::uint32_t kLoginFailedTextId = 35044;
constexpr std::uint32_t kConnectFailedCaptionId = 35045;
constexpr std::uint32_t kConnectedCaptionId = 35225;
constexpr std::uint32_t kConnectedTextId = 35226;
constexpr int kDescribed = 0x1000000;
constexpr std::uint32_t kDisableQuestionTextId = 34220;
constexpr std::uint32_t kRestartQuestionTextId = 34312;
constexpr std::uint32_t kImportNeedsSignOnTextId = 34942;
constexpr std::uint32_t kInformationCaptionId = 492;
constexpr std::uint32_t kNetworksNotStoredTextId = 61472;
constexpr std::uint32_t kNotOpenedTextId = 61668;
constexpr std::uint32_t kSignOnEndedTextId = 61670;
constexpr std::uint32_t kGatewayRefusedTextId = 61672;
constexpr std::uint32_t kNoSenderTextId = 61673;
constexpr std::uint32_t kNoGatewayTextId = 61679;
constexpr std::uint32_t kGatewayUnreachableTextId = 61477;
constexpr std::uint32_t kImportFailedTextId = 61613;
constexpr std::uint32_t kDisconnectedCaptionId = 32927;
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kYesNo = 4;
constexpr int kYes = 6;
// "ShowPreferencesPage": the preferences window at its "Instant messengers" page.
constexpr std::uintptr_t kInstantMessengersPage = 5;

std::mutex g_pluginHostLock;
ProxyIMPluginHost g_pluginHost; // guarded by g_pluginHostLock

ProxyIMPluginHost PluginHost()
{
    std::lock_guard lock(g_pluginHostLock);
    return g_pluginHost;
}

// A found person's name: first and last name, else the nickname; a nickname that differs
// follows in parentheses.
std::u16string FoundDisplayName(const ProxyIMFoundRizerod& found)
{
    std::u16string name = found.firstName;
    if (!found.firstName.empty() && !found.lastName.empty())
        name += u' ';
    name += found.lastName;
    if (name.empty())
        return found.nickname;
    if (!found.nickname.empty() && found.nickname != name)
        name += u" (" + found.nickname + u")";
    return name;
}

int Lookup(const std::map<int, int>& table, int key, int fallback)
{
    const auto found = table.find(key);
    return found == table.end() ? fallback : found->second;
}

std::u16string TextOf(std::uintptr_t text)
{
    return std::u16string(PluginTextView(reinterpret_cast<const char16_t*>(text)));
}

// A text of the gateway goes to the host as a C string: a NUL in it would end it there,
// dropping the rest of a message or turning a sender's id into another contact's.
std::u16string ForHost(std::u16string text)
{
    std::replace(text.begin(), text.end(), u'\0', u'\uFFFD');
    return text;
}

// Far above any status picture a gateway sends.
constexpr std::uintmax_t kLargestStatusStripBytes = 16 * 1024 * 1024;

// Empty when it cannot be read; so is whatever else stands under the name (a pipe, a
// device, a folder), at once: the network's registration is not held by it.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    std::string bytes;
    if (ReadChosenFile(path.string(), kLargestStatusStripBytes, bytes) != ChosenFileRead::kRead)
        return {};
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

void SetProxyIMPluginHost(ProxyIMPluginHost host)
{
    std::lock_guard lock(g_pluginHostLock);
    g_pluginHost = std::move(host);
}

StatusStripPixels DefaultStatusStrip()
{
    // One round mark per image, in the colours the status bar's own networks use: offline
    // grey, invisible pale, away amber, online green, connecting blue; an image for a status
    // with a description carries a white dot.
    struct Mark
    {
        std::uint32_t colour;
        bool described;
    };
    static constexpr Mark kMarks[] = {
        {0xFF8C8C8C, false}, // 0 offline, invisible
        {0xFF8C8C8C, true},  // 1 offline or invisible, described
        {0xFFC8C8C8, false}, // 2 invisible (the icon index of presence 12)
        {0xFFC8C8C8, true},  // 3
        {0xFF6E6E6E, false}, // 4 shown as offline
        {0xFFE0A000, true},  // 5 away, described
        {0xFFE0A000, false}, // 6 away
        {0xFF2EA043, true},  // 7 online, described
        {0xFF2EA043, false}, // 8 online
        {0xFF3B7DD8, false}, // 9 connecting
    };
    constexpr int kSide = 16;
    constexpr int kCount = static_cast<int>(std::size(kMarks));
    StatusStripPixels strip;
    strip.width = kSide * kCount;
    strip.height = kSide;
    // Pure magenta is the strips' transparent colour.
    strip.pixels.assign(static_cast<std::size_t>(strip.width) * kSide, 0xFFFF00FF);
    for (int image = 0; image < kCount; ++image) {
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const int dx = 2 * x + 1 - kSide;
                const int dy = 2 * y + 1 - kSide;
                const int distance = dx * dx + dy * dy; // in half pixels, squared
                std::uint32_t colour = 0;
                if (distance <= 13 * 13)
                    colour = kMarks[image].colour;
                if (distance <= 13 * 13 && distance > 11 * 11)
                    colour = 0xFF404040;
                if (kMarks[image].described && distance <= 4 * 4)
                    colour = 0xFFFFFFFF;
                if (colour)
                    strip.pixels[static_cast<std::size_t>(y) * strip.width + image * kSide + x] =
                        colour;
            }
        }
    }
    return strip;
}

ProxyIMProtocolPlugin::ProxyIMProtocolPlugin(int networkId, std::u16string networkName)
    : m_networkId(networkId), m_networkName(std::move(networkName))
{
    m_key = platform::Utf8ToUtf16(MakeProtocolKey(static_cast<std::uint32_t>(networkId),
                                                  platform::Utf16ToUtf8(m_networkName)));
    m_info.size = sizeof(PluginInfo);
    m_info.name = m_key.c_str();
    m_info.description = m_networkName.c_str();
    m_info.version = 0x1000000;
    m_info.product = m_product.c_str();
    m_info.company = m_company.c_str();
    m_info.copyright = m_copyright.c_str();
    m_info.kind = PLUGIN_KIND_PROTOCOL;
}

ProxyIMProtocolPlugin::~ProxyIMProtocolPlugin()
{
    ProxyIMSession& session = GetProxyIMSession();
    if (session.GetProtocolPlugin(m_networkId) == GetPluginWindow())
        session.RemoveProtocolPlugin(m_networkId);
}

void ProxyIMProtocolPlugin::Initialize(int id, const std::string& path)
{
    Create(id, this, path);
    if (GetPluginWindow())
        GetProxyIMSession().AddProtocolPlugin(m_networkId, GetPluginWindow());
}

void ProxyIMProtocolPlugin::Shutdown()
{
    ProxyIMSession& session = GetProxyIMSession();
    session.SignOff(m_networkId);
    session.RemoveProtocolPlugin(m_networkId);
    ZTSTATUSBARITEM item{
        sizeof(ZTSTATUSBARITEM), m_key.c_str(), static_cast<std::uint32_t>(GetId()),
        m_networkName.c_str(),   nullptr,       nullptr};
    CallHost(u"RemoveStatusBarItem", reinterpret_cast<std::uintptr_t>(m_key.c_str()),
             reinterpret_cast<std::uintptr_t>(&item));
    CPlugin::SetHostWindow(nullptr);
    DestroyPluginWindow();
    OnUnload();
    Unload();
}

void ProxyIMProtocolPlugin::Register()
{
    char name[32];
    std::snprintf(name, sizeof name, "status_%u.bmp", static_cast<unsigned>(m_networkId));
    const std::vector<std::uint8_t> stored =
        ReadFileBytes(std::filesystem::path(GetProgramFolder(kProxyImProtocolsFolder)) / name);
    const bool own = !stored.empty() && ReadStatusStrip(stored, m_strip);
    // Until the gateway's picture arrives the network shows the program's own.
    if (!own)
        m_strip = DefaultStatusStrip();
    PluginImageStrip strip = m_strip.AsPluginImageStrip();
    ProtocolRegistration registration{sizeof(ProtocolRegistration), m_key.c_str(),
                                      reinterpret_cast<std::uintptr_t>(&strip), u"ProtocolHandler",
                                      0};
    CallHost(u"AddProtocolPlugin", reinterpret_cast<std::uintptr_t>(m_key.c_str()),
             reinterpret_cast<std::uintptr_t>(&registration));
    // With its own picture the gateway sends a new one only when it changed.
    if (own)
        GetProxyIMSession().GetProtocolStatusBitmapMd5(m_networkId,
                                                       Md5Hex(stored.data(), stored.size()));
    else
        GetProxyIMSession().GetProtocolStatusBitmap(m_networkId);
}

void ProxyIMProtocolPlugin::SetStatusStrip(const std::vector<std::uint8_t>& bitmap)
{
    StatusStripPixels strip;
    if (!ReadStatusStrip(bitmap, strip))
        return;
    m_strip = std::move(strip);
    PluginImageStrip view = m_strip.AsPluginImageStrip();
    // Through the host, so the network's status-bar panes take the new pictures too.
    ProtocolRegistration registration{sizeof(ProtocolRegistration), m_key.c_str(),
                                      reinterpret_cast<std::uintptr_t>(&view), u"ProtocolHandler",
                                      0};
    if (CallHost(u"UpdateProtocolPluginImageList", 0,
                 reinterpret_cast<std::uintptr_t>(&registration)) != 0)
        SetImageList(reinterpret_cast<std::uintptr_t>(&view));
}

void ProxyIMProtocolPlugin::SetStatusText(const std::u16string& text)
{
    m_statusText = text;
    ProxyIMSession& session = GetProxyIMSession();
    session.ChangeStatus(m_networkId, session.GetProtocolStatus(m_networkId), &m_statusText,
                         nullptr);
}

int ProxyIMProtocolPlugin::IconIndex(int presence)
{
    static const std::map<int, int> table{{5, 8}, {7, 6}, {3, 9}, {12, 2}};
    return Lookup(table, presence, 0);
}

int ProxyIMProtocolPlugin::MetaStatus(int gatewayStatus)
{
    static const std::map<int, int> table{{0, 5}, {1, 7}, {2, 6}, {3, 12}, {4, 6}};
    return Lookup(table, gatewayStatus, PresenceOffline);
}

int ProxyIMProtocolPlugin::BitmapIndex(int flaggedGatewayStatus)
{
    static const std::map<int, int> table{
        {0, 8}, {kDescribed, 7},     {1, 6}, {kDescribed | 1, 5}, {2, 4},
        {3, 0}, {kDescribed | 3, 1}, {4, 0}, {kDescribed | 4, 1}};
    return Lookup(table, flaggedGatewayStatus, 0);
}

void ProxyIMProtocolPlugin::ReportState(int presence)
{
    SetState(presence);
    ProtocolStatusRecord record{sizeof(ProtocolStatusRecord), m_key.c_str(), presence};
    CallHost(u"SetProtocolStatus", 0, reinterpret_cast<std::uintptr_t>(&record));
}

std::u16string ProxyIMProtocolPlugin::FormatWithNetwork(std::uint32_t textId) const
{
    // The name is the gateway's: set apart, so its own direction marks do not turn the
    // sentence around it, and a NUL in it would end the text where the host reads it.
    std::u16string name = m_networkName;
    std::replace(name.begin(), name.end(), u'\0', u'\uFFFD');
    return platform::Utf8ToUtf16(FormatResString(textId, IsolateText(platform::Utf16ToUtf8(name))));
}

void ProxyIMProtocolPlugin::ShowNotice(std::uint32_t textId, std::uint32_t captionId)
{
    ShowNoticeText(FormatWithNetwork(textId), captionId);
}

void ProxyIMProtocolPlugin::ShowNoticeText(const std::u16string& text, std::uint32_t captionId)
{
    ShowNoticeText(text, captionId, !m_noticeShown);
}

void ProxyIMProtocolPlugin::ShowNoticeText(const std::u16string& text, std::uint32_t captionId,
                                           bool inBox)
{
    const std::u16string caption = platform::Utf8ToUtf16(LoadResString(captionId));
    if (inBox) {
        m_noticeShown = true;
        MessageBoxRecord box{
            sizeof(MessageBoxRecord), m_key.c_str(), text.c_str(), caption.c_str(), 0, nullptr};
        CallHost(u"MessageBox", 0, reinterpret_cast<std::uintptr_t>(&box));
        return;
    }
    InfoBarRecord bar{
        sizeof(InfoBarRecord), m_key.c_str(), caption.c_str(), text.c_str(), nullptr, 0, 5000};
    CallHost(u"CreateInfoBar", 0, reinterpret_cast<std::uintptr_t>(&bar));
}

void ProxyIMProtocolPlugin::RefreshBuddyList(bool onlyWhenNotEmpty)
{
    m_batching = true;
    m_pendingNotify.clear();
    PluginTextList list{0, nullptr};
    CallHost(u"GetBuddyList", reinterpret_cast<std::uintptr_t>(m_key.c_str()),
             reinterpret_cast<std::uintptr_t>(&list));
    plugin_text_list_free(&list);
    if (!onlyWhenNotEmpty || !m_pendingNotify.empty())
        GetProxyIMSession().AddBuddyList(m_networkId, m_pendingNotify);
    m_pendingNotify.clear();
    m_batching = false;
}

void ProxyIMProtocolPlugin::OnConnected()
{
    m_connected = true;
    // The sign-on asked for holds: a later outage is no answer to it.
    m_unreachableBoxDue = false;
    const bool silent = m_silent;
    m_silent = false;
    ReportState(MetaStatus(GetProxyIMSession().GetProtocolStatus(m_networkId)));
    RefreshBuddyList(false);
    if (!silent && !m_noticeShown) {
        m_noticeShown = true;
        const std::u16string text = FormatWithNetwork(kConnectedTextId);
        const std::u16string caption = platform::Utf8ToUtf16(LoadResString(kConnectedCaptionId));
        MessageBoxRecord box{
            sizeof(MessageBoxRecord), m_key.c_str(), text.c_str(), caption.c_str(), 0, nullptr};
        CallHost(u"MessageBox", 0, reinterpret_cast<std::uintptr_t>(&box));
    }
}

void ProxyIMProtocolPlugin::OnError(int code)
{
    if (code == ProxyIMErrorGatewayUnreachable) {
        OnGatewayUnreachable();
        return;
    }
    if (m_connected) {
        m_connected = false;
        ReportState(PresenceOffline);
    } else if (!m_silent) {
        ReportState(PresenceConnectFailed);
    }
    if (code == ProxyIMErrorRefused) {
        ReportState(PresenceLoginError);
        if (!m_silent)
            ShowNotice(kLoginFailedTextId, kConnectFailedCaptionId);
    } else if (code == ProxyIMErrorGatewayDown) {
        ReportState(PresenceConnectFailed);
    } else if (code == ProxyIMErrorGatewayRefused || code == ProxyIMErrorNoGateway) {
        // Said even after a sign-on at start: no network of the gateway signs on until the
        // operator does something, and the failed state alone looks like a passing outage
        // that the program would mend itself.
        ReportState(PresenceConnectFailed);
        ShowNotice(code == ProxyIMErrorGatewayRefused ? kGatewayRefusedTextId : kNoGatewayTextId,
                   kConnectFailedCaptionId);
    } else if (!m_silent) {
        // The gateway could not open the network, or ended its sign-on: the network is
        // offline from here until the operator signs on again, so the operator is told.
        ShowNotice(code == ProxyIMErrorNoInstance ? kNotOpenedTextId : kSignOnEndedTextId,
                   code == ProxyIMErrorNoInstance ? kConnectFailedCaptionId
                                                  : kDisconnectedCaptionId);
    }
}

void ProxyIMProtocolPlugin::OnReconnecting()
{
    if (m_connected) {
        m_connected = false;
        ReportState(PresenceOffline);
    } else if (!m_silent) {
        ReportState(PresenceConnectFailed);
    }
    m_silent = false;
    ReportState(PresenceConnectFailed);
    ReportState(PresenceConnecting);
}

void ProxyIMProtocolPlugin::OnGatewayUnreachable()
{
    // The sign-on is not over: the session signs the network on once the gateway answers,
    // so it stays "connecting"; but the operator learns why it takes so long, without a box
    // for each attempt nor one for a sign-on at start.
    const bool inBox = m_unreachableBoxDue;
    m_unreachableBoxDue = false;
    ShowNoticeText(FormatWithNetwork(kGatewayUnreachableTextId), kConnectFailedCaptionId, inBox);
}

void ProxyIMProtocolPlugin::OnTextWithoutSender(const std::u16string& text)
{
    // The network's name and the text are the gateway's: each set apart, so neither turns
    // the sentence around it.
    const std::u16string name = ForHost(m_networkName);
    ShowNoticeText(platform::Utf8ToUtf16(
                       FormatResString2(kNoSenderTextId, IsolateText(platform::Utf16ToUtf8(name)),
                                        IsolateText(platform::Utf16ToUtf8(text)))),
                   kInformationCaptionId);
}

int ProxyIMProtocolPlugin::AskHost(const std::u16string& text, std::uint32_t captionId,
                                   std::uint32_t style)
{
    const std::u16string caption = platform::Utf8ToUtf16(LoadResString(captionId));
    std::int32_t result = 0;
    MessageBoxRecord box{sizeof(MessageBoxRecord), m_key.c_str(), text.c_str(),
                         caption.c_str(),          style,         &result};
    CallHost(u"MessageBox", 0, reinterpret_cast<std::uintptr_t>(&box));
    return result;
}

void ProxyIMProtocolPlugin::OnProtocolHandler(unsigned command)
{
    ProxyIMSession& session = GetProxyIMSession();
    Account account;
    const Preferences::Accounts& accounts = GetSessionContext().settings.GetAccounts();
    const auto stored = accounts.find(platform::Utf16ToUtf8(m_key));
    if (stored != accounts.end())
        account = stored->second;
    // Without an account every command but disabling the network opens its settings.
    if (account.login.empty() && command != MenuDisableProtocol)
        command = MenuAccountSettings;
    m_silent = false;

    switch (command) {
    case MenuOnline:
    case MenuAway:
    case MenuInvisible: {
        const int gatewayStatus = command == MenuOnline ? 0 : command == MenuAway ? 1 : 3;
        const int presence = command == MenuOnline ? PresenceOnline
                             : command == MenuAway ? PresenceAway
                                                   : PresenceInvisible;
        bool pending = false;
        if (!session.ChangeStatus(m_networkId, gatewayStatus, &m_statusText, &pending)) {
            // Not signed on yet (or offline): this status signs it on.
            m_unreachableBoxDue = true;
            if (session.SignOn(m_networkId, platform::Utf8ToUtf16(account.login),
                               platform::Utf8ToUtf16(account.GetPassword()), gatewayStatus,
                               m_statusText))
                ReportState(PresenceConnecting);
        } else if (!pending) {
            ReportState(presence);
        }
        m_status = presence;
        break;
    }
    case MenuDisconnect:
        // With a description the network stays signed on, shown offline with the text.
        if (!m_statusText.empty())
            session.ChangeStatus(m_networkId, 4, &m_statusText, nullptr);
        else
            session.SignOff(m_networkId);
        ReportState(PresenceOffline);
        m_status = PresenceOffline;
        break;
    case MenuStatusDescription: {
        const ProxyIMPluginHost host = PluginHost();
        std::u16string text = m_statusText;
        if (host.editStatusDescription && host.editStatusDescription(m_key, text)) {
            m_statusText = text;
            session.ChangeStatus(m_networkId, session.GetProtocolStatus(m_networkId), &m_statusText,
                                 nullptr);
        }
        break;
    }
    case MenuImportContacts:
        CallHost(u"ShowImportDialog", 0, 0);
        break;
    case MenuAccountSettings:
        CallHost(u"ShowPreferencesPage", kInstantMessengersPage,
                 reinterpret_cast<std::uintptr_t>(m_key.c_str()));
        break;
    case MenuDisableProtocol: {
        const std::u16string question =
            platform::Utf8ToUtf16(LoadResString(kDisableQuestionTextId));
        if (AskHost(question, MenuDisableProtocol, kYesNo) != kYes)
            break;
        GetSessionContext().settings.RemoveImProtocol(static_cast<std::uint32_t>(m_networkId));
        // The list of enabled networks is kept on the server, and the next sign-in reads it
        // back: a change it did not take would enable the network again without a word.
        if (!StoreProtocolAccountsList(GetSessionContext().settings)) {
            const std::u16string notStored =
                platform::Utf8ToUtf16(LoadResString(kNetworksNotStoredTextId));
            AskHost(notStored, kInformationCaptionId, kOk);
        }
        const std::u16string restart = platform::Utf8ToUtf16(LoadResString(kRestartQuestionTextId));
        if (AskHost(restart, MenuDisableProtocol, kYesNo) == kYes) {
            if (const ProxyIMPluginHost host = PluginHost(); host.restartApplication)
                host.restartApplication();
        }
        break;
    }
    default:
        break;
    }
}

void ProxyIMProtocolPlugin::OnImportRizerodList()
{
    CallHost(u"ShowImportDialog", 0, 0);
    if (GetProxyIMSession().ImportRizerods(m_networkId))
        return;
    const std::u16string text = FormatWithNetwork(kImportNeedsSignOnTextId);
    if (AskHost(text, kInformationCaptionId, kYesNo) == kYes)
        CallHost(u"ShowPreferencesPage", kInstantMessengersPage,
                 reinterpret_cast<std::uintptr_t>(m_key.c_str()));
}

void ProxyIMProtocolPlugin::OnRizerodsSearched(const ProxyIMFoundPayload& found)
{
    // An earlier search's answer, posted before the operator searched again, is not this
    // search's.
    if (!GetProxyIMSession().IsCurrentSearch(m_networkId, found.search))
        return;
    const ProxyIMPluginHost host = PluginHost();
    // A failed search (the network refused it, or its sign-on ended first) brings no rows:
    // the search window says so rather than "Searching" for ever.
    if (!found.succeeded) {
        if (host.searchFailed)
            host.searchFailed(found.state == ProxyIMSearchState::Unanswered);
        return;
    }
    // An empty answer while the search's other answers are still to come leaves the search
    // window's search running; the last one ends it, or the window would say "Searching" for
    // ever when only the network was searched.
    if (found.contacts.empty()) {
        if (found.state != ProxyIMSearchState::GoesOn && host.searchFinished)
            host.searchFinished();
        return;
    }
    if (!host.addSearchResult)
        return;
    const std::string key = platform::Utf16ToUtf8(m_key);
    bool added = false;
    for (const ProxyIMFoundRizerod& contact : found.contacts) {
        if (contact.rizerodId.empty())
            continue;
        const std::string id = platform::Utf16ToUtf8(contact.rizerodId);
        const std::vector<std::pair<std::string, std::string>> properties{
            {"name", platform::Utf16ToUtf8(FoundDisplayName(contact))},
            {"email", platform::Utf16ToUtf8(contact.email)},
            {"mobile", platform::Utf16ToUtf8(contact.mobile)},
            {key, id},
        };
        if (!host.addSearchResult(key, key + id, properties))
            return; // no search window
        added = true;
    }
    // Entries without an id give no row: the last answer of only those found nobody, and
    // ends the search as an empty one does.
    if ((added || found.state != ProxyIMSearchState::GoesOn) && host.searchFinished)
        host.searchFinished();
}

int ProxyIMProtocolPlugin::OnCommand(const char16_t* name, std::uintptr_t value,
                                     std::uintptr_t data)
{
    const std::u16string command(PluginTextView(name));
    ProxyIMSession& session = GetProxyIMSession();

    // The observer's commands: each payload is freed here, whatever happens to it.
    if (command.rfind(u"CommandOn", 0) == 0) {
        std::unique_ptr<ProxyIMPayload> payload(reinterpret_cast<ProxyIMPayload*>(data));
        if (command == kCommandOnConnected) {
            OnConnected();
        } else if (command == kCommandOnError) {
            OnError(static_cast<int>(value));
        } else if (command == kCommandOnReconnecting) {
            OnReconnecting();
        } else if (command == kCommandOnProtocolLinks) {
            if (const auto* links = dynamic_cast<const ProxyIMLinksPayload*>(payload.get())) {
                m_link1 = links->firstLink;
                m_link2 = links->secondLink;
            }
        } else if (command == kCommandOnTextMessage) {
            const auto* message = dynamic_cast<const ProxyIMTextPayload*>(payload.get());
            if (!message)
                return 0;
            const std::u16string sender = ForHost(message->senderId);
            const std::u16string text = ForHost(message->text);
            if (sender.empty()) {
                // No chat can be opened with nobody (the network's own notices come so):
                // the text is shown here, or it would be lost without a word.
                if (!text.empty())
                    OnTextWithoutSender(text);
                return 0;
            }
            m_batching = true;
            NewMessageRecord record{sizeof(NewMessageRecord),
                                    sender.c_str(),
                                    nullptr,
                                    text.c_str(),
                                    m_key.c_str(),
                                    nullptr,
                                    static_cast<std::int32_t>(message->time),
                                    0};
            CallHost(u"NewMessage", 0, reinterpret_cast<std::uintptr_t>(&record));
            // The host may have added the sender as a new contact.
            RefreshBuddyList(true);
        } else if (command == kCommandOnStatus) {
            const auto* status = dynamic_cast<const ProxyIMBuddyStatusPayload*>(payload.get());
            if (!status || status->buddies.empty())
                return 0;
            std::vector<ProxyIMBuddyStatus> buddies = status->buddies;
            for (ProxyIMBuddyStatus& buddy : buddies) {
                buddy.rizerodId = ForHost(std::move(buddy.rizerodId));
                buddy.statusText = ForHost(std::move(buddy.statusText));
            }
            std::vector<BuddyStatusRecord> records;
            records.reserve(buddies.size());
            for (const ProxyIMBuddyStatus& buddy : buddies) {
                const int flagged = buddy.status | (buddy.statusText.empty() ? 0 : kDescribed);
                records.push_back(BuddyStatusRecord{
                    sizeof(BuddyStatusRecord), m_key.c_str(), buddy.rizerodId.c_str(), flagged,
                    MetaStatus(buddy.status), BitmapIndex(flagged), buddy.statusText.c_str(), u""});
            }
            std::vector<const BuddyStatusRecord*> pointers;
            for (const BuddyStatusRecord& record : records)
                pointers.push_back(&record);
            CallHost(u"SetMultiBuddyStatus", pointers.size(),
                     reinterpret_cast<std::uintptr_t>(pointers.data()));
        } else if (command == kCommandOnRizerodsImported) {
            const auto* list = dynamic_cast<const ProxyIMImportedPayload*>(payload.get());
            if (!list)
                return 0;
            if (!list->succeeded) {
                // The import window the operator opened would stay empty without a word.
                ShowNotice(kImportFailedTextId, kInformationCaptionId);
                return 0;
            }
            // A contact without an id on the network could never be reached there, and one
            // the network lists twice (in two groups) would become two contacts.
            std::set<std::u16string> offered;
            for (const ProxyIMImportedRizerod& contact : list->contacts) {
                const std::u16string id = ForHost(contact.rizerodId);
                if (id.empty() || !offered.insert(id).second)
                    continue;
                const std::u16string group =
                    ForHost(contact.groups.empty() ? std::u16string() : contact.groups.front());
                const std::u16string displayName = ForHost(contact.displayName);
                const std::u16string nickname = ForHost(contact.nickname);
                BuddyInfoRecord record{sizeof(BuddyInfoRecord), m_key.c_str(),    id.c_str(),
                                       displayName.c_str(),     nickname.c_str(), group.c_str()};
                CallHost(u"AddBuddyInfo", 0, reinterpret_cast<std::uintptr_t>(&record));
            }
        } else if (command == kCommandOnStatusImages) {
            if (const auto* images = dynamic_cast<const ProxyIMStatusImagesPayload*>(payload.get()))
                SetStatusStrip(images->bitmap);
        } else if (command == kCommandOnRizerodsSearched) {
            if (const auto* found = dynamic_cast<const ProxyIMFoundPayload*>(payload.get()))
                OnRizerodsSearched(*found);
        } else {
            return 1;
        }
        return 0;
    }

    if (command == u"GetIconIndex") {
        auto* out = reinterpret_cast<std::int32_t*>(data);
        if (!out)
            return 1;
        *out = IconIndex(static_cast<int>(value));
        return 0;
    }
    if (command == u"GetMetaStatus")
        return MetaStatus(static_cast<int>(value));
    if (command == u"GetBitmapIndex") {
        auto* out = reinterpret_cast<std::int32_t*>(data);
        if (!out)
            return 1;
        *out = BitmapIndex(static_cast<int>(value));
        return 0;
    }
    if (command == u"SetNotifyList") {
        const auto* list = reinterpret_cast<const PluginTextList*>(data);
        if (!list || !list->count || !list->texts)
            return 0;
        std::vector<std::u16string> ids;
        for (std::uint32_t i = 0; i < list->count; ++i) {
            if (list->texts[i] && *list->texts[i])
                ids.emplace_back(list->texts[i]);
        }
        if (m_batching)
            m_pendingNotify.insert(m_pendingNotify.end(), ids.begin(), ids.end());
        else if (!ids.empty())
            session.AddBuddyList(m_networkId, ids);
        return 0;
    }
    if (command == u"AddNotify") {
        const std::u16string id = TextOf(value);
        if (!m_batching && !id.empty())
            session.AddBuddyList(m_networkId, {id});
        return 0;
    }
    if (command == u"RemoveNotify") {
        const std::u16string id = TextOf(value);
        if (!id.empty())
            session.RemoveBuddyList(m_networkId, {id});
        return 0;
    }
    if (command == u"SendMessage") {
        const std::u16string recipient = TextOf(value);
        const std::u16string text = TextOf(data);
        if (recipient.empty() || text.empty())
            return 1;
        return session.SendTextMessage(m_networkId, recipient, text) ? 0 : 1;
    }
    if (command == u"SetStatus") {
        m_status = static_cast<int>(value);
        int gatewayStatus = 0;
        int report = PresenceOnline;
        if (m_status == PresenceAway || m_status == PresenceVoice) {
            gatewayStatus = 1;
            report = PresenceAway;
        } else if (m_status == PresenceInvisible) {
            gatewayStatus = 3;
            report = PresenceInvisible;
        }
        const std::u16string text = TextOf(data);
        bool pending = false;
        if (session.ChangeStatus(m_networkId, gatewayStatus, &text, &pending) && !pending)
            ReportState(report);
        return 0;
    }
    if (command == u"Disconnect") {
        session.SignOff(m_networkId);
        ReportState(PresenceOffline);
        m_status = PresenceOffline;
        return 0;
    }
    if (command == u"Connect") {
        m_silent = value != 0;
        m_unreachableBoxDue = !m_silent;
        const auto* params = reinterpret_cast<const ConnectParams*>(data);
        if (!params)
            return 0;
        const std::u16string login = platform::Utf8ToUtf16(params->login ? params->login : "");
        const std::u16string password =
            platform::Utf8ToUtf16(params->password ? params->password : "");
        if (session.SignOn(m_networkId, login, password, 0, m_statusText)) {
            ReportState(PresenceConnecting);
            m_status = PresenceOnline;
        }
        return 0;
    }
    if (command == u"GetLinks") {
        auto* links = reinterpret_cast<ProtocolLinks*>(data);
        if (!links || links->size != sizeof(ProtocolLinks))
            return 1;
        links->first = m_link2.c_str();
        links->second = m_link1.c_str();
        return 0;
    }
    if (command == u"SearchRizerods") {
        const std::u16string text = TextOf(value);
        // The search window asks the two kinds of each search in turn, the one without the
        // flag first: that one starts a new search.
        if (!data)
            session.StartSearch(m_networkId);
        return session.SearchRizerods(m_networkId, data ? 1 : 256, 0, text, text) ? 0 : 1;
    }
    if (command == u"ImportRizerodList") {
        OnImportRizerodList();
        return 0;
    }
    if (command == u"ProtocolHandler") {
        OnProtocolHandler(static_cast<unsigned>(value));
        return 0;
    }
    if (command == u"GetMouseMenu") {
        auto* menu = reinterpret_cast<platform::Menu*>(data);
        if (!menu)
            return 1;
        const auto item = [menu](unsigned id) {
            menu->AppendMenu(platform::MF_STRING, id, LoadResString(id));
        };
        item(MenuOnline);
        item(MenuAway);
        item(MenuInvisible);
        item(MenuDisconnect);
        menu->AppendMenu(platform::MF_SEPARATOR);
        item(MenuStatusDescription);
        menu->AppendMenu(platform::MF_SEPARATOR);
        item(MenuImportContacts);
        item(MenuAccountSettings);
        return 0;
    }
    if (command == u"SetStatusText") {
        SetStatusText(TextOf(data));
        return 0;
    }
    return 1;
}

void InstallProxyIMPluginFactory()
{
    GetPluginManager().SetProxyIMPluginFactory(
        [](std::uint32_t networkId, const std::string& name, int id,
           const std::string& path) -> std::unique_ptr<Plugin> {
            auto plugin = std::make_unique<ProxyIMProtocolPlugin>(static_cast<int>(networkId),
                                                                  platform::Utf8ToUtf16(name));
            plugin->Initialize(id, path);
            return plugin;
        });
}

} // namespace vexlo
