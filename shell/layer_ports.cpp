#include "shell/layer_ports.h"

#include "administration/rights_manager.h"
#include "core/rights.h"
#include "server/session_services.h"

namespace vexlo {

void InstallModelPorts()
{
    InstallServerLinkServices();
    SetRightsQuery(&GetRightsManager());
}

} // namespace vexlo
