#include "conversations/ui/lite_conversations_page.h"

#include "controls/empty_list_page.h"

namespace vexlo {

QWidget* CreateLiteConversationsPage(QWidget* parent)
{
    return CreateEmptyListPage(parent);
}

} // namespace vexlo
