#include "shell/restart.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kHangGuardMs = 20000;

using test::WaitFor;

void Touch(const std::string& path)
{
    std::ofstream(path).put('\n');
}

// An instance that asks for a restart (its successor is /bin/true), says so in
// "<dir>/started", lives on for lifeMs, notes "<dir>/ending" and ends without letting the
// restart lock go itself. args: folder, lifeMs.
VEXLO_CHILD_ROLE(RestartingInstance)
{
    const std::string dir = args.at(0);
    if (StartRestartProcess("/bin/true", {}, kHangGuardMs) == 0)
        return 3;
    Touch(dir + "/started");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args.at(1))));
    Touch(dir + "/ending");
    return 0;
}

class RestartTest : public ::testing::Test
{
protected:
    void TearDown() override { ReleaseRestartMutex(); }

    std::string Dir() const { return m_home.root().string(); }
    bool StartedChild() const
    {
        return WaitFor([this] { return fs::exists(Dir() + "/started"); });
    }

    test::ScopedXdgHome m_home;
};

TEST_F(RestartTest, SuccessorGoesOnOnlyOnceThePredecessorHasEnded)
{
    test::ChildProcess predecessor("RestartingInstance", {Dir(), "300"});
    ASSERT_TRUE(StartedChild());
    EXPECT_TRUE(WaitForRestartingInstance(kHangGuardMs));
    EXPECT_TRUE(fs::exists(Dir() + "/ending"));
    EXPECT_EQ(predecessor.Wait(kHangGuardMs), 0);
}

TEST_F(RestartTest, HungPredecessorCostsTheSuccessorOnlyTheTimeout)
{
    test::ChildProcess predecessor("RestartingInstance", {Dir(), "120000"});
    ASSERT_TRUE(StartedChild());
    EXPECT_FALSE(WaitForRestartingInstance(300));
    EXPECT_FALSE(fs::exists(Dir() + "/ending"));
}

TEST_F(RestartTest, RestartWhileAnotherIsUnderWayStartsNothing)
{
    const std::string made = Dir() + "/successor-ran";
    {
        test::ChildProcess predecessor("RestartingInstance", {Dir(), "300"});
        ASSERT_TRUE(StartedChild());
        // Waits for the restart under way to pass, then starts nothing.
        EXPECT_EQ(StartRestartProcess("/bin/sh", {"-c", "touch '" + made + "'"}, kHangGuardMs), 0);
        EXPECT_TRUE(fs::exists(Dir() + "/ending"));
        EXPECT_EQ(predecessor.Wait(kHangGuardMs), 0);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(made));

    // With no restart under way the successor is started, and this process holds the lock
    // until it lets it go.
    EXPECT_EQ(StartRestartProcess("/bin/sh", {"-c", "touch '" + made + "'"}, kHangGuardMs), 1);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(made); }));
    EXPECT_FALSE(WaitForRestartingInstance(100));
    ReleaseRestartMutex();
    EXPECT_TRUE(WaitForRestartingInstance(100));
}

// The operator asks again (another window's restart button) while this process's own restart
// is under way: its successor waits for this process to end, so the request is answered as
// under way, and nothing more is started (a program that cannot be started would say so).
TEST_F(RestartTest, ASecondRequestDuringTheOwnRestartIsNoFailure)
{
    const std::string made = Dir() + "/successor-ran";
    ASSERT_EQ(StartRestartProcess("/bin/sh", {"-c", "touch '" + made + "'"}, kHangGuardMs), 1);
    EXPECT_NE(StartRestartProcess(Dir() + "/no-such-program", {}, kHangGuardMs), 0);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(made); }));
    // The lock is still this process's, for the successor to wait on.
    EXPECT_FALSE(WaitForRestartingInstance(100));
    ReleaseRestartMutex();
    EXPECT_TRUE(WaitForRestartingInstance(100));
}

TEST_F(RestartTest, SuccessorThatCannotBeStartedLeavesNoLockBehind)
{
    EXPECT_EQ(StartRestartProcess(Dir() + "/no-such-program", {}, kHangGuardMs), 0);
    EXPECT_TRUE(WaitForRestartingInstance(100));
}

} // namespace
} // namespace vexlo
