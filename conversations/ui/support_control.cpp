#include "conversations/ui/support_control.h"

#include "controls/empty_list_page.h"

namespace vexlo {

QWidget* CreateSupportControl(QWidget* parent)
{
    return CreateEmptyListPage(parent);
}

} // namespace vexlo
