#pragma once

// The host services that work on the contact list, as plug-ins call them (records in
// sdk/plugin_abi.h; each runs on the main thread):
// "SetBuddyStatus" (data a BuddyStatusRecord) stores the presence with the contact whose
// property named after the network holds the address, and tells its chat windows, its
// conversation-log entry and the support centre's customer of that address;
// "SetMultiBuddyStatus" does so for a batch, without the customers, repopulating the views
// once. "AddBuddyInfo" and "ShowImportDialog" feed the one contact import window; "HasBuddy",
// "GetBuddyProperty" (a visitor's first), "GetBuddyDispname", "GetRizerodID" and
// "GetBuddyList" read the contact list.

namespace vexlo {

// Provides those bodies to the protocol services (RegisterProtocolServices installs them)
// and installs the contact list as what the protocol services reset when a network goes
// offline. Start-up (InstallModelPorts); calling it again changes nothing.
void InstallContactHostServices();

} // namespace vexlo
