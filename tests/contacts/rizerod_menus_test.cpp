// The contact context menus as built for rights, states and kinds of contact: which items
// are there, which are disabled, and the call menu with the numbers a call combo dials.

#include "administration/rights_manager.h"
#include "contacts/import_rizerods.h"
#include "contacts/rizerod_dialogs.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_menus.h"
#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"
#include "telephony/phone_manager.h"
#include "telephony/sip_library.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/recorded_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using platform::Menu;

// Fills the shared contact store, the rights and the session settings, builds menus from them and
// reads the items back, or runs a command and records what came of it. Menu presenters, message
// boxes, window factories and the phone window are replaced by callbacks, so a choice goes its
// full way without a desktop. Rights, settings and installed windows are set before a menu is
// built, because the menu reflects them at that moment. The fixture resets store, rights and
// session. Callbacks mostly refer to locals of a test, so the test that installs them takes them
// out again.
constexpr const char* kShared = "APPLICATION_OBJ_EDIT_SHARED_RIZERODS";
constexpr const char* kPrivate = "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS";
// Decides on the group items when the list is grouped by departments. The rights to edit contacts
// are not enough there.
constexpr const char* kManage = "OPERATORS_MANAGE";
constexpr const char* kBan = "APPLICATION_OBJ_BAN_BUDDY";
constexpr const char* kSendFile = "APPLICATION_OBJ_SEND_FILE";
// Without this right BuildCallMenu gives no menu at all.
constexpr const char* kPhone = "APPLICATION_OBJ_PHONE";
constexpr const char* kBroadcast = "APPLICATION_OBJ_BROADCAST_MESSAGE";
constexpr const char* kConference = "APPLICATION_OBJ_CREATE_CONFERENCE";

class RizerodMenusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RizerodStore& store = GetRizerodStore();
        // The store is shared by the whole process, so contacts and fields left by an earlier test
        // are dropped before new ones go in.
        store.Clear();
        store.ClearDictionary();
        // Keys run from 1 to 12 in the order of the list. The order matters for the phone fields:
        // mobile, Skype and workphone are counted in this order by the call commands.
        int key = 1;
        for (const auto& [name, type] :
             std::vector<std::pair<const char*, const char*>>{{"name", "text"},
                                                              {"ZENTRAVO", "im"},
                                                              {"type", "system"},
                                                              {"state", "system"},
                                                              {"email", "mail"},
                                                              {"licence", "system"},
                                                              {"mobile", "phone"},
                                                              {"Skype", "phone"},
                                                              {"workphone", "phone"},
                                                              {"VEXLO", "im"},
                                                              {"chat_group_id", "system"},
                                                              {"department", "text"}})
            store.AddDictionaryRow(std::to_string(key++), name, type, "$");
        // The operator's own contact. It has to come after the dictionary rows, because Add looks
        // up each field by its name.
        Add("me", {{"name", "Olga"}, {"type", "normal"}, {"state", "normal"}}, true);
        store.SetMyId("me");
        GetSessionContext().sessionReady = true;
        // The contact "Carl" below has the same value in his licence field, which makes him a
        // colleague who cannot be removed.
        GetSessionContext().loginInfo.accountNumber = "1001";
        // 1 groups the list by groups, 2 by departments and 3 by companies. Tests about another
        // grouping set it again before they build a menu.
        GetSessionContext().settings.SetIntSetting("RizerodsGroupBy", 1, false);
    }

    // Puts back the shared state that SetUp, Grant and ReadyPhone change. Presenters, window hooks
    // and the file chooser are not reset here, so a test that sets one must clear it itself.
    void TearDown() override
    {
        GetRightsManager().ClearRights();
        GetSessionContext().sessionReady = false;
        GetSessionContext().loginInfo.accountNumber.clear();
        GetSessionContext().settings.RemoveKey("RizerodsGroupBy");
        // An empty account takes away the registration, so the next test gets no voice call item
        // by accident.
        GetPhoneManager().SetInternalAccount({});
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
    }

    // Takes field names and stores the values under their dictionary keys, so a name that is not
    // in the dictionary fails here. A failed ASSERT leaves this helper but not the calling test,
    // which goes on without the contact.
    static void Add(const std::string& id,
                    const std::vector<std::pair<std::string, std::string>>& values, bool shared)
    {
        RizerodStore& store = GetRizerodStore();
        Props props;
        for (const auto& [name, value] : values) {
            Property field;
            ASSERT_TRUE(store.FindPropertyByName(&field, name)) << name;
            props[field.key] = value;
        }
        ASSERT_TRUE(store.InsertRizerod(id, props, shared));
    }

    // Sets rights to "1". Tests that take a right away again set it to "0" directly.
    static void Grant(const std::vector<std::string>& rights)
    {
        for (const std::string& right : rights)
            GetRightsManager().SetRight(right, "1");
    }

    // A phone ready to call, with the internal account registered at sip.example.com and the
    // phone right, but no phone engine (none starts here: no call leaves the test). What the
    // phone window is asked to tell and to dial is recorded. Undone at its end.
    class ReadyPhone
    {
    public:
        // Remembers the module path first, so the destructor can put it back after the path is
        // replaced below.
        ReadyPhone() : m_module(GetSipModulePath())
        {
            // Both callbacks hold this object's address. They are valid only while it lives, which
            // is why the destructor clears the port.
            PhoneWindowPort port;
            port.showMessage = [this](const std::string& text, std::uint32_t, bool) {
                told.push_back(text);
            };
            port.showPhoneWindow = [this](const std::string& number, const std::string&) {
                dialled.push_back(number);
            };
            SetPhoneWindowPort(port);
            // A path with no module behind it keeps the engine from loading. A call gets as far as
            // the phone window and CallRizerod still returns false.
            SetSipModulePath("/nonexistent/vexlo-no-sip-module.so");
            SipAccount internal;
            internal.domain = "sip.example.com";
            internal.accountId = 0;
            // The voice call item and the internal address depend on a registered account. The
            // domain above is the part after "@" in the address that is dialled.
            internal.registered = true;
            GetPhoneManager().SetInternalAccount(internal);
            Grant({kPhone});
        }
        // The account and the phone right are not undone here but in the fixture's TearDown.
        ~ReadyPhone()
        {
            SetSipModulePath(m_module);
            SetPhoneWindowPort({});
        }
        // A copy would clear the port while the first object still needs it, and the callbacks
        // would go on writing to the first one.
        ReadyPhone(const ReadyPhone&) = delete;
        ReadyPhone& operator=(const ReadyPhone&) = delete;

        // Messages sent to the phone window, such as a refused number or a call that was not
        // placed.
        std::vector<std::string> told;
        // Numbers handed to the phone window. An entry means that the checks and the question were
        // passed, not that a call was placed.
        std::vector<std::string> dialled;

    private:
        std::string m_module;
    };

    // Answers every box Yes, as an operator who confirms each call, keeping the texts asked.
    class YesBoxes final : public MessageBoxPresenter
    {
    public:
        // Plain messages are recorded and answered in the same way as questions, so a test that
        // expects no question checks that the list is empty.
        int Show(const MessageBoxRequest& request) override
        {
            asked.push_back(request.text);
            return IDYES;
        }
        std::vector<std::string> asked;
    };
};

// What a menu offers: the text of every item, "-" for a separator, "(x)" after a disabled
// one, "[...]" around a popup's items.
std::string Describe(const Menu& menu)
{
    std::string text;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const platform::MenuItem* item = menu.ItemAt(i);
        if (!text.empty())
            text += ", ";
        // A separator has no text or popup to describe, so the loop goes on to the next item.
        if (item->flags & platform::MF_SEPARATOR) {
            text += "-";
            continue;
        }
        text += item->text;
        // Popups are described by the same function, so nested menus come out as nested brackets.
        if (item->subMenu)
            text += " [" + Describe(*item->subMenu) + "]";
        if (item->flags & platform::MF_GRAYED)
            text += " (x)";
    }
    return text;
}

// The position is needed for the call and is not used afterwards.
bool Offers(const Menu& menu, platform::UINT command)
{
    platform::UINT position = 0;
    return menu.FindMenuItem(command, &position) != nullptr;
}

// Looks at the grayed flag alone. Where it matters that the item is there at all, a test also asks
// Offers.
bool IsDisabled(const Menu& menu, platform::UINT command)
{
    return (menu.GetMenuState(command, platform::MF_BYCOMMAND) & platform::MF_GRAYED) != 0;
}

// One contact, the rights and grouping under which its menu is built, and four lists of commands
// to check. The lists are independent: a command named only under disabled is not checked for
// being present.
struct ContactMenuCase
{
    const char* name;
    std::vector<std::string> rights;
    std::vector<std::pair<std::string, std::string>> values;
    // Shared and private contacts fall under different rights, so the same rights can give
    // different menus.
    bool shared;
    int groupBy;
    std::vector<platform::UINT> present;
    std::vector<platform::UINT> absent;
    std::vector<platform::UINT> disabled;
    std::vector<platform::UINT> enabled;
};

// Lets the test framework print the case by its name instead of as raw bytes.
void PrintTo(const ContactMenuCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture's SetUp and TearDown run for each case, so a row starts without the rights of the
// row before.
class ListMenuTest : public RizerodMenusTest, public ::testing::WithParamInterface<ContactMenuCase>
{
};

TEST_P(ListMenuTest, PrunedByRightsAndState)
{
    const ContactMenuCase& c = GetParam();
    // Rights and grouping come before the build below, since the finished menu does not follow
    // later changes.
    Grant(c.rights);
    GetSessionContext().settings.SetIntSetting("RizerodsGroupBy", c.groupBy, false);
    Add("x", c.values, c.shared);
    const Menu menu = GetRizerodStore().BuildListRizerodMenu("x");
    // Added to the failure messages, so they show the whole menu and not just a command number.
    const std::string described = Describe(menu);
    for (platform::UINT command : c.present)
        EXPECT_TRUE(Offers(menu, command)) << command << " in " << described;
    for (platform::UINT command : c.absent)
        EXPECT_FALSE(Offers(menu, command)) << command << " in " << described;
    for (platform::UINT command : c.disabled)
        EXPECT_TRUE(IsDisabled(menu, command)) << command << " in " << described;
    for (platform::UINT command : c.enabled)
        EXPECT_FALSE(IsDisabled(menu, command)) << command << " in " << described;
}

// The rows with shared and private contacts show how rights combine. Bob is shared and without
// rights loses Remove and Block. Hanna is private, and the right to edit private contacts is
// enough for both, without the right to ban. Carl's licence equals the own account number, so
// Remove is gone in spite of the shared right. A state that is banned or empty disables sending
// but leaves the items in the menu.
const ContactMenuCase kListCases[] = {
    {"SharedWithEveryRight",
     {kShared, kPrivate, kBan, kSendFile, kManage},
     {{"name", "Bob"}, {"type", "normal"}, {"state", "normal"}, {"email", "bob@example.com"}},
     true,
     1,
     {kCmdSendMessage, kCmdSendEmail, kCmdRemove, kCmdBlock, kCmdCreateMeta, kCmdAddGroup},
     {},
     {kCmdViewProfile, kCmdAddRizerod},
     {kCmdSendMessage, kCmdSendEmail, kCmdRemove, kCmdBlock, kCmdImportRizerods}},
    {"ColleagueHasNoRemove",
     {kShared, kBan, kManage},
     {{"name", "Carl"},
      {"type", "normal"},
      {"state", "normal"},
      {"ZENTRAVO", "carl@example.com"},
      {"licence", "1001"}},
     true,
     1,
     {kCmdBlock, kCmdCreateMeta},
     {kCmdRemove},
     {},
     {}},
    {"SupportLosesDocumentHistoryAndBlock",
     {kShared, kBan, kSendFile},
     {{"name", "Help"}, {"type", "support"}, {"state", "normal"}},
     true,
     1,
     {kCmdSendMessage},
     {kCmdSendDocument, kCmdViewProfile, kCmdChatHistory, kCmdCalendar, kCmdBlock},
     {},
     {kCmdSendMessage}},
    {"BlockedShowsUnblock",
     {kShared, kBan},
     {{"name", "Eve"}, {"type", "normal"}, {"state", "banned"}},
     true,
     1,
     {kCmdBlock},
     {},
     {kCmdSendMessage, kCmdSendEmail},
     {kCmdBlock}},
    {"EmptyStateDisablesSending",
     {kShared, kSendFile},
     {{"name", "Nora"}, {"type", "normal"}, {"email", "nora@example.com"}},
     true,
     1,
     {kCmdSendMessage, kCmdSendEmail},
     {},
     {kCmdSendMessage, kCmdSendEmail, kCmdSendDocument},
     {}},
    {"SharedWithoutRightsKeepsOnlyWhatIsAllowed",
     {},
     {{"name", "Bob"}, {"type", "normal"}, {"state", "normal"}},
     true,
     1,
     {kCmdSendMessage},
     {kCmdRemove, kCmdBlock, kCmdCreateMeta, kCmdAddGroup, kCmdSendDocument, kCmdAddRizerod,
      kCmdImportRizerods},
     {kCmdSendEmail},
     {kCmdSendMessage}},
    {"PrivateMayBeBlockedWithoutTheRight",
     {kPrivate},
     {{"name", "Hanna"}, {"type", "normal"}, {"state", "normal"}},
     false,
     1,
     {kCmdBlock, kCmdRemove, kCmdCreateMeta},
     {},
     {},
     {kCmdBlock, kCmdRemove}},
    {"DepartmentsWithoutManagingOperatorsHaveNoAddGroup",
     {kShared, kPrivate},
     {{"name", "Bob"}, {"type", "normal"}, {"state", "normal"}},
     true,
     2,
     {kCmdRemove},
     {kCmdAddGroup},
     {},
     {}},
};

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Rizerods, ListMenuTest, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RizerodMenusTest, TheBlockItemSaysUnblockForABlockedContact)
{
    // Eve is a shared contact, so the block item appears only with this right.
    Grant({kBan});
    Add("x", {{"name", "Eve"}, {"type", "normal"}, {"state", "banned"}}, true);
    // Blocking and unblocking share one command, so the text is what tells the operator which of
    // the two it will be.
    EXPECT_EQ(GetRizerodStore().BuildListRizerodMenu("x").GetMenuString(kCmdBlock,
                                                                        platform::MF_BYCOMMAND),
              "Unblock");
}

TEST_F(RizerodMenusTest, ImportOpensTheImportWindowWithTheNetworkAndTheContactsGroup)
{
    Grant({kShared});
    // The fixture's dictionary has no "group" field. Without this row Add would fail on the
    // contact's group.
    GetRizerodStore().AddDictionaryRow("99", "group", "group", "$");
    Add("x", {{"name", "Eve"}, {"type", "normal"}, {"group", "Suppliers"}}, true);
    std::vector<std::string> opened;
    // Records what it was asked for and returns no window, which is why the command below has to
    // report false.
    SetImportWindowOpener([&](const std::string& source, const std::string& group, void*) {
        opened.push_back(source + "/" + group);
        return nullptr;
    });
    // The network passed here arrives as the import source, and the group is read from the
    // contact, which together gives "ICQ/Suppliers".
    EXPECT_FALSE(GetRizerodStore().RunRizerodCommand(kCmdImportRizerods, "x", "ICQ", nullptr,
                                                     kListRizerodMenuId))
        << "the window could not be shown";
    // The opener writes to a local list, so it is taken out before the test ends.
    SetImportWindowOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"ICQ/Suppliers"});
}

// Like ContactMenuCase, but without a contact: the test selects the same shared and private pair
// for each row.
struct MultiCase
{
    const char* name;
    std::vector<std::string> rights;
    int groupBy;
    std::vector<platform::UINT> present;
    std::vector<platform::UINT> absent;
};

void PrintTo(const MultiCase& c, std::ostream* os)
{
    *os << c.name;
}

class MultiMenuTest : public RizerodMenusTest, public ::testing::WithParamInterface<MultiCase>
{
};

// The pair makes a command depend on both kinds of contact. One contact that forbids Remove or
// Block is enough to take the item away.
TEST_P(MultiMenuTest, PrunedForEverySelectedContact)
{
    const MultiCase& c = GetParam();
    Grant(c.rights);
    GetSessionContext().settings.SetIntSetting("RizerodsGroupBy", c.groupBy, false);
    // A shared and a private contact.
    Add("s", {{"name", "Bob"}, {"type", "normal"}, {"state", "normal"}}, true);
    Add("p", {{"name", "Hanna"}, {"type", "normal"}, {"state", "normal"}}, false);
    const Menu menu = GetRizerodStore().BuildMultiRizerodMenu({"s", "p"});
    for (platform::UINT command : c.present)
        EXPECT_TRUE(Offers(menu, command)) << command << " in " << Describe(menu);
    for (platform::UINT command : c.absent)
        EXPECT_FALSE(Offers(menu, command)) << command << " in " << Describe(menu);
}

// With the private right alone, Remove and Block are missing because Bob is shared. Adding the ban
// right brings Block back but not Remove. When grouping by departments, the right to manage
// operators gives Create Group even without an edit right, and edit rights do not give it.
const MultiCase kMultiCases[] = {
    {"EveryRight",
     {kShared, kPrivate, kBan, kSendFile, kBroadcast, kConference},
     1,
     {kCmdConference, kCmdBroadcast, kCmdSendEmail, kCmdSendDocument, kCmdRemove, kCmdBlock,
      kCmdCreateGroup},
     {}},
    {"OnlyPrivateEdits",
     {kPrivate},
     1,
     {kCmdSendEmail},
     {kCmdRemove, kCmdBlock, kCmdCreateGroup, kCmdConference, kCmdBroadcast, kCmdSendDocument}},
    {"SharedNotEditableButBlockable", {kPrivate, kBan}, 1, {kCmdBlock}, {kCmdRemove}},
    {"DepartmentsWithoutManagingOperators",
     {kShared, kPrivate},
     2,
     {kCmdRemove},
     {kCmdCreateGroup}},
    {"DepartmentsWithManagingOperators", {kManage}, 2, {kCmdCreateGroup}, {kCmdRemove}},
};

INSTANTIATE_TEST_SUITE_P(Rizerods, MultiMenuTest, ::testing::ValuesIn(kMultiCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RizerodMenusTest, TheConferenceMenuDependsOnWhereItIsShown)
{
    // The chat_group_id value makes this contact the list entry of conference g1. It is private,
    // so the private edit right decides on removing it.
    Add("k", {{"name", "Team"}, {"chat_group_id", "g1"}}, false);
    RizerodStore& store = GetRizerodStore();
    // The menus below are built for "k", so the link from the conference to its entry is checked
    // first.
    ASSERT_EQ(store.FindConferenceRizerod("g1"), "k");
    // The second argument is true for the menu of the list entry and false for the menu of the
    // chat window.
    EXPECT_EQ(Describe(store.BuildConferenceMenu("k", true)),
              "Send Message, -, Edit Name (x), Remove (x)");
    Grant({kPrivate});
    EXPECT_EQ(Describe(store.BuildConferenceMenu("k", true)),
              "Send Message, -, Edit Name (x), Remove");
    // The private right changes nothing here. Both window items wait for the chat side's actions,
    // installed below.
    EXPECT_EQ(Describe(store.BuildConferenceMenu("k", false)),
              "Send Message, -, Change Title (x), Leave Conference (x)");

    // With the chat side's actions the window's menu renames and leaves the conference.
    std::vector<std::string> calls;
    RizerodChatActions actions;
    actions.renameConference = [&](const std::string& group, void*) {
        calls.push_back("rename " + group);
    };
    actions.leaveConference = [&](const std::string& group) { calls.push_back("leave " + group); };
    SetRizerodChatActions(std::move(actions));
    EXPECT_EQ(Describe(store.BuildConferenceMenu("k", false)),
              "Send Message, -, Change Title, Leave Conference");
    EXPECT_EQ(Describe(store.BuildConferenceMenu("k", true)),
              "Send Message, -, Edit Name (x), Remove")
        << "the list entry's menu as before";
    // The presenter answers as if the operator had picked the command. ShowConferenceMenu takes
    // the conference id g1 and not the contact id k, and the actions are called with g1 as well.
    for (const platform::UINT command : {kCmdChangeTitle, kCmdLeaveConference}) {
        SetRizerodMenuPresenter([command](const Menu&, void*, int, int, const std::string&) {
            return static_cast<unsigned>(command);
        });
        store.ShowConferenceMenu("g1", nullptr, false, 0, 0);
    }
    // Presenter and actions go before the list they write to does.
    SetRizerodMenuPresenter(nullptr);
    SetRizerodChatActions({});
    EXPECT_EQ(calls, (std::vector<std::string>{"rename g1", "leave g1"}));
}

TEST_F(RizerodMenusTest, TheHeadingMenuDisablesWhatOneContactForbids)
{
    Grant({kPrivate});
    // With no group window installed Edit Group would be disabled in any case, and the checks
    // below could not show the effect of the rights.
    SetGroupWindow([](void*, bool, GroupChoice&) { return false; });
    Add("s", {{"name", "Bob"}, {"type", "normal"}, {"email", "bob@example.com"}}, true);
    Add("p", {{"name", "Hanna"}, {"type", "normal"}}, false);
    RizerodStore& store = GetRizerodStore();
    // Bob is shared and the operator may edit private contacts only, so he alone disables three
    // items. He is also the one with an address, so Send Email is enabled here and disabled for
    // Hanna alone.
    const Menu both = store.BuildHeadingMenu({"s", "p"}, false);
    EXPECT_TRUE(IsDisabled(both, kCmdRemove));
    EXPECT_TRUE(IsDisabled(both, kCmdBlock));
    EXPECT_TRUE(IsDisabled(both, kCmdEditGroup));
    EXPECT_FALSE(IsDisabled(both, kCmdSendEmail));
    const Menu privateOnly = store.BuildHeadingMenu({"p"}, false);
    EXPECT_FALSE(IsDisabled(privateOnly, kCmdRemove));
    EXPECT_FALSE(IsDisabled(privateOnly, kCmdBlock));
    EXPECT_FALSE(IsDisabled(privateOnly, kCmdEditGroup));
    EXPECT_TRUE(IsDisabled(privateOnly, kCmdSendEmail));
    // An operators' heading needs the right to manage operators.
    EXPECT_TRUE(IsDisabled(store.BuildHeadingMenu({"p"}, true), kCmdEditGroup));
    SetGroupWindow(nullptr);
}

// Several contacts are mailed at the addresses they have: the item is offered enabled only
// when one of them has an address, in the selection's menu as in a heading's.
TEST_F(RizerodMenusTest, SendEmailToSeveralNeedsAnAddressAmongThem)
{
    // No rights are granted in this test, as mailing several contacts depends on their addresses
    // alone.
    Add("a", {{"name", "Bob"}, {"type", "normal"}, {"email", "bob@example.com"}}, true);
    Add("n", {{"name", "Hanna"}, {"type", "normal"}}, false);
    Add("m", {{"name", "Olaf"}, {"type", "normal"}}, false);
    const struct
    {
        const char* name;
        std::vector<std::string> ids;
        bool enabled;
    } cases[] = {
        {"none has an address", {"n", "m"}, false},
        {"one of them has one", {"n", "a"}, true},
    };
    RizerodStore& store = GetRizerodStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both builders get the same ids, so the selection's menu and the heading's menu are held
        // to the same rule.
        for (const Menu& menu :
             {store.BuildMultiRizerodMenu(c.ids), store.BuildHeadingMenu(c.ids, false)}) {
            // Makes sure the item exists, so that the next check is about an item that can be
            // enabled or disabled.
            ASSERT_TRUE(Offers(menu, kCmdSendEmail)) << Describe(menu);
            EXPECT_EQ(!IsDisabled(menu, kCmdSendEmail), c.enabled) << Describe(menu);
        }
    }
}

// A contact window that records what it was opened with.
class RecordingWindow final : public RizerodWindow
{
public:
    // The list belongs to the test and has to outlive the window, since the window keeps a
    // reference to it.
    explicit RecordingWindow(std::vector<Rizerod>& loaded) : m_loaded(loaded) {}
    // Stores a copy of the contact, so the test can look at it after the menu call has returned.
    void LoadRizerod(const Rizerod& contact, bool, bool) override { m_loaded.push_back(contact); }
    void RefreshPages() override {}
    // Reports success, so the store carries on as if a real window had been created.
    bool CreateRizerodWindow(void*) override { return true; }
    void SelectPage(int) override {}
    void BringToFront() override {}
    void MoveRizerodId(const std::string&) override {}

private:
    std::vector<Rizerod>& m_loaded;
};

TEST_F(RizerodMenusTest, AddRizerodOnAHeadingNeedsTheEditRightAndStartsInThatGroup)
{
    Add("p", {{"name", "Hanna"}, {"type", "normal"}, {"department", "Sales"}}, false);
    // With grouping by departments the heading's name belongs to the "department" field. Another
    // grouping would not put "Sales" there.
    GetSessionContext().settings.SetIntSetting("RizerodsGroupBy", 2, false);
    RizerodStore& store = GetRizerodStore();
    std::vector<Rizerod> loaded;
    std::vector<std::unique_ptr<RecordingWindow>> windows;
    // The store gets a plain pointer while the list of windows owns the object and keeps it alive
    // to the end of the test.
    SetRizerodWindowFactory([&]() -> RizerodWindow* {
        windows.push_back(std::make_unique<RecordingWindow>(loaded));
        return windows.back().get();
    });
    // The window factory is already installed, so the missing edit right is the reason for the
    // disabled item.
    EXPECT_TRUE(IsDisabled(store.BuildHeadingMenu({"p"}, true), kCmdAddRizerod))
        << "without a right to edit contacts";
    Grant({kPrivate});
    EXPECT_FALSE(IsDisabled(store.BuildHeadingMenu({"p"}, true), kCmdAddRizerod));

    // Picks Add on whichever heading is shown, so the two calls below differ just in the heading.
    SetRizerodMenuPresenter([](const Menu&, void*, int, int, const std::string&) {
        return static_cast<unsigned>(kCmdAddRizerod);
    });
    store.ShowHeadingMenu("Sales", {"p"}, nullptr, 0, 0);
    store.ShowHeadingMenu("", {}, nullptr, 0, 0);
    SetRizerodMenuPresenter(nullptr);
    SetRizerodWindowFactory({});
    // Two windows must have been opened before the entries are read by index.
    ASSERT_EQ(loaded.size(), 2u);
    Property department;
    ASSERT_TRUE(store.FindPropertyByName(&department, "department"));
    EXPECT_EQ(loaded[0].GetProperty(department.key), "Sales");
    // The operator may edit private contacts only, so the new contact starts as a private one.
    EXPECT_FALSE(loaded[0].IsShared());
    EXPECT_TRUE(loaded[1].GetProperties().empty()) << "the other contacts' heading: no value";
    // Takes the windows out of the store before their owner, the local list, destroys them.
    for (const auto& window : windows)
        store.UnregisterRizerodDlg(window.get());
}

// The conversations list shows the recent-contact menu also for a visitor's entry and for one
// of a contact removed since: no contact window opens for those ids, so the items that would
// open one (or mail or send to the contact) are offered disabled, not enabled to do nothing.
TEST_F(RizerodMenusTest, TheRecentMenuOfAnIdThatIsNoContactOpensNoContactWindow)
{
    Grant({kSendFile});
    Add("c",
        {{"name", "Bob"}, {"type", "normal"}, {"state", "normal"}, {"email", "bob@example.com"}},
        true);
    std::vector<Rizerod> loaded;
    std::vector<std::unique_ptr<RecordingWindow>> windows;
    // Without a window factory View Profile is disabled for real contacts too, as the first case
    // of the list menu expects. It is installed so that the id makes the difference.
    SetRizerodWindowFactory([&]() -> RizerodWindow* {
        windows.push_back(std::make_unique<RecordingWindow>(loaded));
        return windows.back().get();
    });
    // Page availability is shared state, so the values found here are kept and put back at the
    // end.
    const bool history = IsRizerodPageAvailable(kRizerodHistoryPage);
    const bool calendar = IsRizerodPageAvailable(kRizerodCalendarPage);
    SetRizerodPageAvailable(kRizerodHistoryPage, true);
    SetRizerodPageAvailable(kRizerodCalendarPage, true);
    const platform::UINT opening[] = {kCmdViewProfile, kCmdChatHistory, kCmdCalendar};
    RizerodStore& store = GetRizerodStore();
    // The comparison case: for a contact in the store the same three items are enabled. This shows
    // that the disabled ones below come from the id.
    const Menu contact = store.BuildRecentRizerodMenu("c");
    for (platform::UINT command : opening)
        EXPECT_FALSE(IsDisabled(contact, command)) << command << " in " << Describe(contact);
    // Neither id was added to the store. One stands for a visitor and the other for a contact that
    // is gone.
    for (const char* id : {"v1", "removed"}) {
        SCOPED_TRACE(id);
        const Menu menu = store.BuildRecentRizerodMenu(id);
        for (platform::UINT command : opening)
            EXPECT_TRUE(IsDisabled(menu, command)) << command << " in " << Describe(menu);
        // For these commands the item may be missing or disabled. Both keep the operator from
        // choosing it.
        for (platform::UINT command : {kCmdSendMessage, kCmdSendEmail, kCmdSendDocument})
            EXPECT_TRUE(!Offers(menu, command) || IsDisabled(menu, command))
                << command << " in " << Describe(menu);
    }
    SetRizerodPageAvailable(kRizerodHistoryPage, history);
    SetRizerodPageAvailable(kRizerodCalendarPage, calendar);
    SetRizerodWindowFactory({});
    // Building the menus must not open a window by itself.
    EXPECT_TRUE(loaded.empty());
}

// A new download of the list may drop the contact while its menu is open. What the operator
// then chooses is not run on the id left behind: the operator hears that the contact went,
// named as its own characters. A contact still there gets its command.
TEST_F(RizerodMenusTest, AContactDroppedWhileItsMenuIsOpenGetsNoCommandAndSaysSo)
{
    RizerodStore& store = GetRizerodStore();
    std::vector<Rizerod> loaded;
    std::vector<std::unique_ptr<RecordingWindow>> windows;
    SetRizerodWindowFactory([&]() -> RizerodWindow* {
        windows.push_back(std::make_unique<RecordingWindow>(loaded));
        return windows.back().get();
    });
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    // Switches the presenter between the two halves of each round: first the contact goes while
    // the menu is open, then it stays.
    bool dropWhileOpen = true;
    // Runs at the point where a real menu would wait for the operator. Clearing the seen flags and
    // then removing what was not seen again has the effect of a download that no longer lists the
    // contact.
    SetRizerodMenuPresenter([&](const Menu&, void*, int, int, const std::string&) {
        if (dropWhileOpen) {
            store.ClearSeenFlags();
            store.RemoveStaleRizerods();
        }
        return static_cast<unsigned>(kCmdViewProfile);
    });
    // The three ways to open a menu for a single contact go through the same checks.
    const struct
    {
        const char* name;
        std::function<void(const std::string& id)> show;
    } menus[] = {
        {"List", [&](const std::string& id) { store.ShowListRizerodMenu(id, "", nullptr, 0, 0); }},
        {"Recent",
         [&](const std::string& id) { store.ShowRecentRizerodMenu(id, "", nullptr, 0, 0); }},
        {"Chat", [&](const std::string& id) { store.ShowRizerodMenu(id, nullptr, 0, 0); }},
    };
    for (const auto& menu : menus) {
        SCOPED_TRACE(menu.name);
        for (const test::HostileText& row : test::HostileTexts()) {
            SCOPED_TRACE(row.name);
            Add("c", {{"name", row.text}, {"type", "normal"}, {"state", "normal"}}, true);
            // Read before the menu opens, because the contact and its name are gone when the
            // message is checked.
            const std::string shown = store.GetDisplayName("c");
            boxes.shown.clear();
            menu.show("c");
            EXPECT_FALSE(store.HasRizerod("c"));
            ASSERT_EQ(boxes.shown.size(), 1u);
            // The name must appear in the message passed through IsolateText, whatever characters
            // it holds.
            EXPECT_EQ(boxes.shown[0].text, FormatResString(61597, IsolateText(shown)));
        }
        EXPECT_TRUE(loaded.empty()) << "no window for the id left behind";

        // The second half uses the same command with the contact still there. No message may
        // appear and exactly one window must load "c".
        dropWhileOpen = false;
        Add("c", {{"name", "Bob"}, {"type", "normal"}, {"state", "normal"}}, true);
        boxes.shown.clear();
        menu.show("c");
        EXPECT_TRUE(boxes.shown.empty());
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].GetId(), "c");
        // The list still owns the windows of earlier rounds, so this loop passes over those again
        // too.
        for (const auto& window : windows)
            store.UnregisterRizerodDlg(window.get());
        // The next menu expects an empty list first and then exactly one loaded contact.
        loaded.clear();
        // Removes "c" once more, so the next round can add it anew.
        store.ClearSeenFlags();
        store.RemoveStaleRizerods();
        dropWhileOpen = true;
    }
    SetRizerodMenuPresenter(nullptr);
    SetMessageBoxPresenter(nullptr);
    SetRizerodWindowFactory({});
}

// One expected result covers three menus, because the item for a new, an edited and an added group
// waits for the same window.
struct GroupWindowCase
{
    const char* name;
    int groupBy;
    bool groupWindow;
    bool departmentWindow;
    bool enabled;
};

void PrintTo(const GroupWindowCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupWindowTest : public RizerodMenusTest,
                        public ::testing::WithParamInterface<GroupWindowCase>
{
};

TEST_P(GroupWindowTest, GroupCommandsWaitForTheirWindow)
{
    const GroupWindowCase& c = GetParam();
    // Grants the rights these items need, so a disabled item can only be due to the missing
    // window.
    Grant({kShared, kPrivate, kManage});
    GetSessionContext().settings.SetIntSetting("RizerodsGroupBy", c.groupBy, false);
    // What the callback returns does not matter for these checks. Its being installed is what
    // enables the item.
    if (c.groupWindow)
        SetGroupWindow([](void*, bool, GroupChoice&) { return false; });
    if (c.departmentWindow)
        SetDepartmentWindow([](void*, GroupChoice&) { return false; });
    Add("x", {{"name", "Bob"}, {"type", "normal"}, {"state", "normal"}}, true);
    Add("y", {{"name", "Cleo"}, {"type", "normal"}, {"state", "normal"}}, true);
    RizerodStore& store = GetRizerodStore();
    // The heading menu is told whether it stands over a department, and this has to agree with the
    // grouping set above.
    const bool departments = c.groupBy == 2;
    EXPECT_EQ(!IsDisabled(store.BuildListRizerodMenu("x"), kCmdAddGroup), c.enabled);
    EXPECT_EQ(!IsDisabled(store.BuildHeadingMenu({"x", "y"}, departments), kCmdEditGroup),
              c.enabled);
    EXPECT_EQ(!IsDisabled(store.BuildMultiRizerodMenu({"x", "y"}), kCmdCreateGroup), c.enabled);
    SetGroupWindow(nullptr);
    SetDepartmentWindow(nullptr);
}

// Grouping 2 needs the department window, and 1 and 3 need the group window. The case with
// grouping 2 and just the group window is disabled, which shows that one window does not stand in
// for the other.
INSTANTIATE_TEST_SUITE_P(
    Rizerods, GroupWindowTest,
    ::testing::Values(GroupWindowCase{"GroupsWithTheGroupWindow", 1, true, false, true},
                      GroupWindowCase{"GroupsWithoutAnyWindow", 1, false, false, false},
                      GroupWindowCase{"GroupsWithOnlyTheDepartmentWindow", 1, false, true, false},
                      GroupWindowCase{"DepartmentsWithTheDepartmentWindow", 2, false, true, true},
                      GroupWindowCase{"DepartmentsWithOnlyTheGroupWindow", 2, true, false, false},
                      GroupWindowCase{"CompaniesWithTheGroupWindow", 3, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The server's field labels and the contact's numbers are shown as they are: no '&' marks an
// access key, no line end or tab breaks the item or fills its shortcut column. The call
// choices also fill a list box, so they keep the texts unchanged.
TEST_F(RizerodMenusTest, TheCallMenuShowsLabelsAndNumbersAsTheyCame)
{
    struct Case
    {
        const char* label;
        const char* number;
        const char* shown;
    };
    // "&" is doubled, so "A&&B" becomes "A&&&&B". The pair \r\n counts as one line end and gives
    // one blank, while a single \r, \n or tab gives one blank each.
    const Case cases[] = {
        {"AT&T", "555", "AT&&T: 555"},
        {"R&D Team", "1\r\n2", "R&&D Team: 1 2"},
        {"Fax\tline", "A&&B", "Fax line: A&&&&B"},
        {"Home", "before\rafter\n", "Home: before after "},
    };
    Grant({kPhone});
    RizerodStore& store = GetRizerodStore();
    // Starts above the keys the fixture uses, so a new label does not replace a field. The number
    // also makes the contact ids differ.
    int key = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        store.AddDictionaryRow(std::to_string(key), c.label, "phone", "$");
        const std::string id = "t" + std::to_string(key++);
        Add(id, {{"name", "Tel"}, {"type", "normal"}, {c.label, c.number}}, true);
        const std::optional<Menu> menu = store.BuildCallMenu(id);
        ASSERT_TRUE(menu);
        // No internal account is registered here, so there is no voice call item and the number
        // stands at position 0.
        EXPECT_EQ(menu->GetMenuString(0, platform::MF_BYPOSITION), c.shown);
        const auto choices = store.GetCallChoices(id);
        ASSERT_EQ(choices.size(), 1u);
        // The list-box text is the raw label and number, without doubled "&" and with its line
        // ends.
        EXPECT_EQ(choices[0].first, std::string(c.label) + ": " + c.number);
    }
}

TEST_F(RizerodMenusTest, TheCallMenuListsVoiceCallAndNumbers)
{
    Add("x",
        {{"name", "Bob"},
         {"type", "normal"},
         {"state", "normal"},
         {"ZENTRAVO", "bob@example.com"},
         {"mobile", "+49 1"},
         {"Skype", "bob.skype"},
         {"workphone", "030 2"}},
        true);
    RizerodStore& store = GetRizerodStore();
    // Without the right there is none; the internal address only while the internal
    // account is registered.
    EXPECT_FALSE(store.BuildCallMenu("x"));
    Grant({kPhone});
    // The right is there but the internal account is not registered, so the menu begins with the
    // first number.
    const std::optional<Menu> numbersOnly = store.BuildCallMenu("x");
    ASSERT_TRUE(numbersOnly);
    // rfind with position 0 matches at the start of the text only, so this checks a prefix.
    EXPECT_EQ(Describe(*numbersOnly).rfind("Mobile: +49 1, ", 0), 0u);
    SipAccount internal;
    internal.domain = "sip.example.com";
    internal.accountId = 0;
    internal.registered = true;
    GetPhoneManager().SetInternalAccount(internal);
    const std::optional<Menu> menu = store.BuildCallMenu("x");
    ASSERT_TRUE(menu);
    EXPECT_EQ(Describe(*menu), "Voice call, -, Mobile: +49 1, Skype: bob.skype, Work: 030 2, "
                               "-, Add phone number..., Hangup");
    // The voice call is at position 0 and the separator at 1, so the numbers start at 2. Work is
    // the third number, at position 4, and has the first command plus 2.
    EXPECT_EQ(menu->GetMenuItemID(2), kCmdFirstPhoneNumber);
    EXPECT_EQ(menu->GetMenuItemID(4), kCmdFirstPhoneNumber + 2);
    // The combo leaves "Skype" out but dials what it shows: the work phone keeps 40003.
    const auto choices = store.GetCallChoices("x");
    // The voice call, the mobile and the work number. Skype is left out of the combo, but its
    // command 40002 stays reserved, so that a command means the same number in menu and combo.
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].second, static_cast<int>(kCmdVoiceCall));
    EXPECT_EQ(choices[1], (std::pair<std::string, int>{"Mobile: +49 1", 40001}));
    EXPECT_EQ(choices[2], (std::pair<std::string, int>{"Work: 030 2", 40003}));

    // The single-contact menu carries it as "Call this contact", disabled when blocked.
    const Menu list = store.BuildListRizerodMenu("x");
    // The popup is at position 1 of the contact's menu. For the blocked contact below the same
    // entry is a plain disabled item.
    ASSERT_TRUE(list.GetSubMenu(1));
    EXPECT_EQ(list.GetMenuString(1, platform::MF_BYPOSITION), "Call this contact");
    Add("b", {{"name", "Eve"}, {"type", "normal"}, {"state", "banned"}, {"mobile", "1"}}, true);
    const Menu blocked = store.BuildListRizerodMenu("b");
    EXPECT_FALSE(blocked.GetSubMenu(1));
    EXPECT_TRUE(IsDisabled(blocked, kCmdCallThisContact));
}

TEST_F(RizerodMenusTest, ACallIsRefusedUntilTelephonyPlacesIt)
{
    Grant({kPhone});
    Add("x", {{"name", "Bob"}, {"type", "normal"}, {"mobile", "+49 1"}}, true);
    // No box presenter: the question is not answered Yes.
    EXPECT_FALSE(GetRizerodStore().CallRizerod("x", kCmdFirstPhoneNumber, nullptr));
    // The contact has one number, so the sixth number command stands for nothing and the call must
    // be refused.
    EXPECT_FALSE(GetRizerodStore().CallRizerod("x", kCmdFirstPhoneNumber + 5, nullptr));
}

// A phone field holds whatever the contact, a colleague or the server put there: one that is
// no phone number would call a SIP address of their choosing. It is never called, and the
// operator is told why without being asked first; a phone number, and a Skype name (which
// goes to the Skype plug-in as it is), are asked about and go out as before.
TEST_F(RizerodMenusTest, APhoneFieldThatIsNoPhoneNumberIsNeverCalled)
{
    // Would answer Yes to any question, so a refusal below cannot come from the operator's answer.
    YesBoxes boxes;
    std::vector<std::string> told;
    PhoneWindowPort port;
    port.showMessage = [&told](const std::string& text, std::uint32_t, bool) {
        told.push_back(text);
    };
    SetPhoneWindowPort(port);
    SetMessageBoxPresenter(&boxes);
    Grant({kPhone});
    std::vector<std::string> numbers = {"anna@evil.example", "sip:anna@evil.example",
                                        "0301234@evil.example", "+49 30 1;maddr=evil.example",
                                        "<sip:1@evil.example>"};
    for (const test::HostileText& row : test::HostileTexts())
        numbers.push_back(row.text);
    // Gives each contact an id of its own, so no entry has to be replaced between rounds.
    int n = 0;
    for (const std::string& number : numbers) {
        SCOPED_TRACE(number.substr(0, 60));
        const std::string id = "x" + std::to_string(n++);
        Add(id, {{"name", "Bob"}, {"type", "normal"}, {"workphone", number}}, true);
        // Boxes and messages are collected across calls, so both are emptied before the call under
        // test.
        boxes.asked.clear();
        told.clear();
        EXPECT_FALSE(GetRizerodStore().CallRizerod(id, kCmdFirstPhoneNumber, nullptr));
        EXPECT_TRUE(boxes.asked.empty());
        // The refused value is shown to the operator through IsolateText, as it may hold whatever
        // characters the field did.
        EXPECT_EQ(told, std::vector<std::string>{FormatResString(61708, IsolateText(number))});
    }
    Add("p", {{"name", "Pia"}, {"type", "normal"}, {"Skype", "pia.skype"}, {"workphone", "030 1"}},
        true);
    // Commands count the numbers a contact has, not the dictionary's fields. Pia has no mobile, so
    // Skype is the first number and the work phone the second.
    for (const auto& [command, number] : {std::pair{kCmdFirstPhoneNumber, "pia.skype"},
                                          std::pair{kCmdFirstPhoneNumber + 1, "030 1"}}) {
        boxes.asked.clear();
        told.clear();
        // No phone line is set up here: the call is asked for and told not placed.
        EXPECT_FALSE(GetRizerodStore().CallRizerod("p", command, nullptr));
        // One question and no second box: the result of the call is told through the phone
        // window's message instead.
        EXPECT_EQ(boxes.asked.size(), 1u) << number;
        EXPECT_EQ(told, std::vector<std::string>{FormatResString(61420, IsolateText(number))});
    }
    SetMessageBoxPresenter(nullptr);
    SetPhoneWindowPort({});
}

// A Skype name is whatever the contact, a colleague or the server put there, and is no phone
// number: it goes to the Skype plug-in only. The built-in phone, ready to call here, would
// take "name@host" for a SIP address of the writer's choosing; without the plug-in the
// operator is told the call was not placed. A phone number still goes to the built-in phone.
TEST_F(RizerodMenusTest, ASkypeNameIsNeverCalledByTheBuiltInPhone)
{
    YesBoxes boxes;
    ReadyPhone phone;
    // Shorter names for the lists of the phone. They stay valid because the phone lives to the end
    // of the test.
    std::vector<std::string>& told = phone.told;
    std::vector<std::string>& dialled = phone.dialled;
    SetMessageBoxPresenter(&boxes);
    // The last name is made of digits and would pass as a phone number. The field it comes from
    // decides, not its looks.
    std::vector<std::string> names = {"anna@evil.example", "sip:anna@evil.example", "pia.skype",
                                      "0301234"};
    for (const test::HostileText& row : test::HostileTexts()) {
        // Texts that are empty or made of blanks and tabs are passed over.
        if (row.text.find_first_not_of(" \t") != std::string::npos)
            names.push_back(row.text);
    }
    int n = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 60));
        const std::string id = "s" + std::to_string(n++);
        Add(id, {{"name", "Pia"}, {"type", "normal"}, {"Skype", name}}, true);
        told.clear();
        dialled.clear();
        EXPECT_FALSE(GetRizerodStore().CallRizerod(id, kCmdFirstPhoneNumber, nullptr));
        // The built-in phone is ready in this test, so an empty list means that the name was kept
        // from it, not that it could not dial.
        EXPECT_TRUE(dialled.empty());
        EXPECT_EQ(told, std::vector<std::string>{FormatResString(61420, IsolateText(name))});
    }
    Add("w", {{"name", "Bob"}, {"type", "normal"}, {"workphone", "030 1"}}, true);
    told.clear();
    dialled.clear();
    // Still false, as no engine runs, but the number reaches the phone window. This shows that the
    // empty lists above are not caused by the setup.
    EXPECT_FALSE(GetRizerodStore().CallRizerod("w", kCmdFirstPhoneNumber, nullptr));
    EXPECT_EQ(dialled, std::vector<std::string>{"030 1"});
    SetMessageBoxPresenter(nullptr);
}

// A contact's own-network number is whatever the contact, a colleague or the server put
// there: one that would make the internal address name another host ("@" and a host, with a
// "?" or ">" after it) would call whoever is there. Its voice call is never placed, and the
// operator is told without being asked first; a plain number is asked about and dialled at
// the internal domain as before.
TEST_F(RizerodMenusTest, AnInternalNumberNamingAnotherHostIsNeverCalled)
{
    YesBoxes boxes;
    ReadyPhone phone;
    std::vector<std::string>& told = phone.told;
    std::vector<std::string>& dialled = phone.dialled;
    SetMessageBoxPresenter(&boxes);
    // The last entry has no "@" at all: its parameter after ";" names the other host.
    std::vector<std::string> numbers = {"1@evil.example?x=", "1@evil.example>",
                                        "1@evil.example>;x=<", "1;maddr=evil.example"};
    for (const test::HostileText& row : test::HostileTexts()) {
        // Rows made of letters and digits alone are left out, since they would not change the
        // host. An empty text counts as plain here too. The cast is needed because isalnum must
        // not be given a negative value.
        const bool plain = std::all_of(row.text.begin(), row.text.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c));
        });
        if (!plain && row.text.find_first_not_of(" \t") != std::string::npos)
            numbers.push_back(row.text);
    }
    int n = 0;
    for (const std::string& number : numbers) {
        SCOPED_TRACE(number.substr(0, 60));
        const std::string id = "v" + std::to_string(n++);
        Add(id, {{"name", "Bob"}, {"type", "normal"}, {"VEXLO", number}}, true);
        boxes.asked.clear();
        told.clear();
        dialled.clear();
        EXPECT_FALSE(GetRizerodStore().CallRizerod(id, kCmdVoiceCall, nullptr));
        EXPECT_TRUE(boxes.asked.empty());
        EXPECT_TRUE(dialled.empty());
        EXPECT_EQ(told, std::vector<std::string>{FormatResString(61708, IsolateText(number))});
    }
    Add("c", {{"name", "Bob"}, {"type", "normal"}, {"VEXLO", "555"}}, true);
    boxes.asked.clear();
    dialled.clear();
    EXPECT_FALSE(GetRizerodStore().CallRizerod("c", kCmdVoiceCall, nullptr));
    EXPECT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(dialled, std::vector<std::string>{"vexlo555@sip.example.com"});
    SetMessageBoxPresenter(nullptr);
}

// The question whether to call a contact waits for the operator while the list goes on: a
// contact removed meanwhile, or whose number changed (a colleague corrected it), is not called
// at the number the operator was asked about, nor anyone once the own role no longer allows
// calls, and the operator is told; one left as it was is called as asked.
TEST_F(RizerodMenusTest, AContactThatChangedWhileTheCallQuestionWasOpenIsNotCalled)
{
    class ChangingBoxes final : public MessageBoxPresenter
    {
    public:
        int Show(const MessageBoxRequest& request) override
        {
            shown.push_back(request.text);
            // Makes the change during the first box, which is the question. The message that
            // follows is a box as well and must not trigger the change again. An empty function
            // means that nothing changes.
            if (shown.size() == 1 && change)
                change();
            // The answer is Yes in each case, so a call that is not made was stopped by the check
            // after the question.
            return IDYES;
        }
        std::vector<std::string> shown;
        std::function<void()> change;
    } boxes;
    ReadyPhone phone;
    std::vector<std::string>& dialled = phone.dialled;
    SetMessageBoxPresenter(&boxes);
    RizerodStore& store = GetRizerodStore();
    // Declared before the cases because their functions refer to it. They read it when they run,
    // by which time the loop has set the id of its own contact.
    std::string id;
    struct Case
    {
        const char* name;
        unsigned command;
        std::function<void()> change;
        std::vector<std::string> dialled;
        // The message expected when the call is dropped. A row that needs another one gives it, as
        // the one about the lost right does.
        std::string told = FormatResString(61743, IsolateText("Bob"));
    };
    // In NumberCorrected the operator is asked about 030 1 and the field then says 030 2: neither
    // is dialled. The row that takes the phone right has to stay last, because the right is
    // granted once before the loop and not given back between rows.
    const Case cases[] = {
        {"Unchanged", kCmdFirstPhoneNumber, nullptr, {"030 1"}},
        {"NumberCorrected",
         kCmdFirstPhoneNumber,
         [&] { store.SetPropsValueByName(*store.FindRizerod(id), "workphone", "030 2"); },
         {}},
        {"InternalNumberChanged",
         kCmdVoiceCall,
         [&] { store.SetPropsValueByName(*store.FindRizerod(id), "VEXLO", "556"); },
         {}},
        // A new download of the list no longer has it.
        {"Removed",
         kCmdFirstPhoneNumber,
         [&] {
             // The flags have to be cleared first, since the second call removes the contacts that
             // are not marked as seen.
             store.ClearSeenFlags();
             store.RemoveStaleRizerods();
         },
         {}},
        // Another operator changed the own role: the number is as asked, the right is gone.
        {"PhoneRightTaken",
         kCmdFirstPhoneNumber,
         [] { GetRightsManager().SetRight(kPhone, "0"); },
         {},
         LoadResString(61744)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        id = std::string("w") + c.name;
        // The contact has an internal and a work number, so the rows for both commands can use the
        // same one.
        Add(id, {{"name", "Bob"}, {"type", "normal"}, {"VEXLO", "555"}, {"workphone", "030 1"}},
            true);
        boxes.shown.clear();
        boxes.change = c.change;
        dialled.clear();
        // False also for the unchanged contact. What tells the cases apart is the list of dialled
        // numbers.
        EXPECT_FALSE(store.CallRizerod(id, c.command, nullptr)) << "no engine places it";
        EXPECT_EQ(dialled, c.dialled);
        if (c.dialled.empty()) {
            // The question and the message about the dropped call, in this order. The size is
            // checked first because the second entry is read next.
            ASSERT_EQ(boxes.shown.size(), 2u);
            EXPECT_EQ(boxes.shown[1], c.told);
        }
    }
    SetMessageBoxPresenter(nullptr);
}

// The contact list goes on while a contact's menu is open, and its call menu counts the
// numbers in the dictionary's order. A colleague's change that puts another number under the
// chosen item (a number for an entry listed before it, the chosen number corrected) calls
// nobody and says so, from every single-contact menu; one that leaves the chosen number in
// its place asks about the call and dials it as ever.
TEST_F(RizerodMenusTest, AContactMenuCallsOnlyTheNumberThatWasChosen)
{
    YesBoxes boxes;
    ReadyPhone phone;
    SetMessageBoxPresenter(&boxes);
    RizerodStore& store = GetRizerodStore();
    // Added after the fixture's fields, so a home number is listed behind the work number and does
    // not move it.
    store.AddDictionaryRow("13", "homephone", "phone", "$");
    struct Change
    {
        const char* name;
        const char* field;
        const char* value;
        // True if the chosen command stands for another number after the change, in which case
        // nothing may be dialled.
        bool moved;
    };
    // The contact starts with a work number only, which is the first number. A mobile number comes
    // before it and takes over the command. A home number comes after it, so the command still
    // means 030 1.
    const Change changes[] = {
        {"an entry listed before it got a number", "mobile", "+49 2", true},
        {"the chosen number was corrected", "workphone", "030 9", true},
        {"a number listed after it was added", "homephone", "030 3", false},
    };
    struct Opening
    {
        const char* name;
        std::function<void(const std::string&)> open;
    };
    const Opening openings[] = {
        {"contact list",
         [&](const std::string& id) { store.ShowListRizerodMenu(id, "ZENTRAVO", nullptr, 0, 0); }},
        {"recent conversations",
         [&](const std::string& id) {
             store.ShowRecentRizerodMenu(id, "ZENTRAVO", nullptr, 0, 0);
         }},
        {"chat window", [&](const std::string& id) { store.ShowRizerodMenu(id, nullptr, 0, 0); }},
    };
    // Set anew for each round after the presenter is installed, which works because the presenter
    // refers to this variable and not to a copy.
    std::function<void()> whileMenuOpen;
    std::vector<std::string> offered;
    SetRizerodMenuPresenter([&](const Menu& menu, void*, int, int, const std::string&) {
        // Notes the label before the change is made, so it is what the operator saw when choosing.
        offered.push_back(menu.GetMenuString(kCmdFirstPhoneNumber, platform::MF_BYCOMMAND));
        if (whileMenuOpen)
            whileMenuOpen();
        // Returns the command and not the number. The store has to notice by itself that the
        // command no longer means the same number.
        return static_cast<unsigned>(kCmdFirstPhoneNumber);
    });
    // A failed ASSERT leaves this function only, so the checks after the call still run.
    const auto chooseFirstNumber = [&](const Opening& opening, const std::string& id) {
        offered.clear();
        boxes.asked.clear();
        phone.dialled.clear();
        opening.open(id);
        ASSERT_EQ(offered, std::vector<std::string>{"Work: 030 1"});
    };
    int n = 0;
    for (const Opening& opening : openings) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(opening.name) + ": " + change.name);
            const std::string id = "m" + std::to_string(n++);
            Add(id,
                {{"name", "Bob"}, {"type", "normal"}, {"state", "normal"}, {"workphone", "030 1"}},
                true);
            // Refers to the id and change of this round, so it may run only until the round ends.
            // The next round replaces it before a menu opens.
            whileMenuOpen = [&] {
                store.SetPropsValueByName(*store.FindRizerod(id), change.field, change.value);
            };
            chooseFirstNumber(opening, id);
            const std::string name = IsolateText("Bob");
            if (change.moved) {
                // Comparing the whole list shows that the message came alone, without a question
                // before it.
                EXPECT_EQ(boxes.asked, std::vector<std::string>{FormatResString(61730, name)});
                EXPECT_TRUE(phone.dialled.empty());
            } else {
                ASSERT_FALSE(boxes.asked.empty());
                // Only the first box is compared, because no engine runs and more may be shown
                // after the question.
                EXPECT_EQ(boxes.asked[0], FormatResString(34956, name));
                EXPECT_EQ(phone.dialled, std::vector<std::string>{"030 1"});
            }
        }
    }
    // The message names the contact, whatever its name holds.
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        const std::string id = "h" + std::to_string(n++);
        Add(id,
            {{"name", row.text}, {"type", "normal"}, {"state", "normal"}, {"workphone", "030 1"}},
            true);
        whileMenuOpen = [&] {
            store.SetPropsValueByName(*store.FindRizerod(id), "mobile", "+49 2");
        };
        // One way of opening the menu is enough here, as this loop is about the name in the
        // message.
        chooseFirstNumber(openings[0], id);
        EXPECT_EQ(boxes.asked, std::vector<std::string>{
                                   FormatResString(61730, IsolateText(store.GetDisplayName(id)))});
        EXPECT_TRUE(phone.dialled.empty());
    }
    SetRizerodMenuPresenter(nullptr);
    SetMessageBoxPresenter(nullptr);
}

TEST_F(RizerodMenusTest, BroadcastIsEnabledOnceItsWindowIsThere)
{
    // The right comes first, because without it the selection's menu has no broadcast item that
    // could be disabled.
    Grant({"APPLICATION_OBJ_BROADCAST_MESSAGE"});
    Add("x", {{"name", "Bob"}, {"type", "normal"}, {"state", "normal"}}, true);
    RizerodStore& store = GetRizerodStore();
    EXPECT_TRUE(IsDisabled(store.BuildMultiRizerodMenu({"x"}), kCmdBroadcast));
    EXPECT_TRUE(IsDisabled(store.BuildHeadingMenu({"x"}, false), kCmdBroadcast));
    // Installing a window is enough to enable the item in menus built from now on. The result of
    // the callback plays no part in it.
    SetBroadcastWindow([](void*, BroadcastChoice&) { return false; });
    EXPECT_FALSE(IsDisabled(store.BuildMultiRizerodMenu({"x"}), kCmdBroadcast));
    EXPECT_FALSE(IsDisabled(store.BuildHeadingMenu({"x"}, false), kCmdBroadcast));
    SetBroadcastWindow(nullptr);
}

// "Send Document" is offered once the file transfer's chooser is installed, and then still
// follows the contact's state, presence and the right.
TEST_F(RizerodMenusTest, SendDocumentWaitsForTheFileChooser)
{
    Grant({kSendFile});
    Add("x", {{"name", "Bob"}, {"type", "normal"}, {"state", "normal"}}, true);
    // Nora has no state, which forbids sending to her even when she is online.
    Add("n", {{"name", "Nora"}, {"type", "normal"}}, true);
    // Both get the same presence, so the difference between them comes from the state alone.
    for (const char* id : {"x", "n"}) {
        Uin uin;
        uin.network = "ZENTRAVO";
        uin.status = 5;
        GetRizerodStore().SetRizerodUin(id, "ZENTRAVO", uin);
    }
    RizerodStore& store = GetRizerodStore();
    // Right, state and presence are in order, so the missing chooser is what disables the item.
    EXPECT_TRUE(IsDisabled(store.BuildListRizerodMenu("x"), kCmdSendDocument));
    GetTransferFileDialogs().chooseFileToSend = [] { return std::string(); };
    EXPECT_FALSE(IsDisabled(store.BuildListRizerodMenu("x"), kCmdSendDocument));
    EXPECT_FALSE(IsDisabled(store.BuildChatRizerodMenu("x"), kCmdSendDocument));
    // One contact that can receive a document is enough for a selection: Bob enables the item
    // although Nora alone would not.
    EXPECT_FALSE(IsDisabled(store.BuildMultiRizerodMenu({"x", "n"}), kCmdSendDocument));
    EXPECT_TRUE(IsDisabled(store.BuildListRizerodMenu("n"), kCmdSendDocument))
        << "a contact whose state is not normal";
    // Without the right the list menu drops the item, while the chat menu keeps it and shows it
    // disabled.
    GetRightsManager().SetRight(kSendFile, "0");
    EXPECT_FALSE(Offers(store.BuildListRizerodMenu("x"), kCmdSendDocument));
    EXPECT_TRUE(IsDisabled(store.BuildChatRizerodMenu("x"), kCmdSendDocument));
    // The dialogs are shared and the fixture does not reset them, so the chooser is removed here.
    GetTransferFileDialogs().chooseFileToSend = nullptr;
}

// "Conference..." opens the chat side's members dialog once it installed it.
TEST_F(RizerodMenusTest, ConferenceGoesToTheInstalledChatActions)
{
    Grant({kConference});
    Add("x", {{"name", "Bob"}, {"type", "normal"}, {"state", "normal"}}, true);
    Add("y", {{"name", "Carol"}, {"type", "normal"}, {"state", "normal"}}, true);
    RizerodStore& store = GetRizerodStore();
    // Builds the menus anew on each call, since a finished menu would not show the actions
    // installed in between.
    const auto menus = [&] {
        return std::vector<std::pair<Menu, platform::UINT>>{
            {store.BuildMultiRizerodMenu({"x", "y"}), kCmdConference},
            {store.BuildHeadingMenu({"x", "y"}, false), kCmdConference}};
    };
    for (const auto& [menu, command] : menus())
        EXPECT_TRUE(IsDisabled(menu, command)) << command << " in " << Describe(menu);
    // The right is granted, but with no action to start the conference the command must report
    // false.
    EXPECT_FALSE(store.RunMultiRizerodCommand(kCmdConference, {"x"}, nullptr));

    std::vector<std::string> calls;
    // Its address serves as a mark: the action checks that the parent window given to the command
    // is the one it receives.
    int parent = 0;
    RizerodChatActions actions;
    actions.startConference = [&](const std::vector<std::string>& ids, void* where) {
        std::string call = "conference";
        for (const std::string& id : ids)
            call += " " + id;
        calls.push_back(call + (where == &parent ? " over parent" : ""));
    };
    SetRizerodChatActions(std::move(actions));
    for (const auto& [menu, command] : menus())
        EXPECT_FALSE(IsDisabled(menu, command)) << command << " in " << Describe(menu);
    EXPECT_TRUE(store.RunMultiRizerodCommand(kCmdConference, {"x", "y"}, &parent));
    // Without the right the conference is not started, whatever asks for it.
    GetRightsManager().SetRight(kConference, "0");
    // The action is still installed, so this shows that the command checks the right itself and
    // does not rely on the menu having left the item out.
    EXPECT_FALSE(store.RunMultiRizerodCommand(kCmdConference, {"x"}, &parent));
    EXPECT_FALSE(Offers(store.BuildMultiRizerodMenu({"x", "y"}), kCmdConference));
    SetRizerodChatActions({});
    // One entry, with the ids in the order given: the two refused commands did not reach the
    // action.
    EXPECT_EQ(calls, (std::vector<std::string>{"conference x y over parent"}));
}

} // namespace
} // namespace vexlo
