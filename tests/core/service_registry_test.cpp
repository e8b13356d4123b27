/*
 * Exercises the service registry from both sides: the test body plays the main thread, while
 * short-lived std::threads play workers and connections. Services are called by name, events run
 * their subscribers in order, and queued server messages are handed to the "System/HandleMessage"
 * service. A call sent over from a worker is served while the test thread pumps messages, or
 * answered 0 once the closing flag is set, so most tests pump or close before they join. The
 * fixture starts the registry for each test and empties it afterwards, because handlers and jobs
 * refer to locals of the test body.
 */
#include "core/service_registry.h"

#include "platform/win/event.h"
#include "platform/win/message.h"
#include "tests/support/queue_wait.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vexlo;
using platform::DWORD;
using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

// Waits end as soon as their condition holds, so the 20 seconds are used up only by a failing
// test.
constexpr DWORD kGuardMs = 20000; // only against hangs

// Waits for an event set by another thread; false when the guard ran out.
bool WaitFor(platform::Event& event)
{
    return event.Wait(kGuardMs);
}

// Dresses the address of an int as a job, so a test can recognise a job by its number. The pointer
// is only carried through the queue and turned back by JobId or RecordDisposed; the int must
// therefore outlive the job's run or disposal.
ServerMessageJob* Job(int* id)
{
    return reinterpret_cast<ServerMessageJob*>(id);
}

int JobId(LPARAM job)
{
    return *reinterpret_cast<int*>(job);
}

// Gives each test a freshly started registry. Window messages are dispatched on the thread that
// runs the test body, so state touched only by handlers running there needs no lock.
class ServiceRegistryTest : public ::testing::Test
{
protected:
    // ASSERT in SetUp keeps the test body from running when the registry did not start.
    void SetUp() override { ASSERT_EQ(ServiceRegistryInit(), 1); }

    // The order matters. Jobs still queued point to ints of the finished test, and the handlers
    // capture its locals by reference, so the queue is emptied before the pump could deliver them.
    // The pump then takes the remaining messages while the registry still exists, and the shutdown
    // comes last.
    void TearDown() override
    {
        ClearServerMessageQueue();
        platform::PumpMessages();
        ServiceRegistryShutdown();
    }

    // Counts the WM_QUEUED_SERVER_MESSAGE wakes that reach the hidden window.
    void CountWakes()
    {
        // The replacement procedure must forward to the old one, which is known only when
        // SetWindowProc returns. The shared cell is captured first and filled by that return
        // value; the captured pointer keeps it alive for as long as the procedure is. No message
        // may be dispatched in between, as the cell is still empty then.
        auto previous = std::make_shared<platform::WNDPROC>();
        *previous = platform::SetWindowProc(
            GetServiceRegistryWindow(),
            [this, previous](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
                // The wake is counted and still passed on, so the registry takes its jobs as
                // usual.
                if (msg == WM_QUEUED_SERVER_MESSAGE)
                    ++m_wakes;
                return (*previous)(hwnd, msg, wParam, lParam);
            });
    }

    // Plain int: it changes only inside the window procedure, and the test reads it after its last
    // pump.
    int m_wakes = 0;
};

} // namespace

// The rotated bytes are combined by XOR. For "ab": 0x61 ^ (0x62 << 5) = 0x61 ^ 0xC40 = 0xC21;
// "abc" adds 0x63 << 10 = 0x18C00 and gives 0x18021. A sum would give 0xCA1 for "ab", so the table
// tells the two apart.
TEST(NameHashTest, RotatesEachByteByFiveTimesItsPosition)
{
    const struct
    {
        // A view with an explicit length, because some names hold zero bytes at which a plain C
        // string would end. Zero bytes add nothing to the hash and serve to push the 'a' to the
        // wanted position: at position 6, 0x61 rotated by 30 leaves 0x18 at the bottom and its
        // lowest bit at bit 30.
        std::string_view name;
        std::uint32_t hash;
    } cases[] = {
        {"", 0},
        {"a", 0x61},
        {"ab", 0xC21},
        {"abc", 0x18021},
        // Position 6 rotates by 30 bits: the low bits wrap round to the top.
        {std::string_view("\0\0\0\0\0\0a", 7), 0x40000018},
        // Position 7 rotates by 35 mod 32 = 3 bits.
        {std::string_view("\0\0\0\0\0\0\0a", 8), 0x308},
        // Bytes are taken unsigned.
        {"\xFF", 0xFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameHash(c.name), c.hash) << "name of " << c.name.size() << " bytes";
}

TEST_F(ServiceRegistryTest, EveryRegisteredServiceIsFoundWhateverTheRegistrationOrder)
{
    std::vector<std::u16string> names;
    // The letter repeats after 26 names and the run of 'x' grows by one, so all 60 differ: i = 0
    // gives "Host/ServiceAx", i = 26 gives "Host/ServiceAxx".
    for (int i = 0; i < 60; ++i)
        names.push_back(u"Host/Service" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                        std::u16string(static_cast<std::size_t>(i / 26 + 1), u'x'));
    // Registered in an order unrelated to the hashes, so inserts land at the front, the end
    // and in between.
    for (std::size_t k = 0; k < names.size(); ++k) {
        // 37 and 60 have no common factor, so this visits each index exactly once: 0, 37, 14, 51
        // and so on. With another number of names, check that this still holds, or some would be
        // registered twice and others not at all.
        const std::size_t i = (k * 37) % names.size();
        ASSERT_NE(RegisterService(names[i],
                                  [i](WPARAM, LPARAM, LPARAM) -> LRESULT {
                                      // Each service answers its own number plus one, so a lookup
                                      // that finds the wrong entry shows up, and no service
                                      // answers 0.
                                      return static_cast<LRESULT>(i + 1);
                                  }),
                  0u);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The names are plain ASCII, so copying them character by character yields the same name
        // for the narrow interface.
        const std::string narrow(names[i].begin(), names[i].end());
        EXPECT_EQ(InvokeService(narrow.c_str(), 0, 0, 0), static_cast<LRESULT>(i + 1)) << narrow;
    }
}

TEST_F(ServiceRegistryTest, ServiceGetsArgumentsAndItsResultComesBack)
{
    WPARAM gotW = 0;
    LPARAM gotL = 0, gotExtra = 0;
    const std::uint32_t hash =
        RegisterService(u"Test/Echo", [&](WPARAM w, LPARAM l, LPARAM extra) -> LRESULT {
            gotW = w;
            gotL = l;
            gotExtra = extra;
            return 42;
        });
    // Registration answers the hash of the name, and the wide name hashes like its narrow form.
    // Refused registrations answer 0.
    EXPECT_EQ(hash, NameHash("Test/Echo"));
    const char16_t sender[] = u"PLUGIN";
    EXPECT_EQ(InvokeService("Test/Echo", 7, -9, reinterpret_cast<LPARAM>(sender)), 42);
    EXPECT_EQ(gotW, 7u);
    EXPECT_EQ(gotL, -9);
    EXPECT_EQ(gotExtra, reinterpret_cast<LPARAM>(sender));
}

TEST_F(ServiceRegistryTest, MissingOrNullNameAnswersMissingService)
{
    // One service is present, so the absent name is looked up in a registry that is not empty.
    RegisterService(u"Test/Present", [](WPARAM, LPARAM, LPARAM) -> LRESULT { return 1; });
    EXPECT_EQ(InvokeService("Test/Absent", 0, 0, 0), kServiceMissing);
    EXPECT_EQ(InvokeService(nullptr, 0, 0, 0), kServiceMissing);
    EXPECT_EQ(InvokeServiceOnMainThread(std::u16string_view(), 0, 0), kServiceMissing);
    EXPECT_EQ(kServiceMissing, static_cast<LRESULT>(0x80000000));
}

TEST_F(ServiceRegistryTest, EqualHashIsRefusedAndOnlyTheRegisteredNameRunsTheService)
{
    // Positions 0 and 32 rotate alike, so swapping their bytes keeps the hash.
    const std::string filler(31, 'x');
    // The filler of 31 puts the last letter at position 32, where the rotation is 32 * 5 = 160
    // bits, a multiple of 32 and thus none at all, just as at position 0. XOR does not care which
    // of the two letters comes first.
    const std::string first = "A" + filler + "B";
    const std::string second = "B" + filler + "A";
    ASSERT_EQ(NameHash(first), NameHash(second));
    const std::u16string first16(first.begin(), first.end());
    const std::u16string second16(second.begin(), second.end());

    int firstCalls = 0, secondCalls = 0;
    ASSERT_NE(RegisterService(first16,
                              [&](WPARAM, LPARAM, LPARAM) -> LRESULT {
                                  ++firstCalls;
                                  return 1;
                              }),
              0u);
    EXPECT_EQ(RegisterService(second16,
                              [&](WPARAM, LPARAM, LPARAM) -> LRESULT {
                                  ++secondCalls;
                                  return 2;
                              }),
              0u);

    EXPECT_EQ(InvokeService(first.c_str(), 0, 0, 0), 1);
    // The colliding name was never registered: it must not run the first one's service.
    EXPECT_EQ(InvokeService(second.c_str(), 0, 0, 0), kServiceMissing);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
}

TEST_F(ServiceRegistryTest, BadRegistrationsAreRefused)
{
    auto service = [](WPARAM, LPARAM, LPARAM) -> LRESULT { return 1; };
    EXPECT_EQ(RegisterService(std::u16string_view(), service), 0u);
    EXPECT_EQ(RegisterService(u"", service), 0u);
    EXPECT_EQ(RegisterService(u"Test/NoFunction", nullptr), 0u);
    // The longest accepted name has 63 characters: 64 are refused here and 63 pass on the next
    // line.
    EXPECT_EQ(RegisterService(std::u16string(64, u'n'), service), 0u);
    EXPECT_NE(RegisterService(std::u16string(63, u'n'), service), 0u);
    EXPECT_NE(RegisterService(u"Test/Once", service), 0u);
    // A name can be registered once; a second attempt answers 0 even with the same function.
    EXPECT_EQ(RegisterService(u"Test/Once", service), 0u);
}

TEST_F(ServiceRegistryTest, ServiceRunsOutsideTheBusLock)
{
    // The service waits for another thread that registers and invokes services; it would
    // wait in vain if the bus held its lock while the service runs.
    platform::Event otherDone;
    LRESULT otherResult = 0;
    // Declared outside the service, so the thread can be joined after the service has returned.
    // Joining inside it would get round the guard on the wait.
    std::thread other;
    RegisterService(u"Test/Outer", [&](WPARAM, LPARAM, LPARAM) -> LRESULT {
        other = std::thread([&] {
            RegisterService(u"Test/Inner", [](WPARAM, LPARAM, LPARAM) -> LRESULT { return 5; });
            otherResult = InvokeService("Test/Inner", 0, 0, 0);
            otherDone.Set();
        });
        // The answer 1 means that the other thread got through both its calls while this service
        // was still running; 0 means the guard ran out.
        return WaitFor(otherDone) ? 1 : 0;
    });
    EXPECT_EQ(InvokeService("Test/Outer", 0, 0, 0), 1);
    other.join();
    EXPECT_EQ(otherResult, 5);
}

// Three numberings meet here. FindEventByName answers an index from 0, or -1 when unknown;
// CreateNamedEvent answers the index plus one, or 0 when refused; SubscribeEvent answers index *
// 65536 plus the number of subscribers so far. "System/MissingService" exists from the start at
// index 0, so its first subscriber gets 1, while "Test/Next" at index 1 gets handle 2 and then
// 65537 and 65538.
TEST_F(ServiceRegistryTest, SubscribeAnswersCountAndIndex)
{
    auto subscriber = [](WPARAM, LPARAM) -> LRESULT { return 1; };
    EXPECT_EQ(FindEventByName("System/MissingService"), 0);
    EXPECT_EQ(SubscribeEvent(u"System/MissingService", subscriber), 1);
    EXPECT_EQ(CreateNamedEvent("Test/Next"), 2);
    EXPECT_EQ(SubscribeEvent(u"Test/Next", subscriber), 65537);
    EXPECT_EQ(SubscribeEvent(u"Test/Next", subscriber), 65538);
    EXPECT_EQ(SubscribeEvent(u"Test/Unknown", subscriber), 0);
    EXPECT_EQ(CreateNamedEvent("Test/Next"), 0);
    EXPECT_EQ(CreateNamedEvent(nullptr), 0);
    EXPECT_EQ(FindEventByName("Test/Unknown"), -1);
}

TEST_F(ServiceRegistryTest, SubscribersRunInOrderUntilOneAnswersZero)
{
    const int handle = CreateNamedEvent("Test/Event");
    // FireEvent takes the index from 0, whereas creation answers the handle, which is one higher.
    const int index = handle - 1;
    std::vector<char> called;
    // The second subscriber answers 0, which ends the round: the third is not called, and 0 rather
    // than 3 or 4 is the result of the firing.
    const LRESULT answers[] = {3, 0, 4};
    for (int i = 0; i < 3; ++i) {
        SubscribeEvent(u"Test/Event", [&, i](WPARAM w, LPARAM l) -> LRESULT {
            EXPECT_EQ(w, 11u);
            EXPECT_EQ(l, 22);
            called.push_back(static_cast<char>('A' + i));
            return answers[i];
        });
    }
    EXPECT_EQ(FireEvent(index, 11, 22), 0);
    EXPECT_EQ(called, (std::vector<char>{'A', 'B'}));
}

TEST_F(ServiceRegistryTest, FireAnswersLastResultZeroWithoutSubscribersAndMinusOneForBadIndex)
{
    const int index = CreateNamedEvent("Test/Event") - 1;
    // Fired before anyone subscribes: the event exists, so the answer is 0 and not the -1 of a bad
    // index.
    EXPECT_EQ(FireEvent(index, 0, 0), 0);
    SubscribeEvent(u"Test/Event", [](WPARAM, LPARAM) -> LRESULT { return 8; });
    SubscribeEvent(u"Test/Event", [](WPARAM, LPARAM) -> LRESULT { return 9; });
    EXPECT_EQ(FireEvent(index, 0, 0), 9);
    EXPECT_EQ(FireEvent(-1, 0, 0), -1);
    // The event was the last one created, so the next index is the first one past the end.
    EXPECT_EQ(FireEvent(index + 1, 0, 0), -1);
    // This call takes a handle, not an index; 0 is no handle, since handles start at 1.
    EXPECT_EQ(FireEventOnMainThread(0, 0), -1);
}

TEST_F(ServiceRegistryTest, SubscriberMaySubscribeDuringTheRound)
{
    const int index = CreateNamedEvent("Test/Event") - 1;
    int lateCalls = 0;
    // A round covers the subscribers present when it began. The 16 added here would count up
    // lateCalls if the same firing reached them, and the result stays the 1 of the first
    // subscriber.
    SubscribeEvent(u"Test/Event", [&](WPARAM, LPARAM) -> LRESULT {
        // Enough subscribers to make the array grow under the running call.
        for (int i = 0; i < 16; ++i)
            SubscribeEvent(u"Test/Event", [&](WPARAM, LPARAM) -> LRESULT { return ++lateCalls; });
        return 1;
    });
    EXPECT_EQ(FireEvent(index, 0, 0), 1);
    EXPECT_EQ(lateCalls, 0);
}

// The two arguments arrive as the service's second and third, and the first is 0. The same call is
// made once from the main thread, where it returns without any pumping, and once from a worker;
// both must leave the same record and answer 21 * 2 = 42.
TEST_F(ServiceRegistryTest, MainThreadCallFromWorkerPassesArgumentsLikeADirectCall)
{
    struct Seen
    {
        WPARAM w;
        LPARAM l;
        LPARAM extra;
        DWORD thread;
    };
    std::vector<Seen> seen;
    RegisterService(u"Test/Record", [&](WPARAM w, LPARAM l, LPARAM extra) -> LRESULT {
        seen.push_back({w, l, extra, platform::GetCurrentThreadId()});
        return l * 2;
    });

    EXPECT_EQ(InvokeServiceOnMainThread(u"Test/Record", 21, 77), 42);

    std::atomic<bool> done{false};
    LRESULT workerResult = 0;
    std::thread worker([&] {
        workerResult = InvokeServiceOnMainThread(u"Test/Record", 21, 77);
        done = true;
    });
    // The pump has to come before the join: the worker waits for this thread to run its call, so
    // joining first would leave each waiting for the other.
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return done.load(); }, kGuardMs));
    worker.join();

    EXPECT_EQ(workerResult, 42);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.w, 0u);
        EXPECT_EQ(s.l, 21);
        EXPECT_EQ(s.extra, 77);
        EXPECT_EQ(s.thread, platform::GetMainThreadId());
    }
}

TEST_F(ServiceRegistryTest, EventFiredFromWorkerRunsOnMainThread)
{
    const int handle = CreateNamedEvent("Test/Event");
    DWORD ranOn = 0;
    WPARAM got = 0;
    SubscribeEvent(u"Test/Event", [&](WPARAM w, LPARAM l) -> LRESULT {
        ranOn = platform::GetCurrentThreadId();
        got = w;
        // The event carries just one argument, so the subscriber must see l as 0; any other value
        // turns the answer into 0 and fails the check on 17.
        return l == 0 ? 17 : 0;
    });
    std::atomic<bool> done{false};
    LRESULT result = 0;
    std::thread worker([&] {
        result = FireEventOnMainThread(handle, 5);
        done = true;
    });
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return done.load(); }, kGuardMs));
    worker.join();
    EXPECT_EQ(result, 17);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(ranOn, platform::GetMainThreadId());
}

TEST_F(ServiceRegistryTest, ClosingMakesEveryOperationAnswerZero)
{
    int calls = 0;
    RegisterService(u"Test/Service", [&](WPARAM, LPARAM, LPARAM) -> LRESULT { return ++calls; });
    const int handle = CreateNamedEvent("Test/Event");
    SubscribeEvent(u"Test/Event", [&](WPARAM, LPARAM) -> LRESULT { return ++calls; });

    SetServiceRegistryClosing();
    EXPECT_TRUE(IsServiceRegistryClosing());
    EXPECT_EQ(InvokeService("Test/Service", 0, 0, 0), 0);
    // While closing, an absent name answers 0 too: the flag is decisive before the lookup can
    // report kServiceMissing.
    EXPECT_EQ(InvokeService("Test/Absent", 0, 0, 0), 0);
    EXPECT_EQ(InvokeServiceOnMainThread(u"Test/Service", 0, 0), 0);
    EXPECT_EQ(FireEvent(handle - 1, 0, 0), 0);
    EXPECT_EQ(RegisterService(u"Test/Late", [](WPARAM, LPARAM, LPARAM) -> LRESULT { return 1; }),
              0u);
    EXPECT_EQ(CreateNamedEvent("Test/Late"), 0);
    EXPECT_EQ(SubscribeEvent(u"Test/Event", [](WPARAM, LPARAM) -> LRESULT { return 1; }), 0);

    std::atomic<bool> done{false};
    // Starts at -1 so that the expected 0 can come only from the call itself.
    LRESULT workerResult = -1;
    std::thread worker([&] {
        workerResult = InvokeServiceOnMainThread(u"Test/Service", 0, 0);
        done = true;
    });
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return done.load(); }, kGuardMs));
    worker.join();
    EXPECT_EQ(workerResult, 0);
    EXPECT_EQ(calls, 0);
}

TEST_F(ServiceRegistryTest, WorkerAlreadyWaitingWhenClosingBeginsGetsZero)
{
    int calls = 0;
    RegisterService(u"Test/Service", [&](WPARAM, LPARAM, LPARAM) -> LRESULT { return ++calls; });
    // Earlier messages and the wake signal are cleared, so that the poll below can be ended only
    // by the worker's call.
    platform::PumpMessages();
    platform::AcknowledgeQueueWakeFd();

    std::atomic<bool> done{false};
    LRESULT workerResult = -1;
    std::thread worker([&] {
        workerResult = InvokeServiceOnMainThread(u"Test/Service", 0, 0);
        done = true;
    });
    // The main thread's queue wakes once the worker's call is queued and waiting.
    pollfd fd{platform::GetQueueWakeFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, static_cast<int>(kGuardMs)), 1);
    // Raised after the call was queued but before this thread pumps, so the service has had no
    // chance to run. The pending call must then be answered with 0 without running it.
    SetServiceRegistryClosing();
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return done.load(); }, kGuardMs));
    worker.join();
    EXPECT_EQ(workerResult, 0);
    EXPECT_EQ(calls, 0);
}

// The main thread sets the closing flag and then does not pump (it unloads the plug-ins,
// whose unload may join the very worker that waits): the waiting call must return anyway.
TEST_F(ServiceRegistryTest, ClosingReleasesWaitingCallersWithoutPumping)
{
    struct Case
    {
        const char* name;
        std::function<LRESULT()> call;
    };
    int calls = 0;
    // Captured by reference in the table below, as the event is created only later, anew in each
    // round.
    int handle = 0;
    const Case cases[] = {
        {"InvokeServiceOnMainThread",
         [] { return InvokeServiceOnMainThread(u"Test/Service", 0, 0); }},
        {"FireEventOnMainThread", [&handle] { return FireEventOnMainThread(handle, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before left the registry closing. Starting it again makes it usable, which the
        // wait for queue work below depends on: a call made while closing would return without
        // queueing.
        ServiceRegistryInit();
        RegisterService(u"Test/Service",
                        [&](WPARAM, LPARAM, LPARAM) -> LRESULT { return ++calls; });
        handle = CreateNamedEvent("Test/Event");
        SubscribeEvent(u"Test/Event", [&](WPARAM, LPARAM) -> LRESULT { return ++calls; });
        platform::PumpMessages();
        // Leftover wakes would let WaitForQueueWork return before the worker has queued its call.
        test::ClearQueueWake();

        platform::Event returned;
        LRESULT result = -1;
        std::thread worker([&] {
            result = c.call();
            returned.Set();
        });
        ASSERT_TRUE(test::WaitForQueueWork()); // the call waits for the main thread
        SetServiceRegistryClosing();
        // A plain wait on the event that runs no messages, which is the point of the test: the
        // flag alone has to release the caller.
        const bool released = returned.Wait(kGuardMs);
        if (!released)
            platform::CancelQueuedProcedures(); // only so that the failing test can end
        worker.join();
        EXPECT_TRUE(released);
        EXPECT_EQ(result, 0);
        // A call after the flag does not wait either.
        std::thread late([&] { result = c.call(); });
        late.join();
        EXPECT_EQ(result, 0);
    }
    // Only now are messages run. Calls whose callers were already released may still sit in the
    // queue and must not reach the service or the subscriber.
    platform::PumpMessages();
    EXPECT_EQ(calls, 0);
}

TEST_F(ServiceRegistryTest, QueuedJobsRunInArrivalOrderOnTheMainThread)
{
    std::vector<int> ran;
    RegisterService(u"System/HandleMessage", [&](WPARAM, LPARAM job, LPARAM) -> LRESULT {
        EXPECT_TRUE(platform::IsMainThread());
        ran.push_back(JobId(job));
        return 1;
    });
    // The jobs point into this array, so it lives in the test body and not in the worker, which
    // has ended by the time they run.
    int ids[50];
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            ids[i] = i;
            EXPECT_EQ(QueueServerMessage(Job(&ids[i])), 1);
        }
    });
    // Queueing does not wait for the main thread, so here the join can come before the pump, and
    // all 50 jobs are in place when the first one runs.
    worker.join();
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return ran.size() == 50; }, kGuardMs));
    // The second bound keeps a run that fell short from reading past the end of ran.
    for (int i = 0; i < 50 && i < static_cast<int>(ran.size()); ++i)
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

TEST_F(ServiceRegistryTest, HandlerWaitingForConnectionThreadDoesNotBlockItsQueueing)
{
    // A handler that waits for the connection thread (a join, a reply) must not hold the
    // queue: the thread's appends go through, and the two jobs it queues meanwhile cost
    // exactly one new wake.
    CountWakes();
    int ids[3] = {1, 2, 3};
    std::vector<int> ran;
    platform::Event workerQueued;
    bool queuedWhileHandlerRan = false;
    std::thread connection;
    // Job 1 posts the first wake. While its handler waits, job 2 posts the second, and job 3 finds
    // that one still pending and adds none: three jobs, two wakes.
    RegisterService(u"System/HandleMessage", [&](WPARAM, LPARAM job, LPARAM) -> LRESULT {
        ran.push_back(JobId(job));
        if (JobId(job) == 1) {
            connection = std::thread([&] {
                QueueServerMessage(Job(&ids[1]));
                QueueServerMessage(Job(&ids[2]));
                workerQueued.Set();
            });
            queuedWhileHandlerRan = WaitFor(workerQueued);
        }
        return 1;
    });

    QueueServerMessage(Job(&ids[0]));
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return ran.size() == 3; }, kGuardMs));
    connection.join();
    // Brings in any surplus wake before the count is checked.
    platform::PumpMessages();

    EXPECT_TRUE(queuedWhileHandlerRan);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(m_wakes, 2);
}

TEST_F(ServiceRegistryTest, HandlerWithNestedLoopKeepsLaterJobsForAfterItself)
{
    // A modal box runs a nested message loop inside the handler. The connection thread can
    // queue meanwhile, and the wake it posts arrives in the nested loop; the new job must
    // still run after the current one, not inside it.
    HWND marker = platform::CreateMessageWindow(
        [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
            return platform::DefWindowProc(hwnd, msg, wParam, lParam);
        });
    std::atomic<bool> markerSeen{false};
    const UINT kMarker = platform::WM_USER + 7;
    auto previous = std::make_shared<platform::WNDPROC>();
    *previous = platform::SetWindowProc(
        marker, [&, previous](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (msg == kMarker)
                markerSeen = true;
            return (*previous)(hwnd, msg, wParam, lParam);
        });

    int ids[2] = {1, 2};
    std::vector<int> ran;
    // A snapshot taken inside the first handler; it must hold job 1 alone, even though job 2 was
    // queued and its wake delivered by then.
    std::vector<int> ranWhenNestedLoopEnded;
    std::thread connection;
    RegisterService(u"System/HandleMessage", [&](WPARAM, LPARAM job, LPARAM) -> LRESULT {
        ran.push_back(JobId(job));
        if (JobId(job) == 1) {
            connection = std::thread([&] {
                QueueServerMessage(Job(&ids[1]));
                // Posted after the wake, so the nested loop has seen the wake when it
                // sees this.
                platform::PostMessage(marker, kMarker, 0, 0);
            });
            // Stands in for the modal box: it dispatches messages, the registry's wake among them,
            // while the handler for job 1 is still on the stack.
            platform::PumpMessagesUntil([&] { return markerSeen.load(); }, kGuardMs);
            ranWhenNestedLoopEnded = ran;
        }
        return 1;
    });

    int first = 1;
    QueueServerMessage(Job(&first));
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return ran.size() == 2; }, kGuardMs));
    connection.join();

    EXPECT_TRUE(markerSeen);
    EXPECT_EQ(ranWhenNestedLoopEnded, (std::vector<int>{1}));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // Destroyed only after the join, because the connection thread posts to this window.
    platform::DestroyWindow(marker);
}

TEST_F(ServiceRegistryTest, QueuedJobsAreNotRunOnceClosing)
{
    int calls = 0;
    RegisterService(u"System/HandleMessage",
                    [&](WPARAM, LPARAM, LPARAM) -> LRESULT { return ++calls; });
    int id = 1;
    QueueServerMessage(Job(&id));
    // The wake for the job is already posted when the flag goes up; the pump still delivers it,
    // but the handler must not be called.
    SetServiceRegistryClosing();
    platform::PumpMessages();
    EXPECT_EQ(calls, 0);
}

// A connection thread that finds the queue at its bound waits before it reads more; the
// main thread may be waiting for that thread (a join after its stop), so each of the ways out
// must end the wait: the main thread taking the jobs, the stop, the program closing.
TEST_F(ServiceRegistryTest, AConnectionWaitsForRoomPastTheBoundUntilTakenStoppedOrClosing)
{
    enum class End { Taken, Stopped, Closing };
    const struct
    {
        const char* name;
        End end;
        bool room; // what the wait answers
    } cases[] = {
        {"the main thread takes the jobs", End::Taken, true},
        {"the connection is asked to stop", End::Stopped, false},
        {"the program closes", End::Closing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ServiceRegistryInit(), 1);
        RegisterService(u"System/HandleMessage",
                        [](WPARAM, LPARAM, LPARAM) -> LRESULT { return 1; });
        int ids[2] = {1, 2};
        // Just below the bound there is room: no wait.
        QueueServerMessage(Job(&ids[0]), kMaxQueuedServerMessageBytes - 1);
        // This counter grows when a thread really starts to wait. Comparing with the value saved
        // here shows that the main thread's calls did not wait and, later, that the connection's
        // thread does.
        const std::uint64_t waits = GetServerMessageRoomWaits();
        EXPECT_TRUE(WaitForServerMessageRoom({}));
        // Brings the total from one below the bound to exactly the bound, which already counts as
        // full.
        QueueServerMessage(Job(&ids[1]), 1);
        EXPECT_EQ(GetQueuedServerMessageBytes(), kMaxQueuedServerMessageBytes);
        // The main thread never waits for itself.
        EXPECT_FALSE(WaitForServerMessageRoom({}));
        EXPECT_EQ(GetServerMessageRoomWaits(), waits);

        std::atomic<bool> stop{false};
        // Starts as the opposite of the expected answer, so a wait that never stored its result
        // fails the check.
        std::atomic<bool> room{!c.room};
        std::thread connection(
            [&] { room = WaitForServerMessageRoom([&] { return stop.load(); }); });
        // Without running this thread's messages: that would take the jobs out.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (GetServerMessageRoomWaits() == waits && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The guard ran out. The thread is stopped and joined before FAIL leaves the function,
        // since destroying a joinable std::thread ends the program.
        if (GetServerMessageRoomWaits() == waits) {
            stop = true;
            WakeServerMessageRoomWaiters();
            connection.join();
            FAIL() << "the connection's thread did not wait for room";
        }
        switch (c.end) {
        case End::Taken:
            // Runs the two jobs, which frees their bytes and so makes room.
            platform::PumpMessages();
            break;
        case End::Stopped:
            stop = true;
            // Setting the flag does not rouse a sleeping thread; the wake makes it ask its stop
            // function again. Closing, in the next case, needs no such extra call.
            WakeServerMessageRoomWaiters();
            break;
        case End::Closing:
            SetServiceRegistryClosing();
            break;
        }
        connection.join();
        EXPECT_EQ(room.load(), c.room);
        // Only taking the jobs empties the queue. After a stop or a closing both are still queued,
        // and their bytes still counted.
        EXPECT_EQ(GetQueuedServerMessageBytes(),
                  c.end == End::Taken ? 0u : kMaxQueuedServerMessageBytes);
        // The next round must start from zero bytes, and the jobs point to ids, which ends with
        // this round.
        ClearServerMessageQueue();
    }
}

TEST_F(ServiceRegistryTest, FileTransferCompletionsReachTheirServices)
{
    struct Call
    {
        std::string service;
        WPARAM w;
        LPARAM l;
    };
    std::vector<Call> calls;
    RegisterService(u"System/FileUploaded", [&](WPARAM w, LPARAM l, LPARAM) -> LRESULT {
        calls.push_back({"up", w, l});
        return 0;
    });
    // The completion finds its service by this exact string, so changing it here alone would leave
    // the second call unseen.
    RegisterService(u"System/FileDownloded", [&](WPARAM w, LPARAM l, LPARAM) -> LRESULT {
        calls.push_back({"down", w, l});
        return 0;
    });
    // Both messages come from one thread and so arrive in the order posted, which the checks on
    // calls[0] and calls[1] rely on.
    std::thread transfer([] {
        platform::PostMessage(GetServiceRegistryWindow(), WM_FILE_UPLOADED, 1, 2);
        platform::PostMessage(GetServiceRegistryWindow(), WM_FILE_DOWNLOADED, 3, 4);
    });
    transfer.join();
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return calls.size() == 2; }, kGuardMs));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].service, "up");
    EXPECT_EQ(calls[0].w, 1u);
    EXPECT_EQ(calls[0].l, 2);
    EXPECT_EQ(calls[1].service, "down");
    EXPECT_EQ(calls[1].w, 3u);
    EXPECT_EQ(calls[1].l, 4);
}

namespace {

// The jobs that the disposer was handed, by id.
std::vector<int> g_disposed;
// Takes the place of the real clean-up: it notes the id and frees nothing, as the jobs are ints on
// the test's stack. The list is global because this plain function has no captures.
void RecordDisposed(ServerMessageJob* job)
{
    g_disposed.push_back(*reinterpret_cast<int*>(job));
}

// Each of the three jobs has to turn up in exactly one of the two lists, ran or disposed.
struct UnrunJobCase
{
    const char* name;
    bool handlerRegistered; // "System/HandleMessage" exists
    // What happens to the queue after the three jobs were queued.
    std::function<void()> then;
    std::vector<int> ran;      // what the handler ran
    std::vector<int> disposed; // what was freed unrun
};

class UnrunJobTest : public ServiceRegistryTest, public ::testing::WithParamInterface<UnrunJobCase>
{
};

// A job that will never run is handed to the disposer once, whatever the way it is left: a
// job kept or dropped without it is a leak, one disposed after it ran a double free.
TEST_P(UnrunJobTest, IsFreedOnceThroughTheDisposer)
{
    const UnrunJobCase& c = GetParam();
    // The list outlives a test, so what earlier cases left in it has to go first.
    g_disposed.clear();
    SetServerMessageJobDisposer(RecordDisposed);
    std::vector<int> ran;
    if (c.handlerRegistered)
        RegisterService(u"System/HandleMessage", [&](WPARAM, LPARAM job, LPARAM) -> LRESULT {
            ran.push_back(JobId(job));
            return 1;
        });
    int ids[3] = {1, 2, 3};
    for (int& id : ids)
        QueueServerMessage(Job(&id));
    c.then();
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(g_disposed, c.disposed);
    // Nothing is left for a later clean-up to free again.
    ServiceRegistryShutdown();
    EXPECT_EQ(g_disposed, c.disposed);
    // The fixture's TearDown clears, pumps and shuts down once more, so it is given a started
    // registry again.
    ServiceRegistryInit();
}

// The last argument turns the name of a case into the name of its test, which is why the names
// have no spaces: googletest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnrunJobTest,
    ::testing::Values(
        UnrunJobCase{"Run", true, [] { platform::PumpMessages(); }, {1, 2, 3}, {}},
        UnrunJobCase{"Cleared", true, [] { ClearServerMessageQueue(); }, {}, {1, 2, 3}},
        UnrunJobCase{"ClosingBeforeTheyRan",
                     true,
                     [] {
                         // The flag goes up with the wake already posted, so the pump finds jobs
                         // that may no longer run and has to dispose of them.
                         SetServiceRegistryClosing();
                         platform::PumpMessages();
                     },
                     {},
                     {1, 2, 3}},
        UnrunJobCase{"BusShutDown", true, [] { ServiceRegistryShutdown(); }, {}, {1, 2, 3}},
        UnrunJobCase{"NoHandler", false, [] { platform::PumpMessages(); }, {}, {1, 2, 3}}),
    [](const ::testing::TestParamInfo<UnrunJobCase>& info) { return info.param.name; });

TEST_F(ServiceRegistryTest, AJobLeftWhenClosingStartsDuringABatchIsFreed)
{
    g_disposed.clear();
    SetServerMessageJobDisposer(RecordDisposed);
    std::vector<int> ran;
    RegisterService(u"System/HandleMessage", [&](WPARAM, LPARAM job, LPARAM) -> LRESULT {
        ran.push_back(JobId(job));
        // The operator closes the program from within the first job (a modal box's loop).
        if (JobId(job) == 1)
            SetServiceRegistryClosing();
        return 1;
    });
    int ids[3] = {1, 2, 3};
    for (int& id : ids)
        QueueServerMessage(Job(&id));
    // One pump covers both outcomes: job 1 ran to its end and must not be disposed of, while 2 and
    // 3, of the same batch, are disposed of in order without reaching the handler.
    platform::PumpMessages();
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_EQ(g_disposed, (std::vector<int>{2, 3}));
}

} // namespace
