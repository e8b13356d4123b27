#pragma once

namespace vexlo {

// Installs the login dialog as the one the main frame shows (SetLoginDialogFactory): for
// the frame's default profile, closing itself makes the frame forget it.
void RegisterLoginDialog();

} // namespace vexlo
