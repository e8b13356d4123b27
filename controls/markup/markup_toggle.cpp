/*
 * Implements a check box and a radio button as one element type, told apart by its kind: a glyph
 * at the left with at most one content element beside it. Text and inline content is wrapped in a
 * text block, so layout and drawing deal with a single child. A click goes through SetChecked,
 * which stores the state, clears the other radio buttons of the group and then asks the host to
 * redraw. Measuring and arranging reserve the same strip for the glyph, and drawing reads the
 * lines the text block kept from its last arrangement.
 */
#include "controls/markup/markup_toggle.h"

#include "controls/markup/markup_context.h"
#include "controls/markup/markup_drawing.h"
#include "controls/markup/markup_text.h"
#include "controls/markup/markup_values.h"

#include <algorithm>
#include <functional>

namespace vexlo {

const MarkupRoutedEvent kCheckBoxClickEvent{"Click", true};
const MarkupRoutedEvent kRadioButtonClickEvent{"Click", true};

namespace {

// Where the content starts, from the element's left edge. Measure and arrange must both use it, or
// the content gets a different width from the one it was measured for.
constexpr int kContentOffset = kMarkupToggleGlyphSize + kMarkupToggleGap;

// Empty text counts as blank too, since all_of is true for an empty range.
bool IsBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

} // namespace

MarkupToggleButton::MarkupToggleButton(std::string typeName, MarkupToggleKind kind)
    : MarkupElement(std::move(typeName)), m_kind(kind)
{
}

bool MarkupToggleButton::SetProperty(std::string_view name, std::string_view value,
                                     std::string* error)
{
    if (name == "IsChecked") {
        if (ParseMarkupBool(value, &m_checked))
            return true;
        if (error)
            *error = "bad value '" + std::string(value) + "' of IsChecked";
        return false;
    }
    // On a check box this name falls through to the base class.
    if (name == "GroupName" && m_kind == MarkupToggleKind::RadioButton) {
        m_groupName = value;
        return true;
    }
    if (name == "Content")
        return AddText(value, error);
    if (name == "IsEnabled" || name == "HorizontalContentAlignment" ||
        name == "VerticalContentAlignment")
        return true; // always enabled; content sits at the start, centred on the glyph
    return MarkupElement::SetProperty(name, value, error);
}

bool MarkupToggleButton::AddChild(std::unique_ptr<MarkupElement> child, std::string* error)
{
    if (!GetChildren().empty()) {
        if (error)
            *error = GetTypeName() + " holds one element";
        return false;
    }
    if (child->IsInline()) {
        // Inline content gets a text block of its own.
        auto block = std::make_unique<MarkupTextBlock>();
        block->SetContext(GetContext());
        block->AddChild(std::move(child), nullptr);
        child = std::move(block);
    }
    AppendChild(std::move(child));
    return true;
}

bool MarkupToggleButton::AddText(std::string_view text, std::string* error)
{
    // Blank text is accepted but dropped, so that the layout of the page text doesn't use up the
    // single content slot.
    if (IsBlank(text))
        return true;
    auto block = std::make_unique<MarkupTextBlock>();
    block->SetContext(GetContext());
    block->AddText(text, nullptr);
    // Going through AddChild applies the one-element rule to text as well: a second text fails
    // with its error.
    return AddChild(std::move(block), error);
}

const MarkupRoutedEvent* MarkupToggleButton::FindEvent(std::string_view name) const
{
    // Both events have the same name, so the kind decides which one a handler is attached to.
    const MarkupRoutedEvent& click =
        m_kind == MarkupToggleKind::CheckBox ? kCheckBoxClickEvent : kRadioButtonClickEvent;
    if (name == click.name)
        return &click;
    return MarkupElement::FindEvent(name);
}

void MarkupToggleButton::OnClick()
{
    // A check box flips, while a radio button only turns on: clicking a checked one leaves it
    // checked.
    SetChecked(m_kind == MarkupToggleKind::CheckBox ? !m_checked : true);
}

void MarkupToggleButton::SetChecked(bool checked)
{
    m_checked = checked;
    if (checked && m_kind == MarkupToggleKind::RadioButton)
        UncheckGroupMates();
    // Comes after the group is updated, so one request covers every button changed. Without a
    // context or host the state still changes, only no redraw is asked for.
    if (MarkupContext* context = GetContext(); context && context->GetHost())
        context->GetHost()->InvalidateHost();
}

void MarkupToggleButton::UncheckGroupMates()
{
    // Sets the field directly instead of calling SetChecked, which would ask for a redraw per
    // button. The group names must be equal, so a button without a name never clears a named one.
    const auto uncheck = [this](MarkupElement& element) {
        auto* radio = dynamic_cast<MarkupToggleButton*>(&element);
        if (radio && radio != this && radio->m_kind == MarkupToggleKind::RadioButton &&
            radio->m_groupName == m_groupName)
            radio->m_checked = false;
    };
    // Without a name the group is the radio buttons directly under the same parent; one with no
    // parent has no mates.
    if (m_groupName.empty()) {
        if (MarkupElement* parent = GetParent()) {
            for (const auto& sibling : parent->GetChildren())
                uncheck(*sibling);
        }
        return;
    }
    // A named group spans the whole tree, so climb to the root and visit every element below it.
    MarkupElement* root = this;
    while (root->GetParent())
        root = root->GetParent();
    const std::function<void(MarkupElement&)> walk = [&](MarkupElement& element) {
        uncheck(element);
        for (const auto& child : element.GetChildren())
            walk(*child);
    };
    walk(*root);
}

MarkupSize MarkupToggleButton::MeasureOverride(MarkupSize available)
{
    MarkupSize size{kMarkupToggleGlyphSize, kMarkupToggleGlyphSize};
    if (GetChildren().empty())
        return size;
    MarkupElement& content = *GetChildren().front();
    // An unlimited width is passed on as it is, since subtracting the offset would turn it into an
    // ordinary limit.
    content.Measure({available.width >= kMarkupInfinite
                         ? kMarkupInfinite
                         : std::max(0, available.width - kContentOffset),
                     available.height});
    const MarkupSize d = content.GetDesiredSize();
    return {MarkupAdd(kContentOffset, d.width), std::max(kMarkupToggleGlyphSize, d.height)};
}

MarkupSize MarkupToggleButton::ArrangeOverride(MarkupSize finalSize)
{
    if (!GetChildren().empty()) {
        MarkupElement& content = *GetChildren().front();
        const int width = std::max(0, finalSize.width - kContentOffset);
        content.Arrange({kContentOffset, 0, width, finalSize.height});
    }
    return finalSize;
}

void MarkupToggleButton::OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds)
{
    // The glyph stands in the middle of the content's first line, or of the element.
    int lineHeight = bounds.height;
    if (!GetChildren().empty()) {
        if (const auto* text = dynamic_cast<const MarkupTextBlock*>(GetChildren().front().get());
            text && !text->GetLines().empty()) {
            const MarkupTextBlock::Line& line = text->GetLines().front();
            // The bottom of the first line, so with wrapped text the glyph stays beside that line
            // and not halfway down the block.
            lineHeight = std::min(bounds.height, line.y + line.ascent + line.descent);
        }
    }
    const int y = bounds.y + std::max(0, (lineHeight - kMarkupToggleGlyphSize) / 2);
    const MarkupContext* context = GetContext();
    dc.DrawToggleGlyph({bounds.x, y, kMarkupToggleGlyphSize, kMarkupToggleGlyphSize}, m_kind,
                       m_checked, context && context->IsMouseOver(*this),
                       context && context->IsPressed(*this));
}

} // namespace vexlo
