#pragma once

// The page of a list whose subsystem is not built yet: an empty list that says "There are
// no items to show." (string 92), as every empty list of the program does. The page
// factories of those subsystems give it; the first list built replaces it in its factory.
// Main thread.

class QWidget;

namespace vexlo {

// The object name of such a page, so windows and tests can tell it from a real list.
inline constexpr const char* kEmptyListPageName = "empty_list_page";
inline constexpr unsigned kEmptyListTextId = 92;

QWidget* CreateEmptyListPage(QWidget* parent);

} // namespace vexlo
