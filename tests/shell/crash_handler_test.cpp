#include "shell/crash_handler.h"

#include "core/program_folders.h"
#include "core/program_log.h"
#include "platform/text/text.h"
#include "server/session_context.h"
#include "shell/crash_report.h"
#include "tests/support/child_process.h"
#include "tests/support/failing_writes.h"
#include "tests/support/forked_check.h"
#include "tests/support/temp_home.h"
#include "tests/support/utf16_file.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace vexlo {

// The functions that crash on purpose; the decoded call stack must name them.
[[gnu::noinline]] void CrashByBadPointerForTest()
{
    // Read through a volatile, so the compiler does not see the bad address coming.
    volatile std::uintptr_t address = 0x10;
    volatile int* bad = reinterpret_cast<volatile int*>(address);
    *bad = 42;
}

// Recurses until the stack runs out; the handler must still run, on its own stack.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int OverflowTheStackForTest(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return OverflowTheStackForTest(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

[[gnu::noinline]] void ThrowEscapingExceptionForTest()
{
    throw std::runtime_error("escaped on purpose");
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogText = "<12:00:00> a line of the log\r\n<12:00:01> \xc3\xa9t\xc3\xa9\r\n";

class FakeLogWindow final : public LogWindow
{
public:
    void Show() override {}
    std::string GetText() const override { return kLogText; }
};

// The crashing child: a log window with known text, crash handling as the program
// installs it (with the report tool and the session's report address given, if any), then
// the fault of the role.
void PrepareCrashingChild(const std::vector<std::string>& args)
{
    GetProgramLog().SetWindowFactory([](ProgramLog&) { return std::make_unique<FakeLogWindow>(); });
    GetProgramLog().CreateWindow();
    InstallCrashHandler(args.empty() ? std::string() : args[0]);
    if (args.size() > 1)
        SetCrashReportAddress(args[1]);
}

VEXLO_CHILD_ROLE(CrashByBadPointer)
{
    PrepareCrashingChild(args);
    CrashByBadPointerForTest();
    return 0;
}

VEXLO_CHILD_ROLE(CrashByStackOverflow)
{
    PrepareCrashingChild(args);
    return OverflowTheStackForTest(0);
}

// The same on a worker thread that holds its own crash stack.
VEXLO_CHILD_ROLE(CrashByStackOverflowOnAThread)
{
    PrepareCrashingChild(args);
    int result = 0;
    std::thread worker([&result] {
        ThreadCrashStack crashStack;
        result = OverflowTheStackForTest(0);
    });
    worker.join();
    return result;
}

VEXLO_CHILD_ROLE(CrashByEscapedException)
{
    PrepareCrashingChild(args);
    ThrowEscapingExceptionForTest();
    return 0;
}

// A first report (made directly, with a context whose code and stack cannot be read), its
// files moved aside, then a real fault.
VEXLO_CHILD_ROLE(CrashTwice)
{
    PrepareCrashingChild(args);
    ucontext_t context = {};
    context.uc_mcontext.gregs[REG_RIP] = 0x2000;
    context.uc_mcontext.gregs[REG_RSP] = 0x1000;
    siginfo_t info = {};
    info.si_signo = SIGSEGV;
    info.si_code = SEGV_MAPERR;
    info.si_addr = reinterpret_cast<void*>(0x2000);
    ReportException(SIGSEGV, &info, &context);
    const fs::path dumps = GetCrashDumpFolder();
    fs::create_directories(dumps / "first");
    for (const char* name : {kErrorLogFileName, kFrameDumpFileName, kLogCopyFileName})
        fs::rename(dumps / name, dumps / "first" / name);
    CrashByBadPointerForTest();
    return 0;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The program log's lines as the log window would get them.
class LogLines final
{
public:
    LogLines()
    {
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t) {
            std::lock_guard lock(m_mutex);
            m_text += line;
        });
    }
    ~LogLines() { GetProgramLog().SetViewSink(nullptr); }
    std::string Text() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

class CrashHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer owns the fault signals";
#endif
    }

    fs::path Dumps() const
    {
        return home.root() / "state" / "VexloPro" / "Dumps";
    }
    std::string Report() const
    {
        return test::ReadUtf16File(Dumps() / kErrorLogFileName);
    }

    // Runs the role and waits for it to end by its signal.
    void RunCrashingChild(const std::string& role, const std::vector<std::string>& args = {})
    {
        test::ChildProcess child(role, args);
        // Wait gives -1 for a process ended by a signal; its pid is cleared once it ended.
        EXPECT_EQ(child.Wait(60000), -1);
        EXPECT_EQ(child.pid(), -1) << "the crashing child did not end";
    }

    // The decoded call stack's lines.
    std::vector<std::string> CallStack() const
    {
        const std::string report = Report();
        std::vector<std::string> lines;
        std::size_t at = report.find(std::string("\r\n") + kCallStackHeading + "\r\n");
        if (at == std::string::npos)
            return lines;
        at = report.find('\n', at + 2) + 1;
        for (std::size_t end; (end = report.find("\r\n", at)) != std::string::npos && end > at;
             at = end + 2)
            lines.push_back(report.substr(at, end - at));
        return lines;
    }

    test::ScopedXdgHome home;
};

TEST_F(CrashHandlerTest, BadPointerLeavesTheThreeFilesAndTheNextStartNamesTheFunction)
{
    test::TempDir toolFolder;
    const fs::path tool = toolFolder.path() / kReportToolFileName;
    const fs::path toolRecord = toolFolder.path() / "arguments.txt";
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << toolRecord.string()
                        << ".tmp' && mv '" << toolRecord.string() << ".tmp' '"
                        << toolRecord.string() << "'\n";
    fs::permissions(tool, fs::perms::owner_all);
    // A fresh installation: the dump folder is made at start, not by the handler.
    ASSERT_FALSE(fs::exists(Dumps()));

    RunCrashingChild("CrashByBadPointer", {tool.string(), "reports@example.com"});

    const std::string program = GetExeFileName();
    const std::string report = Report();
    ASSERT_FALSE(report.empty());
    // The report's sections, each in its layout (matched piece by piece: the stack words
    // alone make a long text).
    const std::size_t stackAt = report.find("\r\n\r\nStack:\r\n");
    const std::size_t modulesAt = report.find("\r\nModule 1\r\n");
    ASSERT_NE(stackAt, std::string::npos);
    ASSERT_NE(modulesAt, std::string::npos);
    const std::regex head(
        program +
        " caused an Access Violation \\(0xc0000005\\) \r\n"
        "in module " +
        program +
        " at [0-9a-f]{4}:[0-9a-f]{16}\\.\r\n\r\n"
        "Exception handler called in ExceptionAttacher - AfxWinMain\\.\r\n"
        "Error occurred at \\d+/\\d+/\\d{4} \\d\\d:\\d\\d:\\d[02468]\\.\r\n"
        "[^\r\n]+, run by [^\r\n]+\\.\r\n"
        "Operating system:  Linux x86_64 \\([^\r\n]+\\)\\.\r\n"
        "\\d+ processor\\(s\\), type 8664\\.\r\n"
        "\\d+% memory in use\\.\r\n"
        "\\d+ MBytes physical memory\\.\r\n"
        "\\d+ MBytes physical memory free\\.\r\n"
        "\\d+ MBytes paging file\\.\r\n"
        "\\d+ MBytes paging file free\\.\r\n"
        "134217728 MBytes user address space\\.\r\n"
        "\\d+ MBytes user address space free\\.\r\n"
        "Write to location 0000000000000010 caused an access violation\\.\r\n"
        "\r\nContext:\r\n"
        "RDI:    0x[0-9a-f]{16}  RSI: 0x[0-9a-f]{16}  RAX:   0x[0-9a-f]{16}\r\n"
        "RBX:    0x[0-9a-f]{16}  RCX: 0x[0-9a-f]{16}  RDX:   0x[0-9a-f]{16}\r\n"
        "RIP:    0x[0-9a-f]{16}  RBP: 0x[0-9a-f]{16}  SegCs: 0x0000[0-9a-f]{4}\r\n"
        "EFlags: 0x[0-9a-f]{8}  RSP: 0x[0-9a-f]{16}  SegSs: 0x0000[0-9a-f]{4}\r\n"
        "R8:     0x[0-9a-f]{16}  R9:  0x[0-9a-f]{16}  R10:   0x[0-9a-f]{16}\r\n"
        "R11:    0x[0-9a-f]{16}  R12: 0x[0-9a-f]{16}  R13:   0x[0-9a-f]{16}\r\n"
        "R14:    0x[0-9a-f]{16}  R15: 0x[0-9a-f]{16}\r\n"
        "\r\nBytes at CS:RIP:\r\n([0-9a-f]{2} ){16}");
    EXPECT_TRUE(std::regex_match(report.substr(0, stackAt), head)) << report.substr(0, stackAt);
    const std::regex stackLine("0x[0-9a-f]{16}: ([0-9a-f]{16} |                 ){4}.{1,32}");
    std::size_t stackLines = 0;
    for (std::size_t at = stackAt + 12, end; (end = report.find("\r\n", at)) < modulesAt;
         at = end + 2, ++stackLines) {
        if (end == at) // the blank line that closes the section
            break;
        ASSERT_TRUE(std::regex_match(report.substr(at, end - at), stackLine))
            << report.substr(at, end - at);
    }
    EXPECT_GT(stackLines, 0u);
    EXPECT_LE(stackLines, 3072u / 4);
    const std::regex module(
        "\r\nModule 1\r\n[^\r\n]+\r\n"
        "Image Base: 0x[0-9a-f]{16}  Image Size: 0x[0-9a-f]{8}\r\n"
        "Checksum:   0x00000000  Time Stamp: 0x[0-9a-f]{8}\r\n"
        "File Size:  [0-9 ]{10}  File Time:  \\d+/\\d+/\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n"
        "Version Information:\r\n"
        "   Company:    [^\r\n]*\r\n   Product:    [^\r\n]*\r\n   FileDesc:   [^\r\n]*\r\n"
        "   FileVer:    \\d+\\.\\d+\\.\\d+\\.\\d+\r\n"
        "   ProdVer:    \\d+\\.\\d+\\.\\d+\\.\\d+\r\n");
    const std::size_t secondModule = report.find("\r\nModule 2\r\n");
    ASSERT_NE(secondModule, std::string::npos);
    EXPECT_TRUE(std::regex_match(report.substr(modulesAt, secondModule - modulesAt), module))
        << report.substr(modulesAt, secondModule - modulesAt);
    const std::string end = "\r\n\r\n===== [end of ErrorLog.txt] =====\r\n";
    ASSERT_GE(report.size(), end.size());
    EXPECT_EQ(report.substr(report.size() - end.size()), end);
    // The program itself is in the module list with its path.
    EXPECT_NE(report.find("\r\n" + GetExeDirectory() + program + "\r\nImage Base: "),
              std::string::npos);

    const std::string dump = ReadFile(Dumps() / kFrameDumpFileName);
    EXPECT_GT(dump.size(), 16u);
    EXPECT_EQ(dump.size() % 8, 0u);
    EXPECT_EQ(test::ReadUtf16File(Dumps() / kLogCopyFileName), kLogText);

    ASSERT_TRUE(test::WaitFor([&] { return fs::exists(toolRecord); }));
    EXPECT_EQ(ReadFile(toolRecord), GetExeDirectory() + program + "\n" + program +
                                        "\nreports@example.com\nreports@example.com\n");

    // The next start.
    LogLines log;
    ASSERT_TRUE(DecodeCrashReport(Dumps().string() + "/"));
    const std::vector<std::string> stack = CallStack();
    ASSERT_FALSE(stack.empty()) << Report();
    EXPECT_NE(stack[0].find("vexlo::CrashByBadPointerForTest()"), std::string::npos) << stack[0];
    EXPECT_NE(stack[0].find("(" + program + "+0x"), std::string::npos) << stack[0];
    EXPECT_NE(stack[0].find("crash_handler_test.cpp:"), std::string::npos) << stack[0];
    EXPECT_NE(log.Text().find("The previous run ended in a crash; its report is " +
                              (Dumps() / kErrorLogFileName).string()),
              std::string::npos);
    // Once decoded, the report stays as it is.
    const std::string decoded = Report();
    EXPECT_FALSE(DecodeCrashReport(Dumps().string() + "/"));
    EXPECT_EQ(Report(), decoded);
}

TEST_F(CrashHandlerTest, EscapedExceptionIsReportedAndTheThrowingFunctionNamed)
{
    // Without a report address from the session the tool gets the built-in one twice.
    test::TempDir toolFolder;
    const fs::path tool = toolFolder.path() / kReportToolFileName;
    const fs::path toolRecord = toolFolder.path() / "arguments.txt";
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << toolRecord.string()
                        << ".tmp' && mv '" << toolRecord.string() << ".tmp' '"
                        << toolRecord.string() << "'\n";
    fs::permissions(tool, fs::perms::owner_all);
    RunCrashingChild("CrashByEscapedException", {tool.string()});
    ASSERT_TRUE(test::WaitFor([&] { return fs::exists(toolRecord); }));
    EXPECT_EQ(ReadFile(toolRecord), GetExeDirectory() + GetExeFileName() + "\nlibc.so.6\n" +
                                        kBuiltInReportMailAddress + "\n" +
                                        kBuiltInReportMailAddress + "\n");

    const std::string program = GetExeFileName();
    const std::string report = Report();
    EXPECT_EQ(report.rfind(program + " caused a C++ Exception (0xe06d7363) \r\n", 0), 0u)
        << report.substr(0, 300);
    EXPECT_NE(report.find("\r\nC++ exception std::runtime_error: escaped on purpose\r\n"),
              std::string::npos);
    EXPECT_EQ(test::ReadUtf16File(Dumps() / kLogCopyFileName), kLogText);

    // No report tool beside the test program itself: the next start says so.
    LogLines log;
    ASSERT_TRUE(DecodeCrashReport(Dumps().string() + "/"));
    const std::vector<std::string> stack = CallStack();
    bool named = false;
    for (const std::string& frame : stack)
        named = named || frame.find("vexlo::ThrowEscapingExceptionForTest()") != std::string::npos;
    EXPECT_TRUE(named) << Report();
    EXPECT_NE(log.Text().find("ReportTool was not found beside the program: the crash report "
                              "was not sent."),
              std::string::npos)
        << log.Text();
}

TEST_F(CrashHandlerTest, StackOverflowIsReportedFromTheHandlersOwnStack)
{
    for (const char* role : {"CrashByStackOverflow", "CrashByStackOverflowOnAThread"}) {
        SCOPED_TRACE(role);
        fs::remove_all(Dumps());
        fs::create_directories(Dumps());
        RunCrashingChild(role);
        const std::string report = Report();
        EXPECT_EQ(report.rfind(GetExeFileName() + " caused a Stack Overflow (0xc00000fd) \r\n", 0),
                  0u)
            << report.substr(0, 300);
        EXPECT_NE(report.find("\r\n===== [end of ErrorLog.txt] =====\r\n"), std::string::npos);
        ASSERT_TRUE(DecodeCrashReport(Dumps().string() + "/"));
        const std::vector<std::string> stack = CallStack();
        ASSERT_FALSE(stack.empty());
        EXPECT_NE(stack[0].find("vexlo::OverflowTheStackForTest(int)"), std::string::npos)
            << stack[0];
    }
}

TEST_F(CrashHandlerTest, SecondFaultAfterTheFirstReportWritesNothing)
{
    RunCrashingChild("CrashTwice");

    EXPECT_FALSE(fs::exists(Dumps() / kErrorLogFileName));
    EXPECT_FALSE(fs::exists(Dumps() / kFrameDumpFileName));
    EXPECT_FALSE(fs::exists(Dumps() / kLogCopyFileName));
    // The first report: its context's code and stack could not be read.
    const std::string first = test::ReadUtf16File(Dumps() / "first" / kErrorLogFileName);
    EXPECT_NE(first.find("in module Unknown at 0000:0000000000002000.\r\n"), std::string::npos)
        << first.substr(0, 300);
    EXPECT_NE(first.find("Read from location 0000000000002000 caused an access violation.\r\n"),
              std::string::npos);
    EXPECT_NE(first.find("\r\nBytes at CS:RIP:\r\n?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? "
                         "\r\n\r\nStack:\r\nException encountered during stack dump.\r\n"),
              std::string::npos);
    EXPECT_NE(first.find("\r\n===== [end of ErrorLog.txt] =====\r\n"), std::string::npos);
}

// An object rebuilt or updated since the crash would name the wrong functions: its frames
// keep their offsets only.
TEST_F(CrashHandlerTest, FramesInAFileReplacedSinceTheCrashAreNotNamed)
{
    fs::create_directories(Dumps());
    const fs::path object = fs::path(GetExeDirectory()) / GetExeFileName();
    const std::u16string text =
        u"x caused an Access Violation (0xc0000005) \r\nin module x at 0033:0000000000001010.\r\n"
        u"Module 1\r\n" +
        platform::Utf8ToUtf16(object.string()) +
        u"\r\nImage Base: 0x0000000000001000  Image Size: 0x00001000\r\n"
        u"Checksum:   0x00000000  Time Stamp: 0x00000001\r\n"
        u"\r\n===== [end of ErrorLog.txt] =====\r\n";
    {
        std::ofstream report(Dumps() / kErrorLogFileName, std::ios::binary);
        for (char16_t c : text)
            report << static_cast<char>(c & 0xFF) << static_cast<char>(c >> 8);
        const std::uint64_t frames[] = {0x1010, 0x1020, 0};
        std::ofstream(Dumps() / kFrameDumpFileName, std::ios::binary)
            .write(reinterpret_cast<const char*>(frames), sizeof frames);
    }
    ASSERT_TRUE(DecodeCrashReport(Dumps().string() + "/"));
    EXPECT_EQ(CallStack(),
              (std::vector<std::string>{"#0 0x0000000000001010 ?? (" + GetExeFileName() +
                                            "+0x10) (the file changed since the crash)",
                                        "#1 0x0000000000001020 ?? (" + GetExeFileName() +
                                            "+0x20) (the file changed since the crash)"}));
}

// A dump file longer than the handler ever writes (not its own, or damaged) adds no more
// frames to the report than a crash can have.
TEST_F(CrashHandlerTest, ADumpLongerThanTheHandlerWritesAddsOnlyItsFirstFrames)
{
    fs::create_directories(Dumps());
    {
        const std::u16string text = u"x caused an Access Violation (0xc0000005) \r\n"
                                    u"\r\n===== [end of ErrorLog.txt] =====\r\n";
        std::ofstream report(Dumps() / kErrorLogFileName, std::ios::binary);
        for (char16_t c : text)
            report << static_cast<char>(c & 0xFF) << static_cast<char>(c >> 8);
        const std::vector<std::uint64_t> frames(200000, 0x4242);
        std::ofstream(Dumps() / kFrameDumpFileName, std::ios::binary)
            .write(reinterpret_cast<const char*>(frames.data()),
                   static_cast<std::streamsize>(frames.size() * sizeof frames[0]));
    }
    ASSERT_TRUE(DecodeCrashReport(Dumps().string() + "/"));
    const std::vector<std::string> stack = CallStack();
    ASSERT_EQ(stack.size(), kCrashFramesMax);
    EXPECT_EQ(stack.back(), "#" + std::to_string(kCrashFramesMax - 1) + " 0x0000000000004242 ??");
    EXPECT_LT(fs::file_size(Dumps() / kErrorLogFileName), 64u * 1024u);
}

// Whatever stands under the report's, the dump's or a module's name (a pipe, a device) is
// not read: the start after a crash goes on at once, never held at its opening nor filling
// memory from it. What is no report is not decoded; what is no dump records no frames; what
// is no module is not the crash's file.
TEST_F(CrashHandlerTest, WhatIsNoFileUnderADumpsNameHoldsNothing)
{
    const fs::path pipe = home.root() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct stat pipeStatus = {};
    ASSERT_EQ(::stat(pipe.c_str(), &pipeStatus), 0);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%08x", static_cast<unsigned>(pipeStatus.st_mtime));
    const auto writeReport = [this](const std::u16string& text) {
        std::ofstream report(Dumps() / kErrorLogFileName, std::ios::binary);
        for (char16_t c : text)
            report << static_cast<char>(c & 0xFF) << static_cast<char>(c >> 8);
    };
    const std::u16string whole = u"x caused an Access Violation (0xc0000005) \r\n"
                                 u"\r\n===== [end of ErrorLog.txt] =====\r\n";
    const std::u16string withPipeModule =
        u"x caused an Access Violation (0xc0000005) \r\nin module x at 0033:0000000000001010.\r\n"
        u"Module 1\r\n" +
        platform::Utf8ToUtf16(pipe.string()) +
        u"\r\nImage Base: 0x0000000000001000  Image Size: 0x00001000\r\n"
        u"Checksum:   0x00000000  Time Stamp: 0x" +
        platform::Utf8ToUtf16(stamp) + u"\r\n\r\n===== [end of ErrorLog.txt] =====\r\n";
    struct Case
    {
        const char* name;
        std::function<void()> make;
        unsigned seconds;
        bool decoded;
        std::vector<std::string> stack;
    };
    const std::uint64_t frames[] = {0x1010, 0};
    const Case cases[] = {
        // Opening a pipe without a writer waits for one.
        {"the report a pipe",
         [&] { fs::create_symlink(pipe, Dumps() / kErrorLogFileName); },
         10,
         false,
         {}},
        // Reads without end: the memory fills in moments.
        {"the report a device",
         [&] { fs::create_symlink("/dev/zero", Dumps() / kErrorLogFileName); },
         2,
         false,
         {}},
        {"the dump a pipe",
         [&] {
             writeReport(whole);
             fs::create_symlink(pipe, Dumps() / kFrameDumpFileName);
         },
         10,
         true,
         {"No frames were recorded."}},
        {"a module a pipe",
         [&] {
             writeReport(withPipeModule);
             std::ofstream(Dumps() / kFrameDumpFileName, std::ios::binary)
                 .write(reinterpret_cast<const char*>(frames), sizeof frames);
         },
         10,
         true,
         {"#0 0x0000000000001010 ?? (pipe+0x10) (the file changed since the crash)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Dumps());
        fs::create_directories(Dumps());
        c.make();
        EXPECT_EQ(test::RunInChild(c.seconds,
                                   [&] {
                                       return DecodeCrashReport(Dumps().string() + "/") ==
                                                  c.decoded &&
                                              (!c.decoded || CallStack() == c.stack);
                                   }),
                  0);
    }
}

TEST_F(CrashHandlerTest, OnlyAWholeReportIsDecodedOnce)
{
    fs::create_directories(Dumps());
    EXPECT_FALSE(DecodeCrashReport(Dumps().string() + "/"));
    // A report the handler did not finish is left as it is.
    std::ofstream(Dumps() / kErrorLogFileName) << "x";
    EXPECT_FALSE(DecodeCrashReport(Dumps().string() + "/"));
    EXPECT_EQ(ReadFile(Dumps() / kErrorLogFileName), "x");
    // A whole report without its frames gets an empty call stack, so it is told only once.
    {
        const std::u16string text = u"x caused an Access Violation (0xc0000005) \r\n"
                                    u"\r\n===== [end of ErrorLog.txt] =====\r\n";
        std::ofstream report(Dumps() / kErrorLogFileName, std::ios::binary);
        for (char16_t c : text)
            report << static_cast<char>(c & 0xFF) << static_cast<char>(c >> 8);
    }
    LogLines log;
    ASSERT_TRUE(DecodeCrashReport(Dumps().string() + "/"));
    EXPECT_EQ(CallStack(), std::vector<std::string>{"No frames were recorded."});
    EXPECT_NE(log.Text().find("The previous run ended in a crash"), std::string::npos);
    EXPECT_FALSE(DecodeCrashReport(Dumps().string() + "/"));
}

// A full disk at the start after a crash takes part of the call stack, or none of it. The
// report stays as the handler left it, readable to its end, the log says why the stack is
// missing, and a later start with room adds it.
TEST_F(CrashHandlerTest, ACallStackTheDiskDoesNotTakeIsLeftOutWholeAndAddedLater)
{
    const rlim_t rooms[] = {0, 7, 40};
    for (const rlim_t room : rooms) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        fs::create_directories(Dumps());
        const std::u16string text = u"x caused an Access Violation (0xc0000005) \r\n"
                                    u"\r\n===== [end of ErrorLog.txt] =====\r\n";
        {
            std::ofstream report(Dumps() / kErrorLogFileName, std::ios::binary);
            for (char16_t c : text)
                report << static_cast<char>(c & 0xFF) << static_cast<char>(c >> 8);
        }
        const std::string left = ReadFile(Dumps() / kErrorLogFileName);
        {
            LogLines log;
            test::FailingWrites full(test::WriteFailure::FullDisk, Dumps().string(),
                                     left.size() + room);
            ASSERT_TRUE(full.Applies());
            EXPECT_FALSE(DecodeCrashReport(Dumps().string() + "/"));
            EXPECT_NE(log.Text().find("The call stack of the crash could not be added to its "
                                      "report (" +
                                      std::string(std::strerror(EFBIG)) + ")."),
                      std::string::npos)
                << log.Text();
        }
        EXPECT_EQ(ReadFile(Dumps() / kErrorLogFileName), left);
        ASSERT_TRUE(DecodeCrashReport(Dumps().string() + "/"));
        EXPECT_EQ(CallStack(), std::vector<std::string>{"No frames were recorded."});
        fs::remove_all(Dumps());
    }
}

} // namespace
} // namespace vexlo
