#include "contacts/ui/full_list_control.h"

#include "controls/empty_list_page.h"

namespace vexlo {

QWidget* CreateFullListControl(QWidget* parent)
{
    return CreateEmptyListPage(parent);
}

} // namespace vexlo
