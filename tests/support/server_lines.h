#pragma once

// Server lines as tests write them: the fields between "^", as they are on the wire (a test
// that needs them as the link hands them on unescapes each one).

#include <string>
#include <vector>

namespace vexlo::test {

inline std::vector<std::string> SplitServerLine(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find('^', start);
        fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

} // namespace vexlo::test
