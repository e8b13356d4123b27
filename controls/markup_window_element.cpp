/*
 * Gives a page element a real child window: a paint with a live host makes, places and shows it,
 * then raises the create event; later paints leave it alone while it exists.
 */
#include "controls/markup_window_element.h"

#include "controls/markup/markup_context.h"
#include "controls/markup_static.h"

#include <algorithm>

namespace vexlo {

MarkupWindowElement::~MarkupWindowElement()
{
    // The host may have deleted its child already; the QPointer is then null and the delete does
    // nothing.
    delete m_window.data();
}

void MarkupWindowElement::OnRender(MarkupDrawingContext&, const MarkupRect&)
{
    if (m_window || !GetContext())
        return;
    MarkupStatic* host = MarkupStatic::FromContext(*GetContext());
    if (!host)
        return; // no window to live in yet: tried again at the next paint
    const MarkupRect bounds = GetBounds();
    m_window = CreateWindow(*host);
    if (!m_window)
        return;
    // Caps each side at 32000, so a height of 50000 becomes 32000.
    m_window->setGeometry(bounds.x, bounds.y, std::min(bounds.width, 32000),
                          std::min(bounds.height, 32000));
    m_window->show();
    // Raised last, so a handler finds GetWindow() set and the window placed and shown.
    GetContext()->RaiseEvent(*this, GetCreateEvent());
}

} // namespace vexlo
