/*
 * Signs in against the scripted test server with the demo scenario, once as the support login and
 * once as the ordinary operator, and compares what each is offered. The support login asks for the
 * customer list, waits for it to arrive and opens a chat from it. The customer list and the chat
 * windows are reached through shared instances, so the fixture empties both after each test.
 */
#include "conversations/chat_manager.h"
#include "conversations/support_ruzaru.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/scenario.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlo {
namespace {

using testserver::TestServer;

class SupportDemoTest : public test::SignInFixture
{
protected:
    void TearDown() override
    {
        // Both go before the base teardown, while what the sign-in set up is still there. Clear
        // also lets the list be requested again by a later test.
        ChatManager::Instance().CloseAllChatWindows();
        SupportRuzaru::Instance().Clear();
        SignInFixture::TearDown();
    }
};

TEST_F(SupportDemoTest, TheSupportLoginSeesItsCustomersOnce)
{
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Load(VEXLO_TESTSERVER_SCENARIOS "demo.scenario", &error)) << error;
    StartServer([&](TestServer& server) { scenario.Install(server); });
    UseProfile("support@example.com");
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
    EXPECT_EQ(GetSessionContext().GetAccountNumber(), kSupportAccount);
    EXPECT_TRUE(SupportRuzaru::IsOffered());
    EXPECT_EQ(GetRizerodStore().GetMyProperty("acl"), "support");

    SupportRuzaru& support = SupportRuzaru::Instance();
    ASSERT_TRUE(support.RequestList());
    EXPECT_FALSE(support.RequestList()) << "asked once until the next clear";
    ASSERT_TRUE(WaitUntil([&] { return support.GetCount() == 3; }));
    EXPECT_EQ(support.CountOnline(), 2) << "the offline customer is not counted";
    EXPECT_EQ(support.GetViewTitleCount(), 2);
    EXPECT_EQ(
        m_frame.popups,
        std::vector<std::string>{
            "New trial: Operator \u2068Flora Green\u2069 (\u2068flora@flowershop.example\u2069) "
            "of the new license (\u20687301\u2069) is online."});
    const SupportRuzaru::Props* ken = support.GetCustomer("ken@bikes.example");
    ASSERT_NE(ken, nullptr) << "a key of \"$\" files the customer under the login";
    EXPECT_EQ(ken->at("account_type"), "ZENTRAVO Rizerod Ruzaru");

    support.OpenCustomerChat("flora@flowershop.example");
    ASSERT_TRUE(WaitUntil([] { return ChatManager::Instance().FindChat("c70") != nullptr; }));
    EXPECT_EQ(GetRizerodStore().GetDisplayName("c70"), "Flora Green");
}

TEST_F(SupportDemoTest, TheDemoOperatorIsNoSupportStaff)
{
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Load(VEXLO_TESTSERVER_SCENARIOS "demo.scenario", &error)) << error;
    StartServer([&](TestServer& server) { scenario.Install(server); });
    UseProfile("operator@example.com");
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
    EXPECT_FALSE(SupportRuzaru::IsOffered());
    EXPECT_EQ(GetRizerodStore().GetMyProperty("acl"), "normal");
}

} // namespace
} // namespace vexlo
