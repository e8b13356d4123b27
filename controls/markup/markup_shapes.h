/*
 * Declares the shapes as leaf elements: a common base stores the brushes and the outline
 * thickness, and each shape adds its own measuring and drawing on top of it.
 */
#pragma once

// Shapes: Polygon (Points in its own coordinates) and Ellipse (filling its area), each with
// Fill, Stroke and StrokeThickness.

#include "controls/markup/markup_element.h"

#include <vector>

namespace vexlo {

// Derived shapes pass names they do not handle to this SetProperty, which passes them on to
// MarkupElement; skipping a step would lose the shared properties.
class MarkupShape : public MarkupElement
{
public:
    using MarkupElement::MarkupElement;
    bool SetProperty(std::string_view name, std::string_view value, std::string* error) override;
    bool SetBrushProperty(std::string_view name, const MarkupBrush& brush,
                          std::string* error) override;

    const MarkupBrush& GetFill() const { return m_fill; }
    const MarkupBrush& GetStroke() const { return m_stroke; }
    int GetStrokeThickness() const { return m_strokeThickness; }

private:
    MarkupBrush m_fill;
    MarkupBrush m_stroke;
    // Stays within 0 to 1000, the range SetProperty accepts. It has no effect while the stroke
    // brush is empty.
    int m_strokeThickness = 1;
};

class MarkupPolygon final : public MarkupShape
{
public:
    MarkupPolygon() : MarkupShape("Polygon") {}
    bool SetProperty(std::string_view name, std::string_view value, std::string* error) override;
    const std::vector<MarkupPoint>& GetPoints() const { return m_points; }

protected:
    MarkupSize MeasureOverride(MarkupSize available) override;
    MarkupSize ArrangeOverride(MarkupSize finalSize) override;
    void OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds) override;

private:
    // Relative to the top left corner of the shape's bounds; OnRender adds that corner.
    std::vector<MarkupPoint> m_points;
};

class MarkupEllipse final : public MarkupShape
{
public:
    MarkupEllipse() : MarkupShape("Ellipse") {}

protected:
    MarkupSize MeasureOverride(MarkupSize available) override;
    void OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds) override;
};

} // namespace vexlo
