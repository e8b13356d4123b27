#include "shell/layer_ports.h"

#include "administration/rights_manager.h"
#include "conversations/chats_port_impl.h"
#include "core/rights.h"
#include "server/callbacks_port.h"
#include "server/chats_port.h"
#include "server/session_services.h"
#include "server/visitors_port.h"
#include "telephony/callbacks_port_impl.h"
#include "visitors/visitors_port_impl.h"

namespace vexlo {

void InstallModelPorts()
{
    InstallServerLinkServices();
    SetRightsQuery(&GetRightsManager());
    SetChatsPort(&GetChatsPortImpl());
    SetVisitorsPort(&GetVisitorsPortImpl());
    SetCallbacksPort(&GetCallbacksPortImpl());
}

} // namespace vexlo
