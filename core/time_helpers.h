#pragma once

// Time stamps from the server: "YYYYMMDDhhmmss" or "YYYY-MM-DD hh:mm:ss", read as local
// time. Main thread when the server offset is asked for (it reads the session record).

#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo {

// Parses a 14- or 19-character time stamp (digits at fixed places; the 19-character form
// with "-", " " and ":" between the parts) as local time, daylight saving time decided by
// the time-zone rules. With addServerOffset the session's timeDifference (local time minus
// the server's) is added, turning a server time stamp into local time. False for any other
// length, a non-digit or a field out of range (month 1-12, day 1-31, hour 0-23, minute and
// second 0-59).
bool ParseTimestamp(std::string_view text, std::int64_t& time, bool addServerOffset);

// A message time for a chat view: "$" becomes empty; a text of another length than 14
// stays; a 14-character time stamp is read with the server offset and becomes "%H:%M:%S"
// when its day ("%Y-%m-%d") is lastDay, else "%Y-%m-%d %H:%M:%S" and its day becomes
// lastDay; one that does not parse becomes empty.
void FormatMessageTime(std::string& time, std::string& lastDay);

// strftime of a time as local time ("" when the time cannot be converted).
std::string FormatLocalTime(std::int64_t time, const char* format);

} // namespace vexlo
