#pragma once

// The full window's visitor list (FullVisitorsPage), the main view's first page. Main thread.

class QWidget;

namespace vexlo {

// The page, a child of parent; an empty list until the visitor lists exist.
QWidget* CreateFullVisitorsPage(QWidget* parent);

} // namespace vexlo
