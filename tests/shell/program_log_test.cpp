#include "core/program_log.h"

#include "core/settings/preferences.h"
#include "platform/log/log.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "server/session_context.h"
#include "shell/log_file_number.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"
#include "tests/support/utf16_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexlo {
namespace {

// The session's settings live in the process-wide registry under the XDG config folder:
// keep this test program's away from the user's. The registry is opened here, so that it
// stays in this folder even when a test with an XDG home of its own uses it first.
class XdgHomeEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_home = std::make_unique<test::ScopedXdgHome>();
        platform::Registry::Instance();
    }
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<test::ScopedXdgHome> m_home;
};

[[maybe_unused]] ::testing::Environment* const g_xdgHome =
    ::testing::AddGlobalTestEnvironment(new XdgHomeEnvironment);

std::size_t FileSize(const std::string& path)
{
    return static_cast<std::size_t>(std::filesystem::file_size(path));
}

struct Captured
{
    std::string line;
    std::uint32_t colour;
};

class ProgramLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log.SetViewSink([this](const std::string& line, std::uint32_t colour) {
            m_lines.push_back({line, colour});
        });
    }

    ProgramLog m_log;
    std::vector<Captured> m_lines;
};

TEST_F(ProgramLogTest, LineCarriesTimeTextAndLineEnd)
{
    EXPECT_NE(m_log.Write("Connect to host:443", kLogRed), 0);
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(m_lines[0].line,
                                 std::regex(R"(<\d\d:\d\d:\d\d> Connect to host:443\r\n)")));
    EXPECT_EQ(m_lines[0].colour, kLogRed);
}

TEST_F(ProgramLogTest, DisabledLogWritesNothing)
{
    test::TempDir dir;
    const std::string path = dir.str() + "/zentravo0.log";
    ASSERT_TRUE(m_log.OpenFile(path));
    m_log.SetEnabled(false);
    EXPECT_EQ(m_log.Write("hidden", kLogBlack), 0);
    EXPECT_TRUE(m_lines.empty());
    EXPECT_EQ(test::ReadUtf16File(path), "");
}

TEST_F(ProgramLogTest, LongTextIsCutToItsFirstCharacters)
{
    // Multi-byte characters: the cut counts characters, not bytes, and never splits one.
    const std::string ten = "\xC3\xA9";
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += ten;
    GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t colour) {
        m_lines.push_back({line, colour});
    });
    EXPECT_NE(Log("%s", text.c_str()), 0);
    GetProgramLog().SetViewSink(nullptr);
    ASSERT_EQ(m_lines.size(), 1u);
    const std::string& line = m_lines[0].line;
    const std::string body = line.substr(11, line.size() - 13);
    EXPECT_EQ(platform::CountCharacters(body), kMaxLogTextChars);
    EXPECT_TRUE(platform::IsValidUtf8(body));
}

TEST_F(ProgramLogTest, FileGetsWholeLinesInUtf16FromConcurrentWriters)
{
    test::TempDir dir;
    const std::string path = dir.str() + "/zentravo0.log";
    ASSERT_TRUE(m_log.OpenFile(path));
    m_log.SetViewSink(nullptr);
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                m_log.Write("writer " + std::to_string(t) + " line " + std::to_string(i) +
                                " \xE2\x82\xAC",
                            kLogBlack);
        });
    for (auto& w : writers)
        w.join();
    const std::string text = test::ReadUtf16File(path);
    const std::regex lineRe(R"(<\d\d:\d\d:\d\d> writer (\d) line (\d+) €\r\n)");
    std::vector<int> next(kThreads, 0);
    int count = 0;
    std::size_t matched = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), lineRe), end; it != end; ++it) {
        matched += it->length();
        const int t = std::stoi((*it)[1]);
        EXPECT_EQ(std::stoi((*it)[2]), next[t]++);
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_EQ(matched, text.size()) << "bytes outside whole lines";
}

// Each start is a new registry object and settings object over the same file, the way the
// program reads them at start: the log file is chosen before the settings are loaded.
class LogFileNumberTest : public ::testing::Test
{
protected:
    std::string StartAndTakeFileName()
    {
        platform::Registry registry(m_path);
        Preferences settings(registry);
        return LogFileName(TakeLogFileNumber(settings));
    }
    std::string StoredNumber()
    {
        platform::Registry registry(m_path);
        return registry.GetString("Settings", "LogFileNumber", "<missing>");
    }
    void Store(const std::string& number)
    {
        platform::Registry registry(m_path);
        registry.SetString("Settings", "LogFileNumber", number);
    }

    test::TempDir m_dir;
    const std::string m_path = (m_dir.path() / "registry.json").string();
};

TEST_F(LogFileNumberTest, StartsWithSaveLogUseTheSevenFilesInTurn)
{
    Store("5");
    EXPECT_EQ(StartAndTakeFileName(), "zentravo5.log");
    EXPECT_EQ(StartAndTakeFileName(), "zentravo6.log");
    EXPECT_EQ(StartAndTakeFileName(), "zentravo0.log");
    EXPECT_EQ(StoredNumber(), "1");
}

// Two starts with "/savelog" at the same moment: both read the settings file before either
// took its number, and a start holds its other changes back until its end. Each still
// writes a log file of its own.
TEST_F(LogFileNumberTest, TwoStartsAtTheSameMomentTakeTwoFiles)
{
    Store("2");
    platform::Registry first(m_path);
    platform::Registry second(m_path);
    platform::Registry::DeferWrites firstStartUp(first);
    platform::Registry::DeferWrites secondStartUp(second);
    Preferences firstSettings(first);
    Preferences secondSettings(second);
    EXPECT_EQ(LogFileName(TakeLogFileNumber(firstSettings)), "zentravo2.log");
    EXPECT_EQ(LogFileName(TakeLogFileNumber(secondSettings)), "zentravo3.log");
    EXPECT_EQ(StoredNumber(), "4");
}

TEST_F(LogFileNumberTest, FirstStartTakesFileZeroAndNumbersOutsideTheSevenWrapAround)
{
    EXPECT_EQ(StartAndTakeFileName(), "zentravo0.log");
    EXPECT_EQ(StoredNumber(), "1");
    const struct
    {
        const char* stored;
        const char* file;
        const char* next;
    } cases[] = {
        {"12", "zentravo5.log", "6"}, {"-1", "zentravo6.log", "0"}, {"x", "zentravo0.log", "1"}};
    for (const auto& c : cases) {
        Store(c.stored);
        EXPECT_EQ(StartAndTakeFileName(), c.file) << c.stored;
        EXPECT_EQ(StoredNumber(), c.next) << c.stored;
    }
}

TEST_F(ProgramLogTest, OpenFileEmptiesTheNextFileOfTheLogFolder)
{
    test::TempDir dir;
    m_log.SetFolder(dir.str() + "/");
    GetSessionContext().settings.SetIntSetting("LogFileNumber", 3, true);
    {
        std::ofstream old(dir.str() + "/zentravo3.log", std::ios::binary);
        old << "an earlier run's lines";
    }
    ASSERT_TRUE(m_log.OpenFile(TakeLogFileNumber()));
    EXPECT_EQ(FileSize(dir.str() + "/zentravo3.log"), 0u);
    m_log.Write("first", kLogBlack);
    EXPECT_TRUE(std::regex_match(test::ReadUtf16File(dir.str() + "/zentravo3.log"),
                                 std::regex(R"(<\d\d:\d\d:\d\d> first\r\n)")));
    EXPECT_EQ(GetSessionContext().settings.GetIntSetting("LogFileNumber"), 4);
    EXPECT_EQ(platform::Registry::Instance().GetString("Settings", "LogFileNumber"), "4");

    // A folder that cannot take the file: lines go to the window only, the number still
    // advances.
    m_log.SetFolder(dir.str() + "/missing/");
    EXPECT_FALSE(m_log.OpenFile(TakeLogFileNumber()));
    EXPECT_FALSE(m_log.IsFileOpen());
    EXPECT_NE(m_log.Write("window only", kLogBlack), 0);
    EXPECT_EQ(m_lines.back().line.substr(11), "window only\r\n");
    EXPECT_EQ(GetSessionContext().settings.GetIntSetting("LogFileNumber"), 5);
}

// The log file tells what the operator did and with whom: it is the operator's alone, whether
// it is new, one an earlier run left readable by others, or the part begun after the full one
// was set aside.
TEST_F(ProgramLogTest, TheLogFileIsReadableByItsOperatorAlone)
{
    const auto othersMayRead = [](const std::string& path) {
        struct stat st = {};
        return ::stat(path.c_str(), &st) != 0 || (st.st_mode & 0077) != 0;
    };
    // The usual mask, which leaves a new file readable by all; the test's own comes back.
    struct UsualUmask
    {
        const mode_t previous = ::umask(0022);
        ~UsualUmask() { ::umask(previous); }
    } usual;
    for (const bool leftByEarlierRun : {false, true}) {
        SCOPED_TRACE(leftByEarlierRun ? "left by an earlier run" : "new");
        test::TempDir dir;
        const std::string path = dir.str() + "/zentravo3.log";
        if (leftByEarlierRun) {
            std::ofstream(path) << "an earlier run's lines";
            std::filesystem::permissions(path, std::filesystem::perms(0644));
        }
        ASSERT_TRUE(m_log.OpenFile(path));
        EXPECT_FALSE(othersMayRead(path));
        m_log.SetFileSizeLimit(1024);
        for (int i = 0; i < 40; ++i)
            m_log.Write("line " + std::to_string(i) + std::string(40, 'x'), kLogBlack);
        ASSERT_TRUE(std::filesystem::exists(path + ".old"));
        EXPECT_FALSE(othersMayRead(path)) << "the part begun after the full one";
        EXPECT_FALSE(othersMayRead(path + ".old"));
    }
}

// A long run with "/savelog" (a day of visitors and server lines) must not fill the disk,
// nor lose its latest lines, which are the ones a fault report needs.
TEST_F(ProgramLogTest, AFullLogFileIsSetAsideAndTheLatestLinesGoOnUnderItsName)
{
    test::TempDir dir;
    const std::string path = dir.str() + "/zentravo2.log";
    const std::string aside = path + ".old";
    std::ofstream(aside) << "an earlier run's part";
    ASSERT_TRUE(m_log.OpenFile(path));
    EXPECT_FALSE(std::filesystem::exists(aside)) << "an earlier run's part reads as this run's";
    constexpr std::size_t kLimit = 4096;
    m_log.SetFileSizeLimit(kLimit);
    constexpr int kLines = 200;
    for (int i = 0; i < kLines; ++i)
        m_log.Write("line " + std::to_string(i) + " " + std::string(i % 37 * 5, 'x'), kLogBlack);

    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
    EXPECT_LE(FileSize(path), kLimit);
    EXPECT_LE(FileSize(aside), kLimit);
    // The two files hold the latest lines, in order and without a gap; the newer one says
    // where the earlier lines are.
    const std::string older = test::ReadUtf16File(aside);
    const std::string newer = test::ReadUtf16File(path);
    const std::string notice = "The earlier lines of this log are in " + aside + ".\r\n";
    EXPECT_EQ(newer.find(notice), 11u) << newer;
    const std::regex lineRe(R"(<\d\d:\d\d:\d\d> line (\d+) x*\r\n)");
    std::vector<int> numbers;
    for (const std::string* text : {&older, &newer}) {
        for (std::sregex_iterator it(text->begin(), text->end(), lineRe), end; it != end; ++it)
            numbers.push_back(std::stoi((*it)[1]));
    }
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), kLines - 1);
    for (std::size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
    EXPECT_GT(numbers.size(), 10u);
    // Every line still reached the window.
    std::size_t shown = 0;
    for (const Captured& captured : m_lines)
        shown += std::regex_match(captured.line, lineRe) ? 1 : 0;
    EXPECT_EQ(shown, static_cast<std::size_t>(kLines));
}

// A disk that fills up in a long "/savelog" run takes part of a line, or none of it. The file
// stays readable from its start to its end (an odd byte would set every later line a byte
// off), tells where lines are missing, and the window tells the operator at once.
TEST_F(ProgramLogTest, ALineTheFullDiskTakesPartOfLeavesTheFileWholeAndTheGapTold)
{
    struct Case
    {
        const char* name;
        rlim_t roomAfterFirstLine; // bytes the disk still takes
    };
    const Case cases[] = {
        {"no room at all", 0},
        {"room for part of a character", 5},
        {"room for part of the line", 18},
    };
    const std::regex timed(R"(<\d\d:\d\d:\d\d> )");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        test::TempDir dir;
        const std::string path = dir.str() + "/zentravo4.log";
        ASSERT_TRUE(m_log.OpenFile(path));
        m_log.Write("before the disk filled up", kLogBlack);
        {
            test::FailingWrites full(test::WriteFailure::FullDisk, dir.str(),
                                     FileSize(path) + c.roomAfterFirstLine);
            ASSERT_TRUE(full.Applies());
            m_log.Write("lost to the full disk", kLogBlack);
            m_log.Write("lost as well", kLogBlack);
        }
        m_log.Write("after room was made", kLogBlack);
        m_log.CloseFile();

        const std::string reason = std::strerror(EFBIG);
        EXPECT_EQ(std::regex_replace(test::ReadUtf16File(path), timed, "<>"),
                  "<>before the disk filled up\r\n"
                  "<>Lines of the log are missing here: they could not be written to this "
                  "file (" +
                      reason +
                      ").\r\n"
                      "<>after room was made\r\n");
        EXPECT_EQ(FileSize(path) % 2, 0u);
        std::vector<std::string> told;
        std::size_t shown = 0;
        for (const Captured& captured : m_lines) {
            if (captured.colour == kLogRed)
                told.push_back(std::regex_replace(captured.line, timed, "<>"));
            else
                ++shown;
        }
        EXPECT_EQ(told,
                  std::vector<std::string>{"<>Lines of the log could not be written to " + path +
                                           " (" + reason + "); they are in the log window.\r\n"});
        EXPECT_EQ(shown, 4u) << "every line still reaches the window";
    }
}

// A log window that keeps what the log hands its view, as the real one does.
class RecordingLogWindow final : public LogWindow
{
public:
    explicit RecordingLogWindow(ProgramLog& log, int* made) : m_log(log)
    {
        ++*made;
        m_log.SetViewSink([this](const std::string& line, std::uint32_t) { m_text += line; });
    }
    ~RecordingLogWindow() override { m_log.SetViewSink(nullptr); }
    void Show() override { ++shows; }
    std::string GetText() const override { return m_text; }

    int shows = 0;

private:
    ProgramLog& m_log;
    std::string m_text;
};

TEST(ProgramLogWindowTest, WindowIsMadeOnceHiddenAndShownOnRequest)
{
    ProgramLog log;
    int made = 0;
    log.CreateWindow(); // no factory: nothing to make
    EXPECT_EQ(log.GetWindow(), nullptr);
    EXPECT_EQ(log.GetText(), "");
    log.SetWindowFactory([&made](ProgramLog& owner) -> std::unique_ptr<LogWindow> {
        return std::make_unique<RecordingLogWindow>(owner, &made);
    });
    log.CreateWindow();
    log.CreateWindow();
    EXPECT_EQ(made, 1);
    auto* window = static_cast<RecordingLogWindow*>(log.GetWindow());
    EXPECT_EQ(window->shows, 0);
    log.ShowWindow();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(window->shows, 1);

    log.Write("one", kLogBlack);
    EXPECT_EQ(log.GetText().substr(11), "one\r\n");
    log.DestroyWindow();
    EXPECT_EQ(log.GetWindow(), nullptr);
    EXPECT_NE(log.Write("after the window", kLogBlack), 0);
    EXPECT_EQ(log.GetText(), "");
}

TEST(ProgramLogWindowTest, CrashCopyHoldsEveryCharacterOfTheWindowInUtf16)
{
    ProgramLog& log = GetProgramLog();
    int made = 0;
    log.SetWindowFactory([&made](ProgramLog& owner) -> std::unique_ptr<LogWindow> {
        return std::make_unique<RecordingLogWindow>(owner, &made);
    });
    log.CreateWindow();
    Log("plain %d", 1);
    LogColor(kLogRed, "%s", "Zażółć gęślą jaźń \xF0\x9F\x98\x80 (outside the BMP)");
    const std::string text = log.GetText();

    test::TempDir dir;
    const std::string path = dir.str() + "/log copy.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WriteLogTextToFile(fd));
    ::close(fd);
    log.DestroyWindow();
    log.SetWindowFactory(nullptr);

    EXPECT_EQ(test::ReadUtf16File(path), text);
    // Two bytes per UTF-16 code unit, no byte-order mark.
    EXPECT_EQ(FileSize(path), platform::Utf8ToUtf16(text).size() * 2);
}

TEST_F(ProgramLogTest, PlatformReportsAreLinesWithErrorsInRedAndNeverFormats)
{
    GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t colour) {
        m_lines.push_back({line, colour});
    });
    RoutePlatformLogToProgramLog();
    platform::Log(platform::LogLevel::Error, "100% of %s and %n in /tmp/%d");
    platform::Log(platform::LogLevel::Info, "registry written");
    platform::SetLogSink(nullptr);
    GetProgramLog().SetViewSink(nullptr);
    ASSERT_EQ(m_lines.size(), 2u);
    EXPECT_EQ(m_lines[0].line.substr(11), "100% of %s and %n in /tmp/%d\r\n");
    EXPECT_EQ(m_lines[0].colour, kLogRed);
    EXPECT_EQ(m_lines[1].line.substr(11), "registry written\r\n");
    EXPECT_EQ(m_lines[1].colour, kLogBlack);
}

// A window that records each line with its colour.
class ColouredLogWindow final : public LogWindow
{
public:
    explicit ColouredLogWindow(ProgramLog& log) : m_log(log)
    {
        m_log.SetViewSink([this](const std::string& line, std::uint32_t colour) {
            lines.emplace_back(line, colour);
        });
    }
    ~ColouredLogWindow() override { m_log.SetViewSink(nullptr); }
    void Show() override { ++shows; }
    std::string GetText() const override
    {
        std::string text;
        for (const auto& entry : lines)
            text += entry.first;
        return text;
    }

    std::vector<std::pair<std::string, std::uint32_t>> lines;
    int shows = 0;

private:
    ProgramLog& m_log;
};

// The start does not build the log window: it is made when first shown, and then holds
// every line logged before, as logged (outside text included) and in its colour.
TEST(ProgramLogWindowTest, LinesLoggedBeforeTheWindowIsMadeAppearInItWhenShown)
{
    ProgramLog log;
    log.SetWindowFactory([](ProgramLog& owner) -> std::unique_ptr<LogWindow> {
        return std::make_unique<ColouredLogWindow>(owner);
    });
    std::vector<std::pair<std::string, std::uint32_t>> written;
    for (const test::HostileText& row : test::HostileTexts()) {
        const std::uint32_t colour = written.size() % 2 ? kLogRed : kLogDarkBlue;
        log.Write(row.text, colour);
        written.emplace_back(row.text, colour);
    }
    EXPECT_EQ(log.GetWindow(), nullptr) << "no window before it is shown";
    // Until then the crash copy still has the lines.
    const std::string kept = log.GetText();

    log.ShowWindow();
    auto* window = static_cast<ColouredLogWindow*>(log.GetWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->shows, 1);
    log.Write("after", kLogBlack);
    ASSERT_EQ(window->lines.size(), written.size() + 1);
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(test::HostileTexts()[i].name);
        // A line break in the text shows as a blank: each entry stays one line.
        const std::string body = window->lines[i].first.substr(11);
        ASSERT_TRUE(body.ends_with("\r\n"));
        EXPECT_EQ(body.substr(0, body.size() - 2).find_first_of("\r\n"), std::string::npos);
        if (test::HostileTexts()[i].singleLine) {
            EXPECT_EQ(body, written[i].first + "\r\n");
        }
        EXPECT_EQ(window->lines[i].second, written[i].second);
    }
    EXPECT_EQ(window->lines.back().first.substr(11), "after\r\n");
    EXPECT_EQ(log.GetText(), kept + window->lines.back().first);
    log.DestroyWindow();
}

TEST(ProgramLogWindowTest, LinesKeptForAWindowNotMadeYetAreBounded)
{
    ProgramLog log;
    log.SetWindowFactory([](ProgramLog& owner) -> std::unique_ptr<LogWindow> {
        return std::make_unique<ColouredLogWindow>(owner);
    });
    for (std::size_t i = 0; i <= kMaxUnshownLogLines; ++i)
        log.Write(std::to_string(i), kLogBlack);
    log.CreateWindow();
    auto* window = static_cast<ColouredLogWindow*>(log.GetWindow());
    ASSERT_EQ(window->lines.size(), kMaxUnshownLogLines);
    EXPECT_EQ(window->lines.front().first.substr(11), "1\r\n") << "the oldest went";
    EXPECT_EQ(window->lines.back().first.substr(11), std::to_string(kMaxUnshownLogLines) + "\r\n");
    log.DestroyWindow();

    // Without a window to come (no factory) nothing is kept.
    ProgramLog bare;
    bare.Write("nowhere", kLogBlack);
    EXPECT_EQ(bare.GetText(), "");
}

} // namespace
} // namespace vexlo
