#include "shell/ui/log_frame.h"

#include "platform/text/text.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"
#include "tests/support/qt_app.h"
#include "tests/support/utf16_file.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextCursor>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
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

// A logged text is kept as one line: as it came when it holds no line break, else with no
// line break left in it.
void ExpectKeptAsOneLine(const std::string& body, const std::string& logged,
                         const test::HostileText& row)
{
    SCOPED_TRACE(row.name);
    EXPECT_EQ(body.find_first_of("\r\n"), std::string::npos);
    if (row.singleLine) {
        EXPECT_EQ(body, logged);
    } else {
        EXPECT_EQ(body.size(), logged.size() - (row.text.ends_with('\r') ? 1 : 0) -
                                   (row.text.find("\r\n") != std::string::npos ? 1 : 0));
    }
}

// Whether the text holds a direction embedding or override (or their end), which the view
// does not let rule the rest of a line.
bool HoldsDirectionMark(const std::string& text)
{
    const std::u16string wide = QString::fromStdString(text).toStdU16String();
    return std::any_of(wide.begin(), wide.end(),
                       [](char16_t c) { return c >= 0x202A && c <= 0x202E; });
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
    // Lines the window keeps, shown or not.
    std::size_t ShownLines() const { return Lines(Frame()->GetText()).size(); }
    // Lines in the window's text view (without the empty block that ends it).
    int ViewLines() const { return Frame()->GetView()->document()->blockCount() - 1; }
    std::vector<std::string> ViewTextLines() const { return Lines(Frame()->GetView()->GetText()); }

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

// Lines come to the view two ways: all at once when the window is shown, and one batch at
// a time while it is shown.
TEST_F(LogFrameTest, LinesFromManyThreadsAppearWholeInOrderAndInTheirColour)
{
    for (const bool shownWhileWritten : {false, true}) {
        SCOPED_TRACE(shownWhileWritten ? "shown while written" : "shown after");
        Frame()->FindAction(ID_VIEW_CLEAR)->trigger();
        if (shownWhileWritten)
            m_log.ShowWindow();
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
        m_log.ShowWindow();
        ASSERT_TRUE(ProcessEventsUntil([&] { return ViewLines() == kThreads * kLines; }));
        EXPECT_EQ(Frame()->GetView()->GetText(), Frame()->GetText());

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
        Frame()->close();
    }
}

// What visitors, colleagues and servers send reaches the log inside its lines: each stays one
// line of the log (a line break in it shows as a blank, so it cannot start a line that reads
// as the program's), and the window shows each as plain text, in the order logged, also when
// it is opened long after the lines came; the crash copy gets them exactly as kept.
TEST_F(LogFrameTest, AWindowOpenedAfterTheLinesShowsExactlyThemInOrder)
{
    std::vector<std::string> texts;
    for (const test::HostileText& row : test::HostileTexts())
        texts.push_back(std::string(row.name) + ": " + row.text);
    for (const std::string& text : texts)
        m_log.Write(text, kLogBlack);
    // Split at the CR LF that ends each line, the kept text is what was logged.
    std::vector<std::string> kept;
    for (const LogLine& line : Frame()->GetLines().GetLines())
        kept.push_back(line.text);
    ASSERT_EQ(kept.size(), texts.size());
    std::string text;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ExpectKeptAsOneLine(Body(kept[i]), texts[i], test::HostileTexts()[i]);
        text += kept[i] + "\r\n";
    }
    EXPECT_EQ(Frame()->GetText(), text);
    EXPECT_EQ(ViewLines(), 0) << "the hidden window lays out nothing";

    m_log.ShowWindow();
    ASSERT_EQ(ViewLines(), static_cast<int>(texts.size()));
    QTextBlock block = Frame()->GetView()->document()->firstBlock();
    for (std::size_t i = 0; i < texts.size(); ++i, block = block.next()) {
        const test::HostileText& row = test::HostileTexts()[i];
        SCOPED_TRACE(row.name);
        const QString shown = block.text();
        EXPECT_TRUE(shown.startsWith(QString::fromStdString(kept[i].substr(0, 11))));
        for (const QChar c : shown) {
            EXPECT_FALSE(c.unicode() < 0x20 && c != QLatin1Char('\t')) << "a control character";
            EXPECT_NE(c.unicode(), 0x2028);
            EXPECT_NE(c.unicode(), 0x2029);
        }
        const bool plain =
            std::none_of(
                row.text.begin(), row.text.end(),
                [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }) &&
            !HoldsDirectionMark(row.text);
        if (plain)
            EXPECT_EQ(shown, QString::fromStdString(kept[i]));
        else
            EXPECT_EQ(shown.size(), QString::fromStdString(kept[i]).size());
    }
    // Nothing in a line became a picture, a link or a table of the document.
    EXPECT_TRUE(Frame()->GetView()->document()->rootFrame()->childFrames().isEmpty());
    EXPECT_FALSE(Frame()->GetView()->document()->toHtml().contains("<img"));
}

// The crash handler copies the window's text: the hidden window's copy holds every line as
// kept, character for character, in UTF-16.
TEST(LogFrameCrashCopyTest, TheHiddenWindowsCopyHoldsEveryLineAsLogged)
{
    vexlo::test::EnsureQApplication();
    ProgramLog& log = GetProgramLog();
    log.SetWindowFactory(CreateLogFrame);
    log.CreateWindow();
    std::vector<std::string> texts;
    for (const test::HostileText& row : test::HostileTexts()) {
        texts.push_back(std::string(row.name) + ": " + row.text);
        log.Write(texts.back(), kLogRed);
    }
    const auto* frame = static_cast<const CLogFrame*>(log.GetWindow());
    ASSERT_NE(frame, nullptr);
    std::string expected;
    const std::vector<LogLine> kept = frame->GetLines().GetLines();
    ASSERT_EQ(kept.size(), texts.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ExpectKeptAsOneLine(Body(kept[i].text), texts[i], test::HostileTexts()[i]);
        expected += kept[i].text + "\r\n";
    }

    test::TempDir dir;
    const std::string path = dir.str() + "/VexloProLog.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WriteLogTextToFile(fd));
    ::close(fd);
    log.DestroyWindow();
    log.SetWindowFactory(nullptr);

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string wanted;
    for (const char16_t c : platform::Utf8ToUtf16(expected)) {
        wanted.push_back(static_cast<char>(c & 0xFF));
        wanted.push_back(static_cast<char>(c >> 8));
    }
    EXPECT_TRUE(bytes == wanted) << "the copy differs from the logged lines";
}

// A visitor's or server's text in a logged line may hold a direction override, which runs
// to the end of the line: the program's words after it must still read in their order, not
// turned around letter by letter.
TEST_F(LogFrameTest, AnOverrideInALoggedTextLeavesTheWordsAfterItInOrder)
{
    struct Case
    {
        const char* name;
        std::string outside;
    };
    const Case cases[] = {
        {"override", "\u202E"
                     "evil.exe"},
        {"override after an end of isolate", "\u2069\u202E"
                                             "evil"},
        {"override inside an embedding", "\u202B\u202E"
                                         "evil"},
        {"isolate left open", "\u2067"
                              "evil"},
    };
    const QStringList words = {"Taking", "visitor", "was", "refused", "today"};
    for (const Case& c : cases)
        m_log.Write("Taking the visitor " + c.outside + " was refused today.", kLogBlack);
    m_log.ShowWindow();
    ASSERT_EQ(ViewLines(), static_cast<int>(std::size(cases)));
    QTextDocument* document = Frame()->GetView()->document();
    QTextBlock block = document->firstBlock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document->documentLayout()->blockBoundingRect(block); // lays the line out
        ASSERT_GT(block.layout()->lineCount(), 0);
        const QTextLine line = block.layout()->lineAt(0);
        const QString text = block.text();
        qreal before = -1;
        for (const QString& word : words) {
            const qsizetype at = text.indexOf(word);
            ASSERT_GE(at, 0) << word.toStdString();
            const qreal x = line.cursorToX(static_cast<int>(at));
            EXPECT_GT(x, before) << word.toStdString() << " in " << text.toStdString();
            before = x;
        }
        // The outside text itself is still shown.
        EXPECT_TRUE(text.contains(QStringLiteral("evil")));
        block = block.next();
    }
}

TEST_F(LogFrameTest, ClearWindowEmptiesTheViewButNotTheFile)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        if (shown)
            m_log.ShowWindow();
        test::TempDir dir;
        const std::string path = dir.str() + "/zentravo0.log";
        ASSERT_TRUE(m_log.OpenFile(path));
        m_log.Write("one", kLogBlack);
        m_log.Write("two", kLogBlack);
        ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == 2; }));

        Frame()->FindAction(ID_VIEW_CLEAR)->trigger();
        EXPECT_EQ(Frame()->GetText(), "");
        EXPECT_EQ(ViewLines(), 0);
        m_log.Write("three", kLogBlack);
        ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == 1; }));
        // Later lines start again at the top of the emptied window.
        EXPECT_EQ(Body(Lines(Frame()->GetText()).front()), "three");
        m_log.ShowWindow();
        ASSERT_TRUE(ProcessEventsUntil([&] { return ViewLines() == 1; }));
        EXPECT_EQ(Body(ViewTextLines().front()), "three");

        const auto inFile = Lines(test::ReadUtf16File(path));
        ASSERT_EQ(inFile.size(), 3u);
        EXPECT_EQ(Body(inFile[0]), "one");
        EXPECT_EQ(Body(inFile[2]), "three");
        m_log.CloseFile();
        Frame()->FindAction(ID_VIEW_CLEAR)->trigger();
        Frame()->close();
    }
}

TEST_F(LogFrameTest, CloseBoxOnlyHidesAndShowingAgainHasTheLinesLoggedMeanwhile)
{
    m_log.ShowWindow();
    EXPECT_TRUE(Frame()->isVisible());
    m_log.Write("while shown", kLogRed);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ViewLines() == 1; }));
    CLogFrame* frame = Frame();
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(Frame(), frame);
    EXPECT_EQ(ViewLines(), 0) << "the hidden window keeps no laid-out lines";

    m_log.Write("while hidden", kLogBlack);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == 2; }));
    m_log.ShowWindow();
    EXPECT_TRUE(Frame()->isVisible());
    ASSERT_EQ(ViewLines(), 2);
    EXPECT_EQ(Body(ViewTextLines()[0]), "while shown");
    EXPECT_EQ(Body(ViewTextLines()[1]), "while hidden");
    QTextCursor inside(Frame()->GetView()->document()->firstBlock());
    inside.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(inside.charFormat().foreground().color(), QColor(255, 0, 0));

    // Shown again, it follows the new lines again, also after being minimised.
    Frame()->showMinimized();
    m_log.Write("while minimised", kLogBlack);
    m_log.ShowWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return ViewLines() == 3; }));
    EXPECT_EQ(Body(ViewTextLines()[2]), "while minimised");
    EXPECT_EQ(Frame()->GetView()->GetText(), Frame()->GetText());
}

// The window keeps its place while hidden; the display it was on may be gone by the time
// "&Diagnostics..." shows it again, or another resolution may make it larger than the screen.
// It opens wholly on the screen all the same, and one that lay within the screen stays as the
// operator put it.
TEST_F(LogFrameTest, ShownAgainItOpensOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* name;
        QRect place;
    } cases[] = {
        {"MostlyBeyondTheRightEdge", QRect(area.right() - 20, area.top() + 50, 600, 400)},
        {"FarAway", QRect(area.right() + 9000, area.bottom() + 7000, 600, 400)},
        {"LargerThanTheScreen",
         QRect(area.left() + 10, area.top() + 30, area.width() * 3, area.height() * 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame()->setGeometry(c.place);
        m_log.ShowWindow();
        QApplication::processEvents();
        const QRect frame = Frame()->frameGeometry();
        EXPECT_TRUE(area.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        Frame()->close();
    }
    // Where the operator put and sized it within the screen, it opens again as it was.
    const QRect kept(area.left() + 30, area.top() + 40, area.width() / 2, area.height() / 3);
    Frame()->setGeometry(kept);
    m_log.ShowWindow();
    QApplication::processEvents();
    EXPECT_EQ(Frame()->geometry(), kept);
    Frame()->close();
}

// Shown and hidden again and again while threads write: once shown for good, the view has
// every line once, in the order kept, however the notices of earlier showings fell.
TEST_F(LogFrameTest, ShowingAndHidingWhileThreadsWriteLosesAndRepeatsNoLine)
{
    constexpr int kThreads = 3, kLines = 3000, kRounds = 60;
    std::atomic<int> writing{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([this, t, &writing] {
            for (int i = 0; i < kLines; ++i) {
                m_log.Write(std::to_string(t) + " " + std::to_string(i), kLogBlack);
                std::this_thread::yield();
            }
            --writing;
        });
    // Each showing ends with a line whose notice is still queued when the window hides.
    int rounds = 0;
    for (; rounds < kRounds || writing > 0; ++rounds) {
        m_log.ShowWindow();
        QApplication::processEvents();
        m_log.Write("round " + std::to_string(rounds), kLogRed);
        Frame()->close();
        QApplication::processEvents();
    }
    for (auto& writer : writers)
        writer.join();
    m_log.ShowWindow();
    // And it follows the lines that come after.
    for (int i = 0; i < 3; ++i)
        m_log.Write("after " + std::to_string(i), kLogBlack);
    const int total = kThreads * kLines + rounds + 3;
    ASSERT_TRUE(ProcessEventsUntil([&] { return ViewLines() >= total; }));
    QApplication::processEvents();
    EXPECT_EQ(ViewLines(), total);
    EXPECT_EQ(Frame()->GetView()->GetText(), Frame()->GetText());
}

// The window keeps the newest kMaxLogViewLines lines, hidden and shown alike.
TEST_F(LogFrameTest, TheLineCapHoldsHiddenAndShown)
{
    constexpr int kOver = 5;
    for (int i = 0; i < kMaxLogViewLines + kOver; ++i)
        m_log.Write("line " + std::to_string(i), kLogBlack);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == kMaxLogViewLines; }));
    EXPECT_EQ(Body(Lines(Frame()->GetText()).front()), "line " + std::to_string(kOver));

    m_log.ShowWindow();
    ASSERT_EQ(ViewLines(), kMaxLogViewLines);
    for (int i = 0; i < kOver; ++i)
        m_log.Write("more " + std::to_string(i), kLogRed);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return Body(ViewTextLines().back()) == "more " + std::to_string(kOver - 1); }));
    EXPECT_EQ(ViewLines(), kMaxLogViewLines);
    EXPECT_EQ(Frame()->GetView()->GetText(), Frame()->GetText());
    EXPECT_EQ(Body(ViewTextLines().front()), "line " + std::to_string(2 * kOver));
}

// Heap bytes in use by the process, also those in pages mapped for large blocks.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The log window lives hidden for the whole run and gets a line for every sign-in step and
// every dropped link (some 17 a drop): a line it holds costs about its text, not a
// document block with its layout; once shown and hidden again it gives that memory back.
TEST_F(LogFrameTest, ALineOfTheHiddenWindowCostsAboutItsText)
{
    const std::string text = "Stored procedure getLicenceProperties (request 1) failed: the "
                             "connection ended";
    m_log.Write(text, kLogRed);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == 1; }));
    constexpr int kLines = 20000;
    const std::size_t before = HeapInUse();
    for (int i = 1; i < kLines; ++i)
        m_log.Write(text, i % 2 ? kLogRed : kLogBlack);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownLines() == kLines; }));
    const std::size_t after = HeapInUse();
    const std::size_t perLine = after > before ? (after - before) / (kLines - 1) : 0;
    // The line in UTF-8 with its time is 95 bytes; as a document block it took 420.
    const std::size_t lineBytes = text.size() + std::string("<00:00:00> ").size();
    EXPECT_LT(perLine, lineBytes + 24) << "bytes per line";

    // Shown, the window holds every line; hidden again, it holds no more than before.
    m_log.ShowWindow();
    Frame()->repaint();
    ASSERT_EQ(ViewLines(), kLines);
    EXPECT_EQ(Body(ViewTextLines().back()), text);
    Frame()->close();
    QApplication::processEvents();
    EXPECT_LT(HeapInUse(), after + 64 * 1024);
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
    m_log.Write("kept", kLogBlack);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ViewLines() == 1; }));
    // The view keeps its lines as they were: its first block is still the one marked.
    Frame()->GetView()->document()->firstBlock().setUserState(42);
    Frame()->FindAction(ID_VIEW_ALWAYS_ON_TOP)->trigger();
    EXPECT_EQ(Frame()->GetView()->document()->firstBlock().userState(), 42);
    EXPECT_TRUE(Frame()->IsAlwaysOnTop());
    EXPECT_TRUE(Frame()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_TRUE(Frame()->FindAction(ID_VIEW_ALWAYS_ON_TOP)->isChecked());
    Frame()->FindAction(ID_VIEW_ALWAYS_ON_TOP)->trigger();
    EXPECT_FALSE(Frame()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Frame()->GetView()->document()->firstBlock().userState(), 42);
    m_log.Write("still followed", kLogBlack);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ViewLines() == 2; }));
}

TEST_F(LogFrameTest, WindowDestroyedWhileThreadsWriteDropsTheirLinesSafely)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        m_log.CreateWindow();
        if (shown)
            m_log.ShowWindow();
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int t = 0; t < 3; ++t)
            writers.emplace_back([&] {
                while (!stop)
                    m_log.Write("busy", kLogBlack);
            });
        QApplication::processEvents();
        m_log.DestroyWindow();
        // Notices queued for the destroyed window are dropped with it.
        QApplication::processEvents();
        stop = true;
        for (auto& writer : writers)
            writer.join();
        QApplication::processEvents();
        EXPECT_EQ(m_log.GetWindow(), nullptr);
        EXPECT_NE(m_log.Write("after", kLogBlack), 0);
    }
}

} // namespace
} // namespace vexlo
