#include "shell/idle_monitor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

// One operator's morning: a status, whether the tracker may act, how long the keyboard rests
// and what the monitor sets when it passes the threshold and when input comes back.
struct IdleCase
{
    const char* name;
    int status;
    bool connected;
    std::vector<int> setWhenIdle;
    std::vector<int> setWhenBack;
};

void PrintTo(const IdleCase& c, std::ostream* os)
{
    *os << c.name << " (status " << c.status << (c.connected ? ", connected)" : ")");
}

class IdleMonitorTest : public ::testing::TestWithParam<IdleCase>
{
protected:
    IdleMonitorTest()
    {
        m_monitor.SetClock([this] { return m_now; });
        m_monitor.SetLastInputSource([this] { return m_lastInput; });
        m_monitor.SetStatusSetter([this](int status) {
            m_set.push_back(status);
            // The frame shows every new status, which updates the monitor.
            m_monitor.Update(true, kThreshold, true, status);
        });
    }

    static constexpr int kThreshold = 900;
    std::uint64_t m_now = 5'000'000;
    std::uint64_t m_lastInput = 5'000'000;
    std::vector<int> m_set;
    IdleMonitor m_monitor;
};

TEST_P(IdleMonitorTest, SetsAwayAfterTheThresholdAndRestoresOnInput)
{
    const IdleCase& c = GetParam();
    m_monitor.Update(true, kThreshold, c.connected, c.status);

    m_now += (kThreshold - 1) * 1000ULL;
    m_monitor.OnTimer();
    EXPECT_TRUE(m_set.empty()) << "a second before the threshold nothing happens";

    m_now += 1000;
    m_monitor.OnTimer();
    m_now += 5000;
    m_monitor.OnTimer();
    EXPECT_EQ(m_set, c.setWhenIdle);

    m_set.clear();
    m_lastInput = m_now;
    m_monitor.OnTimer();
    m_now += 1000;
    m_monitor.OnTimer();
    EXPECT_EQ(m_set, c.setWhenBack);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleMonitorTest,
    ::testing::Values(IdleCase{"FreeForChatGoesAwayAndBack", 10, true, {7}, {10}},
                      IdleCase{"AvailableGoesAwayAndBack", 5, true, {7}, {5}},
                      IdleCase{"InvisibleIsNeverSetAway", 12, true, {}, {}},
                      IdleCase{"AlreadyAwayIsNotRestored", 7, true, {}, {}},
                      IdleCase{"NotConnectedDoesNothing", 10, false, {}, {}}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

TEST(IdleMonitor, AnAwayStatusRememberedAsPreviousRestoresAvailable)
{
    std::uint64_t now = 1'000'000;
    std::vector<int> set;
    IdleMonitor monitor;
    monitor.SetClock([&] { return now; });
    monitor.SetLastInputSource([&] { return now; });
    monitor.SetStatusSetter([&](int status) { set.push_back(status); });
    IdleMonitor::State state;
    state.previousStatus = 7;
    state.autoAway = true;
    monitor.SetState(state);
    monitor.Update(true, 900, true, 7);
    monitor.OnTimer();
    EXPECT_EQ(set, std::vector<int>{5});
    EXPECT_FALSE(monitor.GetState().autoAway);
}

TEST(IdleMonitor, AStatusChosenWhileAutoAwayIsNotOverwritten)
{
    std::uint64_t now = 1'000'000, lastInput = now;
    std::vector<int> set;
    IdleMonitor monitor;
    monitor.SetClock([&] { return now; });
    monitor.SetLastInputSource([&] { return lastInput; });
    monitor.SetStatusSetter([&](int status) { set.push_back(status); });
    monitor.Update(true, 60, true, 10);
    now += 60'000;
    monitor.OnTimer();
    ASSERT_EQ(set, std::vector<int>{7});
    // The operator picks "Available" while away: coming back leaves it alone.
    monitor.Update(true, 60, true, 5);
    lastInput = now;
    monitor.OnTimer();
    EXPECT_EQ(set, std::vector<int>{7});
    EXPECT_EQ(monitor.GetState().currentStatus, 5);
}

// A stored idle time of no seconds, or one below zero (edited by hand, or wrapped), would set
// away every second, even while the operator types: the monitor leaves the status alone.
TEST(IdleMonitor, NoIdleTimeSetsNoAway)
{
    for (const int threshold : {0, -1, -900, INT_MIN}) {
        SCOPED_TRACE(threshold);
        std::uint64_t now = 1'000'000, lastInput = now;
        std::vector<int> set;
        IdleMonitor monitor;
        monitor.SetClock([&] { return now; });
        monitor.SetLastInputSource([&] { return lastInput; });
        monitor.SetStatusSetter([&](int status) { set.push_back(status); });
        monitor.Update(true, threshold, true, 10); // free for chat
        monitor.OnTimer();                         // typing this very moment
        now += 3'600'000;
        monitor.OnTimer(); // an hour away from the desk
        EXPECT_TRUE(set.empty());
    }
}

TEST(IdleMonitor, WithoutAnInputSourceTheOperatorCountsAsActive)
{
    std::uint64_t now = 1'000'000;
    std::vector<int> set;
    SetIdleInputSource(nullptr);
    IdleMonitor monitor;
    monitor.SetClock([&] { return now; });
    monitor.SetStatusSetter([&](int status) { set.push_back(status); });
    monitor.Update(true, 1, true, 5);
    now += 3'600'000;
    monitor.OnTimer();
    EXPECT_TRUE(set.empty());
}

} // namespace

namespace {

// The monitor set away from free for chat; then, before any input, statuses are shown (the
// operator's own choices, or the link going and coming back), and the operator comes back.
struct ShownWhileAwayCase
{
    const char* name;
    std::vector<std::pair<bool, int>> shown; // connected, status
    std::vector<int> setWhenBack;
};

void PrintTo(const ShownWhileAwayCase& c, std::ostream* os)
{
    *os << c.name;
}

class IdleMonitorShownWhileAwayTest : public ::testing::TestWithParam<ShownWhileAwayCase>
{
};

TEST_P(IdleMonitorShownWhileAwayTest, AnAwayTheOperatorChoseStays)
{
    const ShownWhileAwayCase& c = GetParam();
    std::uint64_t now = 1'000'000, lastInput = now;
    std::vector<int> set;
    IdleMonitor monitor;
    monitor.SetClock([&] { return now; });
    monitor.SetLastInputSource([&] { return lastInput; });
    monitor.SetStatusSetter([&](int status) {
        set.push_back(status);
        monitor.Update(true, 60, true, status);
    });
    monitor.Update(true, 60, true, 10);
    now += 60'000;
    monitor.OnTimer();
    ASSERT_EQ(set, std::vector<int>{7});
    set.clear();
    for (const auto& [connected, status] : c.shown)
        monitor.Update(true, 60, connected, status);
    lastInput = now;
    monitor.OnTimer();
    EXPECT_EQ(set, c.setWhenBack);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleMonitorShownWhileAwayTest,
    ::testing::Values(
        ShownWhileAwayCase{"AvailableThenOwnAway", {{true, 5}, {true, 7}}, {}},
        ShownWhileAwayCase{"FreeForCallThenOwnAway", {{true, 11}, {true, 7}}, {}},
        ShownWhileAwayCase{"InvisibleThenOwnAway", {{true, 12}, {true, 7}}, {}},
        // A lost link is no choice of the operator's: back online, the monitor's away ends.
        ShownWhileAwayCase{"LinkLostAndBack", {{false, 6}, {false, 7}, {true, 7}}, {10}}),
    [](const ::testing::TestParamInfo<ShownWhileAwayCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
