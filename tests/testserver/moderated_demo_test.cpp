/*
 * Signs in to a test server that runs the demo scenario and follows one operator through its
 * moderated chats. The steps build on each other: listing the rooms fills the chat registry,
 * joining room 12 gives its entry a window with questions and lines, and stopping the room makes
 * that window inactive. Answers come asynchronously, so each command is followed by a wait for its
 * visible effect before anything is checked.
 */
#include "conversations/chat_info_registry.h"
#include "conversations/moderated_chat.h"
#include "server/commands.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/scenario.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlo {
namespace {

using testserver::Pattern;
using testserver::TestServer;

class ModeratedDemoTest : public test::SignInFixture
{
protected:
    void TearDown() override
    {
        // Both registries are process-wide, so rooms and visitors left in them would show up in
        // the next test.
        ChatInfoRegistry::Instance().Clear();
        VisitorsManager::Instance().Clear();
        SignInFixture::TearDown();
    }
};

TEST_F(ModeratedDemoTest, TheDemoRoomHasTwoWaitingQuestionsAndAVip)
{
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Load(VEXLO_TESTSERVER_SCENARIOS "demo.scenario", &error)) << error;
    StartServer([&](TestServer& server) { scenario.Install(server); });
    UseProfile("operator@example.com");
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
    EXPECT_TRUE(GetRightsManager().HasRight("MODERATED CHAT_VIEW"));

    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.ShowModeratedChats(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return registry.Find("12") && registry.Find("1100"); }));
    EXPECT_EQ(registry.Find("12")->GetTitle(), "Product questions");
    EXPECT_EQ(registry.Find("1100")->GetTitle(), "Lobby");

    SendServerCommand(CmdJoinModerator("99"));
    // The refusal shows as a message box; waiting for it makes sure the missing room is checked
    // after the answer, not before.
    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
    EXPECT_EQ(registry.Find("99"), nullptr) << "a refused join makes no room";

    SendServerCommand(CmdJoinModerator("12"));
    ASSERT_TRUE(WaitUntil([&] {
        const ChatInfo* info = registry.Find("12");
        // The window and its contents may come later than the entry, so each poll looks the room
        // up again and tests every pointer first.
        return info && info->window && info->window->GetQuestions().size() == 2 &&
               info->window->GetLines().size() == 1;
    }));
    const ModeratedChat& room = *registry.Find("12")->window;
    EXPECT_EQ(room.GetQuestions()[0].senderId, "v2001");
    EXPECT_EQ(room.GetLines()[0].name, "Max");
    EXPECT_EQ(room.GetLines()[0].senderColour, ModeratedChat::kRed) << "the VIP speaks in red";
    EXPECT_EQ(registry.Find("12")->members, (std::vector<std::string>{"v2001", "v2002"}));

    SendServerCommand(CmdStopModeratedChat("12", "Closing"));
    ASSERT_TRUE(WaitUntil([&] { return !room.IsActive(); }));
    EXPECT_TRUE(m_server->WaitForCommand(Pattern("VAZO0034C^1"), test::kServerGuard).has_value())
        << "the archived VIP line's talk is closed";
}

} // namespace
} // namespace vexlo
