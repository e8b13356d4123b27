#pragma once

// The compact window's contact list (LiteMetaListControl), its "Rizerods" tab. Main thread.

class QWidget;

namespace vexlo {

// The page, a child of parent; an empty list until the list exists.
QWidget* CreateLiteMetaListControl(QWidget* parent);

} // namespace vexlo
