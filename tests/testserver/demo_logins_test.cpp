// The demo's two logins, played as the test server program plays them (the scenario with
// its contacts in the in-memory account): the demo operator signs in in contact-centre
// mode, communicator@example.com as its own contact in communicator mode with the right to
// edit its profile, whose changes the server keeps. Also the scenario's "or" patterns.

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "server/session_context.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/contacts_backend.h"
#include "testserver/scenario.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

struct DemoLoginCase
{
    const char* name;
    const char* login;
    bool communicator;
    const char* ownName;
    const char* ownId;
    // The demo operator's own news channel: private to that operator's profile.
    bool ownNews;
};

void PrintTo(const DemoLoginCase& c, std::ostream* os)
{
    *os << c.name;
}

class DemoLoginsTest : public test::SignInFixture,
                       public ::testing::WithParamInterface<DemoLoginCase>
{
protected:
    void StartDemo()
    {
        std::string error;
        ASSERT_TRUE(m_scenario.Load(VEXLO_TESTSERVER_SCENARIOS "demo.scenario", &error)) << error;
        StartServer([&](testserver::TestServer& server) {
            m_scenario.Install(server);
            m_contacts.Seed(m_scenario.GetProcTables(), "");
            m_contacts.Install(server);
        });
    }

    testserver::Scenario m_scenario;
    testserver::ContactsBackend m_contacts;
};

TEST_P(DemoLoginsTest, EachLoginSignsInAsItsOwnContact)
{
    const DemoLoginCase& c = GetParam();
    StartDemo();
    UseProfile(c.login);
    GetSessionContext().communicatorMode = !c.communicator;
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([&] {
        return GetRizerodStore().GetMyId() == c.ownId &&
               GetSessionContext().communicatorMode == c.communicator &&
               GetRightsManager().HasRight("OPERATORS_EDIT_MY_PROFILE");
    })) << GetRizerodStore().GetMyId();
    EXPECT_EQ(GetRizerodStore().GetMyProperty("name"), c.ownName);
    // The file proxy is this server, on whatever port it runs.
    EXPECT_EQ(GetSessionContext().loginInfo.fileProxy,
              "localhost:" + std::to_string(m_server->GetPort()));
    EXPECT_EQ(!GetRizerodStore().GetMyProperty("rss").empty(), c.ownNews)
        << "the server answers each login with its own profile";

    // What the own profile dialog's "Update" sends is kept for the next sign-in.
    GetSessionContext().sessionReady = true;
    ASSERT_EQ(GetRizerodStore().SetMyProperty("job", "Team lead"), 1);
    ASSERT_TRUE(WaitUntil([&] { return !m_contacts.GetCalls("setRizerodProperty").empty(); }));
    EXPECT_EQ(m_contacts.GetValue(c.ownId, "13"), "Team lead");
}

INSTANTIATE_TEST_SUITE_P(Logins, DemoLoginsTest,
                         ::testing::Values(DemoLoginCase{"Operator", "operator@example.com", false,
                                                         "Demo Operator", "c1", true},
                                           DemoLoginCase{"Communicator", "communicator@example.com",
                                                         true, "Casey Communicator", "c10", false}),
                         [](const ::testing::TestParamInfo<DemoLoginCase>& info) {
                             return std::string(info.param.name);
                         });

class ScenarioAlternativesTest : public test::SignInFixture
{
};

TEST_F(ScenarioAlternativesTest, TheFirstMatchingPatternAnswersAndTheOthersDrop)
{
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Parse("expect VAZO0001C^special@example.com\n"
                               "    send VAZO0001R^2002^$^5.0.0.0^$^1^{now}^0^6.0.0^$^$^$^$^"
                               "special@example.com^$^$^$\n"
                               "or VAZO0001C\n"
                               "    send VAZO0001R^1001^$^5.0.0.0^$^1^{now}^0^6.0.0^$^$^$^$^"
                               "other@example.com^$^$^$\n",
                               &error))
        << error;
    StartServer([&](testserver::TestServer& server) { scenario.Install(server); });
    UseProfile("special@example.com");
    ASSERT_TRUE(SignIn());
    EXPECT_EQ(GetSessionContext().loginInfo.accountNumber, "2002");
    EXPECT_TRUE(m_server->AllExpectationsMet()) << "the pattern not taken is dropped";

    testserver::Scenario refused;
    EXPECT_FALSE(refused.Parse("or VAZO0001C\n", &error));
    EXPECT_EQ(error, "line 1: \"or\" follows no \"expect\"");
    EXPECT_FALSE(refused.Parse("expect VAZO0001C\nor\n", &error));
    EXPECT_EQ(error, "line 2: \"or\" wants a command pattern");
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

// A timed line for one login: the work schedule's "VAZO0058R^0" turns its receiver
// invisible, so the demo plays it for a login of its own and never for the demo operator.
class LoginTimedLinesTest : public test::SignInFixture,
                            public ::testing::WithParamInterface<const char*>
{
};

TEST_P(LoginTimedLinesTest, AWorkScheduleLineReachesOnlyItsLogin)
{
    const std::string login = GetParam();
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Parse("on VAZO0001C @sam@example.com\n"
                               "    send VAZO0001R^1001^$^5.0.0.0^$^1^{now}^0^6.0.0^$^$^$^$^"
                               "sam@example.com^$^$^$\n"
                               "at 300 @sam@example.com VAZO0058R^0\n"
                               "expect VAZO0001C\n"
                               "    send VAZO0001R^1001^$^5.0.0.0^$^1^{now}^0^6.0.0^$^$^$^$^"
                               "operator@example.com^$^$^$\n",
                               &error))
        << error;
    StartServer([&](testserver::TestServer& server) { scenario.Install(server); });
    UseProfile(login);
    GetSessionContext().communicatorMode = false;
    ASSERT_TRUE(SignIn());
    const bool mine = login == "sam@example.com";
    if (mine) {
        ASSERT_TRUE(WaitUntil([&] { return m_frame.scheduledNotices == 1; }));
    } else {
        // Well past the line's time: nothing came.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        platform::PumpMessages();
        EXPECT_EQ(m_frame.scheduledNotices, 0);
    }

    testserver::Scenario refused;
    EXPECT_FALSE(refused.Parse("at 300 @ VAZO0058R^0\n", &error));
    EXPECT_EQ(error, "line 1: \"@\" wants a login");
}

INSTANTIATE_TEST_SUITE_P(Logins, LoginTimedLinesTest,
                         ::testing::Values("sam@example.com", "operator@example.com"));

TEST(DemoScenarioTest, TheWorkScheduleIsPlayedForItsOwnLoginOnly)
{
    std::ifstream file(VEXLO_TESTSERVER_SCENARIOS "demo.scenario");
    ASSERT_TRUE(file.good());
    std::string line;
    int lines = 0;
    while (std::getline(file, line)) {
        if (line.find("VAZO0058R") == std::string::npos || line.starts_with("#"))
            continue;
        ++lines;
        EXPECT_TRUE(line.starts_with("at ") &&
                    line.find(" @schedule@example.com ") != std::string::npos)
            << line;
    }
    EXPECT_GE(lines, 1);
}

} // namespace
} // namespace vexlo
