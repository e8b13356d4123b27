#include "shell/instance_checker.h"

#include "core/host_window.h"
#include "platform/ipc/named_lock.h"
#include "platform/win/message.h"
#include "shell/message_frame.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only there so that a broken build fails instead of hanging; nothing should come close.
constexpr int kHangGuardMs = 20000;

using test::WaitFor;

void WriteFileAtomically(const std::string& path, const std::string& text)
{
    {
        std::ofstream out(path + ".tmp", std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::rename(path + ".tmp", path);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first instance: takes the start-up lock (and says so in "<record>.locked"), holds it
// for delayMs, publishes its main window and waits for one hand-over, which it records as
// "main" or "other" (the thread it arrived on), a newline and the text.
// args: checker name, record file, "answer", "refuse" (answers 0, as an ending instance
// does) or "hang", delayMs.
VEXLO_CHILD_ROLE(PublishedInstance)
{
    if (args.size() != 4)
        return 2;
    const std::string record = args[1];
    const bool hang = args[2] == "hang";
    const bool refuse = args[2] == "refuse";
    platform::SetMainThread();
    platform::HWND window = platform::CreateMessageWindow(
        [&](platform::HWND hwnd, platform::UINT msg, platform::WPARAM wp,
            platform::LPARAM lp) -> platform::LRESULT {
            if (msg != platform::WM_COPYDATA)
                return platform::DefWindowProc(hwnd, msg, wp, lp);
            if (hang)
                std::this_thread::sleep_for(120s);
            const auto* data = reinterpret_cast<const platform::COPYDATASTRUCT*>(lp);
            WriteFileAtomically(record, std::string(platform::IsMainThread() ? "main" : "other") +
                                            "\n" + ReadCopyDataText(data));
            platform::PostQuitMessage(0);
            return refuse ? 0 : 1;
        });
    SetMainWindow(window);
    CInstanceChecker checker(args[0]);
    if (!checker.LockStartup(kHangGuardMs))
        return 3;
    WriteFileAtomically(record + ".locked", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[3])));
    if (!checker.PublishWindow())
        return 4;
    platform::RunMessageLoop();
    ReleasePublishedWindow();
    return 0;
}

// A start that hangs while it holds the start-up lock. args: checker name, marker file.
VEXLO_CHILD_ROLE(HungStarter)
{
    CInstanceChecker checker(args.at(0));
    if (!checker.LockStartup(kHangGuardMs))
        return 3;
    WriteFileAtomically(args.at(1), "");
    std::this_thread::sleep_for(120s);
    return 0;
}

class InstanceCheckerTest : public ::testing::Test
{
protected:
    // The same name in every test: each test has runtime and state folders of its own.
    std::string Name() const { return kInstanceCheckerName; }
    std::string Record() const { return (m_home.root() / "record").string(); }

    // The test process's own main window, for the cases where it is the first instance.
    void MakeMainWindow()
    {
        m_window = platform::CreateMessageWindow(platform::DefWindowProc);
        SetMainWindow(m_window);
    }
    void TearDown() override
    {
        ReleasePublishedWindow();
        if (m_window) {
            SetMainWindow(nullptr);
            platform::DestroyWindow(m_window);
        }
    }

    test::ScopedXdgHome m_home;
    platform::HWND m_window = nullptr;
};

TEST_F(InstanceCheckerTest, SecondStartHandsItsCommandLineToTheFirstOnItsMainThread)
{
    test::ChildProcess first("PublishedInstance", {Name(), Record(), "answer", "0"});
    CInstanceChecker checker(Name());
    ASSERT_TRUE(WaitFor([&] { return checker.PreviousInstanceRunning(); }));

    EXPECT_TRUE(checker.LockStartup());
    // Case and characters outside ASCII arrive as they were given.
    EXPECT_TRUE(checker.ActivatePreviousInstance("/sendto /home/Ann/Żółw notes.txt"));
    EXPECT_FALSE(checker.IsStartupLocked());
    EXPECT_EQ(first.Wait(kHangGuardMs), 0);
    EXPECT_EQ(ReadFile(Record()), "main\n/sendto /home/Ann/Żółw notes.txt");
}

// An instance whose exit has begun answers 0: the second start must not pass its command line
// for carried out.
TEST_F(InstanceCheckerTest, HandOverRefusedByAnEndingInstanceIsNotTaken)
{
    test::ChildProcess first("PublishedInstance", {Name(), Record(), "refuse", "0"});
    CInstanceChecker checker(Name());
    ASSERT_TRUE(WaitFor([&] { return checker.PreviousInstanceRunning(); }));
    ASSERT_TRUE(checker.LockStartup());
    EXPECT_FALSE(checker.ActivatePreviousInstance("/call 0123"));
    EXPECT_FALSE(checker.IsStartupLocked());
    EXPECT_EQ(first.Wait(kHangGuardMs), 0);
}

TEST_F(InstanceCheckerTest, HandOverToAHungReceiverGivesUpAfterItsTimeout)
{
    test::ChildProcess first("PublishedInstance", {Name(), Record(), "hang", "0"});
    CInstanceChecker checker(Name());
    ASSERT_TRUE(WaitFor([&] { return checker.PreviousInstanceRunning(); }));
    ASSERT_TRUE(checker.LockStartup());
    EXPECT_FALSE(checker.ActivatePreviousInstance("/call 0123", 500));
    // The start-up lock is free again: the next start is not held up by this one.
    EXPECT_FALSE(checker.IsStartupLocked());
    platform::NamedLock probe(Name());
    EXPECT_TRUE(probe.TryLock());
}

TEST_F(InstanceCheckerTest, StartDuringTheFirstsStartUpWaitsUntilItHasPublished)
{
    test::ChildProcess first("PublishedInstance", {Name(), Record(), "answer", "300"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Record() + ".locked"); }));
    CInstanceChecker checker(Name());
    ASSERT_TRUE(checker.LockStartup());
    // The first one let the lock go only after it had published, so it is found.
    EXPECT_TRUE(checker.PreviousInstanceRunning());
    EXPECT_TRUE(checker.ActivatePreviousInstance("/tel 1"));
    EXPECT_EQ(first.Wait(kHangGuardMs), 0);
}

TEST_F(InstanceCheckerTest, HungStarterCostsALaterStartOnlyTheTimeout)
{
    const std::string marker = Record() + ".locked";
    test::ChildProcess hung("HungStarter", {Name(), marker});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(marker); }));

    MakeMainWindow();
    CInstanceChecker checker(Name());
    EXPECT_FALSE(checker.LockStartup(300));
    // It goes on as the first instance and is the one that later starts find.
    EXPECT_FALSE(checker.PreviousInstanceRunning());
    EXPECT_TRUE(checker.PublishWindow());
    EXPECT_TRUE(IsWindowPublished());
    EXPECT_TRUE(checker.PreviousInstanceRunning());
}

TEST_F(InstanceCheckerTest, FurtherInstancePublishesNothingWhileTheFirstLives)
{
    auto first = std::make_unique<test::ChildProcess>(
        "PublishedInstance", std::vector<std::string>{Name(), Record(), "answer", "0"});
    MakeMainWindow();
    {
        CInstanceChecker checker(Name());
        ASSERT_TRUE(WaitFor([&] { return checker.PreviousInstanceRunning(); }));
        ASSERT_TRUE(checker.LockStartup());
        EXPECT_FALSE(checker.PublishWindow());
        EXPECT_FALSE(IsWindowPublished());
    }
    // Once the first has ended (even without cleaning up), the next start publishes.
    first.reset();
    CInstanceChecker checker(Name());
    ASSERT_TRUE(checker.LockStartup());
    EXPECT_FALSE(checker.PreviousInstanceRunning());
    EXPECT_TRUE(checker.PublishWindow());
    EXPECT_FALSE(checker.IsStartupLocked());
}

TEST_F(InstanceCheckerTest, NothingIsPublishedWithoutAMainWindow)
{
    CInstanceChecker checker(Name());
    ASSERT_TRUE(checker.LockStartup());
    EXPECT_FALSE(checker.PublishWindow());
    EXPECT_FALSE(checker.PreviousInstanceRunning());
}

} // namespace
} // namespace vexlo
