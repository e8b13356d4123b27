#include "platform/ui/last_input.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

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

} // namespace
} // namespace vexlo::platform::ui
