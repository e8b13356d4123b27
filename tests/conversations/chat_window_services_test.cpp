// The chat windows as the host services reach them: a message of an outside network opens
// its contact's window on that network, and plug-ins find windows by number.

#include "tests/conversations/chat_fixture.h"

#include "conversations/chat_window_services.h"
#include "core/protocol_services.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

class ChatWindowServicesTest : public test::ChatFixture
{
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        GetRizerodStore().StoreNewRizerod(
            "c7", Values({{"name", "Gustav Berg"}, {"ICQ", "100201"}}), true);
    }

    ChatWindowServices& services = GetChatWindowServicesImpl();
};

TEST_F(ChatWindowServicesTest, AnOutsideNetworksMessageOpensItsContactsWindowOnThatNetwork)
{
    ChatMessageRecord message;
    message.senderId = "c7";
    message.protocol = "ICQ";
    message.protocolId = "100201";
    message.text = "Hello! Do you have a minute about my order?";
    message.time = 0; // the network gave no time: stamped on arrival
    ASSERT_TRUE(services.HandleIncomingMessage(message));

    ChatDlg* dlg = ChatManager::Instance().FindChat("c7");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetProtocol(), "ICQ") << "the answer goes out on the sender's network";
    auto* view = dynamic_cast<test::RecordingView*>(dlg->GetView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Texts().back(), message.text);

    // Plug-ins name the window by its number.
    std::string protocol;
    std::string group;
    const int number = static_cast<int>(dlg->GetRegistryKey());
    ASSERT_TRUE(services.FindChatWindow(number, &protocol, &group));
    EXPECT_EQ(protocol, "ICQ");
    EXPECT_TRUE(group.empty());
    for (const int unknown : {0, -1, number + 1000}) {
        EXPECT_FALSE(services.FindChatWindow(unknown, &protocol, nullptr)) << unknown;
        EXPECT_FALSE(services.SendText(unknown, "x")) << unknown;
    }

    // What the network sends is shown as the same characters.
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue;
        message.text = row.text;
        ASSERT_TRUE(services.HandleIncomingMessage(message)) << row.name;
        EXPECT_EQ(view->Texts().back(), row.text) << row.name;
    }
}

// A plug-in's line that no network carries (the contact's network has no plug-in loaded) is
// reported as not sent, and nothing shows as sent in the window.
TEST_F(ChatWindowServicesTest, ALineThatDidNotGoOutIsNotReportedAsSent)
{
    ChatMessageRecord message;
    message.senderId = "c7";
    message.protocol = "ICQ";
    message.protocolId = "100201";
    message.text = "Hello?";
    ASSERT_TRUE(services.HandleIncomingMessage(message));
    ChatDlg* dlg = ChatManager::Instance().FindChat("c7");
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(FindProtocolPlugin(u"ICQ"), nullptr) << "the network's plug-in is not loaded";
    auto* view = dynamic_cast<test::RecordingView*>(dlg->GetView());
    ASSERT_NE(view, nullptr);
    const std::size_t shown = view->lines.size();
    EXPECT_FALSE(services.SendText(static_cast<int>(dlg->GetRegistryKey()), "One minute."));
    EXPECT_EQ(view->lines.size(), shown);
}

} // namespace
} // namespace vexlo
