#include "platform/calendar/reminders.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <utility>

namespace vexlo::cal {

namespace {

constexpr CalTime kLongestLookAhead = 366 * kSecondsPerDay;
// The shortest time a reminder stays due.
constexpr CalTime kShortestDue = 60;
// How far back a reminder may have come due unseen: the longest stretch of wall time a
// clock change skips (a zone moving across the date line skips a day).
constexpr CalTime kLongestSkip = kSecondsPerDay;

// The first wall time the clock shows at or after this one: itself, unless the clock skips
// it (the hour lost when summer time begins), then the time the clock jumps to.
CalTime FirstShownFrom(CalTime wall)
{
    std::int64_t before = InstantFromWall(wall, false);
    std::int64_t after = InstantFromWall(wall, true);
    if (WallFromInstant(before) == wall || WallFromInstant(after) == wall)
        return wall;
    if (before > after)
        std::swap(before, after);
    // The readings with the offsets from before and after the change lie either side of it.
    if (WallFromInstant(before) >= wall || WallFromInstant(after) < wall)
        return wall;
    while (after - before > 1) {
        const std::int64_t middle = before + (after - before) / 2;
        (WallFromInstant(middle) >= wall ? after : before) = middle;
    }
    return WallFromInstant(after);
}

// Whether the wall clock moved other than by the seconds that passed during those before
// this wall time (a clock change). A reminder that came due in a stretch the clock skipped is
// due only for a minute after the jump, so only a look that follows a change that closely
// needs to find out when the clock first showed its due time: asking the zone's rules of
// every occurrence of the last day at each look would make the looks slow.
bool ClockChangedWithin(CalTime wall, CalTime seconds)
{
    const std::int64_t instant = InstantFromWall(wall, false);
    return WallFromInstant(instant) != wall || WallFromInstant(instant - seconds) != wall - seconds;
}

std::string KeyOf(const Occurrence& occurrence)
{
    const CalEvent& event = *occurrence.event;
    CalTime original = event.startTime;
    if (event.recurrenceState == kRecurrenceException)
        original = event.exceptionStartOrig;
    return std::to_string(occurrence.master->eventId) + "@" + std::to_string(original);
}

} // namespace

std::vector<Reminder> RemindersManager::GetActiveReminders() const
{
    std::vector<Reminder> due;
    if (!m_enabled || !m_provider)
        return due;
    const CalTime now = m_clock();
    const std::int64_t instantNow = InstantNow();
    const bool clockChanged = ClockChangedWithin(now, kShortestDue);
    // Without a change there is no skipped stretch to look back over.
    const CalTime lookBack = kShortestDue + (clockChanged ? kLongestSkip : 0);
    for (const CalEventPtr& stored : m_provider->GetAllEvents()) {
        // A master's exceptions carry their own reminder; look at every occurrence of
        // events whose reminder may be on.
        bool any = stored->isReminder;
        if (stored->pattern) {
            for (const CalEventPtr& exception : stored->pattern->exceptions)
                any = any || exception->isReminder;
        }
        if (!any)
            continue;
        CalTime ahead = std::max(0, stored->reminderMinutesBeforeStart) * CalTime{60};
        if (stored->pattern) {
            for (const CalEventPtr& exception : stored->pattern->exceptions)
                ahead = std::max(ahead,
                                 std::max(0, exception->reminderMinutesBeforeStart) * CalTime{60});
        }
        ahead = std::min(ahead, kLongestLookAhead);
        // Occurrences not yet ended and starting within the look-ahead, and those that came
        // due lately (see below).
        for (const Occurrence& occurrence : ExpandEvent(stored, now - lookBack, now + ahead + 1)) {
            const CalEvent& event = *occurrence.event;
            if (!event.isReminder)
                continue;
            const CalTime lead = std::min(
                std::max(0, event.reminderMinutesBeforeStart) * CalTime{60}, kLongestLookAhead);
            const CalTime dueAt = event.startTime - lead;
            if (dueAt > now)
                continue;
            // Due until the event ends, but at least for the minute it came due in, counted
            // from when the clock first shows that time: the owner looks only now and then,
            // and an event that ends as it starts, reminded of at its start, would otherwise
            // be due for one second that no look meets, and one due and ended in the hour
            // the clock skips for summer time would never be due at all.
            CalTime until = std::max({event.endTime, event.startTime + 1, dueAt + kShortestDue});
            if (now >= until && clockChanged)
                until = std::max(until, FirstShownFrom(dueAt) + kShortestDue);
            if (now >= until)
                continue;
            const std::string key = KeyOf(occurrence);
            auto state = m_state.find(key);
            if (state != m_state.end()) {
                if (state->second == 0)
                    continue;
                // A snooze read back from the state ends at the later reading of its wall
                // time: a reminder comes late once in the repeated hour, never early.
                const auto exact = m_snoozedUntil.find(key);
                const std::int64_t until = exact != m_snoozedUntil.end()
                                               ? exact->second
                                               : InstantFromWall(state->second, true);
                if (until > instantNow)
                    continue;
            }
            due.push_back({occurrence.event, occurrence.master, event.startTime, dueAt, key});
        }
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const Reminder& a, const Reminder& b) { return a.due < b.due; });
    return due;
}

std::int64_t RemindersManager::InstantNow() const
{
    return m_instant ? m_instant() : InstantFromWall(m_clock(), false);
}

void RemindersManager::Dismiss(const Reminder& reminder)
{
    m_state[reminder.key] = 0;
    m_snoozedUntil.erase(reminder.key);
    if (onStateChanged)
        onStateChanged();
}

void RemindersManager::Snooze(const Reminder& reminder, int minutes)
{
    // Counted on instants: on the wall clock an hour's snooze across the end of summer time
    // would last two, and across its start none.
    const std::int64_t until = InstantNow() + std::max(1, minutes) * std::int64_t{60};
    m_snoozedUntil[reminder.key] = until;
    m_state[reminder.key] = WallFromInstant(until);
    if (onStateChanged)
        onStateChanged();
}

std::string RemindersManager::SaveState() const
{
    std::string text;
    for (const auto& [key, until] : m_state)
        text += key + "=" + std::to_string(until) + "\n";
    for (const std::string& line : m_unread)
        text += line + "\n";
    return text;
}

void RemindersManager::LoadState(const std::string& text)
{
    const std::map<std::string, std::int64_t> snoozed = std::move(m_snoozedUntil);
    m_snoozedUntil.clear();
    m_state.clear();
    m_unread.clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        const char* value = equals == std::string::npos ? nullptr : line.c_str() + equals + 1;
        char* end = nullptr;
        const long long until = value ? std::strtoll(value, &end, 10) : 0;
        // The number must be all there is (a line end's CR and blanks aside): a line that
        // goes on ("5;by=bob", "0x10") is not read, so that it goes back whole, never cut
        // to its number. The rest runs to the line's real end: a NUL in a damaged line is
        // not where it stops.
        const bool wholeLine =
            end && end != value &&
            std::string_view(end, static_cast<std::size_t>(line.c_str() + line.size() - end))
                    .find_first_not_of(" \t\r") == std::string_view::npos;
        if (equals == std::string::npos || equals == 0 || !wholeLine) {
            // Kept for the next save; a blank line holds nothing to keep.
            if (line.find_first_not_of(" \t\r") != std::string::npos)
                m_unread.push_back(line);
            continue;
        }
        const std::string key = line.substr(0, equals);
        m_state[key] = until;
        // The same snooze handed back (another page of the calendar) keeps its instant.
        const auto known = snoozed.find(key);
        if (known != snoozed.end() && until != 0 && WallFromInstant(known->second) == until)
            m_snoozedUntil[key] = known->second;
        else
            m_snoozedUntil.erase(key);
    }
}

} // namespace vexlo::cal
