/*
 * Lets callers create the compact list page while seeing only a QWidget.
 */
#include "visitors/ui/lite_visitors_page.h"

#include "visitors/ui/visitors_dlg.h"

namespace vexlo {

QWidget* CreateLiteVisitorsPage(QWidget* parent)
{
    return new LiteVisitorsPage(parent);
}

} // namespace vexlo
