// The items plug-ins add through the host services: menu items, chat participant-menu
// items, ribbon buttons and protocol status-bar items, and the pictures and menus they pass.

#include "core/plugin_host.h"
#include "core/plugin_images.h"
#include "tests/core/plugins/plugin_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;
using platform::LPARAM;
using platform::LRESULT;

namespace {

// What the windows were asked to do.
class RecordingItemsFrame final : public PluginItemsFrame
{
public:
    // The host holds a plain pointer to the frame, so it is registered for exactly this object's
    // lifetime. Without the reset in the destructor, a later test's call would reach a frame that
    // is gone. Keep one at a time: the end of a second frame would leave the first unregistered.
    RecordingItemsFrame() { GetPluginHost().SetItemsFrame(this); }
    ~RecordingItemsFrame() override { GetPluginHost().SetItemsFrame(nullptr); }
    void RefreshPluginItems() override { ++refreshes; }
    void UpdatePluginControl(unsigned key) override { updatedControls.push_back(key); }
    void RemoveStatusPanes(unsigned key) override { removedPanes.push_back(key); }

    int refreshes = 0;
    // Keys in the order of the calls, repeats included, so comparing the whole vector catches a
    // call too many as well as a missing one.
    std::vector<unsigned> updatedControls;
    std::vector<unsigned> removedPanes;
};

class PluginItemsTest : public PluginHostFixture
{
protected:
    // The record travels as the first LPARAM and the sender's name as the second, with a WPARAM of
    // 0. The tests read 0 as done and 1 as refused. A service may write the sender's name into the
    // record, so hand it an object that is not const.
    static LRESULT Invoke(const char* service, const void* data, const char16_t* sender)
    {
        return InvokeService(service, 0, reinterpret_cast<LPARAM>(data),
                             reinterpret_cast<LPARAM>(sender));
    }

    // Fills the record by position, so the order of the values must follow the struct. The plug-in
    // name stays null because the host writes the sender into it.
    static ZTMENUITEM MenuItem(std::uint32_t number, const char16_t* text, const char16_t* command,
                               std::uint32_t flags = 0, std::uint32_t position = 0,
                               const PluginIcon* icon = nullptr)
    {
        return ZTMENUITEM{sizeof(ZTMENUITEM), nullptr, number, text, flags,
                          position,           icon,    command};
    }
    // Zeroed first, so the tooltip, flags and picture are unset unless a test adds them. The
    // plug-in name is a parameter here because the participant-menu service goes by the record's
    // name, while the ribbon service is called with null and uses the sender.
    static ZTTOOLBARITEM BarItem(const char16_t* plugin, std::uint32_t number,
                                 const char16_t* caption, const char16_t* command)
    {
        ZTTOOLBARITEM item{};
        item.size = sizeof(ZTTOOLBARITEM);
        item.plugin = plugin;
        item.number = number;
        item.caption = caption;
        item.command = command;
        return item;
    }
    // The text is always filled in, so a test that wants an item without text has to clear it
    // afterwards.
    static ZTSTATUSBARITEM StatusItem(std::uint32_t number, const char16_t* command)
    {
        return ZTSTATUSBARITEM{sizeof(ZTSTATUSBARITEM), nullptr, number, u"text", nullptr, command};
    }

    PluginHost& Host() { return GetPluginHost(); }
};

} // namespace

TEST_F(PluginItemsTest, SameMenuNumberUpdatesForOnePluginAndAddsForAnother)
{
    ZTMENUITEM first = MenuItem(1, u"Send SMS", u"Sms", 0, 2);
    ASSERT_EQ(Invoke("AddRizerodsMenuItem", &first, u"Alpha"), 0);
    EXPECT_EQ(std::u16string(first.plugin), u"Alpha") << "the sender is written into the record";
    // Updating without text or command keeps both; flags and position follow the record.
    ZTMENUITEM update = MenuItem(1, nullptr, nullptr, ZTMENUITEM_VISITORS, 5);
    ASSERT_EQ(Invoke("AddRizerodsMenuItem", &update, u"Alpha"), 0);
    // The number is the same as Alpha's. An item is known by plug-in and number together, so this
    // one becomes a second entry under the next key, 61001, instead of overwriting 61000.
    ZTMENUITEM other = MenuItem(1, u"Call", u"Dial");
    ASSERT_EQ(Invoke("AddRizerodsMenuItem", &other, u"Beta"), 0);

    const auto& items = Host().GetMenuItems();
    ASSERT_EQ(items.size(), 2u);
    // Keys are handed out from 61000 in the order the items arrive, and an update keeps its key:
    // two calls from Alpha still fill only 61000.
    const PluginHost::MenuItem& alpha = items.at(61000);
    EXPECT_EQ(alpha.plugin, u"Alpha");
    EXPECT_EQ(alpha.text, u"Send SMS");
    EXPECT_EQ(alpha.command, u"Sms");
    EXPECT_EQ(alpha.flags, ZTMENUITEM_VISITORS);
    EXPECT_EQ(alpha.position, 5u);
    EXPECT_EQ(items.at(61001).plugin, u"Beta");
    EXPECT_EQ(items.at(61001).text, u"Call");
}

TEST_F(PluginItemsTest, NewItemsNeedTheirRequiredFieldsAndStopAtAThousand)
{
    struct Case
    {
        const char* service;
        const void* record;
    };
    // Each record up to the null ones is wrong in a single way, so a refusal can only come from
    // the field that is missing or the size that is off.
    ZTMENUITEM noText = MenuItem(1, nullptr, u"C");
    ZTMENUITEM noCommand = MenuItem(1, u"T", nullptr);
    ZTTOOLBARITEM barNoCommand = BarItem(u"P", 1, u"Caption", nullptr);
    ZTTOOLBARITEM buttonNoCommand = BarItem(nullptr, 1, u"Caption", nullptr);
    ZTSTATUSBARITEM statusNoCommand = StatusItem(1, nullptr);
    ZTMENUITEM shortRecord = MenuItem(1, u"T", u"C");
    // The size field is how the host checks that it was given the record it expects. The rest of
    // this one is complete, and it is refused for the size alone.
    shortRecord.size = 24;
    ZTTOOLBARITEM shortBar = BarItem(u"P", 1, u"C", u"C");
    shortBar.size = 40;
    const Case cases[] = {
        {"AddRizerodsMenuItem", &noText},       {"AddRizerodsMenuItem", &noCommand},
        {"AddChatBarItem", &barNoCommand},      {"AddToolbarItem", &buttonNoCommand},
        {"AddStatusBarItem", &statusNoCommand}, {"AddRizerodsMenuItem", &shortRecord},
        {"AddChatBarItem", &shortBar},          {"AddRizerodsMenuItem", nullptr},
        {"UpdateStatusBarItem", nullptr},       {"RemoveStatusBarItem", nullptr},
    };
    // Registered before the calls, so that a refresh caused by one of the refused records would be
    // counted.
    RecordingItemsFrame frame;
    for (const Case& c : cases)
        EXPECT_EQ(Invoke(c.service, c.record, u"P"), 1) << c.service;
    EXPECT_TRUE(Host().GetMenuItems().empty());
    EXPECT_TRUE(Host().GetBarItems().empty());
    EXPECT_TRUE(Host().GetToolbarItems().empty());
    EXPECT_TRUE(Host().GetStatusItems().empty());
    EXPECT_EQ(frame.refreshes, 0) << "a refused update refreshes nothing";
    // A call without a sender has no plug-in name: refused.
    ZTMENUITEM anonymous = MenuItem(1, u"T", u"C");
    EXPECT_EQ(Invoke("AddRizerodsMenuItem", &anonymous, nullptr), 1);

    // Relies on the map being empty after the refusals above. Numbers 0 to 999 then get the keys
    // 61000 to 61999, which fills the range reserved for menu items.
    for (std::uint32_t n = 0; n < kMaxPluginItems; ++n) {
        ZTMENUITEM item = MenuItem(n, u"Item", u"Run");
        ASSERT_EQ(Invoke("AddRizerodsMenuItem", &item, u"P"), 0) << n;
    }
    EXPECT_EQ(Host().GetMenuItems().begin()->first, 61000u);
    EXPECT_EQ(Host().GetMenuItems().rbegin()->first, 61999u);
    // Number 5000 is not stored yet, so this would need a new entry, and the limit applies to new
    // entries only.
    ZTMENUITEM extra = MenuItem(5000, u"One too many", u"Run");
    EXPECT_EQ(Invoke("AddRizerodsMenuItem", &extra, u"P"), 1);
    // Number 7 was the eighth item added and so sits under 61007. A missing command is accepted
    // here because the stored one stays; for a new item the same record would be refused.
    ZTMENUITEM existing = MenuItem(7, u"Renamed", nullptr);
    EXPECT_EQ(Invoke("AddRizerodsMenuItem", &existing, u"P"), 0) << "updates still work";
    EXPECT_EQ(Host().GetMenuItems().at(61007).text, u"Renamed");
}

TEST_F(PluginItemsTest, ParticipantItemKeepsTheRecordsPluginNameAndDropsAMissingCaption)
{
    // The record names Translator while the sender is TestGood. The name in the record wins for
    // this service, unlike menu items, where the sender is written over it.
    ZTTOOLBARITEM item = BarItem(u"Translator", 3, u"Translate", u"DoTranslate");
    item.tooltip = u"Translate the chat";
    ASSERT_EQ(Invoke("AddChatBarItem", &item, u"TestGood"), 0);
    ASSERT_EQ(Host().GetBarItems().count(62000), 1u);
    EXPECT_EQ(Host().GetBarItems().at(62000).plugin, u"Translator");

    // Found again by the record's plug-in name and number. A null command keeps the stored one,
    // but a null caption or tooltip clears it, whereas a menu item keeps its text in that case.
    ZTTOOLBARITEM update = BarItem(u"Translator", 3, nullptr, nullptr);
    update.flags = 0x40;
    ASSERT_EQ(Invoke("AddChatBarItem", &update, u"TestGood"), 0);
    const PluginHost::BarItem& stored = Host().GetBarItems().at(62000);
    EXPECT_FALSE(stored.caption.has_value());
    EXPECT_FALSE(stored.tooltip.has_value());
    EXPECT_EQ(stored.command, u"DoTranslate");
    EXPECT_EQ(stored.flags, 0x40u);
    EXPECT_EQ(Host().GetBarItems().size(), 1u);
}

TEST_F(PluginItemsTest, AnUpdatedRibbonButtonReachesTheFrameAtOnceANewOneDoesNot)
{
    RecordingItemsFrame frame;
    ZTTOOLBARITEM button = BarItem(nullptr, 1, u"Record", u"Rec");
    ASSERT_EQ(Invoke("AddToolbarItem", &button, u"Recorder"), 0);
    // A new button is only stored. The second call finds number 1 of Recorder already there and
    // reports its key, 64000, to the frame.
    EXPECT_TRUE(frame.updatedControls.empty());
    EXPECT_EQ(Host().GetToolbarItems().at(64000).plugin, u"Recorder");
    ZTTOOLBARITEM update = BarItem(nullptr, 1, u"Stop", nullptr);
    ASSERT_EQ(Invoke("AddToolbarItem", &update, u"Recorder"), 0);
    EXPECT_EQ(frame.updatedControls, std::vector<unsigned>{64000});
    // The caption is optional in the stored item, hence the dereference. It follows the record,
    // while the null command of the update was no reason to refuse it.
    EXPECT_EQ(*Host().GetToolbarItems().at(64000).caption, u"Stop");
}

TEST_F(PluginItemsTest, StatusItemsAreRemovedWithTheirPanesAndANewOneTakesAFreeKey)
{
    RecordingItemsFrame frame;
    // The two items get 63000 and 63001, in the order they are added below.
    ZTSTATUSBARITEM one = StatusItem(1, u"Handler");
    ZTSTATUSBARITEM two = StatusItem(2, u"Handler");
    ASSERT_EQ(Invoke("AddStatusBarItem", &one, u"IM"), 0);
    ASSERT_EQ(Invoke("AddStatusBarItem", &two, u"IM"), 0);
    // Removal looks at the sender and the number only, so the record needs no command.
    ZTSTATUSBARITEM removeOne = StatusItem(1, nullptr);
    EXPECT_EQ(Invoke("RemoveStatusBarItem", &removeOne, u"IM"), 0);
    EXPECT_EQ(frame.removedPanes, std::vector<unsigned>{63000});
    EXPECT_EQ(Invoke("RemoveStatusBarItem", &removeOne, u"IM"), 1) << "gone already";
    // Number 2 exists, but under IM. Another sender cannot remove it, and the item is still there
    // in the checks below.
    ZTSTATUSBARITEM otherProtocol = StatusItem(2, nullptr);
    EXPECT_EQ(Invoke("RemoveStatusBarItem", &otherProtocol, u"Other"), 1);

    // One item is left under 63001: the count (1) would name 63001 again.
    ZTSTATUSBARITEM three = StatusItem(3, u"Handler");
    ASSERT_EQ(Invoke("AddStatusBarItem", &three, u"IM"), 0);
    // A reference to the host's own map, not a copy, so the checks at the end see the update made
    // through the service.
    const auto& items = Host().GetStatusItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items.at(63001).number, 2u);
    EXPECT_EQ(items.at(63000).number, 3u);

    // "UpdateStatusBarItem" stores and has the frame refresh its panes; the text follows
    // the record (removed without one).
    ZTSTATUSBARITEM update = StatusItem(3, nullptr);
    // StatusItem always fills in a text, so it is cleared here to show that an update without text
    // removes the stored one, while the null command keeps Handler.
    update.text = nullptr;
    EXPECT_EQ(Invoke("UpdateStatusBarItem", &update, u"IM"), 0);
    // The frame has been registered since the start, so a count of 1 also shows that adding and
    // removing items asked for no refresh.
    EXPECT_EQ(frame.refreshes, 1);
    EXPECT_FALSE(items.at(63000).text.has_value());
    EXPECT_EQ(items.at(63000).command, u"Handler");
}

TEST_F(PluginItemsTest, PanelsAndToolbarsKeepTheirShapeAndCreateNothing)
{
    ZTTOOLBAR toolbar{sizeof(ZTTOOLBAR), nullptr, {}};
    ZTPANEL panel{sizeof(ZTPANEL), nullptr, {}};
    ZTWEBPANEL webPanel{sizeof(ZTWEBPANEL), nullptr, {}};
    // The service replaces this text, so it has to come from the plug-in text allocator and not be
    // a literal. What the service leaves in it is released at the end with plugin_text_free.
    PluginText url{DuplicatePluginText(u"https://old.example")};
    PanelUrlRecord panelUrl{sizeof(PanelUrlRecord), nullptr, 0, &url, 1};
    struct Case
    {
        const char* service;
        void* record;
        // Points at the record's plug-in field and not at its value: the table is built while the
        // fields are still null, and the service fills them in during the call.
        const char16_t* const* name;
        LRESULT result;
    };
    const Case cases[] = {
        {"CreateToolbar", &toolbar, &toolbar.plugin, 0},
        {"AddPanel", &panel, &panel.plugin, 1},
        {"AddWebPanel", &webPanel, &webPanel.plugin, 1},
        {"NavigatePanel", &webPanel, &webPanel.plugin, 1},
        {"GetPanelUrl", &panelUrl, &panelUrl.plugin, 0},
    };
    for (const Case& c : cases) {
        // The sender's name is written into the record even where the answer is 1, so the result
        // and the name are checked separately.
        EXPECT_EQ(Invoke(c.service, c.record, u"Panels"), c.result) << c.service;
        ASSERT_NE(*c.name, nullptr) << c.service;
        EXPECT_EQ(std::u16string(*c.name), u"Panels") << c.service;
    }
    EXPECT_EQ(PluginTextView(url.text), u"");
    EXPECT_EQ(panelUrl.flag, 0);
    plugin_text_free(&url);
}

TEST_F(PluginItemsTest, ChosenContactItemGoesToItsPluginWithTheContactId)
{
    ASSERT_NE(LoadTestPlugin("good_plugin"), nullptr);
    ZTMENUITEM item = MenuItem(9, u"Show in CRM", u"OpenCrm");
    // Added in the name of the loaded plug-in, so the item belongs to TestGood and choosing it has
    // a real window to go to.
    ASSERT_EQ(CallAsPlugin(u"TestGood", u"AddRizerodsMenuItem", 0,
                           reinterpret_cast<std::uintptr_t>(&item)),
              0);
    ASSERT_EQ(Host().GetMenuItems().at(61000).plugin, u"TestGood");
    // Started after the item was added, so the count covers only what choosing it sends.
    LogCapture log;
    const char16_t contact[] = u"c42";
    EXPECT_TRUE(Host().RunPluginMenuItem(61000, contact));
    // The test plug-in logs the command and its two arguments. The last is the address of the
    // contact array in decimal, so a match means that the caller's own pointer reached the
    // plug-in.
    EXPECT_EQ(log.Count("TestGood:received OpenCrm 0 " +
                        std::to_string(reinterpret_cast<std::uintptr_t>(contact))),
              1);
    EXPECT_FALSE(Host().RunPluginMenuItem(61001, contact)) << "an unknown key sends nothing";
}

TEST_F(PluginItemsTest, AnItemsIconIsCopiedAndReplacedOnlyWhenItsHandleChanges)
{
    std::uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    std::uint32_t blue[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    PluginIcon redIcon{sizeof(PluginIcon), 2, 2, red};
    PluginIcon blueIcon{sizeof(PluginIcon), 2, 2, blue};
    ZTMENUITEM item = MenuItem(1, u"Item", u"Run", 0, 0, &redIcon);
    ASSERT_EQ(Invoke("AddRizerodsMenuItem", &item, u"P"), 0);
    red[0] = 0; // the plug-in's own copy may change: the host kept its own
    ASSERT_NE(Host().GetItemIcon(61000), nullptr);
    EXPECT_EQ(Host().GetItemIcon(61000)->pixels.front(), 0xFFFF0000u);

    // The handle is still the address of redIcon, although its first pixel is now 0. Had the host
    // copied again, the front pixel would read 0 instead of red.
    ASSERT_EQ(Invoke("AddRizerodsMenuItem", &item, u"P"), 0);
    EXPECT_EQ(Host().GetItemIcon(61000)->pixels.front(), 0xFFFF0000u) << "same handle: kept";
    item.icon = &blueIcon;
    ASSERT_EQ(Invoke("AddRizerodsMenuItem", &item, u"P"), 0);
    EXPECT_EQ(Host().GetItemIcon(61000)->pixels.front(), 0xFF0000FFu);
    // A null picture removes the stored one, unlike a null text or command, which leaves the
    // stored value in place.
    item.icon = nullptr;
    ASSERT_EQ(Invoke("AddRizerodsMenuItem", &item, u"P"), 0);
    EXPECT_EQ(Host().GetItemIcon(61000), nullptr);
}

TEST(PluginImagesTest, StripsSplitIntoSquaresWithMagentaTransparent)
{
    // Two 2x2 images side by side.
    const std::uint32_t pixels[8] = {0xFFFF00FF, 0xFF000001, 0xFF000002, 0xFF000003,
                                     0xFF000004, 0xFF000005, 0xFFFF00FF, 0xFF000007};
    // The height gives the side of a square, so a strip 4 wide and 2 high holds 4 / 2 = 2 images.
    // The pixels run in rows across the whole strip: image 0 takes the indexes 0, 1, 4 and 5,
    // image 1 takes 2, 3, 6 and 7. Magenta, at 0 and 6, becomes 0.
    const PluginImageStrip strip{sizeof(PluginImageStrip), 4, 2, pixels};
    const PluginImageList images = CopyPluginImageStrip(&strip);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].pixels,
              (std::vector<std::uint32_t>{0, 0xFF000001, 0xFF000004, 0xFF000005}));
    EXPECT_EQ(images[1].pixels,
              (std::vector<std::uint32_t>{0xFF000002, 0xFF000003, 0, 0xFF000007}));

    const PluginImageStrip wrongSize{8, 4, 2, pixels};
    EXPECT_TRUE(CopyPluginImageStrip(&wrongSize).empty());
    const PluginImageStrip noPixels{sizeof(PluginImageStrip), 4, 2, nullptr};
    EXPECT_TRUE(CopyPluginImageStrip(&noPixels).empty());
    // A negative width gives an empty list like the other malformed strips, before it can be used
    // as a count of images or pixels.
    const PluginImageStrip negative{sizeof(PluginImageStrip), -4, 2, pixels};
    EXPECT_TRUE(CopyPluginImageStrip(&negative).empty());

    // The server protocol's strip is a picture resource of the program.
    const PluginImageList server = LoadRegistrationImages(kServerStatusStripResource);
    ASSERT_FALSE(server.empty());
    EXPECT_EQ(server.front().resourceId, 2114) << "offline first";
}

TEST(PluginImagesTest, MenusAreCopiedWithSubMenusAndRefusedWhenNoMenu)
{
    const PluginMenuEntry subEntries[] = {{7, u"Deep", 0, nullptr}};
    const PluginMenu sub{sizeof(PluginMenu), 1, subEntries};
    const PluginMenuEntry entries[] = {{1, u"First", PLUGIN_MENU_CHECKED, nullptr},
                                       {0, nullptr, PLUGIN_MENU_SEPARATOR, nullptr},
                                       {0, u"More", 0, &sub},
                                       {2, u"Off", PLUGIN_MENU_GRAYED, nullptr}};
    const PluginMenu menu{sizeof(PluginMenu), 4, entries};
    std::optional<platform::Menu> copy = CopyPluginMenu(&menu);
    ASSERT_TRUE(copy.has_value());
    ASSERT_EQ(copy->GetMenuItemCount(), 4);
    EXPECT_EQ(copy->GetMenuItemID(0), 1u);
    // MF_BYCOMMAND looks an item up by its id, so 1 is First here and 2 is Off further down.
    // ItemAt and GetSubMenu go by position, where 1 is the separator and 2 is More.
    EXPECT_TRUE(copy->GetMenuState(1, platform::MF_BYCOMMAND) & platform::MF_CHECKED);
    EXPECT_TRUE(copy->ItemAt(1)->flags & platform::MF_SEPARATOR);
    ASSERT_NE(copy->GetSubMenu(2), nullptr);
    EXPECT_EQ(copy->GetSubMenu(2)->GetMenuItemID(0), 7u);
    EXPECT_TRUE(copy->GetMenuState(2, platform::MF_BYCOMMAND) & platform::MF_GRAYED);

    const PluginMenu wrongSize{4, 4, entries};
    EXPECT_FALSE(CopyPluginMenu(&wrongSize).has_value());
    // Claims three entries but has no array. The count must not be believed when the pointer is
    // null.
    const PluginMenu noEntries{sizeof(PluginMenu), 3, nullptr};
    EXPECT_FALSE(CopyPluginMenu(&noEntries).has_value());
    // A menu that holds itself would never end.
    PluginMenuEntry loopEntry{0, u"Loop", 0, nullptr};
    PluginMenu loop{sizeof(PluginMenu), 1, &loopEntry};
    // Closed into a ring only now, because the menu needs the entry's address first; that is why
    // neither of the two is const.
    loopEntry.submenu = &loop;
    EXPECT_FALSE(CopyPluginMenu(&loop).has_value());
}
