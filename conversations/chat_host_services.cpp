/*
 * Answers five plug-in services about chats and registers their bodies by name. Each call arrives
 * as untyped words, which a body turns into a record, a text slot or a window number before it
 * reaches the chat windows or sends a server command. A result of 0 means done and 1 means refused
 * or failed. The chat window services are looked up anew in each call that needs them, since there
 * may be none.
 */
#include "conversations/chat_host_services.h"

#include "contacts/rizerod_store.h"
#include "core/chat_window_services.h"
#include "core/host_services.h"
#include "core/plugin.h"
#include "core/program_log.h"
#include "core/protocol_services.h"
#include "core/settings/operator_store.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "visitors/visitors_manager.h"

#include <array>
#include <climits>
#include <string>

namespace vexlo {

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// The chat window a plug-in names by its number; 0 for no window. A value beyond the numbers
// the windows carry names none: cut down to an int it would name an older window.
int ChatWindowNumber(WPARAM value)
{
    // With a 64-bit WPARAM, 4294967297 would be cut to 1 and reach window 1; here it gives 0,
    // which the callers refuse before any lookup.
    return value <= static_cast<WPARAM>(INT_MAX) ? static_cast<int>(value) : 0;
}

LRESULT NewMessage(WPARAM, LPARAM data, LPARAM)
{
    const auto* record = ServiceRecord<NewMessageRecord>(data);
    if (!record)
        return 1;
    ChatMessageRecord message;
    message.name = PluginTextToUtf8(record->name);
    message.text = PluginTextToUtf8(record->text);
    message.protocolId = PluginTextToUtf8(record->address);
    message.protocol = PluginTextToUtf8(record->network);
    message.account = PluginTextToUtf8(record->account);
    message.time = record->time;
    message.type = record->type;
    message.senderId =
        GetRizerodStore().FindRizerodByProperty(message.protocol, message.protocolId, true);
    ChatWindowServices* chats = GetChatWindowServices();
    if (!chats) {
        Log("NewMessage: no chat window takes the message from %s", message.protocolId.c_str());
        return 1;
    }
    return chats->HandleIncomingMessage(message) ? 0 : 1;
}

LRESULT GetChatProtocol(WPARAM value, LPARAM data, LPARAM extra)
{
    auto* text = reinterpret_cast<PluginText*>(data);
    const char16_t* sender = ServiceSender(extra);
    if (!text || !sender)
        return 1;
    // The video plug-in works only over the server's own protocol.
    if (PluginTextView(sender) == u"ZTVideo")
        return AssignPluginText(text, kHostSenderName) ? 0 : 1;
    std::string protocol;
    ChatWindowServices* chats = GetChatWindowServices();
    const int number = ChatWindowNumber(value);
    // The tests run from left to right: the services are used only when they exist, and the null
    // argument leaves out the group, which this call does not need.
    if (number == 0 || !chats || !chats->FindChatWindow(number, &protocol, nullptr))
        return 1;
    return AssignPluginText(text, platform::Utf8ToUtf16(protocol)) ? 0 : 1;
}

LRESULT GetChatGroup(WPARAM value, LPARAM data, LPARAM extra)
{
    auto* text = reinterpret_cast<PluginText*>(data);
    if (!text || !ServiceSender(extra))
        return 1;
    std::string group;
    ChatWindowServices* chats = GetChatWindowServices();
    const int number = ChatWindowNumber(value);
    if (number == 0 || !chats || !chats->FindChatWindow(number, nullptr, &group))
        return 1;
    return AssignPluginText(text, platform::Utf8ToUtf16(group)) ? 0 : 1;
}

LRESULT SendChatMessage(WPARAM value, LPARAM data, LPARAM extra)
{
    const auto* record = ServiceRecord<MessageTextRecord>(data);
    if (!record || !ServiceSender(extra))
        return 1;
    ChatWindowServices* chats = GetChatWindowServices();
    const int number = ChatWindowNumber(value);
    // A zero number or missing chat services end the test before SendText, and the call reports 1
    // as it does for a text that was not sent.
    return number != 0 && chats && chats->SendText(number, PluginTextToUtf8(record->text)) ? 0 : 1;
}

// The words of a video offer: text B split at blanks into up to three words.
std::array<std::string, 3> VideoWords(const std::string& text)
{
    // Words that are not found stay empty. "a b c d" gives "a", "b" and "c" and drops the rest; "a
    // b" with two blanks gives "a", "" and "b".
    std::array<std::string, 3> words;
    std::size_t word = 0;
    std::size_t start = 0;
    // Allowing start to equal the size lets a trailing blank yield an empty last word; substr
    // accepts that position. After the last word start is size + 1, which ends the loop.
    while (word < words.size() && start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        words[word++] = text.substr(start, end - start);
        start = end + 1;
    }
    return words;
}

LRESULT SendPluginCommandToPeer(WPARAM, LPARAM data, LPARAM extra)
{
    const auto* record = ServiceRecord<PluginSendCommandRecord>(data);
    const std::string sender = PluginTextToUtf8(ServiceSender(extra));
    if (!record || sender.empty())
        return 1;
    const std::string receiver = PluginTextToUtf8(record->receiver);
    const std::string textA = PluginTextToUtf8(record->textA);
    const std::string textB = PluginTextToUtf8(record->textB);
    // A receiver that is not a known visitor is taken for an operator, and the command goes out
    // whatever the sending plug-in. Text B stands before text A in it.
    if (!VisitorsManager::Instance().HasVisitor(receiver)) {
        return SendServerCommand(CmdPluginCommand(static_cast<int>(record->receiverKind), receiver,
                                                  GetCurrentOperatorId(), sender, record->number,
                                                  textB, textA))
                   ? 0
                   : 1;
    }
    if (sender == "DesktopShare") {
        const std::string ownName =
            GetRizerodStore().GetDisplayName(GetCurrentOperatorId(), "ZENTRAVO");
        return SendServerCommand(CmdVisitorDesktop(receiver, {ownName, textA, textB})) ? 0 : 1;
    }
    if (sender == "ZTVideo") {
        // Only text B is split; text A follows its three words whole, as the last field.
        const std::array<std::string, 3> words = VideoWords(textB);
        return SendServerCommand(CmdVisitorVideo(receiver, {words[0], words[1], words[2], textA}))
                   ? 0
                   : 1;
    }
    // A visitor can be sent only the two offers above; a command from another plug-in is refused
    // here without reaching the server.
    return 1;
}

} // namespace

void InstallChatHostServices()
{
    ProvideHostServiceBody(u"NewMessage", NewMessage);
    ProvideHostServiceBody(u"GetChatProtocol", GetChatProtocol);
    ProvideHostServiceBody(u"GetChatGroup", GetChatGroup);
    ProvideHostServiceBody(u"SendMessage", SendChatMessage);
    ProvideHostServiceBody(u"SendCommand", SendPluginCommandToPeer);
}

} // namespace vexlo
