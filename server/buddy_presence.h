#pragma once

// A presence as the server reports it for a buddy: the server's status number, the
// presence status, the rank of its status image and the status text.

#include <string>

namespace vexlo {

struct BuddyPresence
{
    std::string buddyId;
    std::string protocol;
    std::string statusText;
    int code = -1;
    int presence = 6;
    int rank = 0;
    bool offline = true;
};

} // namespace vexlo
