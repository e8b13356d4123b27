#pragma once

// The protocol side of the host services: a protocol plug-in registers itself, reports its
// connection state and its contacts' presence. Their bodies are installed with
// RegisterProtocolServices; each runs on the main thread.
//
// "AddProtocolPlugin" (data a ProtocolRegistration): needs a sender that is a loaded protocol
// plug-in; writes the sender into the record's protocol. "SetProtocolStatus" (data a
// ProtocolStatusRecord): logs "Protocol %s status: %s", marks the network's contacts offline
// when the state is 6 (or 2 for the first time), hands the state to the plug-in and tells
// the frame's status panes. "AsyncSetProtocolStatus": the same, then frees the posted
// record. "SetBuddyStatus" (data a BuddyStatusRecord): stores the presence with the contact
// whose property named after the network holds the address. Status-bar items, chat windows
// and the support centre hear of these once they exist.

#include <string_view>

namespace vexlo {

class ProtocolPlugin;

// Installs the bodies of "AddProtocolPlugin", "SetProtocolStatus", "AsyncSetProtocolStatus"
// and "SetBuddyStatus". Main thread, after the host services are registered.
void RegisterProtocolServices();

// The built-in server protocol plug-in (id 51000) when it is loaded and is a protocol
// plug-in; null otherwise.
ProtocolPlugin* GetServerProtocolPlugin();
// The loaded plug-in of that name when it is a protocol plug-in; null otherwise.
ProtocolPlugin* FindProtocolPlugin(std::u16string_view name);

} // namespace vexlo
