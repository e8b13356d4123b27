#pragma once

// The conversations as the server's handlers reach them (server/chats_port.h): the chat
// manager, the chat windows, the moderated chats and the support centre. The shell installs
// it at start-up.

namespace vexlo {

class ChatsPort;

ChatsPort& GetChatsPortImpl();

} // namespace vexlo
