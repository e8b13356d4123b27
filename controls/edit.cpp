/*
 * A QLineEdit whose constructor switches its frame on, nothing more.
 */
#include "controls/edit.h"

namespace vexlo {

Edit::Edit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(true);
}

Edit::~Edit() = default;

} // namespace vexlo
