#pragma once

// The reminders of one calendar: an event (or an occurrence of a recurring one) whose
// reminder is on is due its reminder minutes before its start and stays due until the
// operator dismisses it, snoozes it, or it ends (but at least for the minute it came due in,
// or the clock jumped to when summer time skipped that); an event that has ended raises none.
// Dismissing and snoozing are this operator's alone: they are kept in the manager's state
// (a text the owner stores on this computer), never in the shared event. The clock is
// injected, so the manager is driven by tests and by a timer alike. Main thread; no Qt.

#include "platform/calendar/cal_event.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vexlo::cal {

struct Reminder
{
    CalEventPtr event;  // the event or occurrence
    CalEventPtr master; // the stored event it comes from
    CalTime start = 0;
    CalTime due = 0;
    // Which event and occurrence: "<event id>@<original start>".
    std::string key;
};

class RemindersManager final
{
public:
    using Clock = std::function<CalTime()>;
    // The instant now (seconds since 1970-01-01 UTC).
    using InstantClock = std::function<std::int64_t()>;

    // Without an instant clock the instant is read from the wall clock.
    explicit RemindersManager(Clock clock, InstantClock instant = {})
        : m_clock(std::move(clock)), m_instant(std::move(instant))
    {
    }

    // The events looked at (not owned; null: none).
    void SetDataProvider(const MemoryDataProvider* provider) { m_provider = provider; }
    // Off: nothing is due (the "Reminder" setting).
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

    // The reminders due now, by due time. Reminders more than 366 days ahead count from
    // 366 days.
    std::vector<Reminder> GetActiveReminders() const;
    void Dismiss(const Reminder& reminder);
    // Due again after the minutes (at least one) of real time, whatever the wall clock does
    // meanwhile (summer time beginning or ending).
    void Snooze(const Reminder& reminder, int minutes);

    // The operator's dismissals and snoozes as a text ("key=0" dismissed, "key=<time>"
    // snoozed until), and back; dismissals of ended events may be dropped by the owner.
    // Lines LoadState cannot read (another version's, a hand edit) are written back as they
    // were: the state is written whole after every dismissal, and must not lose them.
    std::string SaveState() const;
    void LoadState(const std::string& text);
    // Called after each Dismiss or Snooze (the owner stores the state).
    std::function<void()> onStateChanged;

private:
    std::int64_t InstantNow() const;

    Clock m_clock;
    InstantClock m_instant;
    const MemoryDataProvider* m_provider = nullptr;
    bool m_enabled = true;
    // key -> 0 dismissed, or snoozed until that time.
    std::map<std::string, CalTime> m_state;
    // The instants snoozes made here end at: the wall times kept in m_state cannot tell the
    // two passes of the hour repeated when summer time ends.
    std::map<std::string, std::int64_t> m_snoozedUntil;
    // The lines of the loaded text that were not read, in their order.
    std::vector<std::string> m_unread;
};

} // namespace vexlo::cal
