#pragma once

// The callback requests as the server's handlers reach them (server/callbacks_port.h). The
// shell installs it at start-up.

namespace vexlo {

class CallbacksPort;

CallbacksPort& GetCallbacksPortImpl();

} // namespace vexlo
