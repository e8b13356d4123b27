/*
 * Checks two main-frame commands through the frame's command router, first whether the command is
 * enabled for a given session state, then what invoking it opens. The session, the rights and the
 * chat and support singletons are shared state, so each test sets the values it depends on before
 * asking the router.
 */
#include "tests/shell/ui/main_frame_fixture.h"

#include "conversations/chat_info_registry.h"
#include "conversations/support_ruzaru.h"
#include "conversations/ui/moderated_chat_wnd.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace vexlo::test {
namespace {

constexpr int kCmdModeratedChats = 34278;
constexpr int kCmdSupportRuzaru = 33212;

TEST_F(MainFrameTest, ModeratedChatsFollowTheRightAndOpenTheList)
{
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    struct Row
    {
        bool signedIn;
        bool communicator;
        bool right;
        bool enabled;
    };
    // The first row meets all three conditions; each later row breaks exactly one: the right, then
    // communicator mode, then the sign-in.
    const Row rows[] = {{true, false, true, true},
                        {true, false, false, false},
                        {true, true, true, false},
                        {false, false, true, false}};
    for (const Row& row : rows) {
        // Without this the right granted for the first row would carry over and enable the second.
        GetRightsManager().ClearRights();
        if (row.right)
            Grant({"MODERATED CHAT_VIEW"});
        session.signedIn = row.signedIn;
        session.communicatorMode = row.communicator;
        EXPECT_EQ(frame.GetRouter().QueryState(kCmdModeratedChats).enabled, row.enabled)
            << row.signedIn << row.communicator << row.right;
    }
    // The last row's state still holds here: right granted, communicator mode off, signed out.
    // Signing in is therefore the only change needed before the second Invoke succeeds.
    EXPECT_FALSE(frame.GetRouter().Invoke(kCmdModeratedChats)) << "disabled: nothing opens";
    EXPECT_EQ(ChatInfoRegistry::Instance().GetList(), nullptr);
    session.signedIn = true;
    EXPECT_TRUE(frame.GetRouter().Invoke(kCmdModeratedChats));
    auto* list = dynamic_cast<ModeratedChatsDlg*>(ChatInfoRegistry::Instance().GetList());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    // The registry must drop its pointer once the list is destroyed and pending events have run.
    list->Destroy();
    QApplication::processEvents();
    EXPECT_EQ(ChatInfoRegistry::Instance().GetList(), nullptr);
}

TEST_F(MainFrameTest, SupportRuzaruOnlyForTheSupportAccount)
{
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    SupportRuzaru& support = SupportRuzaru::Instance();
    // Starts with no list requested, so the later check proves that the command made the request.
    support.Clear();
    session.signedIn = true;
    session.loginInfo.accountNumber = "1001";
    EXPECT_FALSE(frame.GetRouter().QueryState(kCmdSupportRuzaru).enabled);
    session.loginInfo.accountNumber = kSupportAccount;
    EXPECT_TRUE(frame.GetRouter().QueryState(kCmdSupportRuzaru).enabled);
    EXPECT_TRUE(frame.GetRouter().Invoke(kCmdSupportRuzaru));
    EXPECT_TRUE(support.IsListRequested());
    EXPECT_TRUE(m_view->IsTabVisible(kViewTabSupportRuzaru));
    EXPECT_EQ(m_view->selected, kViewTabSupportRuzaru);
    support.Clear();
    EXPECT_FALSE(m_view->IsTabVisible(kViewTabSupportRuzaru)) << "a clear hides the tab";
    EXPECT_FALSE(support.IsListRequested());
}

} // namespace
} // namespace vexlo::test
