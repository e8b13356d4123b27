#include "shell/zentravo_app.h"

#include "contacts/rizerod_store.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/program_folders.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/service_registry.h"
#include "platform/ipc/local_channel.h"
#include "platform/ipc/named_lock.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/win/message.h"
#include "core/settings/account.h"
#include "preferences/private_fields.h"
#include "server/session_context.h"
#include "shell/instance_checker.h"
#include "shell/message_frame.h"
#include "shell/restart.h"
#include "tests/support/child_process.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"
#include "tests/support/utf16_file.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kHangGuardMs = 20000;
constexpr int kHandedOver = 10;
constexpr int kHandOverFailed = 11;

using test::WaitFor;

std::string ChannelName()
{
    return std::string(kInstanceCheckerName) + "_CInstanceChecker_MMF";
}

// The program without its windows: the same start-up, the message loop of the platform
// layer instead of Qt's, and the same end. Exit codes 10 and 11: handed over, hand-over
// failed.
int RunProgram(const std::vector<std::string>& args, std::uint32_t handOverTimeoutMs)
{
    CZENTRAVOApp app(args);
    app.SetHandOverTimeout(handOverTimeoutMs);
    app.SetMainFrameFactory([] { return std::make_unique<MessageFrame>(); });
    switch (app.HandOverIfRunning()) {
    case CZENTRAVOApp::HandOver::HandedOver:
        return kHandedOver;
    case CZENTRAVOApp::HandOver::Failed:
        return kHandOverFailed;
    case CZENTRAVOApp::HandOver::NotHandedOver:
        break;
    }
    if (!app.InitInstance())
        return app.ExitInstance(12);
    return app.ExitInstance(platform::RunMessageLoop());
}

// args: the command line.
VEXLO_CHILD_ROLE(Program)
{
    return RunProgram(args, kHandOverTimeoutMs);
}

// The same with a hand-over that gives up after half a second.
VEXLO_CHILD_ROLE(ProgramQuickHandOver)
{
    return RunProgram(args, 500);
}

// The program whose log window, when shown, leaves a file "log-window-<pid>" in the folder
// the test names in VEXLO_TEST_MARKS (the test program has no window system).
VEXLO_CHILD_ROLE(ProgramMarkingLogWindow)
{
    class MarkingWindow final : public LogWindow
    {
    public:
        void Show() override
        {
            const char* folder = std::getenv("VEXLO_TEST_MARKS");
            if (folder)
                std::ofstream(fs::path(folder) / ("log-window-" + std::to_string(::getpid())))
                    << "shown";
        }
        std::string GetText() const override { return {}; }
    };
    GetProgramLog().SetWindowFactory(
        [](ProgramLog&) -> std::unique_ptr<LogWindow> { return std::make_unique<MarkingWindow>(); });
    return RunProgram(args, kHandOverTimeoutMs);
}

// The program (hand-over given up after half a second) whose message boxes are answered
// OK and written, one a line as "error|information: text", to a file "boxes-<pid>" in the
// folder the test names in VEXLO_TEST_MARKS.
VEXLO_CHILD_ROLE(ProgramRecordingBoxes)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    const int exitCode = RunProgram(args, 500);
    SetMessageBoxPresenter(nullptr);
    const char* folder = std::getenv("VEXLO_TEST_MARKS");
    if (folder) {
        std::ofstream out(fs::path(folder) / ("boxes-" + std::to_string(::getpid())));
        for (const MessageBoxRequest& box : boxes.shown)
            out << (box.error ? "error: " : "information: ") << box.text << '\n';
    }
    return exitCode;
}

// The boxes that the children of role ProgramRecordingBoxes wrote into `marks`, in no
// particular order of the children.
std::vector<std::string> RecordedBoxLines(const fs::path& marks)
{
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(marks)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    return lines;
}

// A running program in a child process, ended by a termination signal as a user would.
class RunningProgram final
{
public:
    explicit RunningProgram(const std::vector<std::string>& args, const char* role = "Program")
        : m_child(role, args)
    {
    }

    bool WaitUntilPublished()
    {
        return WaitFor([] { return platform::IsChannelListening(ChannelName()); });
    }
    // Waits until the program catches SIGTERM: it has its main window, and a termination
    // signal now closes it in order.
    bool WaitUntilCatchingTermination()
    {
        const std::string status = "/proc/" + std::to_string(m_child.pid()) + "/status";
        return WaitFor([&] {
            std::ifstream in(status);
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("SigCgt:", 0) == 0)
                    return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
            }
            return false;
        });
    }
    pid_t pid() const { return m_child.pid(); }
    int Terminate(int signal = SIGTERM)
    {
        ::kill(m_child.pid(), signal);
        return m_child.Wait(kHangGuardMs);
    }

private:
    test::ChildProcess m_child;
};

class ProgramTest : public ::testing::Test
{
protected:
    fs::path LogFolder() const { return m_home.root() / "state" / "VexloPro" / "Logs"; }
    std::string RegistryPath() const { return platform::Registry::DefaultPath(); }
    std::string Stored(const std::string& key) const
    {
        platform::Registry registry(RegistryPath());
        return registry.GetString("Settings", key, "<missing>");
    }

    test::ScopedXdgHome m_home;
};

TEST_F(ProgramTest, SecondStartHandsItsCommandLineToTheFirstAndEnds)
{
    RunningProgram first({"/savelog"});
    ASSERT_TRUE(first.WaitUntilPublished());

    test::ChildProcess second("Program", {"/CALL", "0123 Ext. B"});
    EXPECT_EQ(second.Wait(kHangGuardMs), kHandedOver);
    // A path that merely contains a switch's text is no hand-over: that start becomes a
    // further full instance, which publishes nothing.
    RunningProgram further({"/home/ann/tel/vexlopro"});
    ASSERT_TRUE(further.WaitUntilCatchingTermination());
    EXPECT_EQ(further.Terminate(), 0);
    EXPECT_TRUE(platform::IsChannelListening(ChannelName()));

    EXPECT_EQ(first.Terminate(), 0);
    const std::string log = test::ReadUtf16File(LogFolder() / "zentravo0.log");
    EXPECT_NE(log.find("> " + std::string(kStartupBanner) + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("> Agent: Vexlo Pro ("), std::string::npos) << log;
    EXPECT_NE(log.find("> RemoteCall: /call 0123 Ext. B\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("RemoteCall: /home"), std::string::npos) << log;
}

// A file sent from a terminal is named relative to that terminal's folder; the running
// instance works in a folder of its own, where the same name is another file or none. It
// gets the path the second start meant.
TEST_F(ProgramTest, ASendToPathRelativeToTheSecondStartIsHandedOverWhole)
{
    RunningProgram first({"/savelog"});
    ASSERT_TRUE(first.WaitUntilPublished());

    const fs::path folder = m_home.root() / "where the second start runs";
    fs::create_directories(folder / "sub");
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    struct Case
    {
        std::vector<std::string> args;
        std::string handed;
    };
    const Case cases[] = {
        {{"/sendto", "notes.txt"}, "/sendto " + (folder / "notes.txt").string()},
        {{"--sendto=sub/a b.pdf"}, "/sendto " + (folder / "sub/a b.pdf").string()},
        {{"/sendto", "/tmp/report.pdf"}, "/sendto /tmp/report.pdf"},
        {{"/call", "0123"}, "/call 0123"},
    };
    for (const Case& c : cases) {
        test::ChildProcess second("Program", c.args);
        EXPECT_EQ(second.Wait(kHangGuardMs), kHandedOver) << c.handed;
    }
    fs::current_path(before);

    EXPECT_EQ(first.Terminate(), 0);
    const std::string log = test::ReadUtf16File(LogFolder() / "zentravo0.log");
    for (const Case& c : cases)
        EXPECT_NE(log.find("> RemoteCall: " + c.handed + "\r\n"), std::string::npos)
            << c.handed << "\n"
            << log;
}

TEST_F(ProgramTest, HandOverToAnInstanceThatDoesNotAnswerStillEndsTheStart)
{
    // The published name is held, but its window's thread (this one) never takes the
    // request.
    const platform::HWND deaf = platform::CreateMessageWindow(platform::DefWindowProc);
    platform::LocalChannelServer channel;
    ASSERT_TRUE(channel.Listen(ChannelName(), deaf));
    test::ChildProcess second("ProgramQuickHandOver", {"/sendto", "/tmp/x"});
    // It gives up and ends: it neither waits on nor becomes a further instance.
    EXPECT_EQ(second.Wait(kHangGuardMs), kHandOverFailed);
    channel.Close();
    platform::DestroyWindow(deaf);
}

// A link the operator clicked (a call, a file to send) starts a second process that ends
// without a window when the running one does not take it: the operator is told why nothing
// happened, in a box of its own.
TEST_F(ProgramTest, AHandOverThatIsNotTakenIsToldInABox)
{
    const fs::path marks = m_home.root() / "marks";
    fs::create_directories(marks);
    ::setenv("VEXLO_TEST_MARKS", marks.c_str(), 1);
    const platform::HWND deaf = platform::CreateMessageWindow(platform::DefWindowProc);
    platform::LocalChannelServer channel;
    ASSERT_TRUE(channel.Listen(ChannelName(), deaf));
    test::ChildProcess second("ProgramRecordingBoxes", {"/call", "0123"});
    EXPECT_EQ(second.Wait(kHangGuardMs), kHandOverFailed);
    channel.Close();
    platform::DestroyWindow(deaf);
    ::unsetenv("VEXLO_TEST_MARKS");

    const std::vector<std::string> boxes = RecordedBoxLines(marks);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("error: What you opened was not passed to VexloPro", 0), 0u)
        << boxes[0];
}

// "/savelog" whose file cannot be made (here its folder's name is taken by a file): the
// operator, who asked for the file, is told it will not be there and why, and the lines
// still reach the log window.
TEST_F(ProgramTest, ALogFileThatCannotBeOpenedIsTold)
{
    const fs::path marks = m_home.root() / "marks";
    fs::create_directories(marks);
    fs::create_directories(LogFolder().parent_path());
    std::ofstream(LogFolder()) << "in the way";
    ::setenv("VEXLO_TEST_MARKS", marks.c_str(), 1);
    RunningProgram program({"/savelog"}, "ProgramRecordingBoxes");
    ASSERT_TRUE(program.WaitUntilPublished());
    EXPECT_EQ(program.Terminate(), 0);
    ::unsetenv("VEXLO_TEST_MARKS");

    const std::vector<std::string> boxes = RecordedBoxLines(marks);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& box = boxes[0];
    EXPECT_EQ(box.rfind("error: The program log cannot be written to the file", 0), 0u) << box;
    EXPECT_NE(box.find((LogFolder() / "zentravo0.log").string()), std::string::npos) << box;
    EXPECT_NE(box.find("Not a directory"), std::string::npos) << box;
}

TEST_F(ProgramTest, ShutDownInOrderLeavesTheSettingsWritten)
{
    {
        platform::Registry registry(RegistryPath());
        registry.SetString("Settings", "Language", "1045");
        registry.SetString("Settings", "Theme", "3");
        registry.SetString("Settings", "MinimizeRibbon", "1");
    }
    RunningProgram program({});
    ASSERT_TRUE(program.WaitUntilPublished());
    EXPECT_EQ(program.Terminate(), 0);

    platform::Registry registry(RegistryPath());
    EXPECT_EQ(registry.EnumValueNames("Settings").size(), 100u);
    EXPECT_EQ(registry.GetString("Settings", "Language"), "1045");
    EXPECT_EQ(registry.GetString("Settings", "Theme"), "3");
    EXPECT_EQ(registry.GetString("Settings", "AutoLogin"), "1");
    EXPECT_EQ(registry.GetString("Settings", "MinimizeRibbon"), "0");
    // Without "/savelog" no log file is opened and the file number stays.
    EXPECT_EQ(registry.GetString("Settings", "LogFileNumber"), "0");
    EXPECT_FALSE(fs::exists(LogFolder() / "zentravo0.log"));
    // The plug-in manager's sections were saved with them.
    EXPECT_TRUE(registry.KeyExists("Plugins"));
    EXPECT_TRUE(registry.KeyExists("BannedPlugins"));
}

// Ctrl+C in the terminal, the terminal closed, the desktop session's end: each ends the
// program as Exit does, with its settings written.
TEST_F(ProgramTest, EachTerminationSignalShutsDownInOrder)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(RegistryPath());
        RunningProgram program({});
        ASSERT_TRUE(program.WaitUntilCatchingTermination());
        EXPECT_EQ(program.Terminate(signal), 0);
        platform::Registry registry(RegistryPath());
        EXPECT_EQ(registry.GetString("Settings", "AutoLogin"), "1");
        EXPECT_TRUE(registry.KeyExists("Plugins"));
    }
}

// How often a text stands in a log.
std::size_t Occurrences(const std::string& log, const std::string& text)
{
    std::size_t found = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++found;
    return found;
}

TEST_F(ProgramTest, UnreadableSettingsAreReportedOnceAtStartAndKeptAside)
{
    fs::create_directories(fs::path(RegistryPath()).parent_path());
    std::ofstream(RegistryPath()) << "{ this is not a settings file";
    RunningProgram program({"/savelog"});
    ASSERT_TRUE(program.WaitUntilPublished());
    EXPECT_EQ(program.Terminate(), 0);

    // The program's log has the message box's text (without a window system the box is
    // written to the log) and the red line, once each.
    const std::string log = test::ReadUtf16File(LogFolder() / "zentravo0.log");
    EXPECT_EQ(Occurrences(log, "Your settings could not be read and start empty"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "Settings: the settings file"), 1u) << log;
    EXPECT_NE(log.find("kept aside as"), std::string::npos) << log;
    // The unreadable file is still there, beside the new one.
    bool keptAside = false;
    for (const auto& entry : fs::directory_iterator(fs::path(RegistryPath()).parent_path()))
        keptAside =
            keptAside || entry.path().filename().string().find(".corrupt-") != std::string::npos;
    EXPECT_TRUE(keptAside);
}

// A colleague's newer build left the settings file in a newer format: this version starts with
// what it can read, says once why it will not save, and leaves the file as that build wrote it.
TEST_F(ProgramTest, SettingsOfANewerVersionAreUsedButNeverOverwritten)
{
    fs::create_directories(fs::path(RegistryPath()).parent_path());
    const std::string newer =
        R"({"version":2,"keys":{"Settings":{"values":{"Language":{"type":"SZ","data":"1045"},)"
        R"("Future":{"type":"QWORD","data":5}}}}})";
    std::ofstream(RegistryPath()) << newer;
    RunningProgram program({"/savelog"});
    ASSERT_TRUE(program.WaitUntilPublished());
    EXPECT_EQ(program.Terminate(), 0);

    const std::string log = test::ReadUtf16File(LogFolder() / "zentravo0.log");
    EXPECT_EQ(Occurrences(log, "were written by a newer version of VexloPro"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "Your settings could not be read and start empty"), 0u) << log;
    std::ifstream in(RegistryPath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              newer);
    for (const auto& entry : fs::directory_iterator(fs::path(RegistryPath()).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos)
            << entry.path();
}

// The language the operator chose last time cannot be loaded at the next start (its file was
// broken or removed meanwhile): the program starts in English and says so once, naming the
// file and what is wrong with it; the choice stays stored for when the file is back.
TEST_F(ProgramTest, AStoredLanguageThatCannotBeLoadedIsToldAtStart)
{
    const fs::path translations = fs::path(GetProgramFolder(kTranslationsFolder));
    fs::create_directories(translations);
    std::ofstream(translations / "deutsch.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<resource Language=\"Deutsch\" LANGID=\"1031\" Short=\"de\">\n"
           "  <string>Allgemein</string>\n"
           "</resource>\n";
    {
        platform::Registry registry(RegistryPath());
        registry.SetString("Settings", "Language", "1031");
    }
    RunningProgram program({"/savelog"});
    ASSERT_TRUE(program.WaitUntilPublished());
    EXPECT_EQ(program.Terminate(), 0);
    fs::remove_all(translations);

    // Without a window system the box is written to the log.
    const std::string log = test::ReadUtf16File(LogFolder() / "zentravo0.log");
    const std::string told = "The language chosen last time could not be loaded";
    const std::size_t at = log.find(told);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(told, at + 1), std::string::npos) << "told once";
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("deutsch.xml"), std::string::npos) << line;
    EXPECT_NE(line.find("without a valid id"), std::string::npos) << line;
    EXPECT_EQ(Stored("Language"), "1031");
}

TEST_F(ProgramTest, NoLogWithSaveLogEmptiesTheFileAndStillTakesTheNextNumber)
{
    fs::create_directories(LogFolder());
    std::ofstream(LogFolder() / "zentravo0.log") << "an earlier run";
    RunningProgram program({"/NoLog", "--savelog", "/showlog"});
    ASSERT_TRUE(program.WaitUntilPublished());
    EXPECT_EQ(program.Terminate(), 0);
    EXPECT_EQ(fs::file_size(LogFolder() / "zentravo0.log"), 0u);
    EXPECT_EQ(Stored("LogFileNumber"), "1");
}

TEST_F(ProgramTest, RestartedInstanceWaitsForItsPredecessorToEnd)
{
    // This process plays the ending predecessor: it holds the restart lock.
    platform::NamedLock predecessor(kRestartLockName);
    ASSERT_TRUE(predecessor.TryLock());
    RunningProgram successor({"--Restart"});
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(platform::IsChannelListening(ChannelName()));
    predecessor.Unlock();
    ASSERT_TRUE(successor.WaitUntilPublished());
    EXPECT_EQ(successor.Terminate(), 0);
}

// What a restarting predecessor stores as it ends (here: the links it asked for) counts for
// its successor, which was started before that end and waits for it.
TEST_F(ProgramTest, RestartedInstanceGoesOnWithWhatItsPredecessorStoredAtItsEnd)
{
    const fs::path autoStart = m_home.root() / "config" / "autostart" / "Vexlo Pro.desktop";
    {
        platform::Registry registry(RegistryPath());
        registry.SetString("Settings", "AutoStart", "0");
    }
    // This process plays the predecessor: it holds the restart lock until its end.
    platform::NamedLock predecessor(kRestartLockName);
    ASSERT_TRUE(predecessor.TryLock());
    RunningProgram successor({"--Restart"});
    // The successor waits once it has the lock's file open.
    const fs::path lockFile = platform::RuntimePathForName(kRestartLockName, ".lock");
    const fs::path fds = "/proc/" + std::to_string(successor.pid()) + "/fd";
    ASSERT_TRUE(WaitFor([&] {
        std::error_code error;
        for (const auto& fd : fs::directory_iterator(fds, error)) {
            if (fs::read_symlink(fd.path(), error) == lockFile)
                return true;
        }
        return false;
    }));
    // The predecessor's end stores its settings, then lets go.
    {
        platform::Registry registry(RegistryPath());
        registry.SetString("Settings", "AutoStart", "1");
    }
    predecessor.Unlock();
    ASSERT_TRUE(successor.WaitUntilPublished());
    EXPECT_TRUE(fs::exists(autoStart));
    EXPECT_EQ(successor.Terminate(), 0);
    EXPECT_EQ(Stored("AutoStart"), "1");
}

// Every start renews the desktop links after the settings and decodes the report a crash
// of the last run left.
TEST_F(ProgramTest, StartRenewsTheLinksAndDecodesTheLastCrashReport)
{
    const fs::path autoStart = m_home.root() / "config" / "autostart" / "Vexlo Pro.desktop";
    const fs::path sendTo = m_home.root() / "data" / "applications" / "Vexlo Pro.desktop";
    fs::create_directories(autoStart.parent_path());
    std::ofstream(autoStart) << "[Desktop Entry]\n";
    const fs::path dumps = m_home.root() / "state" / "VexloPro" / "Dumps";
    fs::create_directories(dumps);
    {
        const std::u16string text =
            u"VexloPro caused an Access Violation (0xc0000005) \r\nin module VexloPro at "
            u"0033:0000000000001234.\r\n\r\n===== [end of ErrorLog.txt] =====\r\n";
        std::ofstream report(dumps / "ErrorLog.txt", std::ios::binary);
        for (char16_t c : text)
            report << static_cast<char>(c & 0xFF) << static_cast<char>(c >> 8);
        const std::uint64_t frames[] = {0x1234, 0};
        std::ofstream(dumps / "Dump.dmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(frames), sizeof frames);
    }
    {
        platform::Registry registry(RegistryPath());
        registry.SetString("Settings", "AutoStart", "0");
    }
    RunningProgram program({"/savelog"});
    ASSERT_TRUE(program.WaitUntilPublished());
    EXPECT_EQ(program.Terminate(), 0);
    EXPECT_FALSE(fs::exists(autoStart));
    EXPECT_TRUE(fs::exists(sendTo));
    const std::string report = test::ReadUtf16File(dumps / "ErrorLog.txt");
    EXPECT_NE(report.find("\r\nCall stack:\r\n#0 0x0000000000001234 ??\r\n"), std::string::npos)
        << report;
    const std::string log = test::ReadUtf16File(LogFolder() / "zentravo0.log");
    EXPECT_NE(log.find("> The previous run ended in a crash; its report is " +
                       (dumps / "ErrorLog.txt").string() + ".\r\n"),
              std::string::npos)
        << log;

    {
        platform::Registry registry(RegistryPath());
        registry.SetString("Settings", "AutoStart", "1");
    }
    RunningProgram second({});
    ASSERT_TRUE(second.WaitUntilPublished());
    EXPECT_EQ(second.Terminate(), 0);
    std::ifstream entry(autoStart);
    const std::string text((std::istreambuf_iterator<char>(entry)), {});
    EXPECT_NE(text.find("\nExec=\"" + GetExeDirectory() + GetExeFileName() + "\" /nosplash\n"),
              std::string::npos)
        << text;
}

// With an instance running, a second start hands over only for a hand-over switch; every
// other start (the log switches among them) runs as a further instance of its own, and
// "/showlog" shows that instance's log window.
TEST_F(ProgramTest, ASecondStartHandsOverOnlyForAHandOverSwitch)
{
    struct Case
    {
        std::vector<std::string> args;
        bool handsOver;
        bool showsLog;
    };
    // clang-format off
    const Case cases[] = {
        {{"/showlog"}, false, true},
        {{"--ShowLog"}, false, true},
        {{"/savelog", "/showlog"}, false, true},
        {{}, false, false},
        {{"/nolog"}, false, false},
        {{"/nosplash"}, false, false},
        {{"/home/ann/call/notes.txt"}, false, false},
        {{"/call", "0123"}, true, false},
        {{"/showlog", "/sendto", "/tmp/report.pdf"}, true, false},
        {{"--vexlopro=ann@example.com"}, true, false},
        {{"/SIP", "bob@example.org"}, true, false},
        {{"/tel:+48 22"}, true, false},
    };
    // clang-format on
    const fs::path marks = m_home.root() / "marks";
    fs::create_directories(marks);
    ::setenv("VEXLO_TEST_MARKS", marks.c_str(), 1);
    const auto shownCount = [&marks] {
        return std::distance(fs::directory_iterator(marks), fs::directory_iterator());
    };

    RunningProgram first({"/savelog"});
    ASSERT_TRUE(first.WaitUntilPublished());
    int handedOver = 0;
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& arg : c.args)
            what += arg + ' ';
        SCOPED_TRACE(what);
        const auto shownBefore = shownCount();
        if (c.handsOver) {
            test::ChildProcess second("ProgramMarkingLogWindow", c.args);
            EXPECT_EQ(second.Wait(kHangGuardMs), kHandedOver);
            ++handedOver;
        } else {
            RunningProgram second(c.args, "ProgramMarkingLogWindow");
            ASSERT_TRUE(second.WaitUntilCatchingTermination());
            EXPECT_EQ(second.Terminate(), 0);
        }
        EXPECT_EQ(shownCount() - shownBefore, c.showsLog ? 1 : 0);
    }
    ::unsetenv("VEXLO_TEST_MARKS");

    // The first instance heard of the hand-overs only, and still publishes its window.
    EXPECT_TRUE(platform::IsChannelListening(ChannelName()));
    EXPECT_EQ(first.Terminate(), 0);
    const std::string log = test::ReadUtf16File(LogFolder() / "zentravo0.log");
    std::size_t remoteCalls = 0;
    for (std::size_t at = log.find("RemoteCall: "); at != std::string::npos;
         at = log.find("RemoteCall: ", at + 1))
        ++remoteCalls;
    EXPECT_EQ(remoteCalls, static_cast<std::size_t>(handedOver)) << log;
    EXPECT_EQ(log.find("RemoteCall: /showlog"), std::string::npos) << log;
}

// In this process, without a signal: the frame's exit command runs the close sequence.
TEST_F(ProgramTest, FirstStartWithSwitchKeepsItsCommandAndExitCommandClosesInOrder)
{
    GetSessionContext().settings.SetDefaultSettings();
    CZENTRAVOApp app({"/Call", "0123"});
    app.SetWatchExitSignals(false);
    app.SetMainFrameFactory([] { return std::make_unique<MessageFrame>(); });
    ASSERT_TRUE(app.InitInstance());
    auto* frame = static_cast<MessageFrame*>(app.GetMainFrame());
    EXPECT_EQ(frame->GetPendingRemoteCommand(), "/call 0123");
    EXPECT_TRUE(IsWindowPublished());

    GetSessionContext().settings.SetAt("Style", "Changed before exit");
    platform::PostMessage(frame->GetSafeHwnd(), platform::WM_COMMAND, 32788, 0);
    EXPECT_EQ(platform::RunMessageLoop(), 0);
    EXPECT_FALSE(GetProgramLog().IsEnabled());
    EXPECT_TRUE(IsServiceRegistryClosing());
    // The settings are in the file before the program's end releases anything (this
    // process's registry file was chosen when it was first used).
    platform::Registry stored(platform::Registry::Instance().FilePath());
    EXPECT_EQ(stored.GetString("Settings", "Style"), "Changed before exit");

    EXPECT_EQ(app.ExitInstance(0), 0);
    EXPECT_FALSE(IsWindowPublished());
    GetProgramLog().SetEnabled(true);
}

// The settings file cannot be written when the program closes (a full disk, a folder gone):
// the changes of the session are lost, and the operator hears of it before the end.
TEST_F(ProgramTest, SettingsNotWrittenAtCloseAreReported)
{
    GetSessionContext().settings.SetDefaultSettings();
    CZENTRAVOApp app({});
    app.SetWatchExitSignals(false);
    app.SetMainFrameFactory([] { return std::make_unique<MessageFrame>(); });
    ASSERT_TRUE(app.InitInstance());
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);

    // A file where the folder was: no write can succeed, even for root.
    const std::string path = platform::Registry::Instance().FilePath();
    const fs::path folder = fs::path(path).parent_path();
    const fs::path away = folder.string() + ".away";
    fs::rename(folder, away);
    std::ofstream(folder) << "in the way";

    GetSessionContext().settings.SetAt("Style", "Changed before a failed exit");
    platform::PostMessage(app.GetMainFrame()->GetSafeHwnd(), platform::WM_COMMAND, 32788, 0);
    EXPECT_EQ(platform::RunMessageLoop(), 0);
    EXPECT_EQ(app.ExitInstance(0), 0);
    SetMessageBoxPresenter(nullptr);
    fs::remove(folder);
    fs::rename(away, folder);
    GetProgramLog().SetEnabled(true);

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].error);
    EXPECT_NE(boxes.shown[0].text.find(path), std::string::npos) << boxes.shown[0].text;
    EXPECT_NE(boxes.shown[0].text.find("could not be saved"), std::string::npos)
        << boxes.shown[0].text;
    // What was kept in memory goes with the next write once the folder is back.
    EXPECT_TRUE(platform::Registry::Instance().Flush());
    EXPECT_EQ(platform::Registry(path).GetString("Settings", "Style"),
              "Changed before a failed exit");
}

// What the server-kept settings reach above their layer: the lists refill after the
// preferences window's OK when it asks for it, and a network named in the own profile gets
// its plug-in from the gateway.
TEST_F(ProgramTest, ServerKeptSettingsReachTheListsAndTheNetworksPlugins)
{
    class CountingList final : public RizerodList
    {
    public:
        void FillList() override { ++fills; }
        void UpdateRizerodRow(const std::string&) override {}
        void Repopulate() override {}
        void SaveSelection() override {}
        void RebuildColumns() override {}
        int fills = 0;
    };

    GetSessionContext().settings.SetDefaultSettings();
    CZENTRAVOApp app({});
    app.SetWatchExitSignals(false);
    app.SetMainFrameFactory([] { return std::make_unique<MessageFrame>(); });
    ASSERT_TRUE(app.InitInstance());
    RizerodStore& store = GetRizerodStore();
    CountingList list;
    store.AddList(&list);
    Preferences& settings = GetSessionContext().settings;

    ApplyPreferences(settings, false);
    EXPECT_EQ(list.fills, 0);
    ApplyPreferences(settings, true);
    EXPECT_EQ(list.fills, 1);

    std::vector<std::pair<std::uint32_t, std::string>> made;
    GetPluginManager().SetProxyIMPluginFactory(
        [&made](std::uint32_t network, const std::string& name, int,
                const std::string&) -> std::unique_ptr<Plugin> {
            made.emplace_back(network, name);
            return nullptr;
        });
    store.AddDictionaryRow("7", "protocol_accounts", "private", "$");
    store.InsertRizerod("me", {{"7", "proxyim_12_Jabber,Jabber"}}, true);
    store.SetMyId("me");
    ApplyProtocolAccounts(settings);
    EXPECT_EQ(made, (std::vector<std::pair<std::uint32_t, std::string>>{{12, "Jabber"}}));
    EXPECT_TRUE(settings.HasImProtocol(12));
    // The protocol images of the lists follow.
    EXPECT_EQ(list.fills, 2);
    // A second arrival of the profile makes no second plug-in.
    ApplyProtocolAccounts(settings);
    EXPECT_EQ(made.size(), 1u);

    // Sign-out: the networks and their accounts are the session's. The next sign-in (here
    // the same operator) makes the plug-ins again; before, the list kept from the last
    // session made it skip every network, and the networks stayed without plug-ins.
    Account account;
    account.protocolKey = "proxyim_12_Jabber";
    account.login = "earlier-operator";
    settings.GetAccounts()[account.protocolKey] = account;
    RemoveProtocolAccounts(settings);
    EXPECT_FALSE(settings.HasImProtocol(12));
    EXPECT_TRUE(settings.GetAccounts().empty()) << "no account passes to the next operator";
    ApplyProtocolAccounts(settings);
    EXPECT_EQ(made,
              (std::vector<std::pair<std::uint32_t, std::string>>{{12, "Jabber"}, {12, "Jabber"}}));
    EXPECT_TRUE(settings.HasImProtocol(12));

    GetPluginManager().SetProxyIMPluginFactory({});
    settings.RemoveImProtocol(12);
    store.RemoveList(&list);
    store.Clear();
    store.ClearDictionary();
    platform::PostMessage(app.GetMainFrame()->GetSafeHwnd(), platform::WM_COMMAND, 32788, 0);
    EXPECT_EQ(platform::RunMessageLoop(), 0);
    EXPECT_EQ(app.ExitInstance(0), 0);
    GetProgramLog().SetEnabled(true);
}

} // namespace
} // namespace vexlo
