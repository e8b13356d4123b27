#pragma once

// The font set-up, done on worker threads while the start goes on. The first window with
// text would otherwise do it on the main thread: fontconfig reads its configuration files
// and font caches (most of the time), then Qt lists every font, several milliseconds before
// that window can show.
//
// fontconfig needs no Qt, so its part starts first, before the QApplication is made; Qt's
// font database is filled once both exist. The database's functions are thread-safe; the main
// thread asking for a font while the worker still fills it waits for it, as it would have
// waited for its own filling.

#include <future>
#include <thread>

namespace vexlo::platform::ui {

// fontconfig's configuration and caches, loaded on a worker from construction.
class FontconfigWarmUp final
{
public:
    FontconfigWarmUp();
    // Waits for the loading to end.
    ~FontconfigWarmUp();

    // Returns once the loading has ended.
    void Wait() const;

    FontconfigWarmUp(const FontconfigWarmUp&) = delete;
    FontconfigWarmUp& operator=(const FontconfigWarmUp&) = delete;

private:
    std::promise<void> m_loaded;
    std::shared_future<void> m_done;
    std::thread m_thread;
};

// Qt's font database, filled on a worker after fontconfig's loading.
class FontWarmUp final
{
public:
    // Starts the filling; the QApplication and fontconfig's warm-up must exist and outlive
    // this object.
    explicit FontWarmUp(const FontconfigWarmUp& fontconfig);
    // Waits for the filling to end.
    ~FontWarmUp();

    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

private:
    std::thread m_thread;
};

} // namespace vexlo::platform::ui
