#pragma once

// The windows the main frame holds but other parts build: the main view (tabs of lists and
// web panels), the compact window, the login dialog; and what the frame asks of the contact
// store beyond what the store offers yet. Each part installs a factory (or, for the contact
// store, an implementation); without one the frame runs without that part: an empty view
// area, no compact window (the frame is the main window), no login dialog. Main thread.

#include "preferences/ui/login_dialog.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QWidget;

namespace vexlo {

class AbstractList;
class CMainFrame;

// Keys of the main view's tabs.
inline constexpr int kViewTabUsers = 33228;
inline constexpr int kViewTabVisitors = 33234;
inline constexpr int kViewTabRizerods = 33235;
inline constexpr int kViewTabSupportRuzaru = 33236;
inline constexpr int kViewTabCallbacks = 33237;
inline constexpr int kViewTabCalendar = 33239;

// The main view (CZENTRAVOView) as the frame uses it.
class MainView
{
public:
    virtual ~MainView() = default;
    // The view's widget; the frame makes it its central widget.
    virtual QWidget* GetWidget() = 0;
    // Shows or hides the tab of a key; with select, also selects it.
    virtual void ShowTab(int key, bool show, bool select) = 0;
    virtual bool IsTabVisible(int key) const = 0;
    // Removes every user web panel; the next panel id goes back to 33300.
    virtual void RemoveAllWebPanels() = 0;
    // Loads the user web panels of the session.
    virtual void LoadWebPanels() = 0;
    // Stores the column layouts of its lists.
    virtual void SaveListLayouts() = 0;
    // Puts the tab captions in the current language.
    virtual void RelabelTabs() = 0;
    // Captions the tab of a key (the contact list's counts).
    virtual void SetTabCaption(int /*key*/, const QString& /*text*/) {}
    // Selects a visitor's row in the visitor list (empty id: none).
    virtual void SelectVisitor(const std::string& id) = 0;
    // The tab strip's style for a command-bar theme: 0 classic tabs, 6 flat tabs.
    virtual void SetTabTheme(int tabTheme) { static_cast<void>(tabTheme); }
    // The list on the page of a tab key (the visitors, the contacts); null when that page
    // holds no list or does not exist.
    virtual AbstractList* GetPageList(int /*key*/) { return nullptr; }
    // A sign-in has begun: pages made only when needed are made now, before what they list
    // arrives over the link.
    virtual void MakePages() {}
};

// The compact window (LiteDlg) as the frame uses it.
class CompactWindow
{
public:
    virtual ~CompactWindow() = default;
    virtual QWidget* GetWidget() = 0;
    // Shows or hides it; a hidden compact window clears its "shown" flag.
    virtual void Show(bool show) = 0;
    virtual bool IsVisible() const = 0;
    virtual void BringToForeground() = 0;
    // The status display follows the operator's status.
    virtual void UpdateStatus(int status) = 0;
    // The connection-state code, before the frame acts on it.
    virtual void OnConnectionState(int code) = 0;
    // The secure-connection pane of its status bar.
    virtual void ShowSslPane(bool show) = 0;
    // The first time the frame's status panes are made: its own panes follow.
    virtual void InitStatusPanes() = 0;
    virtual void SetTitle(const QString& title) = 0;
    // Its first tab (visitors) is shown outside communicator mode.
    virtual void ShowFirstTab(bool show) = 0;
    virtual void SelectVisitorsTab() = 0;
    // Re-applies its panels after the settings changed.
    virtual void ApplyPanels() = 0;
    virtual void OnLanguageChanged() = 0;
    // Restyles itself for a command-bar theme (0 .. 6) and colour scheme (34633 .. 34638).
    // The frame has already put the theme's palette on its widget and the theme's view mode
    // on its lists; this is for what only the window knows (its ribbon, its tabs).
    virtual void SetTheme(int theme, int colorScheme)
    {
        static_cast<void>(theme);
        static_cast<void>(colorScheme);
    }
    // Stores its ribbon's state; called once, before it is destroyed at exit.
    virtual void SaveRibbonState() = 0;
};

// The compact window as the frame holds it: the window itself is made when it is first
// shown or asked for, or when a sign-in begins (all it lists comes over the server link),
// not at start, where only the login dialog shows. Until then it keeps what the frame told
// it and hands that over once the window exists.
class DeferredCompactWindow final : public CompactWindow
{
public:
    using Factory = std::function<std::unique_ptr<CompactWindow>()>;
    // `made` runs once, right after the window is made.
    DeferredCompactWindow(Factory factory, std::function<void(CompactWindow&)> made);
    ~DeferredCompactWindow() override;

    // The window, made now when it does not exist yet; null when the factory made none.
    CompactWindow* Get();
    // The window when it was made; null otherwise.
    CompactWindow* Find() const { return m_window.get(); }

    QWidget* GetWidget() override;
    void Show(bool show) override;
    bool IsVisible() const override;
    void BringToForeground() override;
    void UpdateStatus(int status) override;
    void OnConnectionState(int code) override;
    void ShowSslPane(bool show) override;
    void InitStatusPanes() override;
    void SetTitle(const QString& title) override;
    void ShowFirstTab(bool show) override;
    void SelectVisitorsTab() override;
    void ApplyPanels() override;
    void OnLanguageChanged() override;
    void SetTheme(int theme, int colorScheme) override;
    void SaveRibbonState() override;

private:
    Factory m_factory;
    std::function<void(CompactWindow&)> m_made;
    std::unique_ptr<CompactWindow> m_window;
    bool m_making = false;
    // What the frame told it before it existed.
    std::optional<int> m_status;
    std::optional<int> m_connectionCode;
    std::optional<bool> m_sslPane;
    bool m_statusPanes = false;
    std::optional<QString> m_title;
    std::optional<bool> m_firstTab;
    bool m_selectVisitors = false;
    std::optional<std::pair<int, int>> m_theme;
};

// What the frame asks of the contact store that the store does not offer yet.
class RizerodStoreNotices
{
public:
    virtual ~RizerodStoreNotices() = default;
    // The server's answer to adding an operator.
    virtual void OnOperatorAdded(bool accepted, const std::string& login) = 0;
    // A contact's picture arrived: every view of it redraws.
    virtual void RefreshAvatar(const std::string& id) = 0;
    // The contacts online now, the own one not counted.
    virtual int GetOnlineRizerodCount() = 0;
};

using MainViewFactory = std::function<std::unique_ptr<MainView>(CMainFrame& frame)>;
using CompactWindowFactory = std::function<std::unique_ptr<CompactWindow>(CMainFrame& frame)>;
// The dialog for the default login profile (empty id: none), parented to `parent`.
using LoginDialogFactory = std::function<std::unique_ptr<LoginDialog>(
    CMainFrame& frame, QWidget* parent, const std::string& profileId)>;

// Installed by the parts at start, before the frame is created (null removes).
void SetMainViewFactory(MainViewFactory factory);
void SetCompactWindowFactory(CompactWindowFactory factory);
void SetLoginDialogFactory(LoginDialogFactory factory);
// Borrowed; null removes.
void SetRizerodStoreNotices(RizerodStoreNotices* notices);

const MainViewFactory& GetMainViewFactory();
const CompactWindowFactory& GetCompactWindowFactory();
const LoginDialogFactory& GetLoginDialogFactory();
RizerodStoreNotices* GetRizerodStoreNotices();

} // namespace vexlo
