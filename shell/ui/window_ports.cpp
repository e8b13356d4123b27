#include "shell/ui/window_ports.h"

#include "administration/ui/answers_dlg.h"
#include "contacts/ui/rizerod_card_sources.h"
#include "conversations/ui/chat_call_links.h"
#include "shell/layer_ports.h"

namespace vexlo {

void InstallWindowPorts()
{
    InstallModelPorts();
    SetAvatarPort(&GetRizerodAvatarPort());
    SetCallLinkPort(&GetChatCallLinks());
    SetXmlImportChooser(&GetImportXmlChooser());
}

} // namespace vexlo
