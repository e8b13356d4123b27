/*
 * Tests what a chat's commands, card clicks, menus, saving and file drops do, and what the
 * operator is told when they cannot be carried out. One scripted object plays both the window side
 * and the conference dialogs: a test sets the answers a person would give, triggers a command on a
 * chat it opened, then reads back the recorded menus, calls and message boxes. The chat manager,
 * contact store and rights are reached through global functions, so a step's changes carry over to
 * the next step unless it undoes them. Tests that need the link first sign in against a test
 * server, after which the contacts, rights and box presenter are put back, and then look at the
 * lines the server received.
 */
#include "tests/conversations/chat_fixture.h"

#include "contacts/rizerod_dialogs.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_menus.h"
#include "conversations/chat_commands.h"
#include "conversations/conference.h"
#include "core/host_services.h"
#include "core/host_window.h"
#include "core/plugin_host.h"
#include "core/plugin_manager.h"
#include "core/protocol_services.h"
#include "core/service_registry.h"
#include "core/url_opener.h"
#include "imgateway/proxy_im_protocol_plugin.h"
#include "platform/text/text.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/commands.h"
#include "telephony/phone_host_services.h"
#include "telephony/phone_manager.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// What a saved chat page begins with.
const std::string kUtf8Mark = "\xEF\xBB\xBF";

// The windows' side as the tests script it: menus answer a chosen command and are kept,
// the members dialog picks contacts, the rename dialog answers a title.
class ScriptedHost final : public ChatCommandHost, public ConferenceDialogs
{
public:
    // Notes the chat before answering. A test can clear the list, close the chat and then prove
    // from the still empty list that nobody asked for the closed chat's window.
    QWidget* GetWindow(ChatDlg& dlg) override
    {
        windowsAsked.push_back(&dlg);
        return window;
    }
    // A fixed spot, so a menu that opens at the cursor can be recognised: the contact link test
    // expects exactly "40,50".
    void GetCursorPos(int& x, int& y) override
    {
        x = 40;
        y = 50;
    }
    // Keeps a copy of the menu before the hook runs, so a test compares against the items as they
    // were shown even when the hook changes the contact behind them. The answer is returned
    // whether or not the menu holds that command or has it enabled, which lets tests choose a grey
    // or an unknown item.
    int TrackMenu(ChatDlg&, const ChatMenu& menu) override
    {
        menus.push_back(menu);
        // Runs between showing the menu and answering it, the moment at which a chosen item and
        // the contact's data can drift apart.
        if (whileMenuOpen)
            whileMenuOpen();
        return menuAnswer;
    }
    int TrackParticipantMenu(ChatDlg& dlg, const ChatMenu& menu, const std::string& participant,
                             bool addable, bool blocked) override
    {
        participants.push_back(participant + (addable ? " addable" : "") +
                               (blocked ? " blocked" : ""));
        return TrackMenu(dlg, menu);
    }
    // The answer decides whether OnTransfer announces the request in the chat: with transferResult
    // false the chat gets no new line.
    bool TransferVisitor(ChatDlg&, const std::string& id) override
    {
        calls.push_back("transfer " + id);
        return transferResult;
    }
    bool StopVisitorChat(ChatDlg&, const std::string& id) override
    {
        calls.push_back("stop " + id);
        return true;
    }
    void ShowVisitorDetails(ChatDlg&, const std::string& id) override
    {
        calls.push_back("details " + id);
    }
    void ShowVisitorHistory(ChatDlg&, const std::string& id) override
    {
        calls.push_back("visitor history " + id);
    }
    void ShowRizerodHistory(ChatDlg&, const std::string& id) override
    {
        calls.push_back("history " + id);
    }
    void ShowChatLink(ChatDlg& dlg, const std::string& session) override
    {
        // The session goes into calls and the chat into linkOwners, because the session text alone
        // would not show whether the answer reached the right window.
        calls.push_back("link " + session);
        linkOwners.push_back(&dlg);
    }
    // Empty unless a test sets it, and an empty page counts as nothing to save.
    std::string GetPageHtml(ChatDlg&) override { return page; }
    std::string ChooseSaveFile(ChatDlg&) override
    {
        // The hook runs before the path is handed back, so the caller gets a path while its chat
        // may already be closed.
        if (whileChoosing)
            whileChoosing();
        return savePath;
    }
    void CopyOrSelectAll(ChatDlg&, bool selectAll) override
    {
        calls.push_back(selectAll ? "select all" : "copy");
    }
    // An empty response stands for a cancelled dialog and leaves the input as it was.
    std::string ChooseCannedResponse(ChatDlg&, const std::string& visitorId) override
    {
        calls.push_back("responses " + visitorId);
        return response;
    }
    std::string ChoosePredefinedUrl(ChatDlg&) override
    {
        calls.push_back("links");
        return link;
    }

    // Records the choice as it was offered, before the scripted members are written into it. A
    // refusal returns without touching the choice, and the title is replaced only when a test has
    // set newTitle.
    bool ChooseMembers(MembersChoice& choice, QWidget*) override
    {
        choices.push_back(choice);
        if (!acceptMembers)
            return false;
        choice.members = pick;
        if (newTitle)
            choice.title = *newTitle;
        return true;
    }
    // Records the label together with the value offered, as in "rename Conference title: Stock",
    // so a test sees which name the dialog started from. An unset rename stands for a cancel and
    // leaves the value alone.
    bool AskName(const std::string& label, std::string& value, QWidget*) override
    {
        calls.push_back("rename " + label + ": " + value);
        if (!rename)
            return false;
        value = *rename;
        return true;
    }

    std::vector<ChatMenu> menus;
    std::vector<std::string> participants;
    // Zero chooses nothing: the click tests leave it so, which means a menu that opens is followed
    // by no call.
    int menuAnswer = 0;
    // What happens elsewhere while a menu is open (a colleague's change arriving).
    std::function<void()> whileMenuOpen;
    std::vector<std::string> calls;
    std::vector<ChatDlg*> linkOwners; // the chat of each link window
    bool transferResult = true;
    std::string page;
    std::string savePath;
    std::vector<MembersChoice> choices;
    bool acceptMembers = true;
    std::vector<std::string> pick;
    std::optional<std::string> newTitle;
    std::optional<std::string> rename;
    std::string response;
    std::string link;
    // The chats a window was asked of, and what happens while the save dialog is open.
    std::vector<ChatDlg*> windowsAsked;
    QWidget* window = nullptr; // what GetWindow answers
    std::function<void()> whileChoosing;
};

// A file sender that records what it was asked to send.
class RecordingSender final : public ChatFileSender
{
public:
    std::string ChooseAndSendFile(ChatDlg&, const std::string& member) override
    {
        sent.push_back(member + " <- chosen");
        return chosen;
    }
    // Notes just the number of members, not who they are.
    std::string ChooseAndSendFileToMany(ChatDlg&, const std::vector<std::string>& members) override
    {
        sent.push_back(std::to_string(members.size()) + " members <- chosen");
        return chosen;
    }
    // The offer is noted before onSend runs, since onSend may close the very chat that is sending;
    // the record then still shows who was offered the file. Without a hook the offer succeeds.
    bool SendFile(ChatDlg&, const std::string& member, const std::string& path) override
    {
        sent.push_back(member + " <- " + path);
        return onSend ? onSend() : true;
    }
    std::string chosen;
    std::vector<std::string> sent;
    // Stands for what happens while the offer is made, a failure's box included.
    std::function<bool()> onSend;
};

// Puts the scripted host, a recording address opener, the contact Carol and the rights for these
// commands on top of ChatFixture. Tests that need a server call SignInToServer themselves; the
// rest run without a link.
class ChatCommandsTest : public ChatFixture
{
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        UseProfile(kOwnLogin);
        SetChatCommandHost(&m_host);
        SetConferenceDialogs(&m_host);
        RizerodStore& store = GetRizerodStore();
        Property field;
        // The field is added only if the dictionary lacks it. Carol's values below name it, so it
        // has to exist before she is stored.
        if (!store.FindPropertyByName(&field, "email"))
            store.AddDictionaryRow("20", "email", "mail", "$");
        // Carol is the contact with an e-mail address. Bob, c2, is the counterexample: "Send
        // E-mail" is expected to be disabled for him and enabled for her.
        if (!store.HasRizerod("c3"))
            store.StoreNewRizerod("c3",
                                  Values({{"name", "Carol"},
                                          {"ZENTRAVO", "carol@example.com"},
                                          {"email", "carol@example.com"}}),
                                  true);
        for (const char* right :
             {"APPLICATION_OBJ_CREATE_CONFERENCE", "APPLICATION_OBJ_SEND_FILE",
              "APPLICATION_OBJ_CHAT_LINK", "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS",
              "APPLICATION_OBJ_KICK_VISITOR"})
            GetRightsManager().SetRight(right, "1");
        m_opened.clear();
        // Addresses are recorded and reported as opened, so no test starts a browser or mail
        // program. The opener that was installed before is kept for TearDown.
        m_previousOpener = SetUrlOpener([this](const std::string& address) {
            m_opened.push_back(address);
            return true;
        });
    }

    // Takes out what the test put in before the base teardown runs. The opener refers to this
    // fixture, and a RecordingSender is a local of the test body and already gone by now, so
    // neither may stay registered.
    void TearDown() override
    {
        SetUrlOpener(m_previousOpener);
        SetChatFileSender(nullptr);
        SetConferenceDialogs(nullptr);
        SetChatCommandHost(nullptr);
        ChatFixture::TearDown();
    }

    // Sets the status, 5 for online and 6 for offline, and the offline flag together so that the
    // two agree. The network is named twice, in the record and as the argument, and both must be
    // the network the chat uses.
    static void SetOnline(const std::string& id, bool online)
    {
        Uin uin;
        uin.network = "ZENTRAVO";
        uin.status = online ? 5 : 6;
        uin.offline = !online;
        GetRizerodStore().SetRizerodUin(id, "ZENTRAVO", uin);
    }

    // Contacts k0.. with server user ids u0@example.com.., as many as asked for.
    static std::vector<std::string> MakeColleagues(int count)
    {
        std::vector<std::string> ids;
        RizerodStore& store = GetRizerodStore();
        for (int i = 0; i < count; ++i) {
            const std::string id = "k" + std::to_string(i);
            if (!store.HasRizerod(id))
                store.StoreNewRizerod(
                    id,
                    Values({{"name", "Colleague " + std::to_string(i)},
                            {"ZENTRAVO", "u" + std::to_string(i) + "@example.com"}}),
                    true);
            ids.push_back(id);
        }
        return ids;
    }

    // Signs in against a test server with the rules given, with the fixture's contacts
    // and rights back in place.
    void SignInToServer(const std::function<void(testserver::TestServer&)>& rules = {})
    {
        // The login rule goes in first, then the rules of the test, so a test gives only the
        // answers it is about.
        StartServer([&](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            if (rules)
                rules(server);
        });
        UseProfile(kOwnLogin);
        ASSERT_TRUE(SignIn());
        platform::PumpMessages();
        // Signing in replaces what SetUp prepared, so the contacts, the box presenter and the
        // rights are set again, and only after the sign-in has succeeded and its messages have
        // been handled. Done earlier, they would be lost.
        LoadContacts();
        SetMessageBoxPresenter(&m_answers);
        // This list is not the one in SetUp: it adds the private and business chat rights and does
        // not name the rights to edit private contacts or to stop a visitor's chat.
        for (const char* right : {"APPLICATION_OBJ_PRIVATE_CHAT", "APPLICATION_OBJ_BUSINESS_CHAT",
                                  "APPLICATION_OBJ_CREATE_CONFERENCE", "APPLICATION_OBJ_SEND_FILE",
                                  "APPLICATION_OBJ_CHAT_LINK"})
            GetRightsManager().SetRight(right, "1");
    }

    // Compares the whole first field, not a prefix: "VAZO0073C^1024" is cut at the first "^" to
    // "VAZO0073C". A line without "^" is compared in full, because find then returns npos and
    // substr takes everything.
    std::vector<std::string> Received(const std::string& code) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_server->GetReceivedLines())
            if (line.substr(0, line.find('^')) == code)
                lines.push_back(line);
        return lines;
    }

    ScriptedHost m_host;
    std::vector<std::string> m_opened;
    UrlOpener m_previousOpener;
};

// The kinds OpenChat can make. PrivateContact and OtherNetwork are the chat with c2 as well,
// changed after opening by making it private or by giving it another network.
enum class Kind { Contact, PrivateContact, OtherNetwork, Visitor, Conference };

// Opens the chat without signing in. The members argument counts for a conference only, where it
// adds m0, m1 and so on; the other kinds ignore it. For Visitor the test must have added v1
// beforehand.
ChatDlg* OpenChat(Kind kind, int members = 0)
{
    ChatManager& chats = ChatManager::Instance();
    ChatDlg* dlg = nullptr;
    switch (kind) {
    case Kind::Contact:
    case Kind::PrivateContact:
    case Kind::OtherNetwork:
        dlg = chats.OpenRizerodChat("c2", "ZENTRAVO", false);
        // The group is set by hand. Bob's differs from the visitor's 1024, so an answer naming
        // 1024 can be told to belong to the visitor's chat.
        dlg->SetGroupId("1025");
        if (kind == Kind::PrivateContact)
            dlg->SetPrivateChat();
        if (kind == Kind::OtherNetwork)
            dlg->SetProtocolName("ICQ");
        break;
    case Kind::Visitor:
        dlg = chats.OpenVisitorChat("v1", true);
        dlg->SetGroupId("1024");
        break;
    case Kind::Conference:
        dlg = chats.OpenConferenceChat("2000", false);
        for (int i = 0; i < members; ++i)
            dlg->AddMember("m" + std::to_string(i), false, false, false);
        break;
    }
    return dlg;
}

// --- the chat frame's menu: enable and check rules ---------------------------------------

struct StateCase
{
    const char* name;
    Kind kind;
    int members;         // conference members
    const char* without; // a right taken away; null: none
    int command;
    bool enabled;
    bool checked;
};

// GoogleTest finds this through the type's namespace and prints the row's name when a test fails.
// The names hold spaces, so they can be printed here but could not serve as test names.
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChatCommandStateTest : public ChatCommandsTest,
                             public ::testing::WithParamInterface<StateCase>
{
};

// Checks one row of the table twice: by the state the menu shows, and by running the command,
// whose result must equal the enabled flag. A command greyed in the menu but still runnable from
// elsewhere would fail here.
TEST_P(ChatCommandStateTest, MenuCommandFollowsChatKindAndRights)
{
    const StateCase& c = GetParam();
    AddVisitor("v1", "Anna");
    // The right is taken away before the chat is opened, so the chat never sees it granted.
    if (c.without)
        GetRightsManager().SetRight(c.without, "0");
    ChatDlg* dlg = OpenChat(c.kind, c.members);
    ASSERT_NE(dlg, nullptr);
    const ChatCommandState state = GetChatCommandState(dlg, c.command);
    EXPECT_EQ(state.enabled, c.enabled);
    EXPECT_EQ(state.checked, c.checked);
    EXPECT_EQ(RunChatCommand(*dlg, c.command), c.enabled) << "a disabled command does not run";
}

// Many rows are pairs that differ in one thing, such as 119 members against 120, or the same chat
// with and without a right. Enabled and checked are independent: without its right the business
// chat item is disabled yet still checked, because the chat is still in that mode.
INSTANTIATE_TEST_SUITE_P(
    Menu244, ChatCommandStateTest,
    ::testing::Values(
        StateCase{"add people in a contact chat", Kind::Contact, 0, nullptr, kChatCmdAddPeople,
                  true, false},
        StateCase{"add people needs the conference right", Kind::Contact, 0,
                  "APPLICATION_OBJ_CREATE_CONFERENCE", kChatCmdAddPeople, false, false},
        StateCase{"a visitor chat invites without the right", Kind::Visitor, 0,
                  "APPLICATION_OBJ_CREATE_CONFERENCE", kChatCmdAddPeople, true, false},
        StateCase{"add people only on the own network", Kind::OtherNetwork, 0, nullptr,
                  kChatCmdAddPeople, false, false},
        StateCase{"119 members may grow", Kind::Conference, 119, nullptr, kChatCmdAddPeople, true,
                  false},
        StateCase{"120 members are the most", Kind::Conference, 120, nullptr, kChatCmdAddPeople,
                  false, false},
        StateCase{"send document waits for the file transfer", Kind::Contact, 0, nullptr,
                  kChatCmdSendDocument, false, false},
        StateCase{"e-mail needs the member's address", Kind::Contact, 0, nullptr, kChatCmdSendEmail,
                  false, false},
        StateCase{"a visitor's profile", Kind::Visitor, 0, nullptr, kChatCmdViewProfile, true,
                  false},
        StateCase{"a contact's details come later", Kind::Contact, 0, nullptr, kChatCmdViewProfile,
                  false, false},
        StateCase{"a visitor's history", Kind::Visitor, 0, nullptr, kChatCmdTranscript, true,
                  false},
        StateCase{"a contact's history", Kind::Contact, 0, nullptr, kChatCmdTranscript, true,
                  false},
        StateCase{"business chat is checked in a business chat", Kind::Contact, 0, nullptr,
                  kChatCmdBusinessChat, true, true},
        StateCase{"private chat unchecked in a business chat", Kind::Contact, 0, nullptr,
                  kChatCmdPrivateChat, true, false},
        StateCase{"private chat is checked in a private chat", Kind::PrivateContact, 0, nullptr,
                  kChatCmdPrivateChat, true, true},
        StateCase{"business chat unchecked in a private chat", Kind::PrivateContact, 0, nullptr,
                  kChatCmdBusinessChat, true, false},
        StateCase{"no private chat with a visitor", Kind::Visitor, 0, nullptr, kChatCmdPrivateChat,
                  false, false},
        StateCase{"a visitor chat is a business chat", Kind::Visitor, 0, nullptr,
                  kChatCmdBusinessChat, true, true},
        StateCase{"private chat needs its right", Kind::Contact, 0, "APPLICATION_OBJ_PRIVATE_CHAT",
                  kChatCmdPrivateChat, false, false},
        StateCase{"business chat needs its right", Kind::Contact, 0,
                  "APPLICATION_OBJ_BUSINESS_CHAT", kChatCmdBusinessChat, false, true},
        StateCase{"chat link with a group", Kind::Visitor, 0, nullptr, kChatCmdLink, true, false},
        StateCase{"chat link needs its right", Kind::Visitor, 0, "APPLICATION_OBJ_CHAT_LINK",
                  kChatCmdLink, false, false},
        StateCase{"a conference's chat link", Kind::Conference, 0, nullptr, kChatCmdLink, true,
                  false},
        StateCase{"select all always", Kind::Conference, 3, nullptr, kChatCmdSelectAll, true,
                  false}));

// A null chat is a valid argument and gives a disabled state, for the time when no chat is open.
TEST_F(ChatCommandsTest, NoCurrentChatDisablesEverything)
{
    for (int command :
         {kChatCmdSend, kChatCmdAddPeople, kChatCmdBusinessChat, kChatCmdCopy, kChatCmdLink})
        EXPECT_FALSE(GetChatCommandState(nullptr, command).enabled) << command;
}

// Sending a document needs three things at once: a registered file sender, a member who is online
// and the right. The sender is there from the start and the other two are changed one at a time;
// the state table covers the missing sender.
TEST_F(ChatCommandsTest, SendDocumentAndEmailFollowTheMember)
{
    RecordingSender sender;
    SetChatFileSender(&sender);
    ChatDlg* bob = OpenChat(Kind::Contact);
    SetOnline("c2", false);
    EXPECT_FALSE(GetChatCommandState(bob, kChatCmdSendDocument).enabled) << "Bob is offline";
    SetOnline("c2", true);
    EXPECT_TRUE(GetChatCommandState(bob, kChatCmdSendDocument).enabled);
    GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "0");
    EXPECT_FALSE(GetChatCommandState(bob, kChatCmdSendDocument).enabled);

    // Carol has an address, so the command hands "mailto:" and her address to the opener that
    // SetUp installed.
    ChatDlg* carol = ChatManager::Instance().OpenRizerodChat("c3", "ZENTRAVO", false);
    ASSERT_TRUE(GetChatCommandState(carol, kChatCmdSendEmail).enabled);
    EXPECT_TRUE(RunChatCommand(*carol, kChatCmdSendEmail));
    EXPECT_EQ(m_opened, std::vector<std::string>{"mailto:carol@example.com"});
}

// --- the card's clicks ---------------------------------------------------------------------

struct ClickCase
{
    const char* name;
    Kind kind;
    // True for a button of the card and false for a link; it is passed on as the first argument of
    // OnMarkupClick.
    bool button;
    const char* target;
    int menu;         // the menu shown; 0: none
    const char* call; // what the windows' side was asked; null: nothing
    bool members;     // the members dialog opened
};

void PrintTo(const ClickCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChatClickTest : public ChatCommandsTest, public ::testing::WithParamInterface<ClickCase>
{
};

// A click may show a menu, ask the window side for something or open the members dialog. All three
// records are checked for each row, so a click that does its work and something else besides fails
// too.
TEST_P(ChatClickTest, ClickReachesItsOperation)
{
    const ClickCase& c = GetParam();
    AddVisitor("v1", "Anna");
    ChatDlg* dlg = OpenChat(c.kind, 2);
    ASSERT_TRUE(dlg->OnMarkupClick(c.button, c.target));
    // Has to stop the test on a mismatch, because the next check reads the first menu.
    ASSERT_EQ(m_host.menus.size(), c.menu ? 1u : 0u);
    if (c.menu) {
        EXPECT_EQ(m_host.menus[0].menuId, c.menu);
    }
    const std::vector<std::string> calls =
        c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{};
    EXPECT_EQ(m_host.calls, calls);
    EXPECT_EQ(m_host.choices.size(), c.members ? 1u : 0u);
}

// The same target can lead to different places. "ConferenceMenu" shows a menu in a conference but
// goes straight to the members dialog in a contact chat. "History" asks for the visitor's history
// of v1, for the contact history of c2, or in a conference for that of m0, its first member.
INSTANTIATE_TEST_SUITE_P(
    Card, ChatClickTest,
    ::testing::Values(
        ClickCase{"privacy link", Kind::Contact, false, "TogglePrivate", kChatPrivacyMenuId,
                  nullptr, false},
        ClickCase{"conference button of a conference", Kind::Conference, true, "ConferenceMenu",
                  kChatConferenceMenuId, nullptr, false},
        ClickCase{"conference button of a contact chat", Kind::Contact, true, "ConferenceMenu", 0,
                  nullptr, true},
        ClickCase{"more button", Kind::Contact, true, "More", kChatMoreMenuId, nullptr, false},
        ClickCase{"transfer a visitor", Kind::Visitor, true, "Transfer", 0, "transfer v1", false},
        ClickCase{"stop a visitor's chat", Kind::Visitor, true, "StopChat", 0, "stop v1", false},
        ClickCase{"a visitor's profile", Kind::Visitor, true, "ViewProfile", 0, "details v1",
                  false},
        ClickCase{"a visitor's history", Kind::Visitor, true, "History", 0, "visitor history v1",
                  false},
        ClickCase{"a contact's history", Kind::Contact, true, "History", 0, "history c2", false},
        ClickCase{"a conference's history is its first member's", Kind::Conference, true, "History",
                  0, "history m0", false}));

// The visitor link shows the visitors store's menu at the cursor, over the chat's window.
TEST_F(ChatCommandsTest, VisitorLinkShowsTheVisitorsMenuAtTheCursor)
{
    // Static so that the lambda below can reach it without capturing anything. A static keeps its
    // content when the test is repeated in one process, hence the clear.
    static std::vector<unsigned> shown;
    shown.clear();
    VisitorWindows windows;
    windows.trackMenu = [](const platform::Menu& menu, QWidget*, int, int) -> unsigned {
        for (int at = 0; at < menu.GetMenuItemCount(); ++at)
            shown.push_back(menu.GetMenuItemID(at));
        return 0;
    };
    // The visitor windows are global, so the earlier ones are saved here and put back before the
    // checks; a failing check then cannot leave the recording ones installed.
    const VisitorWindows saved = GetVisitorWindows();
    SetVisitorWindows(windows);
    AddVisitor("v1", "Anna");
    ChatDlg* dlg = OpenChat(Kind::Visitor, 2);
    EXPECT_TRUE(dlg->OnMarkupClick(false, "VisitorMenu:v1"));
    EXPECT_TRUE(dlg->OnMarkupClick(false, "VisitorMenu:gone")) << "an unknown visitor: no menu";
    SetVisitorWindows(saved);
    // The menu came through the visitors' own window functions, not through the chat's host, so
    // the host has recorded none.
    EXPECT_TRUE(m_host.menus.empty());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), kVisitorMenuViewProfile);
}

// The result says whether the chat handled the target. Unknown targets give false, so the caller
// can go on with them, while a known prefix with an empty id is handled and does nothing.
TEST_F(ChatCommandsTest, OtherClicksAreNotTheWindows)
{
    ChatDlg* dlg = OpenChat(Kind::Contact);
    EXPECT_FALSE(dlg->OnMarkupClick(true, "Personalize"));
    EXPECT_FALSE(dlg->OnMarkupClick(false, "somewhere"));
    EXPECT_TRUE(dlg->OnMarkupClick(false, "VisitorMenu:")) << "an empty id does nothing";
    EXPECT_TRUE(m_host.menus.empty());
}

TEST_F(ChatCommandsTest, ContactLinkShowsTheContactsMenuAtTheCursor)
{
    std::vector<std::string> shown;
    // The presenter holds a reference to the local list, so it is removed again below before the
    // list goes out of scope. It answers 0, which chooses nothing.
    SetRizerodMenuPresenter([&](const platform::Menu&, void*, int x, int y, const std::string&) {
        shown.push_back(std::to_string(x) + "," + std::to_string(y));
        return 0u;
    });
    ChatDlg* dlg = OpenChat(Kind::Contact);
    EXPECT_TRUE(dlg->OnMarkupClick(false, "RizerodMenu:c2"));
    EXPECT_TRUE(dlg->OnMarkupClick(false, "RizerodMenu:unknown"));
    SetRizerodMenuPresenter(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"40,50"}) << "only a contact the store holds";
}

TEST_F(ChatCommandsTest, LinkTargetsOpenOutside)
{
    ChatDlg* dlg = OpenChat(Kind::Contact);
    EXPECT_TRUE(dlg->OnMarkupClick(false, "link:www.example.com%2Fa%3Fb%3D1%26amp%3Bc%3D2"));
    EXPECT_TRUE(dlg->OnMarkupClick(false, "link:https%3A%2F%2Fshop.example.com%2F"));
    EXPECT_EQ(m_opened, (std::vector<std::string>{"http://www.example.com/a?b=1&c=2",
                                                  "https://shop.example.com/"}));
}

TEST_F(ChatCommandsTest, CrmButtonOpensTheAccountsAddressOnlyWhenEnabled)
{
    struct Case
    {
        const char* enabled;
        const char* url;
        std::vector<std::string> opened;
    };
    // Only the exact value "1" switches the button on; "true" does not. A space inside the address
    // is dropped, so "q=a b" is opened as "q=ab", and an empty address opens nothing.
    const Case cases[] = {
        {"1", "https://crm.example.com/find?q=a b", {"https://crm.example.com/find?q=ab"}},
        {"true", "https://crm.example.com/", {}},
        {"0", "https://crm.example.com/", {}},
        {"1", "", {}},
    };
    AddVisitor("v1", "Anna");
    ChatDlg* anna = OpenChat(Kind::Visitor);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.enabled) + " " + c.url);
        m_opened.clear();
        // The account's properties belong to the session, not to the fixture, so they are erased
        // again at the end of the test.
        GetSessionContext().accountProperties["integration.crm.enabled"] = c.enabled;
        GetSessionContext().accountProperties["integration.crm.url"] = c.url;
        EXPECT_TRUE(anna->OnMarkupClick(true, "CRM"));
        EXPECT_EQ(m_opened, c.opened);
    }
    GetSessionContext().accountProperties.erase("integration.crm.enabled");
    GetSessionContext().accountProperties.erase("integration.crm.url");
}

// The card's links, the CRM button and "Send E-mail" open an address the operator asked
// for: when it cannot be opened (a scheme that is never handed on, or the desktop does not
// take it), a box names the address and says why, instead of nothing happening.
TEST_F(ChatCommandsTest, AnAddressThatCannotBeOpenedIsTold)
{
    struct Case
    {
        const char* name;
        const char* crmUrl;
        bool button;
        const char* click;
        bool desktopTakes;
        const char* address; // as the box names it
        std::uint32_t reason;
    };
    const Case cases[] = {
        {"CardLinkOfAnotherScheme", "", false, "link:file%3A%2F%2F%2Fetc%2Fpasswd", true,
         "file:///etc/passwd", 61523},
        {"CardLinkTheDesktopRefuses", "", false, "link:https%3A%2F%2Fshop.example.com%2F", false,
         "https://shop.example.com/", 61525},
        {"CrmAddressWithoutScheme", "crm.example.com/find", true, "CRM", true,
         "crm.example.com/find", 61523},
        {"CrmAddressTheDesktopRefuses", "https://crm.example.com/", true, "CRM", false,
         "https://crm.example.com/", 61525},
    };
    AddVisitor("v1", "Anna");
    ChatDlg* anna = OpenChat(Kind::Visitor);
    GetSessionContext().accountProperties["integration.crm.enabled"] = "1";
    bool desktopTakes = true;
    // Reads desktopTakes by reference, so each row changes the desktop's answer without installing
    // another opener.
    SetUrlOpener([&](const std::string& address) {
        m_opened.push_back(address);
        return desktopTakes;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktopTakes = c.desktopTakes;
        GetSessionContext().accountProperties["integration.crm.url"] = c.crmUrl;
        m_answers.texts.clear();
        EXPECT_TRUE(anna->OnMarkupClick(c.button, c.click));
        // The expected text is put together from the same resources as the real one: an outer
        // message filled with a sentence naming the address and with the reason. The address is
        // isolated so that its characters cannot disturb the text around it.
        EXPECT_EQ(m_answers.texts, std::vector<std::string>{FormatResString2(
                                       61521, FormatResString(61011, IsolateText(c.address)),
                                       LoadResString(c.reason))});
    }
    GetSessionContext().accountProperties.erase("integration.crm.enabled");
    GetSessionContext().accountProperties.erase("integration.crm.url");

    // "Send E-mail" without a mail program the desktop hands it to.
    desktopTakes = false;
    m_answers.texts.clear();
    ChatDlg* carol = ChatManager::Instance().OpenRizerodChat("c3", "ZENTRAVO", false);
    EXPECT_TRUE(RunChatCommand(*carol, kChatCmdSendEmail));
    EXPECT_EQ(m_answers.texts,
              std::vector<std::string>{FormatResString2(
                  61521, FormatResString(61011, IsolateText("mailto:carol@example.com")),
                  LoadResString(61525))});
}

// Commands that only the server carries out, given while the link is down: the operator is
// told that nothing happened, instead of the choice (colleagues, mode, link) going unsaid.
TEST_F(ChatCommandsTest, ACommandTheServerCannotGetIsTold)
{
    struct Case
    {
        const char* name;
        Kind kind;
        int members;
        std::function<void(ChatDlg&)> act;
        std::uint32_t told;
    };
    // The commands differ, but in each the choice has been made and the server would have to carry
    // it out. The number at the end of a row is the message the operator must see.
    const Case cases[] = {
        {"PrivateChat", Kind::Contact, 0,
         [](ChatDlg& dlg) { EXPECT_TRUE(RunChatCommand(dlg, kChatCmdPrivateChat)); }, 61552},
        {"BusinessChat", Kind::PrivateContact, 0,
         [this](ChatDlg& dlg) {
             // Leaving a private chat asks a question first, so this row answers yes and then puts
             // the usual answer back for the rows after it.
             m_answers.answer = IDYES;
             EXPECT_TRUE(RunChatCommand(dlg, kChatCmdBusinessChat));
             m_answers.answer = IDOK;
         },
         61552},
        {"ChatLink", Kind::Visitor, 0,
         [](ChatDlg& dlg) { EXPECT_TRUE(RunChatCommand(dlg, kChatCmdLink)); }, 61553},
        {"JoinSupervisedChat", Kind::Visitor, 0,
         [](ChatDlg& dlg) { EXPECT_TRUE(dlg.OnMarkupClick(true, "ConferenceMenu")); }, 61554},
        {"AddPeopleToAConference", Kind::Conference, 1,
         [](ChatDlg& dlg) { EXPECT_TRUE(RunChatCommand(dlg, kChatCmdAddPeople)); }, 61551},
        {"StartAConference", Kind::Contact, 0, [](ChatDlg& dlg) { dlg.OnStartConference(); },
         61551},
    };
    ResourceRef<Visitor> anna = AddVisitor("v1", "Anna");
    // Without a picked member the members dialog would give nobody to invite, and the conference
    // rows would not get as far as the missing link.
    m_host.pick = {"c3"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Monitoring makes the conference button join the supervised chat instead of inviting
        // people. It is set anew for each row because all visitor rows share this one visitor.
        anna->monitoring = std::string_view(c.name) == "JoinSupervisedChat";
        ChatDlg* dlg = OpenChat(c.kind, c.members);
        // Remembered before the command runs, so the check below holds for chats that start out
        // private as well as for business chats.
        const bool wasPrivate = dlg->IsPrivate();
        m_answers.texts.clear();
        c.act(*dlg);
        ASSERT_FALSE(m_answers.texts.empty());
        // The last box counts, not the first, as a command may have asked its question in a box
        // before.
        EXPECT_EQ(m_answers.texts.back(), LoadResString(c.told));
        EXPECT_EQ(dlg->IsPrivate(), wasPrivate) << "the mode stays as the server has it";
    }
    // A request that could not be sent must not stay behind as one still waiting for an answer.
    EXPECT_EQ(ChatManager::Instance().GetConferenceRequestCount(), 0u);
}

// A picked response replaces the whole input, draft included, while a cancelled dialog changes
// nothing. The dialog is told the visitor's id in both cases.
TEST_F(ChatCommandsTest, ResponsesButtonPutsThePickedResponseInTheInput)
{
    AddVisitor("v1", "Anna");
    ChatDlg* anna = OpenChat(Kind::Visitor);
    auto* view = ViewOf(anna);
    view->input = "draft";
    // Cancelled: the draft stays.
    EXPECT_TRUE(anna->OnMarkupClick(true, "KnowledgeBase"));
    EXPECT_EQ(view->input, "draft");
    m_host.response = "Hello Anna";
    EXPECT_TRUE(anna->OnMarkupClick(true, "KnowledgeBase"));
    EXPECT_EQ(view->input, "Hello Anna");
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"responses v1", "responses v1"}));
}

// The placeholder stays in the input as stored, so the operator sees "{!Visitor_ID}" before
// sending. Here too the picked address replaces the draft and an empty pick leaves it.
TEST_F(ChatCommandsTest, SendLinkPutsThePickedAddressInTheInputAsStored)
{
    AddVisitor("v1", "Anna");
    ChatDlg* anna = OpenChat(Kind::Visitor);
    auto* view = ViewOf(anna);
    view->input = "draft";
    m_host.menuAnswer = kChatCmdSendLink;
    anna->OnMoreMenu();
    EXPECT_EQ(view->input, "draft") << "nothing picked";
    m_host.link = "https://shop.example.com/help?v={!Visitor_ID}";
    anna->OnMoreMenu();
    EXPECT_EQ(view->input, "https://shop.example.com/help?v={!Visitor_ID}");
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"links", "links"}));
}

TEST_F(ChatCommandsTest, TransferOfAContactIsRefusedAndOfAVisitorAnnounced)
{
    AddVisitor("v1", "Anna");
    ChatDlg* bob = OpenChat(Kind::Contact);
    bob->OnTransfer();
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_EQ(
        m_answers.texts[0],
        "You cannot transfer operator.\nThis function works only for visitors on your website.");
    // The contact was refused before the window side was asked, so no transfer window could have
    // appeared.
    EXPECT_TRUE(m_host.calls.empty());

    ChatDlg* anna = OpenChat(Kind::Visitor);
    anna->OnTransfer();
    EXPECT_EQ(ViewOf(anna)->Texts().back(), "Transfer request has been sent.");
    m_host.transferResult = false;
    // The count is taken after the successful transfer, so an equal count below means the failed
    // one added nothing.
    const std::size_t lines = ViewOf(anna)->lines.size();
    anna->OnTransfer();
    EXPECT_EQ(ViewOf(anna)->lines.size(), lines) << "a transfer not sent adds no line";
}

// A tab index of -1 means the chat has no tab. The first assertion makes sure there was a tab to
// close, and stopping a contact's chat does not involve the visitors' side.
TEST_F(ChatCommandsTest, StopChatOfAContactClosesTheTab)
{
    ChatDlg* bob = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO", true);
    ASSERT_GE(bob->GetTabIndex(), 0);
    bob->OnStopChat();
    EXPECT_EQ(bob->GetTabIndex(), -1);
    EXPECT_TRUE(m_host.calls.empty());
}

TEST_F(ChatCommandsTest, AddPeopleOnAnotherNetworkNamesTheProduct)
{
    ChatDlg* dlg = OpenChat(Kind::OtherNetwork);
    dlg->OnStartConference();
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_NE(m_answers.texts[0].find("Conference functionality works just for"),
              std::string::npos);
    // The network is checked before the members dialog opens, so the operator does not pick people
    // in vain.
    EXPECT_TRUE(m_host.choices.empty());
}

TEST_F(ChatCommandsTest, MissingRightIsToldAndNothingStarts)
{
    GetRightsManager().SetRight("APPLICATION_OBJ_CREATE_CONFERENCE", "0");
    OpenChat(Kind::Contact)->OnStartConference();
    EXPECT_EQ(
        m_answers.texts,
        std::vector<std::string>{"You don't have sufficient permision to perform this operation."});
    EXPECT_TRUE(m_host.choices.empty());
}

// --- the card's menus ----------------------------------------------------------------------

std::vector<int> Commands(const ChatMenu& menu)
{
    // Separators are kept in the list, as command 0, so the comparisons cover the grouping of a
    // menu and not just its commands.
    std::vector<int> commands;
    for (const ChatMenuItem& item : menu.items)
        commands.push_back(item.command);
    return commands;
}

// A command that the menu does not hold gives false as well. A false result alone therefore does
// not show that the item is there but grey; the tests that care compare the list from Commands
// too.
bool IsEnabled(const ChatMenu& menu, int command)
{
    for (const ChatMenuItem& item : menu.items)
        if (item.command == command)
            return item.enabled;
    return false;
}

// A chat that ended (the visitor left, the last member of a conference went) takes nobody in
// and is transferred to nobody: the menus offer Add People disabled, and the card's buttons,
// which stay on the card, say why instead of doing nothing.
TEST_F(ChatCommandsTest, AnEndedChatOffersNoAddPeopleAndItsButtonsSayWhy)
{
    AddVisitor("v1", "Anna");
    ChatDlg* anna = OpenChat(Kind::Visitor);
    ChatDlg* team = OpenChat(Kind::Conference, 2);
    // Makes sure the command was enabled while both chats were running; otherwise the disabled
    // state after the end would prove nothing.
    for (ChatDlg* dlg : {anna, team})
        ASSERT_TRUE(GetChatCommandState(dlg, kChatCmdAddPeople).enabled);
    ASSERT_TRUE(IsEnabled(BuildConferenceMenu(*team), kChatCmdAddPeople));

    // The two chats end in different ways: the visitor leaves, while the conference loses m0 and
    // then m1, its last member. Both must come out the same.
    anna->OnVisitorLeft(false);
    for (const char* member : {"m0", "m1"})
        team->RemoveMember(member, false);
    for (ChatDlg* dlg : {anna, team}) {
        EXPECT_FALSE(GetChatCommandState(dlg, kChatCmdAddPeople).enabled);
        EXPECT_FALSE(RunChatCommand(*dlg, kChatCmdAddPeople));
        EXPECT_FALSE(IsEnabled(BuildConferenceMenu(*dlg), kChatCmdAddPeople));
    }
    const std::string ended = "This chat has ended: nobody can be added to it, and it cannot be "
                              "transferred. Start a new chat to go on.";
    for (const char* button : {"ConferenceMenu", "Transfer"}) {
        SCOPED_TRACE(button);
        m_answers.texts.clear();
        EXPECT_TRUE(anna->OnMarkupClick(true, button));
        EXPECT_EQ(m_answers.texts, std::vector<std::string>{ended});
    }
    EXPECT_TRUE(m_host.choices.empty()) << "no members dialog";
    EXPECT_TRUE(m_host.calls.empty()) << "no transfer window";
}

TEST_F(ChatCommandsTest, ConferenceMenuByKindAndSize)
{
    AddVisitor("v1", "Anna");
    ChatDlg* conference = OpenChat(Kind::Conference, 2);
    EXPECT_EQ(Commands(BuildConferenceMenu(*conference)),
              (std::vector<int>{kChatCmdAddPeople, kChatCmdSendDocument, kChatCmdChangeTitle,
                                kChatCmdAddToRizerods}));
    EXPECT_TRUE(IsEnabled(BuildConferenceMenu(*conference), kChatCmdAddPeople));
    // The conference already has m0 and m1, so adding m2 to m119 brings it to exactly 120 members.
    for (int i = 2; i < 120; ++i)
        conference->AddMember("m" + std::to_string(i), false, false, false);
    EXPECT_FALSE(IsEnabled(BuildConferenceMenu(*conference), kChatCmdAddPeople)) << "120 members";

    // A missing right removes the item from the menu, while the size limit above leaves it in
    // place and greys it.
    GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS", "0");
    GetRightsManager().SetRight("APPLICATION_OBJ_CREATE_CONFERENCE", "0");
    EXPECT_EQ(Commands(BuildConferenceMenu(*conference)),
              (std::vector<int>{kChatCmdSendDocument, kChatCmdChangeTitle}));

    // The conference right is still off at this point. Adding c2 makes the visitor's chat a
    // conference, which offers the title but no document.
    ChatDlg* visitor = OpenChat(Kind::Visitor);
    visitor->AddMember("c2", false, false, false);
    EXPECT_EQ(Commands(BuildConferenceMenu(*visitor)),
              (std::vector<int>{kChatCmdAddPeople, kChatCmdChangeTitle}))
        << "a visitor's conference invites without the right";
}

TEST_F(ChatCommandsTest, ConferenceMenuChangesTheTitle)
{
    // Signed in: without the link the title could not be sent, and no name is asked.
    SignInToServer();
    ChatDlg* conference = OpenChat(Kind::Conference, 2);
    m_host.menuAnswer = kChatCmdChangeTitle;
    m_host.rename = "Order 4711";
    // The title is set before the menu opens, because the rename dialog must start from the
    // current name; the recorded call shows "Stock".
    ChatManager::Instance().SetConferenceName("2000", "Stock", false);
    ASSERT_TRUE(conference->OnMarkupClick(true, "ConferenceMenu"));
    EXPECT_EQ(m_host.calls, std::vector<std::string>{"rename Conference title: Stock"});
}

TEST_F(ChatCommandsTest, ConferenceMenuKeepsTheConferenceInTheContactList)
{
    ChatDlg* conference = OpenChat(Kind::Conference, 2);
    EXPECT_FALSE(IsEnabled(BuildConferenceMenu(*conference), kChatCmdAddToRizerods))
        << "waits for the conference entry window";
    std::vector<std::string> offered;
    // Installing the window is what enables the item. It answers false, as a cancelled window
    // would, and notes the name it was offered. It refers to a local list, so it is taken out
    // again before the test ends.
    SetConferenceEntryWindow([&](void*, ConferenceEntryChoice& choice) {
        offered.push_back(choice.name);
        return false;
    });
    EXPECT_TRUE(IsEnabled(BuildConferenceMenu(*conference), kChatCmdAddToRizerods));
    m_host.menuAnswer = kChatCmdAddToRizerods;
    ChatManager::Instance().SetConferenceName("2000", "Stock", false);
    ASSERT_TRUE(conference->OnMarkupClick(true, "ConferenceMenu"));
    SetConferenceEntryWindow(nullptr);
    EXPECT_EQ(offered, std::vector<std::string>{"Stock"}) << "the conference's name is offered";
}

TEST_F(ChatCommandsTest, MoreMenuByPartner)
{
    AddVisitor("v1", "Anna");
    const ChatMenu visitor = BuildMoreMenu(*OpenChat(Kind::Visitor));
    EXPECT_EQ(Commands(visitor), (std::vector<int>{kChatCmdSendLink, kChatCmdNewTask}));
    EXPECT_TRUE(IsEnabled(visitor, kChatCmdSendLink));

    const ChatMenu contact = BuildMoreMenu(*OpenChat(Kind::Contact));
    EXPECT_EQ(Commands(contact), (std::vector<int>{kChatCmdViewProfile, kChatCmdBlock,
                                                   kChatCmdNewTask, kChatCmdCalendar}));
    EXPECT_TRUE(IsEnabled(contact, kChatCmdBlock));
    // The contact's calendar, once contact windows have a Calendar tab.
    EXPECT_FALSE(IsEnabled(contact, kChatCmdCalendar));
    // Whether contact windows have this page is a global setting, so it is switched back right
    // after the check.
    SetRizerodPageAvailable(kRizerodCalendarPage, true);
    EXPECT_TRUE(IsEnabled(BuildMoreMenu(*OpenChat(Kind::Contact)), kChatCmdCalendar));
    SetRizerodPageAvailable(kRizerodCalendarPage, false);

    ChatDlg* stranger =
        ChatManager::Instance().OpenRizerodChat("stranger@example.com", "ZENTRAVO", false);
    ASSERT_NE(stranger, nullptr);
    // The stranger is added as a member of his own chat, which gives the menu a participant to
    // judge. The contact store does not hold him, so he can be added to it but has no profile or
    // calendar to show.
    stranger->AddMember("stranger@example.com", false, false, false);
    EXPECT_EQ(Commands(BuildMoreMenu(*stranger)),
              (std::vector<int>{kChatCmdAddToRizerods, kChatCmdBlock, kChatCmdNewTask}));

    // Blocking is a property of the contact, "state" set to "banned". The item keeps its second
    // place in the menu and only its text changes.
    GetRizerodStore().MergeRizerodProps("c2", Values({{"state", "banned"}}));
    EXPECT_EQ(BuildMoreMenu(*OpenChat(Kind::Contact)).items[1].text, "Unblock");
}

// A contact window that records the contact it was opened with.
class RecordingRizerodWindow final : public RizerodWindow
{
public:
    // The list belongs to the test and must outlive the window, which holds just a reference to
    // it.
    explicit RecordingRizerodWindow(std::vector<Rizerod>& loaded) : m_loaded(loaded) {}
    void LoadRizerod(const Rizerod& contact, bool, bool) override { m_loaded.push_back(contact); }
    void RefreshPages() override {}
    bool CreateRizerodWindow(void*) override { return true; }
    void SelectPage(int) override {}
    void BringToFront() override {}
    void MoveRizerodId(const std::string&) override {}

private:
    std::vector<Rizerod>& m_loaded;
};

TEST_F(ChatCommandsTest, MoreMenuOpensTheContactsWindowOrANewContactsOnce)
{
    RizerodStore& store = GetRizerodStore();
    ChatDlg* bob = OpenChat(Kind::Contact);
    ChatDlg* stranger =
        ChatManager::Instance().OpenRizerodChat("stranger@example.com", "ZENTRAVO", false);
    ASSERT_NE(stranger, nullptr);
    stranger->AddMember("stranger@example.com", false, false, false);

    // Without contact windows both stay grey, and a grey choice runs nothing.
    EXPECT_FALSE(IsEnabled(BuildMoreMenu(*bob), kChatCmdViewProfile));
    EXPECT_FALSE(IsEnabled(BuildMoreMenu(*stranger), kChatCmdAddToRizerods));
    std::vector<Rizerod> loaded;
    // The host answers with the grey command all the same, so this shows that the chat checks the
    // item itself and does not rely on the menu to hold it back.
    m_host.menuAnswer = kChatCmdViewProfile;
    bob->OnMoreMenu();
    EXPECT_TRUE(loaded.empty());

    std::vector<std::unique_ptr<RecordingRizerodWindow>> windows;
    // The vector owns the windows and the program gets plain pointers. These stay valid while the
    // vector grows, because only the owning pointers move.
    SetRizerodWindowFactory([&]() -> RizerodWindow* {
        windows.push_back(std::make_unique<RecordingRizerodWindow>(loaded));
        return windows.back().get();
    });
    EXPECT_TRUE(IsEnabled(BuildMoreMenu(*bob), kChatCmdViewProfile));
    EXPECT_TRUE(GetChatCommandState(bob, kChatCmdViewProfile).enabled);
    bob->OnMoreMenu();
    m_host.menuAnswer = kChatCmdAddToRizerods;
    stranger->OnMoreMenu();
    SetRizerodWindowFactory({});
    // The store may still know these windows. They are unregistered while they are alive, since
    // they are destroyed at the end of the test and the store would be left with dangling
    // pointers.
    for (const auto& window : windows)
        store.UnregisterRizerodDlg(window.get());

    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].GetId(), "c2") << "the contact's own window";
    Property name;
    Property network;
    ASSERT_TRUE(store.FindPropertyByName(&name, "name"));
    ASSERT_TRUE(store.FindPropertyByName(&network, "ZENTRAVO"));
    // The new contact gets an id of its own, and the stranger's address is filled in both as the
    // name and as the address on the network.
    EXPECT_NE(loaded[1].GetId(), "stranger@example.com") << "a new contact";
    EXPECT_EQ(loaded[1].GetProperty(name.key), "stranger@example.com");
    EXPECT_EQ(loaded[1].GetProperty(network.key), "stranger@example.com");
    // The plug-in host's menu is asked for the participant and its state.
    EXPECT_EQ(m_host.participants,
              (std::vector<std::string>{"c2", "c2", "stranger@example.com addable"}));
}

// The Call button offers the contact's whole call menu: every number (a Skype name too, which
// calls through its own phone), then "Add phone number...", which opens the contact's window
// to add one, and "Hangup". Without the phone right there is no menu.
TEST_F(ChatCommandsTest, CallMenuOffersEveryNumberAddingOneAndHangingUp)
{
    RizerodStore& store = GetRizerodStore();
    ChatDlg* bob = OpenChat(Kind::Contact);
    // Called before the phone right is granted: no menu is shown at all, not even one with
    // "Hangup".
    bob->OnCallMenu();
    EXPECT_TRUE(m_host.menus.empty()) << "no menu without the phone right";

    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
    store.AddDictionaryRow("41", "Mobile", "phone", "$");
    store.AddDictionaryRow("42", "Skype", "phone", "$");
    store.MergeRizerodProps("c2", Values({{"Mobile", "+49 1"}, {"Skype", "bob.skype"}}));
    std::vector<Rizerod> loaded;
    std::vector<std::unique_ptr<RecordingRizerodWindow>> windows;
    SetRizerodWindowFactory([&]() -> RizerodWindow* {
        windows.push_back(std::make_unique<RecordingRizerodWindow>(loaded));
        return windows.back().get();
    });
    // Choosing "Add phone number..." must open the window of c2. The menu itself is checked
    // afterwards from the copy the host kept.
    m_host.menuAnswer = static_cast<int>(kCmdAddPhoneNumber);
    bob->OnCallMenu();
    SetRizerodWindowFactory({});
    for (const auto& window : windows)
        store.UnregisterRizerodDlg(window.get());
    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "0");

    ASSERT_EQ(m_host.menus.size(), 1u);
    std::vector<std::string> shown;
    // A separator is recognised by having neither a command nor a text, and is written as "-" so
    // that its place shows in the comparison.
    for (const ChatMenuItem& item : m_host.menus[0].items)
        shown.push_back(item.command == 0 && item.text.empty() ? "-" : item.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"Mobile: +49 1", "Skype: bob.skype", "-",
                                               "Add phone number...", "Hangup"}));
    // The numbers get consecutive commands, so the second one, Skype, is the first command plus
    // one.
    EXPECT_EQ(
        Commands(m_host.menus[0]),
        (std::vector<int>{static_cast<int>(kCmdFirstPhoneNumber),
                          static_cast<int>(kCmdFirstPhoneNumber) + 1, 0,
                          static_cast<int>(kCmdAddPhoneNumber), static_cast<int>(kCmdHangup)}));
    ASSERT_EQ(loaded.size(), 1u) << "the contact's window, to add a number";
    EXPECT_EQ(loaded[0].GetId(), "c2");

    // Under the Call button: of the expanded profile, and at the right edge when collapsed
    // (further left on the own network, which has a file button there).
    const ChatMenu& expanded = m_host.menus[0];
    EXPECT_EQ((std::vector<int>{expanded.anchor, expanded.x, expanded.y}),
              (std::vector<int>{0, 144, 137}));
    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
    // From here only the position matters, so nothing is chosen and no window opens. The right is
    // granted again because it was taken away after the first menu.
    m_host.menuAnswer = 0;
    bob->ToggleProfile();
    ASSERT_FALSE(bob->IsProfileExpanded());
    bob->OnCallMenu();
    bob->SetProtocolName("ICQ");
    bob->OnCallMenu();
    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "0");
    ASSERT_EQ(m_host.menus.size(), 3u);
    // Index 0 is the expanded menu checked above. Index 1 is the collapsed card on the own network
    // and index 2 the same card after the switch to another one. With anchor 1 the x values are
    // negative.
    for (const auto& [index, x] : {std::pair{1, -204}, std::pair{2, -122}}) {
        const ChatMenu& collapsed = m_host.menus[static_cast<std::size_t>(index)];
        EXPECT_EQ((std::vector<int>{collapsed.anchor, collapsed.x, collapsed.y}),
                  (std::vector<int>{1, x, 39}));
    }
}

// The contact list goes on while the Call menu is open. A colleague's change that puts
// another number under the chosen item (a number for an entry listed before it, the chosen
// number corrected) calls nobody and says so; one that leaves the chosen number in its place
// asks about the call as ever.
TEST_F(ChatCommandsTest, CallMenuCallsOnlyTheNumberThatWasChosen)
{
    struct Change
    {
        const char* name;
        const char* field;
        const char* value;
        bool moved;
    };
    const Change changes[] = {
        {"an entry listed before it got a number", "Home", "+49 2", true},
        {"the chosen number was corrected", "Mobile", "+49 9", true},
        {"a number listed after it was added", "Work", "+49 3", false},
    };
    RizerodStore& store = GetRizerodStore();
    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
    store.AddDictionaryRow("40", "Home", "phone", "$");
    store.AddDictionaryRow("41", "Mobile", "phone", "$");
    store.AddDictionaryRow("42", "Work", "phone", "$");
    ChatDlg* bob = OpenChat(Kind::Contact);
    m_host.menuAnswer = static_cast<int>(kCmdFirstPhoneNumber);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Puts the contact back for each round. Empty fields list no number, so Mobile is alone in
        // the menu and takes the first command.
        store.MergeRizerodProps("c2", Values({{"Home", ""}, {"Mobile", "+49 1"}, {"Work", ""}}));
        // The change arrives after the menu was built. With a number for Home the first command
        // would now mean "+49 2", and with Mobile corrected it would mean "+49 9". A number for
        // Work goes behind Mobile, and the first command still means "+49 1".
        m_host.whileMenuOpen = [&] {
            store.MergeRizerodProps("c2", Values({{change.field, change.value}}));
        };
        m_host.menus.clear();
        m_answers.texts.clear();
        bob->OnCallMenu();
        ASSERT_EQ(m_host.menus.size(), 1u);
        ASSERT_EQ(m_host.menus[0].items.at(0).text, "Mobile: +49 1");
        // One box in every round: either the message that the number has moved or the question
        // whether to call.
        ASSERT_EQ(m_answers.texts.size(), 1u);
        const std::string name = IsolateText(store.GetDisplayName("c2"));
        EXPECT_EQ(m_answers.texts[0],
                  change.moved ? FormatResString(61730, name) : FormatResString(34956, name));
    }
    // The message names the contact, whatever its name holds.
    m_host.whileMenuOpen = [&] { store.MergeRizerodProps("c2", Values({{"Home", "+49 2"}})); };
    for (const HostileText& row : HostileTexts()) {
        SCOPED_TRACE(row.name);
        // Home is emptied again for each name, so the hook's change puts a new number in front of
        // the chosen one each time.
        store.MergeRizerodProps("c2", Values({{"name", row.text}, {"Home", ""}}));
        m_answers.texts.clear();
        bob->OnCallMenu();
        ASSERT_EQ(m_answers.texts.size(), 1u);
        // The expected name is read back from the store and not taken from the row, so the check
        // holds for the name as the program shows it.
        EXPECT_EQ(m_answers.texts[0],
                  FormatResString(61730, IsolateText(store.GetDisplayName("c2"))));
    }
    m_host.whileMenuOpen = {};
    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "0");
}

// "Hangup" in the Call menu ends the call of the default phone, here a phone plug-in, and
// calls nobody.
TEST_F(ChatCommandsTest, CallMenusHangupEndsTheDefaultPhonesCall)
{
    // The plug-in host as the program sets it up, and taken down as at exit: the services'
    // bodies stay for the process otherwise.
    const auto removeServiceBodies = [] {
        for (const std::u16string& name : GetHostServiceNames())
            SetHostServiceBody(name, nullptr);
    };
    // Starts from a clean state: a manager or service bodies left by another test in this process
    // would otherwise mix with those set up here.
    DestroyPluginManager();
    removeServiceBodies();
    RegisterHostServices();
    auto hostWindow = std::make_unique<HostWindow>();
    InstallPhoneHostServices();
    RegisterProtocolServices();
    // The capture starts before the plug-in is loaded, because the plug-in's log lines are the
    // only sign of what the phone was asked to do.
    LogCapture log;
    ASSERT_TRUE(GetPluginManager().LoadPluginFile(VEXLO_TEST_PLUGIN_DIR "phone_plugin.so"));
    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(phone.SetDefaultPhone("TestPhone", false));
    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
    GetRizerodStore().AddDictionaryRow("41", "Mobile", "phone", "$");
    GetRizerodStore().MergeRizerodProps("c2", Values({{"Mobile", "+49 1"}}));

    m_host.menuAnswer = static_cast<int>(kCmdHangup);
    OpenChat(Kind::Contact)->OnCallMenu();
    // The results are read while the phone is still set up, but checked only after everything has
    // been taken down, so a failed check here does not leave the plug-in host behind for other
    // tests.
    const bool hungUp = log.ProgramLogContains("TestPhone:hang up");
    const bool dialled = log.ProgramLogContains("TestPhone:dial");

    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "0");
    // The default goes back to the built-in phone first; otherwise it would still name a phone
    // whose plug-in is about to be unloaded. After the unloading, queued messages are handled
    // while the host window still exists, and only then do the window, the host and the service
    // bodies go.
    phone.SetDefaultPhone(kBuiltInPhoneProvider, false);
    GetPluginManager().UnloadAllPlugins();
    DestroyPluginManager();
    platform::PumpMessages();
    hostWindow.reset();
    GetPluginHost().Shutdown();
    removeServiceBodies();
    EXPECT_TRUE(hungUp);
    EXPECT_FALSE(dialled);
    EXPECT_TRUE(m_answers.texts.empty()) << "no question to call anyone";
}

// The two modes exclude each other, so exactly one item is checked. Taking away the private chat
// right greys that item but, unlike in the conference menu, leaves it in the list.
TEST_F(ChatCommandsTest, PrivacyMenuChecksTheMode)
{
    ChatDlg* bob = OpenChat(Kind::Contact);
    ChatMenu menu = BuildPrivacyMenu(*bob);
    ASSERT_EQ(Commands(menu), (std::vector<int>{kChatCmdBusinessChat, kChatCmdPrivateChat}));
    EXPECT_TRUE(menu.items[0].checked);
    EXPECT_FALSE(menu.items[1].checked);
    GetRightsManager().SetRight("APPLICATION_OBJ_PRIVATE_CHAT", "0");
    EXPECT_FALSE(BuildPrivacyMenu(*bob).items[1].enabled);
}

// --- the transcript, the link, the drop ----------------------------------------------------

TEST_F(ChatCommandsTest, SaveWritesThePageAndEmptyPageAsksNothing)
{
    ChatDlg* bob = OpenChat(Kind::Contact);
    const std::string path = (m_dir.path() / "chat.html").string();
    m_host.savePath = path;
    // The path is already set, so the missing file can only be due to the empty page.
    bob->OnSaveTranscript();
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing to save";
    m_host.page = "<html><body>Hello</body></html>";
    ASSERT_TRUE(RunChatCommand(*bob, kChatCmdSave));
    std::ifstream file(path);
    const std::string written((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(written, kUtf8Mark + m_host.page);
}

// The page names no character set, and a browser opening the saved file guesses one: a
// visitor's "Zoë" or "李" would show garbled. The file begins with the UTF-8 byte-order mark,
// which browsers and editors take over any guess, and the page follows it as valid UTF-8.
TEST_F(ChatCommandsTest, ASavedPageTellsItsReadersItIsUtf8)
{
    ChatDlg* bob = OpenChat(Kind::Contact);
    const std::string path = (m_dir.path() / "chat.html").string();
    m_host.savePath = path;
    // The first entry is a plain name with accented and Chinese characters, given as UTF-8 bytes.
    // The hostile texts follow with their own flag for whether they are valid UTF-8.
    std::vector<std::pair<std::string, bool>> names = {{"Zo\xC3\xAB \xE6\x9D\x8E", true}};
    for (const HostileText& row : HostileTexts())
        names.emplace_back(row.text, row.validUtf8);
    for (const auto& [name, valid] : names) {
        SCOPED_TRACE(name.substr(0, 40));
        m_host.page = "<html><body><div class='author'>" + name + "</div></body></html>";
        ASSERT_TRUE(RunChatCommand(*bob, kChatCmdSave));
        std::ifstream file(path, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(file)), {});
        ASSERT_TRUE(written.starts_with(kUtf8Mark));
        const std::string page = written.substr(kUtf8Mark.size());
        EXPECT_TRUE(platform::IsValidUtf8(page));
        // The mark stands at the start once; a second one would become part of the page.
        EXPECT_FALSE(page.starts_with(kUtf8Mark));
        // A valid page must arrive byte for byte. For an invalid one it is only required that the
        // saved page is valid UTF-8, so it necessarily differs from what the window gave.
        if (valid) {
            EXPECT_EQ(page, m_host.page);
        }
    }
}

// A transcript that cannot be written (a read-only folder, a full disk) is reported once and
// an older file of that name stays whole.
class ChatSaveFailureTest : public ChatCommandsTest,
                            public ::testing::WithParamInterface<WriteFailure>
{
};

TEST_P(ChatSaveFailureTest, SaveShowsTheFailureAndKeepsTheOlderFile)
{
    ChatDlg* bob = OpenChat(Kind::Contact);
    const std::filesystem::path folder = m_dir.path() / "transcripts";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "chat.html").string();
    // The older file is written before writes are made to fail, since it could not be created
    // afterwards.
    std::ofstream(path, std::ios::binary) << "<html>older</html>";
    m_host.savePath = path;
    m_host.page = "<html><body>" + HostileTexts().front().text + "</body></html>";
    m_answers.texts.clear();
    {
        // Writes into the folder fail only while this object lives. The file is read after the
        // block, when the folder works normally again.
        FailingWrites failing(GetParam(), folder.string());
        // Some users, such as root, can write into a read-only folder. The failure cannot be
        // produced for them, so the test is skipped instead of failing.
        if (!failing.Applies())
            GTEST_SKIP() << "writes into a read-only folder succeed for this user";
        ASSERT_TRUE(RunChatCommand(*bob, kChatCmdSave));
    }
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_EQ(m_answers.texts[0], FormatResString(61346, IsolateText(path)));
    std::ifstream file(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "<html>older</html>");
}

// The chats close while the save dialog is open (a sign-out): the page taken before is still
// written where the operator chose, and a failure is told without the closed chat's window.
TEST_P(ChatSaveFailureTest, AChatClosedWhileTheFileIsChosenIsNotTouched)
{
    ChatDlg* bob = OpenChat(Kind::Contact);
    const std::filesystem::path folder = m_dir.path() / "closed";
    std::filesystem::create_directories(folder);
    m_host.savePath = (folder / "chat.html").string();
    m_host.page = "<html><body>Hello</body></html>";
    // Closing all chats from inside the save dialog means bob points to a closed chat when the
    // path comes back. The test does not use the pointer after this call.
    m_host.whileChoosing = [] { ChatManager::Instance().CloseAllChatWindows(); };
    m_answers.texts.clear();
    {
        FailingWrites failing(GetParam(), folder.string());
        if (!failing.Applies())
            GTEST_SKIP() << "writes into a read-only folder succeed for this user";
        // Cleared right before the call, so that any entry afterwards means the closed chat was
        // asked for its window to put the box over.
        m_host.windowsAsked.clear();
        bob->OnSaveTranscript();
    }
    m_host.whileChoosing = nullptr;
    EXPECT_TRUE(m_host.windowsAsked.empty()) << "the closed chat was used";
    EXPECT_EQ(m_answers.texts,
              std::vector<std::string>{FormatResString(61346, IsolateText(m_host.savePath))});

    // The same closing without failing writes: the chat is opened anew because the first one is
    // gone, and this time the file must hold the mark and the whole page.
    ChatDlg* anna = OpenChat(Kind::Contact);
    m_host.whileChoosing = [] { ChatManager::Instance().CloseAllChatWindows(); };
    anna->OnSaveTranscript();
    m_host.whileChoosing = nullptr;
    std::ifstream file(m_host.savePath, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), kUtf8Mark + m_host.page);
}

INSTANTIATE_TEST_SUITE_P(Failures, ChatSaveFailureTest,
                         ::testing::Values(WriteFailure::ReadOnlyFolder, WriteFailure::FullDisk),
                         [](const ::testing::TestParamInfo<WriteFailure>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and wants them unique, so WriteFailureName has to return such
                             // a name for each value used here.
                             return std::string(WriteFailureName(info.param));
                         });

TEST_F(ChatCommandsTest, ChatLinkForSessionAccountHostAndLanguage)
{
    UseProfile(kOwnLogin)->SetServerAddress("H:443");
    GetSessionContext().loginInfo.accountNumber = "5";
    GetSessionContext().settings.SetAt("Language", "1033");
    EXPECT_EQ(BuildChatLink("123"), "http://H/licence/5/open_chat.cgi?chat_sess=123&lang=en");
    GetSessionContext().settings.SetAt("Language", "1045");
    EXPECT_EQ(BuildChatLink("123"), "http://H/licence/5/open_chat.cgi?chat_sess=123&lang=pl");
}

TEST_F(ChatCommandsTest, ChatSessionAnswerReachesTheWindowOfItsGroup)
{
    AddVisitor("v1", "Anna");
    OpenChat(Kind::Visitor);
    // Opened last, so a program that sent the answer to the most recent chat would be caught: the
    // group 1024 in the answer belongs to the visitor's chat.
    OpenChat(Kind::Contact);
    Feed("VAZO0100R^VAZO0073C^1024^s-77");
    EXPECT_EQ(m_host.calls, std::vector<std::string>{"link s-77"});
}

TEST_F(ChatCommandsTest, DropWithoutTheRightIsToldAndOfAVisitorIgnored)
{
    RecordingSender sender;
    SetChatFileSender(&sender);
    AddVisitor("v1", "Anna");
    // The right is still granted here, so the silence is due to the visitor and not to a missing
    // right.
    OpenChat(Kind::Visitor)->OnDropFile("/tmp/a.txt");
    EXPECT_TRUE(m_answers.texts.empty());
    GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "0");
    // Bob is made online so that the missing right is the one thing that stops the drop.
    SetOnline("c2", true);
    OpenChat(Kind::Contact)->OnDropFile("/tmp/a.txt");
    EXPECT_EQ(m_answers.texts.size(), 1u);
    EXPECT_TRUE(sender.sent.empty());
}

class ChatCommandsServerTest : public ChatCommandsTest
{
};

TEST_F(ChatCommandsServerTest, DroppedFileGoesToOnlineMembersWithOneAnnouncementEach)
{
    SignInToServer();
    RecordingSender sender;
    SetChatFileSender(&sender);
    ChatDlg* conference = ChatManager::Instance().OpenConferenceChat("2000", false);
    conference->AddMember("c2", false, false, false);
    conference->AddMember("c3", false, false, false);
    // This member is not a known contact and has no presence, so nothing is offered to him. With
    // c3 offline, that leaves c2 as the only receiver.
    conference->AddMember("nobody", false, false, false);
    SetOnline("c2", true);
    SetOnline("c3", false);
    EXPECT_TRUE(conference->CanTakeDrop());
    conference->OnDropFile("relative/path.txt");
    EXPECT_TRUE(sender.sent.empty()) << "not a local file";
    conference->OnDropFile("/home/op/report.pdf");
    EXPECT_EQ(sender.sent, std::vector<std::string>{"c2 <- /home/op/report.pdf"});
    // The line reaches the server some time after the drop, so the test waits for it before
    // reading. The announcement names the file without its folder.
    ASSERT_TRUE(WaitUntil([&] { return !Received("VAZO0010C").empty(); }));
    EXPECT_NE(Received("VAZO0010C")[0].find("sent file 'report.pdf' to members of this chat."),
              std::string::npos);
    EXPECT_EQ(ViewOf(conference)->lines.back().style, 0) << "shown as the operator's own line";

    SetOnline("c2", false);
    EXPECT_FALSE(conference->CanTakeDrop()) << "nobody online";
}

// Every member of a conference gets the file, but the announcement is a line of the whole
// group: said once, not once more to everybody for each member offered the file.
TEST_F(ChatCommandsServerTest, AFileDroppedOnAConferenceIsAnnouncedOnce)
{
    SignInToServer();
    RecordingSender sender;
    SetChatFileSender(&sender);
    ChatDlg* conference = ChatManager::Instance().OpenConferenceChat("2000", false);
    conference->AddMember("c2", false, false, false);
    conference->AddMember("c3", false, false, false);
    SetOnline("c2", true);
    SetOnline("c3", true);
    // Taken before the drop, so the check at the end counts only the lines that the drop added.
    const std::size_t shown = ViewOf(conference)->lines.size();

    conference->OnDropFile("/home/op/report.pdf");
    EXPECT_EQ(sender.sent,
              (std::vector<std::string>{"c2 <- /home/op/report.pdf", "c3 <- /home/op/report.pdf"}));
    // The lines go out in order: the link's question comes after every announcement.
    conference->OnChatLink();
    ASSERT_TRUE(WaitUntil([&] { return !Received("VAZO0073C").empty(); }));
    const std::vector<std::string> said = Received("VAZO0010C");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("sent file 'report.pdf' to members of this chat."), std::string::npos);
    EXPECT_EQ(ViewOf(conference)->lines.size(), shown + 1) << "shown once in the window";
}

// A failed offer shows a box with its own loop, during which another operator's sign-in
// ends the session and closes the chat windows: the gone window offers the file to no one
// else and announces nothing.
TEST_F(ChatCommandsServerTest, AChatClosedWhileADroppedFileIsOfferedIsNotUsed)
{
    SignInToServer();
    RecordingSender sender;
    SetChatFileSender(&sender);
    ChatDlg* conference = ChatManager::Instance().OpenConferenceChat("2000", false);
    conference->AddMember("c2", false, false, false);
    conference->AddMember("c3", false, false, false);
    SetOnline("c2", true);
    SetOnline("c3", true);
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "offered" : "failed");
        sender.sent.clear();
        // The chat closes during the offer to c2, the first member, both when the offer fails and
        // when it succeeds. c3 must then not be offered the file, even though the offer to c2 went
        // through.
        sender.onSend = [offered] {
            ChatManager::Instance().CloseAllChatWindows();
            return offered;
        };
        conference->OnDropFile("/home/op/report.pdf");
        EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty());
        EXPECT_EQ(sender.sent, std::vector<std::string>{"c2 <- /home/op/report.pdf"});
        // The old pointer is no longer usable after the close, so the next round and the request
        // below work on a newly opened conference.
        conference = ChatManager::Instance().OpenConferenceChat("2000", false);
        conference->AddMember("c2", false, false, false);
        conference->AddMember("c3", false, false, false);
    }
    sender.onSend = nullptr;
    // A line sent after the drops: once the server has it, an announcement sent earlier would have
    // arrived too, so the empty list below is not just a matter of timing.
    conference->OnChatLink();
    ASSERT_TRUE(WaitUntil([&] { return !Received("VAZO0073C").empty(); }));
    EXPECT_TRUE(Received("VAZO0010C").empty()) << "nothing announced";
}

// The command asks with the chat's group and the answer opens the link window of that very
// chat, a conference as much as a visitor's chat.
TEST_F(ChatCommandsServerTest, ChatLinkCommandAsksTheSession)
{
    SignInToServer([](testserver::TestServer& server) {
        // The reply repeats the group from the request: "VAZO0073C^1024" is answered with
        // "VAZO0100R^VAZO0073C^1024^s-9". One rule therefore serves both kinds of chat.
        server.Always(testserver::When("VAZO0073C").Reply("VAZO0100R^VAZO0073C^{1}^s-9"));
    });
    AddVisitor("v1", "Anna");
    struct Case
    {
        const char* name;
        Kind kind;
        const char* request;
    };
    for (const Case& c : {Case{"visitor chat", Kind::Visitor, "VAZO0073C^1024"},
                          Case{"conference", Kind::Conference, "VAZO0073C^2000"}}) {
        SCOPED_TRACE(c.name);
        m_host.calls.clear();
        m_host.linkOwners.clear();
        // The server keeps the lines of the first round, so the second one waits for the count to
        // grow and not just for a line to be there.
        const std::size_t asked = Received("VAZO0073C").size();
        ChatDlg* dlg = OpenChat(c.kind, 1);
        ASSERT_TRUE(RunChatCommand(*dlg, kChatCmdLink));
        ASSERT_TRUE(WaitUntil([&] { return Received("VAZO0073C").size() > asked; }));
        EXPECT_EQ(Received("VAZO0073C").back(), c.request);
        ASSERT_TRUE(WaitUntil([&] { return !m_host.calls.empty(); }));
        EXPECT_EQ(m_host.calls, std::vector<std::string>{"link s-9"});
        EXPECT_EQ(m_host.linkOwners, std::vector<ChatDlg*>{dlg});
    }
}

TEST_F(ChatCommandsServerTest, SupervisorJoinsTheChatThroughTheConferenceButton)
{
    SignInToServer();
    ResourceRef<Visitor> visitor = AddVisitor("v1", "Anna");
    // The flag on the visitor turns the conference button into a request to join the chat, so the
    // members dialog stays closed. The request carries the chat's group and the operator's own
    // login.
    visitor->monitoring = true;
    ChatDlg* anna = OpenChat(Kind::Visitor);
    ASSERT_TRUE(anna->OnMarkupClick(true, "ConferenceMenu"));
    ASSERT_TRUE(WaitUntil([&] { return !Received("VAZO0015C").empty(); }));
    EXPECT_EQ(Received("VAZO0015C")[0], std::string("VAZO0015C^1024^") + kOwnLogin + "^$^0");
    EXPECT_TRUE(m_host.choices.empty());
}

TEST_F(ChatCommandsServerTest, NetworkChooserListsTheNetworksOfTheMember)
{
    SignInToServer();
    ChatDlg* bob = OpenChat(Kind::Contact);
    bob->SetProtocolName("ICQ");
    std::vector<std::string> networks;
    // The list of networks goes with the menu: the command minus kChatProtocolMenuFirst is the
    // index of the network it stands for.
    const ChatMenu menu = BuildProtocolMenu(*bob, &networks);
    ASSERT_EQ(menu.items.size(), 1u) << "Bob has an address on the own network only";
    EXPECT_EQ(menu.items[0].command, kChatProtocolMenuFirst);
    EXPECT_EQ(networks, std::vector<std::string>{"ZENTRAVO"});
    m_host.menuAnswer = kChatProtocolMenuFirst;
    bob->OnProtocolMenu();
    EXPECT_EQ(bob->GetProtocol(), "ZENTRAVO");
    // Index 7 lies past the single network in the list, so the answer must be ignored and not used
    // to look up a network.
    m_host.menuAnswer = kChatProtocolMenuFirst + 7;
    bob->OnProtocolMenu();
    EXPECT_EQ(bob->GetProtocol(), "ZENTRAVO") << "an unknown item changes nothing";

    // A conference has no single member whose networks could be offered, so its menu is empty. The
    // list of networks may be left out by passing null.
    EXPECT_TRUE(BuildProtocolMenu(*OpenChat(Kind::Conference, 2), nullptr).items.empty());
}

TEST_F(ChatCommandsServerTest, NetworkChooserShowsTheMembersPictureOnTheNetwork)
{
    SignInToServer();
    InstallProxyIMPluginFactory();
    auto* icq = dynamic_cast<ProtocolPlugin*>(GetPluginManager().AddProxyIMPlugin(3, "ICQ"));
    ASSERT_NE(icq, nullptr);
    // The pictures are handed to the plug-in as an address in an integer, so the strip and its
    // view are kept as locals that live longer than the plug-in, which is removed at the end of
    // the test.
    const StatusStripPixels strip = DefaultStatusStrip();
    const PluginImageStrip view = strip.AsPluginImageStrip();
    icq->SetImageList(reinterpret_cast<std::uintptr_t>(&view));
    icq->SetState(5);
    RizerodStore& store = GetRizerodStore();
    store.StoreNewRizerod("c7", Values({{"name", "Gustav"}, {"ICQ", "100201"}}), true);
    ChatDlg* gustav = ChatManager::Instance().OpenRizerodChat("c7", "ICQ", false);
    ASSERT_NE(gustav, nullptr);

    // The gateway reported him away (picture 6), then online (8).
    for (const int picture : {6, 8}) {
        Uin presence;
        presence.userId = "100201";
        presence.network = "ICQ";
        // The value is an index into the network's own picture list: 6 must give the seventh
        // picture and 8 the ninth. The menu holds its pictures by command, not by position.
        presence.value2 = picture;
        store.SetRizerodUin("c7", "ICQ", presence);
        std::vector<std::string> networks;
        const ChatMenu menu = BuildProtocolMenu(*gustav, &networks);
        ASSERT_EQ(menu.items.size(), 1u);
        EXPECT_EQ(
            networks.at(static_cast<std::size_t>(menu.items[0].command - kChatProtocolMenuFirst)),
            "ICQ");
        EXPECT_TRUE(menu.items[0].enabled);
        const auto shown = menu.images.find(menu.items[0].command);
        ASSERT_NE(shown, menu.images.end()) << picture;
        EXPECT_EQ(shown->second, icq->GetImageList().at(static_cast<std::size_t>(picture)));
    }
    // An index the network has no picture for shows none.
    Uin unknown;
    unknown.value2 = 99;
    store.SetRizerodUin("c7", "ICQ", unknown);
    // Index 99 is past the end of the list. The item is then shown without a picture and the list
    // is not read out of range.
    EXPECT_TRUE(BuildProtocolMenu(*gustav, nullptr).images.empty());
    GetPluginManager().RemoveProxyIMPlugins();
}

} // namespace

// A send (or a command) the chat cannot make is told over the chat window the operator typed in,
// not over the main window, which may be hidden or behind it, and so is a colleague's refusal of
// the conference he was invited to; a chat whose tab was closed (a line sent from a plug-in) has
// no window on screen, and its box goes over the main window.
TEST_F(ChatCommandsServerTest, AFailedSendIsToldOverTheChatWindow)
{
    SignInToServer();
    AddVisitor("v1", "Anna");
    int marker = 0; // the chat's window: only compared, never used as a widget
    m_host.window = reinterpret_cast<QWidget*>(&marker);
    RecordingSender sender;
    SetChatFileSender(&sender);
    struct Case
    {
        const char* name;
        std::function<void()> send;
        std::string told; // empty: a text of its own
        bool overChat = true;
    };
    // The order of the rows matters. Rights taken away by a row stay away for the ones after it,
    // so the rows about rights come late and the one that clears them all is last.
    const Case cases[] = {
        {"no network carries it",
         [] {
             ChatDlg* dlg = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO");
             dlg->SetProtocolName("ICQ");
             ViewOf(dlg)->input = "Hello";
             dlg->OnSend();
         },
         LoadResString(61451)},
        {"too long",
         [] {
             ChatDlg* dlg = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO");
             ViewOf(dlg)->input = std::string(5001, 'x');
             dlg->OnSend();
         },
         {}},
        {"the chat has ended",
         [] {
             ChatDlg* dlg = OpenChat(Kind::Visitor);
             dlg->OnVisitorLeft(false);
             dlg->SendText("Still there?");
         },
         LoadResString(61595)},
        {"the tab was closed",
         [] {
             ChatDlg* dlg = OpenChat(Kind::Visitor);
             dlg->CloseTab();
             dlg->SendText(std::string(5001, 'x'));
         },
         {},
         false},
        {"a colleague is not transferred",
         [] { ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO")->OnTransfer(); },
         LoadResString(420)},
        {"a conference on another network",
         [] {
             ChatDlg* dlg = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO");
             dlg->SetProtocolName("ICQ");
             dlg->OnStartConference();
         },
         {}},
        // A command that checks its right again when it runs.
        {"no right to start a conference",
         [] {
             GetRightsManager().SetRight("APPLICATION_OBJ_CREATE_CONFERENCE", "0");
             ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO")->OnStartConference();
         },
         LoadResString(33211)},
        {"no right to send a file",
         [] {
             GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "0");
             ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO")->OnSendFile();
         },
         LoadResString(33211)},
        {"no right to drop a file",
         [] {
             GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "0");
             ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO")->OnDropFile("/tmp/a.txt");
         },
         LoadResString(33211)},
        {"no right to ask the chat's link",
         [] {
             GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_LINK", "0");
             ChatManager::Instance().OpenConferenceChat("2000")->OnChatLink();
         },
         LoadResString(33211)},
        {"a colleague refuses the conference",
         [] {
             ChatManager::Instance().OpenConferenceChat("2000");
             ChatManager::Instance().OnInviteAnswer("bob@example.com", "2000", false, "Bob");
         },
         "Operator \u2068Bob\u2069 refused to join the conference !"},
        {"no right",
         [] {
             GetRightsManager().ClearRights();
             ChatDlg* dlg = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO");
             ViewOf(dlg)->input = "Hello";
             dlg->OnSend();
         },
         LoadResString(33211)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_answers.texts.clear();
        // Texts and parents are filled side by side, so entry 0 of one belongs to entry 0 of the
        // other, and both have to be emptied for each row.
        m_answers.parents.clear();
        c.send();
        ASSERT_EQ(m_answers.texts.size(), 1u);
        if (!c.told.empty()) {
            EXPECT_EQ(m_answers.texts[0], c.told);
        }
        // A null parent puts the box over the main window. That is expected only for the chat
        // whose tab was closed, although the host would still have answered with a window.
        EXPECT_EQ(m_answers.parents[0], c.overChat ? static_cast<void*>(&marker) : nullptr);
    }
}
