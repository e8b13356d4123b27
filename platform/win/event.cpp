#include "platform/win/event.h"

#include <chrono>

namespace vexlo::platform {

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet)
{
}

void Event::Set()
{
    // Woken under the lock: a waiter that returns may destroy the event at once, and a wake
    // after the unlock would then reach a condition that no longer exists.
    std::lock_guard lock(m_mutex);
    m_set = true;
    if (m_manualReset)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void Event::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool Event::Wait(std::uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (timeoutMs == INFINITE)
        m_cond.wait(lock, [this] { return m_set; });
    else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; }))
        return false;
    if (!m_manualReset)
        m_set = false;
    return true;
}

bool Event::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

} // namespace vexlo::platform
