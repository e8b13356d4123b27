#pragma once

// The server's reports about the visitors of the account's web sites: the full record
// ("VAZO0007R"), one message per state change ("VAZO1002S" to "VAZO1010S") and a few
// related notices (the visitor count of the initial list, the take result, a chat's
// partner leaving, a transferred chat). The handlers keep the visitors store in step, raise
// the visitor popups and hand visitor chats to the chat manager. Main thread.

#include <memory>
#include <string>
#include <string_view>

namespace vexlo {

class MessageHandler;

// The handler of a row of the server's table by its class name; null for a name this part
// does not own.
std::unique_ptr<MessageHandler> CreateVisitorHandler(std::string_view handlerName);

// The operator asked the server to take the visitor ("VAZO0080C"): only a refusal of such a
// take is told to the operator, once.
void NoteTakeAsked(const std::string& visitorId);
// The session ended: no take of it waits for its result any more.
void ForgetTakesAsked();

} // namespace vexlo
