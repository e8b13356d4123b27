// A contact's picture arriving reaches the chat windows: a visible window that has the
// contact among its members builds its card again; a hidden one and one of another contact
// do not.

#include "contacts/rizerod_store.h"
#include "tests/conversations/chat_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vexlo::test {
namespace {

// Stands in for a window's view and counts the card rebuilds.
class CardCountingView final : public ChatDlgView
{
public:
    void AddMessage(const std::string&, int, bool, bool, const std::string&,
                    const std::string&) override
    {
    }
    void AddInfoLine(const std::string&, const std::string&) override {}
    void ShowVisitorDetails(const std::string&) override {}
    void RenderTranscript() override {}
    std::string GetInputText() const override { return {}; }
    void SetInputText(const std::string&) override {}
    void EnableInput(bool) override {}
    void SetChatBar(const ChatBarInfo&) override {}
    bool IsVisible() const override { return visible; }
    void Hide() override { visible = false; }
    void ShowMessagePopup(const std::string&, const std::string&, const std::string&) override {}
    void DestroyMessagePopup() override {}
    void RefreshProfile() override { ++refreshes; }

    bool visible = true;
    int refreshes = 0;
};

class ChatCardPictureTest : public ChatFixture
{
};

TEST_F(ChatCardPictureTest, VisibleWindowsOfTheContactBuildTheirCardAgain)
{
    RizerodStore& store = GetRizerodStore();
    store.StoreNewRizerod("c3", Values({{"name", "Cleo"}, {"ZENTRAVO", "cleo@example.com"}}), true);
    ChatDlg* bob = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO");
    ChatDlg* cleo = ChatManager::Instance().OpenRizerodChat("c3", "ZENTRAVO");
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(cleo, nullptr);
    ASSERT_TRUE(bob->HasMember("c2"));
    // The windows' own views are put back before the fixture closes the windows.
    std::map<ChatDlg*, ChatDlgView*> own{{bob, bob->GetView()}, {cleo, cleo->GetView()}};
    CardCountingView bobView;
    CardCountingView cleoView;
    bob->SetView(&bobView);
    cleo->SetView(&cleoView);

    store.RefreshAvatar("c2");
    EXPECT_EQ(bobView.refreshes, 1);
    EXPECT_EQ(cleoView.refreshes, 0);
    // Hidden: nothing to draw now.
    bobView.visible = false;
    store.RefreshAvatar("c2");
    EXPECT_EQ(bobView.refreshes, 1);
    store.RefreshAvatar("c3");
    EXPECT_EQ(cleoView.refreshes, 1);

    for (const auto& [dlg, view] : own)
        dlg->SetView(view);
}

} // namespace
} // namespace vexlo::test
