#pragma once

// The contact store as the server link reaches it (server/rizerods_port.h); the shell
// installs it at start-up.

#include "server/rizerods_port.h"

namespace vexlo {

// Answers over GetRizerodStore(); built on first use.
RizerodsPort& GetRizerodStorePort();

} // namespace vexlo
