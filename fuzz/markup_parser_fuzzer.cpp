// Any bytes as a markup page: parsed, laid out in a host rectangle, painted to nowhere,
// hovered and clicked. Whatever the page, nothing may crash, hang or read out of bounds,
// and an element laid out never ends up with a negative size.
//
// Input: two bytes for the host's width and height, then the page text.

#include "controls/markup/markup_button.h"
#include "controls/markup/markup_context.h"
#include "controls/markup/markup_drawing.h"
#include "controls/markup/markup_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// The trap ends the process at once and, unlike assert, stays in builds that define NDEBUG.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class Metrics final : public vexlo::MarkupResources
{
public:
    FontMetrics GetFontMetrics(const vexlo::MarkupFont& font) override
    {
        // The second value is the remainder of the first, so integer division loses nothing: size
        // 12 gives 9 and 3, which add up to 12 again.
        return {font.size * 4 / 5, font.size - font.size * 4 / 5};
    }
    int GetTextWidth(const vexlo::MarkupFont& font, std::string_view text) override
    {
        // Width counts bytes, not characters, so malformed UTF-8 needs no decoding here. At size
        // 12 each byte is 7 wide and "abc" is 21; the added 1 keeps text from having no width at
        // size 0 or 1.
        return static_cast<int>(text.size()) * (font.size / 2 + 1);
    }
    std::shared_ptr<const vexlo::MarkupPicture> LoadPicture(std::string_view, int) override
    {
        return nullptr;
    }
};

class NoDrawing final : public vexlo::MarkupDrawingContext
{
public:
    void FillRectangle(const vexlo::MarkupRect&, const vexlo::MarkupBrush&, int) override {}
    void DrawFrame(const vexlo::MarkupRect&, const vexlo::MarkupBrush&,
                   const vexlo::MarkupThickness&, int) override
    {
    }
    void DrawText(int, int, std::string_view, const vexlo::MarkupFont&, vexlo::MarkupColor,
                  bool) override
    {
    }
    void DrawPicture(const vexlo::MarkupPicture&, const vexlo::MarkupRect&) override {}
    void DrawPolygon(const std::vector<vexlo::MarkupPoint>&, const vexlo::MarkupBrush&,
                     const vexlo::MarkupBrush&, int) override
    {
    }
    void DrawEllipse(const vexlo::MarkupRect&, const vexlo::MarkupBrush&, const vexlo::MarkupBrush&,
                     int) override
    {
    }
    void DrawButtonFace(const vexlo::MarkupRect&, bool, bool) override {}
    void DrawToggleGlyph(const vexlo::MarkupRect&, vexlo::MarkupToggleKind, bool, bool,
                         bool) override
    {
    }
    void PushClip(const vexlo::MarkupRect&) override { ++depth; }
    void PopClip() override
    {
        // Tested before the decrement, so a pop without a push traps where it happens. A push left
        // open shows only in the test for zero after rendering.
        Check(depth > 0);
        --depth;
    }
    int depth = 0;
};

// Walks the tree depth first, so the recursion goes as deep as the page's elements are nested.
void CheckSizes(const vexlo::MarkupElement& element)
{
    Check(element.GetRenderSize().width >= 0 && element.GetRenderSize().height >= 0);
    Check(element.GetDesiredSize().width >= 0 && element.GetDesiredSize().height >= 0);
    for (const auto& child : element.GetChildren())
        CheckSizes(*child);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // Widths run from 0 to 1020 in steps of 4, heights from 0 to 510 in steps of 2, so an empty
    // host rectangle is tried too.
    const int width = data[0] * 4;
    const int height = data[1] * 2;
    const std::string_view page(reinterpret_cast<const char*>(data + 2), size - 2);

    // Declared before the context that is built on it, so it is destroyed after it.
    Metrics metrics;
    vexlo::MarkupContext context(metrics);
    int clicks = 0;
    context.RegisterDelegate("HighlightButton",
                             [](vexlo::MarkupElement& sender, vexlo::MarkupEventArgs&) {
                                 sender.SetBackground(vexlo::MarkupBrush::Solid({0xFF102030}));
                             });
    context.AddHandler(vexlo::kHyperlinkClickEvent,
                       [&](vexlo::MarkupElement&, vexlo::MarkupEventArgs& args) {
                           args.handled = true;
                           ++clicks;
                       });
    context.AddHandler(vexlo::kButtonClickEvent,
                       [&](vexlo::MarkupElement&, vexlo::MarkupEventArgs&) { ++clicks; });

    // A page that gives no root does not end the run: layout, rendering and the mouse calls below
    // must also cope with an empty context.
    const bool made = context.SetMarkup(page);
    Check(made == (context.GetRoot() != nullptr));
    context.Layout({0, 0, width, height});
    NoDrawing dc;
    context.Render(dc);
    Check(dc.depth == 0);
    if (context.GetRoot())
        CheckSizes(*context.GetRoot());
    // The grid bounds the work per input: the largest host, 1020 by 510, gives 79 columns and 73
    // rows, 5767 points with three calls each. A zero width or height gives none.
    for (int y = 0; y < height; y += 7) {
        for (int x = 0; x < width; x += 13) {
            context.OnMouseMove({x, y});
            context.OnMouseDown({x, y});
            context.OnMouseUp({x, y});
        }
    }
    context.OnMouseLeave();
    return 0;
}
