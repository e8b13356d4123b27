// The calendar with 10,000 events, a quarter of them recurring weekly all year: opening the
// page's provider from the event store (every document read), and painting the month view
// offscreen (every occurrence of the shown six weeks expanded and laid out).

#include "calendar/calendar_event_store.h"
#include "calendar/ui/calendar_page.h"
#include "platform/ui/calendar_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

namespace {

using namespace vexlo;

// Both benchmarks work on one page, built on first use over a store that is filled once, and each
// fetches it before its timed loop so that neither the filling nor the building is measured. One
// then times the page's reload, the other the drawing of its view into an image. The page is a
// widget, so it can only be made while the QApplication of main exists.
constexpr int kEvents = 10000;

void FillStore()
{
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    const std::int64_t first = cal::DaysFromCivil(2026, 1, 5);
    for (int i = 0; i < kEvents; ++i) {
        CalendarEvent event(nullptr);
        event.eventId = static_cast<std::uint32_t>(i + 1);
        event.subject = "Event " + std::to_string(i);
        // Events go round the 365 days in turn, so a day gets 27 or 28 of them, starting on the
        // hour from 8:00 to 16:00. For i = 4 that is Friday 9 January 2026, 12:00 to 13:00, and as
        // 4 % 4 is 0 it recurs weekly.
        const std::int64_t day = first + i % 365;
        event.startTime = day * cal::kSecondsPerDay + (8 + i % 9) * 3600;
        event.endTime = event.startTime + 3600;
        event.labelId = i % 11;
        event.targetType = TargetAllUsers;
        if (i % 4 == 0) {
            event.recurrenceState = cal::kRecurrenceMaster;
            event.pattern = std::make_shared<cal::RecurrencePattern>();
            event.pattern->type = cal::kWeekly;
            event.pattern->data1 = 1;
            // The series repeats on the weekday of its own first day, and its time of day and 60
            // minutes are those of the event itself; change the start or length above and the
            // pattern must still agree.
            event.pattern->data2 = cal::kWeekdayBit[cal::DayOfWeek(day)];
            event.pattern->startTime = cal::TimeOfDay(event.startTime);
            event.pattern->durationMinutes = 60;
            event.pattern->patternStartDate = day * cal::kSecondsPerDay;
            event.pattern->endMethod = cal::kEndByDate;
            event.pattern->patternEndDate = cal::MakeTime(2026, 12, 31);
        }
        CalendarDataItem item = MakeDataItem(event);
        GetCalendarEventStore().SetEvent(item.id, item, false, false);
    }
}

CalendarPage& Page()
{
    // Made once and never deleted, so no widget is destroyed by a static's cleanup after the
    // QApplication has gone.
    static CalendarPage* page = [] {
        FillStore();
        auto* made = new CalendarPage;
        made->CreateCalendarControl("c1");
        made->resize(1200, 800);
        made->HandleCommand(kCmdCalendarMonth);
        // A day in mid-year, so the weekly series begun since January have occurrences in the
        // weeks shown.
        made->GetView()->SetSelectedDay(cal::MakeTime(2026, 6, 15));
        return made;
    }();
    return *page;
}

void BM_OpenProvider(benchmark::State& state)
{
    CalendarPage& page = Page();
    for (auto _ : state)
        page.Reload(false);
    state.counters["events"] = static_cast<double>(page.GetCalendarProvider()->GetEventCount());
}
BENCHMARK(BM_OpenProvider)->Unit(benchmark::kMillisecond);

void BM_PaintMonth(benchmark::State& state)
{
    CalendarPage& page = Page();
    // Allocated once, outside the loop, so the iterations time the drawing and not the image's
    // allocation.
    QImage image(page.size(), QImage::Format_ARGB32);
    for (auto _ : state) {
        page.GetView()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["shown"] = static_cast<double>(page.GetView()->GetShownEvents().size());
}
BENCHMARK(BM_PaintMonth)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the QApplication is constructed, since that is when Qt picks its
    // platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
