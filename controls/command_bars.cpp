/*
 * Keeps the shown and enabled states of menu bars and toolbars by command id, and paints the
 * status bar. Both bars build their actions from a stored menu, and a control is found by walking
 * the action tree anew, so no action pointer is kept across a reload. SetVisible and SetEnabled
 * change the live actions and write the record maps; Reset rebuilds from the stored menu and then
 * replays the false records. Loading alone replays nothing, so after a plain load the records wait
 * for ReapplyStates.
 */
#include "controls/command_bars.h"

#include "core/plugin_host.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/plain_text.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QStyleOption>

#include <algorithm>

namespace vexlo {

namespace {

// Walks depth first, each action before the contents of its pop-up. An action with id 0 is left
// out, but its pop-up is still searched: a menu title without an id that holds 10 and 11 yields
// 10, 11.
void CollectInto(const QWidget& widget, std::vector<QAction*>& out)
{
    for (QAction* action : widget.actions()) {
        if (action->isSeparator())
            continue;
        if (CommandBarControls::GetId(action) != 0)
            out.push_back(action);
        if (QMenu* menu = action->menu())
            CollectInto(*menu, out);
    }
}

// The widget whose action list holds the action (a bar or one of its pop-ups).
QWidget* OwnerOf(const QAction* action)
{
    // An action can be associated with several objects; the first widget that lists it counts as
    // its place.
    for (QObject* object : action->associatedObjects()) {
        if (auto* widget = qobject_cast<QWidget*>(object);
            widget && widget->actions().contains(const_cast<QAction*>(action)))
            return widget;
    }
    return nullptr;
}

// The first control of the id that passes the filter.
template <class Filter> QAction* FindControl(const QWidget& bar, int id, Filter filter)
{
    // The tree is collected again for each search, so the result fits the actions as they are now.
    for (QAction* action : CommandBarControls::Collect(bar)) {
        if (CommandBarControls::GetId(action) == id && filter(action))
            return action;
    }
    return nullptr;
}

QAction* FindAny(const QWidget& bar, int id)
{
    return FindControl(bar, id, [](QAction*) { return true; });
}

// The control that follows the action in the bar's order of controls.
QAction* NextControl(const QWidget& bar, const QAction* action)
{
    // The order is that of the whole tree, so the next control may stand in another widget, such
    // as the action's own pop-up.
    const std::vector<QAction*> controls = CommandBarControls::Collect(bar);
    auto it = std::find(controls.begin(), controls.end(), action);
    return it == controls.end() || it + 1 == controls.end() ? nullptr : *(it + 1);
}

// Shows or hides a control and the separator that starts its group with it; when it
// starts a group and the next control has a recorded visibility, the group start moves to
// that control while this one is hidden.
void ApplyVisibility(const QWidget& bar, QAction* action, bool visible,
                     const std::map<int, bool>& recorded)
{
    // Say a menu shows A, separator, B, C, and C's id is recorded. Hiding B hides its separator
    // and gives C a new one, so A, separator, C stay in view. Showing B brings its separator back
    // and takes C's away.
    const bool beginsGroup = CommandBarControls::BeginsGroup(action);
    action->setVisible(visible);
    if (!beginsGroup)
        return;
    if (QWidget* owner = OwnerOf(action)) {
        const QList<QAction*> actions = owner->actions();
        const qsizetype index = actions.indexOf(action);
        // Hidden, not removed: BeginsGroup still finds the separator when the control is to be
        // shown again.
        if (index > 0 && actions[index - 1]->isSeparator())
            actions[index - 1]->setVisible(visible);
    }
    QAction* next = NextControl(bar, action);
    if (next && recorded.count(CommandBarControls::GetId(next)))
        CommandBarControls::SetBeginGroup(next, !visible);
}

int EnabledOf(const QAction* action)
{
    return action->isEnabled() ? 1 : 0;
}

void SetControlEnabled(QAction* action, bool enabled)
{
    // The mark is only ever set, so enabling a control again does not hand it back to the update
    // rules. Actions made by a reload start without it.
    SetManualUpdate(action);
    action->setEnabled(enabled);
    if (QMenu* menu = action->menu())
        menu->setEnabled(enabled);
}

} // namespace

// --- the registry -----------------------------------------------------------------------------

void UiControlRegistry::Add(Control* control)
{
    if (control && std::find(m_controls.begin(), m_controls.end(), control) == m_controls.end())
        m_controls.push_back(control);
}

void UiControlRegistry::Remove(Control* control)
{
    std::erase(m_controls, control);
}

UiControlRegistry& GetUiControlRegistry()
{
    // Made on the first call, so it exists before the first bar adds itself. It holds bare
    // pointers and deletes none, which is why a bar's destructor must take its own out.
    static UiControlRegistry registry;
    return registry;
}

// --- controls of a bar --------------------------------------------------------------------------

std::vector<QAction*> CommandBarControls::Collect(const QWidget& bar)
{
    std::vector<QAction*> controls;
    CollectInto(bar, controls);
    return controls;
}

int CommandBarControls::GetId(const QAction* action)
{
    return static_cast<int>(platform::ui::GetActionCommandId(action));
}

bool CommandBarControls::BeginsGroup(const QAction* action)
{
    QWidget* owner = OwnerOf(action);
    if (!owner)
        return false;
    const QList<QAction*> actions = owner->actions();
    const qsizetype index = actions.indexOf(const_cast<QAction*>(action));
    // The first action of a widget has nothing before it and begins no group. Whether the
    // separator is visible is not asked.
    return index > 0 && actions[index - 1]->isSeparator();
}

void CommandBarControls::SetBeginGroup(QAction* action, bool begin)
{
    QWidget* owner = OwnerOf(action);
    // Past this check the state has to change: with begin false, a separator surely stands right
    // before the action, so index - 1 below is in range.
    if (!owner || BeginsGroup(action) == begin)
        return;
    const QList<QAction*> actions = owner->actions();
    const qsizetype index = actions.indexOf(action);
    if (begin) {
        auto* separator = new QAction(owner);
        separator->setSeparator(true);
        owner->insertAction(action, separator);
    } else {
        QAction* separator = actions[index - 1];
        owner->removeAction(separator);
        // Only a separator that is the owner's child is deleted; any other is just taken out of
        // the widget.
        if (separator->parent() == owner)
            delete separator;
    }
}

void SetManualUpdate(QAction* action)
{
    if (action)
        action->setProperty(platform::ui::kManualUpdateProperty, true);
}

// --- the menu bar -------------------------------------------------------------------------------

MenuBar::MenuBar(QWidget* parent) : QMenuBar(parent)
{
    GetUiControlRegistry().Add(this);
}

MenuBar::~MenuBar()
{
    GetUiControlRegistry().Remove(this);
}

void MenuBar::LoadMenu(const platform::Menu& menu)
{
    m_source = menu;
    platform::ui::ClearMenuBar(this);
    for (int position = 0; position < menu.GetMenuItemCount(); ++position) {
        const platform::MenuItem* item = menu.ItemAt(position);
        if (!item)
            continue;
        const QString text = QString::fromStdString(item->text);
        // An item with a submenu becomes a pop-up, and its id is not written to the action here;
        // only plain items get theirs in this loop.
        if (item->subMenu) {
            platform::ui::FillQMenu(addMenu(text), *item->subMenu);
        } else if (item->flags & platform::MF_SEPARATOR) {
            addSeparator();
        } else {
            QAction* action = addAction(text);
            action->setData(static_cast<int>(item->id));
            action->setProperty(platform::ui::kMenuCommandProperty, item->id);
        }
    }
}

void MenuBar::Reset()
{
    // LoadMenu assigns its argument to m_source, so it is given a copy and not m_source itself.
    LoadMenu(platform::Menu(m_source));
    ReapplyStates();
}

void MenuBar::SetVisible(int id, bool visible)
{
    // Without controls the call leaves no record either, while ToolBar records in that case too.
    if (CommandBarControls::Collect(*this).empty())
        return;
    // Each pass takes the next control that still has to change, so at most that many
    // controls change in one call.
    for (int pass = 0; pass < kMaxControlsPerCall; ++pass) {
        // The filter passes over controls already in the wanted state, so each pass finds one
        // still left. With 13 hidden controls of one id, a call to show them reaches 11 and leaves
        // 2 hidden.
        QAction* action =
            FindControl(*this, id, [visible](QAction* a) { return a->isVisible() != visible; });
        if (!action)
            break;
        ApplyVisibility(*this, action, visible, m_visibility);
    }
    m_visibility[id] = visible;
}

int MenuBar::IsVisible(int id) const
{
    const std::vector<QAction*> controls = CommandBarControls::Collect(*this);
    if (controls.empty())
        return -1;
    QAction* action = FindAny(*this, id);
    // 0 stands for a hidden control as well as for an id the bar does not have.
    return action && action->isVisible() ? 1 : 0;
}

void MenuBar::SetEnabled(int id, bool enabled)
{
    // Where several controls share the id, a visible one is preferred; a hidden one is changed
    // only if none is visible.
    QAction* action = FindControl(*this, id, [](QAction* a) { return a->isVisible(); });
    if (!action)
        action = FindAny(*this, id);
    if (action)
        SetControlEnabled(action, enabled);
    // Recorded even when no control has the id, so ReapplyStates can disable one that a later load
    // brings in.
    m_enabled[id] = enabled;
}

int MenuBar::GetEnabled(int id) const
{
    const QAction* action = FindAny(*this, id);
    return action ? EnabledOf(action) : -1;
}

void MenuBar::ReapplyStates()
{
    // SetEnabled writes to the map walked here, but only to a key it already holds, so the
    // iteration stays valid. An id recorded as true keeps the state the reload gave it.
    for (const auto& [id, enabled] : m_enabled) {
        if (!enabled)
            SetEnabled(id, false);
    }
    for (const auto& [id, visible] : m_visibility) {
        if (!visible)
            SetVisible(id, false);
    }
}

// --- the toolbar --------------------------------------------------------------------------------

ToolBar::ToolBar(QWidget* parent) : QToolBar(parent)
{
    setFloatable(false);
    setAllowedAreas(Qt::AllToolBarAreas);
    GetUiControlRegistry().Add(this);
}

ToolBar::~ToolBar()
{
    GetUiControlRegistry().Remove(this);
}

void ToolBar::LoadToolBar(const platform::Menu& menu)
{
    m_source = menu;
    clear();
    // The pop-ups are children of the bar, and clear() takes out actions, not menus. Without this
    // loop, each reload would leave the old ones behind until the bar is gone.
    for (QMenu* popup : m_popups)
        delete popup;
    m_popups.clear();
    for (int position = 0; position < menu.GetMenuItemCount(); ++position) {
        const platform::MenuItem* item = menu.ItemAt(position);
        if (!item)
            continue;
        if (item->flags & platform::MF_SEPARATOR) {
            addSeparator();
            continue;
        }
        QAction* action = addAction(QString::fromStdString(item->text));
        action->setData(static_cast<int>(item->id));
        action->setProperty(platform::ui::kMenuCommandProperty, item->id);
        // This is only the starting state: unlike SetEnabled, it does not mark the action, so
        // update rules may still change it.
        action->setEnabled(!(item->flags & (platform::MF_GRAYED | platform::MF_DISABLED)));
        if (item->subMenu) {
            auto* popup = new QMenu(this);
            m_popups.push_back(popup);
            platform::ui::FillQMenu(popup, *item->subMenu);
            action->setMenu(popup);
        }
    }
}

void ToolBar::Reset()
{
    // Plug-in buttons among the controls reach their plug-ins through the host.
    GetPluginHost();
    LoadToolBar(platform::Menu(m_source));
    ReapplyStates();
}

void ToolBar::SetVisible(int id, bool visible)
{
    if (QAction* action = FindAny(*this, id))
        ApplyVisibility(*this, action, visible, m_visibility);
    // Recorded even on an empty bar, so a button hidden before the bar is loaded is hidden once
    // ReapplyStates runs.
    m_visibility[id] = visible;
}

int ToolBar::IsVisible(int id) const
{
    if (CommandBarControls::Collect(*this).empty())
        return -1;
    const QAction* action = FindAny(*this, id);
    return action && action->isVisible() ? 1 : 0;
}

void ToolBar::SetEnabled(int id, bool enabled)
{
    if (QAction* action = FindAny(*this, id))
        SetControlEnabled(action, enabled);
    m_enabled[id] = enabled;
}

int ToolBar::GetEnabled(int id) const
{
    const QAction* action = FindAny(*this, id);
    return action ? EnabledOf(action) : -1;
}

void ToolBar::ReapplyStates()
{
    for (const auto& [id, enabled] : m_enabled) {
        if (!enabled)
            SetEnabled(id, false);
    }
    for (const auto& [id, visible] : m_visibility) {
        if (!visible)
            SetVisible(id, false);
    }
}

// --- the text control ---------------------------------------------------------------------------

CControlStatic::CControlStatic(const QString& text, QObject* parent) : QWidgetAction(parent)
{
    setText(text);
}

QWidget* CControlStatic::createWidget(QWidget* parent)
{
    // Qt asks for a widget for each container the action is put in, so each gets a label of its
    // own.
    auto* label = platform::ui::NewPlainLabel(text(), parent);
    label->setAlignment(Qt::AlignCenter);
    // Null when the parent is no toolbar; the label then gets the minimum height, as on a
    // horizontal bar.
    auto* bar = qobject_cast<QToolBar*>(parent);
    const bool vertical = bar && bar->orientation() == Qt::Vertical;
    if (vertical)
        label->setMinimumWidth(kMinimumExtent);
    else
        label->setMinimumHeight(kMinimumExtent);
    // The label is the connection's context object: when it is destroyed the connection ends, so
    // the captured pointer is not used afterwards.
    connect(this, &QAction::changed, label, [this, label] { label->setText(text()); });
    return label;
}

// --- the status bar -----------------------------------------------------------------------------

IndicatorStatusBar::IndicatorStatusBar(QWidget* parent) : platform::ui::StatusBar(parent) {}

bool IndicatorStatusBar::AddIndicatorPane(int width)
{
    return AddPane(kIndicatorPaneId, platform::ui::StatusPaneKind::Indicator, width);
}

bool IndicatorStatusBar::IsPaneDrawn(int id) const
{
    QWidget* pane = GetPaneWidget(id);
    // Requires the pane's widget to exist and be visible, which in Qt also means that its parents
    // are shown.
    return pane && pane->isVisible() && id != kIndicatorPaneId;
}

void IndicatorStatusBar::paintEvent(QPaintEvent* event)
{
    // As the status bar paints itself, but without the frame of the indicator pane, which
    // the frame's indicator draws whole.
    QPainter painter(this);
    QStyleOption panel;
    panel.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &panel, &painter, this);
    const QString message = currentMessage();
    for (const int id : GetPaneIds()) {
        if (!IsPaneDrawn(id) || (!message.isEmpty() && id == platform::ui::kMessagePaneId))
            continue;
        QWidget* pane = GetPaneWidget(id);
        // The frame lies just outside the pane: a pane at 100, 3 of 50 by 18 pixels gets a frame
        // at 98, 2 of 54 by 20. The repaint test below therefore uses the frame and not the pane.
        const QRect frame = pane->geometry().adjusted(-2, -1, 2, 1);
        if (!event->rect().intersects(frame))
            continue;
        QStyleOption option;
        option.rect = frame;
        option.palette = palette();
        option.state = QStyle::State_None;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &option, &painter, pane);
    }
    // Drawn last, over the panel and the frames, across the whole bar less 6 pixels at each end;
    // the message pane's frame was left out above to make room.
    if (!message.isEmpty()) {
        painter.setPen(palette().windowText().color());
        painter.drawText(rect().adjusted(6, 0, -6, 0),
                         Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, message);
    }
}

} // namespace vexlo
