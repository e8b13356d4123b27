/*
 * Drives a page: layout, painting and hit tests start at the root, and mouse points become hover,
 * press and click events. Layout has to come before Render and HitTest, which use the positions it
 * leaves in the elements. m_hovered and m_pressed are raw pointers into the current tree, so
 * SetRoot resets them and raises m_generation, which tells running loops to stop. While
 * m_dispatchDepth is above zero a replaced tree moves to m_retired, and whoever brings the depth
 * back to zero frees it.
 */
#include "controls/markup/markup_context.h"

#include "controls/markup/markup_drawing.h"
#include "controls/markup/markup_parser.h"

#include <algorithm>
#include <utility>

namespace vexlo {

MarkupContext::MarkupContext(MarkupResources& resources) : m_resources(resources) {}

MarkupContext::~MarkupContext() = default;

bool MarkupContext::SetMarkup(std::string_view text)
{
    m_errors.clear();
    std::unique_ptr<MarkupElement> root = ParseMarkup(text, this, &m_errors);
    const bool made = root != nullptr;
    // The root is replaced even when parsing failed, so the previous page does not survive a bad
    // text.
    SetRoot(std::move(root));
    return made;
}

void MarkupContext::SetRoot(std::unique_ptr<MarkupElement> root)
{
    m_hovered.clear();
    m_pressed = nullptr;
    m_cursor = MarkupCursor::Default;
    ++m_generation;
    if (m_dispatchDepth > 0 && m_root)
        m_retired.push_back(std::move(m_root));
    m_root = std::move(root);
}

void MarkupContext::RegisterDelegate(const std::string& name, MarkupDelegate handler)
{
    m_delegates[name] = std::move(handler);
}

bool MarkupContext::HasDelegate(std::string_view name) const
{
    return m_delegates.find(name) != m_delegates.end();
}

void MarkupContext::AddHandler(const MarkupRoutedEvent& event, MarkupDelegate handler)
{
    // The event's address is stored and later compared, so the event object must outlive the
    // context; an equal name is not enough.
    m_handlers.emplace_back(&event, std::move(handler));
}

void MarkupContext::CallDelegate(const std::string& name, MarkupElement& sender,
                                 MarkupEventArgs& args)
{
    auto it = m_delegates.find(name);
    // A page may name a delegate that nobody registered; its event then passes on along the route.
    if (it == m_delegates.end())
        return;
    // A copy, so that a delegate may register delegates while it runs.
    const MarkupDelegate handler = it->second;
    handler(sender, args);
}

bool MarkupContext::RaiseEvent(MarkupElement& source, const MarkupRoutedEvent& event)
{
    MarkupEventArgs args;
    args.event = &event;
    args.source = &source;
    ++m_dispatchDepth;
    const std::uint64_t generation = m_generation;

    // The route is fixed before the first delegate runs. For a text in a button a bubbling event
    // visits the text, the button and so on up to the root; one that does not bubble visits the
    // source alone.
    std::vector<MarkupElement*> route =
        event.bubbles ? PathOf(&source) : std::vector<MarkupElement*>{&source};
    for (MarkupElement* element : route) {
        if (args.handled || generation != m_generation)
            break;
        const std::string name = element->GetEventDelegate(event);
        if (!name.empty())
            CallDelegate(name, *element, args);
    }
    const auto handlers = m_handlers; // handlers may add handlers
    for (const auto& [handledEvent, handler] : handlers) {
        if (args.handled || generation != m_generation)
            break;
        // Handlers get the element the event was raised on, whereas a delegate gets the element on
        // the route that names it.
        if (handledEvent == &event)
            handler(source, args);
    }

    if (--m_dispatchDepth == 0)
        m_retired.clear();
    return args.handled;
}

void MarkupContext::Layout(const MarkupRect& rect)
{
    if (!m_root)
        return;
    m_root->Measure({rect.width, rect.height});
    m_root->Arrange(rect);
}

void MarkupContext::Render(MarkupDrawingContext& dc)
{
    if (!m_root)
        return;
    // Windowed elements raise "Create" while they render; keep the tree alive meanwhile.
    ++m_dispatchDepth;
    m_root->Render(dc, {0, 0});
    if (--m_dispatchDepth == 0)
        m_retired.clear();
}

MarkupElement* MarkupContext::HitTest(MarkupPoint point) const
{
    return m_root ? m_root->HitTest(point, {0, 0}) : nullptr;
}

std::vector<MarkupElement*> MarkupContext::PathOf(MarkupElement* element)
{
    std::vector<MarkupElement*> path;
    for (MarkupElement* e = element; e; e = e->GetParent())
        path.push_back(e);
    return path;
}

MarkupElement* MarkupContext::ClickableOf(MarkupElement* element)
{
    for (MarkupElement* e = element; e; e = e->GetParent()) {
        if (e->IsClickable())
            return e;
    }
    return nullptr;
}

void MarkupContext::Invalidate()
{
    if (m_host)
        m_host->InvalidateHost();
}

bool MarkupContext::IsMouseOver(const MarkupElement& element) const
{
    return std::find(m_hovered.begin(), m_hovered.end(), &element) != m_hovered.end();
}

bool MarkupContext::OnMouseMove(MarkupPoint point)
{
    const std::uint64_t generation = m_generation;
    std::vector<MarkupElement*> now = PathOf(HitTest(point));
    m_cursor = now.empty() ? MarkupCursor::Default : now.front()->GetEffectiveCursor();
    // Whole paths are compared, so moving about within one element raises nothing and repaints
    // nothing.
    if (now == m_hovered)
        return false;
    const std::vector<MarkupElement*> before = m_hovered;
    m_hovered = now;

    // A level of its own keeps a replaced page from being freed between the events of the two
    // loops. Moving from the path A, P, root to B, P, root raises a leave on A and an enter on B;
    // P and root are in both lists.
    ++m_dispatchDepth;
    // Leave the innermost first, enter the outermost first.
    for (MarkupElement* e : before) {
        if (generation != m_generation)
            break;
        if (std::find(now.begin(), now.end(), e) == now.end())
            RaiseEvent(*e, kMouseLeaveEvent);
    }
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
        if (generation != m_generation)
            break;
        if (std::find(before.begin(), before.end(), *it) == before.end())
            RaiseEvent(**it, kMouseEnterEvent);
    }
    if (--m_dispatchDepth == 0)
        m_retired.clear();
    Invalidate();
    return false;
}

void MarkupContext::OnMouseLeave()
{
    const std::uint64_t generation = m_generation;
    // m_pressed is left alone, so a press that is dragged out and back can still end as a click.
    const std::vector<MarkupElement*> before = std::move(m_hovered);
    m_hovered.clear();
    m_cursor = MarkupCursor::Default;
    ++m_dispatchDepth;
    for (MarkupElement* e : before) {
        if (generation != m_generation)
            break;
        RaiseEvent(*e, kMouseLeaveEvent);
    }
    if (--m_dispatchDepth == 0)
        m_retired.clear();
    if (!before.empty())
        Invalidate();
}

bool MarkupContext::OnMouseDown(MarkupPoint point)
{
    // The hit element is often a text inside the button, so the press belongs to the nearest
    // clickable element above it.
    m_pressed = ClickableOf(HitTest(point));
    if (!m_pressed)
        return false;
    Invalidate();
    return true;
}

bool MarkupContext::OnMouseUp(MarkupPoint point)
{
    // The press is over whatever follows, so the member is emptied first and the local copy is
    // compared with the release point.
    MarkupElement* pressed = std::exchange(m_pressed, nullptr);
    if (!pressed)
        return false;
    Invalidate();
    // A click is a press and a release on the same hyperlink or button.
    if (ClickableOf(HitTest(point)) != pressed)
        return true;
    const std::uint64_t generation = m_generation;
    pressed->OnClick();
    const MarkupRoutedEvent* click = pressed->FindEvent("Click");
    if (click && generation == m_generation)
        RaiseEvent(*pressed, *click);
    return true;
}

} // namespace vexlo
