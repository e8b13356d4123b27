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

// A colleague's answer that a command of the plug-in failed reaches the plug-in with the
// command's number and the failure code. A number wider than 32 bits names no command the
// plug-in sent: cut down it would report another command, or another cause, as failed. Nor
// does a colleague report a failure in another colleague's name, on their own login or to a
// whole group or the account, whose relays name no sender.
TEST_F(RelayedPluginCommandTest, AFailureReachesThePluginOnlyWithNumbersThatFitFromItsSender)
{
    StartServer([](testserver::TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ASSERT_TRUE(SignIn());
    ASSERT_NE(GetPluginManager().FindPlugin(u"TestGood"), nullptr);
    const int link = m_server->FindSignedIn("op@example.com");

    const struct
    {
        const char* named; // the colleague the failure names
        const char* number;
        const char* code;
        const char* reported; // what the plug-in got; null: nothing
        const char* relay = "VAZO0001P^bob@example.com^ZTOP0016C&#45;";
    } cases[] = {
        {"bob@example.com", "7", "1", "bob@example.com 7 1"},
        {"BOB@example.com", "2147483647", "2", "BOB@example.com 2147483647 2"},
        {"bob@example.com", "4294967303", "1", nullptr},
        {"bob@example.com", "2147483648", "1", nullptr},
        {"bob@example.com", "99999999999999999999999", "1", nullptr},
        {"bob@example.com", "7", "4294967298", nullptr},
        {"bob@example.com", "7", "99999999999999999999999", nullptr},
        {"bob@example.com", "x", "1", "bob@example.com 0 1"},
        {"eve@example.com", "7", "1", nullptr},
        {"", "7", "1", nullptr},
        {"bob@example.com", "9", "1", nullptr, "VAZO0002P^3600^ZTOP0016C&#45;"},
        // The account layout has one field less: a forger shifts the values into place.
        {"bob@example.com", "9", "1", nullptr, "VAZO0003P^ZTOP0016C&#45;x&#45;"},
    };
    const std::string relay = "VAZO0001P^bob@example.com^ZTOP0016C&#45;";
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        m_server->Push(c.relay + std::string(c.named) + "&#45;TestGood&#45;" + c.number + "&#45;" +
                           c.code,
                       link);
        if (c.reported)
            expected.push_back(std::string("TestGood:failed ") + c.reported);
    }
    // The link keeps its order: this one is handled after all above.
    m_server->Push(relay + "bob@example.com&#45;TestGood&#45;8&#45;2", link);
    expected.push_back("TestGood:failed bob@example.com 8 2");
    ASSERT_TRUE(WaitUntil([&] { return Logged("TestGood:failed bob@example.com 8 2"); }));
    std::vector<std::string> reported;
    {
        std::lock_guard lock(m_logMutex);
        for (const std::string& line : m_log) {
            const std::size_t at = line.find("TestGood:failed");
            if (at != std::string::npos)
                reported.push_back(line.substr(at, line.find_last_not_of("\r\n") + 1 - at));
        }
    }
    EXPECT_EQ(reported, expected);
}

} // namespace
