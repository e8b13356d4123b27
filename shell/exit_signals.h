#pragma once

// Turns SIGINT, SIGTERM and SIGHUP into the exit command to the main window, so that Ctrl+C
// in a terminal, a "kill" or the end of the desktop session closes the program in order,
// with its settings saved. A second such signal while closing ends the process at once.

#include <thread>

namespace vexlo {

class ExitSignalWatcher final
{
public:
    // Installs the handlers and starts the thread that passes the signals on. Main thread;
    // one watcher per process.
    ExitSignalWatcher();
    // Puts the previous handlers back and ends the thread.
    ~ExitSignalWatcher();
    ExitSignalWatcher(const ExitSignalWatcher&) = delete;
    ExitSignalWatcher& operator=(const ExitSignalWatcher&) = delete;

    bool IsActive() const { return m_thread.joinable(); }

private:
    void Run(); // the watcher's thread

    std::thread m_thread;
};

} // namespace vexlo
