/*
 * Lets callers create the full list page while seeing only a QWidget.
 */
#include "visitors/ui/full_visitors_page.h"

#include "visitors/ui/visitors_dlg.h"

namespace vexlo {

QWidget* CreateFullVisitorsPage(QWidget* parent)
{
    return new FullVisitorsPage(parent);
}

} // namespace vexlo
