/*
 * Connects the lower layers to the subsystems by storing addresses of objects and functions behind
 * port setters and hooks. The accessors supply the objects and only pointers are passed on, so
 * those objects have to stay alive for as long as a port may be used.
 */
#include "shell/layer_ports.h"

#include "administration/rights_manager.h"
#include "administration/text_variables.h"
#include "calendar/calendar_event_store.h"
#include "contacts/contact_host_services.h"
#include "contacts/rizerod_store_port.h"
#include "conversations/chat_host_services.h"
#include "conversations/chats_port_impl.h"
#include "core/rights.h"
#include "imgateway/proxy_im_protocol_plugin.h"
#include "imgateway/proxy_im_session.h"
#include "preferences/private_fields_port.h"
#include "server/callbacks_port.h"
#include "server/chats_port.h"
#include "server/im_gateway_port.h"
#include "server/passon_handlers.h"
#include "server/preferences_port.h"
#include "server/rights_port.h"
#include "server/rizerods_port.h"
#include "server/session_services.h"
#include "server/visitors_port.h"
#include "telephony/callbacks_port_impl.h"
#include "telephony/phone_host_services.h"
#include "visitors/visitor_host_services.h"
#include "visitors/visitors_port_impl.h"

namespace vexlo {

// Runs straight through: no step returns a result that is looked at, so a caller learns nothing
// here about a step that failed.
void InstallModelPorts()
{
    InstallServerLinkServices();
    SetRightsQuery(&GetRightsManager());
    InstallContactHostServices();
    InstallVisitorHostServices();
    InstallChatHostServices();
    InstallTextVariableServices();
    InstallPhoneHostServices();
    SetChatsPort(&GetChatsPortImpl());
    SetVisitorsPort(&GetVisitorsPortImpl());
    SetCallbacksPort(&GetCallbacksPortImpl());
    // The same object that SetRightsQuery got above: one rights manager stands behind both
    // interfaces.
    SetRightsPort(&GetRightsManager());
    SetRizerodsPort(&GetRizerodStorePort());
    SetPreferencesPort(&GetPrivateFieldsPort());
    SetImGatewayPort(&GetProxyIMSession());
    // Other operators' calendar notices reach the event store.
    GetRelayHooks().calendarUpdated = &OnCalendarNoticeUpdate;
    // Updates and deletions have separate hooks; assigning one leaves the other as it was.
    GetRelayHooks().calendarDeleted = &OnCalendarNoticeDelete;
    InstallProxyIMPluginFactory();
}

} // namespace vexlo
