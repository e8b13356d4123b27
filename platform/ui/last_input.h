#pragma once

// When the user last used the keyboard or mouse, for the idle monitor. Where the X server
// offers its screen-saver extension (libXss, loaded at run time) the time is the whole
// desktop's; elsewhere (Wayland, offscreen, no libXss) only input to the program's own
// windows counts. Times are milliseconds of std::chrono::steady_clock. Main thread.

#include <QObject>

#include <cstdint>

namespace vexlo::platform::ui {

class LastInputTracker final : public QObject
{
    Q_OBJECT

public:
    // Watches the application's input from now on; the start counts as input.
    explicit LastInputTracker(QObject* parent = nullptr);
    ~LastInputTracker() override;

    // The later of the desktop's last input (where known) and the program's own.
    std::uint64_t GetLastInputTick() const;
    // Whether the desktop's idle time is known here.
    bool HasDesktopIdleTime() const;

    static std::uint64_t Now();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Desktop;

    std::uint64_t m_lastInput;
    Desktop* m_desktop = nullptr;
};

} // namespace vexlo::platform::ui
