#pragma once

// The calendar page of the main view (CalendarPage). Main thread.

class QWidget;

namespace vexlo {

// The page, a child of parent; an empty list until the calendar exists.
QWidget* CreateCalendarPage(QWidget* parent);

} // namespace vexlo
