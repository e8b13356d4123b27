#include "platform/calendar/reminders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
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

// The page looks every 15 seconds: a reminder due at an event's start that ends as it starts
// (a milestone, reminded of at its time) must still be due when the next look comes.
TEST_F(RemindersTest, AReminderAtTheStartOfAnEventWithoutLengthIsDueForAMinute)
{
    Add(1, "Milestone", MakeTime(2026, 12, 14, 10, 0), 0, true, 0);
    Add(2, "Milestone ahead", MakeTime(2026, 12, 14, 10, 0), 0, true, 15);
    struct Step
    {
        CalTime now;
        std::vector<std::string> due;
    };
    const Step steps[] = {
        {MakeTime(2026, 12, 14, 9, 44, 59), {}},
        {MakeTime(2026, 12, 14, 9, 45), {"Milestone ahead"}},
        {MakeTime(2026, 12, 14, 9, 59, 59), {"Milestone ahead"}},
        {MakeTime(2026, 12, 14, 10, 0), {"Milestone ahead", "Milestone"}}, // by due time
        {MakeTime(2026, 12, 14, 10, 0, 14), {"Milestone"}},
        {MakeTime(2026, 12, 14, 10, 0, 59), {"Milestone"}},
        {MakeTime(2026, 12, 14, 10, 1), {}},
    };
    for (const Step& step : steps) {
        m_now = step.now;
        EXPECT_EQ(Due(), step.due) << FormatDocTime(step.now);
    }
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
        "garbage",
        "=1",
        "7@46000=",
        "7@46000=later",
        "8@46000 dismissed",
        "# a note\r",
        // A number followed by more than this version reads: the rest would be lost.
        "9@46000=0x10",
        "9@46000=5;by=bob",
        "9@46000=5 later",
        // A NUL inside the line (a damaged file) is not where the line ends.
        std::string("9@46001=5\0junk", 14),
        std::string("9@46002=5\0", 10),
        std::string("9@46003=5 \0\r", 12),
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

// The kept state is a file the operator may edit: a snooze time at either end of the number
// range is long over (due now) or far off (not due), never the other way round.
TEST_F(RemindersTest, SnoozeTimesAtTheEndsOfTheRangeKeepTheirMeaning)
{
    auto event = Add(1, "Call", MakeTime(2026, 12, 14, 9, 30), 60);
    m_now = MakeTime(2026, 12, 14, 9, 16);
    const std::string key = "1@" + std::to_string(event->startTime);
    const struct
    {
        const char* until;
        bool due;
    } cases[] = {
        {"-9223372036854775808", true},
        {"-99999999999999999999", true}, // read as the lowest number
        {"-9223372035000000000", true},  // within 70 years of seconds of the lowest
        {"-1", true},
        {"9223372036854775807", false},
        {"99999999999999999999", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.until);
        m_manager.LoadState(key + "=" + c.until + "\n");
        EXPECT_EQ(Due(), c.due ? std::vector<std::string>{"Call"} : std::vector<std::string>{});
    }
}

// A snooze lasts its minutes of real time while the wall clock of a zone with summer time
// jumps: in Berlin summer time ends on 2026-10-25 at 03:00 (02:00-03:00 shows twice) and
// begins on 2026-03-29 at 02:00 (02:00-03:00 never shows).
class RemindersAcrossAClockChangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* zone = std::getenv("TZ");
        m_hadZone = zone != nullptr;
        m_zone = zone ? zone : "";
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override
    {
        if (m_hadZone)
            setenv("TZ", m_zone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // An instant given as its UTC date and time.
    static std::int64_t Utc(int year, int month, int day, int hour, int minute)
    {
        return MakeTime(year, month, day, hour, minute) - MakeTime(1970, 1, 1);
    }

    bool m_hadZone = false;
    std::string m_zone;
};

TEST_F(RemindersAcrossAClockChangeTest, ASnoozeLastsItsMinutesOfRealTime)
{
    struct Moment
    {
        CalTime wall;         // what the clock on the wall shows
        std::int64_t instant; // when that is
        bool due;
    };
    struct Case
    {
        const char* name;
        Moment snoozed; // the reminder is snoozed then
        int minutes;
        CalTime savedUntil; // the wall time the kept state holds
        std::vector<Moment> after;
    };
    const Case cases[] = {
        {"two hours from 01:30 summer time end at the second 02:30",
         {MakeTime(2026, 10, 25, 1, 30), Utc(2026, 10, 24, 23, 30), false},
         120,
         MakeTime(2026, 10, 25, 2, 30),
         {{MakeTime(2026, 10, 25, 2, 45), Utc(2026, 10, 25, 0, 45), false},
          {MakeTime(2026, 10, 25, 2, 29), Utc(2026, 10, 25, 1, 29), false},
          {MakeTime(2026, 10, 25, 2, 30), Utc(2026, 10, 25, 1, 30), true}}},
        {"three hours from 01:30 end at 03:30 standard time",
         {MakeTime(2026, 10, 25, 1, 30), Utc(2026, 10, 24, 23, 30), false},
         180,
         MakeTime(2026, 10, 25, 3, 30),
         {{MakeTime(2026, 10, 25, 3, 29), Utc(2026, 10, 25, 2, 29), false},
          {MakeTime(2026, 10, 25, 3, 30), Utc(2026, 10, 25, 2, 30), true}}},
        {"an hour in the first 02:00-03:00 ends in the second",
         {MakeTime(2026, 10, 25, 2, 40), Utc(2026, 10, 25, 0, 40), false},
         60,
         MakeTime(2026, 10, 25, 2, 40),
         {{MakeTime(2026, 10, 25, 2, 50), Utc(2026, 10, 25, 0, 50), false},
          {MakeTime(2026, 10, 25, 2, 39), Utc(2026, 10, 25, 1, 39), false},
          {MakeTime(2026, 10, 25, 2, 40), Utc(2026, 10, 25, 1, 40), true}}},
        {"an hour from 01:50 when summer time begins ends at 03:50",
         {MakeTime(2026, 3, 29, 1, 50), Utc(2026, 3, 29, 0, 50), false},
         60,
         MakeTime(2026, 3, 29, 3, 50),
         {{MakeTime(2026, 3, 29, 3, 0), Utc(2026, 3, 29, 1, 0), false},
          {MakeTime(2026, 3, 29, 3, 49), Utc(2026, 3, 29, 1, 49), false},
          {MakeTime(2026, 3, 29, 3, 50), Utc(2026, 3, 29, 1, 50), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDataProvider provider;
        // Due from 01:00 on the day of the change until it ends at 05:00.
        auto event = provider.CreateNewEvent(1);
        event->subject = "Handover";
        event->startTime = StartOfDay(c.snoozed.wall) + 4 * 3600;
        event->endTime = event->startTime + 3600;
        event->isReminder = true;
        event->reminderMinutesBeforeStart = 180;
        provider.AddEvent(event);
        Moment now = c.snoozed;
        RemindersManager manager([&] { return now.wall; }, [&] { return now.instant; });
        manager.SetDataProvider(&provider);
        const std::vector<Reminder> due = manager.GetActiveReminders();
        ASSERT_EQ(due.size(), 1u);
        manager.Snooze(due[0], c.minutes);
        EXPECT_EQ(manager.SaveState(), due[0].key + "=" + std::to_string(c.savedUntil) + "\n");
        for (const Moment& moment : c.after) {
            now = moment;
            EXPECT_EQ(manager.GetActiveReminders().size(), moment.due ? 1u : 0u)
                << FormatDocTime(moment.wall);
        }
    }
}

// Read back at the next run, a snooze ending in the hour shown twice cannot tell which pass
// it meant: it holds until the later one rather than coming back an hour early.
TEST_F(RemindersAcrossAClockChangeTest, ASnoozeReadBackNeverEndsEarly)
{
    MemoryDataProvider provider;
    auto event = provider.CreateNewEvent(1);
    event->subject = "Handover";
    event->startTime = MakeTime(2026, 10, 25, 4, 0);
    event->endTime = event->startTime + 3600;
    event->isReminder = true;
    event->reminderMinutesBeforeStart = 180;
    provider.AddEvent(event);
    CalTime wall = MakeTime(2026, 10, 25, 2, 45);
    std::int64_t instant = Utc(2026, 10, 25, 0, 45); // the first 02:45
    RemindersManager manager([&] { return wall; }, [&] { return instant; });
    manager.SetDataProvider(&provider);
    manager.LoadState("1@" + std::to_string(event->startTime) + "=" +
                      std::to_string(MakeTime(2026, 10, 25, 2, 30)) + "\n");
    EXPECT_TRUE(manager.GetActiveReminders().empty());
    wall = MakeTime(2026, 10, 25, 2, 30);
    instant = Utc(2026, 10, 25, 1, 30); // the second 02:30
    EXPECT_EQ(manager.GetActiveReminders().size(), 1u);
}

// When summer time begins the clock goes from 01:59:59 to 03:00:00: a reminder due in the
// hour it skips, for an event that ends in it too, comes at 03:00 instead of never.
TEST_F(RemindersAcrossAClockChangeTest, AReminderDueInTheSkippedHourComesAfterIt)
{
    struct Case
    {
        const char* subject;
        CalTime start;
        int minutes;
        int lead;
    };
    const Case cases[] = {
        {"In the skipped hour", MakeTime(2026, 3, 29, 2, 15), 30, 15},
        {"At its start, no length", MakeTime(2026, 3, 29, 2, 30), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        MemoryDataProvider provider;
        auto event = provider.CreateNewEvent(1);
        event->subject = c.subject;
        event->startTime = c.start;
        event->endTime = c.start + c.minutes * 60;
        event->isReminder = true;
        event->reminderMinutesBeforeStart = c.lead;
        provider.AddEvent(event);
        CalTime wall = 0;
        RemindersManager manager([&] { return wall; });
        manager.SetDataProvider(&provider);
        const struct
        {
            CalTime wall;
            bool due;
        } looks[] = {
            {MakeTime(2026, 3, 29, 1, 59, 50), false},
            {MakeTime(2026, 3, 29, 3, 0, 5), true}, // the first look after the jump
            {MakeTime(2026, 3, 29, 3, 20), false},
        };
        for (const auto& look : looks) {
            wall = look.wall;
            EXPECT_EQ(manager.GetActiveReminders().size(), look.due ? 1u : 0u)
                << FormatDocTime(look.wall);
        }
    }
}

// Zones also move their standard time, with no summer time on either side of the jump: Apia
// went across the date line on 2011-12-29 (23:59:59 was followed by 2011-12-31 00:00:00),
// Kathmandu went from +05:30 to +05:45 at 1986-01-01 00:00. A reminder due in what the
// clock skipped comes in the minute after the jump there too, and not after it.
TEST_F(RemindersAcrossAClockChangeTest, AReminderDueInAStretchAZoneSkipsComesAfterIt)
{
    struct Case
    {
        const char* zone;
        CalTime start; // skipped by the clock
        CalTime jumpedTo;
    };
    const Case cases[] = {
        {"Pacific/Apia", MakeTime(2011, 12, 30, 12, 0), MakeTime(2011, 12, 31, 0, 0)},
        {"Asia/Kathmandu", MakeTime(1986, 1, 1, 0, 5), MakeTime(1986, 1, 1, 0, 15)},
        {"Australia/Lord_Howe", MakeTime(2026, 10, 4, 2, 10), MakeTime(2026, 10, 4, 2, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        tzset();
        MemoryDataProvider provider;
        auto event = provider.CreateNewEvent(1);
        event->startTime = c.start;
        event->endTime = c.start;
        event->isReminder = true;
        event->reminderMinutesBeforeStart = 0;
        provider.AddEvent(event);
        CalTime wall = 0;
        RemindersManager manager([&] { return wall; });
        manager.SetDataProvider(&provider);
        for (const int after : {0, 59, 60}) {
            wall = c.jumpedTo + after;
            EXPECT_EQ(manager.GetActiveReminders().size(), after < 60 ? 1u : 0u)
                << after << " s after the jump";
        }
    }
}

} // namespace
} // namespace vexlo::cal
