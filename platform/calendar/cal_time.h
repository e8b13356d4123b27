#pragma once

// Dates and times of the calendar: whole seconds since 1899-12-30 00:00, the epoch of the
// calendar documents (a value below one day is a time of day alone). No time zones: the
// calendar shows and stores local wall-clock times; only a span of real time (a snoozed
// reminder) is measured on instants. No Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::cal {

using CalTime = std::int64_t;

inline constexpr CalTime kSecondsPerDay = 86400;

struct CivilDate
{
    int year = 1899;
    int month = 12; // 1..12
    int day = 30;   // 1..31
};

// Days since 1899-12-30 of a civil date (proleptic Gregorian), and back.
std::int64_t DaysFromCivil(int year, int month, int day);
CivilDate CivilFromDays(std::int64_t days);

CalTime MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The day part (floor) and the time of day of a value.
std::int64_t DayOf(CalTime t);
CalTime TimeOfDay(CalTime t);
CalTime StartOfDay(CalTime t);
// 0 Sunday .. 6 Saturday.
int DayOfWeek(std::int64_t days);
int DaysInMonth(int year, int month);
bool IsLeapYear(int year);

// The wall-clock time of this computer's zone at an instant (seconds since 1970-01-01 UTC),
// and back. A wall time the clock shows twice (the hour repeated when summer time ends) is
// the earlier or the later of its instants as asked; one the clock skips (the hour lost in
// spring) is read with the offset from before or after the change, as asked.
CalTime WallFromInstant(std::int64_t instant);
std::int64_t InstantFromWall(CalTime wall, bool later);

// The document form: "%Y-%d-%mT%H:%M:%S" (year, day, month); a value without a time of day
// as "%Y-%d-%m"; a value with a day part of 0 as the time alone "%H:%M:%S".
std::string FormatDocTime(CalTime t);
// Reads the document form: 3, 5 or 6 fields of year-day-month[Thour:minute[:second]], or a
// time alone of 2 or 3 fields. None for anything else or an impossible date or time.
std::optional<CalTime> ParseDocTime(std::string_view text);

} // namespace vexlo::cal
