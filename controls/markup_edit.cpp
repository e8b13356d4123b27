/*
 * Puts an Edit window into a markup page. Page attributes arrive through SetProperty first and are
 * kept in the element; CreateWindow later builds the window from them. Names this element does not
 * know go on to MarkupWindowElement.
 */
#include "controls/markup_edit.h"

#include "controls/edit.h"
#include "controls/markup/markup_values.h"

#include <QApplication>

namespace vexlo {

const MarkupRoutedEvent kEditBoxCreateEvent{"Create", true};

MarkupEdit::MarkupEdit() : MarkupWindowElement("EditBox") {}

bool MarkupEdit::SetProperty(std::string_view name, std::string_view value, std::string* error)
{
    if (name == "IsPassword") {
        if (ParseMarkupBool(value, &m_password))
            return true;
        if (error)
            *error = "bad value '" + std::string(value) + "' of IsPassword";
        return false;
    }
    return MarkupWindowElement::SetProperty(name, value, error);
}

const MarkupRoutedEvent* MarkupEdit::FindEvent(std::string_view name) const
{
    if (name == kEditBoxCreateEvent.name)
        return &kEditBoxCreateEvent;
    return MarkupWindowElement::FindEvent(name);
}

// The cast also gives null when there is no window yet.
Edit* MarkupEdit::GetEdit() const
{
    return qobject_cast<Edit*>(GetWindow());
}

QWidget* MarkupEdit::CreateWindow(QWidget& host)
{
    auto* edit = new Edit(&host);
    edit->setFrame(true);
    edit->setFocusPolicy(Qt::StrongFocus);
    edit->setFont(QApplication::font());
    // The flag is read just here, so IsPassword must be set before the window is made.
    if (m_password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace vexlo
