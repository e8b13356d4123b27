#pragma once

// A file the operator chose in a file window, read whole but never past a bound. A name may
// stand for a pipe, a device or a folder as well as a file: a pipe without a writer would
// hold the window at its opening, and a device such as /dev/zero, or a pipe whose writer
// never stops, would fill memory. Those are refused before a byte is read.

#include <cstdint>
#include <string>

namespace vexlo {

enum class ChosenFileRead {
    kRead,       // the bytes are the whole file
    kCannotOpen, // missing, or not readable
    kNotAFile,   // a pipe, a device, a socket or a folder
    kTooLarge,   // more than the bound (read no further than one byte past it)
    kReadFailed, // a read error part-way
};

// Reads the file into bytes (emptied first) when it is a regular file of at most maxBytes.
ChosenFileRead ReadChosenFile(const std::string& path, std::uintmax_t maxBytes, std::string& bytes);

} // namespace vexlo
