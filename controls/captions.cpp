/*
 * Makes plain labels from text ids; a field's caption gets the parent the field has at that
 * moment, and serves it as buddy.
 */
#include "controls/captions.h"

#include "core/texts.h"
#include "platform/ui/plain_text.h"

namespace vexlo {

QLabel* NewCaption(std::uint32_t textId, QWidget* parent)
{
    return platform::ui::NewPlainLabel(QString::fromStdString(LoadResString(textId)), parent);
}

QLabel* NewFieldCaption(std::uint32_t textId, QWidget* field)
{
    QLabel* caption = NewCaption(textId, field->parentWidget());
    caption->setBuddy(field);
    return caption;
}

} // namespace vexlo
