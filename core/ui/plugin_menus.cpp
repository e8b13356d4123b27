#include "core/ui/plugin_menus.h"

#include "core/plugin_host.h"

#include <QMenu>

namespace vexlo {

void InsertPluginVisitorMenuItems(PluginHost& host, QMenu& menu)
{
    // No plug-in can register a menu item yet: there is nothing to insert.
    static_cast<void>(host);
    static_cast<void>(menu);
}

} // namespace vexlo
