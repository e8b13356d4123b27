#pragma once

// The main window's "Moderated Chats" (34278) and "Support Ruzaru" (33212) commands, the
// makers of the moderated chats' windows and the support centre's tab 33236 as the store
// reaches it. Main thread.

#include <functional>

class QWidget;

namespace vexlo {

class MainView;

namespace platform::ui {
class CommandRouter;
}

// "Moderated Chats" opens the list of chats while the operator has the right "MODERATED
// CHAT_VIEW" outside communicator mode; "Support Ruzaru" asks for the customers and shows
// their tab, for the support account only.
void RegisterModeratedAndSupportCommands(platform::ui::CommandRouter& router, QWidget* frame,
                                         std::function<MainView*()> view);
// The frame is going: the registry and the store forget its windows.
void UnregisterModeratedAndSupport();

} // namespace vexlo
