// Linked into every test program with windows: the subsystems (and their windows) are
// installed behind the lower layers' interfaces before any test runs, as the program's main
// does.

#include "shell/ui/window_ports.h"

namespace {

const bool g_installed = (vexlo::InstallWindowPorts(), true);

} // namespace
