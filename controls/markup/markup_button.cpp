/*
 * Lays out and paints a push button around at most one child. Text and inline content are first
 * wrapped in a MarkupTextBlock, so layout deals with one block or none. Measuring adds the padding
 * and the face edge to the child's size; arranging takes the same amounts off before centring it,
 * so the two must stay in step. The hover and pressed looks are read from the context while
 * painting, as the button keeps no such state.
 */
#include "controls/markup/markup_button.h"

#include "controls/markup/markup_context.h"
#include "controls/markup/markup_drawing.h"
#include "controls/markup/markup_text.h"
#include "controls/markup/markup_values.h"

#include <algorithm>

namespace vexlo {

const MarkupRoutedEvent kButtonClickEvent{"Click", true};

namespace {

// The face's own edge around the padding.
constexpr int kFaceEdge = 2;

} // namespace

MarkupButton::MarkupButton() : MarkupElement("Button") {}

bool MarkupButton::SetProperty(std::string_view name, std::string_view value, std::string* error)
{
    if (name == "Padding") {
        if (ParseMarkupThickness(value, &m_padding))
            return true;
        if (error)
            *error = "bad value '" + std::string(value) + "' of Padding";
        return false;
    }
    // This ends in AddChild, so a Content attribute takes the same single place as an element
    // inside the button.
    if (name == "Content")
        return AddText(value, error);
    if (name == "HorizontalContentAlignment" || name == "VerticalContentAlignment" ||
        name == "IsEnabled")
        return true; // content is always centred
    return MarkupElement::SetProperty(name, value, error);
}

bool MarkupButton::AddChild(std::unique_ptr<MarkupElement> child, std::string* error)
{
    if (!GetChildren().empty()) {
        if (error)
            *error = "Button holds one element";
        return false;
    }
    if (child->IsInline()) {
        // Inline content gets a text block of its own.
        auto block = std::make_unique<MarkupTextBlock>();
        // AppendChild hands the context to the added child alone, not to what that child already
        // holds, so the block needs its context before it takes content.
        block->SetContext(GetContext());
        block->AddChild(std::move(child), nullptr);
        child = std::move(block);
    }
    AppendChild(std::move(child));
    return true;
}

bool MarkupButton::AddText(std::string_view text, std::string* error)
{
    // Blank text, such as the line breaks between tags, is accepted without making a block;
    // otherwise it would use up the button's one place.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }))
        return true;
    auto block = std::make_unique<MarkupTextBlock>();
    block->SetContext(GetContext());
    block->AddText(text, nullptr);
    return AddChild(std::move(block), error);
}

const MarkupRoutedEvent* MarkupButton::FindEvent(std::string_view name) const
{
    if (name == kButtonClickEvent.name)
        return &kButtonClickEvent;
    return MarkupElement::FindEvent(name);
}

MarkupSize MarkupButton::MeasureOverride(MarkupSize available)
{
    // With 4 pixels of padding on the left and right, edgeW is 4 + 4 + 2 * 2 = 12, so a child 50
    // wide makes a button 62 wide.
    const int edgeW = m_padding.Width() + 2 * kFaceEdge;
    const int edgeH = m_padding.Height() + 2 * kFaceEdge;
    MarkupSize size{edgeW, edgeH};
    if (!GetChildren().empty()) {
        MarkupElement& child = *GetChildren().front();
        // An infinite size is passed on as it is, since taking the edges off would turn it into a
        // large but finite limit.
        child.Measure({available.width >= kMarkupInfinite ? kMarkupInfinite
                                                          : std::max(0, available.width - edgeW),
                       available.height >= kMarkupInfinite
                           ? kMarkupInfinite
                           : std::max(0, available.height - edgeH)});
        size.width = MarkupAdd(size.width, child.GetDesiredSize().width);
        size.height = MarkupAdd(size.height, child.GetDesiredSize().height);
    }
    return size;
}

MarkupSize MarkupButton::ArrangeOverride(MarkupSize finalSize)
{
    if (!GetChildren().empty()) {
        // The content sits at its own size in the middle of the face.
        MarkupElement& child = *GetChildren().front();
        const int width = std::max(0, finalSize.width - m_padding.Width() - 2 * kFaceEdge);
        const int height = std::max(0, finalSize.height - m_padding.Height() - 2 * kFaceEdge);
        const MarkupSize d = child.GetDesiredSize();
        // Content larger than the face is cut to it.
        const int slotWidth = std::min(d.width, width);
        const int slotHeight = std::min(d.height, height);
        // In a face 100 wide with 4 pixels of padding at each side, width is 88, so a child 50
        // wide starts at 4 + 2 + 19 = 25.
        child.Arrange({m_padding.left + kFaceEdge + (width - slotWidth) / 2,
                       m_padding.top + kFaceEdge + (height - slotHeight) / 2, slotWidth,
                       slotHeight});
    }
    return finalSize;
}

void MarkupButton::OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds)
{
    const MarkupContext* context = GetContext();
    dc.DrawButtonFace(bounds, context && context->IsMouseOver(*this),
                      context && context->IsPressed(*this));
}

} // namespace vexlo
