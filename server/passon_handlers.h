#pragma once

// Operator-to-operator commands relayed by the server. A relay ("VAZO0001P" from one
// operator, "VAZO0002P" to a group, "VAZO0003P" to the whole account) carries a nested
// command packed into one field; PassonHandler unpacks it and runs the handler of its
// "ZTOP" code on the whole list.
//
// After unpacking, a user or group relay reads: relay code, the other side (the sender's
// login, or the group), the nested text, the "ZTOP" code at index 3 and nested value k at
// index 3 + k. An account relay reads: relay code, the nested text, the "ZTOP" code at index
// 2 and value k at index 2 + k. Main thread.

#include "server/message.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vexlo {

class PassonHandler final : public Messages
{
public:
    // The "ZTOP" table with its handlers.
    PassonHandler();
    ~PassonHandler() override;

    // Unpacks the nested command and runs the handler of its code (padded with "$" to the
    // entry's count). 1 when nothing ran: no protocol, fewer than two fields, an unknown code.
    int Dispatch(Fields& fields, ZentravoProtocol* protocol) override;

    // Appends the nested command's pieces to the list (an escaped "-" stays inside its
    // piece); the index of the "ZTOP" code, or 0 when the list holds no relay.
    static std::size_t Unpack(Fields& fields);
};

// The message shown for an answer to a file offer ("ZTOP0011C"): empty for code 1
// (accepted); a refusal, or the failure with its reason.
std::string SendFileAnswerText(const std::string& fileName, const std::string& answerCode);

// The handler of the three relay rows of the server's table; null for another name.
std::unique_ptr<MessageHandler> CreatePassonHandler(std::string_view handlerName);

// What the relayed commands reach above the server link. The shell installs the popups;
// the calendar and the phone install theirs when they can take them. A hook that is not
// installed makes its notice a log line.
struct RelayHooks
{
    // Another operator asks to hand over a visitor (visitor set) or a call.
    std::function<void(const std::string& senderRizerodId, const std::string& subject,
                       bool visitor)>
        transferQuestion;
    // Another operator offers a file.
    std::function<void(const std::string& senderLogin, const std::string& fileName,
                       std::int64_t size, const std::string& transferId)>
        incomingFile;
    // A calendar event changed on the server (its id) or was deleted (its number).
    std::function<void(const std::string& eventId)> calendarUpdated;
    std::function<void(int eventId)> calendarDeleted;
    // A colleague accepted the call transfer: the current call goes to the pending target.
    std::function<void()> transferCall;
};
// Each installer sets its own members (and clears them when it goes).
RelayHooks& GetRelayHooks();

} // namespace vexlo
