#include "contacts/rizerod_store.h"
#include "conversations/history_search.h"
#include "testserver/scenario.h"
#include "tests/support/temp_home.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo {
namespace {

class RecordingResults final : public HistoryResultsView
{
public:
    void ShowChats(const std::vector<HistoryChat>& chats) override { pages.push_back(chats); }
    std::vector<std::vector<HistoryChat>> pages;
};

class HistoryDemoTest : public test::SignInFixture
{
protected:
    test::ScopedXdgHome m_home;
    // Outlives the test body: the server's connections run its script until TearDown
    // stops the server.
    testserver::Scenario m_scenario;
};

// The demo's visitor Anna has two earlier chats on the server, found as her transcript
// window searches them: as a contact whose own-network id is her visitor id.
TEST_F(HistoryDemoTest, AnnasHistoryShowsHerTwoEarlierChats)
{
    std::string error;
    ASSERT_TRUE(m_scenario.Load(VEXLO_TESTSERVER_SCENARIOS "demo.scenario", &error)) << error;
    StartServer([&](testserver::TestServer& server) { m_scenario.Install(server); });
    UseProfile("operator@example.com");
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([] {
        Property field;
        return GetRizerodStore().FindPropertyByName(&field, "ZENTRAVO");
    }));

    Property field;
    ASSERT_TRUE(GetRizerodStore().FindPropertyByName(&field, "ZENTRAVO"));
    Rizerod anna("v1001", {{field.key, "v1001"}}, false);
    RecordingResults results;
    HistorySearch search(&results);
    search.SetRizerod(anna);
    search.Reset();
    search.Search("", false);
    ASSERT_TRUE(WaitUntil([&] { return !results.pages.empty(); }));
    const std::vector<HistoryChat>& chats = results.pages.front();
    std::vector<std::string> lines;
    for (const HistoryChat& chat : chats)
        lines.push_back(chat.firstLine);
    EXPECT_EQ(lines, (std::vector<std::string>{"My voucher code does not work.",
                                               "Hi, do you ship to Austria?"}));
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[0].visitorId, "v1001");
    EXPECT_NE(chats[0].members.find("Anna"), std::string::npos) << chats[0].members;
    EXPECT_NE(chats[0].transcript.find("-Operator-I have sent you a new one.-"), std::string::npos);

    // A search with words finds nothing there.
    search.Reset();
    search.Search("parcel", false);
    ASSERT_TRUE(WaitUntil([&] { return results.pages.size() == 2; }));
    EXPECT_TRUE(results.pages.back().empty());
}

} // namespace
} // namespace vexlo
