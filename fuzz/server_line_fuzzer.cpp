// Arbitrary bytes from the server, in arbitrary chunks, through the whole received-text
// path: line cutting, UTF-8 decoding, field splitting and unescaping, the keep-alive check,
// the message table's match, the queue and the main thread's run of each job with its
// padding. Besides crashes, hangs and bad reads it checks what the path promises: every
// field is valid UTF-8 and never empty, a handler sees at least the fields it reads, and
// every field survives escaping and unescaping unchanged.

#include "core/line_escape.h"
#include "core/service_registry.h"
#include "platform/text/text.h"
#include "platform/win/message.h"
#include "server/message_handlers.h"
#include "server/zentravo_protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace vexlo;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckField(const std::string& field)
{
    Check(!field.empty());
    Check(platform::IsValidUtf8(field));
    std::string copy = field;
    EscapeField(copy);
    Check(copy.find_first_of("^-\n") == std::string::npos);
    UnescapeWideField(copy);
    // Escaping leaves a NUL out; everything else comes back.
    std::string withoutNul = field;
    std::erase(withoutNul, '\0');
    Check(copy == withoutNul);
}

class CheckingHandler final : public MessageHandler
{
public:
    explicit CheckingHandler(const ServerMessageRow& row) : m_row(row) {}

    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        Check(fields.size() >= static_cast<std::size_t>(m_row.minArgs) + 1);
        Check(fields.front() == m_row.code);
        // What the relay table will do with a relay's packed command.
        if (m_row.code.back() == 'P' && fields.size() > 1) {
            std::string packed = fields[fields.size() > 2 ? 2 : 1];
            UnescapeWideField(packed);
            Fields nested;
            SplitFields(packed, '-', nested);
            for (const std::string& field : nested)
                Check(!field.empty() && platform::IsValidUtf8(field));
        }
        return 1;
    }

private:
    ServerMessageRow m_row;
};

// A table that checks the fields as the line reader hands them over, before padding.
class FieldCheckingTable final : public Messages
{
public:
    int Dispatch(Fields& fields, ZentravoProtocol* protocol) override
    {
        Check(!fields.empty());
        for (const std::string& field : fields)
            CheckField(field);
        return m_next->Dispatch(fields, protocol);
    }
    Messages* m_next = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ServiceRegistryInit();
    RegisterServerMessageService();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MessageHandlers table([](const ServerMessageRow& row, MessageHandlers&) {
        return std::make_unique<CheckingHandler>(row);
    });
    static FieldCheckingTable checking;
    static ZentravoProtocol protocol(nullptr, &checking);
    checking.m_next = &table;

    // A connection starts with an empty line buffer.
    protocol.OnConnected();
    // The chunk lengths come from the last byte, so that every byte is also part of what
    // the server sent.
    std::uint32_t state = size ? data[size - 1] * 2654435761u + 1 : 1;
    std::size_t pos = 0;
    while (pos < size) {
        state = state * 1103515245u + 12345u;
        std::size_t length = 1 + (state >> 16) % 97;
        if ((state >> 8) % 16 == 0)
            length = size; // now and then everything that is left at once
        length = std::min(length, size - pos);
        if (!protocol.OnData(reinterpret_cast<const char*>(data) + pos, length))
            std::abort(); // the server's table never ends the connection
        pos += length;
    }
    // The main thread runs every queued job.
    platform::PumpMessages();
    return 0;
}
