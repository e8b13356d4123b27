#pragma once

namespace vexlo {

// Gives the host service "AddPhone" its body: a phone plug-in registers itself as a
// provider under its own name (the caller's name).
void InstallPhoneHostServices();

} // namespace vexlo
