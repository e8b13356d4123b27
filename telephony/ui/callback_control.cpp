#include "telephony/ui/callback_control.h"

#include "controls/empty_list_page.h"

namespace vexlo {

QWidget* CreateCallbackControl(QWidget* parent)
{
    return CreateEmptyListPage(parent);
}

} // namespace vexlo
