#pragma once

// The element tree of a markup page. Every element knows its parent and children, the
// properties every framework element has (margins, sizes, alignments, visibility, cursor,
// tag, background, the inherited font and foreground) and takes part in the two layout
// passes: Measure (what it would like, given what is available) and Arrange (where it goes
// in the slot its parent gives it). Positions are kept relative to the parent; GetBounds
// gives an element's rectangle in the coordinates of the window that hosts the page.
//
// Events: MouseEnter and MouseLeave go to the element itself; clicks and "Create" bubble
// from the element that raised them up to the root, then reach the handlers added on the
// context (markup_context.h). Attributes named after an event ("MouseEnter='HighlightButton'",
// "Click='...'") name a delegate of the context that handles the event on that element.

#include "controls/markup/markup_types.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo {

class MarkupContext;
class MarkupDrawingContext;
class MarkupElement;

// A routed event; events are told apart by the address of their record.
struct MarkupRoutedEvent
{
    const char* name;
    bool bubbles;
};

// Raised on an element when the mouse comes over it or leaves it (not bubbling).
extern const MarkupRoutedEvent kMouseEnterEvent;
extern const MarkupRoutedEvent kMouseLeaveEvent;

struct MarkupEventArgs
{
    const MarkupRoutedEvent* event = nullptr;
    MarkupElement* source = nullptr; // the element that raised it
    bool handled = false;
};

// A handler: the sender is the element the event is at (the source, or an ancestor while
// it bubbles; the source for handlers added on the context).
using MarkupDelegate = std::function<void(MarkupElement& sender, MarkupEventArgs& args)>;

class MarkupElement
{
public:
    explicit MarkupElement(std::string typeName);
    virtual ~MarkupElement();
    MarkupElement(const MarkupElement&) = delete;
    MarkupElement& operator=(const MarkupElement&) = delete;

    // The element name it was made from ("Border", "EditBox", ...).
    const std::string& GetTypeName() const { return m_typeName; }
    MarkupElement* GetParent() const { return m_parent; }
    const std::vector<std::unique_ptr<MarkupElement>>& GetChildren() const { return m_children; }
    MarkupContext* GetContext() const { return m_context; }
    void SetContext(MarkupContext* context) { m_context = context; }

    // Parsing. SetProperty takes an attribute; false with a reason for an unknown property
    // or a value it cannot read. SetBrushProperty takes a brush given as a property
    // element ("<Border.Background>"). AddChild and AddText take content; an element that
    // holds no such content refuses it with a reason. OnParsed runs when the element's
    // content is complete.
    virtual bool SetProperty(std::string_view name, std::string_view value, std::string* error);
    virtual bool SetBrushProperty(std::string_view name, const MarkupBrush& brush,
                                  std::string* error);
    virtual bool AddChild(std::unique_ptr<MarkupElement> child, std::string* error);
    virtual bool AddText(std::string_view text, std::string* error);
    virtual void OnParsed() {}
    // The event an attribute of this name stands for, or null.
    virtual const MarkupRoutedEvent* FindEvent(std::string_view name) const;
    // The name of the context delegate that handles the event on this element; empty if
    // none.
    std::string GetEventDelegate(const MarkupRoutedEvent& event) const;

    // Inline elements (runs, line breaks, hyperlinks) live in the text of a TextBlock and
    // are laid out by it.
    virtual bool IsInline() const { return false; }
    // Elements whose click raises an event (hyperlinks, buttons).
    virtual bool IsClickable() const { return false; }
    // A click on a clickable element, before its Click event is raised (a toggle button
    // takes its new state here).
    virtual void OnClick() {}

    // Properties.
    const std::string& GetName() const { return m_name; }
    bool HasTag() const { return m_tag.has_value(); }
    const std::string& GetTag() const;
    void SetTag(std::string tag) { m_tag = std::move(tag); }
    const MarkupBrush& GetBackground() const { return m_background; }
    void SetBackground(const MarkupBrush& brush) { m_background = brush; }
    MarkupVisibility GetVisibility() const { return m_visibility; }
    const MarkupThickness& GetMargin() const { return m_margin; }
    MarkupAlignment GetHorizontalAlignment() const { return m_horizontalAlignment; }
    MarkupAlignment GetVerticalAlignment() const { return m_verticalAlignment; }
    std::optional<int> GetWidth() const { return m_width; }
    std::optional<int> GetHeight() const { return m_height; }
    // The cursor set on this element or the nearest ancestor that has one.
    MarkupCursor GetEffectiveCursor() const;
    // The font and foreground, inherited from the nearest ancestor that sets them.
    MarkupFont GetFont() const;
    MarkupColor GetForeground() const;
    int GetGridRow() const { return m_gridRow; }
    int GetGridColumn() const { return m_gridColumn; }
    int GetGridRowSpan() const { return m_gridRowSpan; }
    int GetGridColumnSpan() const { return m_gridColumnSpan; }
    int GetCanvasLeft() const { return m_canvasLeft; }
    int GetCanvasTop() const { return m_canvasTop; }

    // Layout. Measure: the size the element asks for within `available` (margins
    // included); Arrange: places it in `slot`, given in its parent's coordinates.
    void Measure(MarkupSize available);
    void Arrange(const MarkupRect& slot);
    MarkupSize GetDesiredSize() const { return m_desiredSize; }
    MarkupSize GetRenderSize() const { return m_renderSize; }
    // The top left corner relative to the parent's.
    MarkupPoint GetOffset() const { return m_offset; }
    void SetOffset(MarkupPoint offset) { m_offset = offset; }
    // The rectangle in the host window's coordinates, as last arranged.
    virtual MarkupRect GetBounds() const;

    // Painting: the element, then its children. parentOrigin is the parent's top left
    // corner in host coordinates.
    void Render(MarkupDrawingContext& dc, MarkupPoint parentOrigin);
    // The deepest visible element at the point (host coordinates), or null.
    MarkupElement* HitTest(MarkupPoint point, MarkupPoint parentOrigin);

    // The first element of the subtree (this one included) with this Name or Tag.
    MarkupElement* FindByName(std::string_view name);
    MarkupElement* FindByTag(std::string_view tag);

protected:
    virtual MarkupSize MeasureOverride(MarkupSize available);
    // Arranges the children in the element's own coordinates; returns the size used.
    virtual MarkupSize ArrangeOverride(MarkupSize finalSize);
    virtual void OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds);
    virtual void RenderChildren(MarkupDrawingContext& dc, MarkupPoint origin);
    virtual MarkupElement* HitTestChildren(MarkupPoint point, MarkupPoint origin);
    // The element's own foreground, or none to inherit it.
    virtual std::optional<MarkupColor> GetLocalForeground() const { return m_foreground; }
    // The element's own cursor, or none to take the parent's.
    virtual std::optional<MarkupCursor> GetLocalCursor() const { return m_cursor; }

    void AppendChild(std::unique_ptr<MarkupElement> child);
    bool SetChildProperty(std::string_view name, std::string_view value, std::string* error);

private:
    struct EventBinding
    {
        const MarkupRoutedEvent* event;
        std::string delegateName;
    };

    std::pair<int, int> WidthLimits() const;
    std::pair<int, int> HeightLimits() const;

    std::string m_typeName;
    MarkupElement* m_parent = nullptr;
    MarkupContext* m_context = nullptr;
    std::vector<std::unique_ptr<MarkupElement>> m_children;
    std::vector<EventBinding> m_events;

    std::string m_name;
    std::optional<std::string> m_tag;
    MarkupBrush m_background;
    MarkupThickness m_margin;
    std::optional<int> m_width, m_height;
    int m_minWidth = 0, m_minHeight = 0;
    int m_maxWidth = kMarkupInfinite, m_maxHeight = kMarkupInfinite;
    MarkupAlignment m_horizontalAlignment = MarkupAlignment::Stretch;
    MarkupAlignment m_verticalAlignment = MarkupAlignment::Stretch;
    MarkupVisibility m_visibility = MarkupVisibility::Visible;
    std::optional<MarkupCursor> m_cursor;
    std::optional<int> m_fontSize;
    std::optional<std::string> m_fontFamily;
    std::optional<bool> m_bold;
    std::optional<bool> m_italic;
    std::optional<MarkupColor> m_foreground;
    int m_gridRow = 0, m_gridColumn = 0, m_gridRowSpan = 1, m_gridColumnSpan = 1;
    int m_canvasLeft = 0, m_canvasTop = 0;

    MarkupSize m_desiredSize;
    MarkupSize m_unclippedSize; // what MeasureOverride asked for, within the limits
    MarkupSize m_renderSize;
    MarkupPoint m_offset;
    // An element larger than the slot it was given is cut to the slot (parent coordinates).
    std::optional<MarkupRect> m_layoutClip;
};

// The default font when no element sets one.
inline constexpr int kMarkupDefaultFontSize = 11;

} // namespace vexlo
