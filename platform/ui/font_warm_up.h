#pragma once

// Qt's font database, filled on a worker thread while the start goes on. The first window
// with text would otherwise fill it on the main thread: fontconfig reads its configuration
// files and font cache, then Qt lists every font, several milliseconds before that window can
// show. The database's functions are thread-safe; the main thread asking for a font while the
// worker still fills it waits for it, as it would have waited for its own filling.

#include <thread>

namespace vexlo::platform::ui {

class FontWarmUp final
{
public:
    // Starts the filling; the QApplication must exist and outlive this object.
    FontWarmUp();
    // Waits for the filling to end.
    ~FontWarmUp();

    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

private:
    std::thread m_thread;
};

} // namespace vexlo::platform::ui
