#pragma once

// The states of a web-site visitor as the server's visitor messages name them, and the
// state each of the server's state codes stands for.

#include <string_view>

namespace vexlo {

// The visitor states; 100 is the display code of a chat this operator supervises.
enum VisitorState : int {
    kVisitorSupervised = 100,
    kVisitorChatting = 101,
    kVisitorBusy = 102,
    kVisitorQueued = 103,
    kVisitorLogging = 104,
    kVisitorInvited = 105,
    kVisitorInvitedByMe = 106,
    kVisitorBrowsing = 107,
    kVisitorClosed = 108,
    kVisitorRefused = 109,
    kVisitorLeft = 110,
};

// The state a server state code stands for ("VAZO1001S" ... "VAZO1009S"); 107 for any
// other text.
int VisitorStateFromCode(std::string_view code);

} // namespace vexlo
