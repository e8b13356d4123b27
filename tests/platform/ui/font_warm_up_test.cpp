#include "platform/ui/font_warm_up.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>

#include <fontconfig/fontconfig.h>

namespace vexlo::platform::ui {
namespace {

// Each test runs in a process of its own: fontconfig and the font database are still empty
// when the warm-up starts, as at the program's start.

// fontconfig's part needs no window system: it runs before the QApplication exists.
TEST(FontWarmUpTest, FontconfigIsLoadedBeforeTheApplicationExists)
{
    FontconfigWarmUp fontconfig;
    fontconfig.Wait();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    FcFontSet* fonts = FcConfigGetFonts(FcConfigGetCurrent(), FcSetSystem);
    ASSERT_NE(fonts, nullptr);
    EXPECT_GT(fonts->nfont, 0);
}

// As the program starts: fontconfig first, then the application and Qt's database. A window
// with text made meanwhile on the main thread waits for what it needs and measures its text
// as it does once the database is full.
TEST(FontWarmUpTest, AWindowWithTextMadeMeanwhileMeasuresItsText)
{
    QSize whileFilling;
    {
        FontconfigWarmUp fontconfig;
        test::EnsureQApplication();
        FontWarmUp fonts(fontconfig);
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
