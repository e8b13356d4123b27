#include "core/ui/status_bar_pane.h"

#include "core/plugin_manager.h"
#include "platform/menu/menu.h"
#include "platform/ui/menu_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFrame>

namespace vexlo {

StatusBarPane::StatusBarPane(std::u16string plugin, std::u16string command, QWidget* parent)
    : QWidget(parent), m_plugin(std::move(plugin)), m_command(std::move(command))
{
    setFixedWidth(kWidth);
    setMinimumHeight(kIconSize + 2);
    setContentsMargins(4, 0, 4, 0);
    setFocusPolicy(Qt::NoFocus);
}

StatusBarPane::~StatusBarPane() = default;

void StatusBarPane::SetIcon(const QIcon& icon)
{
    m_icon = icon;
    update();
}

void StatusBarPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.state |= m_pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, this);
    if (m_icon.isNull())
        return;
    const QRect r = rect();
    const int x = (r.left() + r.right() + 1 - kIconSize) / 2 - 1;
    const int y = (r.top() + r.bottom() + 1 - kIconSize) / 2;
    m_icon.paint(&painter, QRect(x, y, kIconSize, kIconSize));
}

void StatusBarPane::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton && m_tracking) {
        // A right press ends the press as a release does: the keyboard is given back (else
        // no window of the program could be typed in any more) and the menu still comes.
        EndPress(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_tracking = true;
    m_pressed = true;
    grabKeyboard();
    update();
}

void StatusBarPane::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracking)
        return;
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != m_pressed) {
        m_pressed = inside;
        update();
    }
}

void StatusBarPane::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    EndPress(event->globalPosition().toPoint());
}

void StatusBarPane::keyPressEvent(QKeyEvent* event)
{
    if (m_tracking && event->key() == Qt::Key_Escape) {
        // Escape ends the press; the click still asks for the menu, as a release would.
        EndPress(mapToGlobal(rect().center()));
        return;
    }
    QWidget::keyPressEvent(event);
}

void StatusBarPane::EndPress(const QPoint& globalPoint)
{
    m_tracking = false;
    m_pressed = false;
    releaseKeyboard();
    update();
    OnClick(globalPoint);
}

void StatusBarPane::OnClick(const QPoint& globalPoint)
{
    if (m_plugin.empty())
        return;
    platform::Menu menu;
    if (!SendPluginCommand(m_plugin, u"GetMouseMenu", 0, reinterpret_cast<std::uintptr_t>(&menu)))
        return;
    if (menu.GetMenuItemCount() == 0)
        return;
    const platform::UINT chosen = platform::ui::TrackPopupMenu(menu, globalPoint, this);
    if (chosen == 0 || m_command.empty())
        return;
    // The entry's id goes in both arguments: the built-in protocols read it from the value.
    SendPluginCommand(m_plugin, m_command.c_str(), chosen, chosen);
}

} // namespace vexlo
