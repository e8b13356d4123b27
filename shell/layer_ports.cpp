#include "shell/layer_ports.h"

#include "administration/rights_manager.h"
#include "contacts/contact_host_services.h"
#include "conversations/chat_host_services.h"
#include "core/rights.h"
#include "server/session_services.h"
#include "visitors/visitor_host_services.h"

namespace vexlo {

void InstallModelPorts()
{
    InstallServerLinkServices();
    SetRightsQuery(&GetRightsManager());
    InstallContactHostServices();
    InstallVisitorHostServices();
    InstallChatHostServices();
}

} // namespace vexlo
