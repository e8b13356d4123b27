#pragma once

// Button: a push-button face around one element or a text, centred; a click on it raises
// its Click event.

#include "controls/markup/markup_element.h"

namespace vexlo {

extern const MarkupRoutedEvent kButtonClickEvent;

class MarkupButton final : public MarkupElement
{
public:
    MarkupButton();

    bool SetProperty(std::string_view name, std::string_view value, std::string* error) override;
    bool AddChild(std::unique_ptr<MarkupElement> child, std::string* error) override;
    bool AddText(std::string_view text, std::string* error) override;
    const MarkupRoutedEvent* FindEvent(std::string_view name) const override;
    bool IsClickable() const override { return true; }

protected:
    MarkupSize MeasureOverride(MarkupSize available) override;
    MarkupSize ArrangeOverride(MarkupSize finalSize) override;
    void OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds) override;

private:
    MarkupThickness m_padding{4, 1, 4, 1};
};

} // namespace vexlo
