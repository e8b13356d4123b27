#pragma once

// The compact main window (LiteDlg): a narrow, tall window the operator can use instead of
// the main frame. From top to bottom: its ribbon (tabs Home, View, Tools, Help, a system
// button menu and a quick-access bar), the identity panel (profile card 93 pixels or strip 27
// pixels, by "ShowIdentity"), the account's logo (70 pixels while "use_custom_logo" is
// set), the tabs Online Visitors, Rizerods, Conversations and News, the "Search" bar with
// the filter box, and the status bar.
//
// The main frame creates it hidden through its CompactWindow factory and owns it. It shows
// only through SetVisible (Show) - any other attempt to show it is ignored while showing is
// not allowed; its close box hides it to the tray (or minimises it where the desktop has no
// tray). Its commands run here, or reach the main frame's handlers of the same command
// (statuses, exit, help, about, ...); a timer updates them every second.
//
// A tab's page is, or holds as a child, the ReportControl of its list: the filter box binds
// to FindPageReport(page). Main thread.

#include "controls/identity_panel.h"
#include "platform/menu/menu.h"
#include "platform/ui/plain_text.h"
#include "shell/ui/main_frame_parts.h"

#include <QMargins>
#include <QTabWidget>
#include <QWidget>

#include <memory>

class QTimer;

namespace vexlo {

namespace platform::ui {
class CommandRouter;
class RibbonBar;
class StatusBar;
} // namespace platform::ui

class CMainFrame;
class FilterEdit;
class FilterEditCtrl;
class LiteDlg;
class LogoPanel;
class NewsDlg;
class ReportControl;
class ToolBar;

// Tab keys of the compact window (the string ids of their captions).
inline constexpr int kLiteTabVisitors = 33234;
inline constexpr int kLiteTabRizerods = 33235;
inline constexpr int kLiteTabConversations = 34954;
inline constexpr int kLiteTabNews = 35211;
// Commands of the compact window.
inline constexpr int kFullModeCommandId = 32793;
inline constexpr int kLiteCalendarCommandId = 34513;
inline constexpr int kNewsCommandId = 35213;
inline constexpr int kClearFilterCommandId = 34953;
inline constexpr int kToggleStatusBarCommandId = 59393;
inline constexpr int kShowOfflineCommandId = 32873;
inline constexpr int kShowGroupsCommandId = 32871;
inline constexpr int kGroupByGroupsCommandId = 34628;
inline constexpr int kGroupByDepartmentsCommandId = 34629;
inline constexpr int kGroupByCompanyCommandId = 35120;
inline constexpr int kFirstStyleCommandId = 34633;
inline constexpr int kLastStyleCommandId = 34638;

// The list of a page: the page itself when it is a ReportControl, else its first
// ReportControl child; null when it has none.
ReportControl* FindPageReport(QWidget* page);

class LiteTabControl final : public QTabWidget
{
    Q_OBJECT

public:
    LiteTabControl(LiteDlg* owner, QWidget* parent);

    // Adds a page with its caption; the key is kept with the tab. Returns its index.
    int AddPage(QWidget* page, const QString& caption, int key);
    int GetKey(int index) const;
    // The index of the first tab with the key; -1 when none.
    int FindKey(int key) const;
    // Called before a clicked tab is selected: a tab other than the current one empties the
    // filter box and binds it to that tab's list. Always lets the selection proceed.
    bool OnTabClicking(int index);

private:
    LiteDlg* m_owner;
};

class LiteDlg final : public QWidget, public CompactWindow, public IdentityPanelOwner
{
    Q_OBJECT

public:
    static constexpr int kMinWidth = 342;
    static constexpr int kMinHeight = 220;
    static constexpr int kMaxExtent = 2048;
    static constexpr int kIdentityCardHeight = 93;
    static constexpr int kIdentityStripHeight = 27;
    static constexpr int kLogoHeight = 70;
    static constexpr int kTimerInterval = 1000;
    static constexpr int kStatusPaneId = 32883;
    static constexpr int kSecurePaneId = 35190;
    static constexpr int kFilterEditId = 34944;

    // The frame (may be null in tests) owns the window; it is created hidden.
    explicit LiteDlg(CMainFrame* frame);
    ~LiteDlg() override;

    // --- CompactWindow ---------------------------------------------------------------------
    QWidget* GetWidget() override { return this; }
    void Show(bool show) override { SetVisible(show); }
    bool IsVisible() const override { return isVisible(); }
    void BringToForeground() override;
    void UpdateStatus(int status) override { ShowStatus(status); }
    void OnConnectionState(int code) override { SetConnectionStateText(code); }
    void ShowSslPane(bool show) override;
    void InitStatusPanes() override;
    void SetTitle(const QString& title) override { platform::ui::SetPlainWindowTitle(this, title); }
    void ShowFirstTab(bool show) override;
    void SelectVisitorsTab() override { SelectTab(kLiteTabVisitors); }
    void ApplyPanels() override;
    void OnLanguageChanged() override { ReloadTexts(); }
    // The frame's theme sets the tabs' look; its colour scheme is the window's style.
    void SetTheme(int theme, int colorScheme) override;
    void SaveRibbonState() override;

    // IdentityPanelOwner: a double click on the panel runs the identity-panel command.
    void RunCommand(unsigned commandId) override;

    // --- what the frame and the lists call ----------------------------------------------------
    void SetVisible(bool show);
    void SelectTab(int key);
    bool SetTabCaption(int key, const QString& text);
    // A character typed in a list goes to the filter box, which takes the focus.
    void ForwardFilterChar(QChar character);
    void ShowIdentityPanel(bool force);
    void LoadBrandingLogo();
    void UpdateLogoPanel();
    void SetConnectionStateText(int code);
    void ShowStatus(int status);
    void ReloadTexts();
    void AddSecureConnectionPane();
    // The protocol plug-ins' panes, as the main window's status bar has them.
    void AddPluginStatusPanes();
    void BuildRibbonTabs();
    void ApplyStyle(int styleCommand);
    void SetTabAppearance(int theme);
    // The customise sheet on a page (0 the quick-access bar, 2 the menus): the main frame's
    // sheet, through its commands 35001 and 9607; nothing until the frame offers them.
    void ShowCustomizeSheet(int page);

    // --- layout ----------------------------------------------------------------------------------
    // Places the bars and panels; when the bars' margins changed, the window grows or
    // shrinks by as much so that the lists keep their size.
    void RecalcLayout();
    // The identity card's menus as they would open now (items greyed by the session's state).
    platform::Menu BuildStatusMenu() const;
    platform::Menu BuildPersonalizeMenu() const;
    void MoveToDefaultPlacement();
    // The default placement when the window leaves the virtual screen on any side; one that
    // lies on no screen within it comes onto the nearest screen.
    void EnsureOnScreen();
    // The update pass of the timer: every command's state.
    void OnTimer();

    // --- for the frame and tests --------------------------------------------------------------
    platform::ui::CommandRouter& GetRouter() const { return *m_router; }
    platform::ui::RibbonBar* GetRibbon() const { return m_ribbon; }
    platform::ui::StatusBar* GetStatusBar() const { return m_statusBar; }
    LiteTabControl* GetTabControl() const { return m_tabs; }
    IdentityPanel* GetIdentityPanel() const { return m_identity; }
    LogoPanel* GetLogoPanel() const { return m_logo; }
    NewsDlg* GetNewsPanel() const { return m_news; }
    ToolBar* GetSearchBar() const { return m_searchBar; }
    FilterEdit* GetFilterEdit() const;
    QWidget* GetPage(int key) const;
    QMargins GetBarMargins() const { return m_margins; }
    bool IsShowAllowed() const { return m_showAllowed; }
    int GetCurrentStyle() const { return m_currentStyle; }
    int GetConnectionState() const { return m_connectionState; }
    int GetTabAppearance() const { return m_tabAppearance; }
    int GetTabColorSet() const { return m_tabColorSet; }

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateCommandBars();
    void CreateSearchBar();
    void RegisterCommands();
    void ForwardToFrame(int id);
    void OnIdentityPanelClick(MarkupElement& sender, MarkupEventArgs& args, bool button);
    // The status the operator has now is greyed, as the main window's status commands are.
    void GreyCurrentStatus(platform::Menu& menu) const;
    void ShowStatusMenu();
    void ShowPersonalizeMenu();
    void RestorePlacement();
    void SavePlacement();
    void HideToTray();

    CMainFrame* m_frame;
    std::unique_ptr<platform::ui::CommandRouter> m_router;
    platform::ui::RibbonBar* m_ribbon = nullptr;
    ToolBar* m_searchBar = nullptr;
    FilterEditCtrl* m_filterCtrl = nullptr;
    platform::ui::StatusBar* m_statusBar = nullptr;
    IdentityPanel* m_identity = nullptr;
    LogoPanel* m_logo = nullptr;
    LiteTabControl* m_tabs = nullptr;
    QWidget* m_visitorsPage = nullptr;
    QWidget* m_contactsPage = nullptr;
    QWidget* m_conversationsPage = nullptr;
    NewsDlg* m_news = nullptr;
    QTimer* m_timer = nullptr;
    bool m_showAllowed = false;
    bool m_layoutBusy = false;
    bool m_placed = false;
    QMargins m_margins;
    int m_connectionState = 0;
    int m_currentStyle = kFirstStyleCommandId;
    int m_tabAppearance = 10;
    int m_tabColorSet = 32;
};

// The compact window the program runs with, or null.
LiteDlg* GetLiteDlg();

// Installs the compact window's factory on the main frame (at start, before the frame is
// created).
void RegisterLiteDlg();

} // namespace vexlo
