#pragma once

#include "platform/text/text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vexlo::test {

// The text of a UTF-16LE file without a byte-order mark (the log files), as UTF-8.
inline std::string ReadUtf16File(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::u16string wide;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    return platform::Utf16ToUtf8(wide);
}

} // namespace vexlo::test
