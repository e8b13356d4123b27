#pragma once

// The chat windows as the host services reach them: the interface is core's, since the
// protocol services call it (core/chat_window_services.h). This subsystem implements it with
// its chat manager and chat window registry; the shell installs it with the windows.

#include "core/chat_window_services.h"

namespace vexlo {

// The chat manager's implementation (one for the process).
ChatWindowServices& GetChatWindowServicesImpl();

} // namespace vexlo
