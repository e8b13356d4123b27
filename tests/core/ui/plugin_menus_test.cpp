/*
 * Checks how items that plug-ins register with the host become menu entries, status bar panes and
 * ribbon buttons, and how a choice made there travels back. Most tests hand a record to a named
 * service through Invoke, build the menu or bar from GetPluginHost(), and then compare ids and
 * texts. Two receivers stand at the far end: the recording protocol keeps the commands it gets,
 * and the good test plug-in answers with log lines that a LogCapture reads. The host, the rights
 * and the visitors are reached through global accessors, so the fixture has to undo what a test
 * leaves in them.
 */
#include "core/ui/plugin_menus.h"

#include "administration/rights_manager.h"
#include "controls/custom_control.h"
#include "core/plugin_host.h"
#include "core/protocol_services.h"
#include "core/ui/status_bar_pane.h"
#include "platform/ui/commands.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/status_bar.h"
#include "sdk/plugin_abi.h"
#include "shell/ui/main_frame.h"
#include "tests/core/plugins/plugin_test_support.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "visitors/visitors_manager.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>

using namespace vexlo;

namespace {

// The record a plug-in's visitors-menu item receives carries the visitor id as a pointer:
// its field must hold a whole pointer on a 64-bit build, and the size the record announces
// is its real size there, not the 24 bytes of a 32-bit layout.
static_assert(sizeof(PluginVisitorMenuRecord::visitor) == sizeof(void*));
// On a 64-bit build the three 4-byte fields before the pointer end at offset 12, which is no
// multiple of 8, so the aligned pointer starts at 16.
static_assert(offsetof(PluginVisitorMenuRecord, visitor) % alignof(void*) == 0);

TEST(PluginVisitorMenuRecordTest, HoldsAWholePointerAndItsRealSize)
{
    EXPECT_EQ(offsetof(PluginVisitorMenuRecord, x), 4u);
    EXPECT_EQ(offsetof(PluginVisitorMenuRecord, y), 8u);
    EXPECT_GE(offsetof(PluginVisitorMenuRecord, visitor), 12u);
    // The last 8 bytes are the two fields behind the pointer, given as 0, 0 below. With 4-byte
    // pointers the sum is 12 + 4 + 8 = 24, with 8-byte pointers 16 + 8 + 8 = 32.
    EXPECT_GE(sizeof(PluginVisitorMenuRecord),
              offsetof(PluginVisitorMenuRecord, visitor) + sizeof(void*) + 8u);
    const char16_t id[] = u"v1";
    PluginVisitorMenuRecord record{sizeof(PluginVisitorMenuRecord), 10, 20, id, 0, 0};
    // Compares addresses, not characters: a field that cut the pointer to 32 bits would fail here
    // even if the text were equal.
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
    // With nothing to insert, not even a separator may be added, so the count stays at 3 with the
    // menu's own separator in the middle.
    InsertPluginVisitorMenuItems(GetPluginHost(), menu);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Invite"));
    EXPECT_TRUE(menu.actions().at(1)->isSeparator());
    EXPECT_EQ(menu.actions().at(2)->text(), QStringLiteral("Copy"));
}

// The windows' side of what plug-ins add, with the built-in server protocol (a recording
// one) and the good test plug-in loaded.
class PluginWindowsTest : public test::PluginHostFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        PluginHostFixture::SetUp();
        RegisterProtocolServices();
        const std::filesystem::path root = m_temp.path();
        PluginManager::Folders folders;
        int index = 0;
        // The five plug-in folders become the empty directories 0 to 4 under the temporary one, so
        // the load below finds no libraries in them and the good plug-in comes in by its own call.
        for (std::string* folder : {&folders.programPlugins, &folders.userPlugins,
                                    &folders.tempPlugins, &folders.phone, &folders.tempPhone}) {
            *folder = (root / std::to_string(index++)).string() + "/";
            std::filesystem::create_directories(*folder);
        }
        folders.program = root.string() + "/";
        // The factory gets the address of m_server, so the pointer is filled in while the plug-ins
        // load. A null afterwards means the built-in protocol was not made, and the tests that
        // read its commands could not go on.
        GetPluginManager().LoadAllPlugins(test::RecordingServerFactory(&m_server), folders);
        ASSERT_NE(m_server, nullptr);
        ASSERT_NE(LoadTestPlugin("good_plugin"), nullptr);
    }

    // Status bars in the tests are locals and are gone by now, so neither the main bar (false) nor
    // the compact one (true) may stay registered. Visitors and rights set by a test go too, before
    // the base fixture takes down the rest.
    void TearDown() override
    {
        RegisterPluginStatusBar(false, nullptr);
        RegisterPluginStatusBar(true, nullptr);
        VisitorsManager::Instance().Clear();
        GetRightsManager().ClearRights();
        PluginHostFixture::TearDown();
    }

    // Calls a service with the record and the sender's name passed as plain integers. The casts
    // drop the types, so nothing checks that a record suits its service: the caller has to pair
    // them correctly and fill in the size that each record starts with. The tests take a result of
    // 0 as accepted.
    static platform::LRESULT Invoke(const char* service, const void* data, const char16_t* sender)
    {
        return InvokeService(service, 0, reinterpret_cast<platform::LPARAM>(data),
                             reinterpret_cast<platform::LPARAM>(sender));
    }

    // The protocol fills the menu of a click on its pane with "Available" (34224) and
    // "Away" (32780).
    void AnswerMouseMenuWithAvailableAndAway()
    {
        // What data holds depends on the command. For GetMouseMenu it is the address of a menu to
        // fill in place; for a later ProtocolHandler it is the chosen id, such as 32780. The cast
        // must therefore stay behind the name check.
        m_server->onCommand = [](const test::RecordingProtocolPlugin::Command& command) {
            if (command.name == u"GetMouseMenu") {
                auto* menu = reinterpret_cast<platform::Menu*>(command.data);
                menu->AppendMenu(platform::MF_STRING, 34224, "Available");
                menu->AppendMenu(platform::MF_STRING, 32780, "Away");
            }
            return 0;
        };
    }

    // Picks the entry of that command id in the pop-up menu about to open.
    static void ChooseInNextPopup(unsigned command)
    {
        // An open pop-up runs its own event loop, so a timer set before it opens fires inside it.
        // While no pop-up is active the function queues itself again, so call it only right before
        // a menu is sure to open; otherwise it keeps waiting and acts on a later one.
        QTimer::singleShot(0, [command] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!popup)
                return ChooseInNextPopup(command);
            for (QAction* action : popup->actions()) {
                if (platform::ui::GetActionCommandId(action) == command) {
                    // As a keyboard user does: the entry made active, then Return.
                    popup->setActiveAction(action);
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(popup, &press);
                    return;
                }
            }
            // Without the wanted entry the pop-up is closed, so the call that opened it returns
            // and the test fails on its checks instead of hanging.
            popup->close();
        });
    }

    // Members are destroyed after TearDown, so the folders still exist while the base fixture
    // shuts the plug-ins down.
    test::TempDir m_temp;
    // Set by the factory during SetUp and only borrowed here: nothing in the fixture deletes it.
    test::RecordingProtocolPlugin* m_server = nullptr;
};

// Gives one string per row with a separator as "-", so a single comparison covers the order, the
// texts and any stray separator.
std::vector<std::string> Texts(const QMenu& menu)
{
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return texts;
}

TEST_F(PluginWindowsTest, MenuItemsGoIntoTheirOwnMenuAtTheirPositions)
{
    struct Item
    {
        const char16_t* text;
        std::uint32_t flags;
        std::uint32_t position;
    };
    const Item items[] = {{u"Visitor first", ZTMENUITEM_VISITORS, 0},
                          {u"Contact second", 0, 1},
                          {u"Visitor past the end", ZTMENUITEM_VISITORS, 99},
                          {u"Contact first", 0, 0}};
    std::uint32_t number = 0;
    for (const Item& item : items) {
        // One service takes the items of both menus; ZTMENUITEM_VISITORS in the flags sends a
        // record to the visitors menu, and without it the item goes to the contacts.
        ZTMENUITEM record{sizeof(ZTMENUITEM), nullptr,       number++, item.text,
                          item.flags,         item.position, nullptr,  u"Run"};
        ASSERT_EQ(Invoke("AddRizerodsMenuItem", &record, u"TestGood"), 0);
    }
    QMenu visitors;
    visitors.addAction(QStringLiteral("Invite"));
    visitors.addAction(QStringLiteral("Copy"));
    InsertPluginVisitorMenuItems(GetPluginHost(), visitors);
    // Position 99 lies past the end of the menu, so that item is appended rather than refused.
    EXPECT_EQ(Texts(visitors), (std::vector<std::string>{"Visitor first", "Invite", "Copy",
                                                         "Visitor past the end"}));
    EXPECT_EQ(visitors.actions().at(0)->data().toInt(), 61000);

    QMenu contacts;
    contacts.addAction(QStringLiteral("Chat"));
    contacts.addAction(QStringLiteral("Call"));
    InsertPluginRizerodMenuItems(GetPluginHost(), contacts);
    // "Contact second" was registered first and goes to index 1 of Chat, Call; "Contact first"
    // then goes in at 0 and pushes it to index 2. Inserting by ascending position would put both
    // ahead of Chat instead.
    EXPECT_EQ(Texts(contacts),
              (std::vector<std::string>{"Contact first", "Chat", "Contact second", "Call"}));
    // Command ids count from 61000 across both menus in the order of registration. The fourth
    // record is therefore 61003, although it is one of only two items in this menu, and 61001
    // belongs to "Contact second".
    EXPECT_EQ(contacts.actions().at(0)->data().toInt(), 61003);

    // A chosen visitors item reaches its plug-in with the visitor's record.
    test::LogCapture log;
    EXPECT_TRUE(RunPluginVisitorMenuItem(GetPluginHost(), 61000, "v7", QPoint(3, 4)));
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_FALSE(RunPluginVisitorMenuItem(GetPluginHost(), 61001, "v7", QPoint()))
        << "a contacts item is not the visitors menu's";
}

// One participant and the menu expected for it. The visitor flag selects the id "v1", which the
// test adds to the visitors manager, instead of "c1", which it does not add. The two other flags
// go straight into the menu builder.
struct ParticipantCase
{
    const char* name;
    bool visitor;
    bool addable;
    bool blocked;
    std::vector<unsigned> ids; // the menu's own entries, in order
    const char* blockText;     // the Block entry's text, when present
};

TEST_F(PluginWindowsTest, ParticipantMenuIsPrunedForTheParticipant)
{
    VisitorsManager::Instance().AddVisitor(new Visitor("v1"));
    // Being addable puts 34901 into the menu; for a contact it replaces 32826 and also removes
    // 34513. Visitors have 32829 and lack the Block entry 34178, hence the null text. Being
    // blocked changes no id, only that entry's text.
    const ParticipantCase cases[] = {
        {"contact", false, false, false, {32826, 34178, 34394, 34513}, "Block"},
        {"blocked contact", false, false, true, {32826, 34178, 34394, 34513}, "Unblock"},
        {"addable contact", false, true, false, {34901, 34178, 34394}, "Block"},
        {"visitor", true, false, false, {32829, 34394}, nullptr},
        {"addable visitor", true, true, false, {32829, 34901, 34394}, nullptr},
    };
    for (const ParticipantCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PluginBarMenu> built =
            BuildPluginBarItemMenu(GetPluginHost(), c.visitor ? "v1" : "c1", c.addable, c.blocked);
        ASSERT_TRUE(built.has_value());
        std::vector<unsigned> ids;
        for (int i = 0; i < built->menu.GetMenuItemCount(); ++i) {
            // Rows without an id report 0 and are left out, so the comparison covers the commands
            // and their order but not where the separators stand.
            if (const unsigned id = built->menu.GetMenuItemID(i); id != 0)
                ids.push_back(id);
        }
        EXPECT_EQ(ids, c.ids);
        if (c.blockText) {
            EXPECT_EQ(built->menu.GetMenuString(34178, platform::MF_BYCOMMAND), c.blockText);
        }
    }
}

TEST_F(PluginWindowsTest, ParticipantItemsAndDropDownEntriesGoToTheirPlugins)
{
    // The test above grants no right, and its expected lists have no 32941. With this right set,
    // the add-ons manager entry is expected as the last row. TearDown clears it again.
    GetRightsManager().SetRight("APPLICATION_OBJ_PLUGIN_MANAGER", "1");
    const PluginMenuEntry entries[] = {{11, u"English", 0, nullptr},
                                       {0, nullptr, PLUGIN_MENU_SEPARATOR, nullptr},
                                       {12, u"German", 0, nullptr}};
    const PluginMenu dropDown{sizeof(PluginMenu), 3, entries};
    ZTTOOLBARITEM plain{};
    plain.size = sizeof(ZTTOOLBARITEM);
    plain.plugin = u"TestGood";
    plain.number = 1;
    plain.caption = u"Send card";
    plain.command = u"Card";
    // Starts as a copy, so size and plug-in name are already right. Its own number keeps it a
    // second item beside the first one.
    ZTTOOLBARITEM withMenu = plain;
    withMenu.number = 2;
    withMenu.caption = u"Translate";
    withMenu.command = u"Translate";
    withMenu.dropDown = &dropDown;
    ASSERT_EQ(Invoke("AddChatBarItem", &plain, u"TestGood"), 0);
    ASSERT_EQ(Invoke("AddChatBarItem", &withMenu, u"TestGood"), 0);

    std::optional<PluginBarMenu> built =
        BuildPluginBarItemMenu(GetPluginHost(), "c1", false, false);
    ASSERT_TRUE(built.has_value());
    const platform::Menu& menu = built->menu;
    // Rows are counted from the end because the window's own entries stand before the plug-in
    // part. Counting back from the manager at count - 1, the separator is at count - 2, the
    // "Translate" sub-menu at count - 3 and "Send card" at count - 4.
    const int count = menu.GetMenuItemCount();
    // ... separator, "Send card", "Translate" >, separator, "Add-ons manager".
    EXPECT_EQ(menu.GetMenuItemID(count - 1), 32941u);
    EXPECT_EQ(menu.GetMenuString(32941, platform::MF_BYCOMMAND), "Add-ons manager");
    EXPECT_EQ(menu.GetMenuItemID(count - 4), 62000u);
    const platform::Menu* sub = menu.GetSubMenu(count - 3);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->GetMenuItemCount(), 2) << "the separator has no positive id";
    EXPECT_EQ(sub->GetMenuItemID(0), 65000u);
    EXPECT_EQ(sub->GetMenuItemID(1), 65001u);

    test::LogCapture log;
    // Drop-down ids start at 65000 and skip the separator, so 65001 is "German", the third entry
    // of the array. The plug-in does not see 65001 but gets its own id for the entry, 12, with the
    // command of the item that owns the menu. The plain item 62000 arrives as its command with 0.
    EXPECT_EQ(RunPluginBarItemChoice(GetPluginHost(), *built, 65001, "c1"), 65001);
    EXPECT_EQ(RunPluginBarItemChoice(GetPluginHost(), *built, 62000, "c1"), 62000);
    EXPECT_EQ(RunPluginBarItemChoice(GetPluginHost(), *built, 32826, "c1"), 32826)
        << "the window's own entries come back to it";
    const auto lines = log.Lines();
    // Three choices but two lines: 32826 was returned without a word to the plug-in.
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the line open.
    EXPECT_EQ(lines[0].text.rfind("TestGood:received Translate 12 ", 0), 0u) << lines[0].text;
    EXPECT_EQ(lines[1].text.rfind("TestGood:received Card 0 ", 0), 0u) << lines[1].text;

    // A drop-down handle that is no menu ends the menu before it shows.
    const PluginMenu bogus{3, 0, nullptr};
    // The size field says 3 where a real menu says sizeof(PluginMenu). Registering the item again
    // under number 2 puts this menu in place of the good one, and the -1 below cannot be mistaken
    // for a command id.
    withMenu.dropDown = &bogus;
    ASSERT_EQ(Invoke("AddChatBarItem", &withMenu, u"TestGood"), 0);
    EXPECT_EQ(ShowPluginBarItemMenu(GetPluginHost(), "c1", false, false, QPoint(), nullptr), -1);
}

TEST_F(PluginWindowsTest, ProtocolPanesSitInBothBarsFollowTheStateAndGoWithTheirItem)
{
    platform::ui::StatusBar mainBar;
    platform::ui::StatusBar compactBar;
    mainBar.AddPane(32883, platform::ui::StatusPaneKind::Text);
    mainBar.AddPane(35185, platform::ui::StatusPaneKind::Text);
    ProtocolRegistration registration{sizeof(ProtocolRegistration), nullptr,
                                      kServerStatusStripResource, u"ProtocolHandler", 0};
    ASSERT_EQ(Invoke("AddProtocolPlugin", &registration, u"ZENTRAVO"), 0);
    // An item of a plug-in that is no protocol gets no pane.
    ZTSTATUSBARITEM foreign{sizeof(ZTSTATUSBARITEM), nullptr, 1, nullptr, nullptr, u"Cmd"};
    ASSERT_EQ(Invoke("AddStatusBarItem", &foreign, u"TestGood"), 0);

    AddProtocolStatusPanes(GetPluginHost(), mainBar, false);
    AddProtocolStatusPanes(GetPluginHost(), compactBar, true);
    AddProtocolStatusPanes(GetPluginHost(), mainBar, false); // nothing twice
    // The protocol's pane goes before the panes the bar already had, behind a pane with id 0 that
    // the empty compact bar gets as well. The repeated call added nothing, and the plug-in's own
    // item, though accepted by the service, has no pane.
    EXPECT_EQ(mainBar.GetPaneIds(), (std::vector<int>{0, 63000, 32883, 35185}));
    EXPECT_EQ(compactBar.GetPaneIds(), (std::vector<int>{0, 63000}));
    StatusBarPane* pane = FindProtocolStatusPane(false, 63000);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->toolTip(), platform::ui::PlainToolTip(QStringLiteral("Vexlo Pro")));
    EXPECT_EQ(pane->width(), StatusBarPane::kWidth);

    // A QIcon gets another cache key when its content is replaced, so comparing keys shows that
    // the state change set a new icon without comparing pixels.
    const qint64 offline = pane->GetIcon().cacheKey();
    EXPECT_TRUE(UpdateProtocolStatusPanes(GetPluginHost(), u"ZENTRAVO", 5));
    EXPECT_NE(pane->GetIcon().cacheKey(), offline);
    EXPECT_FALSE(FindProtocolStatusPane(true, 63000)->GetIcon().isNull());
    // The result tells whether a pane of that protocol was found, so an unknown name gives false.
    EXPECT_FALSE(UpdateProtocolStatusPanes(GetPluginHost(), u"Nobody", 5));

    // A click asks the protocol for its menu; the chosen entry goes back as the command.
    AnswerMouseMenuWithAvailableAndAway();
    // Has to come before OnClick, which returns only after the pop-up has closed.
    ChooseInNextPopup(32780);
    pane->OnClick(QPoint(10, 10));
    // At least two commands are needed: the question for the menu, then the choice. The choice is
    // the last one and carries the id in both value and data.
    ASSERT_GE(m_server->commands.size(), 2u);
    const auto& chosen = m_server->commands.back();
    EXPECT_EQ(chosen.name, u"ProtocolHandler");
    EXPECT_EQ(chosen.value, 32780u);
    EXPECT_EQ(chosen.data, 32780u);

    // The item is named by its key 51000, not by the pane id 63000. One removal has to clear the
    // panes of both bars.
    ZTSTATUSBARITEM remove{sizeof(ZTSTATUSBARITEM), nullptr, 51000, nullptr, nullptr, nullptr};
    GetPluginHost().SetItemsFrame(nullptr);
    // Stands in for the main window: the host reports the removal through the frame interface, and
    // this one passes the key on to the panes and ignores the other calls.
    struct PaneRemover final : PluginItemsFrame
    {
        void RefreshPluginItems() override {}
        void UpdatePluginControl(unsigned) override {}
        void RemoveStatusPanes(unsigned key) override { RemoveProtocolStatusPanes(key); }
    } frame;
    GetPluginHost().SetItemsFrame(&frame);
    EXPECT_EQ(Invoke("RemoveStatusBarItem", &remove, u"ZENTRAVO"), 0);
    // The frame is a local, so the host must let go of it before the test ends. Keep fatal
    // assertions out of the lines between setting and clearing it: an early return would leave the
    // host a dangling pointer.
    GetPluginHost().SetItemsFrame(nullptr);
    EXPECT_FALSE(mainBar.HasPane(63000));
    EXPECT_FALSE(compactBar.HasPane(63000));
    EXPECT_EQ(FindProtocolStatusPane(false, 63000), nullptr);
}

// However a press on a protocol's pane ends (left release, right press, Escape), the pane
// comes up, the keyboard is the program's again, and the protocol's menu is shown, its
// choice going back to the protocol.
TEST_F(PluginWindowsTest, EveryEndOfAPaneClickGivesTheKeyboardBackAndShowsTheMenu)
{
    AnswerMouseMenuWithAvailableAndAway();
    enum class End { LeftRelease, RightPress, Escape };
    for (const End end : {End::LeftRelease, End::RightPress, End::Escape}) {
        SCOPED_TRACE(static_cast<int>(end));
        StatusBarPane pane(u"ZENTRAVO", u"ProtocolHandler");
        // The pane stands alone without a bar to lay it out, so it is sized by hand to have the
        // point (10, 10) inside it.
        pane.resize(StatusBarPane::kWidth, 20);
        pane.show();
        const QPointF inside(10, 10);
        const QPointF global = pane.mapToGlobal(inside);
        QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&pane, &press);
        ASSERT_TRUE(pane.IsPressed());
        // Cleared after the press, so the exact count of two below covers just what the end of the
        // click sends.
        m_server->commands.clear();
        ChooseInNextPopup(32780);
        switch (end) {
        case End::LeftRelease: {
            QMouseEvent release(QEvent::MouseButtonRelease, inside, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&pane, &release);
            break;
        }
        case End::RightPress: {
            // The left button is still down when the right one is pressed, so the event names
            // Right as its cause and both as held.
            QMouseEvent right(QEvent::MouseButtonPress, inside, global, Qt::RightButton,
                              Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
            QApplication::sendEvent(&pane, &right);
            break;
        }
        case End::Escape: {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&pane, &escape);
            break;
        }
        }
        // sendEvent is synchronous and the pop-up runs its own loop, so by now the menu has been
        // shown, answered and closed.
        EXPECT_FALSE(pane.IsPressed());
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
        ASSERT_EQ(m_server->commands.size(), 2u);
        EXPECT_EQ(m_server->commands.front().name, u"GetMouseMenu");
        EXPECT_EQ(m_server->commands.back().name, u"ProtocolHandler");
        EXPECT_EQ(m_server->commands.back().value, 32780u);
        // A left release after the right press is no second click.
        QMouseEvent late(QEvent::MouseButtonRelease, inside, global, Qt::LeftButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&pane, &late);
        EXPECT_EQ(m_server->commands.size(), 2u);
    }
}

TEST_F(PluginWindowsTest, RibbonButtonsGroupByPluginAndFollowTheirUpdates)
{
    // The ribbon and the plug-in buttons share this router, so invoking an id on it later stands
    // for pressing the button.
    platform::ui::CommandRouter router;
    platform::ui::RibbonBar ribbon(router);
    platform::ui::RibbonTab* tab = ribbon.AddTab(35386, QStringLiteral("Advanced"));
    tab->AddGroup(QStringLiteral("Add-ons"))->AddButton(32941, QStringLiteral("Add-ons Manager"));
    std::uint32_t pixels[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    PluginIcon icon{sizeof(PluginIcon), 2, 2, pixels};
    ZTTOOLBARITEM first{};
    first.size = sizeof(ZTTOOLBARITEM);
    first.number = 1;
    first.caption = u"Record";
    first.tooltip = u"Record the call";
    first.icon = &icon;
    first.flags = 0x100;
    first.command = u"Press";
    ZTTOOLBARITEM second = first;
    second.number = 2;
    second.caption = u"Notes";
    ASSERT_EQ(Invoke("AddToolbarItem", &first, u"TestGood"), 0);
    ASSERT_EQ(Invoke("AddToolbarItem", &second, u"TestGood"), 0);
    // The service accepts an item even when its plug-in is not loaded. As the third toolbar item
    // it would have the id 64002, but it gets no button and its plug-in no group.
    ZTTOOLBARITEM orphan = first;
    ASSERT_EQ(Invoke("AddToolbarItem", &orphan, u"NotLoaded"), 0);

    AddPluginToolbarButtons(GetPluginHost(), *tab, router);
    AddPluginToolbarButtons(GetPluginHost(), *tab, router); // nothing twice
    // Group 0 is the tab's own "Add-ons" and group 1 belongs to the plug-in, captioned with its
    // title instead of the sender name "TestGood". A second pass that added anything would show in
    // this count or in that of the controls.
    ASSERT_EQ(tab->GetGroups().size(), 2u);
    platform::ui::RibbonGroup* group = tab->GetGroups()[1];
    EXPECT_EQ(group->GetCaption(), QStringLiteral("Test plug-in"));
    ASSERT_EQ(group->GetControls().size(), 2u);
    platform::ui::RibbonControl* control = ribbon.FindControl(64000);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetCaption(), QStringLiteral("Record"));
    EXPECT_EQ(control->GetTooltip(), QStringLiteral("Record the call"));
    // The item's own 0x100 is kept and 0x8 is added to it.
    EXPECT_EQ(control->GetFlags(), 0x108u);
    EXPECT_TRUE(control->IsManualUpdate());
    EXPECT_FALSE(control->GetIcon().isNull());
    EXPECT_EQ(ribbon.FindControl(64002), nullptr) << "its plug-in is not loaded";

    // A press goes to the plug-in with its press record.
    test::LogCapture log;
    EXPECT_TRUE(router.Invoke(64000));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text.rfind("TestGood:press 0 size ", 0), 0u) << log.Lines()[0].text;

    // Adding an item again under the same plug-in and number changes the stored record; the button
    // follows when UpdatePluginControl is called. It is changed in place, so the control pointer
    // found earlier still serves, and a null tooltip clears the old text.
    first.caption = u"Stop";
    first.tooltip = nullptr;
    ASSERT_EQ(Invoke("AddToolbarItem", &first, u"TestGood"), 0);
    EXPECT_TRUE(UpdatePluginControl(GetPluginHost(), &ribbon, 64000));
    EXPECT_EQ(control->GetCaption(), QStringLiteral("Stop"));
    EXPECT_EQ(control->GetTooltip(), QString());
    EXPECT_FALSE(UpdatePluginControl(GetPluginHost(), &ribbon, 32941)) << "not a plug-in's";
    // Without a ribbon there is nothing to update, which gives false rather than a failure.
    EXPECT_FALSE(UpdatePluginControl(GetPluginHost(), nullptr, 64000));
}

// What a tab or menu item shows of its text: "&&" as '&'.
QString ShownCaption(QString text)
{
    // "Save && Send" becomes "Save & Send", but a lone '&' stays as it is. An unescaped "&Quit"
    // would therefore still equal the expected text, which is why the access key is checked
    // separately.
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The same characters on one line: each line end and tab a blank.
QString OnOneLine(QString text)
{
    // The pair goes first so that it becomes one blank; replacing '\r' and '\n' singly would turn
    // "a\r\nb" into a text with two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const char16_t c : {u'\r', u'\n', u'\t'})
        text.replace(QChar(c), QChar(u' '));
    return text;
}

// A plug-in names its menu items and buttons as it likes ("Save & Send"): its caption is its
// own text. In the contacts menu, the chat participant menu (an item and a sub-menu) and on
// the ribbon (made and updated) every row shows its characters on one line, with no access
// key and nothing in a shortcut column.
TEST_F(PluginWindowsTest, CaptionsShowTheirOwnCharactersWithoutAccessKey)
{
    std::vector<std::pair<std::string, std::string>> rows = {{"Ampersand", "Save & Send"},
                                                             {"AccessKey", "&Quit"}};
    for (const test::HostileText& row : test::HostileTexts())
        rows.emplace_back(row.name, row.text);
    const PluginMenuEntry entries[] = {{11, u"English", 0, nullptr}};
    const PluginMenu dropDown{sizeof(PluginMenu), 1, entries};
    platform::ui::CommandRouter router;
    platform::ui::RibbonBar ribbon(router);
    platform::ui::RibbonTab* tab = ribbon.AddTab(35386, QStringLiteral("Advanced"));
    // One ribbon serves all rows: the first row makes the button and later rows update it, so both
    // ways of setting a caption are covered.
    bool made = false;
    for (const auto& [name, text] : rows) {
        SCOPED_TRACE(name);
        // As the plug-in hands it over: zero-terminated UTF-16.
        const std::u16string caption = QString::fromUtf8(text).toStdU16String();
        // Read back through the bare pointer, the text ends at its first NUL, as it does for a
        // receiver of the record: "ab\0cd" is expected as "ab".
        const QString expected = OnOneLine(QString::fromUtf16(caption.c_str()));
        const auto check = [&expected](const QString& shown, const char* where) {
            SCOPED_TRACE(where);
            EXPECT_EQ(ShownCaption(shown), expected);
            EXPECT_TRUE(QKeySequence::mnemonic(shown).isEmpty()) << "no access key";
            EXPECT_FALSE(shown.contains(u'\t')) << "nothing in the shortcut column";
        };

        // The number stays 1 in each round, so the item replaces that of the round before and the
        // menu keeps exactly one action.
        ZTMENUITEM item{sizeof(ZTMENUITEM), nullptr, 1, caption.c_str(), 0, 0, nullptr, u"Run"};
        ASSERT_EQ(Invoke("AddRizerodsMenuItem", &item, u"TestGood"), 0);
        QMenu contacts;
        InsertPluginRizerodMenuItems(GetPluginHost(), contacts);
        ASSERT_EQ(contacts.actions().size(), 1);
        check(contacts.actions().at(0)->text(), "contacts menu");

        ZTTOOLBARITEM barItem{};
        barItem.size = sizeof(ZTTOOLBARITEM);
        barItem.plugin = u"TestGood";
        barItem.number = 1;
        barItem.caption = caption.c_str();
        barItem.command = u"Card";
        ZTTOOLBARITEM barMenu = barItem;
        barMenu.number = 2;
        barMenu.dropDown = &dropDown;
        ASSERT_EQ(Invoke("AddChatBarItem", &barItem, u"TestGood"), 0);
        ASSERT_EQ(Invoke("AddChatBarItem", &barMenu, u"TestGood"), 0);
        std::optional<PluginBarMenu> built =
            BuildPluginBarItemMenu(GetPluginHost(), "c1", false, false);
        ASSERT_TRUE(built.has_value());
        // Built without a parent, so no other object would delete the menu; the unique_ptr does.
        std::unique_ptr<QMenu> participant(platform::ui::BuildQMenu(built->menu, nullptr));
        int seen = 0;
        for (QAction* action : participant->actions()) {
            if (platform::ui::GetActionCommandId(action) == 62000) {
                check(action->text(), "participant item");
                ++seen;
            } else if (action->menu()) {
                check(action->text(), "participant sub-menu");
                ++seen;
            }
        }
        // Without this count the loop would pass unnoticed if neither row were in the menu.
        EXPECT_EQ(seen, 2);

        ZTTOOLBARITEM button = barItem;
        // The ribbon item is copied from the chat bar item, but here the sender alone names the
        // plug-in.
        button.plugin = nullptr;
        button.command = u"Press";
        ASSERT_EQ(Invoke("AddToolbarItem", &button, u"TestGood"), 0);
        const char* where = made ? "updated ribbon button" : "new ribbon button";
        if (!made)
            AddPluginToolbarButtons(GetPluginHost(), *tab, router);
        else
            ASSERT_TRUE(UpdatePluginControl(GetPluginHost(), &ribbon, 64000));
        made = true;
        platform::ui::RibbonControl* control = ribbon.FindControl(64000);
        ASSERT_NE(control, nullptr);
        auto* widget = qobject_cast<QAbstractButton*>(control->GetWidget());
        ASSERT_NE(widget, nullptr);
        // Reads the text of the widget rather than the control's caption, because escaping matters
        // where Qt looks for access keys.
        check(widget->text(), where);
    }
}

// The main window makes its ribbon and status bar when first shown or asked for, after the
// plug-ins loaded: their buttons and panes are on them then, with what the plug-ins changed
// meanwhile.
TEST_F(PluginWindowsTest, AMainWindowMadeAfterThePluginsShowsTheirButtonsAndPanes)
{
    ProtocolRegistration registration{sizeof(ProtocolRegistration), nullptr,
                                      kServerStatusStripResource, u"ProtocolHandler", 0};
    ASSERT_EQ(Invoke("AddProtocolPlugin", &registration, u"ZENTRAVO"), 0);
    std::uint32_t pixels[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    PluginIcon icon{sizeof(PluginIcon), 2, 2, pixels};
    ZTTOOLBARITEM item{};
    item.size = sizeof(ZTTOOLBARITEM);
    item.number = 1;
    item.caption = u"Record";
    item.icon = &icon;
    item.command = u"Press";
    ASSERT_EQ(Invoke("AddToolbarItem", &item, u"TestGood"), 0);

    std::unique_ptr<MainFrameInterface> made = CreateMainFrame();
    ASSERT_NE(made, nullptr);
    // The cast is unchecked and holds only while CreateMainFrame makes a CMainFrame.
    auto& frame = static_cast<CMainFrame&>(*made);
    frame.CreateStatusPanes();
    // The plug-in changes its button before the ribbon exists.
    item.caption = u"Stop";
    ASSERT_EQ(Invoke("AddToolbarItem", &item, u"TestGood"), 0);
    // An update for a button that does not exist yet must not bring the ribbon into being. The
    // assertion below is fatal because otherwise the rest would no longer test parts made late.
    frame.UpdatePluginControl(64000);
    ASSERT_FALSE(frame.ArePartsMade());

    // Asking for the ribbon makes the parts. The button has to show "Stop", the record as it is
    // now, not the "Record" it was first registered with.
    platform::ui::RibbonBar* ribbon = frame.GetRibbon();
    ASSERT_NE(ribbon, nullptr);
    platform::ui::RibbonControl* control = ribbon->FindControl(64000);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetCaption(), QStringLiteral("Stop"));
    EXPECT_TRUE(control->IsManualUpdate());
    EXPECT_TRUE(frame.GetStatusBar()->HasPane(63000));
    // The pane must also be found through the lookup by id, not just on the bar, for the state
    // change below to reach it.
    EXPECT_NE(FindProtocolStatusPane(false, 63000), nullptr);
    EXPECT_TRUE(UpdateProtocolStatusPanes(GetPluginHost(), u"ZENTRAVO", 5));
    made.reset();
}

} // namespace
