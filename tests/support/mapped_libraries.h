#pragma once

// For the tests of libraries the program loads with their first use rather than at start:
// whether the process has mapped one, and a library that cannot be loaded.

#include "tests/support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace vexlo::test {

inline bool IsLibraryMapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    const std::string text(std::istreambuf_iterator<char>(maps), {});
    return text.find(library) != std::string::npos;
}

// A file of the library's name that is no library, in a folder put first on the loader's
// search path while this lives. The loader reads the path when a process starts, so only
// the processes started meanwhile (a death test's child) find it; the path is put back at
// the end.
class UnloadableLibrary final
{
public:
    explicit UnloadableLibrary(const std::string& fileName)
    {
        std::ofstream(m_dir.str() + "/" + fileName) << "not a library";
        if (const char* saved = std::getenv("LD_LIBRARY_PATH"))
            m_savedPath = saved;
        setenv("LD_LIBRARY_PATH", m_dir.str().c_str(), 1);
    }
    ~UnloadableLibrary()
    {
        if (m_savedPath)
            setenv("LD_LIBRARY_PATH", m_savedPath->c_str(), 1);
        else
            unsetenv("LD_LIBRARY_PATH");
    }
    UnloadableLibrary(const UnloadableLibrary&) = delete;
    UnloadableLibrary& operator=(const UnloadableLibrary&) = delete;

private:
    TempDir m_dir;
    std::optional<std::string> m_savedPath;
};

} // namespace vexlo::test
