/*
 * Turns a server state code into a visitor state by exact, case-sensitive comparison, keeping
 * nothing between calls.
 */
#include "server/visitor_state.h"

namespace vexlo {

int VisitorStateFromCode(std::string_view code)
{
    if (code == "VAZO1001S")
        return kVisitorBrowsing;
    if (code == "VAZO1002S")
        return kVisitorQueued;
    if (code == "VAZO1003S")
        return kVisitorInvited;
    if (code == "VAZO1004S")
        return kVisitorRefused;
    if (code == "VAZO1005S")
        return kVisitorLogging;
    // The code does not tell whose chat it is, so kVisitorBusy is never returned.
    if (code == "VAZO1006S")
        return kVisitorChatting;
    if (code == "VAZO1007S" || code == "VAZO1008S" || code == "VAZO1009S")
        return kVisitorClosed;
    return kVisitorBrowsing;
}

} // namespace vexlo
