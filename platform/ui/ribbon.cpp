/*
 * Builds a tabbed command bar from Qt widgets: a quick access row, a row with the application
 * button and the tabs, and a stack of pages whose groups hold the buttons. Clicks and menu choices
 * go to the shared CommandRouter as a command id, and the router's updateCommandUI signal comes
 * back through UpdateControls, where each control asks for its state and shows it. Tabs and pages
 * are matched by the tab id kept as tab data, not by position. While the ribbon is minimised the
 * same page stack moves into a pop-up frame. A command may rebuild the ribbon from inside a click,
 * so control objects die at once but their widgets are left for the event loop to free.
 */
#include "platform/ui/ribbon.h"

#include "platform/ui/commands.h"
#include "platform/ui/icons.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/plain_text.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vexlo::platform::ui {

namespace {

constexpr int kLargeIconSize = 32;
constexpr int kSmallIconSize = 16;
// Small controls stack three to a column: seven in a row make columns of 3, 3 and 1.
constexpr int kSmallPerColumn = 3;

// The colours of the context tabs' captions, by the toolkit's context colour index.
QColor ContextColor(int index)
{
    // An index outside 1 to 4, 0 included, gets the purple of the default case.
    switch (index) {
    case 1:
        return QColor(0x2b, 0x57, 0x9a); // blue
    case 2:
        return QColor(0x21, 0x73, 0x46); // green
    case 3:
        return QColor(0xb7, 0x47, 0x2a); // red
    case 4:
        return QColor(0xc5, 0x7c, 0x00); // yellow
    default:
        return QColor(0x80, 0x39, 0x7b); // purple
    }
}

} // namespace

// --- RibbonControl -------------------------------------------------------------------------------

RibbonControl::RibbonControl(RibbonBar& bar, int id, RibbonControlKind kind,
                             RibbonButtonStyle style, const QString& caption, QWidget* parent)
    : m_bar(bar), m_id(id), m_kind(kind), m_style(style), m_caption(caption)
{
    if (kind == RibbonControlKind::CheckBox) {
        auto* box = new QCheckBox(caption, parent);
        // Two states to begin with; SetCheck turns the third on when a command's state asks for
        // it.
        box->setTristate(false);
        m_widget = box;
    } else {
        auto* button = new QToolButton(parent);
        button->setAutoRaise(true);
        button->setText(caption);
        if (style == RibbonButtonStyle::Large) {
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setIconSize(QSize(kLargeIconSize, kLargeIconSize));
            // Grows to the full height of the group, while small buttons share that height in a
            // column.
            button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        } else {
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setIconSize(QSize(kSmallIconSize, kSmallIconSize));
        }
        if (kind == RibbonControlKind::Popup || kind == RibbonControlKind::SplitPopup) {
            m_qmenu = new QMenu(button);
            button->setMenu(m_qmenu);
            // InstantPopup opens the menu wherever the button is pressed; MenuButtonPopup opens it
            // from the arrow alone and leaves the main part to click as a command.
            button->setPopupMode(kind == RibbonControlKind::Popup ? QToolButton::InstantPopup
                                                                  : QToolButton::MenuButtonPopup);
            // The handler holds the bar, not this control: the menu belongs to the button, which
            // outlives the control until the event loop frees it. An action whose command id is 0
            // is ignored.
            RibbonBar* owner = &bar;
            QObject::connect(m_qmenu, &QMenu::triggered, m_qmenu, [owner](QAction* action) {
                if (const UINT id = GetActionCommandId(action)) {
                    owner->ClosePopupPage();
                    owner->GetRouter().Invoke(static_cast<int>(id));
                }
            });
        }
        m_widget = button;
    }
    m_widget->setIcon(GetCommandIcon(id));
    m_widget->setProperty("vexloCommandId", id);
    m_widget->setObjectName(QStringLiteral("ribbon_%1").arg(id));
    // A plain pop-up button has no click command, since pressing it just opens the menu. The split
    // kind is connected, so its main part runs the control's own id.
    if (kind != RibbonControlKind::Popup)
        QObject::connect(m_widget, &QAbstractButton::clicked, m_widget, [this] { OnClicked(); });
}

RibbonControl::~RibbonControl()
{
    // The widget may be inside a handler of its own click: let Qt free it afterwards.
    if (m_widget) {
        // The click handler captured this control, so the connection must go before the object
        // does: the widget lives on until the deferred delete and could still emit.
        m_widget->disconnect();
        // Hidden at once, so the layout closes the gap now rather than when the widget is freed.
        m_widget->hide();
        m_widget->deleteLater();
    }
}

void RibbonControl::OnClicked()
{
    // The command may rebuild the ribbon and free this control: keep nothing of it after.
    CommandRouter& router = m_bar.GetRouter();
    // Router, id and widget are taken into locals because no member may be read once Invoke
    // returns. The QPointer turns null if Qt has deleted the widget meanwhile.
    QPointer<QAbstractButton> widget(m_widget);
    const int id = m_id;
    // A command closes the pop-up page first: it may open a window of its own.
    m_bar.ClosePopupPage();
    router.Invoke(id);
    if (widget) {
        // A check box shows what the command's rule says, not the click's own toggle.
        router.UpdateCommandUI();
    }
}

void RibbonControl::SetCaption(const QString& caption)
{
    m_caption = caption;
    m_widget->setText(caption);
}

// Gives back the text as the caller set it; the widget itself holds the escaped markup made by
// PlainToolTip.
QString RibbonControl::GetTooltip() const
{
    return m_tooltip;
}

void RibbonControl::SetTooltip(const QString& tooltip)
{
    // Plug-ins give tool tips too: the text is shown as it is, never as markup.
    m_tooltip = tooltip;
    m_widget->setToolTip(PlainToolTip(tooltip));
}

void RibbonControl::SetDescription(const QString& description)
{
    m_description = description;
    // A status tip is plain text: nothing in it is read as markup.
    m_widget->setStatusTip(description);
}

QIcon RibbonControl::GetIcon() const
{
    return m_widget->icon();
}

void RibbonControl::SetIcon(const QIcon& icon)
{
    m_widget->setIcon(icon);
}

void RibbonControl::SetMenu(const Menu& menu)
{
    // The menu is kept for each kind of control, but only the two pop-up kinds have a QMenu to
    // fill from it.
    m_menu = menu;
    if (m_qmenu)
        FillQMenu(m_qmenu, m_menu, &m_bar.GetRouter());
}

bool RibbonControl::IsEnabled() const
{
    return m_widget->isEnabled();
}

void RibbonControl::SetEnabled(bool enabled)
{
    m_widget->setEnabled(enabled);
}

// Returns 0 for unchecked, 1 for checked and 2 for a partially checked box. A button that was
// never made checkable counts as 0.
int RibbonControl::GetCheck() const
{
    if (auto* box = qobject_cast<QCheckBox*>(m_widget))
        return box->checkState() == Qt::Checked ? 1 : box->checkState() == Qt::Unchecked ? 0 : 2;
    return m_widget->isCheckable() && m_widget->isChecked() ? 1 : 0;
}

// Takes the values GetCheck returns. It changes the state without emitting clicked, the one signal
// tied to the command, so showing a state never runs the command.
void RibbonControl::SetCheck(int check)
{
    if (auto* box = qobject_cast<QCheckBox*>(m_widget)) {
        // The third state is on just while it is shown, so a click on a box at 0 or 1 moves
        // between those two. A value other than 0 or 1 shows as partially checked.
        box->setTristate(check == 2);
        box->setCheckState(check == 0   ? Qt::Unchecked
                           : check == 1 ? Qt::Checked
                                        : Qt::PartiallyChecked);
        return;
    }
    // A button becomes checkable the first time a state is set on it; 2 shows as pressed, the same
    // as 1.
    m_widget->setCheckable(true);
    m_widget->setChecked(check != 0);
}

void RibbonControl::Update(CommandRouter& router)
{
    // A control under manual update keeps whatever its owner set; the router is not even asked.
    if (m_manualUpdate)
        return;
    const CommandState state = router.QueryState(m_id);
    // A pop-up button without a command or rule of its own still opens its menu.
    const bool enabled = m_kind == RibbonControlKind::Popup && !router.HasUpdateRule(m_id) &&
                                 !router.HasHandler(m_id)
                             ? true
                             : state.enabled;
    m_widget->setEnabled(enabled);
    // Check and text are optional in the state: when the rule gives none, the control keeps what
    // it shows.
    if (state.check)
        SetCheck(*state.check);
    // Changes the shown text alone; m_caption still holds the caption given by the constructor or
    // SetCaption.
    if (state.text)
        m_widget->setText(*state.text);
}

// --- RibbonGroup ---------------------------------------------------------------------------------

RibbonGroup::RibbonGroup(RibbonBar& bar, const QString& caption, QWidget* parent)
    : QWidget(parent), m_bar(bar), m_caption(caption)
{
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(4, 2, 4, 2);
    frame->setSpacing(2);
    m_controlsLayout = new QHBoxLayout();
    m_controlsLayout->setSpacing(2);
    // The stretch gives spare height to the controls, which keeps the caption at the bottom of the
    // group.
    frame->addLayout(m_controlsLayout, 1);
    // A plug-in's group is captioned with the plug-in's own description.
    m_captionLabel = NewPlainLabel(caption, this);
    m_captionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    m_captionLabel->setForegroundRole(QPalette::PlaceholderText);
    frame->addWidget(m_captionLabel);
}

RibbonGroup::~RibbonGroup() = default;

void RibbonGroup::SetCaption(const QString& caption)
{
    m_caption = caption;
    m_captionLabel->setText(caption);
}

// Creates the control and packs it into the row: a large one stands alone, small ones fill columns
// from the top. Ids are not checked for duplicates.
RibbonControl* RibbonGroup::AddControl(int id, RibbonControlKind kind, RibbonButtonStyle style,
                                       const QString& caption)
{
    auto control = std::make_unique<RibbonControl>(m_bar, id, kind, style, caption, this);
    if (style == RibbonButtonStyle::Large) {
        m_controlsLayout->addWidget(control->GetWidget());
        // A large control ends the open column, so a later small one starts a new column to its
        // right and the order of adding is kept. Two small, one large, one small give a column of
        // 2, the large button, then a column of 1.
        m_smallColumn = nullptr;
    } else {
        if (!m_smallColumn || m_smallInColumn == kSmallPerColumn) {
            m_smallColumn = new QVBoxLayout();
            m_smallColumn->setSpacing(0);
            m_controlsLayout->addLayout(m_smallColumn);
            m_smallInColumn = 0;
        }
        m_smallColumn->addWidget(control->GetWidget(), 0, Qt::AlignLeft);
        ++m_smallInColumn;
    }
    // A child added to a parent already on screen stays hidden until it is shown.
    control->GetWidget()->show();
    // The group owns the control. The vector holds pointers, so the address returned here stays
    // the same when more controls are added.
    m_controls.push_back(std::move(control));
    return m_controls.back().get();
}

RibbonControl* RibbonGroup::AddButton(int id, const QString& caption, RibbonButtonStyle style)
{
    return AddControl(id, RibbonControlKind::Button, style, caption);
}

RibbonControl* RibbonGroup::AddCheckBox(int id, const QString& caption)
{
    return AddControl(id, RibbonControlKind::CheckBox, RibbonButtonStyle::Small, caption);
}

RibbonControl* RibbonGroup::AddPopup(int id, const QString& caption, const Menu& menu, bool split,
                                     RibbonButtonStyle style)
{
    RibbonControl* control = AddControl(
        id, split ? RibbonControlKind::SplitPopup : RibbonControlKind::Popup, style, caption);
    control->SetMenu(menu);
    return control;
}

RibbonControl* RibbonGroup::FindControl(int id) const
{
    // With an id used twice in the group, the control added first is found.
    for (const auto& control : m_controls) {
        if (control->GetId() == id)
            return control.get();
    }
    return nullptr;
}

// --- RibbonTab -----------------------------------------------------------------------------------

RibbonTab::RibbonTab(RibbonBar& bar, int id, const QString& caption)
    : m_bar(bar), m_id(id), m_caption(caption)
{
    // Made without a parent: AddTab puts it in the page stack, which takes ownership.
    m_page = new QWidget();
    m_page->setObjectName(QStringLiteral("ribbon_tab_%1").arg(id));
    m_groupsLayout = new QHBoxLayout(m_page);
    m_groupsLayout->setContentsMargins(2, 2, 2, 2);
    m_groupsLayout->setSpacing(0);
    // The stretch stays the last item and pushes the groups to the left. AddGroup inserts before
    // it and RemoveAllGroups leaves it in place.
    m_groupsLayout->addStretch(1);
}

// Empties the page through its layout, so the page must still exist here; the page itself is freed
// by the stack that owns it.
RibbonTab::~RibbonTab()
{
    RemoveAllGroups();
}

void RibbonTab::SetCaption(const QString& caption)
{
    m_caption = caption;
    m_bar.OnTabCaptionChanged(*this);
}

void RibbonTab::SetContext(int colorIndex, const QString& contextCaption)
{
    m_contextColor = colorIndex;
    m_contextCaption = contextCaption;
    m_bar.OnTabCaptionChanged(*this);
}

void RibbonTab::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    // Stored before the bar is told, because OnTabVisibilityChanged reads the new value back
    // through IsVisible.
    m_visible = visible;
    m_bar.OnTabVisibilityChanged(*this);
}

RibbonGroup* RibbonTab::AddGroup(const QString& caption)
{
    auto* group = new RibbonGroup(m_bar, caption, m_page);
    // A line goes before each group except the first. With one group and the stretch the count is
    // 2, so the line goes in at 1; the count is then 3 and the new group goes in at 2, still ahead
    // of the stretch.
    if (!m_groups.empty()) {
        auto* separator = new QFrame(m_page);
        separator->setFrameShape(QFrame::VLine);
        separator->setFrameShadow(QFrame::Sunken);
        separator->setProperty("vexloGroupSeparator", true);
        m_groupsLayout->insertWidget(m_groupsLayout->count() - 1, separator);
    }
    m_groupsLayout->insertWidget(m_groupsLayout->count() - 1, group);
    // The list does not own the group; the page does, as its parent widget.
    m_groups.push_back(group);
    return group;
}

void RibbonTab::RemoveAllGroups()
{
    // Groups (and their separators) go when control returns to the event loop: a command
    // that refills the ribbon may run inside a click on one of its buttons.
    while (m_groupsLayout->count() > 1) {
        QLayoutItem* item = m_groupsLayout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which can go now; the widget it held is deleted
        // separately, later.
        delete item;
    }
    // Dropped at once, so FindControl and UpdateControls no longer reach controls that wait for
    // deletion.
    m_groups.clear();
}

RibbonControl* RibbonTab::FindControl(int id) const
{
    for (RibbonGroup* group : m_groups) {
        if (RibbonControl* control = group->FindControl(id))
            return control;
    }
    return nullptr;
}

// --- RibbonBar -----------------------------------------------------------------------------------

RibbonBar::RibbonBar(CommandRouter& router, QWidget* parent) : QWidget(parent), m_router(router)
{
    setObjectName(QStringLiteral("Ribbon"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_quickAccessBar = new QWidget(this);
    m_quickAccessLayout = new QHBoxLayout(m_quickAccessBar);
    m_quickAccessLayout->setContentsMargins(4, 0, 4, 0);
    m_quickAccessLayout->setSpacing(2);
    // As on a tab page, a trailing stretch keeps the buttons to the left, and new ones are
    // inserted before it.
    m_quickAccessLayout->addStretch(1);

    auto* tabRow = new QWidget(this);
    m_tabRow = tabRow;
    auto* tabRowLayout = new QHBoxLayout(tabRow);
    tabRowLayout->setContentsMargins(2, 2, 2, 0);
    tabRowLayout->setSpacing(4);
    m_applicationButton = new QToolButton(tabRow);
    m_applicationButton->setObjectName(QStringLiteral("ribbon_application_button"));
    m_applicationButton->setText(tr("File"));
    m_applicationButton->setPopupMode(QToolButton::InstantPopup);
    m_applicationQMenu = new QMenu(m_applicationButton);
    m_applicationButton->setMenu(m_applicationQMenu);
    connect(m_applicationQMenu, &QMenu::triggered, this, [this](QAction* action) {
        if (const UINT id = GetActionCommandId(action))
            m_router.Invoke(static_cast<int>(id));
    });
    tabRowLayout->addWidget(m_applicationButton);
    m_tabBar = new QTabBar(tabRow);
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    tabRowLayout->addWidget(m_tabBar);
    tabRowLayout->addStretch(1);
    m_tabRowButtons = new QHBoxLayout();
    m_tabRowButtons->setSpacing(0);
    tabRowLayout->addLayout(m_tabRowButtons);

    m_pages = new QStackedWidget(this);
    m_pages->setFrameShape(QFrame::StyledPanel);
    m_pages->setMinimumHeight(92);

    // Qt::Popup makes this a top-level window that closes on a click outside it, though the ribbon
    // still owns it as its parent.
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("ribbon_popup_page"));
    m_popup->setFrameShape(QFrame::NoFrame);
    auto* popupLayout = new QVBoxLayout(m_popup);
    popupLayout->setContentsMargins(0, 0, 0, 0);

    m_layout->addWidget(m_quickAccessBar);
    m_layout->addWidget(tabRow);
    m_layout->addWidget(m_pages);
    PlaceQuickAccess();

    // A click on a tab of a minimised ribbon shows the page; the tab bar's own selection
    // change comes first, so the pop-up shows the clicked tab.
    connect(m_tabBar, &QTabBar::tabBarClicked, this, [this](int index) {
        if (!m_minimized || index < 0)
            return;
        // Selecting the tab switches the page through the currentChanged handler, so ShowPopupPage
        // measures and shows the right one. A click beside the tabs comes with index -1 and was
        // turned away above.
        m_tabBar->setCurrentIndex(index);
        ShowPopupPage();
    });
    connect(m_tabBar, &QTabBar::tabBarDoubleClicked, this, [this](int index) {
        if (index >= 0)
            ToggleMinimizedByUser();
    });
    m_tabBar->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the tab bar's coordinates, while QMenu::exec wants those of the
    // screen.
    connect(m_tabBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowTabRowMenu(m_tabBar->mapToGlobal(pos)); });
    tabRow->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabRow, &QWidget::customContextMenuRequested, this,
            [this, tabRow](const QPoint& pos) { ShowTabRowMenu(tabRow->mapToGlobal(pos)); });

    // The one place where the page follows the tab: clicks, SelectTab and a hidden tab passing on
    // its selection end up here. Index -1 means that no tab is selected.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0)
            return;
        const int id = m_tabBar->tabData(index).toInt();
        if (RibbonTab* tab = FindTab(id))
            m_pages->setCurrentWidget(tab->GetPage());
        emit tabChanged(id);
    });
    connect(&m_router, &CommandRouter::updateCommandUI, this, &RibbonBar::UpdateControls);
}

// Tabs and controls touch their widgets while they are destroyed, so they are cleared here, before
// the QWidget base deletes the child widgets.
RibbonBar::~RibbonBar()
{
    m_quickAccess.clear();
    m_tabRowControls.clear();
    m_tabs.clear();
}

RibbonTab* RibbonBar::AddTab(int id, const QString& caption)
{
    auto tab = std::make_unique<RibbonTab>(*this, id, caption);
    m_pages->addWidget(tab->GetPage());
    const int index = m_tabBar->addTab(caption);
    // The id is the link between the bar and m_tabs: TabIndex and the currentChanged handler
    // search by it. Ids should be unique, as FindTab and TabIndex both stop at the first match.
    m_tabBar->setTabData(index, id);
    m_tabs.push_back(std::move(tab));
    return m_tabs.back().get();
}

RibbonTab* RibbonBar::FindTab(int id) const
{
    for (const auto& tab : m_tabs) {
        if (tab->GetId() == id)
            return tab.get();
    }
    return nullptr;
}

// Lists the tabs in the order they were added, hidden ones included.
std::vector<RibbonTab*> RibbonBar::GetTabs() const
{
    std::vector<RibbonTab*> tabs;
    for (const auto& tab : m_tabs)
        tabs.push_back(tab.get());
    return tabs;
}

int RibbonBar::TabIndex(const RibbonTab& tab) const
{
    for (int index = 0; index < m_tabBar->count(); ++index) {
        if (m_tabBar->tabData(index).toInt() == tab.GetId())
            return index;
    }
    return -1;
}

bool RibbonBar::SelectTab(int id)
{
    RibbonTab* tab = FindTab(id);
    // An unknown or hidden tab leaves the selection as it was. Selecting the tab that is already
    // current succeeds, but emits no tabChanged.
    if (!tab || !tab->IsVisible())
        return false;
    m_tabBar->setCurrentIndex(TabIndex(*tab));
    return true;
}

int RibbonBar::GetSelectedTabId() const
{
    const int index = m_tabBar->currentIndex();
    // 0 stands for no selection.
    return index < 0 ? 0 : m_tabBar->tabData(index).toInt();
}

// Searches the tab pages alone. Quick access and tab row controls have finders of their own, since
// the same command id may also stand there.
RibbonControl* RibbonBar::FindControl(int id) const
{
    for (const auto& tab : m_tabs) {
        if (RibbonControl* control = tab->FindControl(id))
            return control;
    }
    return nullptr;
}

void RibbonBar::OnTabVisibilityChanged(RibbonTab& tab)
{
    const int index = TabIndex(tab);
    if (index < 0)
        return;
    // Read before the tab is hidden, because QTabBar may itself move the selection away from a tab
    // that disappears.
    const bool wasSelected = m_tabBar->currentIndex() == index;
    m_tabBar->setTabVisible(index, tab.IsVisible());
    // A hidden selected tab gives the selection to the first visible one.
    if (!tab.IsVisible() && wasSelected) {
        // With tabs 0, 1 and 2, where 0 is already hidden, hiding a selected 2 selects 1. If no
        // tab is visible, the loop selects nothing.
        for (int other = 0; other < m_tabBar->count(); ++other) {
            if (m_tabBar->isTabVisible(other)) {
                m_tabBar->setCurrentIndex(other);
                break;
            }
        }
    }
}

void RibbonBar::OnTabCaptionChanged(RibbonTab& tab)
{
    const int index = TabIndex(tab);
    if (index < 0)
        return;
    m_tabBar->setTabText(index, tab.GetCaption());
    // An ordinary tab keeps the bar's default text colour and gets no tool tip here.
    if (tab.IsContextTab()) {
        m_tabBar->setTabTextColor(index, ContextColor(tab.m_contextColor));
        m_tabBar->setTabToolTip(index, tab.GetContextCaption());
    }
}

void RibbonBar::SetApplicationMenu(const Menu& menu)
{
    m_applicationMenu = menu;
    // The QMenu object stays the same, so the triggered connection made in the constructor goes on
    // serving the new entries.
    FillQMenu(m_applicationQMenu, m_applicationMenu, &m_router);
}

QString RibbonBar::GetApplicationButtonCaption() const
{
    return m_applicationButton->text();
}

void RibbonBar::SetApplicationButtonCaption(const QString& caption)
{
    m_applicationButton->setText(caption);
}

RibbonControl* RibbonBar::AddQuickAccessControl(int id, const QString& caption,
                                                const QString& tooltip)
{
    // An id is held once: asking again returns the present control and leaves its caption and tool
    // tip unchanged.
    if (RibbonControl* existing = FindQuickAccessControl(id))
        return existing;
    auto control = std::make_unique<RibbonControl>(
        *this, id, RibbonControlKind::Button, RibbonButtonStyle::Small, caption, m_quickAccessBar);
    // The cast holds because the Button kind is built as a QToolButton.
    auto* button = static_cast<QToolButton*>(control->GetWidget());
    // Without an icon for the command the caption stays visible, or the button would have nothing
    // to show.
    if (!control->GetIcon().isNull())
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    control->SetTooltip(tooltip);
    m_quickAccessLayout->insertWidget(m_quickAccessLayout->count() - 1, button);
    button->show();
    // Takes the command's state now, so the new button does not wait for the next update round to
    // be enabled or disabled correctly.
    control->Update(m_router);
    m_quickAccess.push_back(std::move(control));
    return m_quickAccess.back().get();
}

bool RibbonBar::RemoveQuickAccessControl(int id)
{
    auto it = std::find_if(m_quickAccess.begin(), m_quickAccess.end(),
                           [id](const auto& control) { return control->GetId() == id; });
    if (it == m_quickAccess.end())
        return false;
    // Destroys the control and hides its button at once, which makes pointers to the control
    // invalid; the button is freed later by Qt.
    m_quickAccess.erase(it);
    return true;
}

RibbonControl* RibbonBar::FindQuickAccessControl(int id) const
{
    for (const auto& control : m_quickAccess) {
        if (control->GetId() == id)
            return control.get();
    }
    return nullptr;
}

void RibbonBar::SetQuickAccessBelow(bool below)
{
    m_quickAccessBelow = below;
    PlaceQuickAccess();
}

void RibbonBar::PlaceQuickAccess()
{
    // Taken out first, since adding or inserting sets a new place. Below means last, after the
    // pages when they are in the ribbon; otherwise it goes to the top.
    m_layout->removeWidget(m_quickAccessBar);
    if (m_quickAccessBelow)
        m_layout->addWidget(m_quickAccessBar);
    else
        m_layout->insertWidget(0, m_quickAccessBar);
}

RibbonControl* RibbonBar::SetTabRowControl(int id, const QString& tooltip)
{
    // Unlike quick access, an existing control of this id is replaced: earlier pointers to it
    // become invalid, and the new button goes to the end of the row.
    m_tabRowControls.erase(
        std::remove_if(m_tabRowControls.begin(), m_tabRowControls.end(),
                       [id](const auto& control) { return control->GetId() == id; }),
        m_tabRowControls.end());
    auto control = std::make_unique<RibbonControl>(*this, id, RibbonControlKind::Button,
                                                   RibbonButtonStyle::Small, QString(), this);
    auto* button = static_cast<QToolButton*>(control->GetWidget());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // QToolButton falls back to its text when it has no icon, even in icon-only style, so the tool
    // tip serves as the label.
    if (control->GetIcon().isNull())
        button->setText(tooltip);
    control->SetTooltip(tooltip);
    m_tabRowButtons->addWidget(button);
    button->show();
    control->Update(m_router);
    m_tabRowControls.push_back(std::move(control));
    return m_tabRowControls.back().get();
}

RibbonControl* RibbonBar::FindTabRowControl(int id) const
{
    for (const auto& control : m_tabRowControls) {
        if (control->GetId() == id)
            return control.get();
    }
    return nullptr;
}

void RibbonBar::SetMinimized(bool minimized)
{
    if (m_minimized == minimized)
        return;
    m_minimized = minimized;
    // Closed before the pages move, so that an open pop-up is not left on screen without its
    // content.
    ClosePopupPage();
    PlacePages();
    updateGeometry();
}

void RibbonBar::PlacePages()
{
    // The pages live in the ribbon, or in the pop-up while the ribbon is minimised.
    m_layout->removeWidget(m_pages);
    // The pages are in at most one of the two layouts; removing them from the other does nothing.
    m_popup->layout()->removeWidget(m_pages);
    if (m_minimized) {
        m_pages->setParent(m_popup);
        m_popup->layout()->addWidget(m_pages);
    } else {
        m_pages->setParent(this);
        // Placed by the tab row and not by a fixed index, since the quick access bar may be above
        // or below. Above, the tab row is at 1 and the pages go to 2; below, the row is at 0 and
        // the pages go to 1, ahead of the quick access bar.
        m_layout->insertWidget(m_layout->indexOf(m_tabRow) + 1, m_pages);
    }
    // setParent hides a widget, so it has to be shown again; inside the pop-up it appears once the
    // pop-up does.
    m_pages->show();
}

QWidget* RibbonBar::GetPopupPage() const
{
    return m_popup->isVisible() ? m_popup : nullptr;
}

void RibbonBar::ShowPopupPage()
{
    if (!m_minimized)
        return;
    UpdateControls();
    // As wide as the ribbon, or wider when the pages need more room than a narrow window gives.
    m_popup->setFixedWidth(std::max(width(), m_pages->minimumSizeHint().width()));
    m_popup->adjustSize();
    QPoint at = m_tabRow->mapToGlobal(QPoint(0, m_tabRow->height()));
    m_popup->move(at);
    m_popup->show();
    // A window at the screen's right edge opens its page leftwards, never off the screen
    // (the width is final once the pop-up is shown).
    if (const QScreen* screen = m_tabRow->screen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right is the last pixel inside, hence the + 1. On an area from 0 to 1919, a page
        // 800 wide wanted at 1500 moves to min(1500, 1920 - 800) = 1120. A page wider than the
        // screen starts at the left edge.
        at.setX(std::max(area.left(),
                         std::min(at.x(), area.right() + 1 - m_popup->frameGeometry().width())));
        m_popup->move(at);
    }
}

void RibbonBar::ClosePopupPage()
{
    if (m_popup->isVisible())
        m_popup->hide();
}

// The signal is sent from here and not from SetMinimized, so code that sets the state itself gets
// no notice of its own change.
void RibbonBar::ToggleMinimizedByUser()
{
    SetMinimized(!m_minimized);
    emit minimizedChanged(m_minimized);
}

void RibbonBar::ShowTabRowMenu(const QPoint& pos)
{
    QMenu menu(this);
    QAction* minimize = menu.addAction(tr("Minimize the Ribbon"));
    minimize->setObjectName(QStringLiteral("ribbon_minimize_action"));
    minimize->setCheckable(true);
    // The menu is built afresh each time it opens, so its check mark comes from m_minimized and
    // needs no upkeep elsewhere.
    minimize->setChecked(m_minimized);
    connect(minimize, &QAction::triggered, this, [this] { ToggleMinimizedByUser(); });
    menu.exec(pos);
}

void RibbonBar::RecalcLayout()
{
    // Drops the cached sizes of the pages before those of the ribbon's own layout, which are
    // computed from them, then asks for a new geometry and a repaint.
    for (const auto& tab : m_tabs) {
        if (QLayout* layout = tab->GetPage()->layout())
            layout->invalidate();
    }
    m_layout->invalidate();
    updateGeometry();
    update();
}

// Hidden tabs are updated too, so a page is right as soon as it is shown. The loops walk the live
// lists: a rule queried from Update must not add or remove tabs, groups or controls.
void RibbonBar::UpdateControls()
{
    for (const auto& tab : m_tabs) {
        for (RibbonGroup* group : tab->GetGroups()) {
            for (const auto& control : group->GetControls())
                control->Update(m_router);
        }
    }
    for (const auto& control : m_quickAccess)
        control->Update(m_router);
    for (const auto& control : m_tabRowControls)
        control->Update(m_router);
}

} // namespace vexlo::platform::ui
