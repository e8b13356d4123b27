#pragma once

// Inserting the items that plug-ins registered into the program's menus. Main thread.

class QMenu;

namespace vexlo {

class PluginHost;

// Inserts the plug-ins' visitors-menu items (command ids 61000 to 61999) into the menu at
// their positions. The host keeps no plug-in menu items yet (the service that registers
// them refuses every item), so nothing is inserted and the menu stays as it is.
void InsertPluginVisitorMenuItems(PluginHost& host, QMenu& menu);

} // namespace vexlo
