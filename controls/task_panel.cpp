/*
 * Lays out and paints a vertical panel of captioned groups of icon items, one of which can hold
 * the focus. Reposition computes every rectangle from the width and icon size, and painting, hit
 * testing and the theme's frame all read those stored rectangles, so a change to groups, items or
 * sizes has to run it again. A click or an Up or Down key ends in SetFocusedItem, which repaints
 * and emits the change. Colours and caption style come from the theme object, and without one
 * paintEvent falls back to the widget's palette.
 */
#include "controls/task_panel.h"

#include "controls/page_templates.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vexlo {

namespace {

constexpr int kMargin = 8;
constexpr int kCaptionHeight = 26;
constexpr int kItemPadding = 4;
constexpr int kGroupGap = 10;
constexpr int kCaptionDrop = 10; // PanelManager's item captions stand this much lower

// For example, 0x00C08040 gives red 0x40, green 0x80 and blue 0xC0.
QColor ThemeColor(unsigned kind)
{
    // Theme colours are Windows colour values: red in the low byte.
    const std::uint32_t value = GetThemeColor(kind);
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Draws one line of text to the right of the icon. A drop of 0 centres it vertically in the item;
// any other drop aligns it to the top, that many pixels down.
void DrawCaptionText(QPainter& painter, const TaskPanelItem& item, int drop, bool shadow,
                     const QColor& colour, int iconSize)
{
    QRect text = item.rect.adjusted(iconSize + 2 * kItemPadding, drop, -kItemPadding, 0);
    if (drop == 0)
        text.setTop(item.rect.top());
    painter.setBackgroundMode(Qt::TransparentMode);
    const int flags = Qt::AlignLeft | (drop ? Qt::AlignTop : Qt::AlignVCenter) | Qt::TextSingleLine;
    // The shadow goes first, one pixel right and down, so that the caption itself lies over it.
    if (shadow) {
        painter.setPen(colour.lighter(160));
        painter.drawText(text.translated(1, 1), flags, item.caption);
    }
    painter.setPen(colour);
    painter.drawText(text, flags, item.caption);
}

} // namespace

// --- themes -------------------------------------------------------------------------------------

void TaskPanelTheme::FillTaskPanel(QPainter& painter, const TaskPanel& panel)
{
    // The gradient spans the taller of the widget and its content, so its shading follows the
    // whole content even when the widget is shorter.
    QRect area = panel.rect();
    area.setHeight(std::max(area.height(), panel.GetContentHeight()));
    const QColor face = ThemeColor(1);
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, face.lighter(108));
    gradient.setColorAt(1, face);
    painter.fillRect(area, gradient);
    const TaskPanelGroup* group = panel.GetActiveGroup();
    if (!highlight || !group)
        return;
    // The frame stands 1 pixel out on both sides, 3 above the caption and 7 below the client area.
    // With the 10 pixel gap between groups it ends just above where the next group's frame would
    // start: a client area ending at y 33 gives a frame down to 40, and the next caption at 44
    // would have its frame from 41.
    const QRect frame(group->captionRect.left() - 1, group->captionRect.top() - 3,
                      group->captionRect.width() + 2,
                      group->clientRect.bottom() + 8 - (group->captionRect.top() - 3));
    QPainterPath path;
    path.addRoundedRect(frame, 5, 5);
    painter.setPen(ThemeColor(4));
    painter.fillPath(path, ThemeColor(4));
    painter.drawPath(path);
}

// Uses the same colour as the active group's frame, so the two merge into one surface when the
// highlight is on.
void TaskPanelTheme::FillGroupClientFace(QPainter& painter, const TaskPanelGroup& group)
{
    painter.fillRect(group.clientRect, ThemeColor(4));
}

void TaskPanelTheme::DrawItemHighlight(QPainter& painter, const TaskPanelItem& item)
{
    QPainterPath path;
    path.addRoundedRect(item.rect, 5, 5);
    painter.setPen(ThemeColor(1));
    painter.fillPath(path, ThemeColor(1));
    painter.drawPath(path);
}

// The focused item gets no shadow, as its caption stands on the highlight.
void PanelManager::DrawItemCaption(QPainter& painter, const TaskPanelItem& item, bool focused)
{
    DrawCaptionText(painter, item, kCaptionDrop, shadow && !focused, ThemeColor(5),
                    TaskPanel::kIconSize);
}

void PanelManager2::DrawItemCaption(QPainter& painter, const TaskPanelItem& item, bool focused)
{
    DrawCaptionText(painter, item, 0, shadow && !focused, ThemeColor(5), TaskPanel::kIconSize);
}

// --- the panel ----------------------------------------------------------------------------------

TaskPanel::TaskPanel(QWidget* parent) : QWidget(parent)
{
    // Lets both Tab and a click give the panel the keyboard focus, without which keyPressEvent
    // would not be reached.
    setFocusPolicy(Qt::StrongFocus);
}

TaskPanel::~TaskPanel() = default;

// Of the values set here, the icon size is the one Reposition calculates with, so the last call
// settles the rectangles. The themes indent captions by kIconSize while the layout and the icons
// use m_iconSize; setting them equal here keeps text and icon aligned. The result is always 1.
int TaskPanel::ApplyTheme()
{
    SetTheme(std::make_unique<PanelManager>());
    m_hotTrackStyle = kHotTrackStyle;
    Reposition();
    m_behaviour = kBehaviour;
    Reposition();
    m_iconSize = QSize(kIconSize, kIconSize);
    Reposition();
    return 1;
}

// Takes ownership and frees the previous theme. Null is allowed: painting then uses the palette.
void TaskPanel::SetTheme(std::unique_ptr<TaskPanelTheme> theme)
{
    m_theme = std::move(theme);
    Reposition();
}

TaskPanelGroup* TaskPanel::AddGroup(int id, const QString& caption)
{
    auto group = std::make_unique<TaskPanelGroup>();
    group->id = id;
    group->caption = caption;
    group->expandable = false;
    // Groups and items share this one map of images, so their ids need to differ: adding a group
    // under an item's id would blank that item's icon.
    m_images[id] = QIcon();
    TaskPanelGroup* added = group.get();
    m_groups.push_back(std::move(group));
    // With a repeated id the later group is the one FindGroup returns, while the earlier one stays
    // in the list and is still drawn.
    m_groupsById[id] = added;
    Reposition();
    return added;
}

// Gives null for an unknown group, before anything is stored.
TaskPanelItem* TaskPanel::AddItem(const QIcon& icon, const QString& caption, int groupId,
                                  int itemId)
{
    TaskPanelGroup* group = FindGroup(groupId);
    if (!group)
        return nullptr;
    group->items.push_back({itemId, caption, {}});
    m_images[itemId] = icon.isNull() ? QIcon() : QIcon(icon.pixmap(kIconSize, kIconSize));
    Reposition();
    return &group->items.back();
}

TaskPanelGroup* TaskPanel::FindGroup(int id)
{
    auto it = m_groupsById.find(id);
    return it == m_groupsById.end() ? nullptr : it->second;
}

QIcon TaskPanel::GetImage(int id) const
{
    auto it = m_images.find(id);
    return it == m_images.end() ? QIcon() : it->second;
}

std::vector<TaskPanelItem*> TaskPanel::AllItems()
{
    std::vector<TaskPanelItem*> items;
    for (auto& group : m_groups) {
        for (TaskPanelItem& item : group->items)
            items.push_back(&item);
    }
    return items;
}

// Setting the current id again does nothing, so the signal is emitted for real changes only. The
// id is not checked against the items; one that matches none simply highlights nothing.
void TaskPanel::SetFocusedItem(int id)
{
    if (id == m_focused)
        return;
    m_focused = id;
    update();
    emit focusedItemChanged(id);
}

// Returns 0 for a point outside the items. As 0 also stands for no focus, an item needs a nonzero
// id to be clickable.
int TaskPanel::ItemAt(QPoint point) const
{
    for (const auto& group : m_groups) {
        for (const TaskPanelItem& item : group->items) {
            if (item.rect.contains(point))
                return item.id;
        }
    }
    return 0;
}

const TaskPanelGroup* TaskPanel::GetActiveGroup() const
{
    if (m_focused == 0)
        return nullptr;
    for (const auto& group : m_groups) {
        for (const TaskPanelItem& item : group->items) {
            if (item.id == m_focused)
                return group.get();
        }
    }
    return nullptr;
}

// Stacks the groups from the top down: caption, items without gaps, then the group gap. A group
// without items gets a client area of height 0. A panel 180 wide gives rectangles 164 wide, and a
// single empty group gives a content height of 8 + 26 + 10 = 44.
void TaskPanel::Reposition()
{
    const int width = std::max(this->width() - 2 * kMargin, 1);
    const int itemHeight = m_iconSize.height() + 2 * kItemPadding;
    int y = kMargin;
    for (auto& group : m_groups) {
        group->captionRect = QRect(kMargin, y, width, kCaptionHeight);
        y += kCaptionHeight;
        const int top = y;
        for (TaskPanelItem& item : group->items) {
            item.rect = QRect(kMargin, y, width, itemHeight);
            y += itemHeight;
        }
        group->clientRect = QRect(kMargin, top, width, y - top);
        y += kGroupGap;
    }
    m_contentHeight = y;
    // The size hint depends on the content height, so the parent's layout has to be told to ask
    // for it again.
    updateGeometry();
    update();
}

QSize TaskPanel::sizeHint() const
{
    return QSize(180, std::max(m_contentHeight, 100));
}

// Paints from back to front: the panel with the active group's frame, then per group its caption,
// client face and items. Filling the panel any later would cover the groups.
void TaskPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_theme)
        m_theme->FillTaskPanel(painter, *this);
    else
        painter.fillRect(rect(), palette().window());
    for (const auto& group : m_groups) {
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(m_theme ? QColor(Qt::black) : palette().windowText().color());
        painter.drawText(group->captionRect.adjusted(kItemPadding, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, group->caption);
        // Back from the bold caption font, since the items are drawn with the painter's current
        // font.
        painter.setFont(font());
        if (m_theme)
            m_theme->FillGroupClientFace(painter, *group);
        else
            painter.fillRect(group->clientRect, palette().base());
        for (const TaskPanelItem& item : group->items) {
            const bool focused = item.id == m_focused;
            if (focused) {
                if (m_theme)
                    m_theme->DrawItemHighlight(painter, item);
                else
                    painter.fillRect(item.rect, palette().highlight());
            }
            const QRect icon(item.rect.left() + kItemPadding, item.rect.top() + kItemPadding,
                             m_iconSize.width(), m_iconSize.height());
            GetImage(item.id).paint(&painter, icon);
            if (m_theme) {
                m_theme->DrawItemCaption(painter, item, focused);
            } else {
                painter.setPen(focused ? palette().highlightedText().color()
                                       : palette().text().color());
                painter.drawText(item.rect.adjusted(m_iconSize.width() + 2 * kItemPadding, 0, 0, 0),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 item.caption);
            }
        }
    }
}

void TaskPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The rectangles take their width from the widget, so they are stale after each resize.
    Reposition();
}

void TaskPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A click beside the items keeps the current focus.
    if (const int id = ItemAt(event->position().toPoint()); id != 0)
        SetFocusedItem(id);
}

// Moves the focus through the items of all groups as one list, in screen order. Other keys, and
// any key while there are no items, go to the base class, which leaves them for the parent.
void TaskPanel::keyPressEvent(QKeyEvent* event)
{
    const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
    const std::vector<TaskPanelItem*> items = AllItems();
    if (step == 0 || items.empty())
        return QWidget::keyPressEvent(event);
    auto it = std::find_if(items.begin(), items.end(),
                           [this](const TaskPanelItem* item) { return item->id == m_focused; });
    // Without a focused item both keys land on the first one: Down goes from -1 to 0, Up from 0 to
    // -1, which is clamped to 0. At the ends the focus stays: with three items, Down on the last
    // gives 3, clamped to 2, and SetFocusedItem ignores the unchanged id.
    std::ptrdiff_t index = it == items.end() ? (step > 0 ? -1 : 0) : it - items.begin();
    index =
        std::clamp<std::ptrdiff_t>(index + step, 0, static_cast<std::ptrdiff_t>(items.size()) - 1);
    SetFocusedItem(items[static_cast<std::size_t>(index)]->id);
}

} // namespace vexlo
