#pragma once

// The host services that read the visitors, as plug-ins call them (records in
// sdk/plugin_abi.h; main thread): "HasVisitor" answers whether a visitor of that id is
// listed; "GetVisitorParam" gives one of the visitor's custom variables, decoded, or with an
// empty name all of them as they came.

namespace vexlo {

// Provides those bodies to the protocol services (RegisterProtocolServices installs them)
// and installs the visitors as what the plug-in menus ask about a chat participant.
// Start-up (InstallModelPorts); calling it again changes nothing.
void InstallVisitorHostServices();

} // namespace vexlo
