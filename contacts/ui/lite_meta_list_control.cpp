#include "contacts/ui/lite_meta_list_control.h"

#include "controls/empty_list_page.h"

namespace vexlo {

QWidget* CreateLiteMetaListControl(QWidget* parent)
{
    return CreateEmptyListPage(parent);
}

} // namespace vexlo
