#pragma once

// The demo's shared calendar, relative to today: a weekly meeting for all users (Mondays at
// 10:00, this week's moved to Tuesday 14:00, next week's cancelled), a "Sales" department
// event, an all-day inventory day of the operator's, and Bob's private dentist visit. Half a
// minute after the operator's calendar first loads, Bob moves the meeting to 11:00; a call
// back of the operator's starts 17 minutes after that first load, with a reminder 15 minutes
// before it.
//
// Test tooling: never part of the program.

#include "testserver/calendar_backend.h"

#include <string>

namespace vexlo::testserver {

// The demo's account: the operator "c1" (department "Sales"), Bob "c2".
void SeedDemoCalendar(CalendarBackend& calendar);
// The meeting's document at that hour (the demo's "moved by Bob" version at 11).
std::string DemoMeetingDocument(int hour);

} // namespace vexlo::testserver
