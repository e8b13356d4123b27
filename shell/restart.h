#pragma once

// The program restarts itself: the ending instance holds the restart lock "ZENTRAVO_MUTEX"
// from the moment it starts its successor ("<program> --Restart") until it has ended; the
// successor waits for that lock before it goes on. Both waits are bounded: a predecessor
// that hangs costs the successor the time-out, logged, and the successor goes on.

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo {

inline constexpr const char* kRestartLockName = "ZENTRAVO_MUTEX";
// How long a successor waits for its predecessor, and a second restart for the first.
inline constexpr std::uint32_t kRestartWaitTimeoutMs = 30000;

// Takes the restart lock and starts the program again with "--Restart"; nonzero when the
// new process was started, or was started by an earlier call of this process whose
// restart is still under way (nothing more is started). When another process's restart is
// under way (it holds the lock), waits for it (bounded), starts nothing and returns 0; the
// caller then does not close. The lock stays held until ReleaseRestartMutex or the end of
// the process. Main thread.
int StartRestartProcess(std::uint32_t waitTimeoutMs = kRestartWaitTimeoutMs);
// The same with the program and the arguments given before "--Restart".
int StartRestartProcess(const std::string& program, const std::vector<std::string>& args,
                        std::uint32_t waitTimeoutMs);

// In the successor (start-up with "--Restart"): waits at most timeoutMs for the restart
// lock, which the predecessor releases at the latest when it ends, and lets it go at once.
// False (and logged) when the wait timed out.
bool WaitForRestartingInstance(std::uint32_t timeoutMs = kRestartWaitTimeoutMs);

// Lets the restart lock go if this process holds it (at exit).
void ReleaseRestartMutex();

} // namespace vexlo
