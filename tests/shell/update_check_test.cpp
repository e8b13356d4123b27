#include "shell/update_check.h"

#include "core/host_services.h"
#include "core/message_box.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "platform/win/message.h"
#include "server/session_context.h"
#include "shell/message_frame.h"
#include "shell/zentravo_app.h"
#include "tests/support/loaded_language.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace vexlo {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Records the boxes the check shows and answers them with a set button.
class RecordingBoxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        std::lock_guard lock(m_mutex);
        m_shown.push_back(request);
        return answer;
    }
    std::vector<MessageBoxRequest> Shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

    int answer = IDOK;

private:
    mutable std::mutex m_mutex;
    std::vector<MessageBoxRequest> m_shown;
};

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
    bool Contains(const std::string& text) const
    {
        std::lock_guard lock(m_mutex);
        return m_text.find(text) != std::string::npos;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

class UpdateCheckTest : public ::testing::Test
{
protected:
    UpdateCheckTest()
    {
        SetMessageBoxPresenter(&boxes);
        GetSessionContext().loginInfo.accountType = 1;
    }
    ~UpdateCheckTest() override
    {
        SetMessageBoxPresenter(nullptr);
        GetSessionContext().loginInfo.accountType = -1;
    }

    fs::path Updater() const { return folder.path() / "Updater" / kUpdaterFileName; }
    fs::path Record() const { return folder.path() / "runs.txt"; }

    // A stand-in updater: each run appends its folder and its arguments as one line, then
    // the checking run ends with the code, the update run with 0.
    void WriteUpdater(int checkExitCode, const std::string& beforeExit = {})
    {
        fs::create_directories(Updater().parent_path());
        std::ofstream script(Updater());
        script << "#!/bin/sh\necho \"$PWD|$*\" >> '" << Record().string() << "'\n"
               << beforeExit << "\n[ \"$1\" = -checkforupdates ] && exit " << checkExitCode
               << "\nexit 0\n";
        script.close();
        fs::permissions(Updater(), fs::perms::owner_all);
    }

    std::vector<std::string> Runs() const
    {
        std::vector<std::string> runs;
        std::string text = ReadFile(Record());
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1)
            runs.push_back(text.substr(start, end - start));
        return runs;
    }

    std::string CheckRun() const { return Updater().parent_path().string() + "|-checkforupdates"; }
    std::string UpdateRun() const { return Updater().parent_path().string() + "|"; }

    // Runs one check on the updater and waits until its thread has ended.
    void RunCheck(bool automatic, std::uint32_t waitMs = kUpdaterWaitMs)
    {
        ThreadUpdater thread(automatic, Updater().string(), waitMs);
        thread.Start();
        ASSERT_TRUE(test::WaitFor([&] { return !thread.IsRunning(); }));
    }

    test::TempDir folder;
    RecordingBoxes boxes;
    LogLines log;
};

struct AnswerCase
{
    const char* name;
    bool automatic;
    int exitCode;
    int operatorAnswer;
    std::uint32_t boxText; // 0: no box
    std::uint32_t boxHeading;
    bool updateRun;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name << " (automatic " << c.automatic << ", exit " << c.exitCode << ")";
}

class UpdaterAnswerTest : public UpdateCheckTest, public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(UpdaterAnswerTest, ActsOnTheCheckingRunsExitCode)
{
    const AnswerCase& c = GetParam();
    WriteUpdater(c.exitCode);
    boxes.answer = c.operatorAnswer;
    RunCheck(c.automatic);

    const std::vector<MessageBoxRequest> shown = boxes.Shown();
    if (c.boxText) {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, LoadResString(c.boxText));
        EXPECT_EQ(shown[0].heading, LoadResString(c.boxHeading));
        EXPECT_EQ(shown[0].parent, nullptr);
        EXPECT_EQ(shown[0].buttons, c.automatic ? MB_YESNO : MB_OK);
    } else {
        EXPECT_TRUE(shown.empty()) << shown[0].text;
    }
    if (c.updateRun) {
        ASSERT_TRUE(test::WaitFor([&] { return Runs().size() == 2; }));
        EXPECT_EQ(Runs()[1], UpdateRun());
    } else {
        EXPECT_FALSE(log.Contains("Starting the updater"));
    }
    EXPECT_EQ(Runs().at(0), CheckRun());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterAnswerTest,
    ::testing::Values(AnswerCase{"AutomaticNewVersionYesUpdates", true, 1, IDYES, 35143, 496, true},
                      AnswerCase{"AutomaticNewVersionNoStops", true, 1, IDNO, 35143, 496, false},
                      AnswerCase{"AutomaticNoNewVersionIsSilent", true, 3, IDOK, 0, 0, false},
                      AnswerCase{"AutomaticOtherCodeIsSilent", true, 0, IDOK, 0, 0, false},
                      AnswerCase{"CommandNoNewVersionTells", false, 3, IDOK, 35219, 35187, false},
                      AnswerCase{"CommandNewVersionStartsTheUpdate", false, 1, IDOK, 0, 0, true},
                      AnswerCase{"CommandOtherCodeStartsTheUpdate", false, 7, IDOK, 0, 0, true}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// Whether the process is gone for good: neither running nor left as this process's zombie.
bool IsReaped(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The processes whose command line mentions the text (a zombie's is empty).
std::vector<std::string> ProcessesMentioning(const std::string& text)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string line = ReadFile(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos)
            found.push_back(name + ": " + line);
    }
    return found;
}

// This process's children, zombies included, that run the named program.
std::vector<std::string> ChildrenNamed(const std::string& program)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks, so it is found by its ')'.
        const std::string stat = ReadFile(entry.path() / "stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == program)
            found.push_back(name + " " + state);
    }
    return found;
}

// An updater that does not answer in time: it is ended and reaped, together with what it
// started, and nothing more is started; the command says that the check failed, the
// automatic check stays silent.
TEST_F(UpdateCheckTest, UpdaterThatHangsPastTheLimitIsEndedAndStartsNothingMore)
{
    // The checking run starts a helper (named by this test's folder) and waits for it.
    WriteUpdater(3, "sh -c 'sleep 60; :' '" + folder.path().string() + "' & wait");
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic" : "command");
        fs::remove(Record());
        RunCheck(automatic, 200);
        EXPECT_TRUE(log.Contains(FormatResString(61728, "1")));
        // The check's thread has ended: the run it waited for is gone with it, not left
        // running nor as a zombie, and so is what the run started.
        EXPECT_EQ(ChildrenNamed(kUpdaterFileName), std::vector<std::string>{});
        EXPECT_TRUE(test::WaitFor([&] { return ProcessesMentioning(folder.path()).empty(); }))
            << ProcessesMentioning(folder.path()).at(0);
        for (const std::string& left : ProcessesMentioning(folder.path()))
            ::kill(std::stoi(left), SIGKILL);
        EXPECT_EQ(Runs(), std::vector<std::string>{CheckRun()});
        EXPECT_FALSE(log.Contains("Starting the updater"));
    }
    const std::vector<MessageBoxRequest> shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, FormatResString(61728, "1"));
    EXPECT_TRUE(shown[0].error);
}

// A checking run that ends by a signal (killed, crashed) gave no answer: it never reads as
// "go ahead" for the update; the command says why, the automatic check only logs it.
TEST_F(UpdateCheckTest, UpdaterEndedBySignalIsAFailedCheck)
{
    const struct
    {
        const char* name;
        const char* beforeExit;
        const char* signal;
    } cases[] = {
        {"killed", "kill -KILL $$", "9 (Killed)"},
        {"terminated", "kill -TERM $$", "15 (Terminated)"},
    };
    for (const auto& c : cases) {
        for (bool automatic : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (automatic ? " automatic" : " command"));
            fs::remove(Record());
            WriteUpdater(1, c.beforeExit);
            const std::size_t boxesBefore = boxes.Shown().size();
            boxes.answer = IDYES;
            RunCheck(automatic);
            const std::string text = FormatResString(61726, c.signal);
            EXPECT_TRUE(log.Contains(text));
            const std::vector<MessageBoxRequest> shown = boxes.Shown();
            ASSERT_EQ(shown.size(), boxesBefore + (automatic ? 0 : 1));
            if (!automatic) {
                EXPECT_EQ(shown.back().text, text);
                EXPECT_EQ(shown.back().heading, LoadResString(35187));
                EXPECT_TRUE(shown.back().error);
            }
            EXPECT_EQ(Runs(), std::vector<std::string>{CheckRun()});
            EXPECT_FALSE(log.Contains("Starting the updater"));
        }
    }
}

// Something in the process (a library, a plug-in) has children reaped by the system: the
// checking run's answer is lost. The check says so instead of claiming a run that did not
// answer in time, and starts nothing.
TEST_F(UpdateCheckTest, CheckingRunWhoseAnswerIsLostIsAFailedCheck)
{
    WriteUpdater(1);
    struct ReapedBySystem
    {
        struct sigaction previous = {};
        ReapedBySystem()
        {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGCHLD, &ignore, &previous);
        }
        ~ReapedBySystem() { ::sigaction(SIGCHLD, &previous, nullptr); }
    } reaped;
    RunCheck(false);
    const std::string text = FormatResString(61727, std::strerror(ECHILD));
    EXPECT_TRUE(log.Contains(text));
    const std::vector<MessageBoxRequest> shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, text);
    EXPECT_TRUE(shown[0].error);
    EXPECT_EQ(Runs(), std::vector<std::string>{CheckRun()});
    EXPECT_FALSE(log.Contains("Starting the updater"));
}

TEST_F(UpdateCheckTest, UpdaterThatCannotBeStartedIsNotTriedAgain)
{
    WriteUpdater(3);
    fs::permissions(Updater(), fs::perms::owner_read | fs::perms::owner_write);
    RunCheck(true);
    EXPECT_TRUE(boxes.Shown().empty());
    RunCheck(false);
    const std::vector<MessageBoxRequest> shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, FormatResString(61723, std::strerror(EACCES)));
    EXPECT_FALSE(fs::exists(Record()));
    EXPECT_FALSE(log.Contains("Starting the updater"));
}

// The update run the operator asked for (Yes) cannot start: the operator is told why.
TEST_F(UpdateCheckTest, UpdateRunThatCannotStartIsReported)
{
    // The checking run answers "new version" and leaves an updater that cannot run.
    WriteUpdater(1, "[ \"$1\" = -checkforupdates ] && chmod a-x \"$0\"");
    boxes.answer = IDYES;
    RunCheck(true);
    const std::vector<MessageBoxRequest> shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, LoadResString(35143));
    EXPECT_EQ(shown[1].text, FormatResString(61729, std::strerror(EACCES)));
    EXPECT_TRUE(shown[1].error);
    EXPECT_EQ(Runs(), std::vector<std::string>{CheckRun()});
}

// No updater beside the program (the test program has none): logged; the command also
// tells the operator.
TEST_F(UpdateCheckTest, MissingUpdaterIsLoggedAndTheCommandSaysSo)
{
    ASSERT_FALSE(fs::exists(GetUpdaterPath()));
    EXPECT_EQ(GetUpdaterPath(), GetExeDirectory() + "Updater/Updater");
    EXPECT_EQ(StartUpdateCheck(true), 1);
    EXPECT_TRUE(log.Contains("> Updater not found.\r\n"));
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(StartUpdateCheck(false), 1);
    const std::vector<MessageBoxRequest> shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Updater not found.");
    EXPECT_EQ(shown[0].heading, "Application update");
}

// The operator reads the missing updater in the loaded language; the log keeps its English
// line.
TEST_F(UpdateCheckTest, MissingUpdaterIsToldInTheLoadedLanguage)
{
    const test::ScopedLanguage language([](std::uint32_t id) -> std::optional<std::string> {
        if (id == 61776)
            return "Aktualisierer fehlt <b>%1</b>";
        return std::nullopt;
    });
    EXPECT_EQ(StartUpdateCheck(false), 1);
    EXPECT_TRUE(log.Contains("> Updater not found.\r\n"));
    EXPECT_FALSE(log.Contains("Aktualisierer"));
    const std::vector<MessageBoxRequest> shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Aktualisierer fehlt <b>%1</b>");
}

// The program ends while the updater has not answered yet: the check ends with the program
// instead of going on past its end (into the texts and the log that the end destroys), and
// the answer that comes later is heard by nobody.
TEST_F(UpdateCheckTest, TheEndOfTheProgramEndsARunningCheck)
{
    test::ScopedXdgHome home;
    const fs::path started = folder.path() / "started.pid";
    const fs::path release = folder.path() / "release";
    WriteUpdater(3, "[ \"$1\" = -checkforupdates ] && { echo $$ > '" + started.string() +
                        ".part' && mv '" + started.string() + ".part' '" + started.string() +
                        "'; while [ ! -e '" + release.string() + "' ]; do sleep 0.01; done; }");
    struct Release
    {
        fs::path file;
        ~Release() { std::ofstream(file) << "go"; }
    } releaseAtEnd{release};

    GetSessionContext().settings.SetDefaultSettings();
    CZENTRAVOApp app({});
    app.SetWatchExitSignals(false);
    app.SetMainFrameFactory([] { return std::make_unique<MessageFrame>(); });
    ASSERT_TRUE(app.InitInstance());
    ThreadUpdater check(false, Updater().string(), kUpdaterWaitMs);
    check.Start();
    ASSERT_TRUE(test::WaitFor([&] { return fs::exists(started); }));

    platform::PostMessage(app.GetMainFrame()->GetSafeHwnd(), platform::WM_COMMAND, kExitCommandId,
                          0);
    EXPECT_EQ(platform::RunMessageLoop(), 0);
    EXPECT_EQ(app.ExitInstance(0), 0);
    GetProgramLog().SetEnabled(true);
    EXPECT_TRUE(test::WaitFor([&] { return !check.IsRunning(); }))
        << "the check outlives the end of the program";

    // The checking run, whose answer nobody would hear, was ended and reaped with the check.
    const pid_t updater = std::stoi(ReadFile(started));
    EXPECT_TRUE(IsReaped(updater));
    if (!IsReaped(updater)) {
        ::kill(updater, SIGKILL);
        ::waitpid(updater, nullptr, 0);
    }
    EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].text;
}

// The system cannot create a check's thread: the check is freed at once, the end of the
// program does not wait for it, and the command says why nothing comes.
TEST_F(UpdateCheckTest, ACheckWhoseThreadCannotStartIsNotWaitedForAtTheEnd)
{
    WriteUpdater(3);
    struct FailingThreads
    {
        FailingThreads() { Thread::SetThreadCreationFailsForTest(true); }
        ~FailingThreads() { Thread::SetThreadCreationFailsForTest(false); }
    };
    {
        const FailingThreads failing;
        EXPECT_EQ(StartUpdateCheck(true, Updater().string()), 1);
        EXPECT_EQ(StartUpdateCheck(false, Updater().string()), 1);
    }
    // Nothing to wait for: a bound of none is enough.
    EXPECT_TRUE(EndUpdateChecks(std::chrono::milliseconds(0)));
    EXPECT_TRUE(log.Contains(LoadResString(61719)));
    const std::vector<MessageBoxRequest> shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, LoadResString(61719));
    EXPECT_TRUE(shown[0].error);
    EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(UpdateCheckTest, AccountTypesTwoAndEightGetNoCheck)
{
    for (int type : {2, 8}) {
        GetSessionContext().loginInfo.accountType = type;
        EXPECT_EQ(StartUpdateCheck(true), 0) << type;
        EXPECT_EQ(StartUpdateCheck(false), 0) << type;
    }
    EXPECT_FALSE(log.Contains("Updater not found."));
    EXPECT_TRUE(boxes.Shown().empty());
}

} // namespace
} // namespace vexlo
