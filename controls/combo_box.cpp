/*
 * Turns on the frame for each combo box made here.
 */
#include "controls/combo_box.h"

namespace vexlo {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    setFrame(true);
}

ComboBox::~ComboBox() = default;

} // namespace vexlo
