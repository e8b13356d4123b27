#include "shell/ui/window_ports.h"

#include "shell/layer_ports.h"

namespace vexlo {

void InstallWindowPorts()
{
    InstallModelPorts();
}

} // namespace vexlo
