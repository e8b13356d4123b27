#pragma once

// Shows the contact store's context menus as Qt menus, with the plug-ins' contact items.
// Main thread.

#include "platform/menu/menu.h"

#include <QPoint>

#include <string>

class QWidget;

namespace vexlo {

// Shows the menu at the point and returns the chosen command; a chosen plug-in item (added
// when pluginTarget names a contact) goes to its plug-in and 0 is returned. A parent that
// goes while the menu is open takes the menu with it: 0.
unsigned ShowRizerodMenu(const platform::Menu& menu, QWidget* parent, QPoint globalPoint,
                         const std::string& pluginTarget);

// Installs ShowRizerodMenu as the contact store's menu presenter.
void InstallRizerodMenuPresenter();

} // namespace vexlo
