#pragma once

// The markup context: owns the current page's element tree, knows the named delegates and
// the handlers owners add for routed events, lays the page out, paints it through a drawing
// context and turns the host window's mouse into events. Painting and mouse handling are
// asked of it by the host (MarkupStatic); it tells the host when it must repaint.
//
// Routing: a click or "Create" raised on an element goes to the delegates named by the
// element's event attributes, from the element up to the root, then to the handlers added
// on the context, in the order they were added; once a handler marks the event handled the
// rest are not called. A handler may replace the page: the old tree lives until the event
// has finished, and the rest of its route is dropped. Main thread.

#include "controls/markup/markup_element.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class MarkupDrawingContext;
class MarkupResources;

// What the context needs of the window that shows its page.
class MarkupHost
{
public:
    virtual ~MarkupHost() = default;
    // The page changed its look (a hover, a press).
    virtual void InvalidateHost() = 0;
};

class MarkupContext final
{
public:
    // Resources (text metrics, pictures) are borrowed for the life of the context.
    explicit MarkupContext(MarkupResources& resources);
    ~MarkupContext();
    MarkupContext(const MarkupContext&) = delete;
    MarkupContext& operator=(const MarkupContext&) = delete;

    MarkupResources& GetResources() const { return m_resources; }
    void SetHost(MarkupHost* host) { m_host = host; }
    MarkupHost* GetHost() const { return m_host; }

    // Parses a page text into the new root; false when nothing could be made of it (the
    // root is then null). GetErrors lists what the parser could not use.
    bool SetMarkup(std::string_view text);
    void SetRoot(std::unique_ptr<MarkupElement> root);
    MarkupElement* GetRoot() const { return m_root.get(); }
    const std::vector<std::string>& GetErrors() const { return m_errors; }

    // Delegates that page texts name in event attributes.
    void RegisterDelegate(const std::string& name, MarkupDelegate handler);
    bool HasDelegate(std::string_view name) const;
    // Adds a handler for a routed event raised anywhere in the page.
    void AddHandler(const MarkupRoutedEvent& event, MarkupDelegate handler);
    // Routes an event raised on `source`; returns whether a handler marked it handled.
    bool RaiseEvent(MarkupElement& source, const MarkupRoutedEvent& event);

    // Measures the page with the rectangle's size and arranges it there.
    void Layout(const MarkupRect& rect);
    void Render(MarkupDrawingContext& dc);
    MarkupElement* HitTest(MarkupPoint point) const;

    // Mouse input in host coordinates; each returns whether the page used it (a press or
    // release on a hyperlink or button).
    bool OnMouseMove(MarkupPoint point);
    void OnMouseLeave();
    bool OnMouseDown(MarkupPoint point);
    bool OnMouseUp(MarkupPoint point);
    // The cursor the element under the mouse asks for.
    MarkupCursor GetCursor() const { return m_cursor; }
    bool IsMouseOver(const MarkupElement& element) const;
    bool IsPressed(const MarkupElement& element) const { return m_pressed == &element; }

private:
    // Elements from the hit one up to the root.
    static std::vector<MarkupElement*> PathOf(MarkupElement* element);
    static MarkupElement* ClickableOf(MarkupElement* element);
    void Invalidate();
    void CallDelegate(const std::string& name, MarkupElement& sender, MarkupEventArgs& args);

    MarkupResources& m_resources;
    MarkupHost* m_host = nullptr;
    std::unique_ptr<MarkupElement> m_root;
    std::vector<std::string> m_errors;
    std::map<std::string, MarkupDelegate, std::less<>> m_delegates;
    std::vector<std::pair<const MarkupRoutedEvent*, MarkupDelegate>> m_handlers;

    std::vector<MarkupElement*> m_hovered; // innermost first
    MarkupElement* m_pressed = nullptr;
    MarkupCursor m_cursor = MarkupCursor::Default;
    int m_dispatchDepth = 0;
    std::uint64_t m_generation = 0;                        // counts page replacements
    std::vector<std::unique_ptr<MarkupElement>> m_retired; // old pages kept while dispatching
};

} // namespace vexlo
