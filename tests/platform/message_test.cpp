/*
 * Tests the platform layer's Win32-style messaging between threads: windows owned by the thread
 * that created them, sends, posts, timers, procedures run on the main thread, and events. Sends to
 * another thread wait in its queue until that thread pumps or itself waits in a send, so many
 * tests hinge on who is blocked when. The fixture makes the test thread the main thread;
 * WindowThread supplies a second thread with a running loop. Timeouts in the waits only keep a
 * failure from hanging, except where a test measures time itself.
 */
#include "platform/win/event.h"
#include "platform/win/message.h"
#include "tests/support/queue_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace vexlo::platform;

namespace {

// Counted from WM_USER, where the range for private messages starts, so they can't collide with
// system messages such as WM_DESTROY or WM_TIMER.
constexpr UINT WM_TEST = WM_USER + 100;
constexpr UINT WM_TEST2 = WM_USER + 101;

// A thread that owns one window and runs its message loop until stopped.
class WindowThread final
{
public:
    // Returns only once the window exists and its thread is about to enter the loop, so a caller
    // can use hwnd() and threadId() straight away.
    explicit WindowThread(WNDPROC proc)
    {
        Event ready;
        m_thread = std::thread([&] {
            m_hwnd = CreateMessageWindow(proc);
            m_threadId = GetCurrentThreadId();
            // Both members are written before this and read only after the Wait, which is what
            // makes plain fields sufficient. From here on the thread must not touch proc or ready:
            // they live in the constructor's frame, which may already be gone.
            ready.Set();
            RunMessageLoop();
        });
        ready.Wait();
    }
    // Joining here keeps the handler from outliving what it captured, provided the WindowThread is
    // declared after those variables. Destroying a std::thread that is still joinable would end
    // the process.
    ~WindowThread() { Stop(); }

    void Stop()
    {
        // Makes a second call harmless, for instance the destructor's after an explicit Stop.
        if (m_thread.joinable()) {
            PostThreadMessage(m_threadId, WM_QUIT, 0, 0);
            m_thread.join();
        }
    }
    HWND hwnd() const { return m_hwnd; }
    DWORD threadId() const { return m_threadId; }

private:
    std::thread m_thread;
    HWND m_hwnd = nullptr;
    DWORD m_threadId = 0;
};

class MessageTest : public ::testing::Test
{
protected:
    // Several tests compare against the main thread or queue procedures to it, and one of them
    // cancels procedures; naming the thread anew before each test gives all of them the same
    // start.
    void SetUp() override { SetMainThread(); }
};

} // namespace

TEST_F(MessageTest, SendAcrossThreadsRunsOnOwnerAndReturnsResult)
{
    std::atomic<DWORD> ranOn{0};
    WindowThread owner([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_TEST)
            return DefWindowProc(h, msg, wp, lp);
        ranOn = GetCurrentThreadId();
        // With 4 and 2 this gives 4 * 10 + 2 = 42, so swapped or lost parameters would show in the
        // result.
        return static_cast<LRESULT>(wp * 10 + lp);
    });
    EXPECT_EQ(SendMessage(owner.hwnd(), WM_TEST, 4, 2), 42);
    EXPECT_EQ(ranOn.load(), owner.threadId());
    EXPECT_NE(ranOn.load(), GetCurrentThreadId());
}

TEST_F(MessageTest, SendOnOwnerThreadIsDirectCall)
{
    int depth = 0;
    HWND h = CreateMessageWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_TEST)
            return DefWindowProc(hwnd, msg, wp, lp);
        ++depth;
        // 6 + 1 = 7 can only come from the handler, since nothing in this test pumps the queue.
        return wp + 1;
    });
    // No loop runs: a same-thread send must not be queued.
    EXPECT_EQ(SendMessage(h, WM_TEST, 6, 0), 7);
    EXPECT_EQ(depth, 1);
    DestroyWindow(h);
}

TEST_F(MessageTest, PostsFromSeveralThreadsKeepEachSendersOrder)
{
    constexpr int kSenders = 4;
    constexpr int kPerSender = 500;
    std::mutex m;
    // One list per sender, indexed by wParam; lParam is the sender's running number.
    std::vector<std::vector<int>> seen(kSenders);
    int total = 0;
    Event allSeen;
    WindowThread owner([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_TEST)
            return DefWindowProc(h, msg, wp, lp);
        std::lock_guard lock(m);
        seen[wp].push_back(static_cast<int>(lp));
        // The count is kept under the lock, so exactly one call sees 4 * 500 = 2000 and sets the
        // event.
        if (++total == kSenders * kPerSender)
            allSeen.Set();
        return 0;
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i)
                ASSERT_TRUE(PostMessage(owner.hwnd(), WM_TEST, s, i));
        });
    for (auto& t : senders)
        t.join();
    ASSERT_TRUE(allSeen.Wait(20000));
    // The event is set while the handler still holds the mutex, so taking it here waits for that
    // last call to finish before the lists are read.
    std::lock_guard lock(m);
    // Only the order within one sender is promised; how the four streams interleave is left open
    // and not checked.
    for (int s = 0; s < kSenders; ++s) {
        ASSERT_EQ(seen[s].size(), static_cast<size_t>(kPerSender));
        for (int i = 0; i < kPerSender; ++i)
            ASSERT_EQ(seen[s][i], i);
    }
}

TEST_F(MessageTest, MutualSendsDoNotDeadlock)
{
    // Each thread's handler sends to the other's window while the other is itself blocked
    // in a send: both must serve the incoming send while they wait.
    std::barrier both(2);
    HWND windows[2] = {};
    auto proc = [&](int self) {
        return [&, self](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
            if (msg == WM_TEST) {
                // Holds each handler until the other has started too. Without it one send could
                // finish before the other began, and the deadlock would never be put to the test.
                both.arrive_and_wait();
                return SendMessage(windows[1 - self], WM_TEST2, wp, 0) + 1;
            }
            if (msg == WM_TEST2)
                return static_cast<LRESULT>(wp * 100 + self);
            return DefWindowProc(h, msg, wp, lp);
        };
    };
    WindowThread a(proc(0));
    WindowThread b(proc(1));
    // Filled in after both windows exist and before any WM_TEST is sent; the handlers read the
    // array only in answer to that message.
    windows[0] = a.hwnd();
    windows[1] = b.hwnd();

    std::atomic<LRESULT> ra{0}, rb{0};
    // A send blocks its caller, so two helper threads are needed to have both under way at once.
    std::thread ta([&] { ra = SendMessage(a.hwnd(), WM_TEST, 3, 0); });
    std::thread tb([&] { rb = SendMessage(b.hwnd(), WM_TEST, 5, 0); });
    ta.join();
    tb.join();
    // Window 0 passes the 3 to window 1, which answers 3 * 100 + 1 = 301; the outer handler adds
    // 1, giving 302. The other direction gives 5 * 100 + 0 + 1 = 501.
    EXPECT_EQ(ra.load(), 3 * 100 + 1 + 1);
    EXPECT_EQ(rb.load(), 5 * 100 + 0 + 1);
}

TEST_F(MessageTest, SenderServesSendsToItselfWhileWaiting)
{
    LRESULT inner = 0;
    HWND mine = CreateMessageWindow([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_TEST2)
            return DefWindowProc(h, msg, wp, lp);
        EXPECT_TRUE(IsMainThread());
        return 7;
    });
    WindowThread other([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_TEST)
            return DefWindowProc(h, msg, wp, lp);
        // Runs on the other thread while the main thread is blocked in the send below. The main
        // thread has no loop running, so this returns only if its waiting send serves incoming
        // ones.
        inner = SendMessage(mine, WM_TEST2, 0, 0);
        return inner * 2;
    });
    EXPECT_EQ(SendMessage(other.hwnd(), WM_TEST, 0, 0), 14);
    // A plain variable will do: the other thread writes it before it answers, and the main thread
    // reads it after the answer has arrived.
    EXPECT_EQ(inner, 7);
    DestroyWindow(mine);
}

TEST_F(MessageTest, DestroyedWindowRefusesSendsAndPosts)
{
    int handled = 0;
    bool destroyedSeen = false;
    HWND h = CreateMessageWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_DESTROY)
            destroyedSeen = true;
        if (msg == WM_TEST)
            ++handled;
        return DefWindowProc(hwnd, msg, wp, lp);
    });
    // Left in the queue on purpose: the destruction that follows must take care of it.
    ASSERT_TRUE(PostMessage(h, WM_TEST, 0, 0));
    ASSERT_TRUE(DestroyWindow(h));
    EXPECT_TRUE(destroyedSeen);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_TEST, 0, 0));
    EXPECT_EQ(SendMessage(h, WM_TEST, 0, 0), 0);
    LRESULT r = 5;
    // Must fail because the window is gone, not because a second has passed.
    EXPECT_FALSE(SendMessageTimeout(h, WM_TEST, 0, 0, 1000, &r));
    // The post queued before the destruction is dropped, not delivered to a dead window.
    PumpMessages();
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(DestroyWindow(h));
}

TEST_F(MessageTest, APostedRecordIsFreedOnceWhetherItRunsOrIsDropped)
{
    // What frees a posted message's record: the handler when the message runs, the drop
    // callback when its window or thread goes first; never both, never neither.
    enum class End { Handled, WindowDestroyed, ThreadEnded };
    struct Case
    {
        const char* name;
        End end;
        int handled;
        int dropped;
    };
    const Case cases[] = {
        {"handled", End::Handled, 1, 0},
        {"window destroyed first", End::WindowDestroyed, 0, 1},
        {"owner thread ended first", End::ThreadEnded, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> handled{0};
        std::atomic<int> dropped{0};
        auto proc = [&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
            if (msg == WM_TEST)
                ++handled;
            return DefWindowProc(hwnd, msg, wp, lp);
        };
        // The queue must end with the record still in it. The two events order this: the window
        // exists before the post, and the post is queued before the owner is allowed to end.
        if (c.end == End::ThreadEnded) {
            Event posted;
            Event ready;
            HWND h = nullptr;
            std::thread owner([&] {
                h = CreateMessageWindow(proc);
                ready.Set();
                posted.Wait(); // ends without pumping
            });
            ready.Wait();
            EXPECT_TRUE(PostMessage(h, WM_TEST, 0, 0, [&] { ++dropped; }));
            posted.Set();
            owner.join();
        } else {
            HWND h = CreateMessageWindow(proc);
            EXPECT_TRUE(PostMessage(h, WM_TEST, 0, 0, [&] { ++dropped; }));
            // The only difference between the two cases on this thread: destroying before the pump
            // drops the message, destroying after it finds the message already handled.
            if (c.end == End::WindowDestroyed)
                DestroyWindow(h);
            PumpMessages();
            if (c.end == End::Handled)
                DestroyWindow(h);
        }
        // Read after the owner has been joined or the pump has returned, so a late second release
        // would have to come from somewhere else than the queue.
        EXPECT_EQ(handled.load(), c.handled);
        EXPECT_EQ(dropped.load(), c.dropped);
    }
    // A post that fails leaves the record with the poster: the callback does not run.
    int refused = 0;
    // A null window is refused here; it is not taken to mean a post to the calling thread.
    EXPECT_FALSE(PostMessage(nullptr, WM_TEST, 0, 0, [&] { ++refused; }));
    EXPECT_EQ(refused, 0);
}

TEST_F(MessageTest, WindowsOfAnEndedThreadAreGone)
{
    HWND h = nullptr;
    DWORD tid = 0;
    std::thread t([&] {
        // The thread ends without calling DestroyWindow, so it is the end of the thread that has
        // to invalidate the handle and remove the queue.
        h = CreateMessageWindow(
            [](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, m, wp, lp); });
        tid = GetCurrentThreadId();
    });
    t.join();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(SendMessage(h, WM_TEST, 0, 0), 0);
    EXPECT_FALSE(PostMessage(h, WM_TEST, 0, 0));
    EXPECT_FALSE(PostThreadMessage(tid, WM_TEST, 0, 0));
}

TEST_F(MessageTest, SendToWindowDestroyedWhileQueuedReturnsZero)
{
    // The owner destroys its window while a send from another thread waits for it.
    Event sendQueued;
    // Answers 99, so the 0 expected at the end can't have come from the handler.
    HWND h = CreateMessageWindow([](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        return m == WM_TEST ? 99 : DefWindowProc(hwnd, m, wp, lp);
    });
    std::atomic<LRESULT> result{-1};
    // Cleared before the sender starts: doing it later could wipe out the very wake that the test
    // waits for.
    vexlo::test::ClearQueueWake();
    std::thread sender([&] {
        sendQueued.Set();
        result = SendMessage(h, WM_TEST, 0, 0);
    });
    // Says only that the sender is about to send. That the send has really reached the queue is
    // what WaitForQueueWork establishes after it.
    sendQueued.Wait();
    // The send is in the queue: destroy without pumping it.
    ASSERT_TRUE(vexlo::test::WaitForQueueWork());
    DestroyWindow(h);
    sender.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(MessageTest, SendMessageTimeoutGivesUpOnHungReceiver)
{
    Event release;
    auto payload = std::make_shared<int>(5);
    // Observes the payload without keeping it alive, so the end of the test can tell when the last
    // owner let go.
    std::weak_ptr<int> watch = payload;
    std::atomic<int> readLate{0};
    WindowThread hung([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_TEST)
            return DefWindowProc(h, msg, wp, lp);
        // Plays the hung receiver: it stays in the handler, far past the 100 ms limit, until the
        // test releases it.
        release.Wait();
        readLate = *reinterpret_cast<int*>(lp); // still alive thanks to keepAlive
        return 1;
    });
    LRESULT r = -1;
    // Taken beforehand because the same call also moves the payload away, and the order in which
    // arguments are evaluated is not fixed.
    int* raw = payload.get();
    EXPECT_FALSE(SendMessageTimeout(hung.hwnd(), WM_TEST, 0, reinterpret_cast<LPARAM>(raw), 100, &r,
                                    std::move(payload)));
    // A send that timed out leaves the caller's result variable as it was.
    EXPECT_EQ(r, -1);
    release.Set();
    // Once the receiver is done the payload is let go.
    SendMessage(hung.hwnd(), WM_TEST2, 0, 0);
    EXPECT_EQ(readLate.load(), 5);
    EXPECT_TRUE(watch.expired());
}

TEST_F(MessageTest, PostThreadMessageNeedsAQueue)
{
    EXPECT_FALSE(PostThreadMessage(0xFFFFFF, WM_TEST, 0, 0));
    std::vector<MSG> got;
    ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_TEST, 1, 2));
    MSG msg;
    // Each successful call takes one message out, so the loop empties the queue and shows that
    // exactly one was there.
    while (PeekMessage(&msg))
        got.push_back(msg);
    ASSERT_EQ(got.size(), 1u);
    // A message posted to a thread belongs to no window, so its handle is null.
    EXPECT_EQ(got[0].hwnd, nullptr);
    EXPECT_EQ(got[0].message, WM_TEST);
    EXPECT_EQ(got[0].wParam, 1u);
    EXPECT_EQ(got[0].lParam, 2);
}

TEST_F(MessageTest, QuitEndsLoopAfterEarlierPosts)
{
    std::vector<int> order;
    HWND h = CreateMessageWindow([&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_TEST)
            order.push_back(static_cast<int>(wp));
        return DefWindowProc(hwnd, m, wp, lp);
    });
    PostMessage(h, WM_TEST, 1, 0);
    // Sits between two posts, yet the loop delivers both before it returns: the quit request
    // counts only once the queue has no more messages, and its 3 becomes the loop's result.
    PostQuitMessage(3);
    PostMessage(h, WM_TEST, 2, 0);
    EXPECT_EQ(RunMessageLoop(), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    DestroyWindow(h);
}

// A WM_QUIT posted to the thread, reached by a pump: taken out and kept as the queue's quit
// state, so the pump reports it every time and what was posted after it still runs.
TEST_F(MessageTest, PostedQuitBecomesTheQueuesQuitStateAndLaterPostsStillRun)
{
    std::vector<int> order;
    HWND h = CreateMessageWindow([&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_TEST)
            order.push_back(static_cast<int>(wp));
        return DefWindowProc(hwnd, m, wp, lp);
    });
    PostMessage(h, WM_TEST, 1, 0);
    // Unlike PostQuitMessage, this puts a real message in the queue between the two posts. Its
    // wParam, 7, is the exit code.
    ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_QUIT, 7, 0));
    PostMessage(h, WM_TEST, 2, 0);
    int exitCode = -1;
    // False says that a quit is pending, not that the pump stopped early: both posts have run by
    // then, as the order shows.
    EXPECT_FALSE(PumpMessages(&exitCode));
    EXPECT_EQ(exitCode, 7);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    PostMessage(h, WM_TEST, 3, 0);
    std::atomic<LRESULT> fromWorker{-1};
    // Checks that calls from other threads are still served while the quit is pending; otherwise
    // the worker would wait for ever.
    std::thread worker([&] { fromWorker = RunOnMainThread([] { return LRESULT{11}; }); });
    EXPECT_TRUE(PumpMessagesUntil([&] { return fromWorker.load() == 11; }, 20000));
    worker.join();
    // Nothing has consumed the quit, so a further pump reports it again.
    EXPECT_FALSE(PumpMessages());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // A loop retrieves the quit with its code, and the queue is clear of it again.
    EXPECT_EQ(RunMessageLoop(), 7);
    // RunMessageLoop has used up the quit state, so pumping reports normal running again and later
    // tests are not affected.
    EXPECT_TRUE(PumpMessages());
    DestroyWindow(h);
}

// A thread that will not pump again refuses the sends of other threads: those already
// waiting are answered at once with the refusal, later ones are never queued, and sends of
// its own still run.
TEST_F(MessageTest, RefusedSendsAreAnsweredAtOnceWithoutRunning)
{
    std::atomic<int> ran{0};
    HWND h = CreateMessageWindow([&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m != WM_TEST && m != WM_TEST2)
            return DefWindowProc(hwnd, m, wp, lp);
        // Counts only calls that really reach the handler; a refused send must leave it unchanged,
        // whatever the caller gets back.
        ++ran;
        return 99;
    });
    // The answer may depend on the message: 1 for WM_TEST, 0 for all others. Neither can be
    // mistaken for the handler's 99.
    const SendRefusal refusal = [](UINT m) -> LRESULT { return m == WM_TEST ? 1 : 0; };
    std::atomic<LRESULT> waiting{-1};
    vexlo::test::ClearQueueWake();
    std::thread first([&] { waiting = SendMessage(h, WM_TEST, 0, 0); });
    ASSERT_TRUE(vexlo::test::WaitForQueueWork());
    // Has to settle the send that is already queued as well, or the join below would never return.
    ASSERT_TRUE(RefuseCrossThreadSends(GetCurrentThreadId(), refusal));
    first.join();
    EXPECT_EQ(waiting.load(), 1);

    struct Later
    {
        UINT message;
        LRESULT answer;
    };
    for (const Later& later : {Later{WM_TEST, 1}, Later{WM_TEST2, 0}}) {
        LRESULT sent = -1, timed = -1;
        // Starts as true so that the expected false must come from the call.
        bool timedRan = true;
        std::thread second([&] {
            sent = SendMessage(h, later.message, 0, 0);
            timedRan = SendMessageTimeout(h, later.message, 0, 0, 20000, &timed);
        });
        // Nobody pumps while this join waits, so it returns only because refused sends are never
        // queued.
        second.join();
        EXPECT_EQ(sent, later.answer);
        // The timed form reports failure but still hands over the refusal's answer, unlike a real
        // timeout, which leaves the variable alone.
        EXPECT_EQ(timed, later.answer);
        EXPECT_FALSE(timedRan);
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(SendMessage(h, WM_TEST, 0, 0), 99) << "the owner's own sends run";

    // A null refusal lifts the ban, and sends from other threads are queued and run as before.
    ASSERT_TRUE(RefuseCrossThreadSends(GetCurrentThreadId(), nullptr));
    LRESULT accepted = -1;
    std::thread third([&] { accepted = SendMessage(h, WM_TEST, 0, 0); });
    // The owner's own send above was run number one, so the worker's brings the count to two.
    // Joining without this pump would block, as the worker needs its answer first.
    ASSERT_TRUE(PumpMessagesUntil([&] { return ran.load() == 2; }, 20000));
    third.join();
    EXPECT_EQ(accepted, 99);
    DestroyWindow(h);
}

TEST_F(MessageTest, TimersFireRepeatedlyUntilKilled)
{
    std::vector<UINT_PTR> fired;
    HWND h = CreateMessageWindow([&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_TIMER)
            fired.push_back(wp);
        return DefWindowProc(hwnd, m, wp, lp);
    });
    ASSERT_EQ(SetTimer(h, 17, 10), 17u);
    ASSERT_TRUE(PumpMessagesUntil([&] { return fired.size() >= 3; }, 5000));
    EXPECT_TRUE(std::all_of(fired.begin(), fired.end(), [](UINT_PTR id) { return id == 17; }));
    EXPECT_TRUE(KillTimer(h, 17));
    EXPECT_FALSE(KillTimer(h, 17));
    // Taken after the timer is killed. Pumping for another 60 ms, six periods of 10, must not add
    // to it.
    const auto count = fired.size();
    PumpMessagesUntil([] { return false; }, 60);
    EXPECT_EQ(fired.size(), count);
    // No timer is left on this thread, which is what -1 stands for.
    EXPECT_EQ(NextTimerDueMs(), -1);
    DestroyWindow(h);
}

TEST_F(MessageTest, ATimerDueBeyondAnIntOfMillisecondsIsStillDue)
{
    // The Qt loop arms its wake-up from this answer and takes a negative one for "no timer": a
    // timer further off than 24.8 days (an interval read from the settings) must not wrap to
    // one, or nothing wakes the loop for it.
    HWND h = CreateMessageWindow(
        [](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, m, wp, lp); });
    // All three lie above 2147483647, the largest int, and 0xFFFFFFFF would turn into -1 if it
    // were simply cast. The smallest is 65537 ms above it, so the time that passes between the two
    // calls can't bring the remainder below the limit. Each round arms timer 5 anew.
    for (const UINT elapse : {0x80010000u, 0xC0000000u, 0xFFFFFFFFu}) {
        ASSERT_EQ(SetTimer(h, 5, elapse), 5u);
        EXPECT_EQ(NextTimerDueMs(), std::numeric_limits<int>::max()) << elapse;
    }
    // A nearer timer is the next one again.
    ASSERT_EQ(SetTimer(h, 6, 60000), 6u);
    // Some milliseconds may have passed since the timer was set, hence a range and not exactly
    // 60000.
    EXPECT_GE(NextTimerDueMs(), 0);
    EXPECT_LE(NextTimerDueMs(), 60000);
    DestroyWindow(h);
}

TEST_F(MessageTest, ATimerAnsweredAsDueNowIsThereToTake)
{
    // The Qt loop wakes after the answer's milliseconds and pumps: an answer of 0 for a timer
    // still a fraction of a millisecond off finds nothing to take, and the loop asks again
    // at once, spinning until the timer is due, on every expiry of every timer.
    HWND h = CreateMessageWindow(
        [](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, m, wp, lp); });
    // Whether the answer is 0 depends on where within a millisecond the question falls, so one try
    // proves little; twenty make it likely to meet that case.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(SetTimer(h, 7, 1), 7u);
        const int due = NextTimerDueMs();
        ASSERT_GE(due, 0);
        // Any other answer only means the loop would sleep a little first, so there is nothing to
        // check in that round.
        if (due == 0) {
            MSG msg{};
            ASSERT_TRUE(PeekMessage(&msg));
            EXPECT_EQ(msg.message, WM_TIMER);
        }
    }
    EXPECT_TRUE(KillTimer(h, 7));
    DestroyWindow(h);
}

TEST_F(MessageTest, TimerOfDestroyedWindowStops)
{
    int fired = 0;
    HWND h = CreateMessageWindow([&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_TIMER)
            ++fired;
        return DefWindowProc(hwnd, m, wp, lp);
    });
    SetTimer(h, 1, 5);
    DestroyWindow(h);
    // Pumps for eight periods of the 5 ms timer, enough for it to show up if it had survived its
    // window.
    PumpMessagesUntil([] { return false; }, 40);
    EXPECT_EQ(fired, 0);
    // 0 is the failure answer: a timer can't be set for a window that no longer exists.
    EXPECT_EQ(SetTimer(h, 1, 5), 0u);
}

namespace {
// Global because a timer procedure is a plain function here and can't capture a counter from the
// test.
std::atomic<int> g_timerProcCalls{0};
void CountingTimerProc(HWND, UINT msg, UINT_PTR, DWORD)
{
    if (msg == WM_TIMER)
        ++g_timerProcCalls;
}
} // namespace

TEST_F(MessageTest, ThreadTimerCallsItsProcedure)
{
    g_timerProcCalls = 0;
    // Without a window the id is chosen by SetTimer and known only from its result, so that result
    // is what KillTimer needs below. Left running, the timer would go on firing in later tests on
    // this thread.
    UINT_PTR id = SetTimer(nullptr, 0, 5, CountingTimerProc);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(PumpMessagesUntil([] { return g_timerProcCalls >= 2; }, 5000));
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(MessageTest, RunOnMainThreadFromSeveralThreads)
{
    HWND wake = CreateMessageWindow(
        [](HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(h, m, wp, lp); });
    constexpr int kThreads = 6;
    constexpr int kCalls = 50;
    // Needs no lock for that very reason, and the exact total at the end would reveal increments
    // lost to calls on a wrong thread.
    int counter = 0; // touched only on the main thread
    std::atomic<int> wrongThread{0}, wrongResult{0}, finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                LRESULT r = RunOnMainThread(
                    [&, t, i]() -> LRESULT {
                        if (!IsMainThread())
                            ++wrongThread;
                        ++counter;
                        // Unique for each call, as i stays below 50: thread 3, call 7 gives 3007.
                        // An answer delivered to the wrong caller would be noticed.
                        return t * 1000 + i;
                    },
                    t % 2 ? wake : nullptr);
                if (r != t * 1000 + i)
                    ++wrongResult;
            }
            ++finished;
        });
    // Must come before the joins: the workers are blocked until the main thread serves them, so
    // joining first would deadlock.
    EXPECT_TRUE(PumpMessagesUntil([&] { return finished == kThreads; }, 20000));
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(counter, kThreads * kCalls);
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(wrongResult.load(), 0);
    DestroyWindow(wake);
}

TEST_F(MessageTest, RunOnMainThreadOnMainThreadRunsAtOnce)
{
    // No pump is running, so a queued call would never come back; it has to be executed directly.
    EXPECT_EQ(RunOnMainThread([] { return LRESULT{12}; }), 12);
}

TEST_F(MessageTest, CancelledProceduresReturnZeroWithoutHanging)
{
    std::atomic<LRESULT> waiting{-1};
    vexlo::test::ClearQueueWake();
    std::thread worker([&] { waiting = RunOnMainThread([] { return LRESULT{5}; }); });
    // The worker waits for a main loop that never pumps.
    ASSERT_TRUE(vexlo::test::WaitForQueueWork());
    // Answers the waiting worker with 0 although its procedure, which would give 5, never runs.
    // Without this the join would block, since this thread does not pump.
    CancelQueuedProcedures();
    worker.join();
    EXPECT_EQ(waiting.load(), 0);

    // The cancellation is lasting: a call made afterwards is answered with 0 at once instead of
    // being queued, so this thread can join without pumping.
    std::atomic<LRESULT> later{-1};
    std::thread second([&] { later = RunOnMainThread([] { return LRESULT{6}; }); });
    second.join();
    EXPECT_EQ(later.load(), 0);
    SetMainThread(); // re-arms procedures for the following tests
    PumpMessages();
}

TEST_F(MessageTest, ClassesNameTheirWindows)
{
    ASSERT_TRUE(RegisterWindowClass("TestClass1", [](HWND h, UINT m, WPARAM wp, LPARAM lp) {
        return m == WM_TEST ? LRESULT{3} : DefWindowProc(h, m, wp, lp);
    }));
    // The name is taken, so the second registration fails and the first procedure stays, as the 3
    // returned below confirms.
    EXPECT_FALSE(RegisterWindowClass("TestClass1", nullptr));
    HWND h = CreateWindowOfClass("TestClass1", "title");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetClassName(h), "TestClass1");
    EXPECT_EQ(GetWindowText(h), "title");
    EXPECT_EQ(SendMessage(h, WM_TEST, 0, 0), 3);
    EXPECT_EQ(CreateWindowOfClass("NoSuchClass"), nullptr);

    // Replaces the procedure of this one window and hands back the one it had, so the same message
    // now gives 4 instead of 3.
    auto old = SetWindowProc(h, [](HWND, UINT, WPARAM, LPARAM) { return LRESULT{4}; });
    EXPECT_TRUE(old);
    EXPECT_EQ(SendMessage(h, WM_TEST, 0, 0), 4);
    DestroyWindow(h);
    EXPECT_TRUE(UnregisterWindowClass("TestClass1"));
}

TEST(EventTest, ManualResetWakesEveryWaiterAndStaysSet)
{
    // Manual reset and not yet set. Once set it stays so, which is why it doesn't matter whether a
    // waiter arrives before or after Set.
    Event e(true, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (e.Wait(10000))
                ++woken;
        });
    e.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_TRUE(e.Wait(0));
    e.Reset();
    // After Reset the wait runs into its 10 ms limit, which is reported as false.
    EXPECT_FALSE(e.Wait(10));
}

TEST(EventTest, AutoResetReleasesOneWaiterPerSet)
{
    // Auto reset: the one waiter that gets through takes the signal with it. The other must run
    // into its 300 ms limit, so the count ends at exactly one, in whatever order the threads
    // arrive.
    Event e(false, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (e.Wait(300))
                ++woken;
        });
    e.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 1);
    // The successful wait has consumed the signal, so nothing is left for a later waiter.
    EXPECT_FALSE(e.IsSet());
}

// A waiter that returns from Wait may destroy the event at once, while Set is still inside
// it (the thread sanitizer sees the wake touch a freed condition).
TEST(EventTest, WaiterMayDestroyTheEventAsSoonAsItWakes)
{
    for (int round = 0; round < 200; ++round) {
        // Even rounds use a manual-reset event and odd ones auto-reset, so both ways through Set
        // are covered; the many rounds give the narrow overlap a chance to occur.
        auto* event = new Event(round % 2 == 0, false);
        std::thread setter([event] { event->Set(); });
        event->Wait();
        // Deliberately before the join, as the setter may not have left Set yet. Waiting for it
        // first would hide the case being tested.
        delete event;
        setter.join();
    }
}

TEST(TickTest, TickAdvancesWithTime)
{
    DWORD start = GetTickCount();
    Sleep(20);
    // Unsigned difference: correct across the 32-bit wrap as well.
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - start), 15u);
}
