// The test server keeps the account's properties: what an operator stores with
// "setLicenceProperty" is what the next "getLicenceProperties" answers.

#include "testserver/licence_backend.h"

#include "server/proc_manager.h"
#include "server/session_context.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vexlo {
namespace {

// Gathers the answer's rows into a map, so the test can compare all properties at once whatever
// order they come in.
class Properties final : public IDataSink
{
public:
    // The sink lives on the test's stack and is read after the answer, so it must not be deleted
    // on delivery.
    Properties() { autoDelete = false; }
    void OnResult(const std::string&, Dataset& dataset) override
    {
        for (int row = 0; row < dataset.rows; ++row)
            values[dataset.GetCell(row, 0)] = dataset.GetCell(row, 1);
        // Set after the rows are copied, and also for an answer without rows.
        done = true;
    }
    std::map<std::string, std::string> values;
    bool done = false;
};

class LicenceBackendTest : public test::SignInFixture
{
protected:
    testserver::LicenceBackend m_licence;
};

TEST_F(LicenceBackendTest, AStoredPropertyIsWhatTheNextReadingGets)
{
    m_licence.Seed({{"use_custom_logo", "1"}, {"logo_alignment", "0"}});
    StartServer([&](testserver::TestServer& server) {
        server.Always(testserver::LoginRule());
        m_licence.Install(server);
    });
    UseProfile();
    ASSERT_TRUE(SignIn());
    // The seeded "1" reads as a true flag, so this wait shows that the server's properties have
    // arrived before the test changes any.
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().GetAccountFlag("use_custom_logo"); }));

    // Only an operator who manages the account stores it.
    GetSessionContext().SetAccountProperty("logo_alignment", "2", true);
    // The right comes only after the first store, so logo_alignment keeps its seeded "0" instead
    // of taking "2".
    GetRightsManager().SetRight("APPLICATION_OBJ_MANAGE_LICENCE", "1");
    GetSessionContext().SetAccountProperty("logo_url", "http://shop.example.com/", true);
    GetSessionContext().SetAccountFlag("use_custom_logo", false);
    // The flag was seeded as "1", so "0" here can only come from the last store.
    ASSERT_TRUE(WaitUntil([&] { return m_licence.Get("use_custom_logo") == "0"; }));

    Properties properties;
    ASSERT_TRUE(ProcManager::GetInstance().ExecProc(nullptr, "getLicenceProperties", &properties));
    ASSERT_TRUE(WaitUntil([&] { return properties.done; }));
    EXPECT_EQ(properties.values,
              (std::map<std::string, std::string>{{"logo_alignment", "0"},
                                                  {"logo_url", "http://shop.example.com/"},
                                                  {"use_custom_logo", "0"}}));
    GetRightsManager().ClearRights();
}

} // namespace
} // namespace vexlo
