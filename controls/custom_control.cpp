/*
 * Turns the trigger of a toolbar action into a command sent to the plug-in that owns it. The
 * constructor connects the trigger to OnClick, passing the cursor position in the bar's
 * coordinates. OnClick builds a press record on its own stack and sends it at once with id 0, or,
 * when a menu is set, only after the menu has closed with a choice. SetPluginItem may fill the
 * item in over several calls.
 */
#include "controls/custom_control.h"

#include "core/plugin_manager.h"
#include "platform/ui/menu_view.h"
#include "sdk/plugin_abi.h"

#include <QCursor>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace vexlo {

void CustomControlIcon::Create(const QIcon& icon)
{
    m_icon = icon.isNull() ? QIcon() : QIcon(icon.pixmap(kSize, kSize));
}

CustomControl::CustomControl(QObject* parent) : QAction(parent)
{
    connect(this, &QAction::triggered, this, [this] {
        QWidget* button = ButtonWidget();
        QWidget* bar = button ? button->parentWidget() : nullptr;
        // With no toolbar showing the action, the point stays in screen coordinates.
        const QPoint point = bar ? bar->mapFromGlobal(QCursor::pos()) : QCursor::pos();
        OnClick(false, point);
    });
}

CustomControl::~CustomControl() = default;

void CustomControl::SetPluginItem(const QIcon* icon, const std::u16string& owner,
                                  const std::u16string& command, std::uint32_t value)
{
    if (!owner.empty())
        m_owner = owner;
    if (!command.empty())
        m_command = command;
    if (value != 0)
        m_value = value;
    if (icon) {
        m_customIcon.Create(*icon);
        setIcon(m_customIcon.GetIcon());
    }
}

QWidget* CustomControl::ButtonWidget() const
{
    // The first toolbar that has a widget for this action wins; other associated objects, such as
    // menus, are passed over.
    for (QObject* object : associatedObjects()) {
        if (auto* bar = qobject_cast<QToolBar*>(object)) {
            if (QWidget* button = bar->widgetForAction(const_cast<CustomControl*>(this)))
                return button;
        }
    }
    return nullptr;
}

void CustomControl::OnClick(bool, QPoint point)
{
    if (m_owner.empty() || m_command.empty() || !isEnabled())
        return;
    // The record is a local whose address is sent as an integer, so that address is valid only
    // until OnClick returns.
    ButtonPressRecord record{};
    record.size = sizeof(ButtonPressRecord);
    record.x = point.x();
    record.y = point.y();
    record.parameter = m_parameter.c_str();
    record.reserved1 = 0;
    record.reserved2 = 0;
    const auto data = reinterpret_cast<std::uintptr_t>(&record);

    if (!m_popup) {
        SendPluginCommand(m_owner, m_command.c_str(), 0, data);
        return;
    }
    // The menu opens under the button, one pixel up, and only reports the choice. Its loop
    // may free this button and its widget (the plug-in's buttons made again meanwhile): what
    // the choice sends is kept here, and the menu belongs to no widget that may go with them.
    const std::u16string owner = m_owner;
    const std::u16string command = m_command;
    const std::u16string parameter = m_parameter;
    const platform::Menu popup = *m_popup;
    // Repointed from the member's buffer to the local copy, which outlasts the menu loop.
    record.parameter = parameter.c_str();
    QWidget* button = ButtonWidget();
    // The QPointer becomes null if the button is deleted while the menu is open, so the release
    // below is then skipped.
    const QPointer<QToolButton> toolButton = qobject_cast<QToolButton*>(button);
    if (toolButton)
        toolButton->setDown(true);
    // QRect's bottom is top + height - 1: a 24-pixel button at screen y 100 gives 123, and the
    // menu opens at 122.
    const QPoint at =
        button ? button->mapToGlobal(button->rect().bottomLeft()) - QPoint(0, 1) : QCursor::pos();
    const unsigned chosen = platform::ui::TrackPopupMenu(popup, at, nullptr);
    if (toolButton)
        toolButton->setDown(false);
    if (chosen != 0)
        SendPluginCommand(owner, command.c_str(), chosen, data);
}

} // namespace vexlo
