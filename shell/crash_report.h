#pragma once

// The start-up side of crash handling: the crash handler can only dump the raw addresses of
// the faulting thread's frames ("Dump.dmp"). At the next start they are decoded into the
// report "ErrorLog.txt": each address is taken relative to the load address of the object
// holding it, as the handler listed it in the report's module list, and resolved in that
// object's file (function, source file and line, through addr2line).

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo {

// The heading of the decoded frames in the report.
inline constexpr const char* kCallStackHeading = "Call stack:";

// One loaded object of the report's module list.
struct CrashModule
{
    std::string path;
    std::uint64_t base = 0;
    std::uint64_t size = 0;
    std::uint32_t timeStamp = 0; // the file's modification time, as the handler found it
};

// What the next start reads back from a report.
struct CrashReportFacts
{
    std::uint64_t instructionPointer = 0;
    std::vector<CrashModule> modules;
    bool complete = false; // the handler wrote the report to its end
    bool decoded = false;  // the call stack is in the report already
};

// Reads the faulting instruction's address, the module list and whether the frames were
// decoded already from the report's text.
CrashReportFacts ParseCrashReport(const std::string& reportText);

// When the folder holds a whole report whose frames are not decoded yet, appends the
// decoded call stack to it (from "Dump.dmp"; none when that is missing), logs where the report is
// and, when the report tool is not beside the program, that it was not sent. True when a report was
// decoded; a call stack the disk did not take is left out whole, logged, and tried at the next
// start. Main thread, at start.
bool DecodeCrashReport(const std::string& dumpFolder);

} // namespace vexlo
