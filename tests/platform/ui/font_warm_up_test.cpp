#include "platform/ui/font_warm_up.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>

namespace vexlo::platform::ui {
namespace {

// Each test runs in a process of its own: the font database is still empty when the warm-up
// starts. A window with text made meanwhile on the main thread waits for what it needs and
// measures its text as it does once the database is full.
TEST(FontWarmUpTest, AWindowWithTextMadeMeanwhileMeasuresItsText)
{
    test::EnsureQApplication();
    QSize whileFilling;
    {
        FontWarmUp fonts;
        QLabel label(QStringLiteral("Sign in to the server"));
        whileFilling = label.sizeHint();
    }
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
    QLabel after(QStringLiteral("Sign in to the server"));
    EXPECT_EQ(whileFilling, after.sizeHint());
    EXPECT_GT(whileFilling.width(), QFontMetrics(after.font()).horizontalAdvance(QLatin1Char('S')));
}

} // namespace
} // namespace vexlo::platform::ui
