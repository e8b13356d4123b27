#pragma once

// The calendar's event, its recurrence pattern and the in-memory store of events under a
// calendar view. An event is one appointment; a recurrence master carries a pattern that
// repeats it, and the pattern keeps the exceptions cut from its occurrences (moved ones, and
// deleted ones that only remove). Occurrences are expanded only over the range asked for.
// Documents: DoPropExchange reads and writes the properties by their document names (see
// docs/calendar.md). Subclasses add properties by overriding DoPropExchange and CopyFrom.
// Main thread; no Qt.

#include "platform/calendar/cal_time.h"
#include "platform/calendar/prop_exchange.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexlo::cal {

class CalEvent;
class MemoryDataProvider;
using CalEventPtr = std::shared_ptr<CalEvent>;

enum RecurrenceState : int {
    kNotRecurring = 0,
    kRecurrenceMaster = 1,
    kRecurrenceOccurrence = 2,
    kRecurrenceException = 3,
};

enum RecurrenceType : int {
    kDaily = 1,
    kWeekly = 2,
    kMonthly = 3,        // day of the month
    kMonthlyWeekday = 4, // week of the month and weekday
    kYearly = 5,         // month and day
    kYearlyWeekday = 6,  // week of the month, weekday and month
};

enum EndMethod : int {
    kEndByDate = 0,
    kEndAfterOccurrences = 1,
    kEndNever = 2,
};

// Weekday bits of the pattern: Sunday 1 .. Saturday 64.
inline constexpr int kWeekdayBit[7] = {1, 2, 4, 8, 16, 32, 64};

// The most occurrences one event expands to over one range. The widest range asked for is
// the reminders' look-ahead of a year, where a daily series gives about 370; a month view
// shows 42 days. Occurrences that last many days add one more each day they overlap, so this
// leaves room for daily series lasting well over a year, and still keeps a document from
// another program (a duration of years, a start in antiquity) from making copies by the
// hundred thousand on every repaint.
inline constexpr std::size_t kMaxOccurrencesInRange = 2000;

struct CustomProperty
{
    std::string name;
    std::string value;
    int variantType = 8; // a text

    bool operator==(const CustomProperty&) const = default;
};

class RecurrencePattern final
{
public:
    std::uint32_t patternId = 0;
    CalTime startTime = 0; // time of day of each occurrence
    int durationMinutes = 30;
    int type = kDaily;
    int data1 = 0;
    int data2 = 1;
    int data3 = 0;
    CalTime patternStartDate = 0; // a date
    int endMethod = kEndNever;
    CalTime patternEndDate = 0; // a date
    int endAfterOccurrences = 10;
    std::uint32_t masterEventId = 0;

    // Exceptions in the pattern's order (state 3 events).
    std::vector<CalEventPtr> exceptions;
    // What the pattern's element in the document read held that this program does not know:
    // written back with the pattern.
    UnknownPartsPtr unknownParts;

    // Reads or writes the pattern's own properties (not its exceptions).
    void DoPropExchange(PropExchange& exchange);
    // A copy with copies of the exceptions.
    std::shared_ptr<RecurrencePattern> Clone() const;
    // The exception cut from the occurrence that started at orig, or null.
    CalEventPtr FindException(CalTime originalStart) const;
    // Adds or replaces (by original start) an exception.
    void SetException(const CalEventPtr& exception);
    void RemoveException(CalTime originalStart);

    // Starts of the occurrences whose span [start, start + duration) meets [from, to), in
    // order, before exceptions are applied. Intervals below 1 count as 1; the walk stops at
    // the end of the range, so a pattern without end costs only the range shown, or after
    // kMaxOccurrencesInRange starts.
    std::vector<CalTime> OccurrenceStarts(CalTime from, CalTime to) const;
};

class CalEvent
{
public:
    explicit CalEvent(MemoryDataProvider* provider = nullptr) : m_provider(provider) {}
    virtual ~CalEvent() = default;
    CalEvent(const CalEvent&) = default;
    CalEvent& operator=(const CalEvent&) = default;

    // The toolkit's copy: every property of other (the pattern deep-copied); copying from
    // itself does nothing. Subclasses copy their own properties when other is one of them.
    virtual void CopyFrom(const CalEvent& other);
    // A new event of the same class and provider with this one's content.
    virtual CalEventPtr Clone() const;
    // Reads or writes the properties. Subclasses call the base first.
    virtual void DoPropExchange(PropExchange& exchange);

    MemoryDataProvider* GetDataProvider() const { return m_provider; }

    int version = 3;
    int scheduleId = 0;
    std::uint32_t eventId = 0;
    CalTime startTime = 0;
    CalTime endTime = 0;
    std::string subject;
    std::string location;
    std::string body;
    bool allDay = false;
    int labelId = 0;
    int busyStatus = 0;
    int importance = 1;
    bool isReminder = false;
    int reminderMinutesBeforeStart = 15;
    std::string reminderSoundFile;
    CalTime creationTime = 0;
    CalTime lastModificationTime = 0;
    bool isMeeting = false;
    bool isPrivate = false;
    int recurrenceState = kNotRecurring;
    std::uint32_t recurrencePatternId = 0;
    bool exceptionDeleted = false;
    CalTime exceptionStartOrig = 0;
    CalTime exceptionEndOrig = 0;
    std::vector<CustomProperty> customProperties;
    std::vector<int> customIcons;
    std::vector<std::uint32_t> categories;

    // Only a recurrence master's.
    std::shared_ptr<RecurrencePattern> pattern;
    // What the event's element in the document read held that this program does not know
    // (see PropExchange::TakeUnknownParts): a copy keeps it, so the edited event's document
    // still carries it. An exception keeps its own; an occurrence made an exception has none.
    UnknownPartsPtr unknownParts;

protected:
    // The toolkit's part of the exchange (everything but the pattern), for subclasses that
    // put their own properties between it and the pattern.
    void ExchangeBaseProperties(PropExchange& exchange);
    // The pattern section, written with the exceptions (each by its own DoPropExchange);
    // loading reads the pattern's properties only.
    void ExchangePattern(PropExchange& exchange);

private:
    MemoryDataProvider* m_provider;
};

// One event as a view shows it over a range: the event itself, or for a recurrence master
// each occurrence (a copy with state 2) or the exception that replaces it.
struct Occurrence
{
    CalEventPtr event;  // what to show (start, end, subject ...)
    CalEventPtr master; // the stored event it comes from (the event itself when not recurring)
};

// The occurrences of one stored event meeting [from, to), by start; the earliest
// kMaxOccurrencesInRange when there are more.
std::vector<Occurrence> ExpandEvent(const CalEventPtr& event, CalTime from, CalTime to);

// The in-memory store of events under a view, by id. Subclasses take the steps of adding,
// changing and deleting (DoCreate, DoUpdate, DoDelete) and fill the store on Open.
class MemoryDataProvider
{
public:
    MemoryDataProvider() = default;
    virtual ~MemoryDataProvider() = default;
    MemoryDataProvider(const MemoryDataProvider&) = delete;
    MemoryDataProvider& operator=(const MemoryDataProvider&) = delete;

    virtual bool Open();
    virtual void Close() { m_open = false; }
    virtual bool Save() { return true; }
    // A new event of this provider; id 0 leaves the id to the subclass.
    virtual CalEventPtr CreateNewEvent(std::uint32_t id);
    bool IsOpen() const { return m_open; }

    // The operations a view or dialog calls: each runs its Do step and tells the listeners.
    bool AddEvent(const CalEventPtr& event);
    bool ChangeEvent(const CalEventPtr& event);
    bool DeleteEvent(const CalEventPtr& event);
    void RemoveAllEvents();

    CalEventPtr GetEvent(std::uint32_t id) const;
    std::size_t GetEventCount() const { return m_events.size(); }
    std::vector<CalEventPtr> GetAllEvents() const;
    // Every occurrence meeting [from, to), by start.
    std::vector<Occurrence> RetrieveEvents(CalTime from, CalTime to) const;

    // Called after every change of the content (a view repaints).
    void SetChangeListener(std::function<void()> listener) { m_listener = std::move(listener); }

    // Around edits the operator made as one (a view deleting several events): a subclass
    // may report what failed once, at the end. Every BeginEdits has its EndEdits.
    virtual void BeginEdits() {}
    virtual void EndEdits() {}

protected:
    // The in-memory steps: put under its id (replacing), replace by id, remove by id.
    virtual bool DoCreate(const CalEventPtr& event, std::uint32_t* newId);
    virtual bool DoUpdate(const CalEventPtr& event);
    virtual bool DoDelete(const CalEventPtr& event);
    void MarkOpen(bool open) { m_open = open; }
    void Changed() const;

private:
    std::map<std::uint32_t, CalEventPtr> m_events;
    std::function<void()> m_listener;
    bool m_open = false;
};

} // namespace vexlo::cal

namespace vexlo::cal {

// The stored event an event shown by a view belongs to: the event of its id, or, for an
// occurrence or exception, the master whose pattern it comes from. Null when none is held.
CalEventPtr FindStoredEvent(const MemoryDataProvider& provider, const CalEvent& shown);

// Stores an edited copy of a shown event. A plain event or a master is changed as it is; an
// occurrence becomes an exception of its series (cut from the occurrence that started at
// originalStart) and an exception is replaced, both inside a copy of the master, so the
// provider (and what stands behind it) always gets a copy, never the shown object.
bool StoreEditedEvent(MemoryDataProvider& provider, const CalEventPtr& edited,
                      CalTime originalStart, CalTime originalEnd);

// Deletes a shown event: with series (or for a plain event) the whole stored event; an
// occurrence or exception alone becomes a deleted exception of a copy of its master.
bool DeleteShownEvent(MemoryDataProvider& provider, const Occurrence& shown, bool series);

} // namespace vexlo::cal
