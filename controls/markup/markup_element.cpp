/*
 * Gives page elements their common behaviour: properties set from text, values inherited from
 * ancestors, two-pass layout, painting and hit tests. Measure settles the size an element asks for
 * and must run before Arrange, which turns it into a final size and an offset from the parent's
 * origin. Render and HitTest then add these offsets up on their way down the tree. Element types
 * change the inner part through the Override and OnRender methods, while margins, limits,
 * alignment and clipping are handled here around those calls.
 */
#include "controls/markup/markup_element.h"

#include "controls/markup/markup_drawing.h"
#include "controls/markup/markup_values.h"

#include <algorithm>

namespace vexlo {

const MarkupRoutedEvent kMouseEnterEvent{"MouseEnter", false};
const MarkupRoutedEvent kMouseLeaveEvent{"MouseLeave", false};

namespace {

// Returning false lets SetProperty write "parse or BadValue" in one expression: the message is
// made only when the parse has failed.
bool BadValue(std::string_view name, std::string_view value, std::string* error)
{
    if (error)
        *error = "bad value '" + std::string(value) + "' of " + std::string(name);
    return false;
}

// Where a box of `size` goes in `space` along one axis.
int AlignOffset(MarkupAlignment alignment, int space, int size)
{
    // A stretched box that is too large starts at the edge, so its beginning stays in view. For
    // size 120 in space 100, Stretch gives 0, Center -10 and End -20; a stretched box smaller than
    // its space is centred.
    if (alignment == MarkupAlignment::Stretch && size > space)
        alignment = MarkupAlignment::Start;
    switch (alignment) {
    case MarkupAlignment::Start:
        return 0;
    case MarkupAlignment::End:
        return space - size;
    case MarkupAlignment::Center:
    case MarkupAlignment::Stretch:
        break;
    }
    return (space - size) / 2;
}

} // namespace

MarkupElement::MarkupElement(std::string typeName) : m_typeName(std::move(typeName)) {}

MarkupElement::~MarkupElement() = default;

const std::string& MarkupElement::GetTag() const
{
    // The result is a reference, so an element without a tag needs an empty string that outlives
    // the call.
    static const std::string kEmpty;
    return m_tag ? *m_tag : kEmpty;
}

bool MarkupElement::SetProperty(std::string_view name, std::string_view value, std::string* error)
{
    // Events are tried before properties, and FindEvent is virtual, so an element type adds its
    // own event attributes that way. The value is kept as a delegate name without a check; the
    // name is looked up when the event is raised.
    if (const MarkupRoutedEvent* event = FindEvent(name)) {
        m_events.push_back({event, std::string(value)});
        return true;
    }
    if (name == "Name" || name == "x:Name") {
        m_name = value;
        return true;
    }
    if (name == "Tag") {
        m_tag = std::string(value);
        return true;
    }
    if (name == "Margin")
        return ParseMarkupThickness(value, &m_margin) || BadValue(name, value, error);
    if (name == "Width")
        return ParseMarkupLength(value, &m_width) || BadValue(name, value, error);
    if (name == "Height")
        return ParseMarkupLength(value, &m_height) || BadValue(name, value, error);
    if (name == "MinWidth" || name == "MinHeight" || name == "MaxWidth" || name == "MaxHeight") {
        int n = 0;
        if (!ParseMarkupInt(value, &n))
            return BadValue(name, value, error);
        // Negative limits become 0 and none exceeds kMarkupInfinite, so the clamps in WidthLimits
        // and HeightLimits start from sane bounds.
        n = std::clamp(n, 0, kMarkupInfinite);
        (name == "MinWidth"    ? m_minWidth
         : name == "MinHeight" ? m_minHeight
         : name == "MaxWidth"  ? m_maxWidth
                               : m_maxHeight) = n;
        return true;
    }
    if (name == "HorizontalAlignment")
        return ParseMarkupAlignment(value, true, &m_horizontalAlignment) ||
               BadValue(name, value, error);
    if (name == "VerticalAlignment")
        return ParseMarkupAlignment(value, false, &m_verticalAlignment) ||
               BadValue(name, value, error);
    if (name == "Visibility")
        return ParseMarkupVisibility(value, &m_visibility) || BadValue(name, value, error);
    if (name == "Cursor") {
        MarkupCursor cursor{};
        if (!ParseMarkupCursor(value, &cursor))
            return BadValue(name, value, error);
        m_cursor = cursor;
        return true;
    }
    if (name == "Background") {
        MarkupColor color;
        if (!ParseMarkupColor(value, &color))
            return BadValue(name, value, error);
        m_background = MarkupBrush::Solid(color);
        return true;
    }
    if (name == "Foreground") {
        MarkupColor color;
        if (!ParseMarkupColor(value, &color))
            return BadValue(name, value, error);
        m_foreground = color;
        return true;
    }
    if (name == "FontSize") {
        int size = 0;
        // Sizes from 1 to 1000 are accepted; a bad one leaves the old size in place.
        if (!ParseMarkupInt(value, &size) || size <= 0 || size > 1000)
            return BadValue(name, value, error);
        m_fontSize = size;
        return true;
    }
    if (name == "FontFamily") {
        m_fontFamily = std::string(value);
        return true;
    }
    if (name == "FontWeight") {
        MarkupFontWeight weight{};
        if (!ParseMarkupFontWeight(value, &weight))
            return BadValue(name, value, error);
        // A weight other than bold is stored as false instead of being left unset, so it stops a
        // bold ancestor in GetFont.
        m_bold = weight == MarkupFontWeight::Bold;
        return true;
    }
    if (name == "FontStyle") {
        bool italic = false;
        if (!ParseMarkupFontStyle(value, &italic))
            return BadValue(name, value, error);
        m_italic = italic;
        return true;
    }
    if (name == "ToolTip" || name == "Focusable" || name == "SnapsToDevicePixels" ||
        name == "ClipToBounds")
        return true; // accepted; nothing shows it
    // A dot marks a value meant for the parent's layout, such as Grid.Row, which is kept on the
    // child for the parent to read.
    if (name.find('.') != std::string_view::npos)
        return SetChildProperty(name, value, error);
    if (error)
        *error = std::string(m_typeName) + " has no property " + std::string(name);
    return false;
}

bool MarkupElement::SetChildProperty(std::string_view name, std::string_view value,
                                     std::string* error)
{
    int n = 0;
    // The number is parsed before the name is known, so a bad number is reported even for an
    // unknown attached property.
    if (!ParseMarkupInt(value, &n))
        return BadValue(name, value, error);
    // Grid values are held within 0 to 1000 and spans are at least 1: "-3" gives row 0, or a span
    // of 1. The Canvas offsets take n itself, so they may be negative.
    const int index = std::clamp(n, 0, 1000);
    if (name == "Grid.Row")
        m_gridRow = index;
    else if (name == "Grid.Column")
        m_gridColumn = index;
    else if (name == "Grid.RowSpan")
        m_gridRowSpan = std::max(index, 1);
    else if (name == "Grid.ColumnSpan")
        m_gridColumnSpan = std::max(index, 1);
    else if (name == "Canvas.Left")
        m_canvasLeft = n;
    else if (name == "Canvas.Top")
        m_canvasTop = n;
    else {
        if (error)
            *error = "unknown attached property " + std::string(name);
        return false;
    }
    return true;
}

bool MarkupElement::SetBrushProperty(std::string_view name, const MarkupBrush& brush,
                                     std::string* error)
{
    if (name == "Background") {
        m_background = brush;
        return true;
    }
    if (name == "Foreground" && !brush.IsEmpty()) {
        // The foreground is a single colour, so a brush with stops is reduced to its first one,
        // while Background keeps the whole brush.
        m_foreground = brush.kind == MarkupBrush::Kind::Solid || brush.stops.empty()
                           ? brush.color
                           : brush.stops.front().color;
        return true;
    }
    if (error)
        *error = m_typeName + " has no brush property " + std::string(name);
    return false;
}

bool MarkupElement::AddChild(std::unique_ptr<MarkupElement> child, std::string* error)
{
    // Refusing is the default; a type that can hold children overrides this and calls AppendChild,
    // as MarkupButton does. A refused child is freed on return, since it was passed by value.
    if (error)
        *error = m_typeName + " cannot hold " + child->GetTypeName();
    return false;
}

bool MarkupElement::AddText(std::string_view text, std::string* error)
{
    // Blank text between tags is not content, so it is no error even in an element that holds no
    // text.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }))
        return true;
    if (error)
        *error = m_typeName + " cannot hold text";
    return false;
}

const MarkupRoutedEvent* MarkupElement::FindEvent(std::string_view name) const
{
    if (name == kMouseEnterEvent.name)
        return &kMouseEnterEvent;
    if (name == kMouseLeaveEvent.name)
        return &kMouseLeaveEvent;
    return nullptr;
}

std::string MarkupElement::GetEventDelegate(const MarkupRoutedEvent& event) const
{
    for (const EventBinding& binding : m_events) {
        // Events are compared by address. When an attribute was set twice, the first binding wins.
        if (binding.event == &event)
            return binding.delegateName;
    }
    return {};
}

void MarkupElement::AppendChild(std::unique_ptr<MarkupElement> child)
{
    // The child takes the context its parent has at this moment. Elements already below the child
    // are not touched, so a subtree built beforehand needs its context set earlier.
    child->m_parent = this;
    child->m_context = m_context;
    m_children.push_back(std::move(child));
}

MarkupCursor MarkupElement::GetEffectiveCursor() const
{
    // The nearest element with a cursor of its own decides, starting with this one, so a text
    // inside a hyperlink can show the hyperlink's cursor.
    for (const MarkupElement* e = this; e; e = e->m_parent) {
        if (const std::optional<MarkupCursor> cursor = e->GetLocalCursor())
            return *cursor;
    }
    return MarkupCursor::Default;
}

MarkupFont MarkupElement::GetFont() const
{
    MarkupFont font;
    std::optional<int> size;
    std::optional<std::string> family;
    std::optional<bool> bold, italic;
    // Each part is searched for separately, so a size set here can go with a family from the
    // parent. The tests ask whether a value is set, not what it is: an explicit false for bold or
    // italic ends the search as well.
    for (const MarkupElement* e = this; e; e = e->m_parent) {
        if (!size && e->m_fontSize)
            size = e->m_fontSize;
        if (!family && e->m_fontFamily)
            family = e->m_fontFamily;
        if (!bold && e->m_bold)
            bold = e->m_bold;
        if (!italic && e->m_italic)
            italic = e->m_italic;
    }
    font.size = size.value_or(kMarkupDefaultFontSize);
    font.family = family.value_or(std::string());
    font.bold = bold.value_or(false);
    font.italic = italic.value_or(false);
    return font;
}

MarkupColor MarkupElement::GetForeground() const
{
    for (const MarkupElement* e = this; e; e = e->m_parent) {
        if (const std::optional<MarkupColor> color = e->GetLocalForeground())
            return *color;
    }
    return MarkupColor{0xFF000000};
}

std::pair<int, int> MarkupElement::WidthLimits() const
{
    // A fixed width pins both ends: Width 50 gives {50, 50}, and with MinWidth 80 it gives {80,
    // 80}. The minimum beats a smaller maximum, because the upper bound is raised to it; this also
    // keeps the bounds in the order std::clamp requires. Without a width the range runs from the
    // minimum to the maximum.
    const int maxW =
        std::clamp(m_width.value_or(kMarkupInfinite), m_minWidth, std::max(m_minWidth, m_maxWidth));
    const int minW = std::clamp(m_width.value_or(0), m_minWidth, std::max(m_minWidth, m_maxWidth));
    return {minW, maxW};
}

std::pair<int, int> MarkupElement::HeightLimits() const
{
    const int maxH = std::clamp(m_height.value_or(kMarkupInfinite), m_minHeight,
                                std::max(m_minHeight, m_maxHeight));
    const int minH =
        std::clamp(m_height.value_or(0), m_minHeight, std::max(m_minHeight, m_maxHeight));
    return {minH, maxH};
}

// Works from the outside in and back: takes the margin off the offered space, applies the limits,
// lets MeasureOverride size the content, then applies the limits again and adds the margin. The
// parent reads the result through GetDesiredSize.
void MarkupElement::Measure(MarkupSize available)
{
    // A collapsed element asks for nothing, not even its margin, and its children are not
    // measured.
    if (m_visibility == MarkupVisibility::Collapsed) {
        m_desiredSize = {};
        m_unclippedSize = {};
        return;
    }
    const auto [minW, maxW] = WidthLimits();
    const auto [minH, maxH] = HeightLimits();
    MarkupSize inner{std::max(0, MarkupAdd(available.width, -m_margin.Width())),
                     std::max(0, MarkupAdd(available.height, -m_margin.Height()))};
    // No limit must stay no limit; with the margin taken off, it would be passed down as a large
    // finite size.
    if (available.width >= kMarkupInfinite)
        inner.width = kMarkupInfinite;
    if (available.height >= kMarkupInfinite)
        inner.height = kMarkupInfinite;
    // The limits are applied before the content is measured, so that a text in an element of Width
    // 50 can wrap at 50 even when more space is offered.
    inner.width = std::clamp(inner.width, minW, maxW);
    inner.height = std::clamp(inner.height, minH, maxH);

    MarkupSize size = MeasureOverride(inner);
    size.width = std::clamp(size.width, minW, maxW);
    size.height = std::clamp(size.height, minH, maxH);
    // Kept before the cut to the offered space below, so that Arrange can tell how much room the
    // content really needs.
    m_unclippedSize = size;

    MarkupSize desired{MarkupAdd(size.width, m_margin.Width()),
                       MarkupAdd(size.height, m_margin.Height())};
    // A parent is never asked for more than it offered: content 120 wide with 5 pixels of margin
    // at each side makes 130, and in a space of 100 the desired width becomes 100 while
    // m_unclippedSize stays 120.
    desired.width = std::clamp(desired.width, 0, std::max(available.width, 0));
    desired.height = std::clamp(desired.height, 0, std::max(available.height, 0));
    m_desiredSize = desired;
}

// The slot is in the parent's coordinates and includes the margin. The steps depend on
// m_unclippedSize from the last Measure, so a change of content or properties needs a new Measure
// first.
void MarkupElement::Arrange(const MarkupRect& slot)
{
    if (m_visibility == MarkupVisibility::Collapsed) {
        m_renderSize = {};
        m_offset = {slot.x, slot.y};
        return;
    }
    const MarkupRect inner{slot.x + m_margin.left, slot.y + m_margin.top,
                           std::max(0, slot.width - m_margin.Width()),
                           std::max(0, slot.height - m_margin.Height())};
    MarkupSize size{inner.width, inner.height};
    // Only a stretched element takes the whole slot; any other alignment falls back to the
    // measured size, and AlignOffset then places it.
    if (m_horizontalAlignment != MarkupAlignment::Stretch)
        size.width = m_unclippedSize.width;
    if (m_verticalAlignment != MarkupAlignment::Stretch)
        size.height = m_unclippedSize.height;
    // An element never gets less than it asked for; what sticks out is its own business.
    size.width = std::max(size.width, m_unclippedSize.width);
    size.height = std::max(size.height, m_unclippedSize.height);
    const auto [minW, maxW] = WidthLimits();
    const auto [minH, maxH] = HeightLimits();
    // The limits have the last word: a stretched element of Width 50 stays 50 wide in a slot of
    // 200 and is centred at 75.
    size.width = std::clamp(size.width, minW, maxW);
    size.height = std::clamp(size.height, minH, maxH);

    MarkupSize render = ArrangeOverride(size);
    // ArrangeOverride may report less than it was given, but not more than the maximum. The
    // alignment below uses this final size.
    render.width = std::min(std::max(render.width, 0), maxW);
    render.height = std::min(std::max(render.height, 0), maxH);
    m_renderSize = render;
    m_offset = {inner.x + AlignOffset(m_horizontalAlignment, inner.width, render.width),
                inner.y + AlignOffset(m_verticalAlignment, inner.height, render.height)};
    // The clip is the slot less the margin, in the parent's coordinates. Content 120 wide in a
    // slot of 100 with 5 pixels of margin at each side is arranged at 120 and cut to the 90 pixels
    // that begin at 5.
    if (render.width > inner.width || render.height > inner.height)
        m_layoutClip = inner;
    else
        m_layoutClip.reset();
}

MarkupSize MarkupElement::MeasureOverride(MarkupSize available)
{
    // Children share the whole space (like one cell of a grid).
    MarkupSize size;
    for (const auto& child : m_children) {
        // Inline children are not boxes of their own; an element that holds them has to lay them
        // out itself.
        if (child->IsInline())
            continue;
        child->Measure(available);
        size.width = std::max(size.width, child->GetDesiredSize().width);
        size.height = std::max(size.height, child->GetDesiredSize().height);
    }
    return size;
}

MarkupSize MarkupElement::ArrangeOverride(MarkupSize finalSize)
{
    for (const auto& child : m_children) {
        // Child slots start at 0, 0 because offsets are relative to this element, not to the page.
        if (!child->IsInline())
            child->Arrange({0, 0, finalSize.width, finalSize.height});
    }
    return finalSize;
}

MarkupRect MarkupElement::GetBounds() const
{
    MarkupPoint origin;
    // Each offset counts from the parent's origin, so the sum up to the root, including the root's
    // own offset, gives page coordinates.
    for (const MarkupElement* e = this; e; e = e->m_parent) {
        origin.x += e->m_offset.x;
        origin.y += e->m_offset.y;
    }
    return {origin.x, origin.y, m_renderSize.width, m_renderSize.height};
}

void MarkupElement::Render(MarkupDrawingContext& dc, MarkupPoint parentOrigin)
{
    // Anything but Visible is skipped with its whole subtree. Layout drops only Collapsed
    // elements, so one that is merely not shown keeps its space.
    if (m_visibility != MarkupVisibility::Visible)
        return;
    const MarkupRect bounds{parentOrigin.x + m_offset.x, parentOrigin.y + m_offset.y,
                            m_renderSize.width, m_renderSize.height};
    // m_layoutClip is relative to the parent, like m_offset, so the parent's origin is added and
    // not that of bounds. The clip is set before OnRender, so it covers the element's own
    // background as well as its children, and must be popped after both.
    if (m_layoutClip)
        dc.PushClip({parentOrigin.x + m_layoutClip->x, parentOrigin.y + m_layoutClip->y,
                     m_layoutClip->width, m_layoutClip->height});
    OnRender(dc, bounds);
    RenderChildren(dc, {bounds.x, bounds.y});
    if (m_layoutClip)
        dc.PopClip();
}

void MarkupElement::OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds)
{
    if (!m_background.IsEmpty())
        dc.FillRectangle(bounds, m_background, 0);
}

void MarkupElement::RenderChildren(MarkupDrawingContext& dc, MarkupPoint origin)
{
    // Children are painted in the order they were added, so later ones cover earlier ones;
    // HitTestChildren relies on this.
    for (const auto& child : m_children)
        child->Render(dc, origin);
}

MarkupElement* MarkupElement::HitTest(MarkupPoint point, MarkupPoint parentOrigin)
{
    if (m_visibility != MarkupVisibility::Visible)
        return nullptr;
    const MarkupRect bounds{parentOrigin.x + m_offset.x, parentOrigin.y + m_offset.y,
                            m_renderSize.width, m_renderSize.height};
    // What the clip hides when painting must not catch the mouse either, and this goes for the
    // children too.
    if (m_layoutClip &&
        !MarkupRect{parentOrigin.x + m_layoutClip->x, parentOrigin.y + m_layoutClip->y,
                    m_layoutClip->width, m_layoutClip->height}
             .Contains(point))
        return nullptr;
    // Children are asked before the element's own bounds are checked, so a child that sticks out
    // of its parent can still be hit there. The deepest element wins, and the context walks up
    // from it to build the event route.
    if (MarkupElement* hit = HitTestChildren(point, {bounds.x, bounds.y}))
        return hit;
    return bounds.Contains(point) ? this : nullptr;
}

MarkupElement* MarkupElement::HitTestChildren(MarkupPoint point, MarkupPoint origin)
{
    // The last child is painted last, so it is on top.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if (MarkupElement* hit = (*it)->HitTest(point, origin))
            return hit;
    }
    return nullptr;
}

MarkupElement* MarkupElement::FindByName(std::string_view name)
{
    // The element itself comes first, then each child's subtree in order, so of several elements
    // with the same name the first in page order is found.
    if (m_name == name)
        return this;
    for (const auto& child : m_children) {
        if (MarkupElement* found = child->FindByName(name))
            return found;
    }
    return nullptr;
}

MarkupElement* MarkupElement::FindByTag(std::string_view tag)
{
    // An element without a tag matches nothing here, not even an empty text, although GetTag
    // returns an empty string for it.
    if (m_tag && *m_tag == tag)
        return this;
    for (const auto& child : m_children) {
        if (MarkupElement* found = child->FindByTag(tag))
            return found;
    }
    return nullptr;
}

} // namespace vexlo
