/*
 * Drives a task panel of grouped items without showing it on screen, checking where items are
 * filed, how focus moves and how painting depends on the theme. The fixture sends mouse and key
 * events straight to the panel, and each send returns only once the event is handled, so the
 * checks can follow at once. Focus notices are collected in arrival order in a list that a test
 * compares as a whole.
 */
#include "controls/task_panel.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>

#include <vector>

using namespace vexlo;

namespace {

class TaskPanelTest : public ::testing::Test
{
protected:
    // The panel is a widget and a member of the fixture, so the application object must exist
    // before the first fixture is constructed.
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        QPixmap picture(64, 64);
        picture.fill(Qt::blue);
        m_icon = QIcon(picture);
        m_panel.resize(240, 400);
        QObject::connect(&m_panel, &TaskPanel::focusedItemChanged,
                         [this](int id) { m_notified.push_back(id); });
    }

    // The point is in the panel's own coordinates, the same ones the group and item rectangles
    // use.
    void Press(QPoint at)
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(m_panel.mapToGlobal(at)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_panel, &press);
    }
    void Key(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&m_panel, &event);
    }

    TaskPanel m_panel;
    QIcon m_icon;
    std::vector<int> m_notified;
};

TEST_F(TaskPanelTest, ItemsGoIntoTheirGroupsByIdAndUnknownGroupsTakeNothing)
{
    EXPECT_EQ(m_panel.ApplyTheme(), 1);
    m_panel.AddGroup(1, QStringLiteral("General"));
    m_panel.AddGroup(2, QStringLiteral("Plug-ins"));
    // The adds alternate between groups on purpose: 101, 201, 102 must end as 101, 102 in group 1
    // and 201 alone in group 2.
    ASSERT_NE(m_panel.AddItem(m_icon, QStringLiteral("Sounds"), 1, 101), nullptr);
    ASSERT_NE(m_panel.AddItem(m_icon, QStringLiteral("Spelling"), 2, 201), nullptr);
    ASSERT_NE(m_panel.AddItem(m_icon, QStringLiteral("Display"), 1, 102), nullptr);
    EXPECT_EQ(m_panel.AddItem(m_icon, QStringLiteral("Lost"), 9, 901), nullptr);

    ASSERT_EQ(m_panel.GetGroups().size(), 2u);
    const TaskPanelGroup* general = m_panel.FindGroup(1);
    ASSERT_NE(general, nullptr);
    ASSERT_EQ(general->items.size(), 2u);
    EXPECT_EQ(general->items[0].id, 101);
    EXPECT_EQ(general->items[1].id, 102);
    EXPECT_FALSE(general->expandable);
    EXPECT_EQ(m_panel.FindGroup(2)->items.size(), 1u);
    EXPECT_FALSE(m_panel.GetImage(101).isNull());
    EXPECT_TRUE(m_panel.GetImage(901).isNull());
    // The pictures handed in are 64 pixels wide, so this size is the panel's own and not the
    // icon's.
    EXPECT_EQ(m_panel.GetIconSize(), QSize(32, 32));
    EXPECT_EQ(m_panel.GetHotTrackStyle(), TaskPanel::kHotTrackStyle);
    EXPECT_EQ(m_panel.GetBehaviour(), TaskPanel::kBehaviour);
    // Items are laid out in order, one under the other, each 32 pixels high at least.
    EXPECT_LT(general->items[0].rect.bottom(), general->items[1].rect.top());
    EXPECT_GE(general->items[0].rect.height(), 32);
}

TEST_F(TaskPanelTest, ClicksAndArrowKeysMoveTheFocusAndTellTheOwnerOnce)
{
    m_panel.ApplyTheme();
    m_panel.AddGroup(1, QStringLiteral("General"));
    m_panel.AddItem(m_icon, QStringLiteral("A"), 1, 11);
    m_panel.AddItem(m_icon, QStringLiteral("B"), 1, 12);
    m_panel.AddGroup(2, QStringLiteral("More"));
    m_panel.AddItem(m_icon, QStringLiteral("C"), 2, 21);
    const TaskPanelGroup* more = m_panel.FindGroup(2);

    Press(more->items[0].rect.center());
    EXPECT_EQ(m_panel.GetFocusedItem(), 21);
    EXPECT_EQ(m_panel.GetActiveGroup(), more);
    Press(more->items[0].rect.center()); // the same item: no second notice
    Press(more->captionRect.center());   // a caption is no item
    // From 21 the first Up crosses into the group above and lands on its last item, 12; the second
    // reaches 11. The third changes nothing and so adds no notice, and Down returns to 12.
    Key(Qt::Key_Up);
    Key(Qt::Key_Up);
    Key(Qt::Key_Up); // stays on the first
    Key(Qt::Key_Down);
    EXPECT_EQ(m_notified, (std::vector<int>{21, 12, 11, 12}));
}

TEST_F(TaskPanelTest, PaintsWithAndWithoutATheme)
{
    m_panel.AddGroup(1, QStringLiteral("General"));
    m_panel.AddItem(m_icon, QStringLiteral("A"), 1, 11);
    // Focus is set before the first picture and left alone, so differences between the pictures
    // come from the theme.
    m_panel.SetFocusedItem(11);
    EXPECT_EQ(m_panel.GetTheme(), nullptr);
    const QImage plain = m_panel.grab().toImage();
    m_panel.ApplyTheme();
    ASSERT_NE(dynamic_cast<const PanelManager*>(m_panel.GetTheme()), nullptr);
    const QImage themed = m_panel.grab().toImage();
    m_panel.SetTheme(std::make_unique<PanelManager2>());
    const QImage news = m_panel.grab().toImage();
    EXPECT_NE(plain, themed);
    EXPECT_NE(themed, news); // captions sit elsewhere
}

} // namespace
