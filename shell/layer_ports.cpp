#include "shell/layer_ports.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store_port.h"
#include "core/rights.h"
#include "imgateway/proxy_im_session.h"
#include "preferences/private_fields_port.h"
#include "server/im_gateway_port.h"
#include "server/preferences_port.h"
#include "server/rights_port.h"
#include "server/rizerods_port.h"
#include "server/session_services.h"

namespace vexlo {

void InstallModelPorts()
{
    InstallServerLinkServices();
    SetRightsQuery(&GetRightsManager());
    SetRightsPort(&GetRightsManager());
    SetRizerodsPort(&GetRizerodStorePort());
    SetPreferencesPort(&GetPrivateFieldsPort());
    SetImGatewayPort(&GetProxyIMSession());
}

} // namespace vexlo
