#pragma once

// The program's two desktop links: the start-up entry, so that the program starts with the
// desktop session while the setting "AutoStart" is on, and the "Send To" entry, through
// which files are sent to a contact. Start-up renews both on every start. Main thread.
//
// Least form for now: the links (.desktop files) come with the shell links; until then no
// file is written or removed and both calls answer false.

namespace vexlo {

// Writes the "Send To" entry; true when it was written.
bool CreateSendToShortcut();
// On: writes the start-up entry; off: removes it. True when the file was written or removed.
bool UpdateAutoStartShortcut(bool on);

} // namespace vexlo
