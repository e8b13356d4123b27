/*
 * Checks which menu a contact card's menu link opens and what the chosen command does. The tests
 * fill the shared contact store, show a contact on a card built from a small markup and call the
 * card's click handler directly. A presenter installed in place of a popup receives the menu and
 * returns a command id as the operator's choice. The first test compares the recorded ids with
 * menus built straight from the store; the second returns commands and looks at the chat windows
 * that open.
 */
#include "contacts/rizerod_menus.h"
#include "contacts/rizerod_store.h"
#include "controls/avatar.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "core/plugin_manager.h"
#include "imgateway/proxy_im_protocol_plugin.h"
#include "controls/markup/markup_text.h"
#include "server/session_context.h"
#include "tests/controls/markup_test_support.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo {
namespace {

constexpr const char* kCard = "<Page><Border><StackPanel><TextBlock>"
                              "<Hyperlink Tag='RizerodMenu'>Menu</Hyperlink>"
                              "</TextBlock></StackPanel></Border></Page>";

// The command ids of a menu, sub-menus flattened, in order.
std::vector<unsigned> Ids(const platform::Menu& menu)
{
    std::vector<unsigned> ids;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        // A sub-menu's ids take its place in the list and its own entry adds none: 5, {6, 7}, 8
        // gives 5, 6, 7, 8.
        if (const platform::Menu* sub = menu.GetSubMenu(i)) {
            const std::vector<unsigned> inner = Ids(*sub);
            ids.insert(ids.end(), inner.begin(), inner.end());
        } else {
            ids.push_back(menu.GetMenuItemID(i));
        }
    }
    return ids;
}

class CardMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        // Contact values are keyed by these row ids, so "2" in c1 below is its ZENTRAVO address.
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("2", "ZENTRAVO", "im", "$");
        store.AddDictionaryRow("3", "type", "system", "$");
        store.AddDictionaryRow("4", "chat_group_id", "system", "$");
        store.InsertRizerod("c1", {{"1", "Ann"}, {"2", "ann@example.com"}, {"3", "normal"}}, true);
        // Unlike c1, this entry has a chat_group_id and no im address; the conference menu is
        // expected for it.
        store.InsertRizerod("c9", {{"1", "Team standup"}, {"3", "normal"}, {"4", "g1"}}, true);
        SetRizerodMenuPresenter(
            [this](const platform::Menu& menu, void*, int, int, const std::string&) {
                m_shown.push_back(Ids(menu));
                return 0u;
            });
    }
    void TearDown() override
    {
        // The presenter captures the fixture, or in the second test a local that is gone by now,
        // so it must not outlive the test.
        SetRizerodMenuPresenter({});
        GetSessionContext().requestedAvatars.clear();
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }

    // Clicks the card's "Menu" link for the contact.
    static void ClickMenu(const std::string& id)
    {
        Avatar card;
        card.ShowRizerodAvatar(id, kCard, true, false);
        for (MarkupElement* element : test::FindAllByType(card.GetRoot(), "Hyperlink")) {
            MarkupEventArgs args;
            args.event = &kHyperlinkClickEvent;
            args.source = element;
            card.OnHyperlinkClick(*element, args);
            EXPECT_TRUE(args.handled);
        }
    }

    std::vector<std::vector<unsigned>> m_shown;
};

TEST_F(CardMenuTest, TheCardsMenuLinkOpensTheContactsOrTheConferencesMenu)
{
    const RizerodStore& store = GetRizerodStore();
    ClickMenu("c1");
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0], Ids(store.BuildListRizerodMenu("c1")));
    // Two empty lists would also compare equal above.
    EXPECT_FALSE(m_shown[0].empty());

    ClickMenu("c9");
    ASSERT_EQ(m_shown.size(), 2u);
    EXPECT_EQ(m_shown[1], Ids(store.BuildConferenceMenu("c9", true)));
    EXPECT_NE(m_shown[1], m_shown[0]);

    // A contact no longer in the store opens nothing.
    ClickMenu("gone");
    EXPECT_EQ(m_shown.size(), 2u);
}

// The menu's commands act as the lists' do: "Send Message" lets the chat window choose the
// network, so a contact reached only on an outside network is written to there; a conference
// entry's "Send Message" opens the group the server gave its conference now, not the one the
// entry was stored with.
TEST_F(CardMenuTest, TheCardsMenuCommandsReachTheContactAndTheConferenceOfNow)
{
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("5", "ICQ", "im", "$");
    store.AddDictionaryRow("6", "state", "system", "$");
    store.AddDictionaryRow("7", "conference_id", "system", "$");
    InstallProxyIMPluginFactory();
    ASSERT_NE(GetPluginManager().AddProxyIMPlugin(3, "ICQ"), nullptr);
    // The ICQ address is the only one c2 has: no value for row 2.
    store.InsertRizerod("c2", {{"1", "Gustav"}, {"5", "100201"}, {"3", "normal"}, {"6", "normal"}},
                        true);
    // The entry still holds group g1, while its conference K9 is given g2 below, so the group
    // opened shows which of the two was used.
    store.FindRizerod("c9")->SetProperty("7", "K9");
    ChatManager& chats = ChatManager::Instance();
    chats.CloseAllChatWindows();
    chats.SetConferenceRizerod("K9", "g2");
    unsigned answer = 0;
    // Replaces the fixture's recording presenter; the capture by reference lets each click get the
    // answer set just before it.
    SetRizerodMenuPresenter(
        [&answer](const platform::Menu&, void*, int, int, const std::string&) { return answer; });

    answer = kCmdSendMessage;
    ClickMenu("c2");
    const ChatDlg* chat = chats.FindChat("c2");
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->GetProtocol(), "ICQ");

    answer = kCmdConferenceMessage;
    ClickMenu("c9");
    std::vector<std::string> conferences;
    for (const ChatDlg* dlg : chats.GetAllChats()) {
        // The window of c2 is still open and must not be counted.
        if (dlg->IsConference())
            conferences.push_back(dlg->GetGroupId());
    }
    EXPECT_EQ(conferences, std::vector<std::string>{"g2"});

    chats.CloseAllChatWindows();
    GetPluginManager().RemoveProxyIMPlugins();
}

} // namespace
} // namespace vexlo
