#pragma once

// The server's chat messages: lines said in chats and in moderated chat queues, offline
// messages, members joining and leaving chat groups, new groups, conferences and their
// titles and histories, and the results of a few chat commands. The handlers turn them into
// Chat records and chat-window updates for the chat manager. Main thread.

#include <cstddef>
#include <memory>
#include <string_view>

namespace vexlo {

class MessageHandler;

// The most ids taken from one ";"-joined member or visitor list of a group message; the rest
// are dropped (with a log line). Far above the people of any real chat: each id costs a
// search of the contact store (and may add a contact or a visitor) on the main thread.
inline constexpr std::size_t kMaxGroupListIds = 1000;

// The handler of a row of the server's table by its class name; null for a name this part
// does not own.
std::unique_ptr<MessageHandler> CreateChatHandler(std::string_view handlerName);

} // namespace vexlo
