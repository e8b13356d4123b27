// The "Scheduled event" notice: one at most, brought up again rather than doubled, gone
// after OK.

#include "calendar/ui/scheduled_event_dlg.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace vexlo {
namespace {

TEST(ScheduledEventDlgTest, OneNoticeAtMostAndOkEndsIt)
{
    test::EnsureQApplication();
    ASSERT_EQ(GetScheduledEventDlg(), nullptr);
    ShowScheduledEventDlg();
    ScheduledEventDlg* notice = GetScheduledEventDlg();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->windowTitle(), QStringLiteral("Scheduled event"));
    ShowScheduledEventDlg();
    EXPECT_EQ(GetScheduledEventDlg(), notice);

    auto* ok = qobject_cast<QPushButton*>(notice->GetDlgItem(1));
    ASSERT_NE(ok, nullptr);
    ok->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GetScheduledEventDlg(), nullptr);
}

} // namespace
} // namespace vexlo
