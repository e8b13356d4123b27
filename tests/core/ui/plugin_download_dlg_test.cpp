/*
 * Runs the add-on installation dialog on descriptors built by hand. One test opens it modally,
 * reads its texts back and presses Install Now in one run and Cancel in the next; the other gives
 * it awkward outside texts and measures the window and its name line. Both make the application
 * object first, since Qt widgets cannot exist without it.
 */
#include "core/ui/plugin_download_dlg.h"

#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace vexlo {
namespace {

TEST(PluginDownloadDlgTest, ShowsTheDescriptorAndAnswersItsButtons)
{
    test::EnsureQApplication();
    PluginDescriptor descriptor;
    descriptor.name = u"Sample";
    descriptor.displayName = u"Sample";
    descriptor.versionText = u"1.2";
    descriptor.description = u"Does things";
    descriptor.files = {{u"lib.so", "https://x/lib.so"}, {u"no-address.so", ""}};

    const struct
    {
        int buttonId;
        int result;
    } cases[] = {{1, 1}, {2, 2}};
    for (const auto& c : cases) {
        PluginDownloadDlg dialog(descriptor);
        // DoModal does not return until the dialog closes, so the checks and the click are queued
        // beforehand and run inside its event loop.
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Software installation"));
            EXPECT_EQ(dialog.GetNameLine(), QStringLiteral("Sample (1.2)"));
            EXPECT_EQ(dialog.GetDescription(), QStringLiteral("Does things"));
            // A file without its address is not offered.
            EXPECT_EQ(dialog.GetFileNames(), QStringList{QStringLiteral("lib.so")});
            for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
                // With buttonId 1 both sides of the comparison are true for Install Now alone.
                // With 2 they are both false for each other button, so the second half narrows the
                // choice to Cancel.
                if ((c.buttonId == 1) == (button->text() == QStringLiteral("Install Now")) &&
                    (button->text() == QStringLiteral("Install Now") ||
                     button->text() == QStringLiteral("Cancel")))
                    button->click();
            }
        });
        EXPECT_EQ(dialog.DoModal(), c.result) << c.buttonId;
    }
}

// A descriptor comes from outside: whatever its name, version and file names, the window
// fits on the screen with its buttons, and the name line is one line that shows no control
// character.
TEST(PluginDownloadDlgTest, OutsideTextsKeepTheWindowOnTheScreen)
{
    test::EnsureQApplication();
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        // The length is passed along so that a text with a NUL inside is converted whole.
        const QString text = QString::fromUtf8(row.text.data(), qsizetype(row.text.size()));
        PluginDescriptor descriptor;
        descriptor.name = u"Sample";
        descriptor.displayName = text.toStdU16String();
        descriptor.versionText = text.toStdU16String();
        descriptor.description = text.toStdU16String();
        descriptor.files = {{text.toStdU16String(), "https://x/lib.so"}};
        PluginDownloadDlg dialog(descriptor);
        ASSERT_TRUE(dialog.Create(PluginDownloadDlg::IDD, nullptr));
        // The layout's hint and an explicit minimum both limit how far the window can shrink, so
        // the larger of the two in each dimension has to fit.
        const QSize least = dialog.minimumSizeHint().expandedTo(dialog.minimumSize());
        EXPECT_LE(least.width(), screen.width());
        EXPECT_LE(least.height(), screen.height());
        const QString line = dialog.GetNameLine();
        for (const QChar c : line)
            EXPECT_FALSE(c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                         c == QChar::ParagraphSeparator)
                << "U+" << std::hex << int(c.unicode());
    }
}

} // namespace
} // namespace vexlo
