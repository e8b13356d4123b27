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
#include <mutex>
#include <span>
#include <string>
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
    // The protocol's connection the message came on (ZentravoProtocol::GetLink).
    std::uint64_t link = 0;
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

    // Connection's thread: queues a job with the entry of the code (none when unknown, which
    // is reported to GetBadServerInputLog), the protocol and the fields (taken over) for the
    // main thread. Always 1, so that no message ends the connection.
    int Dispatch(Fields& fields, ZentravoProtocol* protocol) override;
    // Connection's thread: waits while the queued jobs hold the bus's most
    // (WaitForServerMessageRoom). A server that sends faster than the main thread runs its
    // messages (or while a modal box holds the main thread) is then read no further until
    // the main thread takes them, instead of growing the queue without end.
    void WaitForRoom(const std::function<bool()>& stopRequested) override;
};

// What a job holds in memory, in bytes, as the queue counts it: the job, its list of
// fields and the fields' own buffers.
std::size_t ServerMessageJobBytes(const ServerMessageJob& job);

// A handler that reads nothing; the handler of the rows marked noAction.
class NoActionHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol* protocol) override;
};

// Leaves a trace of bad server input in the program log without letting a peer flood it:
// per message the code, cut to 16 characters with control characters escaped, and the
// length (never the content); at most one line a second, and the next line that is logged
// counts those left out meanwhile. Any thread.
class BadServerInputLog final
{
public:
    enum class Fault { UnknownCode, InvalidUtf8 };
    // A 32-bit millisecond tick that wraps (platform::GetTickCount by default).
    using TickSource = std::function<std::uint32_t()>;

    static constexpr std::uint32_t kIntervalMs = 1000;
    static constexpr std::size_t kMaxCodeChars = 16;

    explicit BadServerInputLog(TickSource tick = {});
    // Replaces the tick (null: the default) and starts afresh, as if nothing was logged yet.
    void SetTickSource(TickSource tick);
    void Report(Fault fault, std::string_view code, std::size_t length);

    // The code as it is logged: its first 16 characters (UTF-8, bad bytes as U+FFFD), each
    // control character as \xNN.
    static std::string FormatCode(std::string_view code);

private:
    TickSource m_tick;
    std::mutex m_mutex; // guards the three below
    bool m_loggedOnce = false;
    std::uint32_t m_lastLogged = 0;
    std::uint64_t m_leftOut = 0;
};

// The log that the server's table and the line reader report to.
BadServerInputLog& GetBadServerInputLog();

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
// and answers 0; the next job runs normally. A job whose connection a newer one of its
// protocol has replaced, or whose session has ended (ZentravoProtocol::IsLinkLive), runs
// nothing (logged with its code) and answers 1: it would act on a session not its own.
platform::LRESULT RunQueuedServerMessage(platform::WPARAM wParam, platform::LPARAM lParam,
                                         platform::LPARAM extra);

// Registers RunQueuedServerMessage as "System/HandleMessage" on the bus, and with it the
// disposer that frees the jobs it will never run; its hash, or 0 as RegisterService answers.
// The host services' set-up calls it in its table order.
std::uint32_t RegisterServerMessageService();

} // namespace vexlo
