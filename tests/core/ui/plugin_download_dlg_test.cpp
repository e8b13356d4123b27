#include "core/ui/plugin_download_dlg.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QPushButton>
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
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Software installation"));
            EXPECT_EQ(dialog.GetNameLine(), QStringLiteral("Sample (1.2)"));
            EXPECT_EQ(dialog.GetDescription(), QStringLiteral("Does things"));
            // A file without its address is not offered.
            EXPECT_EQ(dialog.GetFileNames(), QStringList{QStringLiteral("lib.so")});
            for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
                if ((c.buttonId == 1) == (button->text() == QStringLiteral("Install Now")) &&
                    (button->text() == QStringLiteral("Install Now") ||
                     button->text() == QStringLiteral("Cancel")))
                    button->click();
            }
        });
        EXPECT_EQ(dialog.DoModal(), c.result) << c.buttonId;
    }
}

} // namespace
} // namespace vexlo
