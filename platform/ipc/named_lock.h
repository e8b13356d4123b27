#pragma once

// A lock shared by every process of the user that names it the same: the stand-in for a
// named mutex. It is an flock()ed file in the runtime folder, so the kernel releases it when
// the holder unlocks, closes it or dies, and a crashed holder never blocks later starts.

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <string>

namespace vexlo::platform {

// The path in the runtime folder that stands for an IPC object's name: the name made safe
// as a file name (bytes other than letters, digits, '.', '-' and '_' are written as %XX, so
// different names never share a file) followed by `extension`. A long name keeps its head
// and a hash of the whole; with `maxPathLength` (a socket address holds 107 bytes) the name
// is shortened that way until the whole path fits. Empty when there is no runtime folder.
std::string RuntimePathForName(const std::string& name, const std::string& extension,
                               std::size_t maxPathLength = 0);

// Not owned at construction. One object is used by one thread at a time (like the lock
// object that holds a mutex); IsHeld may be asked from any thread. Two objects with the same
// name exclude each other even within one process.
class NamedLock final
{
public:
    explicit NamedLock(std::string name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Waits up to timeoutMs for the lock (INFINITE from platform/win/event.h waits for
    // ever). True when this object holds it; taking it again while held succeeds and one
    // Unlock releases it.
    bool Lock(std::uint32_t timeoutMs);
    // Takes the lock only when it is free now.
    bool TryLock();
    void Unlock();
    bool IsHeld() const { return m_held.load(); }

    const std::string& name() const { return m_name; }

private:
    bool OpenFile();
    bool TryLockOnce(bool* failedHard);

    const std::string m_name;
    int m_fd = -1;
    std::atomic<bool> m_held{false};
};

} // namespace vexlo::platform
