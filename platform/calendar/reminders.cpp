#include "platform/calendar/reminders.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace vexlo::cal {

namespace {

constexpr CalTime kLongestLookAhead = 366 * kSecondsPerDay;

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
        // Occurrences not yet ended and starting within the look-ahead.
        for (const Occurrence& occurrence : ExpandEvent(stored, now, now + ahead + 1)) {
            const CalEvent& event = *occurrence.event;
            if (!event.isReminder)
                continue;
            const CalTime lead = std::min(
                std::max(0, event.reminderMinutesBeforeStart) * CalTime{60}, kLongestLookAhead);
            const CalTime dueAt = event.startTime - lead;
            const CalTime end = std::max(event.endTime, event.startTime);
            if (dueAt > now || end < now || (end == now && end != event.startTime))
                continue;
            const std::string key = KeyOf(occurrence);
            auto state = m_state.find(key);
            if (state != m_state.end() && (state->second == 0 || state->second > now))
                continue;
            due.push_back({occurrence.event, occurrence.master, event.startTime, dueAt, key});
        }
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const Reminder& a, const Reminder& b) { return a.due < b.due; });
    return due;
}

void RemindersManager::Dismiss(const Reminder& reminder)
{
    m_state[reminder.key] = 0;
    if (onStateChanged)
        onStateChanged();
}

void RemindersManager::Snooze(const Reminder& reminder, int minutes)
{
    m_state[reminder.key] = m_clock() + std::max(1, minutes) * CalTime{60};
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
    m_state.clear();
    m_unread.clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        const char* value = equals == std::string::npos ? nullptr : line.c_str() + equals + 1;
        char* end = nullptr;
        const long long until = value ? std::strtoll(value, &end, 10) : 0;
        if (equals == std::string::npos || equals == 0 || end == value) {
            // Kept for the next save; a blank line holds nothing to keep.
            if (line.find_first_not_of(" \t\r") != std::string::npos)
                m_unread.push_back(line);
            continue;
        }
        m_state[line.substr(0, equals)] = until;
    }
}

} // namespace vexlo::cal
