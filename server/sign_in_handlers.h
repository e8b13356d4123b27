#pragma once

// The server messages that decide whether the operator is signed in and what happens to the
// link: the login reply with its version checks and the login record, the Windows-domain
// credentials, the failures that refuse or end the session, the server's request to
// reconnect, remote sign-out and status change, the work schedule, and the small replies of
// the session (web-panel ticket, XML document version, new operator account). Every handler
// runs on the main thread through the server's message table.

#include "core/popup_handler.h"
#include "platform/win/message.h"

#include <memory>
#include <string>
#include <string_view>

namespace vexlo {

class MessageHandler;

// Posted to the main window when the server answered the create-operator command: wParam 1
// when the account was created, else 0; lParam the new operator's login, a malloc()ed UTF-8
// text that the receiver frees with free().
inline constexpr platform::UINT WM_OPERATOR_ADDED = platform::WM_USER + 12;

// The lowest server version the program works with.
inline constexpr const char* kLowestServerVersion = "5.5.10";

// A notification popup that carries one integer value and adds no behaviour of its own:
// one OK button, the information icon (the handler's defaults).
class SimplePopupHandler final : public PopupHandler
{
public:
    explicit SimplePopupHandler(int value) : m_value(value) {}

    int GetValue() const { return m_value; }

private:
    int m_value;
};

// The messenger proxy of the login reply: login, a colon, password, an at sign, host, a
// colon, port.
struct ProxySpec
{
    std::string login;
    std::string password;
    std::string host;
    int port = 0;
};

// Empty text: all empty, port 0. Otherwise cut at the first at sign into the credentials
// and the address; each is cut at colons with empty pieces skipped: host and port (8080 when
// none, or when it is not a port from 1 to 65535), login and password.
void ParseProxySpec(std::string_view text, ProxySpec& spec);

// The handler of a row of the server's table by its class name; null for a name this part
// does not own.
std::unique_ptr<MessageHandler> CreateSignInHandler(std::string_view handlerName);

} // namespace vexlo
