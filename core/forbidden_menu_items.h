#pragma once

namespace vexlo::platform {
class Menu;
}

namespace vexlo {

// Removes from the menu (searching its sub-menus) every command the operator may not use
// now: by the operator's rights, the communicator mode and the account's settings. Windows
// call it on their menus and context menus before showing them. Main thread.
void RemoveForbiddenMenuItems(platform::Menu& menu);

} // namespace vexlo
