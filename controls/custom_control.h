#pragma once

// A command-bar button that a plug-in added: pressing it sends the plug-in its command with
// a press record (sdk/plugin_abi.h ButtonPressRecord), or, when the button has a pop-up
// menu, the id of the entry the operator chose there. Main thread.

#include "platform/menu/menu.h"

#include <QAction>
#include <QIcon>
#include <QPoint>

#include <cstdint>
#include <optional>
#include <string>

namespace vexlo {

// The button's 16x16 picture, made from the plug-in's icon.
class CustomControlIcon final
{
public:
    static constexpr int kSize = 16;

    void Create(const QIcon& icon);
    const QIcon& GetIcon() const { return m_icon; }
    bool IsNull() const { return m_icon.isNull(); }

private:
    QIcon m_icon;
};

class CustomControl final : public QAction
{
    Q_OBJECT

public:
    explicit CustomControl(QObject* parent = nullptr);
    ~CustomControl() override;

    // Sets what is given: an empty owner or command, or a zero value, leaves the old one;
    // with an icon (the caller's; copied), the button shows it at 16x16.
    void SetPluginItem(const QIcon* icon, const std::u16string& owner,
                       const std::u16string& command, std::uint32_t value);
    void SetParameter(std::u16string parameter) { m_parameter = std::move(parameter); }
    // The menu shown under the button when it is pressed; none by default.
    void SetPopupMenu(std::optional<platform::Menu> menu) { m_popup = std::move(menu); }

    const std::u16string& GetOwner() const { return m_owner; }
    const std::u16string& GetCommand() const { return m_command; }
    const std::u16string& GetParameter() const { return m_parameter; }
    std::uint32_t GetValue() const { return m_value; }
    const CustomControlIcon& GetCustomIcon() const { return m_customIcon; }

    // A press at the point (in the bar's coordinates), by mouse or keyboard: nothing unless
    // owner and command are set and the button is enabled; with a pop-up menu the chosen
    // entry's id goes to the plug-in (nothing when none was chosen), otherwise 0.
    void OnClick(bool keyboard, QPoint point);

private:
    // The widget that shows the button, if any.
    QWidget* ButtonWidget() const;

    std::u16string m_owner;
    std::u16string m_command;
    std::u16string m_parameter;
    std::optional<platform::Menu> m_popup;
    std::uint32_t m_value = 0;
    CustomControlIcon m_customIcon;
};

} // namespace vexlo
