#pragma once

// The compact window's visitor list (LiteVisitorsPage), its "Online Visitors" tab. Main thread.

class QWidget;

namespace vexlo {

// The page, a child of parent; an empty list until the list exists.
QWidget* CreateLiteVisitorsPage(QWidget* parent);

} // namespace vexlo
