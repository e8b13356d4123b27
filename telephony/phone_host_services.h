#pragma once

namespace vexlo {

// Gives the host services their bodies: "AddPhone" (a phone plug-in registers itself as a
// provider under its own name, the caller's name) and "SetCallbackStatus" (a phone plug-in
// reports the state of the callback request it calls).
void InstallPhoneHostServices();

} // namespace vexlo
