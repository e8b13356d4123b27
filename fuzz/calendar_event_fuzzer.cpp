// Any bytes as a calendar event document another operator stored on the server. Reading may
// not fail; an event read is written to a document that reads back to the same document (an
// edit here takes nothing from the colleague's event), its occurrences over the views' ranges
// stay within their bound, and the reminders look at it without end.

#include "calendar/calendar_event.h"
#include "fuzz/fuzz_support.h"
#include "platform/calendar/cal_event.h"
#include "platform/calendar/reminders.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

using vexlo::fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vexlo::fuzz::PrivateFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace cal = vexlo::cal;
    const std::string document(reinterpret_cast<const char*>(data), size);

    vexlo::CalendarDataItem item;
    item.document = document;
    vexlo::SetEventIdInXml(item, 7);

    cal::MemoryDataProvider provider;
    std::uint32_t smallest = UINT32_MAX;
    const cal::CalEventPtr event = vexlo::CreateEventFromXml(document, &provider, &smallest);
    if (!event)
        return 0;
    Check(smallest <= event->eventId);

    const std::string first = vexlo::WriteEventXml(*event);
    const cal::CalEventPtr again = vexlo::CreateEventFromXml(first, &provider, nullptr);
    Check(again != nullptr);
    const std::string second = vexlo::WriteEventXml(*again);
    if (second != first)
        std::fprintf(stderr, "first write:\n%s\nsecond write:\n%s\n", first.c_str(),
                     second.c_str());
    Check(second == first);

    // A month view around the event's start and the series' first day, and a year ahead.
    const cal::CalTime starts[] = {
        cal::StartOfDay(event->startTime) - 7 * cal::kSecondsPerDay,
        event->pattern ? event->pattern->patternStartDate : event->startTime,
    };
    for (const cal::CalTime from : starts) {
        for (const cal::CalTime days : {cal::CalTime{42}, cal::CalTime{366}}) {
            const auto shown = cal::ExpandEvent(event, from, from + days * cal::kSecondsPerDay);
            Check(shown.size() <= cal::kMaxOccurrencesInRange);
        }
    }

    provider.AddEvent(event);
    cal::RemindersManager reminders([&] { return event->startTime; });
    reminders.SetDataProvider(&provider);
    reminders.GetActiveReminders();
    return 0;
}
