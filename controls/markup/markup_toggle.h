#pragma once

// CheckBox and RadioButton: a box or a circle with its content (a text or one element)
// beside it. A click on either checks it (a check box flips; a radio button becomes checked
// and every other radio button of its group unchecked) and then raises its Click event, so
// handlers read the new state. A radio button's group is its GroupName across the page, or,
// without one, the radio buttons without a GroupName among its siblings.

#include "controls/markup/markup_element.h"

namespace vexlo {

extern const MarkupRoutedEvent kCheckBoxClickEvent;
extern const MarkupRoutedEvent kRadioButtonClickEvent;

// The side of the box or circle and the gap to the content, in pixels.
inline constexpr int kMarkupToggleGlyphSize = 13;
inline constexpr int kMarkupToggleGap = 4;

class MarkupToggleButton : public MarkupElement
{
public:
    bool SetProperty(std::string_view name, std::string_view value, std::string* error) override;
    bool AddChild(std::unique_ptr<MarkupElement> child, std::string* error) override;
    bool AddText(std::string_view text, std::string* error) override;
    const MarkupRoutedEvent* FindEvent(std::string_view name) const override;
    bool IsClickable() const override { return true; }
    void OnClick() override;

    MarkupToggleKind GetKind() const { return m_kind; }
    bool IsChecked() const { return m_checked; }
    // Sets the state as a click would leave it, without raising Click: checking a radio
    // button unchecks the rest of its group. Repaints the page.
    void SetChecked(bool checked);
    const std::string& GetGroupName() const { return m_groupName; }

protected:
    MarkupToggleButton(std::string typeName, MarkupToggleKind kind);

    MarkupSize MeasureOverride(MarkupSize available) override;
    MarkupSize ArrangeOverride(MarkupSize finalSize) override;
    void OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds) override;

private:
    void UncheckGroupMates();

    MarkupToggleKind m_kind;
    bool m_checked = false;
    std::string m_groupName;
};

class MarkupCheckBox final : public MarkupToggleButton
{
public:
    MarkupCheckBox() : MarkupToggleButton("CheckBox", MarkupToggleKind::CheckBox) {}
};

class MarkupRadioButton final : public MarkupToggleButton
{
public:
    MarkupRadioButton() : MarkupToggleButton("RadioButton", MarkupToggleKind::RadioButton) {}
};

} // namespace vexlo
