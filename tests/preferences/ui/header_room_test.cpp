#include "controls/header_strip.h"
#include "core/chat_database.h"
#include "preferences/ui/change_password_dlg.h"
#include "preferences/ui/notification_dlg.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace vexlo {
namespace {

// The visible children (not the header band and not inside it) that start above the band's
// lower edge, as "class name (x,y)".
std::string CoveredChildren(QWidget& dialog)
{
    std::string covered;
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        if (!child->isVisible() || qobject_cast<HeaderCtrl*>(child))
            continue;
        bool inHeader = false;
        for (QWidget* up = child->parentWidget(); up && up != &dialog; up = up->parentWidget())
            inHeader = inHeader || qobject_cast<HeaderCtrl*>(up) != nullptr;
        if (inHeader)
            continue;
        const QPoint at = child->mapTo(&dialog, QPoint(0, 0));
        if (at.y() < kHeaderHeight)
            covered += std::string(child->metaObject()->className()) + " " +
                       child->objectName().toStdString() + " (" + std::to_string(at.x()) + "," +
                       std::to_string(at.y()) + ") ";
    }
    return covered;
}

struct HeaderCase
{
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
};

void PrintTo(const HeaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeaderRoomTest : public ::testing::TestWithParam<HeaderCase>
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }
};

TEST_P(HeaderRoomTest, NoVisibleChildStartsUnderTheHeaderBand)
{
    for (const bool logo : {false, true}) {
        SCOPED_TRACE(logo ? "with the account's logo" : "default header");
        GetSessionContext().accountProperties["use_custom_logo"] = logo ? "1" : "0";
        std::unique_ptr<QWidget> dialog = GetParam().make();
        dialog->show();
        QApplication::processEvents();
        ASSERT_NE(dialog->findChild<HeaderCtrl*>(), nullptr);
        EXPECT_EQ(CoveredChildren(*dialog), "");
    }
    GetSessionContext().accountProperties.erase("use_custom_logo");
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, HeaderRoomTest,
    ::testing::Values(HeaderCase{"ChangePassword",
                                 [] { return std::make_unique<ChangePasswordDlg>(); }},
                      HeaderCase{"Notification",
                                 [] {
                                     EventNotifyInfo info;
                                     return std::make_unique<NotificationDlg>("New visitor",
                                                                              "Caption", info);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vexlo
