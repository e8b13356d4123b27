#pragma once

// What a long day could leave behind in a test process: its widgets, its open files and its
// threads, as the kernel lists the last two. Tests of many rounds compare the counts after
// the warm-up rounds with those after the later ones.

#include <QApplication>
#include <QThread>
#include <QThreadPool>

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <system_error>

namespace vexlo::test {

struct Leftovers
{
    std::size_t widgets = 0;
    std::size_t files = 0;
    std::size_t threads = 0;

    // Qt's shared pool starts a thread (with its own event file) whenever more of its short
    // tasks overlap than before, as a loaded machine makes them, and lets it go only after
    // half a minute idle: those are not the program's, so the pool is emptied first.
    static void EmptyThreadPool() { QThreadPool::globalInstance()->waitForDone(10000); }

    static Leftovers Now()
    {
        EmptyThreadPool();
        const auto entries = [](const char* folder) {
            std::size_t count = 0;
            std::error_code error;
            for (auto it = std::filesystem::directory_iterator(folder, error);
                 !error && it != std::filesystem::directory_iterator(); it.increment(error))
                ++count;
            return count;
        };
        return {static_cast<std::size_t>(QApplication::allWidgets().size()),
                entries("/proc/self/fd"), entries("/proc/self/task")};
    }
    bool NoMoreThan(const Leftovers& other) const
    {
        return widgets <= other.widgets && files <= other.files && threads <= other.threads;
    }
    // Whether the counts come back to `before` once the work a round handed to other threads
    // has ended (a thread that is ending is still listed for a moment); a leak never does.
    static bool ComeBackTo(const Leftovers& before)
    {
        for (int turn = 0; turn < 1000; ++turn) {
            if (Now().NoMoreThan(before))
                return true;
            QApplication::processEvents();
            QThread::msleep(10);
        }
        return false;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Leftovers& counts)
{
    return out << counts.widgets << " widgets, " << counts.files << " files, " << counts.threads
               << " threads";
}

} // namespace vexlo::test
