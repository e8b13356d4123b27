#pragma once

// The program's "Slider" page element: a horizontal track bar without tick marks, in the
// tab order, its background showing the page. Owners keep the window from its "Create"
// event, by the element's Tag.

#include "controls/markup_window_element.h"

class QSlider;

namespace vexlo {

extern const MarkupRoutedEvent kSliderCreateEvent;

class MarkupSlider final : public MarkupWindowElement
{
public:
    MarkupSlider();

    const MarkupRoutedEvent* FindEvent(std::string_view name) const override;
    QSlider* GetSlider() const;

protected:
    QWidget* CreateWindow(QWidget& host) override;
    const MarkupRoutedEvent& GetCreateEvent() const override { return kSliderCreateEvent; }
};

} // namespace vexlo
