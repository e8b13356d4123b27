#pragma once

// The visitors store as the server's handlers reach it (server/visitors_port.h): what each
// visitor message tells is applied to the visitor here. The shell installs it at start-up.

namespace vexlo {

class VisitorsPort;

VisitorsPort& GetVisitorsPortImpl();

} // namespace vexlo
