// Linked into every test program of model code: the subsystems are installed behind the
// lower layers' interfaces before any test runs, as the program's start-up does.

#include "shell/layer_ports.h"

namespace {

const bool g_installed = (vexlo::InstallModelPorts(), true);

} // namespace
