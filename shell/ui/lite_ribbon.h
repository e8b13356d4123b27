#pragma once

// The compact window's ribbon content: the tabs Home, View, Tools and Help, refilled from
// the operator's rights and the session at every fill (never patched: every fill removes
// all groups first), the system-button menu (menu 34631) and the menus it shows. Main thread.

#include "shell/ui/ribbon_layout.h"

namespace vexlo {

// Ribbon tabs of the compact window.
inline constexpr int kLiteTabHome = 34677;
inline constexpr int kLiteTabView = 34674;
inline constexpr int kLiteTabTools = 34676;
inline constexpr int kLiteTabHelp = 34071;
// The menu whose first sub-menu is the system button's.
inline constexpr int kLiteMenuId = 34631;
// The help button on the tab row, the quick-access fullscreen button.
inline constexpr int kLiteHelpButtonId = 32820;
inline constexpr int kLiteFullscreenButtonId = 35201;

// Registers the compact window's menus (34631, 34498, 35019) where no language has
// registered its own.
void RegisterLiteMenus();

// Adds the four tabs in order.
void CreateLiteRibbonTabs(platform::ui::RibbonBar& ribbon);
// Refills the system-button menu, the tabs' captions and groups, the help button and the
// quick-access button.
void FillLiteRibbon(platform::ui::RibbonBar& ribbon, const RibbonConditions& conditions);

} // namespace vexlo
