#pragma once

// Captions of the dialogs' fields and groups, in the loaded language. A language file's text
// is shown as it is written, never read as markup.

#include <QLabel>

#include <cstdint>

namespace vexlo {

QLabel* NewCaption(std::uint32_t textId, QWidget* parent);

// The caption of a form row names its field: a mnemonic a language gives the caption goes to
// the field, and a screen reader reads the caption as the field's name.
QLabel* NewFieldCaption(std::uint32_t textId, QWidget* field);

} // namespace vexlo
