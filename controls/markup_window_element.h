#pragma once

// Base of the page elements that hold a window of their own (the program's "EditBox" and
// "Slider"). The element asks for exactly the room it is given, so its Width and Height
// size it. Its window is made at the first paint of the page in a window that exists, at
// the element's place then, as a child of that window; it is never moved afterwards, and
// goes with the element (when the page is replaced or its window destroyed). Making it
// raises the element's "Create" event. Main thread.

#include "controls/markup/markup_element.h"

#include <QPointer>
#include <QWidget>

namespace vexlo {

class MarkupWindowElement : public MarkupElement
{
public:
    using MarkupElement::MarkupElement;
    ~MarkupWindowElement() override;

    // The element's window; null until the first paint.
    QWidget* GetWindow() const { return m_window; }

protected:
    // Makes the window as a child of `host` (not yet placed or shown).
    virtual QWidget* CreateWindow(QWidget& host) = 0;
    // The event raised once the window is made.
    virtual const MarkupRoutedEvent& GetCreateEvent() const = 0;

    MarkupSize MeasureOverride(MarkupSize available) override { return available; }
    void OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace vexlo
