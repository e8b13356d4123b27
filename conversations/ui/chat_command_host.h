#pragma once

// The windows' side of the chat window's commands and of the conference dialogs: pop-up
// menus over the card, the visitor dialogs, the save dialog, the chat link window, the
// members and rename dialogs. Installed once with the chat frames. Main thread.

namespace vexlo {

void InstallChatCommandHost();

} // namespace vexlo
