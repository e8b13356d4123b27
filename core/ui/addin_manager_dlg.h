#pragma once

// The "Add-ons Manager": the plug-ins of both Plugins folders with their state ("Enabled",
// "Disabled", "Pending install"), the instant-messaging networks of the gateway, enabling
// and disabling them, updating a plug-in, installing a plug-in library from a file, and
// restarting the program to apply the changes (every change takes effect at the next
// start). One modeless window at a time, kept by the settings object; the plug-in download
// reports its progress to it (NotifyAddinManager). Main thread, but for NotifyAddinManager.

#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "platform/win/message.h"

#include <QTabWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QRadioButton;

namespace vexlo {

class Plugin;
class ReportControl;
class ReportRecord;
class ReportRow;

// WM_ADDIN_PLUGIN_STATUS: wParam the plug-in's name (const char16_t*, zero-terminated),
// lParam a progress code (PluginInstallProgress). Answered 1.
inline constexpr platform::UINT WM_ADDIN_PLUGIN_STATUS = platform::WM_USER + 111;
// WM_ADDIN_PROTOCOLS: wParam 1 with lParam an AddinGatewayFault (the gateway link is down),
// wParam 2 with lParam a const AddinNetworks*, wParam 3 with lParam a
// const AddinNetworkImages*; other values are ignored. Answered 1.
inline constexpr platform::UINT WM_ADDIN_PROTOCOLS = platform::WM_USER + 112;

// Why the gateway link is down: the window says so, as its networks are not listed and the
// networks waiting to be enabled are not enabled.
enum AddinGatewayFault : int {
    kAddinGatewayLost = 0,    // the link ended
    kAddinGatewayRefused = 1, // the gateway refused the program's link
    kAddinNoGateway = 2,      // the server named no gateway for the operator
    // The gateway cannot be reached now: the program keeps trying, and its networks (and
    // those waiting to be enabled) wait for it.
    kAddinGatewayUnreachable = 3,
};

// A network the gateway offers.
struct AddinNetwork
{
    std::uint32_t id = 0;
    std::string name;
};
using AddinNetworks = std::vector<AddinNetwork>;
// A network's status images as the gateway sent them (empty: it has none).
struct AddinNetworkImages
{
    std::uint32_t id = 0;
    std::vector<std::uint8_t> image;
};

// What another thread tells the open add-ons manager about the gateway's networks. It is
// posted (never sent: the gateway's thread may hold locks the main thread waits for) as
// WM_ADDIN_PROTOCOLS with the notice as lParam. Until the manager has handled it the notice
// is kept in a process-wide box, so a manager closed first frees it as well.
struct AddinProtocolNotice
{
    AddinGatewayFault fault = kAddinGatewayLost; // wParam 1
    AddinNetworks networks;                      // wParam 2
    AddinNetworkImages images;                   // wParam 3
};
// Posts the notice (kind 1: the gateway is down; 2: networks; 3: images) to the open
// add-ons manager. False, the notice freed, when none is open. Any thread.
bool PostAddinProtocolNotice(int kind, std::unique_ptr<AddinProtocolNotice> notice);
// Posted notices not handled or freed yet (a diagnostic).
std::size_t CountPendingAddinProtocolNotices();

// Starts the program anew (true when the new process started); the shell installs it.
using RestartStarter = std::function<bool()>;
void SetRestartStarter(RestartStarter starter);
// Starts the program anew and, when it started, closes this one through the main window's
// exit command. False when it could not start. Main thread.
bool RestartApplication();

// What the add-ons manager asks of the gateway, which lives above it: the offered networks
// (answered as WM_ADDIN_PROTOCOLS 2) and a network's status images (answered as 3). The
// shell installs them; empty ones ask nothing.
struct AddinGatewayRequests
{
    std::function<void()> getProtocols;
    std::function<void(std::uint32_t networkId)> getStatusImages;
};
void SetAddinGatewayRequests(AddinGatewayRequests requests);

// The tab control: each tab carries a key (the string id of its caption).
class AddinTabControl final : public QTabWidget
{
    Q_OBJECT

public:
    explicit AddinTabControl(QWidget* parent = nullptr);
    void AddTab(QWidget* page, const QString& caption, int key);
    int GetTabKey(int index) const;
    // The index of the tab with the key; -1 for none.
    int FindTab(int key) const;
};

class AddinManagerDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 547;
    static constexpr int kTabControlId = 684;
    static constexpr int kAddinListId = 844;
    static constexpr int kNetworkListId = 2116;
    static constexpr int kEnabledId = 668;
    static constexpr int kDisabledId = 669;
    static constexpr int kDownloadLinkId = 872;
    static constexpr int kUpdateId = 873;
    static constexpr int kRestartId = 874;
    static constexpr int kAddNewId = 879;
    // Why the gateway's networks are missing or were not enabled; hidden while nothing failed.
    static constexpr int kGatewayNoteId = 2117;
    static constexpr int kAddinTabKey = 34565;
    static constexpr int kNetworkTabKey = 34101;

    explicit AddinManagerDlg(QWidget* parent = nullptr);
    ~AddinManagerDlg() override;

    bool OnInitDialog() override;
    // Selects the tab with the key (the first one when there is none) and resets the
    // settings controls.
    void SelectTabByKey(int key);

    // --- rows ---------------------------------------------------------------------------

    void FillAddinList();
    void AddPluginRow(const std::u16string& name);
    void SetPluginRowNote(const std::u16string& name, const QString& text);
    void SetProtocolRowNote(std::uint32_t id, const QString& text);
    void FillProtocolList(const AddinNetworks& networks);
    // The gateway link is down: the networks waiting to be enabled fail, and the window says
    // why until the gateway lists its networks again.
    void OnGatewayDown(AddinGatewayFault fault);
    // An attempt at the gateway failed and the program keeps trying: the window says so
    // until the gateway lists its networks; the networks waiting to be enabled go on waiting.
    void OnGatewayUnreachable();
    // The text under the tabs saying why the gateway's networks are missing; empty while it
    // is not shown.
    QString GetGatewayNote() const;
    // Adjusts the settings controls to the row of the current tab (null: none).
    void UpdateSelection(ReportRow* row);

    // --- commands -------------------------------------------------------------------------

    void OnEnabled();
    void OnDisabled();
    void OnUpdate();
    // Asks for a file, then InstallPluginFile.
    void OnAddNew();
    // Copies the library into the data folder's Plugins (never over a file there), else
    // stages it in Temp/Plugins for the next start. False, with the error box, when
    // neither worked.
    bool InstallPluginFile(const std::string& path);
    void OnRestart();
    void OnOK();

    // --- messages ---------------------------------------------------------------------------

    void OnPluginStatus(const std::u16string& name, int code);
    void OnProtocolMessage(platform::WPARAM kind, platform::LPARAM data);
    // The window the download thread and the gateway send to.
    platform::HWND GetMessageWindow() const { return m_messageWindow; }

    ReportControl& GetAddinList() const { return *m_addinList; }
    ReportControl& GetNetworkList() const { return *m_networkList; }
    AddinTabControl& GetTabs() const { return *m_tabs; }
    bool IsRestartNeeded() const { return m_restartNeeded; }
    bool IsRestartOnClose() const { return m_restartOnClose; }
    // The plug-in of an add-on row; null when it has none (any more).
    static Plugin* GetRowPlugin(const ReportRecord* record);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool IsAddinTab() const;
    void SetStatusText(ReportRecord* record, int column, const QString& text);
    void NeedRestart();
    // On the add-ons tab: bans or unbans the selected plug-in (none selected: nothing) and
    // answers true; on the networks tab false.
    bool SetSelectedAddinBanned(bool banned);
    // Saves all settings (the banned add-ons among them); a file that could not be written
    // is said over the window. The window may be taken away while that is shown.
    void SaveChoices();
    // The protocol id of the selected network row; 0 when none.
    std::uint32_t GetSelectedNetworkId() const;
    ReportRecord* FindAddinRecord(const std::u16string& name) const;
    // A network row waiting to be enabled that will not be: its status says it failed and
    // its note why (empty: no note).
    void FailPendingNetwork(std::uint32_t id, const QString& reason);
    void UpdateGatewayNote();
    void ForgetPlugin(const std::u16string& name);

    HeaderCtrl m_header;
    AddinTabControl* m_tabs;
    ReportControl* m_addinList;
    ReportControl* m_networkList;
    QRadioButton* m_enabled;
    QRadioButton* m_disabled;
    QPushButton* m_update;
    QPushButton* m_restart;
    QPushButton* m_addNew;
    QLabel* m_link;
    QLabel* m_gatewayNote;
    ReportRecord* m_selectedAddin = nullptr;
    ReportRecord* m_selectedNetwork = nullptr;
    std::map<std::uint32_t, std::string> m_pendingNetworks;
    platform::HWND m_messageWindow = nullptr;
    bool m_restartNeeded = false;
    bool m_restartOnClose = false;
    bool m_closing = false;
    bool m_listsReady = false;
};

// Opens the add-ons manager over the parent on the tab of the key (0: the first), or
// brings the open one to the front; without either add-on right it shows 33211 and opens
// nothing.
void ShowAddinManager(QWidget* parent, int tabKey);
// Sends WM_ADDIN_PLUGIN_STATUS to the open add-ons manager (any thread; the caller waits
// until the main thread handled it). Nothing when none is open.
void NotifyAddinManager(const std::u16string& pluginName, int code);

} // namespace vexlo
