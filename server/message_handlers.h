#pragma once

// The server's message table: every code the program reacts to, with the number of fields
// its handler reads and the handler. Unlike other tables it never runs a handler on the
// connection's thread: its dispatch copies the message into a job and queues the job on the
// bus (QueueServerMessage); the service "System/HandleMessage" runs the jobs on the main
// thread, one at a time, in arrival order.
//
// The handlers belong to the subsystems that react to the messages. The table is built
// from its rows (GetServerMessageRows) by a factory that makes each row's handler by its
// class name; CreateServerMessageHandler is the program's factory, and each subsystem adds
// the handlers it owns there. A row whose factory gives no handler still has its entry:
// its messages pass through the queue and are dropped on the main thread.

#include "server/message.h"
#include "platform/win/message.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace vexlo {

class ZentravoProtocol;

// One matched server message on its way to the main thread: made on the connection's
// thread, run and freed by "System/HandleMessage".
struct ServerMessageJob
{
    // The table's entry; none for an unknown code or an empty list.
    const Message* entry = nullptr;
    // The protocol that received the message.
    ZentravoProtocol* protocol = nullptr;
    // The message's fields, the code first.
    Fields fields;
};

// One row of the server's table.
struct ServerMessageRow
{
    std::string_view code;
    int minArgs;
    // The handler's class name.
    std::string_view handler;
    // A known code whose handler reads nothing, or only reads its fields.
    bool noAction;
};

// The table's 73 rows, in code order.
std::span<const ServerMessageRow> GetServerMessageRows();

class MessageHandlers : public Messages
{
public:
    // Makes the handler of one row (null for none). The table is passed along for handlers
    // that use its members.
    using HandlerFactory =
        std::function<std::unique_ptr<MessageHandler>(const ServerMessageRow&, MessageHandlers&)>;

    // One strict entry per row, each with a new handler from the factory
    // (CreateServerMessageHandler when none is given).
    explicit MessageHandlers(const HandlerFactory& factory = {});
    ~MessageHandlers() override;

    // Connection's thread: queues a job with the entry of the code (none when unknown),
    // the protocol and the fields (taken over) for the main thread. Always 1, so that no
    // message ends the connection.
    int Dispatch(Fields& fields, ZentravoProtocol* protocol) override;
};

// A handler that reads nothing; the handler of the rows marked noAction.
class NoActionHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol* protocol) override;
};

// The program's factory: NoActionHandler for the rows marked noAction; each subsystem adds
// the handlers it owns here. Null for a row whose handler does not exist yet.
std::unique_ptr<MessageHandler> CreateServerMessageHandler(const ServerMessageRow& row,
                                                           MessageHandlers& table);

// Main thread: runs one job's handler. No entry: nothing runs, 1. An entry with a handler
// whose fields PrepareFields accepts (after padding them with "$"): 1 or 0 as the handler
// answered non-zero or zero. Otherwise nothing runs, 1.
int RunServerMessage(ServerMessageJob& job);

// The service "System/HandleMessage" (lParam the job): runs the job and frees it. A handler
// that throws is logged in red as "HandleProtocolMessage: Warning exception thrown (<code>)"
// and answers 0; the next job runs normally.
platform::LRESULT RunQueuedServerMessage(platform::WPARAM wParam, platform::LPARAM lParam,
                                         platform::LPARAM extra);

// Registers RunQueuedServerMessage as "System/HandleMessage" on the bus; its hash, or 0 as
// RegisterService answers. The host services' set-up calls it in its table order.
std::uint32_t RegisterServerMessageService();

} // namespace vexlo
