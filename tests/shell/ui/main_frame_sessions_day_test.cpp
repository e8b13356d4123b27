// A long day of sessions against the scripted test server: the operator signs in, chats with a
// colleague and signs out, again and again. What the program makes for a session must go with
// it; the first sessions may leave what stays for the program's life.

#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "server/session_context.h"
#include "shell/ui/main_frame.h"
#include "tests/shell/ui/main_frame_server_fixture.h"
#include "tests/support/process_leftovers.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/test_server.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>

#include <string>

namespace vexlo::test {
namespace {

using SessionsDayTest = MainFrameServerFixture;

TEST_F(SessionsDayTest, EachSignInAndOutWithAChatLeavesNothingBehind)
{
    StartAccount(true);
    ASSERT_NE(LoadServerPlugin(), nullptr);
    m_mainFrame.reset(static_cast<CMainFrame*>(CreateMainFrame().release()));
    ASSERT_NE(m_mainFrame, nullptr);
    m_mainFrame->MakeParts();
    m_mainFrame->OnStarted();
    SessionContext& session = GetSessionContext();
    ChatManager& chats = ChatManager::Instance();

    constexpr int kWarmUp = 2;
    constexpr int kRounds = 5;
    Leftovers afterWarmUp;
    for (int round = 0; round < kWarmUp + kRounds; ++round) {
        SCOPED_TRACE(round);
        UseProfile(kAnnasLogin);
        ASSERT_TRUE(session.SignIn(false, false));
        ASSERT_TRUE(WaitUntil([&] { return session.sessionReady; }))
            << testing::PrintToString(ReceivedCodes());
        m_server->Push(std::string("VAZO0006R^") + kBensLogin + "^Hello^Ben^$^$^1001^0^0");
        ASSERT_TRUE(WaitUntil([&] { return chats.FindChat("c2") != nullptr; }));
        EXPECT_EQ(chats.GetAllChats().size(), 1u);

        m_mainFrame->GetRouter().Execute(kSignOutCommandId);
        ASSERT_TRUE(WaitUntil([&] { return !session.signedIn; }));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(chats.GetAllChats().empty());
        if (round == kWarmUp - 1) {
            afterWarmUp = Leftovers::Now();
        } else if (round >= kWarmUp) {
            // The link's thread and socket end a moment after the sign-out.
            EXPECT_TRUE(WaitUntil([&] {
                QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return Leftovers::Now().NoMoreThan(afterWarmUp);
            })) << Leftovers::Now()
                << " now, " << afterWarmUp << " after the warm-up";
        }
    }
}

} // namespace
} // namespace vexlo::test
