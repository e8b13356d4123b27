#pragma once

// The program's folders, after the XDG base-directory rules. Every path ends in '/'.
// The XDG variables are read on each call (nothing is cached), and an empty or relative
// value is ignored, as the XDG rules say. The folders are created (with their parents,
// mode 0700) when missing; a folder that cannot be made is logged and its path returned
// all the same, so the caller's own file operation reports the failure.

#include <string>

namespace vexlo::platform {

// The product's folder name under each base folder.
inline constexpr const char* kProductFolderName = "VexloPro";

// $XDG_DATA_HOME/VexloPro/, else ~/.local/share/VexloPro/.
std::string DataFolder();
// $XDG_CONFIG_HOME/VexloPro/, else ~/.config/VexloPro/.
std::string ConfigFolder();
// $XDG_STATE_HOME/VexloPro/, else ~/.local/state/VexloPro/ (logs).
std::string StateFolder();
// $XDG_RUNTIME_DIR/VexloPro/, else /tmp/vexlo-runtime-<uid>/VexloPro/ where the base is a
// folder of this user's with mode 0700. Empty (and logged) when that base exists but is
// not a private folder of this user's: sockets and locks must not live where others can
// reach them.
std::string RuntimeFolder();
// The XDG base folders themselves (not the product's folder in them), not created:
// $XDG_CONFIG_HOME, else ~/.config/ (desktop autostart entries live in its "autostart/"),
// and $XDG_DATA_HOME, else ~/.local/share/ (application entries in its "applications/").
std::string XdgConfigHome();
std::string XdgDataHome();

// The folder holding the running program (from /proc/self/exe); not created. Empty when
// it cannot be read (no /proc, or a path longer than the system reports); the caller must
// then take nothing from beside the program, never the working folder.
std::string ExecutableFolder();

// mkdir -p with mode 0700 for the folders it makes; true when the path is a folder
// afterwards.
bool EnsureFolder(const std::string& path);

} // namespace vexlo::platform
