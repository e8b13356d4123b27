#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vexlo::test {

// Polls `done` (without running any event loop) until it holds; false when it did not
// within the guard, which only keeps a broken test from hanging.
inline bool WaitFor(const std::function<bool()>& done, int guardMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace vexlo::test
