#pragma once

// The private fields as the server link reaches them (server/preferences_port.h); the shell
// installs it at start-up.

#include "server/preferences_port.h"

namespace vexlo {

// Answers with the functions of preferences/private_fields.h; built on first use.
PreferencesPort& GetPrivateFieldsPort();

} // namespace vexlo
