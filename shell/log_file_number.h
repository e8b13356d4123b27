#pragma once

namespace vexlo {

class Preferences;

// The number of the log file this start uses: reads "LogFileNumber" as n (the value stored
// in the registry wins over the one in the map, since the log starts before the settings
// are loaded; a value outside 0-6 is taken modulo 7), stores (n + 1) modulo 7 back with
// immediate write-through, and returns n. Starts take their numbers one at a time from the
// settings file as it is then, and the file is written at once (also within a start's held
// writes), so two starts at the same moment get two files. The number advances even when the file
// then cannot be opened: every start with "/savelog" takes the next file.
int TakeLogFileNumber(Preferences& settings);
// The same for the session's settings object.
int TakeLogFileNumber();

} // namespace vexlo
