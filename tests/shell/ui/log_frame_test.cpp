#include "shell/ui/log_frame.h"

#include "platform/text/text.h"
#include "tests/support/temp_home.h"
#include "tests/support/qt_app.h"
#include "tests/support/utf16_file.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTextBlock>
#include <QTextCursor>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

constexpr int kHangGuardMs = 20000;

bool ProcessEventsUntil(const std::function<bool()>& done)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The text after "<HH:MM:SS> ".
std::string Body(const std::string& line)
{
    return line.size() > 11 ? line.substr(11) : std::string();
}

class LogFrameTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override
    {
        m_log.SetWindowFactory(CreateLogFrame);
        m_log.CreateWindow();
    }
    void TearDown() override { m_log.DestroyWindow(); }

    CLogFrame* Frame() const { return static_cast<CLogFrame*>(m_log.GetWindow()); }
    std::size_t ShownLines() const { return Lines(Frame()->GetText()).size(); }

    ProgramLog m_log;
};

TEST_F(LogFrameTest, WindowIsMadeHiddenWithItsTitleTabAndMenus)
{
    ASSERT_NE(Frame(), nullptr);
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_EQ(Frame()->windowTitle(), "Diagnostics");
    auto* tabs = Frame()->findChild<CChildView*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Vexlo Pro");
    EXPECT_TRUE(Frame()->GetView()->isReadOnly());
    EXPECT_EQ(Frame()->GetView()->lineWrapMode(), QPlainTextEdit::NoWrap);
    QStringList menus;
    for (QAction* action : Frame()->menuBar()->actions())
        menus << action->text();
    EXPECT_EQ(menus, QStringList({"&Log", "&View"}));
    EXPECT_EQ(Frame()->FindAction(ID_LOG_ENABLE)->text(), "&Enable Logging");
    EXPECT_EQ(Frame()->FindAction(ID_VIEW_CLEAR)->text(), "&Clear Window");
    EXPECT_EQ(Frame()->FindAction(ID_VIEW_ALWAYS_ON_TOP)->text(), "Always &On Top");
}

TEST_F(LogFrameTest, LinesFromManyThreadsAppearWholeInOrderAndInTheirColour)
{
    constexpr int kThreads = 4, kLines = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i)
                m_log.Write("writer " + std::to_string(t) + " line " + std::to_string(i),
                            t == 0 ? kLogRed : kLogDarkGreen);
        });
    for (auto& writer : writers)
        writer.join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == kThreads * kLines; }));

    std::vector<int> next(kThreads, 0);
    const std::regex form(R"(<\d\d:\d\d:\d\d> writer (\d) line (\d+))");
    QTextBlock block = Frame()->GetView()->document()->firstBlock();
    for (const std::string& line : Lines(Frame()->GetText())) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, form)) << line;
        const int t = std::stoi(match[1]);
        EXPECT_EQ(std::stoi(match[2]), next[t]++);
        QTextCursor inside(block);
        inside.movePosition(QTextCursor::NextCharacter);
        EXPECT_EQ(inside.charFormat().foreground().color(),
                  t == 0 ? QColor(255, 0, 0) : QColor(0, 100, 0))
            << line;
        block = block.next();
    }
}

TEST_F(LogFrameTest, ClearWindowEmptiesTheViewButNotTheFile)
{
    test::TempDir dir;
    const std::string path = dir.str() + "/zentravo0.log";
    ASSERT_TRUE(m_log.OpenFile(path));
    m_log.Write("one", kLogBlack);
    m_log.Write("two", kLogBlack);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == 2; }));

    Frame()->FindAction(ID_VIEW_CLEAR)->trigger();
    EXPECT_EQ(Frame()->GetText(), "");
    m_log.Write("three", kLogBlack);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == 1; }));
    // Later lines start again at the top of the emptied window.
    EXPECT_EQ(Body(Lines(Frame()->GetText()).front()), "three");

    const auto inFile = Lines(test::ReadUtf16File(path));
    ASSERT_EQ(inFile.size(), 3u);
    EXPECT_EQ(Body(inFile[0]), "one");
    EXPECT_EQ(Body(inFile[2]), "three");
}

TEST_F(LogFrameTest, CloseBoxOnlyHidesAndShowingAgainHasTheLinesLoggedMeanwhile)
{
    m_log.ShowWindow();
    EXPECT_TRUE(Frame()->isVisible());
    CLogFrame* frame = Frame();
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(Frame(), frame);

    m_log.Write("while hidden", kLogBlack);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == 1; }));
    m_log.ShowWindow();
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Body(Lines(Frame()->GetText()).front()), "while hidden");
}

// Heap bytes in use by the process.
std::size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

// The log window lives hidden for the whole run and gets a line for every sign-in step and
// every dropped link: a line it holds costs about its text, not a laid-out copy of it (the
// layout of a line is some kilobytes, and it was kept for every line written).
TEST_F(LogFrameTest, ALineOfTheHiddenWindowCostsAboutItsText)
{
    const std::string line = "Stored procedure getLicenceProperties (request 1) failed: the "
                             "connection ended";
    m_log.Write(line, kLogRed);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == 1; }));
    constexpr int kLines = 2000;
    const std::size_t before = HeapInUse();
    for (int i = 1; i < kLines; ++i)
        m_log.Write(line, i % 2 ? kLogRed : kLogBlack);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == kLines; }));
    const std::size_t after = HeapInUse();
    const std::size_t perLine = after > before ? (after - before) / (kLines - 1) : 0;
    // The text in UTF-16 with the time is about 200 bytes; the layout took 2,000 more.
    EXPECT_LT(perLine, 1024u) << "bytes per line";

    // Shown, the window lays out what it paints, and still holds every line.
    m_log.ShowWindow();
    Frame()->repaint();
    EXPECT_EQ(Body(Lines(Frame()->GetText()).back()), line);
}

TEST_F(LogFrameTest, EnableLoggingSwitchesTheLogAndShowsItsState)
{
    QAction* enable = Frame()->FindAction(ID_LOG_ENABLE);
    EXPECT_TRUE(enable->isChecked());
    enable->trigger();
    EXPECT_FALSE(m_log.IsEnabled());
    EXPECT_FALSE(enable->isChecked());
    EXPECT_EQ(m_log.Write("dropped", kLogBlack), 0);
    // Switched off elsewhere (the main frame's close), the check mark follows on the next
    // opening of the menu.
    enable->trigger();
    EXPECT_TRUE(m_log.IsEnabled());
    m_log.SetEnabled(false);
    emit Frame()->menuBar()->actions().front()->menu()->aboutToShow();
    EXPECT_FALSE(enable->isChecked());
    m_log.SetEnabled(true);
    m_log.Write("kept", kLogBlack);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == 1; }));
    EXPECT_EQ(Body(Lines(Frame()->GetText()).front()), "kept");
}

TEST_F(LogFrameTest, AlwaysOnTopTogglesTheWindowFlagAndKeepsItShown)
{
    m_log.ShowWindow();
    Frame()->FindAction(ID_VIEW_ALWAYS_ON_TOP)->trigger();
    EXPECT_TRUE(Frame()->IsAlwaysOnTop());
    EXPECT_TRUE(Frame()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_TRUE(Frame()->FindAction(ID_VIEW_ALWAYS_ON_TOP)->isChecked());
    Frame()->FindAction(ID_VIEW_ALWAYS_ON_TOP)->trigger();
    EXPECT_FALSE(Frame()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Frame()->isVisible());
}

TEST_F(LogFrameTest, WindowDestroyedWhileThreadsWriteDropsTheirLinesSafely)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&] {
            while (!stop)
                m_log.Write("busy", kLogBlack);
        });
    QApplication::processEvents();
    m_log.DestroyWindow();
    // Lines queued for the destroyed view are dropped with it.
    QApplication::processEvents();
    stop = true;
    for (auto& writer : writers)
        writer.join();
    QApplication::processEvents();
    EXPECT_EQ(m_log.GetWindow(), nullptr);
    EXPECT_NE(m_log.Write("after", kLogBlack), 0);
}

} // namespace
} // namespace vexlo
