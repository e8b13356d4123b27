#include "shell/ui/window_ports.h"

#include "contacts/ui/rizerod_card_sources.h"
#include "conversations/ui/chat_call_links.h"
#include "shell/layer_ports.h"

namespace vexlo {

void InstallWindowPorts()
{
    InstallModelPorts();
    SetAvatarPort(&GetRizerodAvatarPort());
    Avatar::SetMenuOpener(OpenRizerodCardMenu);
    SetCallLinkPort(&GetChatCallLinks());
}

} // namespace vexlo
