#pragma once

// Installs the session record (GetSessionContext()) as what core reaches of the session
// (core/session_services.h).

namespace vexlo {

void InstallServerLinkServices();

} // namespace vexlo
