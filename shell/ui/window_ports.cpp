#include "shell/ui/window_ports.h"

#include "administration/ui/account_wizard_dlg.h"
#include "administration/ui/answers_dlg.h"
#include "administration/ui/roles_dlg.h"
#include "administration/ui/workgroups_dlg.h"
#include "contacts/ui/rizerod_card_sources.h"
#include "conversations/ui/chat_call_links.h"
#include "shell/layer_ports.h"

namespace vexlo {

void InstallWindowPorts()
{
    InstallModelPorts();
    SetAvatarPort(&GetRizerodAvatarPort());
    SetCallLinkPort(&GetChatCallLinks());
    InstallRolesWindow();
    InstallDepartmentWindow();
    InstallAccountWizard();
    SetXmlImportChooser(&GetImportXmlChooser());
}

} // namespace vexlo
