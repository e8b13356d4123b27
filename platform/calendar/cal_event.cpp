/*
 * Turns stored calendar events into the occurrences a view shows, reads and writes them as
 * document properties, and carries edits back into the store. A range query goes from the provider
 * through ExpandEvent to OccurrenceStarts, which walks the pattern's days; exceptions then hide or
 * replace single starts, matched by the original start. Edits go the other way: the stored master
 * is found and cloned, an exception is put into the clone, and ChangeEvent swaps it in and calls
 * the listener. The provider hands out the event objects it holds, not copies, so code that edits
 * must clone first. Loading and saving share one routine per type, with the version and the
 * recurrence state exchanged before the fields that depend on them.
 */
#include "platform/calendar/cal_event.h"

#include <algorithm>
#include <climits>
#include <string_view>

namespace vexlo::cal {

namespace {

// The items of a list section: one element per value, the value in its "Value" attribute.
template <typename T>
void ExchangeList(PropExchange& exchange, const char* section, const char* item,
                  std::vector<T>& values)
{
    // Loading clears the list before looking for the section, so a document without it leaves an
    // empty list and not the values from before. Writing an empty list makes no section at all.
    if (exchange.IsLoading()) {
        values.clear();
        if (!exchange.HasSection(section)) {
            return;
        }
        auto list = exchange.Section(section);
        for (auto& element : list->Items(item)) {
            int value = 0;
            element->Int("Value", value, INT_MIN);
            values.push_back(static_cast<T>(value));
        }
        return;
    }
    if (values.empty()) {
        return;
    }
    auto list = exchange.Section(section);
    for (const T value : values) {
        auto element = list->Section(item);
        int number = static_cast<int>(value);
        // The default is INT_MIN so that an ordinary number, 0 included, differs from it and is
        // written out.
        element->Int("Value", number, INT_MIN);
    }
}

void ExchangeCustomProperties(PropExchange& exchange, std::vector<CustomProperty>& properties)
{
    if (exchange.IsLoading()) {
        properties.clear();
        if (!exchange.HasSection("CustomProperties")) {
            return;
        }
        auto section = exchange.Section("CustomProperties");
        for (auto& element : section->Items("CustomProperty")) {
            CustomProperty property;
            element->Text("Name", property.name);
            element->Text("Value", property.value);
            // A type missing from the document reads as 8, a text. Writing passes INT_MIN as the
            // default instead, so that 8 is written like other types.
            element->Int("VariantType", property.variantType, 8);
            properties.push_back(std::move(property));
        }
        return;
    }
    if (properties.empty()) {
        return;
    }
    auto section = exchange.Section("CustomProperties");
    int version = 1;
    section->Int("Version", version, 1);
    // The name and the value are always written, even empty. The default given is a NUL,
    // which no text read from a document holds: any other default would be a colleague's
    // possible text ("\x01" included), left out here and read back empty.
    constexpr std::string_view kAlwaysWritten("\0", 1);
    for (CustomProperty& property : properties) {
        auto element = section->Section("CustomProperty");
        element->Text("Name", property.name, kAlwaysWritten);
        element->Text("Value", property.value, kAlwaysWritten);
        element->Int("VariantType", property.variantType, INT_MIN);
    }
}

// Division rounding down, for a positive b. Plain division rounds towards zero, which would put a
// day before the base into the wrong step: FloorDiv(-1, 7) is -((1 + 6) / 7) = -1, where -1 / 7
// gives 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The day of the month of the week-th (1..4, 5 the last) day in that month whose weekday
// bit is in bits; 0 when none.
int NthWeekdayOfMonth(int year, int month, int week, int bits)
{
    const int days = DaysInMonth(year, month);
    const std::int64_t first = DaysFromCivil(year, month, 1);
    // A week below 1 also counts as the last. The walk runs back from the month's end, so it works
    // whether the weekday falls four or five times.
    if (week >= 5 || week < 1) {
        for (int d = days; d >= 1; --d) {
            if (bits & kWeekdayBit[DayOfWeek(first + d - 1)]) {
                return d;
            }
        }
        return 0;
    }
    // Days matching any of the bits are counted together, so with several bits set, week 2 is the
    // second matching day and not the second week. For Monday alone in a month that begins on a
    // Wednesday, the matches are the 6th and the 13th, and week 2 gives 13.
    int seen = 0;
    for (int d = 1; d <= days; ++d) {
        if ((bits & kWeekdayBit[DayOfWeek(first + d - 1)]) && ++seen == week) {
            return d;
        }
    }
    return 0;
}

// A copy of the event (of its own class) without its pattern. The pattern is set aside while
// the copy is made, so it is not deep-copied; it is back in place however the copy ends.
CalEventPtr CloneWithoutPattern(CalEvent& event)
{
    struct PatternAside
    {
        // The reference must stay declared before the pattern: members are initialised in this
        // order, and the pattern's initialiser reads the event through it.
        CalEvent& event;
        std::shared_ptr<RecurrencePattern> pattern = std::move(event.pattern);
        ~PatternAside() { event.pattern = std::move(pattern); }
    } aside{event};
    return event.Clone();
}

} // namespace

// ---- RecurrencePattern ---------------------------------------------------------------------

void RecurrencePattern::DoPropExchange(PropExchange& exchange)
{
    // The version is local: the number read from a document is not kept, and writing passes 1.
    int version = 1;
    exchange.Int("Version", version, 1);
    exchange.UInt("PatternID", patternId, 0);
    exchange.Time("StartTime", startTime);
    exchange.Int("DurationMinutes", durationMinutes, 30);
    exchange.Int("RecurrenceType", type, kDaily);
    exchange.Int("RecurrenceOpt_Data1", data1, 0);
    exchange.Int("RecurrenceOpt_Data2", data2, 1);
    exchange.Int("RecurrenceOpt_Data3", data3, 0);
    exchange.Time("PatternStartDate", patternStartDate);
    exchange.Int("UseEndMethod", endMethod, kEndNever);
    exchange.Time("PatternEndDate", patternEndDate);
    exchange.Int("EndAfterOccurrences", endAfterOccurrences, 10);
    exchange.UInt("MasterEventID", masterEventId, 0);
    if (exchange.IsLoading()) {
        // Only the time of day and the dates count.
        startTime = TimeOfDay(startTime);
        patternStartDate = StartOfDay(patternStartDate);
        patternEndDate = StartOfDay(patternEndDate);
    }
}

// Copying the object copies just the pointers to the exceptions, so each is then replaced by its
// own clone. Without that, an edit to the copy's exceptions would change the stored series too.
// The list must hold no null pointers.
std::shared_ptr<RecurrencePattern> RecurrencePattern::Clone() const
{
    auto copy = std::make_shared<RecurrencePattern>(*this);
    for (CalEventPtr& exception : copy->exceptions) {
        exception = exception->Clone();
    }
    return copy;
}

// Matches the exact second of the original start, not the time the exception was moved to. The
// result is the held object itself.
CalEventPtr RecurrencePattern::FindException(CalTime originalStart) const
{
    for (const CalEventPtr& exception : exceptions) {
        if (exception->exceptionStartOrig == originalStart) {
            return exception;
        }
    }
    return nullptr;
}

// The exception's original start must be set before the call, since it is the key. The object is
// kept without copying, its state is forced to exception, and a replaced one keeps its place in
// the list.
void RecurrencePattern::SetException(const CalEventPtr& exception)
{
    exception->recurrenceState = kRecurrenceException;
    for (CalEventPtr& existing : exceptions) {
        if (existing->exceptionStartOrig == exception->exceptionStartOrig) {
            existing = exception;
            return;
        }
    }
    exceptions.push_back(exception);
}

// The occurrence at that start shows again afterwards, because ExpandEvent leaves out just the
// starts found in this list. A start with no exception changes nothing.
void RecurrencePattern::RemoveException(CalTime originalStart)
{
    std::erase_if(exceptions, [originalStart](const CalEventPtr& exception) {
        return exception->exceptionStartOrig == originalStart;
    });
}

std::vector<CalTime> RecurrencePattern::OccurrenceStarts(CalTime from, CalTime to) const
{
    std::vector<CalTime> starts;
    if (to <= from) {
        return starts;
    }
    const CalTime duration = std::max(0, durationMinutes) * CalTime{60};
    const CalTime timeOfDay = TimeOfDay(startTime);
    const std::int64_t firstDay = DayOf(patternStartDate);
    // The end date is itself included: an occurrence on that day still counts.
    const std::int64_t lastDay = endMethod == kEndByDate ? DayOf(patternEndDate) : INT64_MAX;
    const bool counted = endMethod == kEndAfterOccurrences;
    const int limit = std::max(0, endAfterOccurrences);
    // Occurrences before this day end before the range; only an uncounted pattern may skip
    // them (a counted one must count them).
    const std::int64_t skipTo = counted ? firstDay : std::max(firstDay, DayOf(from - duration) - 1);
    // The last day whose occurrence can start before the range's end, which is itself excluded,
    // hence the - 1. With a range ending on day 10 at 00:00 and occurrences at 09:00, this is day
    // 9 at 14:59:59, so day 9. It also gives a pattern without end a finite last day.
    const std::int64_t endDay = std::min(lastDay, DayOf(to - 1 - timeOfDay));
    int count = 0;
    // false once the walk is over.
    auto emit = [&](std::int64_t day) {
        // The walks may propose days before the pattern begins, such as the earlier weekdays of
        // its first week. They are passed over without being counted.
        if (day < firstDay) {
            return true;
        }
        if (day > endDay || (counted && count >= limit)) {
            return false;
        }
        // Counted before the range test, so that occurrences ahead of the range use up the limit.
        // With 10 occurrences of which 8 lie before the range, at most 2 can be returned.
        ++count;
        const CalTime start = day * kSecondsPerDay + timeOfDay;
        // An occurrence without duration is a point and meets the range when its start lies
        // inside. The overlap test alone would lose one that starts exactly at the range's
        // beginning.
        const bool meets =
            duration > 0 ? start < to && start + duration > from : start >= from && start < to;
        if (meets) {
            starts.push_back(start);
        }
        return starts.size() < kMaxOccurrencesInRange;
    };
    const CivilDate startDate = CivilFromDays(firstDay);
    switch (type) {
    case kDaily:
        // A data1 other than 0 means Monday to Friday, and the interval in data2 is then ignored.
        if (data1 != 0) {
            for (std::int64_t day = skipTo; day <= endDay; ++day) {
                const int weekday = DayOfWeek(day);
                if (weekday != 0 && weekday != 6 && !emit(day)) {
                    break;
                }
            }
        } else {
            const std::int64_t interval = std::max(1, data2);
            // Rounding down begins on or before skipTo while staying in step with the first day:
            // with an interval of 3 and skipTo 10 days after it, k is 3 and the walk begins at day
            // 9. The loop has no condition of its own; emit ends it once past endDay.
            for (std::int64_t k = FloorDiv(skipTo - firstDay, interval);; ++k) {
                if (!emit(firstDay + k * interval)) {
                    break;
                }
            }
        }
        break;
    case kWeekly: {
        const std::int64_t interval = std::max(1, data1);
        const int bits = data2 & 0x7F;
        if (bits == 0) {
            break;
        }
        // Weeks are counted from the Sunday on or before the first day, so an interval of 2 skips
        // whole calendar weeks. A pattern for Monday and Wednesday that begins on a Wednesday
        // gives that Wednesday, then the Monday and Wednesday of the week two weeks on.
        const std::int64_t weekZero = firstDay - DayOfWeek(firstDay);
        bool going = true;
        for (std::int64_t k = FloorDiv(skipTo - weekZero, 7 * interval); going; ++k) {
            const std::int64_t weekStart = weekZero + k * 7 * interval;
            if (weekStart > endDay) {
                break;
            }
            for (int i = 0; i < 7 && going; ++i) {
                if (bits & kWeekdayBit[i]) {
                    going = emit(weekStart + i);
                }
            }
        }
        break;
    }
    case kMonthly:
    case kMonthlyWeekday:
    case kYearly:
    case kYearlyWeekday: {
        const bool yearly = type == kYearly || type == kYearlyWeekday;
        const std::int64_t interval = yearly ? 12 : std::max(1, data1);
        // Months are numbered through as year * 12 + month - 1, so adding an interval carries into
        // the next year by itself: December 2024 is 24299, and one more is January 2025.
        const std::int64_t monthZero = std::int64_t{startDate.year} * 12 + (startDate.month - 1);
        const CivilDate skipDate = CivilFromDays(skipTo);
        const std::int64_t skipMonth = std::int64_t{skipDate.year} * 12 + (skipDate.month - 1);
        // The month of a yearly pattern is fixed; the walk goes by years from the first year.
        int fixedMonth = 0;
        if (type == kYearly) {
            fixedMonth = std::clamp(data1, 1, 12);
        } else if (type == kYearlyWeekday) {
            fixedMonth = std::clamp(data3, 1, 12);
        }
        // The fixed month may lie before the start date in the first year. A yearly pattern for
        // March that starts in September 2024 first proposes March 2024, which emit passes over,
        // so March 2025 is its first occurrence.
        const std::int64_t base =
            yearly ? std::int64_t{startDate.year} * 12 + (fixedMonth - 1) : monthZero;
        // One step further back than needed, as a margin for where in the month the day falls, but
        // not before the first step.
        std::int64_t k = std::max<std::int64_t>(0, FloorDiv(skipMonth - base, interval) - 1);
        for (;; ++k) {
            const std::int64_t month = base + k * interval;
            const int year = static_cast<int>(FloorDiv(month, 12));
            const int monthOfYear = static_cast<int>(month - std::int64_t{year} * 12) + 1;
            // This test ends the loop even when no month yields a day, as with a weekday pattern
            // that has no weekday bit set, where emit is not reached.
            if (DaysFromCivil(year, monthOfYear, 1) > endDay) {
                break;
            }
            int day = 0;
            if (type == kMonthly) {
                // A day beyond the month's length moves to its last day and the month is not
                // skipped: day 31 gives 30 April and 28 or 29 February.
                day = std::min(std::max(1, data2), DaysInMonth(year, monthOfYear));
            } else if (type == kYearly) {
                day = std::min(std::max(1, data2), DaysInMonth(year, monthOfYear));
            } else if (type == kMonthlyWeekday) {
                // The two weekday types keep their numbers in different fields: here data2 is the
                // week and data3 the weekday bits, because data1 is the interval. The yearly type
                // has the week in data1, the bits in data2 and the month in data3.
                day = NthWeekdayOfMonth(year, monthOfYear, data2, data3 & 0x7F);
            } else {
                day = NthWeekdayOfMonth(year, monthOfYear, data1, data2 & 0x7F);
            }
            if (day > 0 && !emit(DaysFromCivil(year, monthOfYear, day))) {
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    return starts;
}

// ---- CalEvent ------------------------------------------------------------------------------

void CalEvent::CopyFrom(const CalEvent& other)
{
    // Leaving early keeps a self-copy from replacing the pattern with a clone, which would part it
    // from code that holds the old one.
    if (&other == this) {
        return;
    }
    // The assignment copies the provider pointer as well, so this event's own is saved and put
    // back; the event stays with the provider it was made for.
    MemoryDataProvider* provider = m_provider;
    CalEvent::operator=(other);
    m_provider = provider;
    // After the assignment both events share one pattern object; the clone separates them. Without
    // a pattern in the other event, the assignment has already cleared this one's.
    if (other.pattern) {
        pattern = other.pattern->Clone();
    }
}

// Makes a plain CalEvent, so a subclass must override this to keep its class and its own
// properties in copies.
CalEventPtr CalEvent::Clone() const
{
    auto copy = std::make_shared<CalEvent>(m_provider);
    copy->CopyFrom(*this);
    return copy;
}

// The version comes first because it picks later names and fields: below 2 the body is called
// "Description" and there is no "IsReminder", and categories need 3. An event loaded with an older
// version keeps it and is written back in that form. The recurrence state must likewise precede
// the exception fields.
void CalEvent::ExchangeBaseProperties(PropExchange& exchange)
{
    exchange.Int("Version", version, 3);
    exchange.Int("ScheduleID", scheduleId, 0);
    exchange.UInt("EventID", eventId, 0);
    exchange.Time("StartTime", startTime);
    exchange.Time("EndTime", endTime);
    exchange.Text("Subject", subject);
    exchange.Text("Location", location);
    exchange.Text(version < 2 ? "Description" : "Body", body);
    exchange.Bool("AllDayEvent", allDay, false);
    exchange.Int("LabelID", labelId, 0);
    exchange.Int("BusyStatus", busyStatus, 0);
    exchange.Int("Importance", importance, 1);
    if (version > 1) {
        exchange.Bool("IsReminder", isReminder, false);
    }
    exchange.Int("ReminderMinutesBeforeStart", reminderMinutesBeforeStart, 15);
    exchange.Text("ReminderSoundFile", reminderSoundFile);
    exchange.Time("CreationTime", creationTime);
    exchange.Time("LastModificationTime", lastModificationTime);
    exchange.Bool("IsMeeting", isMeeting, false);
    exchange.Bool("IsPrivate", isPrivate, false);
    exchange.Int("RecurrenceState", recurrenceState, kNotRecurring);
    exchange.UInt("RecurrencePatternID", recurrencePatternId, 0);
    if (recurrenceState == kRecurrenceException) {
        exchange.Bool("RExceptionDeleted", exceptionDeleted, false);
        exchange.Time("RException_StartTimeOrig", exceptionStartOrig);
        exchange.Time("RException_EndTimeOrig", exceptionEndOrig);
    }
    ExchangeCustomProperties(exchange, customProperties);
    ExchangeList(exchange, "CustomIcons", "IconID", customIcons);
    if (version > 2) {
        ExchangeList(exchange, "EventCategories", "CategoryID", categories);
    }
}

// Relies on the recurrence state, so ExchangeBaseProperties must run first. Loading fills an
// existing pattern in place and leaves its exceptions alone. When writing, an exception's own
// exchange returns early here, its state not being master, so patterns do not nest.
void CalEvent::ExchangePattern(PropExchange& exchange)
{
    if (recurrenceState != kRecurrenceMaster) {
        return;
    }
    if (exchange.IsLoading()) {
        if (!exchange.HasSection("Pattern")) {
            return;
        }
        if (!pattern) {
            pattern = std::make_shared<RecurrencePattern>();
        }
        auto section = exchange.Section("Pattern");
        pattern->DoPropExchange(*section);
        return;
    }
    if (!pattern) {
        return;
    }
    auto section = exchange.Section("Pattern");
    pattern->DoPropExchange(*section);
    for (const CalEventPtr& exception : pattern->exceptions) {
        auto element = section->Section("Exception");
        exception->DoPropExchange(*element);
        element->PutUnknownParts(exception->unknownParts);
    }
    section->PutUnknownParts(pattern->unknownParts);
}

void CalEvent::DoPropExchange(PropExchange& exchange)
{
    ExchangeBaseProperties(exchange);
    ExchangePattern(exchange);
}

// The event must not be null. A master without a pattern is treated like a plain event and shown
// once at its own times.
std::vector<Occurrence> ExpandEvent(const CalEventPtr& event, CalTime from, CalTime to)
{
    std::vector<Occurrence> result;
    auto meets = [from, to](CalTime start, CalTime end) {
        return end > start ? start < to && end > from : start >= from && start < to;
    };
    if (event->recurrenceState != kRecurrenceMaster || !event->pattern) {
        if (meets(event->startTime, event->endTime)) {
            result.push_back({event, event});
        }
        return result;
    }
    const RecurrencePattern& pattern = *event->pattern;
    // The length of an occurrence comes from the pattern, not from the master's own start and end.
    const CalTime duration = std::max(0, pattern.durationMinutes) * CalTime{60};
    // Looked up once per occurrence: a long series may carry many exceptions.
    std::vector<CalTime> excepted;
    excepted.reserve(pattern.exceptions.size());
    // Deleted exceptions go into this list too: that is what hides the occurrence, as the loop
    // further down does not show them. The list must be sorted for the binary search.
    for (const CalEventPtr& exception : pattern.exceptions) {
        excepted.push_back(exception->exceptionStartOrig);
    }
    std::sort(excepted.begin(), excepted.end());
    for (const CalTime start : pattern.OccurrenceStarts(from, to)) {
        if (std::binary_search(excepted.begin(), excepted.end(), start)) {
            continue;
        }
        // An occurrence has no pattern: the master's, with its exceptions, is not copied.
        CalEventPtr occurrence = CloneWithoutPattern(*event);
        occurrence->recurrenceState = kRecurrenceOccurrence;
        occurrence->startTime = start;
        occurrence->endTime = start + duration;
        result.push_back({occurrence, event});
    }
    // Exceptions are tested by their own times, whatever the original start. One moved into the
    // range appears even if its original start lies outside, and one moved out of it disappears.
    for (const CalEventPtr& exception : pattern.exceptions) {
        if (!exception->exceptionDeleted && meets(exception->startTime, exception->endTime)) {
            result.push_back({exception, event});
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const Occurrence& a, const Occurrence& b) {
        return a.event->startTime < b.event->startTime;
    });
    // Exceptions come on top of the starts, which are capped already: 2000 starts and 3 exceptions
    // make 2003. Cutting after the sort drops the latest ones.
    if (result.size() > kMaxOccurrencesInRange) {
        result.resize(kMaxOccurrencesInRange);
    }
    return result;
}

// ---- MemoryDataProvider --------------------------------------------------------------------

bool MemoryDataProvider::Open()
{
    m_open = true;
    return true;
}

CalEventPtr MemoryDataProvider::CreateNewEvent(std::uint32_t id)
{
    auto event = std::make_shared<CalEvent>(this);
    event->eventId = id;
    return event;
}

// The listener is called after the step has succeeded, so it sees the new content. A null event or
// a refused step returns false and tells nobody. ChangeEvent and DeleteEvent follow the same
// order.
bool MemoryDataProvider::AddEvent(const CalEventPtr& event)
{
    std::uint32_t newId = 0;
    const bool added = event && DoCreate(event, &newId);
    if (added) {
        Changed();
    }
    return added;
}

bool MemoryDataProvider::ChangeEvent(const CalEventPtr& event)
{
    const bool changed = event && DoUpdate(event);
    if (changed) {
        Changed();
    }
    return changed;
}

bool MemoryDataProvider::DeleteEvent(const CalEventPtr& event)
{
    const bool deleted = event && DoDelete(event);
    if (deleted) {
        Changed();
    }
    return deleted;
}

// Empties the store directly, without running DoDelete, so a subclass's delete step does not see
// these events. The listener is called even if the store was empty.
void MemoryDataProvider::RemoveAllEvents()
{
    m_events.clear();
    Changed();
}

// Keeps the given object itself under the id it already has; id 0 is a key like any other here, so
// a second event with it would replace the first.
bool MemoryDataProvider::DoCreate(const CalEventPtr& event, std::uint32_t* newId)
{
    if (!event) {
        return false;
    }
    m_events[event->eventId] = event;
    if (newId) {
        *newId = event->eventId;
    }
    return true;
}

// An unknown id is refused and not added. The stored pointer is swapped, so code still holding the
// former object keeps it unchanged.
bool MemoryDataProvider::DoUpdate(const CalEventPtr& event)
{
    auto found = event ? m_events.find(event->eventId) : m_events.end();
    if (found == m_events.end()) {
        return false;
    }
    found->second = event;
    return true;
}

// Goes by the id alone, so a clone of the stored event serves as well, which is what
// DeleteShownEvent passes.
bool MemoryDataProvider::DoDelete(const CalEventPtr& event)
{
    return event && m_events.erase(event->eventId) > 0;
}

// Hands out the stored object. Changing it directly alters the store without the listener being
// called.
CalEventPtr MemoryDataProvider::GetEvent(std::uint32_t id) const
{
    auto found = m_events.find(id);
    return found == m_events.end() ? nullptr : found->second;
}

std::vector<CalEventPtr> MemoryDataProvider::GetAllEvents() const
{
    std::vector<CalEventPtr> events;
    events.reserve(m_events.size());
    for (const auto& [id, event] : m_events) {
        events.push_back(event);
    }
    return events;
}

// The cap on occurrences holds per event, so the total can be larger. Events come in order of id
// and the sort is stable, so those with equal starts stay in that order.
std::vector<Occurrence> MemoryDataProvider::RetrieveEvents(CalTime from, CalTime to) const
{
    std::vector<Occurrence> result;
    for (const auto& [id, event] : m_events) {
        std::vector<Occurrence> some = ExpandEvent(event, from, to);
        result.insert(result.end(), some.begin(), some.end());
    }
    std::stable_sort(result.begin(), result.end(), [](const Occurrence& a, const Occurrence& b) {
        return a.event->startTime < b.event->startTime;
    });
    return result;
}

void MemoryDataProvider::Changed() const
{
    if (m_listener) {
        m_listener();
    }
}

} // namespace vexlo::cal

namespace vexlo::cal {

CalEventPtr FindStoredEvent(const MemoryDataProvider& provider, const CalEvent& shown)
{
    // An occurrence is a clone of its master and carries the master's id, so this lookup normally
    // finds the series. The checks below cover an event of that id that no longer recurs.
    CalEventPtr byId = provider.GetEvent(shown.eventId);
    const bool partOfSeries = shown.recurrenceState == kRecurrenceOccurrence ||
                              shown.recurrenceState == kRecurrenceException;
    if (!partOfSeries)
        return byId;
    if (byId && byId->recurrenceState == kRecurrenceMaster && byId->pattern)
        return byId;
    for (const CalEventPtr& event : provider.GetAllEvents()) {
        if (event->recurrenceState != kRecurrenceMaster || !event->pattern)
            continue;
        // Pattern id 0 means none was set, and comparing it would match unrelated series that also
        // have 0.
        if (shown.recurrencePatternId != 0 &&
            event->pattern->patternId == shown.recurrencePatternId)
            return event;
        for (const CalEventPtr& exception : event->pattern->exceptions) {
            // Compares addresses, so this finds the exception object held by the pattern, not a
            // clone of it.
            if (exception.get() == &shown)
                return event;
        }
    }
    return nullptr;
}

bool StoreEditedEvent(MemoryDataProvider& provider, const CalEventPtr& edited,
                      CalTime originalStart, CalTime originalEnd)
{
    if (!edited)
        return false;
    if (edited->recurrenceState != kRecurrenceOccurrence &&
        edited->recurrenceState != kRecurrenceException)
        return provider.ChangeEvent(edited);
    CalEventPtr stored = FindStoredEvent(provider, *edited);
    if (!stored || !stored->pattern)
        return false;
    // The change is made in a clone, so if the provider refuses it, the stored series stays as it
    // was.
    CalEventPtr master = stored->Clone();
    CalEventPtr exception = edited->Clone();
    exception->pattern.reset();
    // An event that is already an exception keeps its original start, and the times passed in are
    // ignored. An occurrence moved from 09:00 to 10:00 and later to 11:00 stays keyed to 09:00, so
    // the second edit replaces the first and the 09:00 occurrence stays hidden.
    if (edited->recurrenceState == kRecurrenceOccurrence) {
        exception->exceptionStartOrig = originalStart;
        exception->exceptionEndOrig = originalEnd;
        // The master's unknown parts are the master's: a new exception has none of its own.
        exception->unknownParts.reset();
    }
    exception->exceptionDeleted = false;
    // With the master's id, a later FindStoredEvent on this exception gets to the series by its
    // first lookup.
    exception->eventId = master->eventId;
    exception->recurrencePatternId = master->pattern->patternId;
    master->pattern->SetException(exception);
    return provider.ChangeEvent(master);
}

bool DeleteShownEvent(MemoryDataProvider& provider, const Occurrence& shown, bool series)
{
    if (!shown.event)
        return false;
    const CalEvent& event = *shown.event;
    const bool partOfSeries = event.recurrenceState == kRecurrenceOccurrence ||
                              event.recurrenceState == kRecurrenceException;
    // The master is looked up again by id because the shown one may have been replaced in the
    // store since the view was filled.
    CalEventPtr stored = shown.master ? provider.GetEvent(shown.master->eventId) : nullptr;
    if (!stored)
        stored = FindStoredEvent(provider, event);
    if (!stored)
        return false;
    if (!partOfSeries || series)
        return provider.DeleteEvent(stored->Clone());
    // One occurrence was chosen, but the series stopped recurring meanwhile (a colleague's
    // change arrived while the question was open): the one event it became is not what the
    // operator chose to delete.
    if (!stored->pattern)
        return false;
    CalEventPtr master = stored->Clone();
    CalEventPtr exception = shown.event->Clone();
    exception->pattern.reset();
    if (event.recurrenceState == kRecurrenceOccurrence) {
        // The shown occurrence has not been edited, so its own times are the original ones.
        exception->exceptionStartOrig = event.startTime;
        exception->exceptionEndOrig = event.endTime;
        exception->unknownParts.reset();
    }
    // The deleted occurrence stays in the pattern as a marker. Taking the exception out instead
    // would bring the occurrence back at its original time.
    exception->exceptionDeleted = true;
    exception->eventId = master->eventId;
    exception->recurrencePatternId = master->pattern->patternId;
    master->pattern->SetException(exception);
    return provider.ChangeEvent(master);
}

} // namespace vexlo::cal
