#pragma once

// The full window's visitor list (FullVisitorsPage), the main view's "Online Visitors"
// page; it registers itself with the visitors store. Main thread.

class QWidget;

namespace vexlo {

// The page, a child of parent.
QWidget* CreateFullVisitorsPage(QWidget* parent);

} // namespace vexlo
