/*
 * Gives threads windows, messages, timers and sends in the style of Win32. A thread gets a
 * ThreadQueue on first use, and a window is a record bound to the queue of the thread that created
 * it. Posts and timers wait there until the owner pumps; a send from another thread waits in the
 * owner's queue while the sender blocks on its own. Procedures for the main thread sit in a
 * separate global list and are announced with WM_NULL. Window procedures and callbacks run with no
 * lock held, since they may call back into these functions.
 */
#include "platform/win/message.h"

#include "platform/log/log.h"
#include "platform/win/event.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace vexlo::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct ThreadQueue;

// A send waiting for the owner thread of its window. `done` and `result` are guarded by the
// sender's queue mutex, because the sender waits on its own queue (it must keep running
// sends addressed to itself while it waits).
struct SentMessage
{
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    // Shared, so that the answer can still be stored and signalled when the sender has timed out
    // and its thread has ended.
    std::shared_ptr<ThreadQueue> sender;
    // Keeps alive what the parameters may point to until the send is completed, even past the
    // sender's time-out.
    std::shared_ptr<void> keepAlive;
    LRESULT result = 0;
    bool done = false;
    bool refused = false; // answered by the owner's refusal, never run
};

struct Timer
{
    HWND hwnd;
    UINT_PTR id;
    UINT intervalMs;
    TIMERPROC proc;
    Clock::time_point due;
};

// A posted message, with what frees its record when the message is dropped unrun.
struct Posted
{
    MSG msg;
    std::function<void()> dropped;
};

// Runs the drop callbacks of messages that were taken out unrun (outside the queue's lock:
// a callback may post again).
void RunDropped(std::vector<std::function<void()>>& dropped)
{
    for (auto& callback : dropped)
        if (callback)
            callback();
    dropped.clear();
}

struct ThreadQueue
{
    DWORD threadId = 0;
    std::mutex mutex; // guards everything below but wakeFd
    std::condition_variable cond;
    std::deque<Posted> posted;
    std::deque<std::shared_ptr<SentMessage>> sends;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    // Set: sends from other threads are answered with it instead of waiting.
    std::shared_ptr<const SendRefusal> refusal;
    // Stays -1 until GetQueueWakeFd opens it. Atomic because AcknowledgeQueueWakeFd reads it
    // without the mutex.
    std::atomic<int> wakeFd{-1};

    // Called with `mutex` held.
    void Wake()
    {
        // The condition wakes a thread blocked in GetMessage or a send; the descriptor wakes one
        // that sleeps in an outside event loop.
        cond.notify_all();
        int fd = wakeFd.load();
        if (fd >= 0) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
        }
    }

    // Needs the mutex held. Only timers already due count as work; for the others WaitForWork
    // sleeps until NextDue.
    bool HasWork(Clock::time_point now) const
    {
        if (!sends.empty() || !posted.empty() || quit)
            return true;
        return std::any_of(timers.begin(), timers.end(),
                           [now](const Timer& t) { return t.due <= now; });
    }

    std::optional<Clock::time_point> NextDue() const
    {
        std::optional<Clock::time_point> next;
        for (const auto& t : timers)
            if (!next || t.due < *next)
                next = t.due;
        return next;
    }
};

// The owner, queue and class name are fixed at creation and read without a lock; proc, title and
// userData may change and need g_windowsMutex. The queue is held weakly, so a window does not keep
// an ended thread's queue alive.
struct Window
{
    DWORD ownerThread;
    std::weak_ptr<ThreadQueue> queue;
    WNDPROC proc;
    std::string className;
    std::string title;
    LPARAM userData = 0;
};

// Thread ids start at 1, which leaves 0 to mean "none yet" in t_threadId and g_mainThreadId.
std::atomic<DWORD> g_nextThreadId{1};
std::atomic<DWORD> g_mainThreadId{0};

std::mutex g_queuesMutex; // guards g_queues
std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> g_queues;

std::mutex g_windowsMutex; // guards g_windows, g_classes and g_nextWindowId
// Shared pointers, so that a window destroyed inside its own procedure lives until that call
// returns.
std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> g_windows;
std::unordered_map<std::string, WNDPROC> g_classes;
// Only counts up, so a stale handle finds nothing instead of a newer window.
std::uintptr_t g_nextWindowId = 0x10000;

std::atomic<UINT_PTR> g_nextThreadTimerId{0x7000};

// Shared by the waiting thread and the main thread. The result is written before done is set and
// read only after the wait, so it needs no lock of its own.
struct Procedure
{
    std::function<LRESULT()> fn;
    Event done{true, false};
    LRESULT result = 0;
};

std::mutex g_procMutex; // guards g_procedures and g_proceduresCancelled
std::deque<std::shared_ptr<Procedure>> g_procedures;
bool g_proceduresCancelled = false;

std::uintptr_t WindowId(HWND hwnd)
{
    return reinterpret_cast<std::uintptr_t>(hwnd);
}

// A handle is just the map key cast to HWND and must not be dereferenced.
HWND HandleOf(std::uintptr_t id)
{
    return reinterpret_cast<HWND>(id);
}

std::shared_ptr<Window> FindWindow(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    std::lock_guard lock(g_windowsMutex);
    auto it = g_windows.find(WindowId(hwnd));
    return it == g_windows.end() ? nullptr : it->second;
}

// The answer is written under the sender's own mutex, the one it holds while testing done, so the
// wake-up cannot be missed. keepAlive is released on the thread that completes the send.
void CompleteSend(SentMessage& send, LRESULT result, bool refused = false)
{
    auto& q = *send.sender;
    {
        std::lock_guard lock(q.mutex);
        send.result = result;
        send.done = true;
        send.refused = refused;
    }
    q.cond.notify_all();
    send.keepAlive.reset();
}

// Windows of an ended thread vanish without WM_DESTROY, as the thread that would run it is
// gone.
void ForgetThreadWindows(DWORD threadId)
{
    std::lock_guard lock(g_windowsMutex);
    std::erase_if(g_windows,
                  [threadId](const auto& entry) { return entry.second->ownerThread == threadId; });
}

// Owns the calling thread's queue; when the thread ends, its windows go with it and senders
// still waiting for it are released with 0.
struct QueueHolder
{
    std::shared_ptr<ThreadQueue> queue;

    // The order matters. The windows go first, so lookups fail; alive is cleared under the lock,
    // which turns away a sender that already holds the queue; the drop callbacks and waiting
    // senders are then served without the lock.
    ~QueueHolder()
    {
        if (!queue)
            return;
        ForgetThreadWindows(queue->threadId);
        std::deque<std::shared_ptr<SentMessage>> pending;
        std::vector<std::function<void()>> dropped;
        {
            std::lock_guard lock(queue->mutex);
            queue->alive = false;
            pending.swap(queue->sends);
            for (Posted& posted : queue->posted)
                dropped.push_back(std::move(posted.dropped));
            queue->posted.clear();
            queue->timers.clear();
        }
        RunDropped(dropped);
        for (auto& s : pending)
            CompleteSend(*s, 0);
        {
            std::lock_guard lock(g_queuesMutex);
            g_queues.erase(queue->threadId);
        }
        // Posts, sends and timers test alive before they wake the queue, so none of them writes to
        // the descriptor once it is closed.
        int fd = queue->wakeFd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }
};

thread_local DWORD t_threadId = 0;
thread_local QueueHolder t_queue;

// Makes and registers the queue on first use. A thread that has not come through here cannot be
// reached by PostThreadMessage.
ThreadQueue& CurrentQueue()
{
    if (!t_queue.queue) {
        auto q = std::make_shared<ThreadQueue>();
        q->threadId = GetCurrentThreadId();
        {
            std::lock_guard lock(g_queuesMutex);
            g_queues[q->threadId] = q;
        }
        t_queue.queue = std::move(q);
    }
    return *t_queue.queue;
}

std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId)
{
    std::lock_guard lock(g_queuesMutex);
    auto it = g_queues.find(threadId);
    return it == g_queues.end() ? nullptr : it->second.lock();
}

// The procedure is copied under the lock and called without it, so it may replace itself or
// destroy its window while the copy finishes the call.
LRESULT CallProc(const std::shared_ptr<Window>& w, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    WNDPROC proc;
    {
        std::lock_guard lock(g_windowsMutex);
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wp, lp) : DefWindowProc(hwnd, msg, wp, lp);
}

void RunSend(SentMessage& send)
{
    LRESULT result = 0;
    // A window destroyed since the send was queued answers 0, so the sender is still released.
    if (auto w = FindWindow(send.hwnd))
        result = CallProc(w, send.hwnd, send.msg, send.wParam, send.lParam);
    CompleteSend(send, result);
}

// Runs the sends waiting for the calling thread; the queue lock is not held while they run.
void RunIncomingSends(ThreadQueue& q)
{
    for (;;) {
        std::shared_ptr<SentMessage> send;
        {
            std::lock_guard lock(q.mutex);
            if (q.sends.empty())
                return;
            send = std::move(q.sends.front());
            q.sends.pop_front();
        }
        RunSend(*send);
    }
}

// Takes the next posted message, or the quit, or a due timer. Called with the lock held.
enum class Taken { None, Message, Quit };

// Posted messages go first, then the quit flag, then the timer that has been due longest. A timer
// therefore waits as long as posts keep coming.
Taken TakeNext(ThreadQueue& q, MSG* msg, bool removeQuit)
{
    while (!q.posted.empty()) {
        *msg = q.posted.front().msg;
        q.posted.pop_front();
        // Only a WM_QUIT without a window ends a loop; one posted to a window is delivered like
        // any other message.
        if (msg->message != WM_QUIT || msg->hwnd)
            return Taken::Message;
        if (removeQuit)
            return Taken::Quit;
        // Peeked, not retrieved: left where it was, it would stop every later pump at the
        // same place, and nothing posted after it would ever run.
        q.quit = true;
        q.quitCode = static_cast<int>(msg->wParam);
    }
    if (q.quit) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount()};
        if (removeQuit)
            q.quit = false;
        return Taken::Quit;
    }
    const auto now = Clock::now();
    Timer* due = nullptr;
    for (auto& t : q.timers)
        if (t.due <= now && (!due || t.due < due->due))
            due = &t;
    // The next expiry counts from now, not from the missed one. With an interval of 100, due at
    // 1000 and taken at 1350, the timer is next due at 1450, and the expiries at 1100, 1200 and
    // 1300 are skipped.
    if (due) {
        // One WM_TIMER per expiry at most: a late loop does not get a burst of them.
        due->due = now + std::chrono::milliseconds(due->intervalMs);
        *msg =
            MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), GetTickCount()};
        return Taken::Message;
    }
    return Taken::None;
}

// Waits until the queue has work or the deadline passes; sends are run as they arrive.
void WaitForWork(ThreadQueue& q, std::optional<Clock::time_point> deadline)
{
    // Work is tested under the same lock the wait releases, so a post that arrives after the
    // caller's last look is still noticed. Waiting sends count as work: this returns and leaves
    // them for the caller's loop to run.
    std::unique_lock lock(q.mutex);
    for (;;) {
        const auto now = Clock::now();
        if (q.HasWork(now) || (deadline && now >= *deadline))
            return;
        auto until = q.NextDue();
        // The nearer of the two wins: with a deadline in 10 ms and a timer due in 4, the thread
        // sleeps 4 ms and returns for the timer.
        if (deadline && (!until || *deadline < *until))
            until = deadline;
        if (until)
            q.cond.wait_until(lock, *until);
        else
            q.cond.wait(lock);
    }
}

HWND CreateWindowWithProc(WNDPROC proc, const std::string& className, const std::string& title)
{
    auto& q = CurrentQueue();
    auto w = std::make_shared<Window>();
    w->ownerThread = q.threadId;
    w->queue = t_queue.queue;
    w->proc = std::move(proc);
    w->className = className;
    w->title = title;
    HWND hwnd;
    {
        std::lock_guard lock(g_windowsMutex);
        hwnd = HandleOf(g_nextWindowId++);
        g_windows[WindowId(hwnd)] = w;
    }
    // The window is already in the map, so the procedure can use its handle during WM_CREATE. The
    // result is ignored and cannot stop the creation.
    CallProc(w, hwnd, WM_CREATE, 0, 0);
    return hwnd;
}

} // namespace

// --- threads -------------------------------------------------------------------------------

DWORD GetCurrentThreadId()
{
    if (t_threadId == 0)
        t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

void SetMainThread()
{
    // The queue must exist before the id is published, so that a thread that reads the id can post
    // to it at once.
    CurrentQueue();
    g_mainThreadId = GetCurrentThreadId();
    std::lock_guard lock(g_procMutex);
    g_proceduresCancelled = false;
}

bool IsMainThread()
{
    // False on every thread until SetMainThread has run, as no thread has the id 0.
    return g_mainThreadId.load() == GetCurrentThreadId();
}

DWORD GetMainThreadId()
{
    return g_mainThreadId.load();
}

// --- windows -------------------------------------------------------------------------------

bool RegisterWindowClass(const std::string& className, WNDPROC proc)
{
    if (className.empty())
        return false;
    std::lock_guard lock(g_windowsMutex);
    // emplace leaves an existing entry alone, so the first registration of a name stays and a
    // second returns false.
    return g_classes.emplace(className, std::move(proc)).second;
}

bool UnregisterWindowClass(const std::string& className)
{
    std::lock_guard lock(g_windowsMutex);
    // Windows of the class hold their own copy of the procedure and go on working.
    return g_classes.erase(className) > 0;
}

HWND CreateWindowOfClass(const std::string& className, const std::string& title)
{
    WNDPROC proc;
    {
        std::lock_guard lock(g_windowsMutex);
        auto it = g_classes.find(className);
        if (it == g_classes.end())
            return nullptr;
        proc = it->second;
    }
    return CreateWindowWithProc(std::move(proc), className, title);
}

HWND CreateMessageWindow(WNDPROC proc, const std::string& title)
{
    return CreateWindowWithProc(std::move(proc), "STATIC", title);
}

bool DestroyWindow(HWND hwnd)
{
    auto w = FindWindow(hwnd);
    // WM_DESTROY runs directly on the calling thread, so only the owner may destroy a window.
    if (!w || w->ownerThread != GetCurrentThreadId())
        return false;
    // The handle is still valid while the procedure runs. The queue is swept only afterwards,
    // which also catches what the procedure posted to its own window.
    CallProc(w, hwnd, WM_DESTROY, 0, 0);
    {
        std::lock_guard lock(g_windowsMutex);
        g_windows.erase(WindowId(hwnd));
    }
    std::vector<std::shared_ptr<SentMessage>> orphaned;
    std::vector<std::function<void()>> dropped;
    if (auto q = w->queue.lock()) {
        std::lock_guard lock(q->mutex);
        std::erase_if(q->posted, [hwnd, &dropped](Posted& posted) {
            if (posted.msg.hwnd != hwnd)
                return false;
            dropped.push_back(std::move(posted.dropped));
            return true;
        });
        std::erase_if(q->timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
        for (auto it = q->sends.begin(); it != q->sends.end();) {
            if ((*it)->hwnd == hwnd) {
                orphaned.push_back(std::move(*it));
                it = q->sends.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done after the queue's lock is released, because CompleteSend locks the sender's queue and
    // two queue locks must not be held at once.
    for (auto& s : orphaned)
        CompleteSend(*s, 0);
    RunDropped(dropped);
    return true;
}

bool IsWindow(HWND hwnd)
{
    return FindWindow(hwnd) != nullptr;
}

DWORD GetWindowThreadId(HWND hwnd)
{
    auto w = FindWindow(hwnd);
    return w ? w->ownerThread : 0;
}

std::string GetClassName(HWND hwnd)
{
    auto w = FindWindow(hwnd);
    return w ? w->className : std::string();
}

std::string GetWindowText(HWND hwnd)
{
    auto w = FindWindow(hwnd);
    if (!w)
        return {};
    std::lock_guard lock(g_windowsMutex);
    return w->title;
}

bool SetWindowText(HWND hwnd, const std::string& text)
{
    auto w = FindWindow(hwnd);
    if (!w)
        return false;
    std::lock_guard lock(g_windowsMutex);
    w->title = text;
    return true;
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc)
{
    auto w = FindWindow(hwnd);
    if (!w)
        return {};
    std::lock_guard lock(g_windowsMutex);
    // The swap leaves the former procedure in the parameter, and returning it lets the caller
    // forward messages to it.
    std::swap(w->proc, proc);
    return proc;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM)
{
    if (msg == WM_CLOSE)
        DestroyWindow(hwnd);
    return 0;
}

LPARAM GetWindowUserData(HWND hwnd)
{
    auto w = FindWindow(hwnd);
    if (!w)
        return 0;
    std::lock_guard lock(g_windowsMutex);
    return w->userData;
}

LPARAM SetWindowUserData(HWND hwnd, LPARAM value)
{
    auto w = FindWindow(hwnd);
    if (!w)
        return 0;
    std::lock_guard lock(g_windowsMutex);
    std::swap(w->userData, value);
    return value;
}

// --- messages ------------------------------------------------------------------------------

namespace {

// Queues a send to another thread's window and waits for it, running sends addressed to
// the calling thread meanwhile. False on time-out or when the owner is gone.
bool SendAcrossThreads(const std::shared_ptr<Window>& w, HWND hwnd, UINT msg, WPARAM wParam,
                       LPARAM lParam, std::optional<Clock::time_point> deadline, LRESULT* result,
                       std::shared_ptr<void> keepAlive)
{
    auto target = w->queue.lock();
    if (!target)
        return false;
    auto& self = CurrentQueue();
    auto send = std::make_shared<SentMessage>(
        SentMessage{hwnd, msg, wParam, lParam, t_queue.queue, std::move(keepAlive)});
    std::shared_ptr<const SendRefusal> refusal;
    {
        // alive and refusal are read under the lock that guards the sends. A send is thus either
        // queued in time for RefuseCrossThreadSends to sweep it up, or meets the refusal here.
        std::lock_guard lock(target->mutex);
        if (!target->alive)
            return false;
        refusal = target->refusal;
        if (!refusal) {
            target->sends.push_back(send);
            target->Wake();
        }
    }
    if (refusal) {
        if (result)
            *result = (*refusal)(msg);
        // The answer is filled in although the call reports false, so SendMessage still returns
        // what the refusal gave.
        return false;
    }
    for (;;) {
        std::shared_ptr<SentMessage> incoming;
        {
            std::unique_lock lock(self.mutex);
            for (;;) {
                // A send also ends here when its window is destroyed or its owner thread ends
                // while it waits: the result is then 0 and the return value true.
                if (send->done) {
                    if (result)
                        *result = send->result;
                    return !send->refused;
                }
                // When two threads send to each other at once, each runs the other's message here;
                // otherwise both would wait for ever. Posted messages are not touched meanwhile.
                if (!self.sends.empty()) {
                    incoming = std::move(self.sends.front());
                    self.sends.pop_front();
                    break;
                }
                if (!deadline) {
                    self.cond.wait(lock);
                } else if (self.cond.wait_until(lock, *deadline) == std::cv_status::timeout &&
                           !send->done && self.sends.empty()) {
                    // The send stays in the owner's queue and may still run later, which is why
                    // its record and keepAlive are shared and not on this stack.
                    return false;
                }
            }
        }
        RunSend(*incoming);
    }
}

} // namespace

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto w = FindWindow(hwnd);
    if (!w)
        return 0;
    if (w->ownerThread == GetCurrentThreadId())
        return CallProc(w, hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    SendAcrossThreads(w, hwnd, msg, wParam, lParam, std::nullopt, &result, nullptr);
    return result;
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                        LRESULT* result, std::shared_ptr<void> keepAlive)
{
    auto w = FindWindow(hwnd);
    if (!w)
        return false;
    // On the owner's own thread the procedure is called directly, so neither the time-out nor a
    // refusal applies.
    if (w->ownerThread == GetCurrentThreadId()) {
        LRESULT r = CallProc(w, hwnd, msg, wParam, lParam);
        if (result)
            *result = r;
        return true;
    }
    return SendAcrossThreads(w, hwnd, msg, wParam, lParam,
                             Clock::now() + std::chrono::milliseconds(timeoutMs), result,
                             std::move(keepAlive));
}

bool RefuseCrossThreadSends(DWORD threadId, SendRefusal refusal)
{
    auto q = QueueOfThread(threadId);
    if (!q)
        return false;
    // An empty refusal lifts an earlier one. Otherwise the function is called here for sends
    // already waiting and later on each sender's own thread, so it must cope with several threads.
    std::shared_ptr<const SendRefusal> shared =
        refusal ? std::make_shared<const SendRefusal>(std::move(refusal)) : nullptr;
    std::deque<std::shared_ptr<SentMessage>> waiting;
    {
        std::lock_guard lock(q->mutex);
        q->refusal = shared;
        if (shared)
            waiting.swap(q->sends);
    }
    for (auto& send : waiting)
        CompleteSend(*send, (*shared)(send->msg), true);
    return true;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return PostMessage(hwnd, msg, wParam, lParam, nullptr);
}

// The callback runs only for a message that was accepted and then discarded with its window or
// thread. When this returns false it is not called, and the caller still has to free the record.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::function<void()> dropped)
{
    auto w = FindWindow(hwnd);
    if (!w)
        return false;
    auto q = w->queue.lock();
    if (!q)
        return false;
    std::lock_guard lock(q->mutex);
    if (!q->alive)
        return false;
    q->posted.push_back(Posted{MSG{hwnd, msg, wParam, lParam, GetTickCount()}, std::move(dropped)});
    q->Wake();
    return true;
}

bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto q = QueueOfThread(threadId);
    if (!q)
        return false;
    std::lock_guard lock(q->mutex);
    if (!q->alive)
        return false;
    // No window is attached, so DispatchMessage has no procedure to call for it; WM_NULL on the
    // main thread still runs the queued procedures.
    q->posted.push_back(Posted{MSG{nullptr, msg, wParam, lParam, GetTickCount()}, nullptr});
    q->Wake();
    return true;
}

void PostQuitMessage(int exitCode)
{
    auto& q = CurrentQueue();
    std::lock_guard lock(q.mutex);
    // Only a flag is set: messages already posted are still handed out before GetMessage reports
    // the quit.
    q.quit = true;
    q.quitCode = exitCode;
    q.Wake();
}

bool GetMessage(MSG* msg)
{
    auto& q = CurrentQueue();
    for (;;) {
        // Sends go ahead of posts and timers because another thread is blocked on each of them.
        RunIncomingSends(q);
        {
            std::lock_guard lock(q.mutex);
            switch (TakeNext(q, msg, true)) {
            case Taken::Message:
                return true;
            case Taken::Quit:
                return false;
            case Taken::None:
                break;
            }
        }
        WaitForWork(q, std::nullopt);
    }
}

bool PeekMessage(MSG* msg)
{
    auto& q = CurrentQueue();
    RunIncomingSends(q);
    std::lock_guard lock(q.mutex);
    // A quit gives false just like an empty queue and stays set, which lets PumpMessages report it
    // afterwards.
    return TakeNext(q, msg, false) == Taken::Message;
}

LRESULT DispatchMessage(const MSG& msg)
{
    // Comes before the window lookup because the message may have been posted to the thread and
    // carry no window.
    if (msg.message == WM_NULL && IsMainThread())
        RunQueuedProcedures();
    // The timer's own procedure replaces the window's. Thread timers, which have no window, run
    // this way.
    if (msg.message == WM_TIMER && msg.lParam) {
        reinterpret_cast<TIMERPROC>(msg.lParam)(msg.hwnd, WM_TIMER, msg.wParam, msg.time);
        return 0;
    }
    auto w = FindWindow(msg.hwnd);
    if (!w)
        return 0;
    return CallProc(w, msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

int RunMessageLoop()
{
    MSG msg;
    while (GetMessage(&msg))
        DispatchMessage(msg);
    // GetMessage leaves the quit message in msg, with the exit code in wParam.
    return static_cast<int>(msg.wParam);
}

bool PumpMessages(int* exitCode)
{
    auto& q = CurrentQueue();
    MSG msg;
    // Only what is ready at the start: a handler that posts to itself must not keep the
    // pump (and the event loop that called it) busy for ever.
    std::size_t budget;
    {
        std::lock_guard lock(q.mutex);
        // With three posts and two timers at most five messages are dispatched; what their
        // handlers post beyond that waits for the next pump.
        budget = q.posted.size() + q.timers.size();
    }
    while (budget-- > 0 && PeekMessage(&msg))
        DispatchMessage(msg);
    // Needed for sends that arrive during the last dispatch, after PeekMessage last looked.
    RunIncomingSends(q);
    std::lock_guard lock(q.mutex);
    if (q.quit && exitCode)
        *exitCode = q.quitCode;
    return !q.quit;
}

bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    auto& q = CurrentQueue();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Pumping and testing come before the deadline check, so the condition is tried once even
        // with a time-out of 0.
        PumpMessages();
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        // Short slices so that a condition changed by another thread is seen soon.
        WaitForWork(q, std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
    }
}

int NextTimerDueMs()
{
    auto& q = CurrentQueue();
    std::lock_guard lock(q.mutex);
    auto next = q.NextDue();
    if (!next)
        return -1;
    // Rounded up: a timer due in a fraction of a millisecond, rounded down to 0, would have the
    // loop wake at once, find nothing due yet and ask again, spinning until it is.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    // A timer may be set up to 49 days ahead; cut to an int it would read as negative, which
    // means "no timer" to the loop that arms its wake-up from this. The loop asks again when
    // the longest wait it can arm has passed.
    return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, std::numeric_limits<int>::max()));
}

int GetQueueWakeFd()
{
    auto& q = CurrentQueue();
    std::lock_guard lock(q.mutex);
    int fd = q.wakeFd.load();
    if (fd < 0) {
        // Non-blocking, so that AcknowledgeQueueWakeFd returns at once when there is nothing to
        // read.
        fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0) {
            Log(LogLevel::Error, std::string("eventfd failed: ") + std::strerror(errno));
            return -1;
        }
        q.wakeFd = fd;
        // Work that arrived before anybody watched must not wait for the next post.
        if (q.HasWork(Clock::now()) || !q.timers.empty()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
        }
    }
    return fd;
}

void AcknowledgeQueueWakeFd()
{
    int fd = CurrentQueue().wakeFd.load();
    if (fd >= 0) {
        std::uint64_t value;
        // One read sets the counter back to zero, however many wakes it holds. Acknowledge before
        // pumping: a post that arrives in between then signals again, where a later read would
        // wipe its signal out.
        [[maybe_unused]] auto n = ::read(fd, &value, sizeof value);
    }
}

// --- timers --------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = FindWindow(hwnd);
        if (!w)
            return 0;
        q = w->queue.lock();
    } else {
        // A thread timer: it needs a procedure, and gets a fresh id.
        if (!proc)
            return 0;
        CurrentQueue();
        q = t_queue.queue;
        // The id passed in is ignored for a thread timer; the caller needs the returned one for
        // KillTimer.
        id = g_nextThreadTimerId.fetch_add(1);
    }
    if (!q)
        return 0;
    // An interval of 0 would leave the timer due again at the moment it is taken.
    const UINT interval = std::max<UINT>(elapseMs, 1);
    std::lock_guard lock(q->mutex);
    if (!q->alive)
        return 0;
    auto due = Clock::now() + std::chrono::milliseconds(interval);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // Setting the same window and id again replaces the timer and restarts its interval, so there
    // is no second one.
    if (it != q->timers.end())
        *it = Timer{hwnd, id, interval, proc, due};
    else
        q->timers.push_back(Timer{hwnd, id, interval, proc, due});
    q->Wake();
    // 0 stands for failure, so a window timer set with id 0 reports 1, though it is stored under
    // 0.
    return hwnd ? (id ? id : 1) : id;
}

bool KillTimer(HWND hwnd, UINT_PTR id)
{
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = FindWindow(hwnd);
        q = w ? w->queue.lock() : nullptr;
    } else {
        CurrentQueue();
        q = t_queue.queue;
    }
    if (!q)
        return false;
    std::lock_guard lock(q->mutex);
    auto removed =
        std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // A WM_TIMER already taken off is not recalled, as with Win32; pending ones are gone
    // because timers are only turned into messages when they are taken.
    return removed > 0;
}

// --- procedures on the main thread ----------------------------------------------------------

LRESULT RunOnMainThread(const std::function<LRESULT()>& fn, HWND wake)
{
    const DWORD main = g_mainThreadId.load();
    if (main == 0)
        return 0;
    // Queued from the main thread itself, the call would wait for ever. Run directly, an exception
    // reaches the caller, while RunQueuedProcedures catches it.
    if (main == GetCurrentThreadId())
        return fn();
    auto proc = std::make_shared<Procedure>();
    proc->fn = fn;
    {
        std::lock_guard lock(g_procMutex);
        // Tested under the lock that CancelQueuedProcedures holds to set it, so no procedure can
        // be added after the cancel and wait for a thread that will not run it.
        if (g_proceduresCancelled)
            return 0;
        g_procedures.push_back(proc);
    }
    // The wake window is tried first, and the main thread's queue only if there is none or its
    // post fails.
    if (!(wake && PostMessage(wake, WM_NULL, 0, 0)) && !PostThreadMessage(main, WM_NULL, 0, 0)) {
        // Nobody can run it: take it back unless the main thread already did.
        std::lock_guard lock(g_procMutex);
        auto it = std::find(g_procedures.begin(), g_procedures.end(), proc);
        if (it != g_procedures.end()) {
            g_procedures.erase(it);
            return 0;
        }
    }
    // Reached after a failed post only when the procedure has already left the list; whoever took
    // it, the main thread or the cancel, sets done.
    proc->done.Wait();
    return proc->result;
}

int RunQueuedProcedures()
{
    int count = 0;
    for (;;) {
        std::shared_ptr<Procedure> proc;
        {
            std::lock_guard lock(g_procMutex);
            if (g_procedures.empty())
                return count;
            proc = std::move(g_procedures.front());
            g_procedures.pop_front();
        }
        // An escaping exception would skip done.Set and leave the calling thread waiting, so it is
        // logged and answered with 0.
        try {
            proc->result = proc->fn();
        } catch (const std::exception& e) {
            Log(LogLevel::Error, std::string("Procedure on the main thread failed: ") + e.what());
            proc->result = 0;
        } catch (...) {
            Log(LogLevel::Error, "Procedure on the main thread failed");
            proc->result = 0;
        }
        proc->done.Set();
        ++count;
    }
}

void CancelQueuedProcedures()
{
    std::deque<std::shared_ptr<Procedure>> pending;
    {
        std::lock_guard lock(g_procMutex);
        // A procedure the main thread has already taken is no longer in the list and ends
        // normally. Later calls from other threads return 0 until SetMainThread clears the flag.
        g_proceduresCancelled = true;
        pending.swap(g_procedures);
    }
    for (auto& p : pending) {
        p->result = 0;
        p->done.Set();
    }
}

// --- time ----------------------------------------------------------------------------------

DWORD GetTickCount()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                  .count();
    // The cast keeps only what fits in a DWORD, so the count wraps; compare two ticks by their
    // difference, not by size.
    return static_cast<DWORD>(ms);
}

void Sleep(DWORD ms)
{
    // The queue is not served meanwhile, so a send from another thread to this one waits until the
    // sleep ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace vexlo::platform
