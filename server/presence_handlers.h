#pragma once

// The presence of the account's operators on the program's own network "ZENTRAVO": the
// answer to a status subscription ("VAZO0046R"), a status change ("VAZO0009R"), an operator
// signing in ("VAZO0014R") and signing out ("VAZO0005R"). The handlers turn the server's
// status code into presence statuses, refresh a few contact properties and report the
// presence to the host ("SetBuddyStatus", and "SetProtocolStatus" for the operator's own
// id). The subscription answers count down the statuses the sign-in waits for. Main thread.

#include <memory>
#include <string>
#include <string_view>

namespace vexlo {

class MessageHandler;

// The three images of a server status code.
struct ServerStatus
{
    int code = 0;     // the code kept: 0 to 5
    int presence = 5; // 5 online, 7 away, 6 offline, 10 free for chat, 11 free for call,
                      // 12 invisible
    int rank = 2;     // availability: 2, 1, 0, 3, 4, 0
};

// Codes 0 to 5 map as listed; any other text (another number, a negative one, not a number)
// as 0, online.
ServerStatus MapServerStatus(std::string_view code);

// Reports a buddy's presence: for the own id, the session's status and "SetProtocolStatus";
// then "SetBuddyStatus" (support contacts without status text; offline or invisible
// contacts lose their "ssl" mark).
void PublishBuddyStatus(int presence, const std::string& buddyId, int code, int rank,
                        const std::string& text);

// The handler of a row of the server's table by its class name; null for a name this part
// does not own.
std::unique_ptr<MessageHandler> CreatePresenceHandler(std::string_view handlerName);

} // namespace vexlo
