#include "visitors/ui/full_visitors_page.h"

#include "controls/empty_list_page.h"

namespace vexlo {

QWidget* CreateFullVisitorsPage(QWidget* parent)
{
    return CreateEmptyListPage(parent);
}

} // namespace vexlo
