#include "core/forbidden_menu_items.h"

#include "core/rights.h"
#include "core/session_services.h"

#include "platform/menu/menu.h"

#include <initializer_list>

namespace vexlo {

namespace {

void RemoveCommands(platform::Menu& menu, std::initializer_list<platform::UINT> commands)
{
    for (platform::UINT command : commands) {
        // Every occurrence: a command may sit in more than one sub-menu.
        while (menu.RemoveMenu(command, platform::MF_BYCOMMAND)) {
        }
    }
}

} // namespace

void RemoveForbiddenMenuItems(platform::Menu& menu)
{
    const SessionServices& session = GetSessionServices();
    const bool communicator = session.IsCommunicatorMode();

    if (communicator)
        RemoveCommands(menu, {33234, 34913}); // the visitors view, the chat-link command
    if (!session.GetAccountFlag("can_change_pass"))
        RemoveCommands(menu, {34516}); // "Change Password..."
    if (!HasRight("MODERATED CHAT_VIEW") || communicator)
        RemoveCommands(menu, {34278}); // "Moderated chats..."
    if (!HasRight("APPLICATION_OBJ_CALLBACK") || communicator ||
        session.GetAccountProperty("callback_disabled") == "1")
        RemoveCommands(menu, {33237, 34222, 34221}); // callbacks, "Free for Call/Chat"
    if (!HasRight("APPLICATION_OBJ_COMPACT_MODE"))
        RemoveCommands(menu, {32779}); // the switch to the compact window
    if (!HasRight("OPERATORS_EDIT_MY_PROFILE") || !communicator)
        RemoveCommands(menu, {34515}); // "Edit Your Profile..."
    if (!HasRight("APPLICATION_OBJ_CREATE_CONFERENCE"))
        RemoveCommands(menu, {32872}); // "Conference..." / "Add People..."
    if (!HasRight("APPLICATION_OBJ_PRIVATE_CHAT"))
        RemoveCommands(menu, {35103, 34186}); // "Business chat", "Private chat"
    // The support-centre view belongs to the service's own support account alone.
    if (session.GetAccountNumber() != "8462")
        RemoveCommands(menu, {33236});
}

} // namespace vexlo
