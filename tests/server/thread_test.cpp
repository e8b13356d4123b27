#include "server/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace vexlo {
namespace {

constexpr auto kGuard = std::chrono::seconds(20);

// A thread whose body is given by the test and that polls its stop event like a session.
class PollingThread final : public Thread
{
public:
    explicit PollingThread(std::function<void(PollingThread&)> step = {}) : m_step(std::move(step))
    {
    }
    ~PollingThread() override { Stop(true); }

    bool StopRequested() { return m_stopEvent.IsSet(); }

    std::atomic<int> rounds{0};
    std::atomic<bool> bodyEnded{false};

protected:
    void Run() override
    {
        while (!m_stopEvent.Wait(5)) {
            ++rounds;
            if (m_step)
                m_step(*this);
        }
        bodyEnded = true;
    }

private:
    std::function<void(PollingThread&)> m_step;
};

bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(WorkerThread, StopWithWaitReturnsOnceTheBodyHasEnded)
{
    PollingThread thread;
    EXPECT_TRUE(thread.IsSuspended());
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return thread.rounds > 0; }));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsSuspended());

    EXPECT_TRUE(thread.Stop(true));
    EXPECT_TRUE(thread.bodyEnded);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.IsSuspended());
    // The stop event is reset when the body has ended, so the thread can run again.
    EXPECT_FALSE(thread.StopRequested());
    thread.bodyEnded = false;
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return thread.IsRunning() && thread.rounds > 1; }));
    thread.Stop(true);
    EXPECT_TRUE(thread.bodyEnded);
}

TEST(WorkerThread, StopWithoutWaitOnlyAsks)
{
    PollingThread thread;
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return thread.rounds > 0; }));
    EXPECT_TRUE(thread.Stop(false));
    EXPECT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
    EXPECT_TRUE(thread.bodyEnded);
    EXPECT_TRUE(thread.Stop(true)); // nothing runs: the finished thread is joined
}

TEST(WorkerThread, BodyMayStopItsOwnThreadWithWait)
{
    PollingThread thread([](PollingThread& self) { self.Stop(true); });
    thread.Start();
    EXPECT_TRUE(WaitUntil([&] { return thread.bodyEnded.load(); }));
}

// The owner of a thread the system could not create must hear of it: an auto-delete object
// would otherwise never be freed.
TEST(WorkerThread, StartSaysWhenNoThreadCouldBeCreated)
{
    PollingThread thread;
    Thread::SetThreadCreationFailsForTest(true);
    const bool started = thread.Start();
    Thread::SetThreadCreationFailsForTest(false);
    EXPECT_FALSE(started);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.IsSuspended());
    EXPECT_TRUE(thread.Stop(true));
    // The next start, with room for a thread, runs the body.
    EXPECT_TRUE(thread.Start());
    ASSERT_TRUE(WaitUntil([&] { return thread.rounds > 0; }));
    thread.Stop(true);
    EXPECT_TRUE(thread.bodyEnded);
}

TEST(WorkerThread, AutoDeleteThreadFreesItselfWhenTheBodyReturns)
{
    static std::atomic<bool> destroyed{false};
    class OneShot final : public Thread
    {
    public:
        ~OneShot() override { destroyed = true; }

    protected:
        void Run() override {}
    };
    auto* thread = new OneShot;
    thread->SetAutoDelete(true);
    thread->Start();
    EXPECT_TRUE(WaitUntil([] { return destroyed.load(); }));
}

} // namespace
} // namespace vexlo
