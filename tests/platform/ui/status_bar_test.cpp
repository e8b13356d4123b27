/*
 * Checks a status bar whose panes are addressed by integer id, together with the tray icon and the
 * lookup from image ids to theme icons. Pane setters report through their return value whether the
 * id exists and suits the request. The tray test holds with or without a notification area, since
 * it compares results with what the platform offers. The icon test goes from image id to theme
 * name to loaded icon, then adds a command's image to that chain.
 */
#include "platform/ui/status_bar.h"

#include "platform/ui/icons.h"
#include "platform/ui/tray.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>

#include <vector>

namespace vexlo::platform::ui {
namespace {

class StatusBarTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    StatusBar m_bar;
};

TEST_F(StatusBarTest, PanesKeepTheirIdsInTheOrderTheyWereAdded)
{
    // A new bar already contains the message pane, whose id is 0, and later panes are appended
    // after it.
    EXPECT_EQ(m_bar.GetPaneIds(), std::vector<int>{kMessagePaneId});
    EXPECT_TRUE(m_bar.AddPane(32883, StatusPaneKind::Text));
    EXPECT_TRUE(m_bar.AddPane(35185, StatusPaneKind::Indicator, 95));
    EXPECT_TRUE(m_bar.AddPane(35190, StatusPaneKind::Icon));
    EXPECT_FALSE(m_bar.AddPane(32883, StatusPaneKind::Text)) << "an id is added once";
    EXPECT_EQ(m_bar.GetPaneIds(), (std::vector<int>{0, 32883, 35185, 35190}));
    // The third argument of AddPane() is the pane's width in pixels.
    EXPECT_EQ(m_bar.GetPaneWidget(35185)->width(), 95);
    EXPECT_FALSE(m_bar.isSizeGripEnabled());
    // The message pane is permanent: removal is refused, and it stays first in the list.
    EXPECT_FALSE(m_bar.RemovePane(kMessagePaneId));
    EXPECT_TRUE(m_bar.RemovePane(35185));
    EXPECT_EQ(m_bar.GetPaneIds(), (std::vector<int>{0, 32883, 35190}));
}

TEST_F(StatusBarTest, TextIconTooltipAndVisibilityByPaneId)
{
    m_bar.AddPane(32883, StatusPaneKind::Text);
    m_bar.AddPane(35190, StatusPaneKind::Icon);
    EXPECT_TRUE(m_bar.SetPaneText(32883, QStringLiteral("Connecting...")));
    EXPECT_EQ(m_bar.GetPaneText(32883), QStringLiteral("Connecting..."));
    EXPECT_TRUE(m_bar.SetPaneText(kMessagePaneId, QStringLiteral("Ready")));
    EXPECT_EQ(m_bar.GetPaneText(kMessagePaneId), QStringLiteral("Ready"));
    // An unknown id is not created on the fly: the setter returns false and the getter gives an
    // empty string.
    EXPECT_FALSE(m_bar.SetPaneText(4711, QStringLiteral("x")));
    EXPECT_TRUE(m_bar.GetPaneText(4711).isEmpty());

    EXPECT_TRUE(m_bar.SetPaneIcon(35190, LoadIconById(2005)));
    EXPECT_TRUE(m_bar.SetPaneTooltip(35190, QStringLiteral("SSL connection")));
    EXPECT_EQ(m_bar.GetPaneTooltip(35190), QStringLiteral("SSL connection"));
    EXPECT_TRUE(m_bar.SetPaneVisible(35190, false));
    EXPECT_FALSE(m_bar.IsPaneVisible(35190));
    EXPECT_TRUE(m_bar.SetPaneVisible(35190, true));
    // The bar itself is never shown here, so this has to report the pane's own setting;
    // QWidget::isVisible() would be false for a child of a hidden window.
    EXPECT_TRUE(m_bar.IsPaneVisible(35190));
}

TEST_F(StatusBarTest, IndicatorRunsBusyOrShowsAPosition)
{
    m_bar.AddPane(35185, StatusPaneKind::Indicator, 95);
    m_bar.AddPane(32883, StatusPaneKind::Text);
    auto* bar = qobject_cast<QProgressBar*>(m_bar.GetPaneWidget(35185));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(m_bar.SetIndicatorBusy(35185, true));
    EXPECT_TRUE(m_bar.IsIndicatorBusy(35185));
    // A QProgressBar whose minimum and maximum are both 0 shows a busy animation instead of a
    // value.
    EXPECT_EQ(bar->maximum(), 0) << "a running indicator";
    // Setting a position ends the busy state. 140 is limited to 100 beforehand, because
    // QProgressBar ignores a value outside its range.
    EXPECT_TRUE(m_bar.SetIndicatorPosition(35185, 140));
    EXPECT_FALSE(m_bar.IsIndicatorBusy(35185));
    EXPECT_EQ(bar->value(), 100);
    EXPECT_FALSE(m_bar.SetIndicatorBusy(32883, true)) << "a text pane has no indicator";
}

TEST(TrayIconTest, WithoutANotificationAreaTheIconIsNotCreatedButKeepsItsState)
{
    vexlo::test::EnsureQApplication();
    TrayIcon tray;
    int notified = 0;
    const bool created =
        tray.Create(QStringLiteral("Vexlo Pro"), 2114, [&](UINT, const QPoint&) { ++notified; });
    // The result depends on the desktop running the test, so it is compared with IsAvailable()
    // rather than with a fixed value.
    EXPECT_EQ(created, TrayIcon::IsAvailable());
    EXPECT_EQ(tray.IsCreated(), created);
    // Icon and tooltip are set whether or not creation succeeded, and both must be readable
    // afterwards.
    tray.SetIcon(2181);
    tray.SetTooltip(QStringLiteral("Vexlo Pro\nRizerods (0)"));
    EXPECT_EQ(tray.GetIconId(), 2181);
    EXPECT_EQ(tray.GetTooltip(), QStringLiteral("Vexlo Pro\nRizerods (0)"));
    EXPECT_EQ(tray.ShowBalloon(QStringLiteral("t"), QStringLiteral("x")), created);
    tray.Destroy();
    EXPECT_FALSE(tray.IsCreated());
    // Nobody clicks the icon, so neither creating, changing nor destroying it may call the
    // callback.
    EXPECT_EQ(notified, 0);
}

TEST(IconsTest, ImageIdsMapToThemeIconsAndCommandsToTheirImages)
{
    vexlo::test::EnsureQApplication();
    struct Row
    {
        int image;
        const char* name;
    };
    // Several ids may share a theme icon: 2035 and 35158 both give "im-user", so a name cannot be
    // mapped back to a single id.
    const Row rows[] = {
        {2112, "user-online"},    {2029, "user-away"},       {2114, "user-offline"},
        {2118, "user-invisible"}, {2181, "network-connect"}, {2005, "object-locked"},
        {2035, "im-user"},        {2149, "phone"},           {32827, "view-history"},
        {34283, "call-start"},    {32835, "process-stop"},   {35564, "office-address-book"},
        {32872, "system-users"},  {35158, "im-user"},        {2042, "help-hint"},
        {2184, "call-start"}};
    for (const Row& row : rows) {
        EXPECT_EQ(GetIconName(row.image), QString::fromLatin1(row.name)) << row.image;
        EXPECT_FALSE(LoadIconById(row.image).isNull()) << row.name << " is in the icon theme";
    }
    EXPECT_TRUE(GetIconName(1).isEmpty());
    EXPECT_TRUE(LoadIconById(1).isNull());

    // Needs a command id that nothing in the process has registered before; 0 stands for no image.
    EXPECT_EQ(GetCommandImageId(61234), 0);
    EXPECT_TRUE(GetCommandIcon(61234).isNull());
    RegisterCommandImage(61234, 2029);
    EXPECT_EQ(GetCommandImageId(61234), 2029);
    RegisterCommandImage(61234, 2112); // again: replaces
    EXPECT_EQ(GetCommandImageId(61234), 2112);
    EXPECT_FALSE(GetCommandIcon(61234).isNull());
}

} // namespace
} // namespace vexlo::platform::ui
