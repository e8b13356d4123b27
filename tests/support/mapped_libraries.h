#pragma once

// Whether the calling process has mapped a library whose path holds the text: for the tests
// of libraries the program loads with their first use rather than at start.

#include <fstream>
#include <iterator>
#include <string>

namespace vexlo::test {

inline bool IsLibraryMapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    const std::string text(std::istreambuf_iterator<char>(maps), {});
    return text.find(library) != std::string::npos;
}

} // namespace vexlo::test
