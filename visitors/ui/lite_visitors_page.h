#pragma once

// The compact window's visitor list (LiteVisitorsPage): the page is the list itself, an
// AbstractList whose ReportControl (findChild<ReportControl*>()) the compact window's
// filter box may filter. It registers itself with the visitors store. Main thread.

class QWidget;

namespace vexlo {

// The page, a child of parent.
QWidget* CreateLiteVisitorsPage(QWidget* parent);

} // namespace vexlo
