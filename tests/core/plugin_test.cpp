/*
 * Tests the channel between the host program and its plug-ins in both directions. Commands travel
 * as records to a plug-in's window, where a recording plug-in stores them in its commands list,
 * and host calls travel back to registered services that answer or record what they were given.
 * Sends run the handler before they return, while posts wait in the window's queue until the test
 * pumps messages. Many tests end by comparing the count of live records with the fixture's
 * m_liveRecords, so a record freed twice or not at all shows up as a difference.
 */
#include "core/plugin.h"

#include "core/cplugin.h"
#include "tests/core/plugins/plugin_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;
using platform::HWND;
using platform::LPARAM;
using platform::WPARAM;

namespace {

// Adds a service recorder to the host fixture. Service bodies append to m_calls under m_callsLock,
// so tests read the list through Calls() rather than touching it directly.
class PluginChannelTest : public PluginHostFixture
{
protected:
    // A plug-in that lives in the program, set up as the program sets its own up.
    std::unique_ptr<RecordingProtocolPlugin> MakeInProgramPlugin(const std::u16string& name)
    {
        auto plugin = std::make_unique<RecordingProtocolPlugin>(name);
        // EXPECT rather than ASSERT, because the fatal form needs a function returning void. A
        // failed set-up is therefore reported, but the plug-in is still returned.
        EXPECT_TRUE(plugin->Create(kServerPluginId, plugin.get(), "/opt/vexlo/"));
        return plugin;
    }

    // Records the calls of a test service: value, sender and whether it ran on the main
    // thread.
    struct ServiceCall
    {
        std::uintptr_t value;
        std::u16string sender;
        bool onMainThread;
    };
    void RegisterRecordingService(const char16_t* name)
    {
        // The body captures this, so the service must not be called once the fixture object is
        // gone. The third argument carries the sender's name as a pointer to text. It is copied
        // into a string because the host frees the sender text of a posted call after running it.
        RegisterService(name, [this](WPARAM value, LPARAM, LPARAM sender) -> platform::LRESULT {
            std::lock_guard lock(m_callsLock);
            m_calls.push_back(ServiceCall{
                value, std::u16string(PluginTextView(reinterpret_cast<const char16_t*>(sender))),
                platform::IsMainThread()});
            return 0;
        });
    }
    std::vector<ServiceCall> Calls()
    {
        std::lock_guard lock(m_callsLock);
        // Returns a copy made under the lock, so the caller can inspect it without holding the
        // lock or seeing later calls appear in it.
        return m_calls;
    }

    std::mutex m_callsLock;
    std::vector<ServiceCall> m_calls;
};

} // namespace

TEST_F(PluginChannelTest, InProgramSetUpGivesThePluginPartItsWindowAndInfo)
{
    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    EXPECT_EQ(plugin->GetId(), kServerPluginId);
    EXPECT_EQ(plugin->GetPath(), "/opt/vexlo/");
    EXPECT_EQ(plugin->GetName(), u"ZENTRAVO");
    EXPECT_EQ(plugin->GetModule(), nullptr);
    EXPECT_EQ(plugin->GetHostVersion(), 0u);
    // The qualifier picks the host window kept by the CPlugin part. Plugin keeps its own, which
    // this set-up leaves unset, as the image list test below relies on.
    EXPECT_EQ(plugin->CPlugin::GetHostWindow(), m_hostWindow->GetHwnd());
    ASSERT_NE(plugin->GetWindow(), nullptr);
    EXPECT_EQ(plugin->GetWindow(), plugin->GetPluginWindow());
    EXPECT_TRUE(IsProgramPluginWindow(plugin->GetWindow()));
    EXPECT_EQ(plugin->loads, 1);
}

TEST_F(PluginChannelTest, WindowClassNamesCountUpAcrossPlugins)
{
    auto first = MakeInProgramPlugin(u"Alpha");
    auto second = MakeInProgramPlugin(u"Beta");
    const std::string firstClass = platform::GetClassName(first->GetWindow());
    const std::string secondClass = platform::GetClassName(second->GetWindow());
    // Fatal on purpose: the substr(5) below cuts off exactly the five letters of "Alpha", and
    // std::stoi throws when no number follows.
    ASSERT_EQ(firstClass.rfind("Alpha", 0), 0u) << firstClass;
    ASSERT_EQ(secondClass.rfind("Beta", 0), 0u) << secondClass;
    // The counter is the process's, whatever the plug-ins are called.
    const int firstNumber = std::stoi(firstClass.substr(5));
    EXPECT_GE(firstNumber, 1);
    // Both windows are created back to back, so their numbers are adjacent: "Alpha3" would have to
    // be followed by "Beta4".
    EXPECT_EQ(secondClass, "Beta" + std::to_string(firstNumber + 1));
}

TEST_F(PluginChannelTest, CommandReachesPluginAndItsAnswerComesBack)
{
    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    int handled = 0;
    // The handler captures handled by reference, so the assignment between the two sends changes
    // its answer from 0 to 1 without installing a new handler.
    plugin->onCommand = [&](const RecordingProtocolPlugin::Command&) { return handled; };

    EXPECT_EQ(plugin->SendCommand(u"Ping", 3, 4), 0);
    handled = 1;
    EXPECT_EQ(plugin->SendCommand(u"Ping", 5, 6), 1);
    ASSERT_EQ(plugin->commands.size(), 2u);
    EXPECT_EQ(plugin->commands[0].name, u"Ping");
    EXPECT_EQ(plugin->commands[0].value, 3u);
    EXPECT_EQ(plugin->commands[0].data, 4u);
    EXPECT_EQ(plugin->commands[1].value, 5u);
    EXPECT_EQ(CountLiveHostCommandRecords(), m_liveRecords);
}

// Covers the two ways a record can arrive without a plug-in running it: no sender given, or a
// window no longer mapped to a plug-in. Whoever receives the record must free it in both.
TEST_F(PluginChannelTest, RecordsReachingAProgramPluginWindowAreFreedThereOnce)
{
    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    const HWND window = plugin->GetWindow();
    const auto sender = reinterpret_cast<WPARAM>(kHostSenderName);
    const struct
    {
        const char* what;
        WPARAM sender;
        bool unmapped;
    } cases[] = {
        {"without sender", 0, false},
        {"to a window taken out of the map", sender, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fresh = MakeInProgramPlugin(u"Other");
        // The handle is read before the window is destroyed, so the sends below go to the old
        // handle.
        const HWND target = c.unmapped ? fresh->GetWindow() : window;
        if (c.unmapped)
            fresh->DestroyPluginWindow();
        // The live count rises by one here and must be back at m_liveRecords after the send.
        // Ownership passes with the message, so the test must not use or free the record
        // afterwards.
        PluginCommandRecord* record = NewHostCommandRecord(u"Ping", 1, 2);
        EXPECT_EQ(platform::SendMessage(target, WM_PLUGIN_COMMAND, c.sender,
                                        reinterpret_cast<LPARAM>(record)),
                  0);
        EXPECT_EQ(CountLiveHostCommandRecords(), m_liveRecords);
        // The host's own sends to such a window free the record exactly once as well.
        EXPECT_EQ(SendHostCommand(target, u"Ping", 1, 2), c.unmapped ? 0 : 1);
        EXPECT_EQ(CountLiveHostCommandRecords(), m_liveRecords);
    }
    // In the first case the raw send has no sender and is not recorded, then SendHostCommand adds
    // one command. The second case targets the window of fresh, so this plug-in stays at one.
    EXPECT_EQ(plugin->commands.size(), 1u); // only the host's send with a sender
}

TEST_F(PluginChannelTest, PluginWithoutWindowOrCommandNameIsSentNothing)
{
    ProtocolPlugin bare; // never set up: no window
    LogCapture log;
    // Without a window the answer is 1, the same value a plug-in's handler returns for failure,
    // which the yes-or-no operations below turn into false. The empty log shows that these
    // failures are silent.
    EXPECT_EQ(bare.SendCommand(u"Ping", 0, 0), 1);
    EXPECT_FALSE(bare.Connect(nullptr, true));
    EXPECT_FALSE(bare.Disconnect());
    EXPECT_FALSE(bare.ImportRizerodList());
    EXPECT_FALSE(bare.SearchRizerods(nullptr, false));
    EXPECT_EQ(bare.GetIconIndex(5), 0);
    EXPECT_TRUE(log.Lines().empty());

    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    EXPECT_EQ(plugin->SendCommand(nullptr, 0, 0), 1);
    EXPECT_TRUE(plugin->commands.empty());
    EXPECT_EQ(CountLiveHostCommandRecords(), m_liveRecords);
}

TEST_F(PluginChannelTest, ProtocolOperationsSendTheirCommands)
{
    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    plugin->onCommand = [](const RecordingProtocolPlugin::Command& command) {
        // For this command, data is the address of a 32-bit integer that receives the result,
        // while the handler's return value only reports success. Asking for icon 2 stores 40 + 2,
        // hence the 42 expected below.
        if (command.name == u"GetIconIndex")
            *reinterpret_cast<std::int32_t*>(command.data) = 40 + static_cast<int>(command.value);
        return 0;
    };
    // Only the address matters: the handler does not read it, and the check below compares it with
    // the data of the Connect command. The cast pointer must not be dereferenced as ConnectParams.
    int params = 0;
    EXPECT_TRUE(plugin->Connect(reinterpret_cast<const ConnectParams*>(&params), true));
    EXPECT_TRUE(plugin->Disconnect());
    plugin->SetStatus(7, u"busy");
    EXPECT_TRUE(plugin->ProtocolPlugin::SendMessage(u"bob", u"hi"));
    plugin->AddNotify(u"ann");
    EXPECT_EQ(plugin->GetIconIndex(2), 42);

    ASSERT_EQ(plugin->commands.size(), 6u);
    EXPECT_EQ(plugin->commands[0].name, u"Connect");
    EXPECT_EQ(plugin->commands[0].value, 1u);
    EXPECT_EQ(plugin->commands[0].data, reinterpret_cast<std::uintptr_t>(&params));
    EXPECT_EQ(plugin->commands[1].name, u"Disconnect");
    EXPECT_EQ(plugin->commands[2].name, u"SetStatus");
    EXPECT_EQ(plugin->commands[2].value, 7u);
    EXPECT_EQ(plugin->commands[3].name, u"SendMessage");
    EXPECT_EQ(plugin->commands[4].name, u"AddNotify");
    EXPECT_EQ(plugin->commands[5].name, u"GetIconIndex");
}

TEST_F(PluginChannelTest, SendMessageWithoutRecipientOrTextIsLoggedAndNotSent)
{
    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    LogCapture log;
    EXPECT_FALSE(plugin->ProtocolPlugin::SendMessage(u"", u"hello"));
    EXPECT_FALSE(plugin->ProtocolPlugin::SendMessage(u"bob", nullptr));
    // Installed only now because the first two messages are refused before any command is sent.
    // The third reaches the plug-in, whose answer of 1 counts as failure and gives the same log
    // line. A null text is logged as an empty one, giving "(bob:)".
    plugin->onCommand = [](const RecordingProtocolPlugin::Command&) { return 1; };
    EXPECT_FALSE(plugin->ProtocolPlugin::SendMessage(u"bob", u"hi"));
    EXPECT_EQ(log.Count("Failed to send message (:hello)"), 1);
    EXPECT_EQ(log.Count("Failed to send message (bob:)"), 1);
    EXPECT_EQ(log.Count("Failed to send message (bob:hi)"), 1);
    EXPECT_EQ(plugin->commands.size(), 1u); // only the one with both texts
}

TEST_F(PluginChannelTest, GetIconIndexOfAPluginThatDoesNotAnswerIsZero)
{
    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    EXPECT_EQ(plugin->GetIconIndex(5), 0);
    // Tells this 0 apart from the 0 of a plug-in without a window: here the command was delivered,
    // but the test installs no handler to write an index.
    EXPECT_EQ(plugin->commands.size(), 1u);
}

TEST_F(PluginChannelTest, CallOfAMissingServiceAnswersMissing)
{
    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    // A call that reaches the host but finds no service answers kServiceMissing. One that cannot
    // be made at all, for want of a name or a host window, answers 1.
    EXPECT_EQ(plugin->CallHost(u"No/Such/Service", 0, 0), static_cast<int>(kServiceMissing));
    EXPECT_EQ(plugin->CallHost(nullptr, 0, 0), 1);
    plugin->CPlugin::SetHostWindow(nullptr);
    EXPECT_EQ(plugin->CallHost(u"PluginLog", 0, 0), 1);
}

TEST_F(PluginChannelTest, HostCallsFromAnyThreadRunOnTheMainThreadAsTheSender)
{
    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    RegisterRecordingService(u"Test/Record");
    // Starts at -1 to mean that the call has not returned yet; the service answers 0, so the two
    // cannot be confused.
    std::atomic<int> result{-1};
    std::thread worker([&] { result = plugin->CallHost(u"Test/Record", 11, 0); });
    // The main thread has to pump while the worker waits for its answer. Joining first would block
    // both: the worker waits for the service to run here, and this thread waits for the worker.
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return result.load() != -1; }, kGuardMs));
    worker.join();
    EXPECT_EQ(result.load(), 0);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, 11u);
    EXPECT_EQ(calls[0].sender, u"ZENTRAVO");
    EXPECT_TRUE(calls[0].onMainThread);
}

TEST_F(PluginChannelTest, PostedCommandsAreDrainedOnTheMainThread)
{
    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    std::thread worker([&] {
        EXPECT_TRUE(PostPluginCommand(plugin->GetWindow(), u"Status", 1, 0));
        EXPECT_TRUE(PostPluginCommand(plugin->GetWindow(), u"Status", 2, 0));
    });
    // Joining before any pumping is possible because a post returns without waiting for the
    // handler. Both commands are then still queued and must come out in the order they were
    // posted.
    worker.join();
    EXPECT_TRUE(
        platform::PumpMessagesUntil([&] { return plugin->commands.size() == 2; }, kGuardMs));
    EXPECT_EQ(plugin->commands[0].value, 1u);
    EXPECT_EQ(plugin->commands[1].value, 2u);
    EXPECT_TRUE(plugin->commands[0].onMainThread);
    // Only windows that free what they receive are posted to.
    EXPECT_FALSE(PostPluginCommand(m_hostWindow->GetHwnd(), u"Status", 3, 0));
    EXPECT_EQ(CountLiveHostCommandRecords(), m_liveRecords);
}

// What a posted command carries is freed exactly once: by the plug-in's handler when one
// takes the command, else by the channel (the plug-in was removed, or the window's thread
// ended, before the command ran), never when the post itself failed.
std::atomic<int> g_releasedData{0};
void CountReleasedData(std::uintptr_t data)
{
    delete reinterpret_cast<int*>(data);
    // Atomic because a release may happen on a thread other than the test's, such as the window's
    // own thread as it ends.
    ++g_releasedData;
}

TEST_F(PluginChannelTest, WhatAPostedCommandCarriesIsFreedOnceWhateverBecomesOfIt)
{
    struct Case
    {
        const char* what;
        // Posts the command with the data and makes sure it was run or dropped; answers how
        // many times a handler was given the command.
        std::function<int(std::uintptr_t data)> post;
        int handled;
        // How often CountReleasedData must run. It is 0 when the handler took the data and deleted
        // it, 1 when the command was dropped, and 0 again when the post failed, since the caller
        // then still owns the data.
        int releasedByChannel;
    };
    const std::vector<Case> cases = {
        {"the plug-in takes it",
         [&](std::uintptr_t data) {
             auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
             plugin->onCommand = [](const RecordingProtocolPlugin::Command& command) {
                 delete reinterpret_cast<int*>(command.data);
                 return 0;
             };
             EXPECT_TRUE(
                 PostPluginCommand(plugin->GetWindow(), u"Status", 1, data, CountReleasedData));
             platform::PumpMessages();
             return static_cast<int>(plugin->commands.size());
         },
         1, 0},
        {"the plug-in was removed before it arrived",
         [&](std::uintptr_t data) {
             auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
             EXPECT_TRUE(
                 PostPluginCommand(plugin->GetWindow(), u"Status", 1, data, CountReleasedData));
             // The plug-in goes while its command is still queued, so the pump below finds no
             // handler for it. The 0 returned is fixed because the command list went with the
             // plug-in.
             plugin.reset();
             platform::PumpMessages();
             return 0;
         },
         0, 1},
        {"the window's thread ended before it ran",
         [&](std::uintptr_t data) {
             // Declared outside the thread so that the object outlives it and its commands can
             // still be counted. The window belongs to the thread that created it, which ends
             // without pumping, so the command cannot run.
             std::unique_ptr<RecordingProtocolPlugin> plugin;
             std::thread owner([&] {
                 plugin = MakeInProgramPlugin(u"ZENTRAVO");
                 EXPECT_TRUE(
                     PostPluginCommand(plugin->GetWindow(), u"Status", 1, data, CountReleasedData));
             });
             owner.join();
             const int handled = static_cast<int>(plugin->commands.size());
             plugin.reset();
             return handled;
         },
         0, 1},
        {"the post failed",
         [&](std::uintptr_t data) {
             EXPECT_FALSE(
                 PostPluginCommand(m_hostWindow->GetHwnd(), u"Status", 1, data, CountReleasedData));
             delete reinterpret_cast<int*>(data); // still the caller's
             return 0;
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_releasedData = 0;
        // Each case gets its own heap integer, so a leak or double delete is visible to an
        // allocation checker. The value 7 is not read.
        const int handled = c.post(reinterpret_cast<std::uintptr_t>(new int(7)));
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(g_releasedData.load(), c.releasedByChannel);
        EXPECT_EQ(CountLiveHostCommandRecords(), m_liveRecords);
    }
}

// A plug-in's handler may wait for a lock that a worker holds while the worker posts to the
// plug-in (the messenger gateway's session thread does so): the post must not wait for the
// handler, or neither ever goes on.
TEST_F(PluginChannelTest, APostFromAWorkerTheHandlerWaitsForDoesNotWaitForTheHandler)
{
    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    std::mutex session;
    std::atomic<bool> workerHoldsSession{false};
    std::atomic<bool> posted{false};
    // A plain bool is enough, since both the handler and the checks run on the main thread; the
    // flags the worker writes are atomic.
    bool handlerGotSession = false;
    std::thread worker;
    plugin->onCommand = [&](const RecordingProtocolPlugin::Command& command) {
        // The worker's own post, with value 2, comes through this same handler. It must return at
        // once: assigning to worker again while it is still joinable would end the process.
        if (command.value != 1)
            return 0;
        worker = std::thread([&] {
            std::lock_guard lock(session);
            workerHoldsSession = true;
            posted = PostPluginCommand(plugin->GetWindow(), u"Status", 2, 0);
        });
        // Makes sure the worker owns the lock before the handler tries for it. Otherwise the
        // handler could take it first and the test would pass without any contention.
        while (!workerHoldsSession)
            std::this_thread::yield();
        // Bounded only so that the fault fails the test instead of hanging it. Polled with
        // try_lock: ThreadSanitizer does not follow a timed lock and reports its unlock.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        // Succeeds once the worker's post returns and its lock_guard releases session. If the post
        // waited for this handler, the lock would stay held until giveUp and handlerGotSession
        // would remain false.
        while (!(handlerGotSession = session.try_lock()) &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (handlerGotSession)
            session.unlock();
        return 0;
    };
    ASSERT_TRUE(PostPluginCommand(plugin->GetWindow(), u"Status", 1, 0));
    EXPECT_TRUE(
        platform::PumpMessagesUntil([&] { return plugin->commands.size() == 2; }, kGuardMs));
    // The worker exists only if the first command was handled; joining a thread that was never
    // started would throw. Joining also makes sure that posted has its final value before it is
    // checked.
    if (worker.joinable())
        worker.join();
    EXPECT_TRUE(handlerGotSession);
    EXPECT_TRUE(posted.load());
    ASSERT_EQ(plugin->commands.size(), 2u);
    EXPECT_EQ(plugin->commands[1].value, 2u);
    EXPECT_EQ(CountLiveHostCommandRecords(), m_liveRecords);
}

TEST_F(PluginChannelTest, PostedStatusIsRunByItsServiceWhichFreesIt)
{
    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    std::vector<int> states;
    std::u16string sender;
    ScopedServiceBody body(u"AsyncSetProtocolStatus",
                           [&](WPARAM, LPARAM data, LPARAM extra) -> platform::LRESULT {
                               auto* status = reinterpret_cast<ProtocolStatusRecord*>(data);
                               states.push_back(status->state);
                               sender = reinterpret_cast<const char16_t*>(extra);
                               // Matches the std::malloc in the worker below. The protocol name in
                               // the record is a literal, so only the record itself is freed.
                               std::free(status);
                               return 0;
                           });
    std::thread worker([&] {
        auto* status =
            static_cast<ProtocolStatusRecord*>(std::malloc(sizeof(ProtocolStatusRecord)));
        *status = ProtocolStatusRecord{sizeof(ProtocolStatusRecord), u"ZENTRAVO", 4};
        // The 0 only says that the status was posted, since the service runs later, when the main
        // thread pumps. From here on the record belongs to the service and the worker must not
        // touch it.
        EXPECT_EQ(plugin->AsyncSetProtocolStatus(status), 0);
    });
    worker.join();
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return !states.empty(); }, kGuardMs));
    EXPECT_EQ(states, std::vector<int>{4});
    EXPECT_EQ(sender, u"ZENTRAVO");
}

TEST_F(PluginChannelTest, ImageListUpdateIsPostedToTheHostWindow)
{
    auto plugin = MakeInProgramPlugin(u"proxyim_7_Jabber");
    std::vector<std::u16string> seen;
    ScopedServiceBody body(u"AsyncUpdateProtocolPluginImageList",
                           [&](WPARAM, LPARAM data, LPARAM extra) -> platform::LRESULT {
                               auto* registration = reinterpret_cast<ProtocolRegistration*>(data);
                               seen.push_back(reinterpret_cast<const char16_t*>(extra));
                               seen.push_back(registration->protocol);
                               seen.push_back(registration->handler);
                               seen.push_back(registration->bitmap == 0x1234 ? u"bitmap" : u"?");
                               std::free(registration);
                               return 0;
                           });
    plugin->AsyncUpdateImageList(0x1234); // no host window yet: nothing happens
    // Sets the window of the Plugin part, which the in-program set-up does not fill in; the next
    // call is the first that has somewhere to post to.
    plugin->Plugin::SetHostWindow(m_hostWindow->GetHwnd());
    plugin->AsyncUpdateImageList(0x1234);
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return !seen.empty(); }, kGuardMs));
    // Drains whatever is left, so that a post from the first call would show up too: seen would
    // then hold eight entries instead of four.
    platform::PumpMessages();
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"proxyim_7_Jabber", u"proxyim_7_Jabber",
                                                 u"ProtocolHandler", u"bitmap"}));
}

TEST_F(PluginChannelTest, CopyDataIsTakenOnlyFromTheHostWindow)
{
    auto plugin = MakeInProgramPlugin(u"ZENTRAVO");
    const char payload[] = "command line";
    platform::COPYDATASTRUCT copy{1, sizeof payload, payload};
    // The sender's window travels in the WPARAM. With 0 there the message is refused with 0 and
    // the plug-in is not shown the data; the same structure with the host's window is answered
    // with 1.
    EXPECT_EQ(platform::SendMessage(plugin->GetWindow(), platform::WM_COPYDATA, 0,
                                    reinterpret_cast<LPARAM>(&copy)),
              0);
    EXPECT_EQ(plugin->copyData, nullptr);
    EXPECT_EQ(platform::SendMessage(plugin->GetWindow(), platform::WM_COPYDATA,
                                    reinterpret_cast<WPARAM>(m_hostWindow->GetHwnd()),
                                    reinterpret_cast<LPARAM>(&copy)),
              1);
    // Compares addresses, not text: the plug-in was handed the sender's own buffer, which is valid
    // only while the sender keeps it.
    EXPECT_EQ(plugin->copyData, payload);
}

TEST_F(PluginChannelTest, HostAnswersTheServiceResultAndFreesPostedCallsEvenWhileClosing)
{
    RegisterRecordingService(u"Test/Record");
    // The record lives on the stack, so a synchronous call must leave it to the caller; only
    // posted calls hand theirs over. The same record gives two answers: missing when a sender is
    // named, refused when none is.
    PluginCommandRecord onStack{sizeof(PluginCommandRecord), u"No/Such/Service", 0, 0};
    EXPECT_EQ(OnHostCall(reinterpret_cast<WPARAM>(u"Someone"), reinterpret_cast<LPARAM>(&onStack)),
              kServiceMissing);
    EXPECT_EQ(OnHostCall(0, reinterpret_cast<LPARAM>(&onStack)), kHostCallRefused);

    // A posted call: record, its name and the sender's copy are the host's to free (an
    // allocation checker reports it when they are not).
    auto post = [](std::uintptr_t value) {
        auto* record = static_cast<PluginCommandRecord*>(std::malloc(sizeof(PluginCommandRecord)));
        *record = PluginCommandRecord{sizeof(PluginCommandRecord),
                                      DuplicatePluginText(u"Test/Record"), value, 0};
        // Both the sender's name and the service name are separate copies because the receiver
        // frees them along with the record; passing literals here would make it free memory that
        // was not allocated.
        return OnHostCallAsync(reinterpret_cast<WPARAM>(DuplicatePluginText(u"Poster")),
                               reinterpret_cast<LPARAM>(record));
    };
    EXPECT_EQ(post(1), 1);
    SetServiceRegistryClosing();
    // Still answers 1, as before closing, so this result means the record was taken over and not
    // that the service ran. Only the list of calls below tells the two apart.
    EXPECT_EQ(post(2), 1);
    // While closing nothing runs, and a synchronous caller is told so.
    PluginCommandRecord sent{sizeof(PluginCommandRecord), u"Test/Record", 3, 0};
    EXPECT_EQ(OnHostCall(reinterpret_cast<WPARAM>(u"Someone"), reinterpret_cast<LPARAM>(&sent)),
              kHostCallRefused);
    // No messages are pumped in this test, so the one recorded call ran inside OnHostCallAsync
    // itself. Values 2 and 3 came after closing and left no entry.
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, 1u);
    EXPECT_EQ(calls[0].sender, u"Poster");
}
