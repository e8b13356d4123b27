#include "visitors/ui/lite_visitors_page.h"

#include "controls/empty_list_page.h"

namespace vexlo {

QWidget* CreateLiteVisitorsPage(QWidget* parent)
{
    return CreateEmptyListPage(parent);
}

} // namespace vexlo
