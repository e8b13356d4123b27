/*
 * Builds events with the program's own event class and XML writer and loads them into a
 * CalendarBackend. The seeded rows are placed relative to Monday of the current week, so the
 * calendar shows the same pattern on whichever day it starts. Each row repeats the id, owner and
 * target beside the document, because the backend filters by the row's cells and does not parse a
 * seeded document; the two have to be kept in step. Four rows are added at once, while the moved
 * meeting and the call back wait for the first fetch.
 */
#include "testserver/calendar_demo.h"

#include "calendar/calendar_event.h"

#include <chrono>
#include <ctime>

namespace vexlo::testserver {

namespace {

// Monday of this week, as a calendar day.
std::int64_t ThisMonday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. The return then goes back
    // (weekday + 6) % 7 days: 0 for a Monday (1), 2 for a Wednesday (3), 6 for a Sunday (0).
    const std::int64_t today =
        cal::DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // 0 Sunday .. 6 Saturday; the week starts on Monday.
    return today - (cal::DayOfWeek(today) + 6) % 7;
}

// Seconds on the same scale as the calendar days: At(1, 14, 30) is one day plus 52200.
cal::CalTime At(std::int64_t day, int hour, int minute = 0)
{
    return day * cal::kSecondsPerDay + hour * 3600 + minute * 60;
}

// The owner is also entered as the last editor, and both time stamps lie at 08:00 on the Monday
// before this week.
CalendarEvent Make(std::uint32_t id, const std::string& subject, cal::CalTime start,
                   cal::CalTime end, const std::string& owner, int targetType,
                   const std::string& target)
{
    CalendarEvent event(nullptr);
    event.eventId = id;
    event.subject = subject;
    event.startTime = start;
    event.endTime = end;
    event.creationTime = event.lastModificationTime = At(ThisMonday() - 7, 8);
    event.SetOwner(owner);
    event.SetModifiedBy(owner);
    event.SetTarget(target);
    event.targetType = targetType;
    return event;
}

} // namespace

std::string DemoMeetingDocument(int hour)
{
    const std::int64_t monday = ThisMonday();
    // The master sits on the first occurrence, two weeks back, so the series already has past
    // meetings. Its id is 1 at any hour, which lets a second document replace the first.
    CalendarEvent meeting = Make(1, "Weekly team meeting", At(monday - 14, hour),
                                 At(monday - 14, hour + 1), "c2", TargetAllUsers, "");
    meeting.location = "Room 2";
    meeting.labelId = 2;
    meeting.recurrenceState = cal::kRecurrenceMaster;
    meeting.recurrencePatternId = 1;
    meeting.pattern = std::make_shared<cal::RecurrencePattern>();
    // The master, the pattern and both exceptions refer to each other through the id 1; changing
    // one of them means changing all.
    cal::RecurrencePattern& pattern = *meeting.pattern;
    pattern.patternId = 1;
    pattern.masterEventId = 1;
    pattern.type = cal::kWeekly;
    pattern.data1 = 1;
    pattern.data2 = cal::kWeekdayBit[1]; // Monday
    // Seconds since midnight, 36000 for the hour 10. Together with the 60 minutes below it has to
    // agree with the master's own start and end.
    pattern.startTime = hour * 3600;
    pattern.durationMinutes = 60;
    pattern.patternStartDate = At(monday - 14, 0);
    pattern.endMethod = cal::kEndNever;
    // This week's moved to Tuesday 14:00; next week's cancelled.
    auto moved =
        std::make_shared<CalendarEvent>(Make(1, "Weekly team meeting (moved)", At(monday + 1, 14),
                                             At(monday + 1, 15), "c2", TargetAllUsers, ""));
    moved->location = "Room 2";
    moved->labelId = 2;
    moved->recurrencePatternId = 1;
    // Names the occurrence this one stands in for, by the time it would have had: Monday 10:00 to
    // 11:00 for the hour 10, although the event itself runs on Tuesday. It follows the hour, so
    // the 11:00 version still meets its occurrence.
    moved->exceptionStartOrig = At(monday, hour);
    moved->exceptionEndOrig = At(monday, hour + 1);
    pattern.SetException(moved);
    auto cancelled =
        std::make_shared<CalendarEvent>(Make(1, "Weekly team meeting", At(monday + 7, hour),
                                             At(monday + 7, hour + 1), "c2", TargetAllUsers, ""));
    cancelled->recurrencePatternId = 1;
    // A cancelled occurrence stays in the pattern as an exception with this flag; without the
    // entry the weekly rule would show the meeting again.
    cancelled->exceptionDeleted = true;
    cancelled->exceptionStartOrig = At(monday + 7, hour);
    cancelled->exceptionEndOrig = At(monday + 7, hour + 1);
    pattern.SetException(cancelled);
    return WriteEventXml(meeting);
}

void SeedDemoCalendar(CalendarBackend& calendar)
{
    const std::int64_t monday = ThisMonday();
    calendar.Add({"1", "c2", "c2", "1", "", DemoMeetingDocument(10)});

    CalendarEvent sales = Make(2, "Sales review: December offers", At(monday + 2, 13),
                               At(monday + 2, 14, 30), "c3", TargetDepartment, "Sales");
    sales.labelId = 6;
    calendar.Add({"2", "c3", "c3", "3", "Sales", WriteEventXml(sales)});

    // An all-day event spans midnight to midnight, here from Friday to Saturday.
    CalendarEvent inventory =
        Make(3, "Inventory day", At(monday + 4, 0), At(monday + 5, 0), "c1", TargetUser, "c1");
    inventory.allDay = true;
    inventory.labelId = 4;
    calendar.Add({"3", "c1", "c1", "0", "c1", WriteEventXml(inventory)});

    CalendarEvent dentist =
        Make(4, "Dentist", At(monday + 3, 8), At(monday + 3, 9), "c2", TargetUser, "c2");
    dentist.isPrivate = true;
    // Target, owner and editor are all "c2" and the type is "0", so the backend leaves this row
    // out of the list it sends to "c1".
    calendar.Add({"4", "c2", "c2", "0", "c2", WriteEventXml(dentist)});

    calendar.UpdateLater(std::chrono::seconds(30), "1", DemoMeetingDocument(11), "c2");

    // The operator's call back, 17 minutes after the calendar first loads, with a reminder
    // 15 minutes before: the reminders window opens two minutes after the sign-in.
    calendar.AddOnFirstFetch([] {
        // The times stay 0 here and are set below, because this function runs at the first fetch
        // and not when the demo is seeded.
        CalendarEvent call =
            Make(5, "Call Anna back about order 4711", 0, 0, "c1", TargetUser, "c1");
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // The seconds are dropped, so the call starts on a full minute: a fetch at 09:05:40 gives
        // 09:22. Adding seconds to the finished time also carries over an hour or midnight.
        const cal::CalTime start = cal::MakeTime(local.tm_year + 1900, local.tm_mon + 1,
                                                 local.tm_mday, local.tm_hour, local.tm_min) +
                                   17 * 60;
        call.startTime = start;
        call.endTime = start + 30 * 60;
        call.isReminder = true;
        call.reminderMinutesBeforeStart = 15;
        call.labelId = 7;
        return ServerCalendarEvent{"5", "c1", "c1", "0", "c1", WriteEventXml(call)};
    });
}

} // namespace vexlo::testserver
