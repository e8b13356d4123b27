#pragma once

// Installs the visitor windows the visitors store opens (VisitorWindows): the details window
// of a visitor (one per visitor, raised when asked for again) and the custom visitor details
// editor. The main frame and the full visitor list install them when they are made; a test
// without either calls RegisterVisitorWindows itself. Main thread.

#include <string>

namespace vexlo {

class ClientInfoDlg;

void RegisterVisitorWindows();
// The open details window of a visitor; null when none.
ClientInfoDlg* FindVisitorDetailsWindow(const std::string& id);

} // namespace vexlo
