#include "platform/calendar/reminders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vexlo::cal {
namespace {

class RemindersTest : public ::testing::Test
{
protected:
    RemindersTest() : m_manager([this] { return m_now; })
    {
        m_manager.SetDataProvider(&m_provider);
    }

    CalEventPtr Add(std::uint32_t id, const char* subject, CalTime start, int minutes,
                    bool reminder = true, int lead = 15)
    {
        auto event = m_provider.CreateNewEvent(id);
        event->subject = subject;
        event->startTime = start;
        event->endTime = start + minutes * 60;
        event->isReminder = reminder;
        event->reminderMinutesBeforeStart = lead;
        m_provider.AddEvent(event);
        return event;
    }

    std::vector<std::string> Due() const
    {
        std::vector<std::string> subjects;
        for (const Reminder& reminder : m_manager.GetActiveReminders())
            subjects.push_back(reminder.event->subject);
        return subjects;
    }

    MemoryDataProvider m_provider;
    CalTime m_now = MakeTime(2026, 12, 14, 9, 0);
    RemindersManager m_manager;
};

TEST_F(RemindersTest, DueOnTheMinuteUntilTheEventEnds)
{
    Add(1, "Call", MakeTime(2026, 12, 14, 9, 30), 30);
    Add(2, "No reminder", MakeTime(2026, 12, 14, 9, 10), 30, false);
    Add(3, "Long ago", MakeTime(2026, 12, 13, 9, 0), 30);
    struct Step
    {
        CalTime now;
        std::vector<std::string> due;
    };
    const Step steps[] = {
        {MakeTime(2026, 12, 14, 9, 14, 59), {}},
        {MakeTime(2026, 12, 14, 9, 15), {"Call"}}, // 15 minutes before, on the minute
        {MakeTime(2026, 12, 14, 9, 59), {"Call"}},
        {MakeTime(2026, 12, 14, 10, 0), {}}, // ended: none
    };
    for (const Step& step : steps) {
        m_now = step.now;
        EXPECT_EQ(Due(), step.due) << FormatDocTime(step.now);
    }
    m_now = MakeTime(2026, 12, 14, 9, 20);
    m_manager.SetEnabled(false);
    EXPECT_TRUE(Due().empty());
}

TEST_F(RemindersTest, EachOccurrenceOfARecurringEventHasItsOwnReminder)
{
    auto master = Add(7, "Standup", MakeTime(2026, 12, 1, 9, 30), 15);
    master->recurrenceState = kRecurrenceMaster;
    master->pattern = std::make_shared<RecurrencePattern>();
    master->pattern->type = kDaily;
    master->pattern->data2 = 1;
    master->pattern->startTime = 9 * 3600 + 1800;
    master->pattern->durationMinutes = 15;
    master->pattern->patternStartDate = MakeTime(2026, 12, 1);
    m_now = MakeTime(2026, 12, 14, 9, 20);
    auto due = m_manager.GetActiveReminders();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].start, MakeTime(2026, 12, 14, 9, 30));
    EXPECT_EQ(due[0].master, master);
    // Dismissing today's leaves tomorrow's.
    m_manager.Dismiss(due[0]);
    EXPECT_TRUE(Due().empty());
    m_now = MakeTime(2026, 12, 15, 9, 20);
    EXPECT_EQ(Due(), std::vector<std::string>{"Standup"});
}

TEST_F(RemindersTest, SnoozeAndDismissStayWithThisOperatorAcrossRuns)
{
    auto event = Add(1, "Call", MakeTime(2026, 12, 14, 9, 30), 60);
    const std::string document = [&] {
        auto exchange = PropExchange::ForStoring("Event");
        event->DoPropExchange(*exchange);
        return exchange->GetXml();
    }();
    m_now = MakeTime(2026, 12, 14, 9, 16);
    int saved = 0;
    m_manager.onStateChanged = [&] { ++saved; };
    m_manager.Snooze(m_manager.GetActiveReminders().at(0), 5);
    EXPECT_TRUE(Due().empty());
    m_now = MakeTime(2026, 12, 14, 9, 21);
    EXPECT_EQ(Due(), std::vector<std::string>{"Call"});
    m_manager.Dismiss(m_manager.GetActiveReminders().at(0));
    EXPECT_EQ(saved, 2);

    // The next run reads the kept state: still dismissed.
    RemindersManager next([this] { return m_now; });
    next.SetDataProvider(&m_provider);
    EXPECT_EQ(next.GetActiveReminders().size(), 1u);
    next.LoadState(m_manager.SaveState());
    EXPECT_TRUE(next.GetActiveReminders().empty());
    next.LoadState("garbage\n=1\nkey=\n");
    EXPECT_EQ(next.GetActiveReminders().size(), 1u);

    // The shared event is untouched.
    auto exchange = PropExchange::ForStoring("Event");
    event->DoPropExchange(*exchange);
    EXPECT_EQ(exchange->GetXml(), document);
}

// The state is written whole after every dismissal: lines this version cannot read (another
// version's, a hand edit) go back into the file as they were, beside the new dismissal.
TEST_F(RemindersTest, LinesThatCannotBeReadSurviveTheNextSave)
{
    auto event = Add(1, "Call", MakeTime(2026, 12, 14, 9, 30), 60);
    m_now = MakeTime(2026, 12, 14, 9, 16);
    const std::string unread[] = {
        "garbage", "=1", "7@46000=", "7@46000=later", "8@46000 dismissed", "# a note\r",
    };
    std::string text = "3@45000=0\n";
    for (const std::string& line : unread)
        text += line + "\n";
    text += "\n"; // a blank line holds nothing
    m_manager.LoadState(text);
    m_manager.Dismiss(m_manager.GetActiveReminders().at(0));
    const std::string saved = m_manager.SaveState();
    EXPECT_NE(saved.find("3@45000=0\n"), std::string::npos);
    EXPECT_NE(saved.find("1@" + std::to_string(event->startTime) + "=0\n"), std::string::npos);
    for (const std::string& line : unread)
        EXPECT_NE(saved.find("\n" + line + "\n"), std::string::npos) << line;
    EXPECT_EQ(saved.find("\n\n"), std::string::npos);

    // Read again, the text is the same and the dismissal holds.
    RemindersManager next([this] { return m_now; });
    next.SetDataProvider(&m_provider);
    next.LoadState(saved);
    EXPECT_EQ(next.SaveState(), saved);
    EXPECT_TRUE(next.GetActiveReminders().empty());
}

} // namespace
} // namespace vexlo::cal
