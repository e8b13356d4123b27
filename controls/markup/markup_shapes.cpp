/*
 * Reads the properties of the shapes and draws them through the drawing context. Fill, Stroke and
 * StrokeThickness are handled once in the shared base, and names it does not know go on to
 * MarkupElement. A polygon asks for room up to its farthest point and is drawn unscaled from the
 * corner of its bounds, while an ellipse asks for nothing and fills the bounds it gets.
 */
#include "controls/markup/markup_shapes.h"

#include "controls/markup/markup_drawing.h"
#include "controls/markup/markup_values.h"

#include <algorithm>

namespace vexlo {

namespace {

// Returns false so that a setter can fail with a single return; error may be null.
bool BadValue(std::string_view name, std::string_view value, std::string* error)
{
    if (error)
        *error = "bad value '" + std::string(value) + "' of " + std::string(name);
    return false;
}

} // namespace

bool MarkupShape::SetProperty(std::string_view name, std::string_view value, std::string* error)
{
    if (name == "Fill" || name == "Stroke") {
        // An attribute can only give a plain colour; other brushes come as property elements
        // through SetBrushProperty.
        MarkupColor color;
        if (!ParseMarkupColor(value, &color))
            return BadValue(name, value, error);
        (name == "Fill" ? m_fill : m_stroke) = MarkupBrush::Solid(color);
        return true;
    }
    if (name == "StrokeThickness") {
        int n = 0;
        // Parsed into a local, so a refused value leaves the old thickness in place.
        if (!ParseMarkupInt(value, &n) || n < 0 || n > 1000)
            return BadValue(name, value, error);
        m_strokeThickness = n;
        return true;
    }
    if (name == "Stretch")
        return true; // shapes keep their own coordinates
    return MarkupElement::SetProperty(name, value, error);
}

bool MarkupShape::SetBrushProperty(std::string_view name, const MarkupBrush& brush,
                                   std::string* error)
{
    if (name == "Fill" || name == "Stroke") {
        (name == "Fill" ? m_fill : m_stroke) = brush;
        return true;
    }
    return MarkupElement::SetBrushProperty(name, brush, error);
}

bool MarkupPolygon::SetProperty(std::string_view name, std::string_view value, std::string* error)
{
    if (name == "Points")
        return ParseMarkupPoints(value, &m_points) || BadValue(name, value, error);
    return MarkupShape::SetProperty(name, value, error);
}

// The size runs from the origin, not from the leftmost point: (10,10) and (40,20) ask for 40 by
// 20, not 30 by 10, which keeps the offset of the points inside the area.
MarkupSize MarkupPolygon::MeasureOverride(MarkupSize)
{
    MarkupSize size;
    for (const MarkupPoint& p : m_points) {
        size.width = std::max(size.width, std::min(p.x, kMarkupInfinite));
        size.height = std::max(size.height, std::min(p.y, kMarkupInfinite));
    }
    return size;
}

MarkupSize MarkupPolygon::ArrangeOverride(MarkupSize finalSize)
{
    return finalSize;
}

void MarkupPolygon::OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds)
{
    // One point has no edge to draw.
    if (m_points.size() < 2)
        return;
    std::vector<MarkupPoint> points;
    points.reserve(m_points.size());
    for (const MarkupPoint& p : m_points)
        points.push_back({MarkupAdd(bounds.x, p.x), MarkupAdd(bounds.y, p.y)});
    // With no stroke brush or a thickness of 0, an empty brush tells the context to leave out the
    // outline.
    const bool stroked = !GetStroke().IsEmpty() && GetStrokeThickness() > 0;
    dc.DrawPolygon(points, GetFill(), stroked ? GetStroke() : MarkupBrush{}, GetStrokeThickness());
}

// OnRender takes its size from the bounds alone, so there is no content to measure.
MarkupSize MarkupEllipse::MeasureOverride(MarkupSize)
{
    return {};
}

void MarkupEllipse::OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds)
{
    if (bounds.IsEmpty())
        return;
    const bool stroked = !GetStroke().IsEmpty() && GetStrokeThickness() > 0;
    dc.DrawEllipse(bounds, GetFill(), stroked ? GetStroke() : MarkupBrush{}, GetStrokeThickness());
}

} // namespace vexlo
