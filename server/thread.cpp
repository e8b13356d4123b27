#include "server/thread.h"

#include <system_error>

namespace vexlo {

Thread::Thread() = default;

Thread::~Thread()
{
    // A running body would touch a destroyed object: wait for it as a last resort.
    if (!m_autoDelete && !IsCurrentThread())
        Stop(true);
    std::lock_guard guard(m_threadMutex);
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

bool Thread::IsCurrentThread() const
{
    return m_running && std::this_thread::get_id() == m_threadId;
}

void Thread::JoinLeftover()
{
    std::lock_guard guard(m_threadMutex);
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

namespace {

std::atomic<bool> g_creationFails{false};

} // namespace

void Thread::SetThreadCreationFailsForTest(bool fails)
{
    g_creationFails = fails;
}

bool Thread::Start()
{
    if (m_running)
        return true;
    JoinLeftover();
    // A stop request that reached the previous thread after its body had returned must not
    // end the next one at once.
    m_stopEvent.Reset();
    std::lock_guard guard(m_threadMutex);
    m_resume.Reset();
    m_suspended = true;
    m_running = true;
    try {
        if (g_creationFails)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        m_thread = std::thread([this] { ThreadProc(); });
    } catch (const std::system_error&) {
        m_running = false;
        return false;
    }
    m_threadId = m_thread.get_id();
    if (m_autoDelete)
        m_thread.detach();
    m_suspended = false;
    m_resume.Set();
    return true;
}

bool Thread::Stop(bool wait)
{
    if (m_running) {
        // Start opens the gate before it returns, so a running thread is never held there.
        m_stopEvent.Set();
        OnStopSignalled();
        if (wait && !m_autoDelete && !IsCurrentThread())
            JoinLeftover();
        return true;
    }
    if (!m_autoDelete)
        JoinLeftover();
    m_suspended = true;
    return true;
}

void Thread::ThreadProc()
{
    m_resume.Wait();
    Run();
    m_stopEvent.Reset();
    m_suspended = true;
    const bool autoDelete = m_autoDelete;
    m_running = false;
    if (autoDelete)
        delete this;
}

} // namespace vexlo
