#include "shell/idle_monitor.h"

#include "server/session_context.h"

#include <chrono>
#include <memory>

namespace vexlo {

namespace {

std::uint64_t SteadyMilliseconds()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

IdleMonitor::TickSource& InstalledInputSource()
{
    static IdleMonitor::TickSource source;
    return source;
}

std::unique_ptr<IdleMonitor>& MonitorHolder()
{
    static std::unique_ptr<IdleMonitor> monitor;
    return monitor;
}

} // namespace

IdleMonitor::IdleMonitor()
    : m_now(SteadyMilliseconds),
      m_setStatus([](int status) { GetSessionContext().SetStatus(status); })
{
    m_window = platform::CreateMessageWindow([this](platform::HWND hwnd, platform::UINT message,
                                                    platform::WPARAM wParam,
                                                    platform::LPARAM lParam) -> platform::LRESULT {
        if (message == platform::WM_TIMER && wParam == kTimerId) {
            OnTimer();
            return 0;
        }
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
    });
    if (m_window)
        platform::SetTimer(m_window, kTimerId, kTimerPeriodMs);
}

IdleMonitor::~IdleMonitor()
{
    if (m_window) {
        platform::KillTimer(m_window, kTimerId);
        platform::DestroyWindow(m_window);
    }
}

void IdleMonitor::Update()
{
    const SessionContext& session = GetSessionContext();
    Update(session.settings.GetBoolSetting("IdleTracker"),
           session.settings.GetIntSetting("IdleTrackerTime"), session.signedIn, session.status);
}

void IdleMonitor::Update(bool trackerOn, int thresholdSeconds, bool connected, int status)
{
    m_state.enabled = trackerOn && connected;
    m_state.threshold = thresholdSeconds;
    m_state.currentStatus = status;
    // A status other than away, chosen while the monitor's away stood, ends the monitor's
    // claim: an away the operator picks later is theirs, and the next input must not replace
    // it with the status from before the monitor's. The offline codes of a lost link say
    // nothing of a choice: after a reconnect the monitor's away still comes back.
    if (status == kStatusOnline || status == kStatusFreeForChat || status == kStatusFreeForCall ||
        status == kStatusInvisible)
        m_state.autoAway = false;
}

void IdleMonitor::ForgetAutoAway()
{
    m_state.autoAway = false;
    m_state.previousStatus = kStatusOnline;
}

void IdleMonitor::OnTimer()
{
    const std::uint64_t now = m_now ? m_now() : SteadyMilliseconds();
    const TickSource& lastInputSource = m_lastInput ? m_lastInput : InstalledInputSource();
    // Without a source of input times the operator counts as active.
    const std::uint64_t lastInput = lastInputSource ? lastInputSource() : now;
    const std::uint64_t idle = now > lastInput ? (now - lastInput) / 1000 : 0;
    // An idle time below one second (a stored "0 m : 00 s", or a number that wrapped below
    // zero) would set away every second, whatever the operator chose or typed: such a
    // monitor does not act.
    if (!m_state.enabled || m_state.threshold <= 0 || m_state.currentStatus == kStatusInvisible)
        return;
    const bool idleLongEnough = idle >= static_cast<std::uint64_t>(m_state.threshold);
    if (idleLongEnough) {
        if (m_state.currentStatus == kStatusAway)
            return;
        m_state.previousStatus = m_state.currentStatus;
        m_state.autoAway = true;
        m_state.currentStatus = kStatusAway;
        if (m_setStatus)
            m_setStatus(kStatusAway);
        return;
    }
    if (m_state.currentStatus == kStatusAway && m_state.autoAway) {
        if (m_state.previousStatus == kStatusAway)
            m_state.previousStatus = kStatusOnline;
        const int restored = m_state.previousStatus;
        m_state.autoAway = false;
        m_state.currentStatus = restored;
        if (m_setStatus)
            m_setStatus(restored);
    }
}

IdleMonitor& GetIdleMonitor()
{
    std::unique_ptr<IdleMonitor>& monitor = MonitorHolder();
    if (!monitor)
        monitor = std::make_unique<IdleMonitor>();
    return *monitor;
}

void FreeIdleMonitor()
{
    MonitorHolder().reset();
}

void SetIdleInputSource(IdleMonitor::TickSource lastInput)
{
    InstalledInputSource() = std::move(lastInput);
}

} // namespace vexlo
