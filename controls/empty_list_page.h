#pragma once

// The page of a list whose subsystem is not built yet: an empty list that says "There are
// no items to show." (string 92), as every empty list of the program does. The page
// factories of those subsystems give it; the first list built replaces it in its factory.
// The page is an empty ReportControl, so windows that reach a page's list (the compact
// window's filter box finds it with findChild<ReportControl*> or takes the page itself)
// treat it as any list. Main thread.

class QWidget;

namespace vexlo {

// The object name of such a page, so windows and tests can tell it from a real list.
inline constexpr const char* kEmptyListPageName = "empty_list_page";
inline constexpr unsigned kEmptyListTextId = 92;

QWidget* CreateEmptyListPage(QWidget* parent);

} // namespace vexlo
