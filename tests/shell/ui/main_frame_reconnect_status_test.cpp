// The operator's status and the colleagues' presence requests as the link to the scripted
// test server drops and comes back: the next sign-in leaves the server with the status the
// operator picked around the drop, and with a request for every colleague listed.

#include "core/session_services.h"
#include "core/settings/operator_store.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "server/zentravo_plugin.h"
#include "server/zentravo_protocol.h"
#include "shell/ui/main_frame.h"
#include "tests/shell/ui/main_frame_server_fixture.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/server_replies.h"
#include "testserver/test_server.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using testserver::Pattern;
using testserver::ProcTable;
using testserver::TestServer;

constexpr const char* kAnna = kAnnasLogin;
constexpr const char* kBen = kBensLogin;

// When, around the server dropping the link, the operator picks the status.
enum class Moment {
    BeforeTheDropIsSeen,     // the link still counts as up: the status line goes into it
    AfterTheLinkThreadSawIt, // the link is down, the window still shows the operator signed in
    AfterTheWindowHeardIt,   // signed in no more: only kept for the next sign-in
};

class ReconnectStatusTest : public MainFrameServerFixture
{
protected:
    // The wire status of the last status the connection carried: its login's, or that of the
    // last status change after it. Every line sent so far has arrived: a marker sent last is
    // waited for first.
    std::string LastWireStatus(int connection)
    {
        if (!SendServerCommand(CmdGetModeratedChats()) ||
            !m_server->WaitForCommand(Pattern("VAZO0061C"), kServerGuard))
            return "no marker";
        std::string status = "none";
        for (const std::string& line : m_server->GetReceivedLines(connection)) {
            const Fields fields = DecodeLine(line);
            if (fields.front() == "VAZO0001C" && fields.size() > 7)
                status = fields[7];
            else if (fields.front() == "VAZO0009C" && fields.size() > 2)
                status = fields[2];
        }
        return status;
    }

    // Whether the connection asked for Ben's presence (after LastWireStatus, which waits for
    // what was sent).
    bool AskedForBen(int connection) const
    {
        const std::vector<std::string> lines = m_server->GetReceivedLines(connection);
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            const Fields fields = DecodeLine(line);
            return fields.size() > 1 && fields[0] == "VAZO0046C" && fields[1] == kBen;
        });
    }
};

TEST_F(ReconnectStatusTest, AfterEachDropTheServerHasThePickedStatusAndTheColleagueRequestsAgain)
{
    struct Row
    {
        const char* name;
        Moment moment;
        int status;
        const char* wire;
    };
    // Each row picks another status than the one before, so that none is there already.
    const Row rows[] = {
        {"before the drop is seen", Moment::BeforeTheDropIsSeen, kStatusAway, "1"},
        {"after the link's thread saw it", Moment::AfterTheLinkThreadSawIt, kStatusInvisible, "5"},
        {"after the window heard it", Moment::AfterTheWindowHeardIt, kStatusAway, "1"},
        {"back to available as the window heard it", Moment::AfterTheWindowHeardIt, kStatusOnline,
         "0"},
    };
    StartAccount(true);
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    m_mainFrame.reset(static_cast<CMainFrame*>(CreateMainFrame().release()));
    ASSERT_NE(m_mainFrame, nullptr);
    m_mainFrame->MakeParts();
    m_mainFrame->OnStarted();
    UseProfile(kAnna);
    SessionContext& session = GetSessionContext();
    ASSERT_TRUE(session.SignIn(false, false));
    ASSERT_TRUE(WaitUntil([&] { return session.sessionReady; }))
        << testing::PrintToString(ReceivedCodes());
    // The main link, told from the file sessions the sign-in opens beside it.
    int link = m_server->FindSignedIn(kAnna);
    ASSERT_GT(link, 0);
    ASSERT_EQ(LastWireStatus(link), "0");
    ASSERT_TRUE(AskedForBen(link));

    int signIns = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_server->Drop(link);
        if (row.moment == Moment::AfterTheLinkThreadSawIt) {
            // Without running this thread's messages: what the link posts meanwhile stays
            // queued.
            ASSERT_TRUE(test::WaitFor([&] { return !plugin->IsConnected(); }));
        } else if (row.moment == Moment::AfterTheWindowHeardIt) {
            ASSERT_TRUE(WaitUntil([&] { return !session.signedIn; }));
        }
        session.SetStatus(row.status);

        ASSERT_TRUE(WaitForEvent(5, ++signIns));
        ASSERT_TRUE(WaitUntil([&] { return session.sessionReady; }));
        const int dropped = link;
        link = m_server->FindSignedIn(kAnna);
        ASSERT_GT(link, dropped);
        EXPECT_EQ(LastWireStatus(link), row.wire);
        EXPECT_EQ(session.status, row.status);
        EXPECT_EQ(GetOperatorStore().GetCurrent()->m_status, row.status);
        // The next link starts with no presence request: the sign-in asks anew.
        EXPECT_TRUE(AskedForBen(link));
    }
}

} // namespace
} // namespace vexlo::test
