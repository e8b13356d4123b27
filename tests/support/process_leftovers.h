#pragma once

// What a long day could leave behind in a test process: its widgets, its open files and its
// threads, as the kernel lists the last two. Tests of many rounds compare the counts after
// the warm-up rounds with those after the later ones.

#include <QApplication>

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

    static Leftovers Now()
    {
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
};

inline std::ostream& operator<<(std::ostream& out, const Leftovers& counts)
{
    return out << counts.widgets << " widgets, " << counts.files << " files, " << counts.threads
               << " threads";
}

} // namespace vexlo::test
