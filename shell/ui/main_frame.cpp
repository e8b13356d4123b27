#include "shell/ui/main_frame.h"
#include "shell/ui/main_frame_moderated.h"

#include "administration/aliases_serializer.h"
#include "administration/rights_manager.h"
#include "administration/text_variables.h"
#include "administration/ui/select_operator_dlg.h"
#include "calendar/calendar_event_store.h"
#include "calendar/ui/calendar_page.h"
#include "calendar/ui/scheduled_event_dlg.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_info_registry.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/chat_frame_window.h"
#include "conversations/ui/history_page.h"
#include "conversations/ui/transfer_dlg.h"
#include "platform/ui/plain_text.h"

#include "contacts/ui/all_field_page.h"
#include "contacts/ui/import_rizerods_dlg.h"
#include "contacts/ui/profile_dlg.h"
#include "contacts/ui/rizerod_dlg.h"
#include "contacts/ui/search_rizerods_dlg.h"
#include "conversations/support_ruzaru.h"
#include "conversations/ui/web_browser_dlg.h"
#include "core/host_window.h"
#include "core/main_frame_messages.h"
#include "core/message_box.h"
#include "core/plugin_manager.h"
#include "core/popup_handler.h"
#include "core/product_info.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/protocol_services.h"
#include "core/service_registry.h"
#include "core/session_frame.h"
#include "core/settings/operator.h"
#include "core/settings/operator_store.h"
#include "core/settings/preferences.h"
#include "core/texts.h"
#include "core/ui/addin_manager_dlg.h"
#include "core/ui/plugin_menus.h"
#include "platform/registry/registry.h"
#include "platform/ui/icons.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/screen_place.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tray.h"
#include "preferences/ui/connection_settings_dlg.h"
#include "preferences/ui/notification_dlg.h"
#include "preferences/ui/preferences_account.h"
#include "preferences/ui/preferences_dlg.h"
#include "preferences/ui/preferences_notifies.h"
#include "server/session_context.h"
#include "server/sign_in_handlers.h"
#include "server/transfer_handler.h"
#include "server/zentravo_plugin.h"
#include "shell/idle_monitor.h"
#include "shell/news.h"
#include "shell/restart.h"
#include "shell/sounds.h"
#include "shell/ui/info_popup.h"
#include "shell/ui/log_frame.h"
#include "shell/ui/notification_services.h"
#include "shell/ui/ribbon_layout.h"
#include "shell/ui/tip_window.h"
#include "shell/ui/tray_popup.h"
#include "telephony/callback_manager.h"
#include "telephony/phone_manager.h"
#include "telephony/ui/callback_control.h"
#include "telephony/ui/phone_dlg.h"
#include "visitors/ui/visitors_dlg.h"
#include "visitors/visitors_manager.h"
#include "core/text_helpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <cstdlib>

namespace vexlo {

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;
using platform::ui::RibbonBar;
using platform::ui::RibbonControl;
using platform::ui::StatusBar;
using platform::ui::StatusPaneKind;
using platform::ui::TrayIcon;

std::atomic<CMainFrame*> g_mainFrame{nullptr};

// Messages the frame answers without a sender in the program.
constexpr UINT WM_UNUSED_ANSWER_ONE = platform::WM_USER + 11;
constexpr UINT WM_UNUSED_ANSWER_ZERO = platform::WM_USER + 16;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_COMMANDHELP = 0x0365;
// The ribbon's "Add-ons Manager".
constexpr int kAddinManagerCommandId = 32941;
constexpr WPARAM SC_CLOSE = 0xF060;

// Images.
constexpr int kImageSecure = 2005;
constexpr int kImageOffline = 2114;
constexpr int kImageConnecting = 2181;

// Texts.
constexpr std::uint32_t kTextOffline = 214;
// "The Windows-domain sign-in failed before ...: %1", after the authorization error's text.
constexpr std::uint32_t kTextDomainSignInFailed = 61475;
constexpr std::uint32_t kTextSecureConnection = 32787;
constexpr std::uint32_t kTextReady = 57345;

// Registry names of the frame's state.
constexpr const char* kCommandBarsKey = kCommandBarsRegistryKey;
constexpr const char* kPlacementKey = "MainFramePlacement";
constexpr const char* kNormalLayoutKey = "NormalLayout";

constexpr int kIndicatorPaneWidth = 95;
constexpr int kStatusBarRightMargin = 6;
constexpr int kStatusPaneMaxWidth = 360;

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

QString ProductName()
{
    return QString::fromStdString(GetProductName());
}

Preferences& Settings()
{
    return GetSessionContext().settings;
}

// Why the link failed, as the status pane says it beside the state: the link's own words, or
// for a failed domain step those words in the current language's sentence.
QString StatusPaneReason(const std::string& detail, bool domainFailure)
{
    if (detail.empty() && !domainFailure)
        return {};
    return QString::fromStdString(domainFailure ? FormatResString(kTextDomainSignInFailed, detail)
                                                : detail);
}

} // namespace

// --- tables --------------------------------------------------------------------------------------

bool IsLinkDownCode(int code)
{
    return code == 1 || code == 3 || code == 4 || code == 6;
}

std::optional<ConnectionStateView> GetConnectionStateView(int code)
{
    ConnectionStateView view;
    switch (code) {
    case 1:
        view.statusTextId = 216;
        view.progressTextId = 216;
        view.trayIconId = kImageConnecting;
        view.ribbonConnecting = true;
        break;
    case 2:
        view.securePane = true;
        view.statusTextId = 20;
        view.progressTextId = 20;
        break;
    case 3:
        view.linkDown = true;
        view.statusTextId = 417;
        view.trayIconId = kImageConnecting;
        view.securePane = false;
        view.ribbonConnecting = true;
        break;
    case 4:
        view.linkDown = true;
        view.progressTextId = 32927;
        view.progressDone = true;
        view.statusTextId = 32927;
        view.trayIconId = kImageOffline;
        view.securePane = false;
        view.ribbonOffline = true;
        break;
    case 5:
        view.progressTextId = 20;
        view.trayIconId = kImageConnecting;
        view.statusTextId = 20;
        break;
    case 6:
        view.progressTextId = 24;
        view.progressDone = true;
        // The link is not coming back by itself: the status says so, not the last status.
        view.statusTextId = 24;
        view.trayIconId = kImageOffline;
        view.ribbonOffline = true;
        break;
    case 9:
        view.progressTextId = 10;
        view.progressDone = true;
        break;
    default:
        return std::nullopt;
    }
    return view;
}

std::uint32_t GetStatusTextId(int status)
{
    switch (status) {
    case kStatusAway:
        return 213;
    case kStatusFreeForChat:
        return 34525;
    case kStatusFreeForCall:
        return 34526;
    case kStatusInvisible:
        return 34234;
    default:
        return 34210;
    }
}

int GetStatusIconId(int status)
{
    switch (status) {
    case kStatusAway:
        return 2029;
    case kStatusFreeForChat:
        return 2036;
    case kStatusFreeForCall:
        return 2113;
    case kStatusInvisible:
        return 2118;
    default:
        return 2112;
    }
}

QString BuildTrayTip(const QString& productName, bool communicator, int visitors,
                     bool showCallbacks, int callbacks, int onlineRizerods)
{
    QString tip = productName;
    // One pass over the pattern: a "%1" or "%2" of the language's caption stays as written.
    const auto line = [&tip](std::uint32_t textId, int count) {
        tip += QStringLiteral("\n%1 (%2)").arg(Text(textId), QString::number(count));
    };
    if (!communicator) {
        line(kViewTabVisitors, visitors);
        if (showCallbacks)
            line(kViewTabCallbacks, callbacks);
    }
    line(kViewTabRizerods, onlineRizerods);
    return tip;
}

bool AreCallbacksOffered()
{
    return GetRightsManager().HasRight("APPLICATION_OBJ_CALLBACK") &&
           GetSessionContext().GetAccountProperty("callback_disabled") != "1";
}

// --- what the signed-in session asks of the frame ------------------------------------------------

class CMainFrame::SessionFrameAdapter final : public SessionFrame
{
public:
    explicit SessionFrameAdapter(CMainFrame& frame) : m_frame(frame) {}

    void UpdateStatusUI(int status) override { m_frame.UpdateStatusUI(status); }
    void ShowLoginDialog() override { m_frame.ShowLoginDialog(&m_frame); }
    void SetLoginProgressText(const std::string& text) override
    {
        m_frame.SetLoginProgressText(QString::fromStdString(text), false);
    }
    void CloseLoginDialog() override { m_frame.DestroyLoginDialog(); }
    void ClosePreferencesWindow() override { ClosePreferencesDlgAsking(); }
    void OnSessionReady() override { m_frame.OnSessionReady(); }
    void ShowInfoPopup(std::unique_ptr<PopupHandler> handler, const std::string& text,
                       const std::string& caption) override
    {
        vexlo::ShowInfoPopup(std::move(handler), text, caption);
    }
    void ShowScheduledEventDlg() override { vexlo::ShowScheduledEventDlg(); }
    void ApplyCommunicatorMode(bool) override
    {
        m_frame.setWindowIcon(platform::ui::LoadIconById(GetProductIcon()));
        m_frame.UpdateTitle();
        m_frame.UpdateTrayTip();
    }
    void RefreshProtocolStatus(std::u16string_view protocol, int state) override
    {
        UpdateProtocolStatusPanes(GetPluginHost(), protocol, state);
    }
    void UpdateTrayTip() override { m_frame.UpdateTrayTip(); }
    void RefreshLogoPanel() override
    {
        if (m_frame.m_compact)
            m_frame.m_compact->ApplyPanels();
    }

private:
    CMainFrame& m_frame;
};

// --- creation ------------------------------------------------------------------------------------

CMainFrame::CMainFrame() : m_router(std::make_unique<platform::ui::CommandRouter>())
{
    setObjectName(QStringLiteral("XTPMainFrame"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    m_hostWindow = std::make_unique<HostWindow>(
        [this](platform::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
            return WindowProc(hwnd, message, wParam, lParam);
        });
    m_trayIcon = std::make_unique<TrayIcon>();
    m_notifications = std::make_unique<NotificationServices>();
    m_sessionFrame = std::make_unique<SessionFrameAdapter>(*this);
    SetSessionFrame(m_sessionFrame.get());
    InstallPreferencesDlg();
    InstallPreferencesAccountPage();
    InstallProfileDlg();
    InstallImportRizerodsDlg();
    InstallAllFieldPage();
    InstallRizerodDlg();
    InstallRizerodHistoryTab();
    InstallRizerodCalendarPage();
    SetPreferencesDlgHost({[this] {
        ResetToolbars();
        return true;
    }});
    InstallPreferencesPages();
    PreferencesPagesHost pagesHost;
    pagesHost.playSound = [](const std::string& path) { return PlaySoundFile(path, false, true); };
    pagesHost.reloadNewsFeeds = [] { ReloadNewsFeeds(); };
    SetPreferencesPagesHost(std::move(pagesHost));
    ChatFrameWindow::Install();
    InstallFileTransferWindows();
    GetTransferFileDialogs().chooseOperatorForFile = SelectOperatorForFile;
    SetChatNotices(
        [](MessagePopupOwner& owner, const std::string& rizerodId, const std::string& protocol,
           const std::string& text) -> MessagePopup* {
            return TrayPopup::NotifyMessage(owner, rizerodId, protocol, text);
        },
        [](const std::string& file) { PlaySoundIfEnabled(file, false); });
    // The contact store tells the online count: the Rizerods tab's caption and the tray tip.
    SetOnlineCountSink([this](int online, int all) {
        m_onlineRizerods = online;
        m_rizerodsCaption =
            QStringLiteral("%1 (%2/%3)")
                .arg(Text(kViewTabRizerods), QString::number(online), QString::number(all));
        if (m_view)
            m_view->SetTabCaption(kViewTabRizerods, *m_rizerodsCaption);
        UpdateTrayTip();
    });
    g_mainFrame = this;
}

CMainFrame::~CMainFrame()
{
    SetOnlineCountSink(nullptr);
    UnregisterModeratedAndSupport();
    if (GetPluginHost().GetItemsFrame() == this)
        GetPluginHost().SetItemsFrame(nullptr);
    RegisterPluginStatusBar(false, nullptr);
    SetPreferencesDlgHost({});
    UninstallPreferencesPages();
    ChatManager::Instance().CloseAllChatWindows();
    SetChatFrameFactory(nullptr);
    UninstallFileTransferWindows();
    SetChatNotices({}, {});
    CMainFrame* expected = this;
    g_mainFrame.compare_exchange_strong(expected, nullptr);
    if (GetSessionFrame() == m_sessionFrame.get())
        SetSessionFrame(nullptr);
    if (GetMainFrameInterface() == this)
        SetMainFrameInterface(nullptr);
    m_loginDialog.reset();
    m_compact.reset();
    m_trayIcon.reset();
    m_notifications.reset();
    m_hostWindow.reset();
}

CMainFrame* GetMainFrame()
{
    return g_mainFrame.load();
}

bool CMainFrame::OnCreate()
{
    RegisterMainFrameMenus();
    setWindowIcon(platform::ui::LoadIconById(GetProductIcon()));

    // The view area; the main view comes into it with the frame's other parts.
    m_viewArea = new QWidget(this);
    m_viewArea->setObjectName(QStringLiteral("view_area"));
    auto* viewLayout = new QVBoxLayout(m_viewArea);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_viewArea);

    // The compact window, hidden; made when first needed (DeferredCompactWindow).
    if (const CompactWindowFactory& factory = GetCompactWindowFactory()) {
        m_compact = std::make_unique<DeferredCompactWindow>(
            [this, factory] { return factory(*this); },
            [this](CompactWindow& window) { ApplyCompactAppearance(window); });
    }

    RegisterCommandImages();
    GetPluginHost().SetItemsFrame(this);
    RegisterCommands();
    // The layout the operator left the frame's bars in.
    const std::vector<std::uint8_t> state =
        Settings().GetRegistry().GetBinary(kCommandBarsKey, "State");
    if (!state.empty())
        restoreState(QByteArray(reinterpret_cast<const char*>(state.data()),
                                static_cast<qsizetype>(state.size())));
    ApplyStoredAppearance();
    UpdateTitle();
    ActivateFrame();
    return true;
}

void CMainFrame::MakeParts()
{
    if (m_partsMade)
        return;
    // Set first: what the parts' making calls may ask for them again.
    m_partsMade = true;

    // The main view, or an empty view area without one.
    if (const MainViewFactory& factory = GetMainViewFactory()) {
        m_view = factory(*this);
        if (m_view)
            m_viewArea->layout()->addWidget(m_view->GetWidget());
        else
            LogColor(kLogRed, "%s", "The main view could not be created.");
    }

    m_statusBar = new StatusBar(this);
    // Without a size grip the last pane would end on the window's edge, its frame cut off.
    m_statusBar->setContentsMargins(0, 0, kStatusBarRightMargin, 0);
    m_statusBar->AddPane(kStatusPaneStatus, StatusPaneKind::Text);
    if (m_languageChanged)
        m_statusBar->SetPaneText(platform::ui::kMessagePaneId, Text(kTextReady));
    setStatusBar(m_statusBar);
    m_statusBar->show();
    RegisterPluginStatusBar(false, m_statusBar);
    if (m_statusPanesCreated) {
        AddStatusPanes();
        // The protocols' panes show the state each protocol is in now.
        RefreshPluginItems();
    }

    CreateCommandBars();
    ApplyThemeToParts();
    // The status button as the frame last set it, over the ribbon's first "Status".
    const std::optional<std::pair<int, QString>> statusButton = m_statusButton;
    FillRibbon();
    if (statusButton)
        SetStatusButton(statusButton->first, statusButton->second);
    if (m_view) {
        if (m_rizerodsCaption)
            m_view->SetTabCaption(kViewTabRizerods, *m_rizerodsCaption);
        UpdateViewTabs();
    }
}

void CMainFrame::RegisterCommands()
{
    using platform::ui::CmdUI;
    platform::ui::CommandRouter& router = *m_router;
    const auto always = [](CmdUI& ui) { ui.Enable(true); };
    router.SetUpdateRule(kCmdDiagnostics, always);
    // Plug-in items whose ids fall here are never disabled by the framework.
    router.SetRangeUpdateRule(50000, 51000, always);

    router.SetHandler(kShowCommandId, [this] { ShowMainWindowOrLogin(true); });
    router.SetHandler(kExitCommandIdMainFrame, [this] {
        m_exiting = true;
        // Posted, not sent: Exit is chosen from a menu (the File button's, the tray's) whose
        // own code still runs after the command returns, and the close destroys the windows
        // that own those menus.
        platform::PostMessage(GetSafeHwnd(), platform::WM_CLOSE, 0, 0);
    });
    const auto toggleCompact = [this] {
        SetLiteMode(!Settings().GetBoolSetting("LiteMode"), true);
    };
    router.SetHandler(kCompactModeCommandId, toggleCompact);
    router.SetHandler(kFullscreenCommandId, toggleCompact);
    router.SetHandler(kSignInCommandId, [this] { ShowLoginDialog(this); });
    router.SetHandler(kSignOutCommandId, [this] { SignOut(); });
    // Signing in again while signed in would do nothing: the login dialog is not offered.
    router.SetUpdateRule(kSignInCommandId, [this](CmdUI& ui) {
        const SessionContext& session = GetSessionContext();
        ui.Enable(!(m_neverShown && m_loginDialog) && !(session.signedIn && !session.signedOut));
    });
    router.SetHandler(kTopMostCommandId, [this] {
        const bool topMost = !Settings().GetBoolSetting("TopMost");
        Settings().SetIntSetting("TopMost", topMost ? 1 : 0, true);
        SetTopMost(topMost);
    });
    router.SetUpdateRule(kTopMostCommandId, [](CmdUI& ui) {
        ui.SetCheck(Settings().GetBoolSetting("TopMost") ? 1 : 0);
    });
    // The add-ons manager, for operators with either add-on right.
    router.SetHandler(kAddinManagerCommandId, [this] { ShowAddinManager(this, 0); });
    router.SetUpdateRule(kAddinManagerCommandId, [](CmdUI& ui) {
        ui.Enable(GetRightsManager().HasRight("APPLICATION_OBJ_PLUGIN_MANAGER") ||
                  GetRightsManager().HasRight("APPLICATION_OBJ_PROTOCOLS_MANAGER"));
    });
    SetRestartStarter([] { return StartRestartProcess() != 0; });
    // Offered to the chat frames first; when none takes it, the contact search.
    router.SetHandler(32962, [this] {
        if (!ChatManager::Instance().ForwardCommand(32962))
            ShowSearchRizerodsDialog(this);
    });
    RegisterFrameCommands();
}

void RegisterCommandImages()
{
    struct Pair
    {
        int command;
        int image;
    };
    static constexpr Pair kPairs[] = {
        {34494, 2119}, {34493, 2012}, {32883, 2112}, {32779, 2028}, {35201, 2028}, {35075, 2177},
        {32887, 2009}, {34534, 3001}, {32864, 3001}, {32962, 3002}, {32866, 3003}, {34613, 3004},
        {34614, 3005}, {35547, 2119}, {35110, 2119}, {32872, 3006}, {34955, 3007}, {34610, 3007},
        {32827, 3008}, {32868, 3009}, {34645, 3010}, {35455, 3011}, {32784, 3011}, {34278, 3012},
        {35368, 3013}, {35369, 3014}, {35370, 3015}, {34515, 3016}, {32783, 3017}, {32785, 3018},
        {35421, 2012}, {35422, 2012}, {34513, 3021}, {34498, 2119}, {34394, 3019}, {34504, 3020},
        {34418, 3021}, {34422, 3022}, {34414, 3023}, {34415, 3024}, {34416, 3025}, {34417, 3026},
        {34933, 3027}, {35315, 3028}, {35330, 3029}, {35337, 3030}, {34926, 3031}, {35310, 3032},
        {34247, 3033}, {35405, 3034}, {32941, 3035}, {57670, 3036}, {32820, 3036}, {32964, 2177},
        {35213, 3037}, {35179, 3038}, {32786, 3039}, {34213, 3040}, {57664, 3041}, {33212, 3049},
        {34023, 3042}, {34024, 3043}, {34025, 3044}, {34026, 3045}, {34027, 3046}, {32788, 3047},
        {34224, 2112}, {34221, 2036}, {34222, 2113}, {32780, 2029}, {34233, 2118}, {34523, 2114},
    };
    for (const Pair& pair : kPairs)
        platform::ui::RegisterCommandImage(pair.command, pair.image);
}

void CMainFrame::CreateCommandBars()
{
    m_ribbon = new RibbonBar(*m_router, this);
    setMenuWidget(m_ribbon);
    CreateRibbonTabs(*m_ribbon);
    m_ribbon->SetQuickAccessBelow(Settings().GetBoolSetting("QuickAccessBelowRibbon"));
    m_ribbon->SetMinimized(Settings().GetBoolSetting("MinimizeRibbon"));
    connect(m_ribbon, &RibbonBar::tabChanged, this, &CMainFrame::OnRibbonTabChanged);
}

void CMainFrame::FillRibbon()
{
    if (!m_ribbon)
        return;
    vexlo::FillRibbon(*m_ribbon, RibbonConditions::FromSession());
    ShowLiveStatusButton();
    AddPluginRibbonButtons();
}

void CMainFrame::AddPluginRibbonButtons()
{
    // The plug-ins' buttons, in groups of their own on the tab of the "Add-ons" group; a
    // button already there is not added again.
    if (platform::ui::RibbonTab* tab = m_ribbon ? m_ribbon->FindTab(kRibbonTabAdvanced) : nullptr) {
        AddPluginToolbarButtons(GetPluginHost(), *tab, *m_router);
        m_ribbon->UpdateControls();
        m_ribbon->RecalcLayout();
    }
}

// --- the message window --------------------------------------------------------------------------

platform::HWND CMainFrame::GetSafeHwnd() const
{
    return m_hostWindow ? m_hostWindow->GetHwnd() : nullptr;
}

LRESULT CMainFrame::WindowProc(platform::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_APP_STARTED:
        return OnStarted();
    case platform::WM_COPYDATA:
        return OnCopyData(reinterpret_cast<const platform::COPYDATASTRUCT*>(lParam));
    case platform::WM_COMMAND:
        m_router->Execute(static_cast<int>(wParam & 0xFFFF));
        return 0;
    case platform::WM_CLOSE:
        OnClose();
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            OnSysCommandClose();
            return 0;
        }
        break;
    case platform::WM_TIMER:
        return 0;
    case WM_COMMANDHELP:
        GetSessionContext().OpenManual();
        return 1;
    case WM_TRAY_NOTIFY:
        OnTrayNotify(static_cast<UINT>(lParam));
        return 1;
    case WM_UNUSED_ANSWER_ONE:
        return 1;
    case WM_UNUSED_ANSWER_ZERO:
        return 0;
    case WM_OPERATOR_ADDED: {
        // The login comes as a malloc()ed text, freed here whatever happens to it.
        std::unique_ptr<char, decltype(&std::free)> login(reinterpret_cast<char*>(lParam),
                                                          &std::free);
        if (login)
            GetRizerodStore().OnOperatorAdded(wParam == 1, login.get());
        if (RizerodStoreNotices* notices = GetRizerodStoreNotices(); notices && login)
            notices->OnOperatorAdded(wParam == 1, login.get());
        return 1;
    }
    case WM_PHONE_EVENT: {
        std::unique_ptr<PhoneEventRecord> record = TakeRecord<PhoneEventRecord>(lParam);
        GetPhoneManager().HandlePhoneEvent(static_cast<int>(wParam), record.get());
        return 1;
    }
    case WM_AVATAR_READY: {
        std::unique_ptr<std::string> id = TakeRecord<std::string>(wParam);
        if (!id)
            return 0;
        GetRizerodStore().RefreshAvatar(*id);
        if (RizerodStoreNotices* notices = GetRizerodStoreNotices())
            notices->RefreshAvatar(*id);
        return 0;
    }
    case WM_IM_PROPERTY: {
        std::unique_ptr<ImPropertyRecord> record = TakeRecord<ImPropertyRecord>(lParam);
        if (record && record->found && record->networkId == ProtocolIdFromKey("VEXLO")) {
            PhoneManager& phone = GetPhoneManager();
            if (record->name == "VEXLO_SIP_DOMAIN")
                phone.SetInternalSipDomain(record->value);
            else if (record->name == "VEXLO_SIP_PROXY")
                phone.SetInternalSipProxy(record->value);
            else if (record->name == "VEXLO_SIP_PASSWORD")
                phone.SetInternalSipPassword(record->value);
        } else if (record && record->networkId == ProtocolIdFromKey("VEXLO")) {
            // Not found, or the question ended with the gateway's link: the phone waiting
            // for its account says so rather than staying not ready without a word.
            GetPhoneManager().OnInternalSipPropertyMissing();
        }
        return 1;
    }
    default:
        break;
    }
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

// --- MainFrameInterface --------------------------------------------------------------------------

void CMainFrame::SetPendingRemoteCommand(std::string command)
{
    m_pendingRemoteCommand = std::move(command);
}

void CMainFrame::CreateStatusPanes()
{
    if (m_statusPanesCreated)
        return;
    m_statusPanesCreated = true;
    // A status bar made later makes its panes then.
    if (m_statusBar)
        AddStatusPanes();
    if (m_compact)
        m_compact->InitStatusPanes();
    // The plug-ins are loaded now: their buttons join the ribbon, which is filled already.
    AddPluginRibbonButtons();
}

void CMainFrame::AddStatusPanes()
{
    m_statusBar->AddPane(kStatusPaneIndicator, StatusPaneKind::Indicator, kIndicatorPaneWidth);
    // Browser pages show their load progress in the indicator.
    WebBrowserDlg::SetProgressSink(
        [bar = QPointer<platform::ui::StatusBar>(m_statusBar)](int percent) {
            if (bar)
                bar->SetIndicatorPosition(kStatusPaneIndicator, percent);
        });
    m_statusBar->AddPane(kStatusPaneSecure, StatusPaneKind::Icon);
    m_statusBar->SetPaneIcon(kStatusPaneSecure, platform::ui::LoadIconById(kImageSecure));
    m_statusBar->SetPaneTooltip(kStatusPaneSecure, Text(kTextSecureConnection));
    m_statusBar->SetPaneVisible(kStatusPaneSecure, false);
    AddProtocolStatusPanes(GetPluginHost(), *m_statusBar, false);
}

void CMainFrame::RefreshProtocolStatusPanes()
{
    RefreshPluginItems();
}

void CMainFrame::RefreshPluginItems()
{
    PluginHost& host = GetPluginHost();
    if (m_statusBar)
        AddProtocolStatusPanes(host, *m_statusBar, false);
    if (m_compact) {
        if (platform::ui::StatusBar* compactBar = GetPluginStatusBar(true))
            AddProtocolStatusPanes(host, *compactBar, true);
    }
    for (const std::u16string& name : GetPluginManager().GetPluginNames(PLUGIN_KIND_PROTOCOL)) {
        if (ProtocolPlugin* plugin = FindProtocolPlugin(name))
            UpdateProtocolStatusPanes(host, name, plugin->GetState());
    }
}

void CMainFrame::UpdatePluginControl(unsigned key)
{
    vexlo::UpdatePluginControl(GetPluginHost(), m_ribbon, key);
}

void CMainFrame::RemoveStatusPanes(unsigned key)
{
    RemoveProtocolStatusPanes(key);
}

void CMainFrame::ApplyNormalLayout(platform::Registry& registry, bool loading)
{
    if (loading) {
        const std::vector<std::uint8_t> state = registry.GetBinary(kNormalLayoutKey, "State");
        if (!state.empty())
            restoreState(QByteArray(reinterpret_cast<const char*>(state.data()),
                                    static_cast<qsizetype>(state.size())));
        return;
    }
    const QByteArray state = saveState();
    registry.SetBinary(kNormalLayoutKey, "State",
                       std::vector<std::uint8_t>(state.begin(), state.end()));
}

void CMainFrame::SaveListLayouts()
{
    if (m_view)
        m_view->SaveListLayouts();
}

// --- status and title ----------------------------------------------------------------------------

void CMainFrame::UpdateStatusUI(int status)
{
    // The idle monitor starts with the first status shown and follows every change.
    GetIdleMonitor().Update();
    const QString text = Text(GetStatusTextId(status));
    const int iconId = GetStatusIconId(status);
    if (GetSessionContext().sessionReady) {
        // A ready session shows the frame or the compact window: the parts are there.
        MakeParts();
        const bool offline = (status >= 0 && status <= 4) || status == kStatusOffline;
        m_statusPaneSource = {offline ? kTextOffline : GetStatusTextId(status), {}, false, false};
        ShowStatusPaneText();
        if (m_trayIcon)
            m_trayIcon->SetIcon(iconId);
    }
    SetStatusButton(iconId, text);
    if (m_compact)
        m_compact->UpdateStatus(status);
    // The server protocol's panes show the operator's status while signed in.
    if (GetSessionContext().signedIn && !GetSessionContext().signedOut)
        UpdateProtocolStatusPanes(GetPluginHost(), kHostSenderName, status);
}

void CMainFrame::SetStatusButton(int iconId, const QString& caption)
{
    m_statusButton = std::pair{iconId, caption};
    if (!m_ribbon)
        return;
    platform::ui::RibbonTab* general = m_ribbon->FindTab(kRibbonTabGeneral);
    if (!general || general->GetGroups().empty())
        return;
    if (RibbonControl* button = general->GetGroups().front()->FindControl(kStatusCommandId)) {
        platform::ui::RegisterCommandImage(kStatusCommandId, iconId);
        button->SetIcon(platform::ui::LoadIconById(iconId));
        button->SetCaption(caption);
        m_ribbon->RecalcLayout();
    }
}

void CMainFrame::ShowLiveStatusButton()
{
    const SessionContext& session = GetSessionContext();
    if (session.sessionReady) {
        SetStatusButton(GetStatusIconId(session.status), Text(GetStatusTextId(session.status)));
        return;
    }
    const std::optional<ConnectionStateView> view = GetConnectionStateView(m_connectionCode);
    if (!view)
        return;
    if (view->ribbonOffline)
        SetStatusButton(kImageOffline, Text(kTextOffline));
    else if (view->ribbonConnecting)
        SetStatusButton(kImageConnecting, Text(view->statusTextId));
}

void CMainFrame::UpdateTitle(const std::string* contactId)
{
    const QString product = ProductName();
    if (contactId) {
        const QString name =
            QString::fromStdString(IsolateText(GetRizerodStore().GetDisplayName(*contactId)));
        platform::ui::SetPlainWindowTitle(this, QStringLiteral("%1 - %2").arg(name, product));
    } else {
        platform::ui::SetPlainWindowTitle(this, product);
    }
    if (m_compact)
        m_compact->SetTitle(product);
}

// --- showing the windows -------------------------------------------------------------------------

void CMainFrame::SetTopMost(bool topMost)
{
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    if (wasVisible)
        show();
}

void CMainFrame::ShowMainWindow(bool show, bool writeThrough)
{
    if (!show) {
        hide();
        return;
    }
    if (m_neverShown) {
        m_firstShowing = true;
        const std::vector<std::uint8_t> placement =
            Settings().GetRegistry().GetBinary(kPlacementKey, "Geometry");
        if (placement.empty() ||
            !restoreGeometry(QByteArray(reinterpret_cast<const char*>(placement.data()),
                                        static_cast<qsizetype>(placement.size())))) {
            showMaximized();
        } else {
            this->show();
            // Qt brings back only a frame wholly off its screen, and keeps its size: one stored
            // on a larger or removed display would open with its title bar out of reach.
            platform::ui::KeepOnScreen(*this);
        }
        m_firstShowing = false;
        m_neverShown = false;
    } else {
        if (!isMaximized())
            RuzaruIfOffScreen(this);
        if (isMinimized())
            showNormal();
        else
            this->show();
        // Centred on the screens, a frame left on a larger display that is gone, or before the
        // resolution went down, is still larger than the screen: its title bar would lie
        // beyond the screen's edges.
        platform::ui::KeepOnScreen(*this);
    }
    const bool topMost = Settings().GetBoolSetting("TopMost");
    Settings().SetIntSetting("TopMost", topMost ? 1 : 0, writeThrough);
    SetTopMost(topMost);
}

void CMainFrame::SetLiteMode(bool compact, bool writeThrough)
{
    if (!GetRightsManager().HasRight("APPLICATION_OBJ_COMPACT_MODE"))
        compact = false;
    Settings().SetIntSetting("LiteMode", compact ? 1 : 0, writeThrough);
    const bool frameAway = isHidden() || isMinimized();
    if (!m_neverShown && frameAway && !(m_compact && m_compact->IsVisible()))
        return;
    if (m_compact)
        m_compact->Show(compact);
    ShowMainWindow(!compact || !m_compact, writeThrough);
}

void CMainFrame::ShowMainWindowOrLogin(bool show)
{
    const SessionContext& session = GetSessionContext();
    if (m_neverSignedIn || session.signedOut) {
        if (m_loginDialog)
            m_loginDialog->BringToForeground();
        else
            ShowLoginDialog(nullptr);
        return;
    }
    if (Settings().GetBoolSetting("LiteMode") && m_compact) {
        m_compact->Show(show);
        if (show) {
            hide();
            m_compact->BringToForeground();
        }
        return;
    }
    ShowMainWindow(show, true);
    if (show) {
        if (m_compact)
            m_compact->Show(false);
        raise();
        activateWindow();
    }
}

void CMainFrame::ShowLoginDialog(QWidget* parent)
{
    if (m_loginDialog) {
        m_loginDialog->BringToForeground();
        return;
    }
    const SessionContext& session = GetSessionContext();
    if (session.signedIn && !session.signedOut)
        return;
    const LoginDialogFactory& factory = GetLoginDialogFactory();
    if (!factory)
        return;
    OperatorStore& store = GetOperatorStore();
    std::string profileId = store.GetDefaultId();
    if (!profileId.empty() && !store.Find(profileId))
        profileId.clear();
    m_loginDialog = factory(*this, parent, profileId);
    if (m_loginDialog)
        m_loginDialog->Show();
}

void CMainFrame::DestroyLoginDialog()
{
    m_loginDialog.reset();
}

void CMainFrame::RuzaruIfOffScreen(QWidget* window)
{
    if (!window || window->isMaximized())
        return;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    const QRect virtualScreen = primary->virtualGeometry();
    const QRect frame = window->frameGeometry();
    if (frame.left() < virtualScreen.left() || frame.top() < virtualScreen.top() ||
        frame.right() > virtualScreen.right() || frame.bottom() > virtualScreen.bottom()) {
        QRect centred = frame;
        centred.moveCenter(virtualScreen.center());
        window->move(centred.topLeft());
    }
}

void CMainFrame::setVisible(bool visible)
{
    // Until its first show nothing but ShowMainWindow shows the frame.
    if (visible && m_neverShown && !m_firstShowing)
        return;
    // The ribbon, the status bar and the view are made with the frame's first show.
    if (visible)
        MakeParts();
    QMainWindow::setVisible(visible);
}

void CMainFrame::ActivateFrame()
{
    const std::vector<std::uint8_t> placement =
        Settings().GetRegistry().GetBinary(kPlacementKey, "Geometry");
    if (!placement.empty() &&
        restoreGeometry(QByteArray(reinterpret_cast<const char*>(placement.data()),
                                   static_cast<qsizetype>(placement.size()))))
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const int marginX = area.width() * 12 / 100;
    const int marginY = area.height() * 10 / 100;
    setGeometry(area.adjusted(marginX, marginY, -marginX, -marginY));
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    event->ignore();
    OnSysCommandClose();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The end of the desktop session reaches the application as a quit request (the session
    // manager's "die"). Left to the toolkit it would close the windows, which the frame's
    // close box only hides, and end the loop without the close sequence: the settings, the
    // layout and what the plug-ins save at their unload would be lost. Like a termination
    // signal, it becomes the exit command. Once the close has begun the request goes on,
    // so a question the close asks does not hold the session's end.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_closed) {
        platform::PostMessage(GetSafeHwnd(), platform::WM_COMMAND, kExitCommandIdMainFrame, 0);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::OnSysCommandClose()
{
    // Without a notification area a hidden window could not be brought back: the close box
    // minimises instead.
    const bool tray = IsSystemTrayAvailable();
    if (Settings().GetBoolSetting("LiteMode") && m_compact) {
        if (tray)
            m_compact->Show(false);
        else
            m_compact->GetWidget()->showMinimized();
        return;
    }
    if (tray)
        hide();
    else
        showMinimized();
}

// --- the tray ------------------------------------------------------------------------------------

bool CMainFrame::HasTrayIcon() const
{
    return m_trayIcon && m_trayIcon->IsCreated();
}

void CMainFrame::UpdateTrayTip()
{
    if (!HasTrayIcon())
        return;
    const bool communicator = GetSessionContext().communicatorMode;
    RizerodStoreNotices* notices = GetRizerodStoreNotices();
    m_trayIcon->SetTooltip(
        BuildTrayTip(ProductName(), communicator, VisitorsManager::Instance().GetVisitorCount(),
                     AreCallbacksOffered(), GetCallbackManager().GetCount(),
                     notices ? notices->GetOnlineRizerodCount() : m_onlineRizerods));
}

// --- start, events and connection state ----------------------------------------------------------

LRESULT CMainFrame::OnStarted()
{
    if (!m_eventsSubscribed) {
        m_eventsSubscribed = true;
        // The bus keeps its subscribers for ever: they reach whichever frame runs then.
        SubscribeEvent(u"PreferencesChanged", [](WPARAM, LPARAM) -> LRESULT {
            if (CMainFrame* frame = GetMainFrame())
                frame->OnPreferencesChanged();
            return 1;
        });
        SubscribeEvent(u"LanguageChanged", [](WPARAM, LPARAM) -> LRESULT {
            if (CMainFrame* frame = GetMainFrame())
                frame->OnLanguageChanged();
            return 1;
        });
        SubscribeEvent(u"OnEvent", [](WPARAM code, LPARAM) -> LRESULT {
            if (CMainFrame* frame = GetMainFrame())
                frame->OnProtocolEvent(static_cast<int>(code));
            return 1;
        });
    }
    m_trayIcon->Create(ProductName(), kImageOffline, [this](UINT mouseMessage, const QPoint&) {
        platform::PostMessage(GetSafeHwnd(), WM_TRAY_NOTIFY, 0, static_cast<LPARAM>(mouseMessage));
    });

    OperatorStore& store = GetOperatorStore();
    const std::string& defaultId = store.GetDefaultId();
    ResourceRef<Operator> profile =
        defaultId.empty() ? ResourceRef<Operator>() : store.Find(defaultId);
    if (Settings().GetBoolSetting("AutoLogin") && profile && !profile->GetPassword().empty()) {
        // An unusable port or an IPv6 address would bring only refused attempts, retried for
        // ever, that never name the address: the login dialog opens instead and says which
        // one to correct.
        if (const std::string unusable = profile->GetUnusableAddress(); !unusable.empty()) {
            ShowLoginDialog(this);
            QWidget* owner = m_loginDialog ? m_loginDialog->GetWidget() : this;
            ShowMessageBox(FormatResString(AddressRefusedTextId(unusable), IsolateText(unusable)),
                           MB_OK, owner, kInformationHeadingId, true);
            return 1;
        }
        AssignOperatorRef(profile.Get(), store);
        // Without a notification area the operator would see nothing of this sign-in: the
        // login dialog shows its progress.
        if (!IsSystemTrayAvailable()) {
            ShowLoginDialog(this);
            if (m_loginDialog)
                m_loginDialog->StartProgress();
        }
        GetSessionContext().SignIn(false, true);
        return 1;
    }
    ShowLoginDialog(this);
    return 1;
}

void CMainFrame::OnProtocolEvent(int code)
{
    // Before anything of the new link is handled (the login goes out right after).
    if (code == 2)
        EndOtherOperatorsSession();
    SessionContext& session = GetSessionContext();
    ChatManager::Instance().OnProtocolState(code);
    OnConnectionState(code);
    if (code == 5 && session.signedOut && m_view)
        m_view->RemoveAllWebPanels();
    // The questions of an ended session cannot be answered any more.
    if (code == 4 || (code == 5 && session.signedOut))
        InfoPopup::DiscardSessionPopups();
    // Without the link no status reaches the server: an away the monitor set now would
    // only be a local one, and the status it would later restore stale. It rests until the
    // link is back.
    if (IsLinkDownCode(code) || code == 5)
        GetIdleMonitor().Update();
    VisitorsManager& visitors = VisitorsManager::Instance();
    if (IsLinkDownCode(code)) {
        visitors.SetLinkUp(false);
        AbstractList::SetServerLinkLive(false);
    } else if (code == 2) {
        visitors.SetLinkUp(true);
        visitors.Clear();
    } else if (code == 5) {
        AbstractList::SetServerLinkLive(true);
    }
    if (code == 5) {
        SupportRuzaru& support = SupportRuzaru::Instance();
        support.Clear();
        support.UpdateViewTitle(0);
        support.MarkForReload();
        GetCallbackManager().Clear();
    }
    UpdateTrayTip();
}

void CMainFrame::ShowStatusPaneText()
{
    const StatusPaneSource& source = m_statusPaneSource;
    if (!m_statusBar || source.textId == 0)
        return;
    QString status = Text(source.textId);
    const QString reason = StatusPaneReason(source.detail, source.domainFailure);
    if (!reason.isEmpty())
        status += QStringLiteral(" (%1)").arg(reason);
    // A long reason (OpenSSL's words) is shortened in the pane, which must stay inside the
    // window; its tooltip keeps all of it.
    m_statusBar->SetPaneText(kStatusPaneStatus, m_statusBar->fontMetrics().elidedText(
                                                    status, Qt::ElideRight, kStatusPaneMaxWidth));
    if (source.fromLinkState)
        m_statusBar->SetPaneTooltip(kStatusPaneStatus, reason.isEmpty() ? QString() : status);
}

void CMainFrame::SetSecurePaneVisible(bool visible)
{
    if (m_statusBar)
        m_statusBar->SetPaneVisible(kStatusPaneSecure, visible);
    if (m_compact)
        m_compact->ShowSslPane(visible);
}

void CMainFrame::OnConnectionState(int code)
{
    // A sign-in has begun: the frame's parts and the view's pages are made before what they
    // show arrives over the link.
    MakeParts();
    if (m_view)
        m_view->MakePages();
    if (m_compact)
        m_compact->OnConnectionState(code);
    const std::optional<ConnectionStateView> view = GetConnectionStateView(code);
    if (!view)
        return;
    m_connectionCode = code;
    if (view->securePane && *view->securePane)
        SetSecurePaneVisible(true);
    // Why the link failed or went down, as the link saw it: a second line of the progress,
    // beside the status text.
    std::string detail;
    bool domainFailure = false;
    if (code == 3 || code == 4 || code == 6) {
        if (const ZentravoPlugin* plugin = GetZentravoPlugin())
            detail = DescribeLinkFailure(plugin->GetLastLinkFailure());
    } else if (code == 9) {
        // A failed domain step is no wrong password: the line after the text says what failed.
        const KerberosFailure& failure = GetSessionContext().domainSignInFailure;
        if (failure.kind != KerberosFailure::Kind::None) {
            detail = DescribeKerberosFailure(failure);
            domainFailure = true;
        }
    }
    const QString reason = StatusPaneReason(detail, domainFailure);
    // A sign-in that ends for good must say why where the operator looks. The automatic
    // sign-in at start and a status chosen from the tray while signed out have no login
    // dialog, and the frame stays hidden until a session is ready; a login refused on the way
    // back of a lost link leaves only "Disconnected" in the status pane. The login dialog
    // opens to say it, ready for what needs changing (the password, the server, the proxy).
    // A link ended on request has no reason, and opens nothing.
    const bool endedForGood = code == 6 || code == 9 || (code == 4 && !reason.isEmpty());
    if (endedForGood && !m_loginDialog && (code == 9 || GetSessionContext().signedOut)) {
        ShowLoginDialog(this);
        // Only a dialog that is signing in shows the progress text below.
        if (m_loginDialog)
            m_loginDialog->StartProgress();
    }
    if (view->progressTextId) {
        QString progress = Text(view->progressTextId);
        if (!reason.isEmpty())
            progress += QLatin1Char('\n') + reason;
        SetLoginProgressText(progress, view->progressDone);
    } else if (code == 3 && !reason.isEmpty()) {
        // Reconnecting: still busy, but the dialog says why the last attempt failed.
        SetLoginProgressText(Text(view->statusTextId) + QLatin1Char('\n') + reason, false);
    }
    if (view->statusTextId) {
        m_statusPaneSource = {view->statusTextId, detail, domainFailure, true};
        ShowStatusPaneText();
    }
    if (view->trayIconId)
        m_trayIcon->SetIcon(view->trayIconId);
    if (view->securePane && !*view->securePane)
        SetSecurePaneVisible(false);
    if (view->ribbonOffline)
        SetStatusButton(kImageOffline, Text(kTextOffline));
    else if (view->ribbonConnecting)
        SetStatusButton(kImageConnecting, Text(view->statusTextId));
    if (code == 5) {
        m_neverSignedIn = false;
        if (GetOperatorStore().GetCurrent()) {
            GetProgramFolder(kXmlFolder);
            GetProgramFolder(kAccountXmlFolder);
            GetProgramFolder(kLoginXmlFolder);
            // The aliases of the account signed in to: its folder, its server copy.
            if (!m_aliases)
                m_aliases = std::make_unique<AliasesSerializer>();
            m_aliases->SetFileName("alias.xml");
            m_aliases->Load();
        }
    }
}

void CMainFrame::SetLoginProgressText(const QString& text, bool done)
{
    if (m_loginDialog)
        m_loginDialog->SetProgressText(text, done);
}

void CMainFrame::OnPreferencesChanged()
{
    ApplySettings();
    SetLiteMode(Settings().GetBoolSetting("LiteMode"), false);
    // The preferences window also switches the large chat font.
    ChatManager::Instance().ApplyChatFontToAll();
}

void CMainFrame::ApplySettings()
{
    SessionContext& session = GetSessionContext();
    Preferences& settings = Settings();
    if (Operator* profile = GetOperatorStore().GetCurrent()) {
        int status = profile->m_status;
        if (!GetRightsManager().HasRight("APPLICATION_OBJ_CALLBACK") &&
            (status == kStatusFreeForChat || status == kStatusFreeForCall))
            status = kStatusOnline;
        session.SetStatus(status);
    }
    SetTopMost(settings.GetBoolSetting("TopMost"));
    const bool groups = settings.GetBoolSetting("FilterVisitorGroups");
    settings.SetIntSetting("FilterVisitorGroups", groups ? 1 : 0, false);
    VisitorsManager::Instance().ShowGroups(groups);
    const bool status = settings.GetBoolSetting("FilterVisitorStatus");
    settings.SetIntSetting("FilterVisitorStatus", status ? 1 : 0, false);
    VisitorsManager::Instance().ShowOfflineVisitors(!status);
    if (session.signedOut) {
        FillRibbon();
        if (m_compact)
            m_compact->ApplyPanels();
    }
    UpdateViewTabs();
    // Every calendar page takes the operator's calendar settings.
    for (CalendarPageLink* page : GetCalendarEventStore().GetPages()) {
        if (auto* calendar = dynamic_cast<CalendarPage*>(page))
            calendar->ApplySettings();
    }
    if (auto* visitors =
            m_view ? qobject_cast<FullVisitorsPage*>(m_view->GetPageList(kViewTabVisitors))
                   : nullptr) {
        visitors->SetPreview(settings.GetBoolSetting("VisitorsPreview"), false);
        visitors->SetDetailsShown(settings.GetBoolSetting("VisitorsDetails"));
    }
    GetPhoneManager().SetDefaultPhone(settings.GetStringSetting("DefaultPhone"), false);
    UpdateTitle();
}

void CMainFrame::OnLanguageChanged()
{
    // A language that had its own menus has given them back: the built-in ones return.
    RegisterMainFrameMenus();
    FillRibbon();
    // The variable pickers show group names and labels of the new language.
    FillTextVariables(GetTextVariables());
    m_languageChanged = true;
    if (m_statusBar)
        m_statusBar->SetPaneText(platform::ui::kMessagePaneId, Text(kTextReady));
    // The operator's status (or the link's state) in the new words, before it next changes.
    ShowStatusPaneText();
    if (m_statusBar && m_statusBar->HasPane(kStatusPaneSecure))
        m_statusBar->SetPaneTooltip(kStatusPaneSecure, Text(kTextSecureConnection));
    if (QLayout* frameLayout = layout())
        frameLayout->invalidate();
    update();
    UpdateTitle();
    if (m_compact)
        m_compact->OnLanguageChanged();
    if (m_view)
        m_view->RelabelTabs();
    // The Support Ruzaru list's columns in the new words, and its count back beside the tab's
    // new caption (also while the list is not made yet).
    SupportRuzaru& support = SupportRuzaru::Instance();
    support.FillList(false);
    support.UpdateViewTitle(support.GetViewTitleCount());
    if (CalendarPage* calendar = GetMainCalendarPage())
        calendar->OnLanguageChanged();
    if (CallbackControl* callbacks = FindCallbackControl())
        callbacks->ReloadTexts();
    // The tip window is made anew in the new language (shown again when it was open).
    TipHolder::Instance().Recreate();
    // The visitor list's column headers are built again; the compact list's caption follows
    // with the compact window above.
    if (auto* visitors =
            m_view ? qobject_cast<FullVisitorsPage*>(m_view->GetPageList(kViewTabVisitors))
                   : nullptr)
        visitors->Reload();
    // Open chat windows take the new language's menu bar and texts.
    ChatManager::Instance().RefreshAllChatWindows();
    if (PhoneDlg* phone = FindPhoneDlg())
        phone->UpdateTexts();
    GetPhoneManager().UpdatePhoneDlgState();
    // The moderated chats' list and windows take the new language's texts.
    ChatInfoRegistry::Instance().RefreshWindows();
    GetRizerodStore().OnLanguageChanged();
    // The log window lives as long as the program: its title and menus follow the language.
    if (auto* logWindow = dynamic_cast<CLogFrame*>(GetProgramLog().GetWindow()))
        logWindow->ReloadTexts();
    UpdateTrayTip();
    UpdateViewTabs();
}

void CMainFrame::UpdateViewTabs()
{
    const SessionContext& session = GetSessionContext();
    if (m_compact)
        m_compact->ShowFirstTab(!session.communicatorMode);
    if (!m_view)
        return;
    if (session.communicatorMode) {
        if (m_view->IsTabVisible(kViewTabVisitors))
            m_view->ShowTab(kViewTabRizerods, true, true);
        m_view->ShowTab(kViewTabVisitors, false, false);
        m_view->ShowTab(kViewTabCallbacks, false, false);
        return;
    }
    m_view->ShowTab(kViewTabCallbacks, AreCallbacksOffered(), false);
    m_view->ShowTab(kViewTabVisitors, true, false);
}

void CMainFrame::ShowVisitor(const std::string* visitorId)
{
    ShowMainWindowOrLogin(true);
    if (m_compact)
        m_compact->SelectVisitorsTab();
    if (m_view) {
        m_view->ShowTab(kViewTabVisitors, true, true);
        if (visitorId)
            m_view->SelectVisitor(*visitorId);
    }
    // In compact mode the operator looks at the compact window's list.
    if (auto* compactList = dynamic_cast<VisitorsDlg*>(VisitorsManager::Instance().GetLiteList());
        compactList && visitorId)
        compactList->SelectVisitor(*visitorId);
}

// --- ribbon and view tabs ------------------------------------------------------------------------

void CMainFrame::SyncRibbonTab(int viewTabKey)
{
    int context = 0;
    int ribbonTab = kRibbonTabGeneral;
    switch (viewTabKey) {
    case kViewTabVisitors:
        break;
    case kViewTabRizerods:
        if (!GetSessionContext().communicatorMode) {
            context = 2;
            ribbonTab = kRibbonTabRizerods;
        }
        break;
    case kViewTabSupportRuzaru:
    case kViewTabCallbacks:
        break;
    case kViewTabCalendar:
        context = 4;
        ribbonTab = kRibbonTabCalendar;
        break;
    default:
        return;
    }
    if (m_ribbonContext == context)
        return;
    m_ribbonContext = context;
    if (!m_ribbon)
        return;
    if (platform::ui::RibbonTab* tab = m_ribbon->FindTab(ribbonTab); tab && tab->IsVisible())
        m_ribbon->SelectTab(ribbonTab);
    if (platform::ui::RibbonTab* webForm = m_ribbon->FindTab(kRibbonTabWebForm))
        webForm->SetVisible(false);
}

void CMainFrame::OnRibbonTabChanged(int ribbonTabId)
{
    if (!m_view)
        return;
    int key = 0;
    switch (ribbonTabId) {
    case kRibbonTabGeneral:
        key = GetSessionContext().communicatorMode ? kViewTabRizerods : kViewTabVisitors;
        break;
    case kViewTabVisitors:
    case kViewTabRizerods:
    case kViewTabCalendar:
        key = ribbonTabId;
        break;
    default:
        return;
    }
    m_view->ShowTab(key, true, true);
}

// --- the close sequence --------------------------------------------------------------------------

bool CMainFrame::EndOpenLoopsFirst(LoopWait& wait, void (CMainFrame::*again)())
{
    // A loop that does not end (a window that stays, a modal window without a loop of its
    // own) must not keep the close or the sign-out from coming.
    constexpr int kMaxRounds = 64;
    const int level = QThread::currentThread()->loopLevel();
    QWidget* popup = QApplication::activePopupWidget();
    QWidget* modal = QApplication::activeModalWidget();
    // A loop that was ended has returned once the event loop runs below its level.
    const bool stillInside = wait.level >= 0 && level >= wait.level;
    if ((!popup && !modal && !stillInside) || wait.rounds >= kMaxRounds) {
        wait = LoopWait();
        return false;
    }
    ++wait.rounds;
    if (popup || modal) {
        wait.level = level;
        // Hidden, not rejected: a dialog that asks before it lets go would open a new loop.
        if (popup)
            popup->close();
        if (modal)
            modal->hide();
    }
    // Queued, so it runs from the event loop, at the earliest after this turn of it.
    QMetaObject::invokeMethod(
        this, [this, again] { (this->*again)(); }, Qt::QueuedConnection);
    return true;
}

void CMainFrame::OnClose()
{
    if (m_closed)
        return;
    // Whoever posted the close (a signal, a restart, a plug-in), the exit has begun: a
    // command line a second start hands over from now on is refused (OnCopyData).
    m_exiting = true;
    // An exit can arrive inside the loop of a dialog, message box or menu (a signal's, the
    // tray's, a restart's). The code that opened it, a window's or a plug-in's, goes on when
    // the loop returns, and the close frees those windows and closes the plug-ins' libraries:
    // the loop is ended first and the close comes back once it has returned.
    if (EndOpenLoopsFirst(m_closeWait, &CMainFrame::OnClose))
        return;
    m_closed = true;
    Preferences& settings = Settings();
    platform::Registry& registry = settings.GetRegistry();

    GetProgramLog().SetEnabled(false);
    const QByteArray bars = saveState();
    registry.SetBinary(kCommandBarsKey, "State",
                       std::vector<std::uint8_t>(bars.begin(), bars.end()));
    // From here on the bus calls no service and host calls by window message are refused.
    SetServiceRegistryClosing();
    hide();
    // An import still waiting would open its report on the closing program, as soon as the
    // boxes below let a link's end or its wait's timer through.
    EndWaitingImports();
    settings.SaveAll();
    settings.SaveWindowLayout();
    ClosePreferencesDlgAsking();
    // Contact windows with changes ask too, while the link can still take what they save.
    CloseRizerodWindows(true);
    GetPluginManager().UnloadAllPlugins();
    ChatManager::Instance().CloseAllChatWindows();
    m_loginDialog.reset();
    if (m_compact) {
        m_compact->SaveRibbonState();
        m_compact.reset();
    }
    if (m_ribbon)
        settings.SetIntSetting("MinimizeRibbon", m_ribbon->IsMinimized() ? 1 : 0, true);
    const QByteArray placement = saveGeometry();
    registry.SetBinary(kPlacementKey, "Geometry",
                       std::vector<std::uint8_t>(placement.begin(), placement.end()));
    GetVoipSettings().Shutdown();
    m_trayIcon->Destroy();
    // The frame itself is freed by the end of the program, after the loop.
    platform::PostQuitMessage(0);
}

std::unique_ptr<MainFrameInterface> CreateMainFrame()
{
    auto frame = std::make_unique<CMainFrame>();
    if (!frame->OnCreate())
        return nullptr;
    return frame;
}

} // namespace vexlo
