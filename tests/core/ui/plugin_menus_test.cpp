#include "core/ui/plugin_menus.h"

#include "core/plugin_host.h"
#include "sdk/plugin_abi.h"
#include "tests/support/qt_app.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <cstddef>

using namespace vexlo;

namespace {

// The record a plug-in's visitors-menu item receives carries the visitor id as a pointer:
// its field must hold a whole pointer on a 64-bit build, and the size the record announces
// is its real size there, not the 24 bytes of a 32-bit layout.
static_assert(sizeof(PluginVisitorMenuRecord::visitor) == sizeof(void*));
static_assert(offsetof(PluginVisitorMenuRecord, visitor) % alignof(void*) == 0);

TEST(PluginVisitorMenuRecordTest, HoldsAWholePointerAndItsRealSize)
{
    EXPECT_EQ(offsetof(PluginVisitorMenuRecord, x), 4u);
    EXPECT_EQ(offsetof(PluginVisitorMenuRecord, y), 8u);
    EXPECT_GE(offsetof(PluginVisitorMenuRecord, visitor), 12u);
    EXPECT_GE(sizeof(PluginVisitorMenuRecord),
              offsetof(PluginVisitorMenuRecord, visitor) + sizeof(void*) + 8u);
    const char16_t id[] = u"v1";
    PluginVisitorMenuRecord record{sizeof(PluginVisitorMenuRecord), 10, 20, id, 0, 0};
    EXPECT_EQ(record.visitor, id) << "the id pointer survives intact";
    if (sizeof(void*) == 8) {
        EXPECT_EQ(sizeof(PluginVisitorMenuRecord), 32u);
    }
}

TEST(PluginMenusTest, WithoutRegisteredItemsTheMenuStaysAsItWas)
{
    test::EnsureQApplication();
    QMenu menu;
    menu.addAction(QStringLiteral("Invite"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Copy"));
    InsertPluginVisitorMenuItems(GetPluginHost(), menu);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Invite"));
    EXPECT_TRUE(menu.actions().at(1)->isSeparator());
    EXPECT_EQ(menu.actions().at(2)->text(), QStringLiteral("Copy"));
}

} // namespace
