// Rows dropped on a heading of the full contact list join its group on the server.

#include "administration/rights_manager.h"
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
        ReportRecords dropped;
        dropped.Add(new ReportRecord)->AddItem(new RecordItemText(QString::fromStdString(id)));
        ReportDropNotify notify;
        notify.records = &dropped;
        notify.target = target;
        m_list->OnDrop(notify);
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
