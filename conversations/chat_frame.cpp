/*
 * Keeps the installed frame factory in a function-local static and makes each chat frame through
 * it, or none without a factory.
 */
#include "conversations/chat_frame.h"

namespace vexlo {

namespace {

ChatFrameFactory& FactorySlot()
{
    static ChatFrameFactory factory;
    return factory;
}

} // namespace

void SetChatFrameFactory(ChatFrameFactory factory)
{
    FactorySlot() = std::move(factory);
}

ChatFrame* CreateChatFrame(bool shared)
{
    const ChatFrameFactory& factory = FactorySlot();
    return factory ? factory(shared) : nullptr;
}

} // namespace vexlo
