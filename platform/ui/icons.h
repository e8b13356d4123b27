#pragma once

// Pictures by resource id. The program's parts name their icons and command images by the
// numbers their resources always had (2112 "available", 2114 "offline", ...); here each
// number maps to an icon of the freedesktop naming scheme, taken from the installed icon
// theme (breeze). Commands show the image registered for their id. Main thread.

#include <QIcon>
#include <QString>

namespace vexlo::platform::ui {

// The freedesktop name of an image id; empty for an id without one.
QString GetIconName(int imageId);
// The icon of an image id from the icon theme; a null icon for an unknown id or a name the
// theme lacks.
QIcon LoadIconById(int imageId);

// Command images: the image a command shows (on the ribbon, in menus, in the quick-access
// bar). Registering again replaces the image.
void RegisterCommandImage(int commandId, int imageId);
// The image id of a command; 0 when none was registered.
int GetCommandImageId(int commandId);
// The icon of a command's image; null when it has none.
QIcon GetCommandIcon(int commandId);

// Makes sure icons are looked up in an installed theme: when the platform names no theme
// (offscreen, minimal desktops) the breeze theme is used. Called by the functions above.
void EnsureIconTheme();

} // namespace vexlo::platform::ui
