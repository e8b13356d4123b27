#include "platform/ui/last_input.h"

#include "tests/support/child_process.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <cstdlib>

namespace vexlo::platform::ui {
namespace {

TEST(LastInputTrackerTest, InputToTheProgramsWindowsCounts)
{
    test::EnsureQApplication();
    LastInputTracker tracker;
    // Offscreen there is no desktop idle time: only the program's own input counts.
    EXPECT_FALSE(tracker.HasDesktopIdleTime());
    const std::uint64_t start = tracker.GetLastInputTick();
    EXPECT_LE(start, LastInputTracker::Now());
    ASSERT_TRUE(test::RunQtUntil([&] { return LastInputTracker::Now() > start; }));

    QWidget window;
    QEvent paint(QEvent::UpdateRequest);
    QApplication::sendEvent(&window, &paint);
    EXPECT_EQ(tracker.GetLastInputTick(), start) << "other events are not input";

    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&window, &key);
    EXPECT_GT(tracker.GetLastInputTick(), start);
}

// Runs a whole application on the X display named in args[0]: tracks the desktop's idle
// time, then ends the way the program does. 0 when all went well, 3 without idle time.
VEXLO_CHILD_ROLE(TrackOnX)
{
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", args.at(0).c_str(), 1);
    int argc = 1;
    char name[] = "last_input_on_x";
    char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    bool idleTime = false;
    {
        LastInputTracker tracker;
        idleTime = tracker.HasDesktopIdleTime();
    }
    // The display is closed here; it used to call into the unloaded screen-saver library.
    delete app;
    return idleTime ? 0 : 3;
}

TEST(LastInputTrackerTest, OnARealDisplayTheDesktopsIdleTimeIsReadAndTheProgramEndsCleanly)
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (server.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
    QProcess display;
    display.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(display.waitForStarted(10000));
    ASSERT_TRUE(display.waitForReadyRead(20000)) << "Xvfb named no display";
    const std::string number = display.readLine().trimmed().toStdString();
    ASSERT_FALSE(number.empty());

    test::ChildProcess child("TrackOnX", {":" + number});
    EXPECT_EQ(child.Wait(60000), 0) << "3: no idle time read; -1: the application crashed";
    display.terminate();
    display.waitForFinished(10000);
}

} // namespace
} // namespace vexlo::platform::ui
