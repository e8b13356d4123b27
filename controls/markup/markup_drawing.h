#pragma once

// What the markup model needs of the window system, as two small interfaces: resources
// (text metrics and pictures) for measuring, and a drawing context for painting. The
// window side implements both over Qt (markup_painter.h); tests give exact metrics of
// their own, so layouts can be checked to the pixel without fonts.

#include "controls/markup/markup_types.h"

#include <memory>
#include <string_view>
#include <vector>

namespace vexlo {

// A loaded picture. Its natural size is in pixels.
class MarkupPicture
{
public:
    virtual ~MarkupPicture() = default;
    virtual MarkupSize GetSize() const = 0;
};

class MarkupResources
{
public:
    struct FontMetrics
    {
        int ascent = 0;
        int descent = 0;
    };

    virtual ~MarkupResources() = default;

    virtual FontMetrics GetFontMetrics(const MarkupFont& font) = 0;
    // The advance width of a UTF-8 text on one line.
    virtual int GetTextWidth(const MarkupFont& font, std::string_view text) = 0;
    // The picture a source names: "file://" and a path, "res://" and a resource name or
    // "#" and a number, or a positive decimal picture id of the program's image list
    // (wantedSize is the size asked of such a picture; 0 leaves it to the list). Null when
    // the source names nothing that can be loaded.
    virtual std::shared_ptr<const MarkupPicture> LoadPicture(std::string_view source,
                                                             int wantedSize) = 0;
};

class MarkupDrawingContext
{
public:
    virtual ~MarkupDrawingContext() = default;

    virtual void FillRectangle(const MarkupRect& rect, const MarkupBrush& brush,
                               int cornerRadius) = 0;
    // A frame of the given widths inside the rectangle.
    virtual void DrawFrame(const MarkupRect& rect, const MarkupBrush& brush,
                           const MarkupThickness& widths, int cornerRadius) = 0;
    // One line of text starting at x, its baseline at y.
    virtual void DrawText(int x, int baseline, std::string_view text, const MarkupFont& font,
                          MarkupColor color, bool underline) = 0;
    // The picture scaled to the rectangle.
    virtual void DrawPicture(const MarkupPicture& picture, const MarkupRect& rect) = 0;
    virtual void DrawPolygon(const std::vector<MarkupPoint>& points, const MarkupBrush& fill,
                             const MarkupBrush& stroke, int strokeWidth) = 0;
    virtual void DrawEllipse(const MarkupRect& rect, const MarkupBrush& fill,
                             const MarkupBrush& stroke, int strokeWidth) = 0;
    // The face of a push button; hot while the mouse is over it, pressed while held down.
    virtual void DrawButtonFace(const MarkupRect& rect, bool hot, bool pressed) = 0;
    // The box of a check box or the circle of a radio button, ticked or filled when
    // checked; hot and pressed as a button face.
    virtual void DrawToggleGlyph(const MarkupRect& rect, MarkupToggleKind kind, bool checked,
                                 bool hot, bool pressed) = 0;
    // Limits drawing to the rectangle (and any limit already set) until PopClip.
    virtual void PushClip(const MarkupRect& rect) = 0;
    virtual void PopClip() = 0;
};

} // namespace vexlo
