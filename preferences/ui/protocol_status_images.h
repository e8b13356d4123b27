#pragma once

// A network's status images arriving from the instant-messaging gateway: kept as
// "status_<id>.bmp" in the gateway protocols folder and passed on to the open add-ons
// manager. Called on the gateway's thread.

#include "core/ui/addin_manager_dlg.h"

namespace vexlo {

// With code 3 and images, writes the file (under the settings object's add-ons mutex); then
// sends the record to the open add-ons manager. The window is read under the mutex and the
// mutex released before the send: the main thread may be waiting for the mutex in
// ShowAddinManager while it is the one that must handle the message. Any thread.
void OnProtocolStatusImages(const AddinNetworkImages& record, int code);

} // namespace vexlo
