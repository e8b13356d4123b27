/*
 * Puts a horizontal QSlider into a markup page, leaving attributes and all events but its own
 * "Create" to MarkupWindowElement.
 */
#include "controls/markup_slider.h"

#include <QSlider>

namespace vexlo {

const MarkupRoutedEvent kSliderCreateEvent{"Create", true};

MarkupSlider::MarkupSlider() : MarkupWindowElement("Slider") {}

const MarkupRoutedEvent* MarkupSlider::FindEvent(std::string_view name) const
{
    if (name == kSliderCreateEvent.name)
        return &kSliderCreateEvent;
    return MarkupWindowElement::FindEvent(name);
}

QSlider* MarkupSlider::GetSlider() const
{
    return qobject_cast<QSlider*>(GetWindow());
}

// The host becomes the Qt parent, so the slider is deleted with it at the latest.
QWidget* MarkupSlider::CreateWindow(QWidget& host)
{
    auto* slider = new QSlider(Qt::Horizontal, &host);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setAutoFillBackground(false);
    return slider;
}

} // namespace vexlo
