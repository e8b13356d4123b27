/*
 * Copies a visitor's texts and icon ids from the store into a PopupVisitor, from which
 * BuildPopupMarkup makes the popup's markup.
 */
#include "visitors/ui/visitor_popup.h"

#include "controls/local_dates.h"
#include "controls/page_templates.h"
#include "visitors/visitors_manager.h"

namespace vexlo {

std::string BuildVisitorPopupMarkup(std::string_view visitorId)
{
    const ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(visitorId, false);
    // The null pointer selects the "New visitor" body, so an id the store does not hold still gets
    // a popup.
    if (!visitor)
        return BuildPopupMarkup(nullptr);
    PopupVisitor shown;
    shown.name = visitor->GetProperty("nick");
    shown.pageTitle = visitor->pageTitle;
    shown.country = visitor->GetProperty("country");
    shown.region = visitor->GetProperty("region");
    shown.city = visitor->GetProperty("city");
    shown.lastVisit = LocalDateTimeText(visitor->lastVisit).toStdString();
    shown.browserIconId = visitor->browserIconId;
    shown.flagIconId = visitor->flagIconId;
    // shown is a local passed by address: the pointer is valid only until this function returns.
    return BuildPopupMarkup(&shown);
}

} // namespace vexlo
