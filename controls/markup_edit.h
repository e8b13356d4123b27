#pragma once

// The program's "EditBox" page element: one of the program's edit windows (framed, scrolling
// sideways, in the tab order, in the standard control font; hiding what is typed when
// IsPassword='true'). Owners keep the window from its "Create" event, by the element's Tag.

#include "controls/markup_window_element.h"

namespace vexlo {

class Edit;

extern const MarkupRoutedEvent kEditBoxCreateEvent;

class MarkupEdit final : public MarkupWindowElement
{
public:
    MarkupEdit();

    bool SetProperty(std::string_view name, std::string_view value, std::string* error) override;
    const MarkupRoutedEvent* FindEvent(std::string_view name) const override;

    bool IsPassword() const { return m_password; }
    // The program's edit window (a QLineEdit); null until the first paint.
    Edit* GetEdit() const;

protected:
    QWidget* CreateWindow(QWidget& host) override;
    const MarkupRoutedEvent& GetCreateEvent() const override { return kEditBoxCreateEvent; }

private:
    bool m_password = false;
};

} // namespace vexlo
