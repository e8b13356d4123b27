// A long day of sessions against the scripted test server: the operator signs in, chats with a
// colleague and signs out, again and again. What the program makes for a session must go with
// it; the first sessions may leave what stays for the program's life.

#include "conversations/chat_dlg.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_manager.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "shell/ui/main_frame.h"
#include "tests/shell/ui/main_frame_server_fixture.h"
#include "tests/support/process_leftovers.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/test_server.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>

#include <ostream>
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

// What the program's records hold between sessions: a session's visitors, chats, server
// calls and queued lines must end with it, and the contact list is the account's.
struct StoreSizes
{
    int visitors = 0;
    int contacts = 0;
    std::size_t pendingCalls = 0;
    std::size_t chats = 0;
    std::size_t queuedChats = 0;
    std::size_t conferenceRequests = 0;

    static StoreSizes Now()
    {
        ChatManager& chats = ChatManager::Instance();
        return {VisitorsManager::Instance().GetVisitorCount(true),
                GetRizerodStore().GetRizerodCount(),
                ProcManager::GetInstance().GetPendingCount(),
                chats.GetAllChats().size(),
                chats.GetQueuedChats().size(),
                chats.GetConferenceRequestCount()};
    }
    bool operator==(const StoreSizes&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StoreSizes& sizes)
{
    return out << sizes.visitors << " visitors, " << sizes.contacts << " contacts, "
               << sizes.pendingCalls << " server calls, " << sizes.chats << " chats, "
               << sizes.queuedChats << " queued lines, " << sizes.conferenceRequests
               << " group requests";
}

// Each session a new visitor comes and the colleague says something: what the session met
// goes with it, and a later session shows only its own visitor and chat.
TEST_F(SessionsDayTest, EachSessionsVisitorsChatsAndServerCallsEndWithIt)
{
    StartAccount(true);
    ASSERT_NE(LoadServerPlugin(), nullptr);
    m_mainFrame.reset(static_cast<CMainFrame*>(CreateMainFrame().release()));
    ASSERT_NE(m_mainFrame, nullptr);
    m_mainFrame->MakeParts();
    m_mainFrame->OnStarted();
    SessionContext& session = GetSessionContext();
    ChatManager& chats = ChatManager::Instance();
    VisitorsManager& visitors = VisitorsManager::Instance();

    constexpr int kWarmUp = 2;
    constexpr int kRounds = 4;
    StoreSizes afterWarmUp;
    for (int round = 0; round < kWarmUp + kRounds; ++round) {
        SCOPED_TRACE(round);
        UseProfile(kAnnasLogin);
        ASSERT_TRUE(session.SignIn(false, false));
        ASSERT_TRUE(WaitUntil([&] { return session.sessionReady; }))
            << testing::PrintToString(ReceivedCodes());
        const std::string visitor = "v" + std::to_string(round);
        m_server->Push("VAZO0007R^" + visitor +
                       "^VAZO1001S^host.example.net^https://shop.example.com/^$^$^$^$^$^$^$^$^0^0^"
                       "0^0^$^0^$^$^$^192.0.2.1^$^$^$^$^$^$");
        m_server->Push(std::string("VAZO0006R^") + kBensLogin + "^Hello^Ben^$^$^1001^0^0");
        ASSERT_TRUE(WaitUntil(
            [&] { return chats.FindChat("c2") != nullptr && visitors.HasVisitor(visitor); }));
        EXPECT_EQ(chats.GetAllChats().size(), 1u);
        EXPECT_EQ(visitors.GetVisitorCount(true), 1) << "an earlier session's visitor stayed";

        m_mainFrame->GetRouter().Execute(kSignOutCommandId);
        ASSERT_TRUE(WaitUntil([&] { return !session.signedIn; }));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (round == kWarmUp - 1) {
            afterWarmUp = StoreSizes::Now();
        } else if (round >= kWarmUp) {
            EXPECT_EQ(StoreSizes::Now(), afterWarmUp);
        }
    }
}

} // namespace
} // namespace vexlo::test
