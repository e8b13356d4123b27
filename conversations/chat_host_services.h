#pragma once

// The host services that reach the chat windows and the chat's peers, as plug-ins call them
// (records in sdk/plugin_abi.h; main thread): "NewMessage" hands a protocol's message to
// the chat windows; "GetChatProtocol" and "GetChatGroup" read a chat window by its number;
// "SendMessage" sends a text from one as if typed; "SendCommand" sends a plug-in command to
// an operator, or a desktop-share or video offer to a visitor, through the server.

namespace vexlo {

// Provides those bodies to the protocol services (RegisterProtocolServices installs them).
// Start-up (InstallModelPorts); calling it again changes nothing.
void InstallChatHostServices();

} // namespace vexlo
