// Commands that another operator relays to one of this program's plug-ins ("ZTOP0015C"):
// a loaded test plug-in gets them; a refusal and a missing plug-in go back to the sender as
// "ZTOP0016C" with their failure code.

#include "core/program_log.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vexlo;
using namespace vexlo::test;

namespace {

class RelayedPluginCommandTest : public SignInFixture
{
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        std::filesystem::copy_file(std::string(VEXLO_TEST_PLUGIN_DIR) + "good_plugin.so",
                                   m_folders.programPlugins + "good_plugin.so");
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t) {
            std::lock_guard lock(m_logMutex);
            m_log.push_back(line);
        });
    }
    void TearDown() override
    {
        GetProgramLog().SetViewSink(nullptr);
        SignInFixture::TearDown();
    }

    bool Logged(const std::string& text)
    {
        std::lock_guard lock(m_logMutex);
        return std::any_of(m_log.begin(), m_log.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

TEST_F(RelayedPluginCommandTest, ThePluginGetsItOrTheSenderHearsWhyNot)
{
    StartServer([](testserver::TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ASSERT_TRUE(SignIn());
    ASSERT_NE(GetPluginManager().FindPlugin(u"TestGood"), nullptr);
    const int link = m_server->FindSignedIn("op@example.com");

    const struct
    {
        const char* name;
        std::string relay;  // as the server passes it on
        std::string log;    // what the plug-in reported; empty: nothing
        std::string answer; // what went back to the sender; empty: nothing
    } cases[] = {
        {"Handled",
         "VAZO0001P^bob@example.com^ZTOP0015C&#45;bob@example.com&#45;TestGood&#45;5&#45;"
         "text b&#45;text a",
         "TestGood:relayed 0 bob@example.com text a 5 text b", ""},
        {"HandledFromTheAccount",
         "VAZO0003P^ZTOP0015C&#45;bob@example.com&#45;TestGood&#45;6&#45;B&#45;A",
         "TestGood:relayed 2 bob@example.com A 6 B", ""},
        {"Refused",
         "VAZO0001P^bob@example.com^ZTOP0015C&#45;bob@example.com&#45;TestGood&#45;7&#45;B&#45;"
         "refuse",
         "TestGood:relayed 0 bob@example.com refuse 7 B",
         "VAZO0001P^bob@example.com^ZTOP0016C&#45;op@example.com&#45;TestGood&#45;7&#45;1"},
        {"NoSuchPlugin",
         "VAZO0001P^bob@example.com^ZTOP0015C&#45;bob@example.com&#45;Missing&#45;8&#45;B&#45;A",
         "", "VAZO0001P^bob@example.com^ZTOP0016C&#45;op@example.com&#45;Missing&#45;8&#45;2"},
    };
    for (const auto& c : cases) {
        const std::size_t before = m_server->GetReceivedLines(link).size();
        const auto relaysSince = [&] {
            std::vector<std::string> relays;
            const std::vector<std::string> lines = m_server->GetReceivedLines(link);
            for (std::size_t i = before; i < lines.size(); ++i) {
                if (lines[i].rfind("VAZO0001P", 0) == 0)
                    relays.push_back(lines[i]);
            }
            return relays;
        };
        m_server->Push(c.relay, link);
        ASSERT_TRUE(WaitUntil([&] {
            return (c.log.empty() || Logged(c.log)) && (c.answer.empty() || !relaysSince().empty());
        })) << c.name;
        // Nothing more follows.
        platform::PumpMessagesUntil([] { return false; }, 100);
        EXPECT_EQ(relaysSince(), c.answer.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.answer})
            << c.name;
    }
}

} // namespace
