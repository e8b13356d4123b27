#pragma once

// The body of a visitor's notification popup, from the visitor the store holds now. Main
// thread.

#include <string>
#include <string_view>

namespace vexlo {

// BuildPopupMarkup (controls/page_templates.h) with the visitor's page title, country,
// region, city, last visit, browser and flag pictures; "New visitor" for a visitor the store
// does not hold.
std::string BuildVisitorPopupMarkup(std::string_view visitorId);

} // namespace vexlo
