#pragma once

// Single-instance hand-over. Starting processes are ordered by a named start-up lock; the
// first fully started instance publishes its main window on a named local channel, and a
// later start with a hand-over switch gives that window its command line (as WM_COPYDATA,
// handled on the receiver's main thread) and ends. A start without a switch never asks and
// becomes a further instance, which publishes nothing while the first one's channel lives.
//
// The waits are bounded: a first instance that hangs before publishing, or a receiver that
// does not answer, costs a later start at most the time-out, never its life.

#include "platform/win/message.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vexlo {

namespace platform {
class NamedLock;
}

// The program's checker name; the channel is this name followed by "_CInstanceChecker_MMF".
inline constexpr const char* kInstanceCheckerName = "ZENTRAVO-5BCC1401-21A0-46f2-9A6A-9B0E068F9391";
// How long a start waits for an instance that is starting at the same moment; past it the
// start goes on as the first instance.
inline constexpr std::uint32_t kStartupLockTimeoutMs = 20000;
// How long the running instance may take to accept a handed-over command line.
inline constexpr std::uint32_t kHandOverTimeoutMs = 30000;

// Lives on the start-up path of one process (main thread), from the first step of start-up
// to its end.
class CInstanceChecker final
{
public:
    explicit CInstanceChecker(std::string name);
    // Releases the start-up lock when it is still held.
    ~CInstanceChecker();
    CInstanceChecker(const CInstanceChecker&) = delete;
    CInstanceChecker& operator=(const CInstanceChecker&) = delete;

    // The name of the channel on which the main window is published.
    std::string GetMappingName() const;
    // The window to publish: the process's main window (null when there is none).
    platform::HWND GetWindowToTrack() const;

    // Takes the start-up lock, waiting at most timeoutMs for an instance that is starting.
    // False when the wait timed out: the caller logs it and goes on as the first instance.
    bool LockStartup(std::uint32_t timeoutMs = kStartupLockTimeoutMs);
    bool IsStartupLocked() const;
    // True when an instance has published its main window and it is alive.
    bool PreviousInstanceRunning() const;
    // Hands the command line (UTF-8; sent as UTF-16 with its terminating zero, dwData 0) to
    // the published window and waits at most timeoutMs for it to be taken. True when the
    // window took it (answered not 0; an instance whose exit has begun answers 0). Releases the
    // start-up lock in every case. The receiving window brings itself to the front.
    bool ActivatePreviousInstance(std::string_view commandLine,
                                  std::uint32_t timeoutMs = kHandOverTimeoutMs);
    // Publishes the main window unless another live instance has published already (false
    // then; later hand-overs keep going to that one) or there is no main window (false).
    // Releases the start-up lock when it published. The publication lasts until
    // ReleasePublishedWindow or the end of the process.
    bool PublishWindow();

    void ReleaseStartupLock();

private:
    const std::string m_name;
    std::unique_ptr<platform::NamedLock> m_startupLock;
};

// Ends this process's publication (at exit, on the main thread, before the main window is
// destroyed): later starts with a switch become full instances.
void ReleasePublishedWindow();
// Whether this process publishes its main window.
bool IsWindowPublished();

} // namespace vexlo
