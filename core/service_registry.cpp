#include "core/service_registry.h"

#include "core/host_window.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vexlo {

namespace {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

struct ServiceEntry
{
    std::string name;
    std::uint32_t hash;
    ServiceFunction function;
};

struct EventEntry
{
    std::string name;
    std::uint32_t hash;
    std::vector<EventSubscriber> subscribers;
};

std::atomic<bool> g_closing{false};
std::atomic<HWND> g_window{nullptr};
std::atomic<platform::DWORD> g_mainThread{0};

// The service lock guards only look-ups and insertions; services run outside it.
std::recursive_mutex g_serviceLock;
std::vector<ServiceEntry> g_services; // sorted by hash, no hash twice; guarded by g_serviceLock

// The event lock stays held while subscribers run; re-entrant, so a subscriber may fire,
// subscribe or create events itself.
std::recursive_mutex g_eventLock;
std::vector<EventEntry> g_events; // in creation order; guarded by g_eventLock

std::mutex g_queueLock;
std::deque<ServerMessageJob*> g_queue; // guarded by g_queueLock
// What the queued jobs hold, as their queuers counted it; guarded by g_queueLock.
std::size_t g_queuedBytes = 0;
// Signalled when the main thread takes the jobs out and when a stop or the closing may end
// a wait for room; waited on under g_queueLock.
std::condition_variable g_room;
std::atomic<std::uint64_t> g_roomWaits{0};
// Frees a job that will never run; set with the handler by the server link.
std::atomic<ServerMessageJobDisposer> g_disposer{nullptr};

// Main thread only: a drain is running (a handler's nested message loop may deliver
// another WM_QUEUED_SERVER_MESSAGE), and a nested delivery asked it to look again.
bool g_draining = false;
bool g_drainAgain = false;

bool IsValidName(std::string_view name)
{
    return !name.empty() && name.size() <= kMaxServiceNameLength;
}

bool OnMainThread()
{
    return g_mainThread.load() == platform::GetCurrentThreadId();
}

// Under g_serviceLock: the first entry whose hash is not below `hash`.
std::vector<ServiceEntry>::iterator FindServiceInsertPos(std::uint32_t hash)
{
    return std::lower_bound(
        g_services.begin(), g_services.end(), hash,
        [](const ServiceEntry& entry, std::uint32_t value) { return entry.hash < value; });
}

// Under g_eventLock.
int FindEvent(std::uint32_t hash, std::string_view name)
{
    for (std::size_t i = 0; i < g_events.size(); ++i) {
        if (g_events[i].hash == hash && g_events[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

void DisposeJobs(std::deque<ServerMessageJob*>& jobs)
{
    if (const ServerMessageJobDisposer dispose = g_disposer.load()) {
        for (ServerMessageJob* job : jobs)
            dispose(job);
    }
    jobs.clear();
}

// Takes every queued job out; a connection thread waiting for room reads on.
std::deque<ServerMessageJob*> TakeQueuedJobs()
{
    std::deque<ServerMessageJob*> jobs;
    {
        std::lock_guard lock(g_queueLock);
        jobs.swap(g_queue);
        g_queuedBytes = 0;
    }
    g_room.notify_all();
    return jobs;
}

// Takes every queued job out and frees it.
void DisposeQueuedJobs()
{
    std::deque<ServerMessageJob*> jobs = TakeQueuedJobs();
    DisposeJobs(jobs);
}

// Runs every queued job on the main thread. The jobs are taken out under the queue's lock
// and run after it is released: a handler may wait a long time (a modal box) or wait for a
// connection thread itself (a join), and that thread must still be able to queue what it
// receives meanwhile, or it stops reading and answering the keep-alive.
void DrainServerMessages()
{
    if (g_draining) {
        // A handler's nested loop: running newer jobs now would put them before the rest of
        // the current batch. The running drain takes them when its batch is done.
        g_drainAgain = true;
        return;
    }
    g_draining = true;
    struct Finish
    {
        ~Finish() { g_draining = false; }
    } finish;
    do {
        g_drainAgain = false;
        std::deque<ServerMessageJob*> jobs = TakeQueuedJobs();
        while (!jobs.empty() && !g_closing) {
            ServerMessageJob* job = jobs.front();
            jobs.pop_front();
            // The handler frees the job it runs; one that nobody handles is freed here.
            if (InvokeService("System/HandleMessage", 0, reinterpret_cast<LPARAM>(job), 0) ==
                kServiceMissing) {
                std::deque<ServerMessageJob*> unhandled{job};
                DisposeJobs(unhandled);
            }
        }
        // Closing: what was not run never will be.
        DisposeJobs(jobs);
    } while (g_drainAgain && !g_closing);
}

LRESULT ServiceRegistryWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // WM_NULL only wakes the thread: the message layer runs the queued procedures when it
    // dispatches it.
    switch (msg) {
    case WM_QUEUED_SERVER_MESSAGE:
        if (!g_closing)
            DrainServerMessages();
        else
            DisposeQueuedJobs(); // never to run now
        return 0;
    case WM_FILE_UPLOADED:
        if (!g_closing)
            InvokeService("System/FileUploaded", wParam, lParam, 0);
        return 0;
    case WM_FILE_DOWNLOADED:
        if (!g_closing)
            InvokeService("System/FileDownloded", wParam, lParam, 0);
        return 0;
    default:
        return platform::DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// What a call from another thread that waits for the main thread gets once the program
// closes: a plug-in's host call is refused as the channel refuses it, anything else gets 0.
LRESULT ClosingAnswer(UINT message)
{
    return message == WM_PLUGIN_COMMAND ? kHostCallRefused : 0;
}

} // namespace

std::uint32_t NameHash(std::string_view name)
{
    std::uint32_t hash = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const std::uint32_t byte = static_cast<unsigned char>(name[i]);
        const unsigned shift = static_cast<unsigned>((5 * i) % 32);
        hash ^= shift == 0 ? byte : (byte << shift) | (byte >> (32 - shift));
    }
    return hash;
}

int ServiceRegistryInit()
{
    // Jobs left from an earlier bus go with the handler that knew them.
    DisposeQueuedJobs();
    g_disposer = nullptr;
    platform::SetMainThread();
    g_mainThread = platform::GetCurrentThreadId();
    g_closing = false;
    platform::RefuseCrossThreadSends(g_mainThread, nullptr);
    {
        std::lock_guard lock(g_serviceLock);
        g_services.clear();
    }
    {
        std::lock_guard lock(g_eventLock);
        g_events.clear();
    }
    g_draining = false;
    g_drainAgain = false;
    if (HWND old = g_window.exchange(nullptr))
        platform::DestroyWindow(old);
    g_window = platform::CreateMessageWindow(ServiceRegistryWndProc);
    CreateNamedEvent("System/MissingService");
    return 1;
}

void ServiceRegistryShutdown()
{
    {
        std::lock_guard lock(g_eventLock);
        g_events.clear();
    }
    {
        std::lock_guard lock(g_serviceLock);
        g_services.clear();
    }
    if (HWND window = g_window.exchange(nullptr))
        platform::DestroyWindow(window);
    DisposeQueuedJobs();
    g_mainThread = 0;
}

void SetServiceRegistryClosing()
{
    g_closing = true;
    // Nobody takes queued jobs out any more: a connection thread waiting for room goes on.
    WakeServerMessageRoomWaiters();
    // From here on the main thread does not pump while it unloads the plug-ins, and a
    // plug-in's unload may join the very worker that waits for it: every caller waiting for
    // the main thread is answered now, and later ones at once.
    platform::CancelQueuedProcedures();
    if (const platform::DWORD main = g_mainThread.load())
        platform::RefuseCrossThreadSends(main, ClosingAnswer);
}

bool IsServiceRegistryClosing()
{
    return g_closing;
}

HWND GetServiceRegistryWindow()
{
    return g_window;
}

std::uint32_t RegisterService(std::u16string_view name, ServiceFunction function)
{
    if (g_closing || !name.data() || !function)
        return 0;
    std::string narrow = platform::NarrowToAnsi(name);
    if (!IsValidName(narrow))
        return 0;
    const std::uint32_t hash = NameHash(narrow);
    std::lock_guard lock(g_serviceLock);
    auto pos = FindServiceInsertPos(hash);
    // Look-ups go by hash: a second name of an equal hash could never be told apart.
    if (pos != g_services.end() && pos->hash == hash)
        return 0;
    g_services.insert(pos, ServiceEntry{std::move(narrow), hash, std::move(function)});
    return hash;
}

LRESULT InvokeService(const char* name, WPARAM wParam, LPARAM lParam, LPARAM extra)
{
    if (g_closing)
        return 0;
    if (!name)
        return kServiceMissing;
    const std::string_view wanted(name);
    const std::uint32_t hash = NameHash(wanted);
    ServiceFunction function;
    {
        std::lock_guard lock(g_serviceLock);
        auto pos = FindServiceInsertPos(hash);
        // The hash finds the entry; the name must match too, so a name that only shares a
        // registered service's hash does not run that service.
        if (pos == g_services.end() || pos->hash != hash || pos->name != wanted)
            return kServiceMissing;
        function = pos->function;
    }
    return function(wParam, lParam, extra);
}

LRESULT InvokeServiceOnMainThread(std::u16string_view name, LPARAM lParam, LPARAM extra)
{
    if (!name.data())
        return kServiceMissing;
    if (g_closing)
        return 0;
    const std::string narrow = platform::NarrowToAnsi(name);
    if (OnMainThread())
        return InvokeService(narrow.c_str(), 0, lParam, extra);
    // Waits without a time limit: the main thread must never wait for this thread.
    return platform::RunOnMainThread(
        [&]() -> LRESULT {
            return g_closing ? 0 : InvokeService(narrow.c_str(), 0, lParam, extra);
        },
        g_window);
}

int CreateNamedEvent(const char* name)
{
    if (g_closing || !name || !IsValidName(name))
        return 0;
    const std::uint32_t hash = NameHash(name);
    std::lock_guard lock(g_eventLock);
    if (FindEvent(hash, name) >= 0)
        return 0;
    g_events.push_back(EventEntry{name, hash, {}});
    return static_cast<int>(g_events.size());
}

int FindEventByName(const char* name)
{
    if (!name)
        return -1;
    std::lock_guard lock(g_eventLock);
    for (std::size_t i = 0; i < g_events.size(); ++i) {
        if (g_events[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

int SubscribeEvent(std::u16string_view name, EventSubscriber subscriber)
{
    if (g_closing || !name.data() || !subscriber)
        return 0;
    const std::string narrow = platform::NarrowToAnsi(name);
    std::lock_guard lock(g_eventLock);
    const int index = FindEventByName(narrow.c_str());
    if (index < 0)
        return 0;
    auto& subscribers = g_events[static_cast<std::size_t>(index)].subscribers;
    subscribers.push_back(std::move(subscriber));
    return static_cast<int>(subscribers.size()) | index << 16;
}

LRESULT FireEvent(int index, WPARAM wParam, LPARAM lParam)
{
    if (g_closing)
        return 0;
    std::lock_guard lock(g_eventLock);
    if (index < 0 || static_cast<std::size_t>(index) >= g_events.size() ||
        g_events[static_cast<std::size_t>(index)].name.empty())
        return -1;
    // Subscribers added during the round wait for the next one. Each is called through a
    // copy: a subscriber that subscribes may move the array under the running call.
    const std::size_t count = g_events[static_cast<std::size_t>(index)].subscribers.size();
    LRESULT result = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const EventSubscriber subscriber = g_events[static_cast<std::size_t>(index)].subscribers[i];
        result = subscriber(wParam, lParam);
        if (result == 0)
            break;
    }
    return result;
}

LRESULT FireEventOnMainThread(int handle, WPARAM wParam)
{
    if (g_closing)
        return 0;
    const int index = handle - 1;
    if (OnMainThread())
        return FireEvent(index, wParam, 0);
    return platform::RunOnMainThread(
        [index, wParam]() -> LRESULT { return g_closing ? 0 : FireEvent(index, wParam, 0); },
        g_window);
}

int QueueServerMessage(ServerMessageJob* job, std::size_t bytes)
{
    bool wasEmpty;
    {
        std::lock_guard lock(g_queueLock);
        wasEmpty = g_queue.empty();
        g_queue.push_back(job);
        g_queuedBytes += bytes;
    }
    if (wasEmpty) {
        if (HWND window = g_window.load())
            platform::PostMessage(window, WM_QUEUED_SERVER_MESSAGE, 0, 0);
    }
    return 1;
}

void ClearServerMessageQueue()
{
    DisposeQueuedJobs();
}

bool WaitForServerMessageRoom(const std::function<bool()>& stopRequested)
{
    std::unique_lock lock(g_queueLock);
    if (g_queuedBytes < kMaxQueuedServerMessageBytes)
        return true;
    // The main thread alone takes jobs out: it would wait for itself.
    if (OnMainThread())
        return false;
    g_roomWaits.fetch_add(1);
    g_room.wait(lock, [&] {
        return g_queuedBytes < kMaxQueuedServerMessageBytes || g_closing ||
               (stopRequested && stopRequested());
    });
    return g_queuedBytes < kMaxQueuedServerMessageBytes;
}

void WakeServerMessageRoomWaiters()
{
    // Through the lock: a waiter that has just found its stop not yet requested is waiting
    // by the time it is notified, so the notification is not lost.
    {
        std::lock_guard lock(g_queueLock);
    }
    g_room.notify_all();
}

std::size_t GetQueuedServerMessageBytes()
{
    std::lock_guard lock(g_queueLock);
    return g_queuedBytes;
}

std::uint64_t GetServerMessageRoomWaits()
{
    return g_roomWaits.load();
}

void SetServerMessageJobDisposer(ServerMessageJobDisposer disposer)
{
    g_disposer = disposer;
}

} // namespace vexlo
