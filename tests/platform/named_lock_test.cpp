/*
 * Checks that a named lock excludes other holders, both between objects in one process and between
 * processes, and that it is freed on unlock, on destruction and when its holder is killed. The
 * cross-process tests start a child role, which creates a marker file once it has reached the
 * wanted state; the parent polls for that file before it checks anything. The remaining tests
 * cover timeouts, descriptor inheritance and the mapping from lock names to files.
 */
#include "platform/ipc/named_lock.h"

#include "platform/folders/folders.h"
#include "platform/win/event.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

namespace vexlo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous bound for things that happen "soon" (a child starting, a lock freed by the
// kernel); only there so a broken build fails instead of hanging.
constexpr int kHangGuardMs = 20000;

bool WaitForFile(const fs::path& path, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The file's existence is the whole signal, since its content may not be written yet when this
    // loop sees it.
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// args: lock name, file to create once the lock is held.
VEXLO_CHILD_ROLE(HoldNamedLock)
{
    if (args.size() != 2)
        return 2;
    NamedLock lock(args[0]);
    if (!lock.Lock(INFINITE))
        return 3;
    // Written only after the lock is held, so a parent that sees the file knows the lock is taken.
    std::ofstream(args[1]) << "locked";
    // Far longer than kHangGuardMs, so the lock is still held while the parent runs its checks,
    // yet a forgotten child ends by itself.
    std::this_thread::sleep_for(120s);
    return 0;
}

// args: file to create once running.
VEXLO_CHILD_ROLE(SleepForever)
{
    if (args.size() != 1)
        return 2;
    std::ofstream(args[0]) << "running";
    std::this_thread::sleep_for(120s);
    return 0;
}

class NamedLockTest : public ::testing::Test
{
protected:
    test::ScopedXdgHome m_home;
    test::TempDir m_scratch;
};

TEST_F(NamedLockTest, SecondObjectCannotTakeHeldLock)
{
    NamedLock first("instance");
    NamedLock second("instance");
    ASSERT_TRUE(first.TryLock());
    EXPECT_TRUE(first.IsHeld());

    EXPECT_FALSE(second.TryLock());
    EXPECT_FALSE(second.Lock(0));
    EXPECT_FALSE(second.IsHeld());

    first.Unlock();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_TRUE(second.TryLock());
    EXPECT_FALSE(first.TryLock());
}

TEST_F(NamedLockTest, TakingHeldLockAgainSucceedsAndOneUnlockReleases)
{
    NamedLock lock("instance");
    ASSERT_TRUE(lock.Lock(INFINITE));
    // Holds are not counted: three successful calls on the same object are undone by the single
    // Unlock below.
    EXPECT_TRUE(lock.Lock(0));
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();

    NamedLock other("instance");
    EXPECT_TRUE(other.TryLock());
}

TEST_F(NamedLockTest, TimedWaitTimesOutWhileHeld)
{
    NamedLock holder("instance");
    NamedLock waiter("instance");
    ASSERT_TRUE(holder.Lock(INFINITE));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiter.Lock(150));
    // Only the lower bound is checked, because a busy machine may wake the waiter late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_FALSE(waiter.IsHeld());
}

TEST_F(NamedLockTest, WaitsSucceedOnceHolderReleases)
{
    // Covers a bounded and an endless wait; both must end through the release, not a timeout.
    const std::uint32_t waits[] = {kHangGuardMs, INFINITE};
    for (std::uint32_t timeoutMs : waits) {
        SCOPED_TRACE(timeoutMs);
        NamedLock holder("instance");
        NamedLock waiter("instance");
        ASSERT_TRUE(holder.Lock(INFINITE));

        Event waiting;
        bool locked = false;
        std::thread thread([&] {
            waiting.Set();
            locked = waiter.Lock(timeoutMs);
        });
        ASSERT_TRUE(waiting.Wait(kHangGuardMs));
        // The event is set just before Lock, so it proves only that the thread runs. The pause
        // gives it time to block inside Lock before the release.
        std::this_thread::sleep_for(100ms);
        holder.Unlock();
        thread.join();
        // Reading the plain bool is free of a data race because join orders it after the thread's
        // write.
        EXPECT_TRUE(locked);
        EXPECT_TRUE(waiter.IsHeld());
        EXPECT_FALSE(holder.TryLock());
    }
}

TEST_F(NamedLockTest, DestroyingHolderReleasesLock)
{
    auto holder = std::make_unique<NamedLock>("instance");
    ASSERT_TRUE(holder->TryLock());
    NamedLock waiter("instance");
    EXPECT_FALSE(waiter.TryLock());
    holder.reset();
    EXPECT_TRUE(waiter.TryLock());
}

TEST_F(NamedLockTest, LockIsReleasedWhenHolderProcessIsKilled)
{
    const fs::path ready = m_scratch.path() / "ready";
    test::ChildProcess child("HoldNamedLock", {"instance", ready.string()});
    ASSERT_TRUE(WaitForFile(ready, kHangGuardMs)) << "the child never took the lock";

    NamedLock lock("instance");
    EXPECT_FALSE(lock.TryLock());
    EXPECT_FALSE(lock.Lock(100));

    child.Kill();
    // The wait allows for the kernel needing a moment to clean up after the kill.
    EXPECT_TRUE(lock.Lock(kHangGuardMs));
}

TEST_F(NamedLockTest, ChildProcessesDoNotInheritTheLockFile)
{
    NamedLock lock("instance");
    ASSERT_TRUE(lock.Lock(INFINITE));
    const fs::path lockFile = RuntimePathForName("instance", ".lock");
    ASSERT_TRUE(fs::exists(lockFile));

    const fs::path ready = m_scratch.path() / "ready";
    test::ChildProcess child("SleepForever", {ready.string()});
    // The marker shows that the child's own code is running, so its descriptors are inspected
    // after program start.
    ASSERT_TRUE(WaitForFile(ready, kHangGuardMs));

    // An inherited descriptor would keep the lock alive in a program started by the holder.
    const fs::path fds = "/proc/" + std::to_string(child.pid()) + "/fd";
    for (const auto& entry : fs::directory_iterator(fds)) {
        std::error_code ec;
        // With an error code, a descriptor that vanishes during the scan yields an empty path
        // instead of an exception.
        const fs::path target = fs::read_symlink(entry.path(), ec);
        EXPECT_NE(target, lockFile) << "descriptor " << entry.path().filename();
    }
}

TEST_F(NamedLockTest, NamesBecomeDistinctFilesInRuntimeFolder)
{
    const std::string longA(600, 'a');
    // Differs from longA only in its 601st character, so merely cutting long names short would
    // make the two collide.
    const std::string longB = longA + "b";
    const std::string names[] = {"instance",          "a/b", "a_b", "a%2Fb",
                                 "../escape",         ".",   "",    "x y",
                                 "\xC3\xA9t\xC3\xA9", longA, longB};
    const fs::path folder = RuntimeFolder();

    std::set<fs::path> paths;
    // Keeps each lock held until the test ends, so later names are tried against all earlier ones.
    std::vector<std::unique_ptr<NamedLock>> locks;
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 40));
        const fs::path path = RuntimePathForName(name, ".lock");
        EXPECT_EQ(path.parent_path(), folder.parent_path());
        EXPECT_LE(path.filename().string().size(), 255u);
        EXPECT_TRUE(paths.insert(path).second) << "shares a file with another name";

        // Every name locks on its own: none of the others (all held) gets in its way.
        locks.push_back(std::make_unique<NamedLock>(name));
        EXPECT_TRUE(locks.back()->TryLock());
        EXPECT_TRUE(fs::exists(path));
    }
    // The reverse check: the folder may contain nothing except the files computed above.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(paths.count(entry.path()), 1u) << entry.path();
}

} // namespace
} // namespace vexlo::platform
