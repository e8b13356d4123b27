#pragma once

// Reminder times as the operator reads and types them: "15 minutes", "2 hours", "1 day",
// "2 weeks"; typed "2 h", "1,5 d" or "45" (minutes). The unit words are the string table's.
// No Qt.

#include <climits>
#include <string>
#include <string_view>

namespace vexlo {

// What ParseReminderText answers for a text without a number, or one whose minutes do not
// fit a 32-bit integer: the dialog shows "Wrong value!".
inline constexpr int kNoReminderValue = INT_MIN;

// The minutes of a typed reminder: the leading number ("," as a decimal point) times the
// unit that follows ("min", "h", "d", "w", compared without case over the unit's length;
// none: minutes), cut to a whole number.
int ParseReminderText(std::string_view text);

// "%d %s" in the largest unit that divides the minutes exactly (weeks, days, hours,
// minutes), the unit word by the count: 1 or less, 2 to 4, 5 or more.
std::string ReminderMinutesToText(int minutes);

} // namespace vexlo
