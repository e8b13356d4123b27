#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vexlo::platform {

inline constexpr std::uint32_t INFINITE = 0xFFFFFFFF;

// A manual- or auto-reset event. Set wakes every waiter of a manual-reset event and exactly
// one waiter of an auto-reset event (which then resets itself).
class Event final
{
public:
    explicit Event(bool manualReset = true, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was (or became) signalled within timeoutMs; INFINITE waits for ever.
    bool Wait(std::uint32_t timeoutMs = INFINITE);
    bool IsSet() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    const bool m_manualReset;
    bool m_set; // guarded by m_mutex
};

} // namespace vexlo::platform
