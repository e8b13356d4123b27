#pragma once

// A ribbon of our own: a row of tabs, each holding captioned groups of controls (large and
// small buttons, check boxes, pop-up and split buttons), a quick-access bar above or below
// the tabs, an application menu at the left of the tab row and command buttons at its
// right end. Controls carry command ids and go through a CommandRouter: a click invokes the
// command, and every update pass enables, ticks and (when a rule says so) retitles them.
// Tabs and controls are found by id, so code fills and changes the ribbon by the ids it
// knows. The look is Qt's. Main thread.

#include "platform/menu/menu.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace vexlo::platform::ui {

class CommandRouter;
class RibbonBar;

enum class RibbonControlKind {
    Button,     // runs its command
    CheckBox,   // a check box; its command's rule ticks it
    Popup,      // shows its menu
    SplitPopup, // runs its command; its arrow shows the menu
};

enum class RibbonButtonStyle {
    Large, // icon above the caption, the group's full height
    Small, // icon beside the caption, three to a column
};

// One control of a group or of the quick-access bar.
class RibbonControl final
{
public:
    int GetId() const { return m_id; }
    RibbonControlKind GetKind() const { return m_kind; }
    RibbonButtonStyle GetStyle() const { return m_style; }
    QString GetCaption() const { return m_caption; }
    void SetCaption(const QString& caption);
    // The tool tip, shown as plain text (empty: none).
    QString GetTooltip() const;
    void SetTooltip(const QString& tooltip);
    // The longer description of the command, beside the tool tip (the widget's status tip).
    QString GetDescription() const { return m_description; }
    void SetDescription(const QString& description);
    QIcon GetIcon() const;
    void SetIcon(const QIcon& icon);
    // The pop-up menu (pop-up and split buttons); replaced by SetMenu.
    const Menu& GetMenu() const { return m_menu; }
    void SetMenu(const Menu& menu);
    // With manual update the update pass leaves the control's state alone (plug-in buttons
    // keep what their plug-in set).
    bool IsManualUpdate() const { return m_manualUpdate; }
    void SetManualUpdate(bool manual) { m_manualUpdate = manual; }
    // Free flags for the control's owner (plug-in item flags).
    unsigned GetFlags() const { return m_flags; }
    void SetFlags(unsigned flags) { m_flags = flags; }

    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    // 0, 1 or 2 (indeterminate; check boxes only); 0 for controls that cannot be ticked.
    int GetCheck() const;
    void SetCheck(int check);

    QAbstractButton* GetWidget() const { return m_widget; }
    QMenu* GetQMenu() const { return m_qmenu; }

    RibbonControl(RibbonBar& bar, int id, RibbonControlKind kind, RibbonButtonStyle style,
                  const QString& caption, QWidget* parent);
    ~RibbonControl();
    RibbonControl(const RibbonControl&) = delete;
    RibbonControl& operator=(const RibbonControl&) = delete;

    // Applies the router's answer for the control's command (nothing with manual update).
    void Update(CommandRouter& router);

private:
    void OnClicked();

    RibbonBar& m_bar;
    int m_id;
    RibbonControlKind m_kind;
    RibbonButtonStyle m_style;
    QString m_caption;
    QString m_tooltip; // as given; the widget holds it escaped
    QString m_description;
    Menu m_menu;
    bool m_manualUpdate = false;
    unsigned m_flags = 0;
    QAbstractButton* m_widget = nullptr;
    QMenu* m_qmenu = nullptr;
};

// A captioned group of controls on a tab.
class RibbonGroup final : public QWidget
{
    Q_OBJECT

public:
    RibbonGroup(RibbonBar& bar, const QString& caption, QWidget* parent);
    ~RibbonGroup() override;

    QString GetCaption() const { return m_caption; }
    void SetCaption(const QString& caption);
    // The image shown for the group where it has no room for its controls.
    void SetGroupIcon(const QIcon& icon) { m_icon = icon; }
    QIcon GetGroupIcon() const { return m_icon; }

    RibbonControl* AddButton(int id, const QString& caption,
                             RibbonButtonStyle style = RibbonButtonStyle::Large);
    RibbonControl* AddCheckBox(int id, const QString& caption);
    // A pop-up button showing `menu`; with split the button itself runs its command.
    RibbonControl* AddPopup(int id, const QString& caption, const Menu& menu, bool split = false,
                            RibbonButtonStyle style = RibbonButtonStyle::Large);

    const std::vector<std::unique_ptr<RibbonControl>>& GetControls() const { return m_controls; }
    RibbonControl* FindControl(int id) const;

private:
    RibbonControl* AddControl(int id, RibbonControlKind kind, RibbonButtonStyle style,
                              const QString& caption);

    RibbonBar& m_bar;
    QString m_caption;
    QIcon m_icon;
    QHBoxLayout* m_controlsLayout = nullptr;
    QBoxLayout* m_smallColumn = nullptr; // the column small controls are added to
    int m_smallInColumn = 0;
    QLabel* m_captionLabel = nullptr;
    std::vector<std::unique_ptr<RibbonControl>> m_controls;
};

// One tab: its caption in the tab row, its groups on its page.
class RibbonTab final
{
public:
    int GetId() const { return m_id; }
    QString GetCaption() const { return m_caption; }
    void SetCaption(const QString& caption);
    // A context tab shows its context caption (and colour index) beside its caption.
    bool IsContextTab() const { return m_contextColor != 0; }
    void SetContext(int colorIndex, const QString& contextCaption);
    QString GetContextCaption() const { return m_contextCaption; }

    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible);

    RibbonGroup* AddGroup(const QString& caption);
    void RemoveAllGroups();
    const std::vector<RibbonGroup*>& GetGroups() const { return m_groups; }
    RibbonControl* FindControl(int id) const;

    QWidget* GetPage() const { return m_page; }

    RibbonTab(RibbonBar& bar, int id, const QString& caption);
    ~RibbonTab();
    RibbonTab(const RibbonTab&) = delete;
    RibbonTab& operator=(const RibbonTab&) = delete;

private:
    RibbonBar& m_bar;
    int m_id;
    QString m_caption;
    QString m_contextCaption;
    int m_contextColor = 0;
    bool m_visible = true;
    QWidget* m_page = nullptr;
    QHBoxLayout* m_groupsLayout = nullptr;
    std::vector<RibbonGroup*> m_groups;

    friend class RibbonBar;
};

class RibbonBar final : public QWidget
{
    Q_OBJECT

public:
    // Commands go through the router (borrowed; it must outlive the bar).
    RibbonBar(CommandRouter& router, QWidget* parent = nullptr);
    ~RibbonBar() override;

    CommandRouter& GetRouter() const { return m_router; }

    // --- tabs -------------------------------------------------------------------------------
    RibbonTab* AddTab(int id, const QString& caption);
    RibbonTab* FindTab(int id) const;
    // The tabs in order.
    std::vector<RibbonTab*> GetTabs() const;
    // Selects a visible tab; false for an unknown or hidden one.
    bool SelectTab(int id);
    // The selected tab's id; 0 when none.
    int GetSelectedTabId() const;
    // The first control with the id on any tab (groups in order); null when none.
    RibbonControl* FindControl(int id) const;

    // --- the application menu, the quick-access bar, the tab row's buttons -------------------
    void SetApplicationMenu(const Menu& menu);
    const Menu& GetApplicationMenu() const { return m_applicationMenu; }
    QString GetApplicationButtonCaption() const;
    void SetApplicationButtonCaption(const QString& caption);

    RibbonControl* AddQuickAccessControl(int id, const QString& caption, const QString& tooltip);
    bool RemoveQuickAccessControl(int id);
    RibbonControl* FindQuickAccessControl(int id) const;
    const std::vector<std::unique_ptr<RibbonControl>>& GetQuickAccessControls() const
    {
        return m_quickAccess;
    }
    void SetQuickAccessBelow(bool below);
    bool IsQuickAccessBelow() const { return m_quickAccessBelow; }

    // A command button (icon only) at the right end of the tab row; an earlier one with the
    // same id is replaced.
    RibbonControl* SetTabRowControl(int id, const QString& tooltip);
    RibbonControl* FindTabRowControl(int id) const;

    // --- state --------------------------------------------------------------------------------
    // A minimised ribbon shows its tab row only; a click on a tab shows that tab's page as
    // a pop-up below the row, closed by a command or a click outside. A double click on a
    // tab and the tab row's context menu switch minimised on and off.
    void SetMinimized(bool minimized);
    bool IsMinimized() const { return m_minimized; }
    // The pop-up page of a minimised ribbon; null when not shown.
    QWidget* GetPopupPage() const;
    void ShowPopupPage();
    void ClosePopupPage();
    // Lays the ribbon out again after its content changed.
    void RecalcLayout();
    // Every control takes its command's state now.
    void UpdateControls();

signals:
    // The user or SelectTab selected another tab.
    void tabChanged(int id);
    // The user minimised the ribbon or restored it (a double click, the context menu).
    void minimizedChanged(bool minimized);

private:
    friend class RibbonTab;
    void OnTabVisibilityChanged(RibbonTab& tab);
    void OnTabCaptionChanged(RibbonTab& tab);
    int TabIndex(const RibbonTab& tab) const;
    void PlaceQuickAccess();
    void PlacePages();
    void ShowTabRowMenu(const QPoint& pos);
    void ToggleMinimizedByUser();

    CommandRouter& m_router;
    std::vector<std::unique_ptr<RibbonTab>> m_tabs;
    Menu m_applicationMenu;
    QToolButton* m_applicationButton = nullptr;
    QMenu* m_applicationQMenu = nullptr;
    QTabBar* m_tabBar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_tabRow = nullptr;
    QFrame* m_popup = nullptr; // holds the pages while minimised
    QWidget* m_quickAccessBar = nullptr;
    QHBoxLayout* m_quickAccessLayout = nullptr;
    QHBoxLayout* m_tabRowButtons = nullptr;
    QVBoxLayout* m_layout = nullptr;
    std::vector<std::unique_ptr<RibbonControl>> m_quickAccess;
    std::vector<std::unique_ptr<RibbonControl>> m_tabRowControls;
    bool m_quickAccessBelow = false;
    bool m_minimized = false;
};

} // namespace vexlo::platform::ui
