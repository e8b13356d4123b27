#pragma once

// Crash handling. A fault on any thread (SIGSEGV, SIGBUS, SIGILL, SIGFPE, and SIGABRT from
// an exception that nothing caught) is reported once into the dump folder: "ErrorLog.txt",
// the text report in UTF-16LE (the fault as the matching exception name and code, the
// registers, the machine, the stack words and the loaded objects), "Dump.dmp", the frames
// of the faulting thread as Boost.Stacktrace dumps them, and "VexloProLog.txt", the text
// of the log window when it can be taken without waiting. The report tool "ReportTool"
// beside the program is started when it is there; then the process ends by the signal.
//
// The handler runs on a stack of its own (the main thread's, and that of each thread that
// holds a ThreadCrashStack; other threads use theirs) and
// makes async-signal-safe calls only, with an alarm armed first so that a stack walk or a
// log copy that blocks still ends the process. The next start decodes the frames
// (crash_report.h).

#include <csignal>
#include <cstddef>
#include <string>
#include <ucontext.h>

namespace vexlo {

inline constexpr const char* kErrorLogFileName = "ErrorLog.txt";
inline constexpr const char* kFrameDumpFileName = "Dump.dmp";
inline constexpr const char* kLogCopyFileName = "VexloProLog.txt";
inline constexpr const char* kReportToolFileName = "ReportTool";
// The most frames the handler dumps; the next start reads no more than these.
inline constexpr std::size_t kCrashFramesMax = 128;
// Seconds the handler may take before the alarm ends the process.
inline constexpr unsigned kCrashAlarmSeconds = 10;

// Runs the program's main routine with crash handling installed; returns what it returns.
int GuardedWinMain(int argc, char** argv, int (*winMain)(int, char**));

// Installs crash handling for the process: sets the report-once flag, resolves and creates
// the dump folder, notes what does not change while the program runs (the program, the
// user, the system), gives the calling thread its own signal stack and installs the
// handlers and the terminate handler. reportTool: the tool's path; empty: "ReportTool"
// beside the program. Main thread, early at start.
void InstallCrashHandler(const std::string& reportTool = {});

// Writes the report of a fault and starts the report tool; 1 when the tool was started, 0
// otherwise (no tool, a debugger attached, the report file not created). Only the first
// call of the process writes anything. Async-signal-safe.
int ReportException(int signal, const siginfo_t* info, const ucontext_t* context);

// Gives the current thread a signal stack of its own for as long as the object lives, so a
// stack overflow on it is reported too (the main thread gets one at installation). Made
// at the top of a thread's body.
class ThreadCrashStack final
{
public:
    ThreadCrashStack();
    ~ThreadCrashStack();
    ThreadCrashStack(const ThreadCrashStack&) = delete;
    ThreadCrashStack& operator=(const ThreadCrashStack&) = delete;

private:
    void* m_stack = nullptr;
};

// The address the report tool is given (the login record's report address); the built-in
// one until set. Any thread.
void SetCrashReportAddress(const std::string& address);

// The dump folder the handler writes to, as resolved at installation; empty before.
std::string GetCrashDumpFolder();

} // namespace vexlo
