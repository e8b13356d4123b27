#include "platform/ui/message_pump.h"

#include "platform/win/message.h"
#include "tests/support/event_counter.h"
#include "tests/support/qt_app.h"
#include "tests/support/queue_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace vexlo::platform;

namespace {

constexpr UINT WM_TEST = WM_USER + 100;

class MessagePumpTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override { m_pump = std::make_unique<ui::MessagePump>(); }
    void TearDown() override { m_pump.reset(); }

    std::unique_ptr<ui::MessagePump> m_pump;
};

} // namespace

TEST_F(MessagePumpTest, PostFromWorkerIsHandledByQtLoop)
{
    std::vector<int> got;
    HWND h = CreateMessageWindow([&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_TEST)
            got.push_back(static_cast<int>(wp));
        return DefWindowProc(hwnd, m, wp, lp);
    });
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            PostMessage(h, WM_TEST, i, 0);
    });
    worker.join();
    ASSERT_TRUE(vexlo::test::RunQtUntil([&] { return got.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(got[i], i);
    DestroyWindow(h);
}

TEST_F(MessagePumpTest, SendFromWorkerIsAnsweredByQtLoop)
{
    HWND h = CreateMessageWindow([](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        return m == WM_TEST ? static_cast<LRESULT>(wp + 1) : DefWindowProc(hwnd, m, wp, lp);
    });
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = SendMessage(h, WM_TEST, 41, 0);
        done = true;
    });
    EXPECT_TRUE(vexlo::test::RunQtUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), 42);
    DestroyWindow(h);
}

TEST_F(MessagePumpTest, WindowTimersFireInQtLoop)
{
    int fired = 0;
    HWND h = CreateMessageWindow([&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_TIMER && wp == 5)
            ++fired;
        return DefWindowProc(hwnd, m, wp, lp);
    });
    SetTimer(h, 5, 15);
    EXPECT_TRUE(vexlo::test::RunQtUntil([&] { return fired >= 3; }));
    KillTimer(h, 5);
    DestroyWindow(h);
}

// A handler that opens a modal window must not stop the main thread from running the
// procedures that workers queue to it meanwhile.
struct ModalCase
{
    const char* name;
    std::function<void(std::function<void()>* close)> openModal;
};

class MessagePumpModalTest : public MessagePumpTest, public ::testing::WithParamInterface<ModalCase>
{
};

TEST_P(MessagePumpModalTest, RunOnMainThreadWorksWhileModalRuns)
{
    constexpr int kWorkers = 3;
    constexpr int kCalls = 20;
    std::function<void()> closeModal;
    std::atomic<bool> modalOpen{false}, modalClosed{false};
    std::atomic<int> finished{0}, wrong{0};
    int ranOnMain = 0;

    HWND h = CreateMessageWindow([&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m != WM_TEST)
            return DefWindowProc(hwnd, m, wp, lp);
        modalOpen = true;
        GetParam().openModal(&closeModal);
        modalClosed = true;
        return 0;
    });
    PostMessage(h, WM_TEST, 0, 0);

    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back([&, t] {
            while (!modalOpen)
                Sleep(1);
            for (int i = 0; i < kCalls; ++i) {
                LRESULT r = RunOnMainThread([&, t, i]() -> LRESULT {
                    if (!IsMainThread() || modalClosed)
                        ++wrong;
                    ++ranOnMain;
                    return t * 100 + i;
                });
                if (r != t * 100 + i)
                    ++wrong;
            }
            if (++finished == kWorkers)
                RunOnMainThread([&]() -> LRESULT {
                    closeModal();
                    return 0;
                });
        });

    EXPECT_TRUE(vexlo::test::RunQtUntil([&] { return modalClosed.load(); }));
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(ranOnMain, kWorkers * kCalls);
    EXPECT_EQ(wrong.load(), 0);
    DestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(Modals, MessagePumpModalTest,
                         ::testing::Values(ModalCase{"Dialog",
                                                     [](std::function<void()>* close) {
                                                         QDialog dialog;
                                                         *close = [&] { dialog.accept(); };
                                                         dialog.exec();
                                                     }},
                                           ModalCase{"MessageBox",
                                                     [](std::function<void()>* close) {
                                                         QMessageBox box(QMessageBox::Information,
                                                                         "Title", "Text",
                                                                         QMessageBox::Ok);
                                                         *close = [&] {
                                                             box.done(QMessageBox::Ok);
                                                         };
                                                         box.exec();
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessagePumpTest, DestroyingThePumpReleasesWaitingCallers)
{
    std::atomic<LRESULT> result{-1};
    vexlo::test::ClearQueueWake();
    std::thread worker([&] { result = RunOnMainThread([]() -> LRESULT { return 9; }); });
    ASSERT_TRUE(vexlo::test::WaitForQueueWork()); // the worker waits for the main thread
    m_pump.reset();                               // the loop is gone: nobody will run the procedure
    worker.join();
    EXPECT_EQ(result.load(), 0);
    SetMainThread();
}

// A WM_QUIT posted to the main thread ends Qt's loop with its exit code; what was posted
// after it still runs first.
TEST_F(MessagePumpTest, PostedQuitEndsTheQtLoopWithItsExitCode)
{
    std::vector<int> got;
    HWND h = CreateMessageWindow([&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_TEST)
            got.push_back(static_cast<int>(wp));
        return DefWindowProc(hwnd, m, wp, lp);
    });
    std::thread worker([&] {
        PostMessage(h, WM_TEST, 1, 0);
        PostThreadMessage(GetMainThreadId(), WM_QUIT, 5, 0);
        PostMessage(h, WM_TEST, 2, 0);
    });
    worker.join();
    QEventLoop loop;
    QTimer::singleShot(20000, &loop, [&] { loop.exit(-1); }); // only against hangs
    EXPECT_EQ(loop.exec(), 5);
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    // The quit stays the queue's state until a loop retrieves it.
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg));
    EXPECT_EQ(msg.wParam, 5u);
    DestroyWindow(h);
    // Ending the application's loop marks the thread as quitting, which would end every
    // later loop of this test program at once; a full application run clears the mark.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// A termination signal while the start still shows a box closes the program: the quit ends
// the box, and the application's loop, run after it, ends at once with the quit's code
// instead of running on with no window.
TEST_F(MessagePumpTest, AQuitWhileABoxOfTheStartShowsEndsTheApplicationLoopAtOnce)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("VexloPro"),
                    QStringLiteral("A plug-in could not be loaded."));
    QTimer::singleShot(0, &box, [] { PostQuitMessage(7); });
    box.exec(); // ended by the quit

    QTimer guard; // only against hangs
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(20000);
    EXPECT_EQ(m_pump->Exec(), 7);
    guard.stop();

    // A loop run after the application's loop has ended is no longer ended by that quit.
    QTimer::singleShot(0, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(m_pump->Exec(), 3);
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg)); // the quit stays the queue's state until retrieved
    EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(MessagePumpTest, AWindowAMessageShowsIsPaintedOnce)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLabel(QStringLiteral("Sign in to your account"));
    auto* second = new QLabel(QStringLiteral("E-mail:"));
    layout->addWidget(first);
    layout->addWidget(second);
    vexlo::test::EventCounter paints(QEvent::Paint);
    first->installEventFilter(&paints);
    second->installEventFilter(&paints);
    HWND h = CreateMessageWindow([&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_TEST)
            window.show();
        return DefWindowProc(hwnd, m, wp, lp);
    });
    PostMessage(h, WM_TEST, 0, 0);

    ASSERT_TRUE(vexlo::test::RunQtUntil([&] { return paints.count > 0; }));
    // Whatever the show left queued is delivered in a few turns of the loop.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 2); // each label once
    window.hide();
    DestroyWindow(h);
}
