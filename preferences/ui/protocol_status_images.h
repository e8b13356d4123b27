#pragma once

// A network's status images arriving from the instant-messaging gateway: kept as
// "status_<id>.bmp" in the gateway protocols folder and passed on to the open add-ons
// manager. Called on the gateway's thread.

#include "core/ui/addin_manager_dlg.h"

namespace vexlo {

// With code 3 and images the status-strip reader accepts, writes the file (under the settings
// object's add-ons mutex); images it refuses leave the stored file as it was. Then posts a
// copy of the record to the open add-ons manager (never a send: the caller may be the
// gateway's thread holding the session's mutex, which the main thread may be waiting for).
// Any thread.
void OnProtocolStatusImages(const AddinNetworkImages& record, int code);

} // namespace vexlo
