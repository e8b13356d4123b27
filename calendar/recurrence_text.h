#pragma once

// What the recurrence window reads from typed texts and its number fields: a time of day
// ("9:30"), a duration ("90", "1.5 h", "2 d") and the ranges of its counts. Typed digits of
// any length are read without overflow. No Qt.

#include <string_view>

namespace vexlo {

// In a namespace of their own: the preferences window has a ParseDuration of its own
// (seconds and minutes of its fields).
namespace recurrence {

// Minutes after midnight of "h:mm" (hours mod 24, minutes mod 60; no minutes is 0); -1
// without leading digits and a ":" right after them.
int ParseTimeOfDay(std::string_view text);
// Minutes of a typed duration (a number, "." its point, then "min", "h", "d" or "w"); -1
// without a number or when the minutes do not fit a 32-bit integer.
int ParseDuration(std::string_view text);

// The counts of a pattern: intervals (days, weeks, months) and occurrences 1 to 999; days
// of the month 1 to 31. A pattern with 0 would never advance.
enum class RecurrenceField {
    Interval,
    Occurrences,
    DayOfMonth,
};
bool IsRecurrenceValueInRange(RecurrenceField field, long long value);

} // namespace recurrence

} // namespace vexlo
