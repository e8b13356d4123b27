// The account's URL aliases against the test server: the copy loaded at sign-in gives the
// visitors their aliases, and a publication from the manager applies the new ones at once.

#include "administration/aliases_serializer.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/file_backend.h"
#include "visitors/url_aliases.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::FileBackend;
using testserver::TestServer;

// Signs in to a test server that hands out alias.xml and checks the alias each visitor's page
// address gets. One serializer without an owner loads the server's copy; a second, tied to a row
// list in memory, edits and uploads it. Visitors and the alias map are shared by the whole
// process, so the visitors are added before the load and both are emptied at teardown.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

class ManagerRows final : public AliasesOwner
{
public:
    void RemoveAllRows() override { rows.clear(); }
    void AddAliasRow(const AliasRow& row) override
    {
        // Rows without a name are dropped, so the row count checked later covers named aliases
        // only.
        if (!row.name.empty())
            rows.push_back(row);
    }
    std::vector<AliasRow> GetAliasRows() const override { return rows; }
    void SelectAlias() override {}
    std::vector<AliasRow> rows;
};

class AliasesDocumentTest : public test::SignInFixture
{
protected:
    void TearDown() override
    {
        VisitorsManager::Instance().Clear();
        ClearAliases(GetAliasMap());
        test::SignInFixture::TearDown();
    }

    // Needs m_plugin, which stays null until SignIn fills it.
    bool Settled(const XMLSerializer& serializer)
    {
        return WaitUntil([&] {
            return serializer.GetPendingHandlers().empty() && m_plugin->GetTransferCount() == 0;
        });
    }

    static void AddVisitor(const std::string& id, const std::string& page)
    {
        ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
        visitor->page = page;
        VisitorsManager::Instance().AddVisitor(visitor.Get());
    }
    static std::string AliasOf(const std::string& id)
    {
        // The result is dereferenced unchecked, so the id must have been added with AddVisitor
        // first.
        return VisitorsManager::Instance().FindVisitor(id, false)->pageAlias;
    }

    FileBackend m_backend;
    ZentravoPlugin* m_plugin = nullptr;
};

TEST_F(AliasesDocumentTest, SignInCopyAndPublicationsGiveTheVisitorsTheirAliases)
{
    m_backend.PutFile(
        "/licence/1001/xml/alias.xml",
        "<?xml version=\"1.0\"?><root version=\"3\">"
        "<alias name=\"Shop\" invite=\"0\"><url>https://shop.example.com/*</url></alias>"
        "<alias name=\"Orders\" invite=\"1\" time=\"00:30\" view=\"3\">"
        "<url>https://shop.example.com/orders/*</url></alias></root>");
    StartServer([&](TestServer& server) {
        server.Always(testserver::LoginRule());
        m_backend.Install(server);
    });
    UseProfile();
    ASSERT_TRUE(SignIn(&m_plugin));
    AddVisitor("anna", "https://shop.example.com/orders/4711");
    AddVisitor("tom", "https://shop.example.com/shoes");
    AddVisitor("kim", "https://elsewhere.example.com/");

    AliasesSerializer store;
    // Without a local file the aliases can only come from the server's copy.
    std::filesystem::remove(store.GetLocalPath());
    ASSERT_TRUE(store.Load());
    ASSERT_TRUE(Settled(store));
    EXPECT_EQ(AliasOf("anna"), "Orders");
    EXPECT_EQ(AliasOf("tom"), "Shop");
    EXPECT_EQ(AliasOf("kim"), "");

    // The manager renames "Shop" and publishes: the store and the visitors follow at once.
    ManagerRows rows;
    AliasesSerializer manager(&rows);
    // Reads the file that the store's load left on disk.
    manager.LoadLocalFile();
    ASSERT_EQ(rows.rows.size(), 2u);
    rows.rows[0].name = "Store";
    // This URL has no wildcard and equals Kim's page exactly.
    rows.rows.push_back({"Elsewhere", false, -1, -1, "", {"https://elsewhere.example.com/"}});
    ASSERT_TRUE(manager.Upload());
    // Checked before Settled, so Upload itself must apply the aliases, not the end of the
    // transfer.
    EXPECT_EQ(AliasOf("tom"), "Store");
    EXPECT_EQ(AliasOf("kim"), "Elsewhere");
    EXPECT_EQ(AliasOf("anna"), "Orders");
    ASSERT_TRUE(Settled(manager));
    // The loaded version 3 is raised by one.
    EXPECT_EQ(manager.GetVersion(), 4);

    // The next sign-in's load reads the published copy.
    ClearAliases(GetAliasMap());
    std::filesystem::remove(store.GetLocalPath());
    ASSERT_TRUE(store.Load());
    ASSERT_TRUE(Settled(store));
    EXPECT_EQ(AliasOf("tom"), "Store");
}

} // namespace
} // namespace vexlo
