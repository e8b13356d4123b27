#include "shell/layer_ports.h"

#include "administration/rights_manager.h"
#include "contacts/contact_host_services.h"
#include "conversations/chat_host_services.h"
#include "conversations/chats_port_impl.h"
#include "core/rights.h"
#include "server/callbacks_port.h"
#include "server/chats_port.h"
#include "server/session_services.h"
#include "server/visitors_port.h"
#include "telephony/callbacks_port_impl.h"
#include "visitors/visitor_host_services.h"
#include "visitors/visitors_port_impl.h"

namespace vexlo {

void InstallModelPorts()
{
    InstallServerLinkServices();
    SetRightsQuery(&GetRightsManager());
    InstallContactHostServices();
    InstallVisitorHostServices();
    InstallChatHostServices();
    SetChatsPort(&GetChatsPortImpl());
    SetVisitorsPort(&GetVisitorsPortImpl());
    SetCallbacksPort(&GetCallbacksPortImpl());
}

} // namespace vexlo
