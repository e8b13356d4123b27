#pragma once

// Text: TextBlock and the inline elements it holds (Run, LineBreak, Hyperlink, Span, Bold,
// Italic, Underline), and any other element placed among the text (a picture inside a
// hyperlink, for example), which stands on the text's baseline.
//
// Blanks in page texts: a run of blanks and line ends shows as one space; blanks at the
// start and end of a line are dropped; a text node of blanks alone (the page text's own
// layout) shows as one space between two pieces of text and as nothing next to an element,
// a line break or the start or end of the block.

#include "controls/markup/markup_element.h"

#include <string>
#include <vector>

namespace vexlo {

// Hyperlink clicks.
extern const MarkupRoutedEvent kHyperlinkClickEvent;

// Base of the inline elements: laid out by the TextBlock they are in.
class MarkupInline : public MarkupElement
{
public:
    using MarkupElement::MarkupElement;
    bool IsInline() const override { return true; }
    bool SetProperty(std::string_view name, std::string_view value, std::string* error) override;
    // Underlined, not underlined, or as the parent.
    std::optional<bool> GetLocalUnderline() const;
    // The rectangle around the pieces of this inline, in host coordinates.
    MarkupRect GetBounds() const override;

protected:
    virtual std::optional<bool> GetDefaultUnderline() const { return std::nullopt; }

private:
    std::optional<bool> m_underline;
};

class MarkupRun final : public MarkupInline
{
public:
    explicit MarkupRun(bool fromTextNode = false)
        : MarkupInline("Run"), m_fromTextNode(fromTextNode)
    {
    }
    bool SetProperty(std::string_view name, std::string_view value, std::string* error) override;
    bool AddText(std::string_view text, std::string* error) override;
    const std::string& GetText() const { return m_text; }
    // A run made for a bare text node of the page text.
    bool IsFromTextNode() const { return m_fromTextNode; }

private:
    std::string m_text;
    bool m_fromTextNode;
};

class MarkupLineBreak final : public MarkupInline
{
public:
    MarkupLineBreak() : MarkupInline("LineBreak") {}
};

// Span, Bold, Italic, Underline and Hyperlink hold text, inlines and elements.
class MarkupSpan : public MarkupInline
{
public:
    explicit MarkupSpan(std::string typeName = "Span");
    bool AddChild(std::unique_ptr<MarkupElement> child, std::string* error) override;
    bool AddText(std::string_view text, std::string* error) override;
};

class MarkupHyperlink final : public MarkupSpan
{
public:
    MarkupHyperlink() : MarkupSpan("Hyperlink") {}
    const MarkupRoutedEvent* FindEvent(std::string_view name) const override;
    bool IsClickable() const override { return true; }

protected:
    std::optional<MarkupColor> GetLocalForeground() const override;
    std::optional<MarkupCursor> GetLocalCursor() const override;
    std::optional<bool> GetDefaultUnderline() const override { return true; }
};

class MarkupTextBlock final : public MarkupElement
{
public:
    MarkupTextBlock();

    bool SetProperty(std::string_view name, std::string_view value, std::string* error) override;
    bool AddChild(std::unique_ptr<MarkupElement> child, std::string* error) override;
    bool AddText(std::string_view text, std::string* error) override;

    // One laid-out piece: text of one style, or an element among the text. x is relative
    // to the block.
    struct Piece
    {
        std::string text;
        MarkupFont font;
        MarkupColor color;
        bool underline = false;
        MarkupElement* owner = nullptr;   // the innermost inline the text belongs to
        MarkupElement* element = nullptr; // for an element among the text
        int x = 0;
        int width = 0;
    };
    struct Line
    {
        std::vector<Piece> pieces;
        int y = 0;
        int ascent = 0;
        int descent = 0;
        int width = 0;
    };
    // The lines of the last arrangement.
    const std::vector<Line>& GetLines() const { return m_lines; }
    // The text shown, lines joined by "\n" (for tests and accessibility).
    std::string GetShownText() const;
    // The rectangle (host coordinates) around the pieces of an inline of this block.
    MarkupRect GetInlineBounds(const MarkupElement& inlineElement) const;

protected:
    MarkupSize MeasureOverride(MarkupSize available) override;
    MarkupSize ArrangeOverride(MarkupSize finalSize) override;
    void OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds) override;
    void RenderChildren(MarkupDrawingContext& dc, MarkupPoint origin) override;
    MarkupElement* HitTestChildren(MarkupPoint point, MarkupPoint origin) override;

private:
    std::vector<Line> Layout(int width, bool measureElements) const;

    MarkupTextTrimming m_trimming = MarkupTextTrimming::None;
    MarkupTextWrapping m_wrapping = MarkupTextWrapping::NoWrap;
    MarkupAlignment m_textAlignment = MarkupAlignment::Start;
    std::vector<Line> m_lines;
};

} // namespace vexlo
