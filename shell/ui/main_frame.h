#pragma once

// The program's main window: the ribbon, the main view, the status bar and the tray icon,
// and the target of the shell's window messages (its message window is the main window
// plug-ins call the host through). It is created hidden; the first show is
// ShowMainWindow's. It shows the operator's status and the title, switches between itself
// and the compact window, follows the connection state of the server link, re-applies the
// settings and the texts after a preferences or language change, and ends the program in
// order when the exit command closes it; its close box only hides it. Main thread.

#include "core/main_frame_interface.h"
#include "core/plugin_host.h"
#include "platform/menu/menu.h"
#include "platform/ui/commands.h"
#include "shell/ui/main_frame_parts.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QLabel;
class QWidget;

namespace vexlo {

namespace platform::ui {
class RibbonBar;
class StatusBar;
class TrayIcon;
} // namespace platform::ui

class AliasesSerializer;
class HostWindow;
class WelcomeDlg;
class NotificationServices;

// Status-bar panes of the frame.
inline constexpr int kStatusPaneStatus = 32883;
inline constexpr int kStatusPaneIndicator = 35185;
inline constexpr int kStatusPaneSecure = 35190;
// The registry key of the frame's bar layout.
inline constexpr const char* kCommandBarsRegistryKey = "CommandBars";
// Commands of the frame.
inline constexpr int kShowCommandId = 18;
inline constexpr int kExitCommandIdMainFrame = 32788;
inline constexpr int kFullscreenCommandId = 35201;
inline constexpr int kSignInCommandId = 34715;
inline constexpr int kSignOutCommandId = 34716;
inline constexpr int kTopMostCommandId = 32817;
inline constexpr int kCmdAvailable = 34224;
inline constexpr int kCmdFreeForChat = 34221;
inline constexpr int kCmdFreeForCall = 34222;
inline constexpr int kCmdAway = 32780;
inline constexpr int kCmdInvisible = 34233;
inline constexpr int kCmdOffline = 34523;
inline constexpr int kCmdStatusDescription = 34230;
inline constexpr int kCmdDiagnostics = 32887;
inline constexpr int kCmdControlPanel = 32785;
inline constexpr int kCmdCheckForUpdate = 32786;
inline constexpr int kCmdDefaultSettings = 325;
inline constexpr int kCmdCustomize = 35001;
inline constexpr int kCmdCustomizeQuickAccess = 9607;
inline constexpr int kCmdAbout = 57664;
inline constexpr int kCmdHelp = 57670;
inline constexpr int kCmdHelpTopics = 32820;
inline constexpr int kCmdCustomerSupport = 35179;
inline constexpr int kCmdReportProblem = 34213;
inline constexpr int kCmdAutoInvite = 32784;
inline constexpr int kCmdAutoInviteRibbon = 35455;
// The preferences window: its first page, "Privacy", and the visitors' page.
inline constexpr int kCmdPreferences = 32783;
inline constexpr int kCmdPrivacy = 34517;
inline constexpr int kCmdAutoInviteSettings = 35454;
inline constexpr int kCmdShowVisitorGroups = 34536;
inline constexpr int kCmdShowOfflineVisitors = 34537;
// The visitor list's commands.
inline constexpr int kCmdVisitorsFilter = 32825;
inline constexpr int kCmdVisitorsFields = 34535;
inline constexpr int kCmdVisitorsPrint = 34139;
// The contact list's commands.
inline constexpr int kCmdRizerodsShowGroups = 32871;
inline constexpr int kCmdRizerodsShowOffline = 32873;
inline constexpr int kCmdGroupByGroups = 34628;
inline constexpr int kCmdGroupByDepartments = 34629;
inline constexpr int kCmdGroupByCompany = 35120;
inline constexpr int kCmdRizerodsFilter = 32850;
inline constexpr int kCmdRizerodsFields = 32900;
inline constexpr int kCmdRizerodGroups = 35110;
// "Change Password..." of the operator's own account.
inline constexpr int kCmdChangePassword = 34516;
inline constexpr int kCmdNews = 35213;
inline constexpr int kCmdEditProfile = 34515;
inline constexpr int kCmdMyCalendar = 35330;
inline constexpr int kCmdSharedCalendar = 35315;
// The text of "Report a Problem"'s address.
inline constexpr std::uint32_t kReportProblemAddressId = 34214;
// The chat commands of the accelerator table.
inline constexpr int kCmdSendMessage = 32838;
inline constexpr int kCmdCloseWindow = 32839;
inline constexpr int kCmdCloseTab = 32847;
inline constexpr int kCmdNextContact = 34359;

// Whether the desktop offers a notification area to hide windows into. The platform
// answers unless a probe is installed (null removes it).
using SystemTrayProbe = std::function<bool()>;
void SetSystemTrayProbe(SystemTrayProbe probe);
bool IsSystemTrayAvailable();

// Brings a window to the foreground (raises and activates it). A function installed here
// does it instead (null removes it).
using ForegroundFunction = std::function<void(QWidget* window)>;
void SetForegroundFunction(ForegroundFunction function);
void BringWindowToForeground(QWidget* window);

// Shows and raises the log window.
void ShowLogWindow();

// "Shared calendar": the value all five calendar flags get when the command runs, from the
// flags as they are (group, department, company, public, other).
int SharedCalendarNewValue(bool group, bool department, bool company, bool isPublic, bool other);
// Its check mark: 1 when all five are set, 2 when some, 0 when none.
int SharedCalendarCheck(bool group, bool department, bool company, bool isPublic, bool other);

// The enabling rules of the frame's commands, from the session flags and rights.
struct CommandConditions
{
    bool signedIn = false;
    bool sessionReady = false;
    bool editRizerods = false;    // private or shared contacts may be edited
    bool manageOperators = false; // "OPERATORS_MANAGE"

    static CommandConditions FromSession();
};
enum class CommandRule { S, R, C, O, A };
bool IsEnabledByRule(CommandRule rule, const CommandConditions& conditions);

// The main accelerator table: the command of a key with its modifiers; 0 for any other key.
int TranslateAccelerator(int key, Qt::KeyboardModifiers modifiers);

// What a connection-state code shows: text ids (0: unchanged), the progress line and
// whether it is done, the tray icon (0: unchanged), the secure-connection pane (unchanged
// when not set).
struct ConnectionStateView
{
    std::uint32_t statusTextId = 0;
    std::uint32_t progressTextId = 0;
    bool progressDone = false;
    int trayIconId = 0;
    std::optional<bool> securePane;
    bool ribbonOffline = false;    // the status button shows "Offline"
    bool ribbonConnecting = false; // the status button shows the status text
    bool linkDown = false;         // the gateway and the stored procedures learn the link is down
};
// The view of a code; nothing for a code that changes nothing.
std::optional<ConnectionStateView> GetConnectionStateView(int code);
// The session codes of a link that is not (or no longer) there: connecting, lost,
// disconnected, failed. Nothing the server mirrors is live then.
bool IsLinkDownCode(int code);

// The status text id and image id of an operator status (any unknown code shows as
// available).
std::uint32_t GetStatusTextId(int status);
int GetStatusIconId(int status);

// The tray tooltip: the product name, then (outside communicator mode) the visitors and,
// when callbacks are offered, the callback requests, then the online contacts.
QString BuildTrayTip(const QString& productName, bool communicator, int visitors,
                     bool showCallbacks, int callbacks, int onlineRizerods);

// Whether callbacks are offered: right APPLICATION_OBJ_CALLBACK and the account property
// "callback_disabled" not "1".
bool AreCallbacksOffered();

class CMainFrame final : public QMainWindow, public MainFrameInterface, public PluginItemsFrame
{
    Q_OBJECT

public:
    CMainFrame();
    ~CMainFrame() override;

    // Sets up the frame without its parts: the ribbon, the status bar and the main view are
    // made with the frame's first show, when a sign-in begins or when asked for (MakeParts);
    // the compact window when it is first needed. Until then the frame keeps what its callers
    // set on them and hands it over. False ends start-up.
    bool OnCreate();
    // Makes the ribbon, the status bar and the main view when they are not made yet, with
    // the state set before (status panes, status button, theme, the language's texts, the
    // contacts' caption, the plug-ins' buttons and panes).
    void MakeParts();
    bool ArePartsMade() const { return m_partsMade; }

    // --- MainFrameInterface -------------------------------------------------------------------
    platform::HWND GetSafeHwnd() const override;
    void SetPendingRemoteCommand(std::string command) override;
    void CreateStatusPanes() override;
    void ApplyNormalLayout(platform::Registry& registry, bool loading) override;
    void SaveListLayouts() override;

    // --- status, title, showing -------------------------------------------------------------
    void UpdateStatusUI(int status);
    // "%s - %s" of the contact's display name and the product name; the product name alone
    // without a contact.
    void UpdateTitle(const std::string* contactId = nullptr);
    void ShowMainWindow(bool show, bool writeThrough);
    void SetLiteMode(bool compact, bool writeThrough);
    void ShowMainWindowOrLogin(bool show);
    // The welcome window: brought forward when open, else made and shown.
    void ShowWelcomeWindow();
    WelcomeDlg* GetWelcomeWindow() const;
    void ShowLoginDialog(QWidget* parent);
    // RefreshPluginItems.
    void RefreshProtocolStatusPanes() override;

    // --- PluginItemsFrame: what plug-ins added ------------------------------------------------
    // The missing protocol status panes of both windows, and every protocol's pane icon for
    // its current state.
    void RefreshPluginItems() override;
    // A plug-in's ribbon button takes its stored item now.
    void UpdatePluginControl(unsigned key) override;
    void RemoveStatusPanes(unsigned key) override;
    // Centres a window that is not maximised and leaves the virtual screen.
    static void RuzaruIfOffScreen(QWidget* window);

    // --- the ribbon ---------------------------------------------------------------------------
    void CreateCommandBars();
    // The ribbon's tabs and groups as the session allows them now, with the plug-ins' buttons.
    void FillRibbon();
    // The loaded plug-ins' buttons that are not on the ribbon yet.
    void AddPluginRibbonButtons();
    void SyncRibbonTab(int viewTabKey);
    void OnRibbonTabChanged(int ribbonTabId);

    // --- messages, events and state ------------------------------------------------------------
    // The start message: subscribes to the host events, creates the tray icon and starts the
    // sign-in (the login dialog).
    platform::LRESULT OnStarted();
    // The session became ready: the settings are applied again, the status shown; the first
    // ready session (since start or a sign-out) loads the web panels and brings up the main
    // window; a command handed over at start runs now.
    void OnSessionReady();
    // --- signing in and out, the tray menu, handed-over commands (main_frame_signin.cpp) ---
    // Logs "RemoteCall: %s" with the copied command line and answers 1 at once; the command
    // runs from the event loop right after (unless the exit has begun by then). 0, and
    // nothing runs, once the exit has begun.
    platform::LRESULT OnCopyData(const platform::COPYDATASTRUCT* data);
    // Runs one handed-over command line ("/call 0123", "/vexlopro <text or link>", ...);
    // one that names no switch does nothing.
    void RunRemoteCommand(const std::string& text);
    // Command 34716: ends the session, empties every per-session store and shows the login
    // dialog again; the frame and the process stay. Asked for while a dialog, message box or
    // menu runs its own loop, it ends that loop first and runs once the loop has returned.
    void SignOut();
    void ResetSessionState();
    // The link came up (code 2) for another login than the one whose session the stores and
    // windows still hold (signed in again from the login dialog while offline, without a
    // sign-out): that session ends here as a sign-out ends it; the same login keeps it.
    void EndOtherOperatorsSession();
    // The tray menu as it opens now: "&Show" the default item, the current status disabled
    // while signed in, the items the rights forbid removed, and "&Sign Out" or "&Sign In".
    platform::Menu BuildTrayMenu() const;
    // Runs a command chosen in the tray menu.
    void RunTrayCommand(platform::UINT command);
    // A second start handed its command line over: the window the operator works in comes
    // forward (restored when minimised), or its open dialog when it has one.
    void BringForwardForHandOver();
    // The status command: while not signed in, shows the login dialog (signed out) or
    // signs in with the current profile; then sets the status (Away only when it is not the
    // status already).
    void OnStatusCommand(int status);
    void OnProtocolEvent(int code);
    void OnConnectionState(int code);
    void OnPreferencesChanged();
    void OnLanguageChanged();
    void ApplySettings();
    void UpdateViewTabs();
    void UpdateTrayTip();
    void SetLoginProgressText(const QString& text, bool done);
    void ShowVisitor(const std::string* visitorId);
    // The window's close box: hides the visible main window, never ends the program.
    void OnSysCommandClose();
    // The close sequence (the exit command, "System/Close", a restart); ends the message
    // loop. A second call does nothing. Asked for while a dialog, message box or menu runs
    // its own loop, it ends that loop first and runs once the loop has returned.
    void OnClose();
    void SetTopMost(bool topMost);

    // --- appearance (main_frame_commands.cpp) -----------------------------------------------
    // A command-bar theme (0 "Office 2000" .. 6 "Ribbon"): restyles the ribbon, the view's
    // tabs, every list and the compact window; with save, stores it in "Theme".
    void SetTheme(int theme, bool save);
    // The theme's palette and list look on the compact window (when it is made, and on a
    // theme change).
    void ApplyCompactAppearance(CompactWindow& compact);
    // The theme on the ribbon, the view and the status bar (those made).
    void ApplyThemeToParts();
    // The theme's list look on a view page made after the theme was set.
    void ApplyListAppearance(QWidget& page);
    // A colour scheme (34633 Blue .. 34638 White): tints the "Ribbon" look; stored in
    // "RibbonStyle" (written through).
    void SetColorScheme(int schemeId);
    int GetTheme() const { return m_theme; }
    int GetColorScheme() const { return m_colorScheme; }
    // "Default Settings" after the operator said Yes: every setting back to its default,
    // the ribbon and the status bar rebuilt, everything applied again.
    void ResetToolbars();
    // "Default Settings": asks first; No changes nothing.
    void OnDefaultSettings();
    // The customise sheet (its quick-access page); OK keeps and shows the chosen bar.
    void OnCustomize();

    // --- what other parts read ------------------------------------------------------------------
    platform::ui::CommandRouter& GetRouter() { return *m_router; }
    // The frame's parts, made now when they were not made yet (the making is no change of
    // what the frame shows, so these are const).
    platform::ui::RibbonBar* GetRibbon() const
    {
        const_cast<CMainFrame*>(this)->MakeParts();
        return m_ribbon;
    }
    platform::ui::StatusBar* GetStatusBar() const
    {
        const_cast<CMainFrame*>(this)->MakeParts();
        return m_statusBar;
    }
    platform::ui::TrayIcon* GetTrayIcon() const { return m_trayIcon.get(); }
    bool HasTrayIcon() const;
    MainView* GetMainView() const
    {
        const_cast<CMainFrame*>(this)->MakeParts();
        return m_view.get();
    }
    // The compact window, made now when it was not made yet.
    CompactWindow* GetCompactWindow() { return m_compact ? m_compact->Get() : nullptr; }
    // The compact window when it was made; null otherwise.
    CompactWindow* FindCompactWindow() const { return m_compact ? m_compact->Find() : nullptr; }
    LoginDialog* GetLoginDialog() const { return m_loginDialog.get(); }
    // Forgets the login dialog (it closed itself).
    void DestroyLoginDialog();
    bool IsNeverShown() const { return m_neverShown; }
    bool IsNeverSignedIn() const { return m_neverSignedIn; }
    bool IsClosing() const { return m_closed; }
    int GetRibbonContext() const { return m_ribbonContext; }

    // Until the first ShowMainWindow the frame stays hidden whoever asks to show it.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Watches the application for the desktop session's quit request.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT message,
                                 platform::WPARAM wParam, platform::LPARAM lParam);
    void RegisterCommands();
    // The status and application commands, the commands that come later (disabled) and the
    // accelerator table (main_frame_commands.cpp).
    void RegisterFrameCommands();
    void RegisterViewCommands();
    void RegisterVisitorCommands();
    void RegisterListCommands();
    // The appearance stored in "Theme" and "RibbonStyle", applied without saving.
    void ApplyStoredAppearance();
    void OnTrayNotify(platform::UINT mouseMessage);
    // Brings up the main window once a session is ready: the compact window in compact mode,
    // else the frame.
    void ShowMainWindowAfterSignIn();
    void SetSecurePaneVisible(bool visible);
    // The indicator, the secure-connection pane and the protocols' panes of the status bar.
    void AddStatusPanes();
    void SetStatusButton(int iconId, const QString& caption);
    // Shows the status pane's text (with the link's reason, when it has one) in the current
    // language's words.
    void ShowStatusPaneText();
    // The status button as the session is now (a rebuilt ribbon starts from "Status").
    void ShowLiveStatusButton();
    // The placement of the first show: the saved one, else margins of 12 % of the screen's
    // width and 10 % of its height.
    void ActivateFrame();
    // What the close or the sign-out waits for: the loop level of the dialog, message box
    // or menu it ended (-1 for none) and how many times it came back.
    struct LoopWait
    {
        int level = -1;
        int rounds = 0;
    };
    // Ends the loop of an open dialog, message box or menu and runs `again` from the event
    // loop once that loop has returned; false when none is open or being waited for (or
    // after a bound of rounds): the caller goes on now.
    bool EndOpenLoopsFirst(LoopWait& wait, void (CMainFrame::*again)());

    class SessionFrameAdapter;
    class AcceleratorFilter;

    std::unique_ptr<platform::ui::CommandRouter> m_router;
    AcceleratorFilter* m_acceleratorFilter = nullptr; // owned by the frame as its child
    std::unique_ptr<SessionFrameAdapter> m_sessionFrame;
    std::unique_ptr<HostWindow> m_hostWindow;
    platform::ui::RibbonBar* m_ribbon = nullptr;
    platform::ui::StatusBar* m_statusBar = nullptr;
    std::unique_ptr<platform::ui::TrayIcon> m_trayIcon;
    QWidget* m_viewArea = nullptr;
    std::unique_ptr<MainView> m_view;
    // The contacts online, as the contact store last told them.
    int m_onlineRizerods = 0;
    std::unique_ptr<DeferredCompactWindow> m_compact;
    std::unique_ptr<LoginDialog> m_loginDialog;
    // Deletes itself when closed.
    QPointer<WelcomeDlg> m_welcome;
    std::unique_ptr<NotificationServices> m_notifications;
    // The account's URL aliases, loaded into the alias store at every sign-in.
    std::unique_ptr<AliasesSerializer> m_aliases;
    std::string m_pendingRemoteCommand;
    // The login of the last ready session; empty since start or a sign-out.
    std::string m_sessionLogin;
    // The automatic update check runs once per process, at the first session-ready.
    bool m_updateCheckPending = true;
    bool m_neverShown = true;
    bool m_firstShowing = false;
    bool m_neverSignedIn = true;
    // The last link state the frame was told of (0: none yet).
    int m_connectionCode = 0;
    // What the status pane says, kept as ids so that a language change can say it again: the
    // text's id (0: nothing set yet), the link's own words on why it failed (not translated)
    // and whether they follow as a domain sign-in failure; a link state also gives the pane
    // its tooltip.
    struct StatusPaneSource
    {
        std::uint32_t textId = 0;
        std::string detail;
        bool domainFailure = false;
        bool fromLinkState = false;
    };
    StatusPaneSource m_statusPaneSource;
    bool m_statusPanesCreated = false;
    bool m_partsMade = false;
    // What the frame set before its parts were made, handed over when they are.
    bool m_languageChanged = false;
    std::optional<std::pair<int, QString>> m_statusButton;
    std::optional<QString> m_rizerodsCaption;
    bool m_eventsSubscribed = false;
    bool m_exiting = false;
    bool m_closed = false;
    // The open loops the close and the sign-out wait for.
    LoopWait m_closeWait;
    LoopWait m_signOutWait;
    bool m_signingOut = false; // a sign-out runs (and may be asking its questions)
    int m_ribbonContext = 0;
    int m_theme = -1; // none applied yet
    int m_colorScheme = 0;
};

// The frame the program runs with, or null.
CMainFrame* GetMainFrame();

// Makes the main frame, hidden (OnCreate done); null when it could not be created. The
// factory start-up installs (CZENTRAVOApp::SetMainFrameFactory).
std::unique_ptr<MainFrameInterface> CreateMainFrame();

// Registers the main window's built-in menus (application menu 6, tray menu 8 and the
// ribbon's pop-ups) where no language has registered its own.
void RegisterMainFrameMenus();

// Registers which image each of the frame's commands shows.
void RegisterCommandImages();

} // namespace vexlo
