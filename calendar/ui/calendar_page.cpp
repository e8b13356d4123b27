#include "calendar/ui/calendar_page.h"

#include "controls/empty_list_page.h"

namespace vexlo {

QWidget* CreateCalendarPage(QWidget* parent)
{
    return CreateEmptyListPage(parent);
}

} // namespace vexlo
