#pragma once

// The idle monitor: after "IdleTrackerTime" seconds without keyboard or mouse input the
// operator's status becomes away (7), and the first input afterwards restores the status
// the monitor replaced; a time below one second leaves the status alone. It checks once a
// second on a timer of its own hidden window. The time of the last input comes from a
// source the window side installs (the desktop's idle time where it offers one, else input
// to the program's own windows); without one the operator counts as active. Main thread.

#include "platform/win/message.h"

#include <cstdint>
#include <functional>

namespace vexlo {

class IdleMonitor final
{
public:
    // A tick count in milliseconds.
    using TickSource = std::function<std::uint64_t()>;
    // Sets the operator's status (SessionContext::SetStatus by default).
    using StatusSetter = std::function<void(int status)>;

    struct State
    {
        int threshold = 0;      // seconds
        bool autoAway = false;  // the current away status was set by the monitor
        bool enabled = false;   // the monitor acts
        int currentStatus = 5;  // the status as last seen
        int previousStatus = 5; // the status before the monitor set away
    };

    static constexpr platform::UINT_PTR kTimerId = 1001;
    static constexpr platform::UINT kTimerPeriodMs = 1000;

    // Creates the hidden window with its timer.
    IdleMonitor();
    // Kills the timer and destroys the window.
    ~IdleMonitor();
    IdleMonitor(const IdleMonitor&) = delete;
    IdleMonitor& operator=(const IdleMonitor&) = delete;

    // Re-reads "IdleTracker", "IdleTrackerTime" and the session's connection and status.
    void Update();
    // The same with the values given.
    void Update(bool trackerOn, int thresholdSeconds, bool connected, int status);

    // At the end of a session: the away the monitor set belonged to its operator, and the
    // status it would restore too; whoever signs in next keeps the status they sign in with.
    void ForgetAutoAway();

    // Once a second: sets away or restores the status.
    void OnTimer();

    void SetClock(TickSource now) { m_now = std::move(now); }
    void SetLastInputSource(TickSource lastInput) { m_lastInput = std::move(lastInput); }
    void SetStatusSetter(StatusSetter setter) { m_setStatus = std::move(setter); }

    const State& GetState() const { return m_state; }
    // For a start from a known state.
    void SetState(const State& state) { m_state = state; }
    platform::HWND GetWindow() const { return m_window; }

private:
    State m_state;
    platform::HWND m_window = nullptr;
    TickSource m_now;
    TickSource m_lastInput;
    StatusSetter m_setStatus;
};

// The monitor, built on first use (with its window and timer).
IdleMonitor& GetIdleMonitor();
// Frees the monitor (its timer and window) at exit, while the message windows still exist.
void FreeIdleMonitor();

// Installs where the time of the last input comes from for the process-wide monitor (and
// for one built later); null goes back to "always active".
void SetIdleInputSource(IdleMonitor::TickSource lastInput);

} // namespace vexlo
