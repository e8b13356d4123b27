#pragma once

// The protocol side of the host services: a protocol plug-in registers itself and reports
// its connection state. Their bodies are installed with RegisterProtocolServices, together
// with the bodies of the host services whose work belongs to a subsystem (the contact list,
// the visitors, the chat windows), which each subsystem provides at start-up; each runs on
// the main thread.
//
// "AddProtocolPlugin" (data a ProtocolRegistration): needs a sender that is a loaded protocol
// plug-in; writes the sender into the record's protocol. "SetProtocolStatus" (data a
// ProtocolStatusRecord): logs "Protocol %s status: %s", marks the network's contacts offline
// when the state is 6 (or 2 for the first time), hands the state to the plug-in and tells
// the chat windows and the frame's status panes. "AsyncSetProtocolStatus": the same, then
// frees the posted record.

#include "core/plugin_images.h"
#include "core/service_registry.h"

#include <string>
#include <string_view>

namespace vexlo {

class ProtocolPlugin;

// Installs the bodies of "AddProtocolPlugin", "UpdateProtocolPluginImageList",
// "AsyncUpdateProtocolPluginImageList", "SetProtocolStatus" and "AsyncSetProtocolStatus",
// then every body a subsystem provided. Main thread, after the host services are
// registered; again puts back what a caller replaced since.
void RegisterProtocolServices();

// A subsystem's body for the host service of that name, kept until RegisterProtocolServices
// installs it (SetHostServiceBody); a later body for the same name replaces the earlier.
// The subsystems call it at start-up (InstallModelPorts). Main thread.
void ProvideHostServiceBody(std::u16string_view name, ServiceFunction body);

// What the protocol services need of the contact list: when a network's protocol goes
// offline, the presence its contacts had is dropped. The contacts subsystem installs it at
// start-up; until then nothing is dropped.
class ProtocolContacts
{
public:
    virtual ~ProtocolContacts() = default;
    virtual void ResetNetworkPresence(const std::string& network) = 0;
};

// The installed contact list (borrowed, kept for the life of the process; null removes it).
void SetProtocolContacts(ProtocolContacts* contacts);

// The built-in server protocol plug-in (id 51000) when it is loaded and is a protocol
// plug-in; null otherwise.
ProtocolPlugin* GetServerProtocolPlugin();
// The loaded plug-in of that name when it is a protocol plug-in; null otherwise.
ProtocolPlugin* FindProtocolPlugin(std::u16string_view name);

// The protocol image list, 16 x 16 pictures (the chat tabs' status pictures): 0 and 1 the
// toolkit's two flags (none on this platform: empty), 2 the conference picture (icon 2018),
// then the status images of every protocol plug-in (the server protocol's own icons for
// "ZENTRAVO"), each plug-in's first image index set to where its images begin. A presence's
// status image is that index plus the presence's offset. Main thread.
PluginImageList BuildProtocolImageList();

} // namespace vexlo
