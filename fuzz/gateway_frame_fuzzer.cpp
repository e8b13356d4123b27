// Any bytes as the gateway connection receives them: frames are cut off the front of the
// buffer one by one, as the session does, until more bytes are needed or the data is wrong.
// Every message read is written again; what the writer writes must read back as the same
// bytes, and nothing is ever written over the frame limit. A writer may refuse only a code
// that was read as unknown; an unknown frame and an empty text write nothing.

#include "imgateway/agent_protocol.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace {

using namespace vexlo::AgentProtocol;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The message holds a code the reader did not know, which has no wire form.
bool HoldsUnknownCode(const APHeader& message)
{
    if (auto* m = dynamic_cast<const APIMSignOn*>(&message))
        return m->status == GatewayStatusUnknown;
    if (auto* m = dynamic_cast<const APIMChangeStatus*>(&message))
        return m->status == GatewayStatusUnknown;
    if (auto* m = dynamic_cast<const APIMConnectionStatus*>(&message))
        return m->connectionStatus == StatusUnknown;
    if (auto* m = dynamic_cast<const APIMNotifyList*>(&message)) {
        for (const BuddyStatus& buddy : m->buddies) {
            if (buddy.status == GatewayStatusUnknown)
                return true;
        }
    }
    return false;
}

bool WritesNothing(const APHeader& message)
{
    if (message.kind == KindUnknown)
        return true;
    auto* text = dynamic_cast<const APIMTxtMessage*>(&message);
    return text && text->text.empty();
}

void CheckRewrite(const APHeader& message)
{
    Bytes written;
    if (!message.Serialize(written)) {
        Check(HoldsUnknownCode(message));
        Check(written.empty());
        return;
    }
    if (WritesNothing(message)) {
        Check(written.empty());
        return;
    }
    Check(!written.empty());
    // Read back frame by frame and written again: the same bytes.
    Bytes again;
    std::size_t offset = 0;
    while (offset < written.size()) {
        APMessagePtr read;
        std::size_t consumed = 0;
        Check(ParseAgentPacket(std::span(written).subspan(offset), read, consumed));
        Check(read != nullptr);
        Check(consumed <= kMaxFrameLength);
        Check(read->kind == message.kind);
        Check(read->Serialize(again));
        offset += consumed;
    }
    Check(again == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // What is left is a view past the frames read: moving the rest to the front after every
    // frame, as the session does with the little a read brings, would make a large input of
    // small frames quadratic here, a harness's slowness reported as a hang.
    std::span<const std::uint8_t> buffer(data, size);
    for (;;) {
        APMessagePtr message;
        std::size_t consumed = 0;
        if (!ParseAgentPacket(buffer, message, consumed)) {
            Check(consumed == 0 && !message);
            break;
        }
        if (!message) {
            Check(consumed == 0);
            break;
        }
        Check(consumed >= kHeaderLength && consumed <= buffer.size());
        CheckRewrite(*message);
        buffer = buffer.subspan(consumed);
    }
    return 0;
}
