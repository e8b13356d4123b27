#pragma once

// The lower layers reach the subsystems only through interfaces of their own (core/,
// server/); the subsystems implement them, and this installs every implementation that has
// no window. Start-up calls it before anything signs in, and so does every test program
// (docs/architecture.md lists the interfaces). Main thread; calling it again changes
// nothing.

namespace vexlo {

void InstallModelPorts();

} // namespace vexlo
