// Rows dropped on a heading of the full contact list join its group on the server.

#include "administration/rights_manager.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/full_list_control.h"
#include "controls/report_items.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vexlo {
namespace {

class RizerodDropTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        StartServer([](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("setRizerodProperty", testserver::ProcTable{}));
        });
        UseProfile();
        ASSERT_TRUE(SignIn());
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("4", "group", "group", "$");
        store.InsertRizerod("c2", {{"1", "Bob"}, {"4", "Sales"}}, true);
        store.InsertRizerod("c3", {{"1", "Cleo"}}, true);
        Preferences& settings = GetSessionContext().settings;
        settings.SetIntSetting("RizerodsShowGroups", 1, false);
        settings.SetIntSetting("RizerodsGroupBy", 1, false);
        settings.SetIntSetting("RizerodsShowOffline", 1, false);
        m_list = std::make_unique<FullListControl>();
        m_list->OnInitDialog();
    }

    void TearDown() override
    {
        m_list.reset();
        SetGroupWindow({});
        SetDepartmentWindow({});
        // The sign-in's own procedures stay unanswered here; the link's end fails them.
        platform::PumpMessages();
        SignInFixture::TearDown();
        GetRightsManager().ClearRights();
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }

    // Drops the contact's row on the heading of that name.
    void Drop(const std::string& id, const std::string& heading)
    {
        GroupRecord* target = nullptr;
        for (const ReportRow* row : m_list->GetReport().GetTopRows()) {
            auto* group = dynamic_cast<GroupRecord*>(row->GetRecord());
            if (group && group->GetName() == heading)
                target = group;
        }
        ASSERT_NE(target, nullptr) << heading;
        Drop(id, target);
    }

    void Drop(const std::string& id, GroupRecord* target)
    {
        ReportRecords dropped;
        dropped.Add(new ReportRecord)->AddItem(new RecordItemText(QString::fromStdString(id)));
        ReportDropNotify notify;
        notify.records = &dropped;
        notify.target = target;
        m_list->OnDrop(notify);
    }

    // The heading row of that name standing for no group (noGroup) or for a group; its
    // contacts' ids go to members.
    GroupRecord* FindHeading(const std::string& name, bool noGroup,
                             std::vector<std::string>* members = nullptr)
    {
        for (const ReportRow* row : m_list->GetReport().GetTopRows()) {
            auto* group = dynamic_cast<GroupRecord*>(row->GetRecord());
            if (!group || group->GetName() != name || group->IsOtherHeading() != noGroup)
                continue;
            for (const ReportRow* child : row->GetChilds()) {
                if (members)
                    if (auto* contact = dynamic_cast<RizerodRecord*>(child->GetRecord()))
                        members->push_back(contact->GetId());
            }
            return group;
        }
        return nullptr;
    }

    bool ServerGot(const std::string& text)
    {
        return WaitUntil([&] {
            for (const std::string& line : m_server->GetReceivedLines())
                if (line.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }

    std::unique_ptr<FullListControl> m_list;
};

TEST_F(RizerodDropTest, ADropOnOtherContactsClearsTheGroupAndOneWithoutRightsIsRefused)
{
    // Without the right to edit shared contacts: the rights message, nothing sent.
    Drop("c2", "Other contacts");
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_EQ(m_boxes.Texts()[0], "You don't have sufficient permision to perform this operation.");
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "group"), "Sales");

    GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "1");
    // The "Other contacts" heading stands for no group: an empty value, not its text.
    Drop("c2", "Other contacts");
    ASSERT_TRUE(ServerGot("setRizerodProperty^c2^4^$"));
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "group"), "");
    // A contact already without a group: nothing to send, and silent.
    Drop("c3", "Other contacts");
    EXPECT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c3", "group"), "");
}

// A group may be named like the heading of the contacts without one: it keeps a heading of
// its own, a drop on either heading stores what that heading stands for, and editing the group
// offers the group with its members, not the contacts without a group.
TEST_F(RizerodDropTest, AGroupNamedLikeTheNoGroupHeadingKeepsItsOwnHeading)
{
    RizerodStore& store = GetRizerodStore();
    const std::string other = store.GetOtherGroupName();
    store.InsertRizerod("c4", {{"1", "Dora"}, {"4", other}}, true);
    m_list->FillList();
    std::vector<std::string> without;
    std::vector<std::string> named;
    GroupRecord* noGroupHeading = FindHeading(other, true, &without);
    GroupRecord* groupHeading = FindHeading(other, false, &named);
    ASSERT_NE(noGroupHeading, nullptr);
    ASSERT_NE(groupHeading, nullptr);
    EXPECT_EQ(without, std::vector<std::string>{"c3"});
    EXPECT_EQ(named, std::vector<std::string>{"c4"});
    EXPECT_EQ(RizerodListView::HeadingRizerods(noGroupHeading->GetValue()),
              std::vector<std::string>{"c3"});
    EXPECT_EQ(RizerodListView::HeadingRizerods(groupHeading->GetValue()),
              std::vector<std::string>{"c4"});

    GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "1");
    GroupChoice offered;
    SetGroupWindow([&offered](void*, bool, GroupChoice& choice) {
        offered = choice;
        return false;
    });
    const std::string property = "group";
    const std::string value = groupHeading->GetValue();
    store.EditGroup(nullptr, &value, &property);
    EXPECT_EQ(offered.name, other);
    EXPECT_EQ(offered.members, std::vector<std::string>{"c4"});

    struct Case
    {
        const char* id;
        bool noGroup; // the heading dropped on
        std::string sent;
        std::string group;
    };
    const Case cases[] = {
        {"c2", false, "setRizerodProperty^c2^4^" + other, other},
        {"c4", true, "setRizerodProperty^c4^4^$", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        GroupRecord* target = FindHeading(other, c.noGroup);
        ASSERT_NE(target, nullptr);
        Drop(c.id, target);
        ASSERT_TRUE(ServerGot(c.sent));
        EXPECT_EQ(store.GetRizerodProperty(c.id, "group"), c.group);
    }
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// A group or department renamed in its window: the members it showed follow, and contacts it
// never showed, which the operator therefore cannot have taken out (the operator's own contact;
// for a department, a customer whose department bears that name), keep their value.
TEST_F(RizerodDropTest, RenamingAGroupLeavesTheContactsItsWindowDidNotShow)
{
    RizerodStore& store = GetRizerodStore();
    SessionContext& session = GetSessionContext();
    if (session.loginInfo.accountNumber.empty())
        session.loginInfo.accountNumber = "1001";
    const std::string account = session.GetAccountNumber();
    store.AddDictionaryRow("5", "department", "text", "$");
    store.AddDictionaryRow("6", "ZENTRAVO", "im", "$");
    store.AddDictionaryRow("7", "licence", "system", "$");
    store.InsertRizerod(
        "me",
        {{"1", "Olga"}, {"4", "Sales"}, {"5", "Sales"}, {"6", "op@example.com"}, {"7", account}},
        true);
    store.SetMyId("me");
    // Bob is a colleague in Sales; Cleo a customer whose department is named Sales too.
    store.MergeRizerodProps("c2", {{"5", "Sales"}, {"6", "bob@example.com"}, {"7", account}});
    store.MergeRizerodProps("c3", {{"5", "Sales"}});
    GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "1");
    GetRightsManager().SetRight("OPERATORS_MANAGE", "1");
    std::vector<std::string> shown;
    const auto rename = [&shown](GroupChoice& choice) {
        shown = choice.members;
        choice.name = "Clients";
        return true;
    };
    SetGroupWindow([&rename](void*, bool, GroupChoice& choice) { return rename(choice); });
    SetDepartmentWindow([&rename](void*, GroupChoice& choice) { return rename(choice); });
    struct Case
    {
        std::string property;
        std::string key;
        // The contacts that keep "Sales".
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"group", "4", {"me"}},
        {"department", "5", {"c3", "me"}},
    };
    const std::string heading = "Sales";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        ASSERT_TRUE(store.EditGroup(nullptr, &heading, &c.property));
        EXPECT_EQ(shown, std::vector<std::string>{"c2"});
        ASSERT_TRUE(ServerGot("setRizerodProperty^c2^" + c.key + "^Clients"));
        EXPECT_EQ(store.GetRizerodProperty("c2", c.property), "Clients");
        // A value sent to the server is the store's at once.
        for (const std::string& id : c.kept)
            EXPECT_EQ(store.GetRizerodProperty(id, c.property), "Sales") << id;
    }
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// Another operator moves a member to another group while the group's window is open: taken
// out of a window that still showed it, the contact keeps the group the colleague gave it.
TEST_F(RizerodDropTest, AMemberMovedElsewhereWhileTheWindowIsOpenKeepsItsNewGroup)
{
    RizerodStore& store = GetRizerodStore();
    store.InsertRizerod("c4", {{"1", "Dan"}, {"4", "Sales"}}, true);
    GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "1");
    SetGroupWindow([&store](void*, bool, GroupChoice& choice) {
        EXPECT_EQ(choice.members, (std::vector<std::string>{"c2", "c4"}));
        store.MergeRizerodProps("c4", {{"4", "VIP"}});
        choice.members.clear();
        return true;
    });
    const std::string heading = "Sales";
    const std::string property = "group";
    ASSERT_TRUE(store.EditGroup(nullptr, &heading, &property));
    ASSERT_TRUE(ServerGot("setRizerodProperty^c2^4^$"));
    EXPECT_EQ(store.GetRizerodProperty("c2", "group"), "");
    EXPECT_EQ(store.GetRizerodProperty("c4", "group"), "VIP");
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// With the link down nothing can go out: the contacts keep their group, and the operator, who
// saw the rows go where they were dropped, hears why they came back.
TEST_F(RizerodDropTest, ADropThatCannotGoOutIsToldAndLeavesTheGroup)
{
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    // The rights went with the session: the operator's are given back, the link stays down.
    GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "1");
    struct Case
    {
        const char* id;
        const char* heading;
        const char* told; // null: nothing to change, nothing to tell
    };
    const Case cases[] = {
        {"c2", "Other contacts", "1 of the contacts"},
        {"c3", "Sales", "1 of the contacts"},
        {"c2", "Sales", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " on " + c.heading);
        const std::size_t before = m_boxes.Texts().size();
        Drop(c.id, c.heading);
        const std::vector<std::string> texts = m_boxes.Texts();
        EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "group"), "Sales");
        EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c3", "group"), "");
        if (!c.told) {
            EXPECT_EQ(texts.size(), before);
            continue;
        }
        ASSERT_EQ(texts.size(), before + 1);
        EXPECT_EQ(texts.back().rfind(std::string(c.told) + " could not be put in the group", 0), 0u)
            << texts.back();
    }
}

} // namespace
} // namespace vexlo
