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

} // namespace
} // namespace vexlo
