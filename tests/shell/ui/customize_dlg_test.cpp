#include "shell/ui/customize_dlg.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include <string>

namespace vexlo {
namespace {

// The sheet lists commands by their names, never by their raw ids: the compact window's
// "Privacy..." and "Customize" among them.
TEST(CustomizeDlgTest, EveryOfferedCommandIsListedByItsName)
{
    test::EnsureQApplication();
    const std::vector<int> offered = {34517, 35001, 34516, 34515, 32783};
    CustomizeDlg sheet(offered, {}, {});
    QListWidget* list = sheet.GetCommandList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), static_cast<int>(offered.size()));
    for (int row = 0; row < list->count(); ++row) {
        const QString text = list->item(row)->text();
        SCOPED_TRACE(text.toStdString());
        bool number = false;
        text.toInt(&number);
        EXPECT_FALSE(number);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(QLatin1Char('&')));
    }
}

} // namespace
} // namespace vexlo
