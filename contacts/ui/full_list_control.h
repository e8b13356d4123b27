#pragma once

// The full window's contact list (FullListControl), the main view's Rizerods page. Main thread.

class QWidget;

namespace vexlo {

// The page, a child of parent; an empty list until the contact lists exist.
QWidget* CreateFullListControl(QWidget* parent);

} // namespace vexlo
