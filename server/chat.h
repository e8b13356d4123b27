#pragma once

// One incoming chat line as the server's handlers build it and the chat manager routes it to
// a chat window: who said it, in which chat group, on which network, when, and of which
// kind. Copied by whoever keeps it.

#include <cstdint>
#include <string>

namespace vexlo {

struct Chat
{
    // Kinds of line.
    static constexpr int kOrdinary = 0;
    static constexpr int kNotice = 1;  // shown as a system line
    static constexpr int kOffline = 2; // left while the operator was away
    static constexpr int kWhisper = 3; // a supervising colleague's line for this operator only

    // Conversation key of the sender: a contact id or a visitor id; empty when the sender is
    // neither on the contact list nor a visitor.
    std::string from;
    std::string group;
    std::string name;
    std::string text;
    // The sender's user id on its network.
    std::string userId;
    std::string protocol;
    std::string licence;
    std::int64_t time = 0;
    int kind = kOrdinary;
};

} // namespace vexlo
