#pragma once

// One outside network the gateway offers, as a protocol plug-in that lives in the program.
// The host sends it protocol commands through its plug-in window; it turns them into gateway
// session calls, and turns the commands the session observer posts ("CommandOn...") into
// host services and protocol states. It keeps no account itself.
//
// Every command runs on the main thread (the plug-in window's); payloads posted with the
// observer's commands are freed here, handled or not.

#include "core/cplugin.h"
#include "core/plugin.h"
#include "imgateway/status_strip.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {

// What a network's plug-in needs of the windows above the gateway. Main thread; the shell
// installs it with the windows. An empty function acts as if the operator cancelled, or as if
// the window were closed.
struct ProxyIMPluginHost
{
    // The status-description editor for the network (its key); true with the new text when
    // the operator confirmed it.
    std::function<bool(const std::u16string& key, std::u16string& text)> editStatusDescription;
    // One person the network found, for the contact store's open search window: row id,
    // properties by field name ("name", "email", "mobile" and the network's key). False when
    // no search window is open.
    std::function<bool(const std::string& network, const std::string& rowId,
                       const std::vector<std::pair<std::string, std::string>>& properties)>
        addSearchResult;
    // The network's search ended: with rows, or its last answer found nobody.
    std::function<void()> searchFinished;
    // The network's search failed, or ended with the sign-on it was sent on: no rows come.
    // unanswered: the gateway left it unanswered, and the network's searches fail so until
    // it is signed on again.
    std::function<void(bool unanswered)> searchFailed;
    // Starts the program anew and closes this one.
    std::function<void()> restartApplication;
};

void SetProxyIMPluginHost(ProxyIMPluginHost host);

struct ProxyIMFoundPayload;

class ProxyIMProtocolPlugin final : public CPlugin, public ProtocolPlugin
{
public:
    // Presence codes of the program used here.
    enum Presence {
        PresenceLoginError = 0,
        PresenceConnectFailed = 1,
        PresenceConnecting = 3,
        PresenceOnline = 5,
        PresenceOffline = 6,
        PresenceAway = 7,
        PresenceVoice = 11,
        PresenceInvisible = 12,
    };

    ProxyIMProtocolPlugin(int networkId, std::u16string networkName);
    ~ProxyIMProtocolPlugin() override;

    // CPlugin::Create with the plug-in's info, and its window made known to the session.
    void Initialize(int id, const std::string& path);

    int OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data) override;
    const PluginInfo* GetPluginInfo() override { return &m_info; }
    void Register() override;
    bool IsProxyIMPlugin() const override { return true; }
    // Signs the network off, leaves the session and the status bar, and unloads.
    void Shutdown() override;

    // Main thread: the gateway's status picture became the network's images.
    void SetStatusStrip(const std::vector<std::uint8_t>& bitmap);
    // A stored status description is applied.
    void SetStatusText(const std::u16string& text);

    // The status menu's commands ("GetMouseMenu" fills a menu with them; the chosen one comes
    // back as "ProtocolHandler").
    enum MenuCommand : unsigned {
        MenuOnline = 34210,
        MenuAway = 213,
        MenuInvisible = 34234,
        MenuDisconnect = 34206,
        MenuStatusDescription = 34229,
        MenuImportContacts = 34207,
        MenuAccountSettings = 34208,
        MenuDisableProtocol = 34219,
    };

    int GetNetworkId() const { return m_networkId; }
    const std::u16string& GetKey() const { return m_key; }
    bool IsConnected() const { return m_connected; }

    static int IconIndex(int presence);
    static int MetaStatus(int gatewayStatus);
    static int BitmapIndex(int flaggedGatewayStatus);

private:
    void ReportState(int presence);
    void RefreshBuddyList(bool onlyWhenNotEmpty);
    void OnError(int code);
    void OnReconnecting();
    // The gateway cannot be reached now; the session keeps trying.
    void OnGatewayUnreachable();
    void OnConnected();
    // A text with the network's name in it.
    std::u16string FormatWithNetwork(std::uint32_t textId) const;
    void ShowNotice(std::uint32_t textId, std::uint32_t captionId);
    // A message box the first time, an information bar after.
    void ShowNoticeText(const std::u16string& text, std::uint32_t captionId);
    // The same, a message box when inBox, else an information bar.
    void ShowNoticeText(const std::u16string& text, std::uint32_t captionId, bool inBox);
    // A message box through the host: the button pressed (6 yes), 0 when none was shown.
    int AskHost(const std::u16string& text, std::uint32_t captionId, std::uint32_t style);
    void OnProtocolHandler(unsigned command);
    void OnImportRizerodList();
    void OnRizerodsSearched(const ProxyIMFoundPayload& found);
    // A text the network sent without a sender: no chat takes it, so it is shown.
    void OnTextWithoutSender(const std::u16string& text);

    int m_networkId;
    std::u16string m_key;
    std::u16string m_networkName;
    std::u16string m_link1;
    std::u16string m_link2;
    bool m_connected = false;
    bool m_batching = false;
    std::u16string m_statusText;
    std::vector<std::u16string> m_pendingNotify;
    int m_status = PresenceOffline;
    bool m_silent = false;
    bool m_noticeShown = false;
    // The operator asked this sign-on: a gateway that cannot be reached is said in a box,
    // once; otherwise (a sign-on at start, or once said) in an information bar.
    bool m_unreachableBoxDue = false;
    StatusStripPixels m_strip;
    PluginInfo m_info{};
    const std::u16string m_product = u"Proxy IM Protocol Plugin";
    const std::u16string m_company = u"Zentravo Software";
    const std::u16string m_copyright = u"Copyright (C) Zentravo Software";
};

// The status picture a network shows until the gateway's has arrived: drawn here, one 16x16
// picture for each bitmap and icon index the plug-in answers (0 to 9).
StatusStripPixels DefaultStatusStrip();

// The factory the plug-in manager calls for each offered network.
void InstallProxyIMPluginFactory();

} // namespace vexlo
