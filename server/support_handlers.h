#pragma once

// The server's messages of the support centre ("VAZO0054R" a customer account, "VAZO0042R"
// the answer to a support-chat request), of the moderated chats ("VAZO0061R" a chat's
// description, "VAZO0067R" its end) and of visitors' callback requests ("VAZO0062R" a
// request, "VAZO0063R" its state). Main thread.

#include "server/proc_manager.h"

#include <memory>
#include <string_view>

namespace vexlo {

class MessageHandler;

// The sink of "getRizerod" for a support chat: its rows (key in column 1, value in column 2)
// become a temporary contact in the group "ZENTRAVO Support" and the chat with it opens. A
// result of fewer than three columns, or without the person's network id, adds nothing; the
// operator is told why no chat opens, as when the answer never comes whole.
class ZentravoSupportHandler final : public IDataSink
{
public:
    ZentravoSupportHandler() = default;
    void OnResult(const std::string& requestId, Dataset& dataset) override;
    void OnFailure(const std::string& requestId) override;
};

// The handler of a row of the server's table by its class name; null for a name this part
// does not own.
std::unique_ptr<MessageHandler> CreateSupportHandler(std::string_view handlerName);

} // namespace vexlo
