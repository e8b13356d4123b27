/*
 * Makes a ReportControl without adding items, giving it its object name and empty-list text before
 * Populate runs; a given parent owns it.
 */
#include "controls/empty_list_page.h"

#include "controls/report_control.h"
#include "controls/report_paint_manager.h"
#include "core/texts.h"

namespace vexlo {

QWidget* CreateEmptyListPage(QWidget* parent)
{
    auto* page = new ReportControl(parent);
    page->setObjectName(QString::fromLatin1(kEmptyListPageName));
    page->GetPaintManager().emptyText = QString::fromStdString(LoadResString(kEmptyListTextId));
    page->Populate();
    return page;
}

} // namespace vexlo
