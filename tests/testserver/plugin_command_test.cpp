// "SendCommand" as a plug-in calls it while signed in: what the server receives for each
// receiver and sender.

#include "core/host_services.h"
#include "server/commands.h"
#include "tests/testserver/sign_in_fixture.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::testserver;

namespace {

constexpr const char* kLogin = "op@example.com";

class PluginCommandTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        StartServer([](TestServer& server) { server.Always(LoginRule()); });
        UseProfile(kLogin);
        ASSERT_TRUE(SignIn());
        // The visitors manager is shared by the whole process, so it is emptied both before and
        // after a test.
        VisitorsManager::Instance().Clear();
        ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor("v1", true);
        visitor->StoreState(107);
        VisitorsManager::Instance().AddVisitor(visitor.Get());
    }

    void TearDown() override
    {
        VisitorsManager::Instance().Clear();
        SignInFixture::TearDown();
    }

    // The relayed lines the server received up to a marker command sent now.
    std::vector<std::string> RelaysUpToNow()
    {
        // Static, so that a second call in the same process waits for its own marker and is not
        // satisfied by an earlier one.
        static int marker = 0;
        const std::string id = "marker" + std::to_string(++marker);
        EXPECT_TRUE(SendServerCommand(CmdTakeVisitor(id)));
        // The marker goes out after the commands under test, so once it has arrived they have too,
        // and a command that was not sent can be told from one still on its way.
        EXPECT_TRUE(m_server->WaitForCommand(Pattern("VAZO0080C^" + id), test::kServerGuard));
        std::vector<std::string> lines;
        for (const std::string& line : m_server->GetReceivedLines()) {
            // In "VAZO0001P^..." the last digit sits at index 7, 'P' at 8 and '^' at 9; the size
            // check comes first because both are indexed. The marker, "VAZO0080C", already fails
            // at the prefix.
            if (line.rfind("VAZO000", 0) == 0 && line.size() > 9 && line[9] == '^' &&
                line[8] == 'P')
                lines.push_back(line);
        }
        return lines;
    }
};

struct SendCase
{
    const char* name;
    const char16_t* sender;
    std::uint32_t kind;
    const char16_t* receiver;
    int result;
    const char* line; // what the server receives; null: nothing
};

} // namespace

TEST_F(PluginCommandTest, EachReceiverGetsItsRelayAndVisitorsOnlyTheirOffers)
{
    // Kinds 0, 1 and 2 give VAZO0001P, VAZO0002P and VAZO0003P, the last with no receiver field.
    // The '-' separators of the relayed command travel as "&#45;". For "v1" the desktop offer
    // becomes ZTOP0002C, and the video offer becomes ZTOP0019C with "one two three" split into
    // three fields.
    const SendCase cases[] = {
        {"operator", u"Whiteboard", 0, u"op2@example.com", 0,
         "VAZO0001P^op2@example.com^ZTOP0015C&#45;op@example.com&#45;Whiteboard&#45;5&#45;"
         "one two three&#45;Alpha"},
        {"chat group", u"Whiteboard", 1, u"2048", 0,
         "VAZO0002P^2048^ZTOP0015C&#45;op@example.com&#45;Whiteboard&#45;5&#45;"
         "one two three&#45;Alpha"},
        {"whole account", u"Whiteboard", 2, u"", 0,
         "VAZO0003P^ZTOP0015C&#45;op@example.com&#45;Whiteboard&#45;5&#45;one two three&#45;Alpha"},
        // A desktop offer to an operator is a plain plug-in command.
        {"desktop plug-in to an operator", u"DesktopShare", 0, u"op2@example.com", 0,
         "VAZO0001P^op2@example.com^ZTOP0015C&#45;op@example.com&#45;DesktopShare&#45;5&#45;"
         "one two three&#45;Alpha"},
        {"desktop offer to a visitor", u"DesktopShare", 0, u"v1", 0,
         "VAZO0001P^v1^ZTOP0002C&#45;$&#45;Alpha&#45;one two three"},
        {"video offer to a visitor", u"ZTVideo", 0, u"v1", 0,
         "VAZO0001P^v1^ZTOP0019C&#45;one&#45;two&#45;three&#45;Alpha"},
        {"another plug-in to a visitor", u"Whiteboard", 0, u"v1", 1, nullptr},
    };
    std::vector<std::string> expected;
    for (const SendCase& c : cases) {
        PluginSendCommandRecord record{
            sizeof(PluginSendCommandRecord), c.kind, c.receiver, u"Alpha", 5, u"one two three"};
        EXPECT_EQ(InvokeService("SendCommand", 0, reinterpret_cast<platform::LPARAM>(&record),
                                reinterpret_cast<platform::LPARAM>(c.sender)),
                  c.result)
            << c.name;
        if (c.line)
            expected.push_back(c.line);
    }
    // Comparing the whole list also checks the order, and that the refused case, result 1, sent no
    // relay.
    EXPECT_EQ(RelaysUpToNow(), expected);
}
