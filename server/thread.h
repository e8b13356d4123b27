#pragma once

// A worker thread with a stop event. A derived class gives the body (Run); the body polls
// the stop event and returns when it is signalled. Sessions, the updater launcher and the
// incoming-call beeper are threads of this kind.

#include "platform/win/event.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vexlo {

class Thread
{
public:
    Thread();
    // The owner stops the thread (Stop(true)) before destroying the object; a thread still
    // running here is waited for, so the body never outlives its object.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the body on a new thread. The thread waits at a gate until its handle is
    // stored (the "created suspended, then resumed" start), so the body may call Stop or
    // delete the object. Nothing happens when the thread cannot be created: false then (an
    // auto-delete object is still the caller's to free), else true.
    bool Start();

    // Tests: while set, every Start fails as when the system cannot create another thread.
    static void SetThreadCreationFailsForTest(bool fails);

    // When a thread runs: signals the stop event and, with wait, waits until the body has
    // returned. Waiting is skipped when called on the thread itself (it would never end) and
    // for auto-delete threads (the object may be gone by then). When no thread runs, a
    // finished thread left over is joined. Always true.
    bool Stop(bool wait);

    // True from Start until the body has returned.
    bool IsRunning() const { return m_running; }
    // The stop event is signalled: the body is asked to return (any thread).
    bool IsStopRequested() const { return m_stopEvent.IsSet(); }
    // True while the thread is created but not resumed, and again after it has ended.
    bool IsSuspended() const { return m_suspended; }
    // The thread procedure deletes the object when the body returns; set before Start.
    void SetAutoDelete(bool autoDelete) { m_autoDelete = autoDelete; }
    bool IsCurrentThread() const;

protected:
    // The thread body; runs on the worker thread.
    virtual void Run() = 0;
    // Called by Stop right after the stop event is signalled, for a body that blocks on
    // something besides the event (a session waits in poll).
    virtual void OnStopSignalled() {}

    // Manual-reset; signalled to ask the body to stop, reset when the body has returned.
    platform::Event m_stopEvent{true, false};
    // The object's lock; in Session it guards the send buffer, the socket and the goodbye.
    mutable std::recursive_mutex m_lock;

private:
    void ThreadProc();
    void JoinLeftover();

    std::mutex m_threadMutex; // guards m_thread (the handle)
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId;
    platform::Event m_resume{true, false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_suspended{true};
    std::atomic<bool> m_autoDelete{false};
};

} // namespace vexlo
