#pragma once

// The windows' half of InstallModelPorts (shell/layer_ports.h): installs it, then the
// implementations that the subsystems' windows give the lower layers. The program's main
// calls it before start-up, and so does every test program with windows. Main thread.

#include <cstddef>
#include <optional>

class QWidget;

namespace vexlo {

struct WebForm;

void InstallWindowPorts();

// The web form window the main view's editor runs (installed by InstallWindowPorts): the
// form as the operator left it on OK, nothing when cancelled.
std::optional<WebForm> EditWebFormInWindow(QWidget* parent, const WebForm& form);

// The incoming-call popups whose handles the phone's port keeps (for tests).
std::size_t GetIncomingCallPopupHandleCount();

} // namespace vexlo
