#include "tests/conversations/chat_fixture.h"

#include "conversations/chat_commands.h"
#include "conversations/conference.h"
#include "core/texts.h"
#include "server/commands.h"
#include "testserver/scenario.h"
#include "tests/support/server_lines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The members and rename dialogs as the tests answer them.
class ScriptedDialogs final : public ConferenceDialogs
{
public:
    bool ChooseMembers(MembersChoice& choice, QWidget*) override
    {
        shown.push_back(choice);
        if (whileChoosing)
            whileChoosing();
        if (!accept)
            return false;
        choice.members = pick;
        if (title)
            choice.title = *title;
        return true;
    }
    bool AskName(const std::string&, std::string& value, QWidget*) override
    {
        asked.push_back(value);
        if (whileAsked)
            whileAsked();
        if (!rename)
            return false;
        value = *rename;
        return true;
    }

    std::vector<MembersChoice> shown;
    bool accept = true;
    std::vector<std::string> pick;
    std::optional<std::string> title;
    // Runs while the members window is open.
    std::function<void()> whileChoosing;
    std::vector<std::string> asked;
    std::optional<std::string> rename;
    // Runs while the name window is open.
    std::function<void()> whileAsked;
};

class ConferenceTest : public ChatFixture
{
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        UseProfile(kOwnLogin);
        SetConferenceDialogs(&m_dialogs);
    }

    void TearDown() override
    {
        SetConferenceDialogs(nullptr);
        ChatFixture::TearDown();
    }

    // Signs in against a test server that numbers new chat groups from 3001 in the order
    // asked and answers the rules given; the fixture's contacts and rights come back.
    void SignInToServer(const std::function<void(testserver::TestServer&)>& rules = {})
    {
        StartServer([&](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(
                testserver::When("VAZO0025C").Respond([this](const testserver::Received&) {
                    return std::vector<testserver::Send>{
                        {testserver::Milliseconds(0),
                         "VAZO0025R^" + std::to_string(m_nextGroup++)}};
                }));
            if (rules)
                rules(server);
        });
        UseProfile(kOwnLogin);
        ASSERT_TRUE(SignIn());
        platform::PumpMessages();
        LoadContacts();
        SetMessageBoxPresenter(&m_answers);
        for (const char* right : {"APPLICATION_OBJ_PRIVATE_CHAT", "APPLICATION_OBJ_BUSINESS_CHAT",
                                  "APPLICATION_OBJ_CREATE_CONFERENCE"})
            GetRightsManager().SetRight(right, "1");
    }

    // Contacts k0.. with server user ids u0@example.com...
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

    std::vector<std::string> Received(const std::string& code) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_server->GetReceivedLines())
            if (line.substr(0, line.find('^')) == code)
                lines.push_back(line);
        return lines;
    }
    bool WaitFor(const std::string& code, std::size_t count = 1)
    {
        return WaitUntil([&] { return Received(code).size() >= count; });
    }

    // The ids of a "VAZO0015C" line's member text.
    static std::vector<std::string> AttachedIds(const std::string& line)
    {
        std::vector<std::string> fields = test::SplitServerLine(line);
        std::vector<std::string> ids;
        const std::string& text = fields.at(2);
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find(';', start);
            ids.push_back(text.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return ids;
    }

    ScriptedDialogs m_dialogs;
    std::atomic<int> m_nextGroup{3001};
};

TEST_F(ConferenceTest, DialogOffersColleaguesButTheMembersAndMovesThePreselected)
{
    RizerodStore& store = GetRizerodStore();
    store.StoreNewRizerod("c3", Values({{"name", "Carol"}, {"ZENTRAVO", "carol@example.com"}}),
                          true);
    store.StoreNewRizerod(
        "t1", Values({{"name", "Guest"}, {"ZENTRAVO", "guest@example.com"}, {"type", "temporary"}}),
        false);
    store.StoreNewRizerod("n1", Values({{"name", "No Server Id"}}), true);
    m_dialogs.accept = false;
    EXPECT_FALSE(ChatManager::Instance().StartConference({}, {"c2"}, {"c3", "t1"}, nullptr));
    ASSERT_EQ(m_dialogs.shown.size(), 1u);
    const MembersChoice& choice = m_dialogs.shown[0];
    EXPECT_EQ(choice.network, "ZENTRAVO");
    EXPECT_EQ(choice.caption, "Conference");
    EXPECT_EQ(choice.okText, "Invite");
    EXPECT_TRUE(choice.candidates.empty()) << "Bob is a member, Carol chosen, the rest not offered";
    EXPECT_EQ(choice.members, std::vector<std::string>{"c3"});
    EXPECT_EQ(ChatManager::Instance().GetConferenceRequestCount(), 0u);
}

TEST_F(ConferenceTest, NobodyChosenOrLinkDownLeavesNothingWaiting)
{
    ChatManager& chats = ChatManager::Instance();
    m_dialogs.pick = {};
    EXPECT_FALSE(chats.StartConference({}, {"c2"}, {}, nullptr));
    const std::vector<std::string> colleagues = MakeColleagues(1);
    m_dialogs.pick = colleagues;
    EXPECT_FALSE(chats.StartConference({}, {"c2"}, {}, nullptr)) << "not signed in";
    EXPECT_EQ(chats.GetConferenceRequestCount(), 0u);
    chats.OnGroupCreated("3999"); // an answer nobody waits for
    EXPECT_EQ(chats.FindGroupChat("3999"), nullptr);
}

struct CapCase
{
    const char* name;
    int chosen;
    std::size_t attached; // user ids in the attach line
    std::size_t leftOut;  // chosen colleagues the box names as not invited
};

class ConferenceCapTest : public ConferenceTest, public ::testing::WithParamInterface<CapCase>
{
};

TEST_P(ConferenceCapTest, NewConferenceHoldsAtMost120)
{
    const CapCase& c = GetParam();
    SignInToServer();
    const std::vector<std::string> colleagues = MakeColleagues(c.chosen);
    m_dialogs.pick = colleagues;
    m_dialogs.title = "Stock check";
    ASSERT_TRUE(ChatManager::Instance().StartConference({}, {"c2"}, {}, nullptr));
    ASSERT_TRUE(WaitFor("VAZO0015C"));
    EXPECT_EQ(Received("VAZO0025C"), std::vector<std::string>{"VAZO0025C^Stock check"});
    const std::vector<std::string> ids = AttachedIds(Received("VAZO0015C")[0]);
    ASSERT_EQ(ids.size(), c.attached);
    EXPECT_EQ(ids.front(), "bob@example.com") << "the partner first";
    EXPECT_EQ(ids.back(), "u" + std::to_string(c.attached - 2) + "@example.com");
    EXPECT_TRUE(Received("VAZO0015C")[0].ends_with(";^$^0"));
    ChatDlg* dlg = ChatManager::Instance().FindGroupChat("3001");
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->IsConference());
    EXPECT_EQ(dlg->GetMembers().size(), c.attached);
    EXPECT_EQ(ChatManager::Instance().GetConferenceName("3001"), "Stock check");
    EXPECT_TRUE(FrameOf(dlg)->visible) << "a started conference shows";
    if (c.leftOut == 0) {
        EXPECT_TRUE(m_answers.texts.empty());
    } else {
        EXPECT_EQ(m_answers.texts,
                  std::vector<std::string>{
                      "A conference holds at most 120 people: " + std::to_string(c.leftOut) +
                      " of the colleagues you chose were not invited."});
    }
}

INSTANTIATE_TEST_SUITE_P(Limit, ConferenceCapTest,
                         ::testing::Values(CapCase{"partner and 119", 119, 120, 0},
                                           CapCase{"partner and 125", 125, 120, 6},
                                           CapCase{"partner and 3", 3, 4, 0}));

TEST_F(ConferenceTest, InvitingIntoAFullConferenceAttachesNobody)
{
    SignInToServer();
    const std::vector<std::string> colleagues = MakeColleagues(121);
    ChatManager& chats = ChatManager::Instance();
    ChatDlg* dlg = chats.OpenConferenceChat("3100", false);
    std::vector<std::string> current(colleagues.begin(), colleagues.begin() + 120);
    for (const std::string& id : current)
        dlg->AddMember(id, false, false, false);
    m_dialogs.pick = {colleagues[120]};
    ASSERT_TRUE(chats.StartConference("3100", dlg->GetMembers(), {}, nullptr));
    ASSERT_TRUE(WaitFor("VAZO0015C"));
    EXPECT_EQ(Received("VAZO0015C")[0], "VAZO0015C^3100^^$^0");
    const std::string oneLeftOut =
        "A conference holds at most 120 people: 1 of the colleagues you chose were not invited.";
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{oneLeftOut});

    current.resize(118);
    m_dialogs.pick = {colleagues[118], colleagues[119], colleagues[120]};
    ASSERT_TRUE(chats.StartConference("3100", current, {}, nullptr));
    ASSERT_TRUE(WaitFor("VAZO0015C", 2));
    EXPECT_EQ(Received("VAZO0015C")[1], "VAZO0015C^3100^u118@example.com;u119@example.com;^$^0");
    EXPECT_EQ(m_answers.texts, (std::vector<std::string>{oneLeftOut, oneLeftOut}));
    EXPECT_TRUE(Received("VAZO0025C").empty()) << "an existing group is not created again";
    EXPECT_TRUE(Received("VAZO0095C").empty()) << "the title stayed";
}

TEST_F(ConferenceTest, TwoStartsGetTheirGroupsInRequestOrder)
{
    SignInToServer();
    const std::vector<std::string> colleagues = MakeColleagues(2);
    ChatManager& chats = ChatManager::Instance();
    // Both requests go out before the first answer is read.
    m_dialogs.pick = {colleagues[0]};
    m_dialogs.title = "First";
    ASSERT_TRUE(chats.StartConference({}, {}, {}, nullptr));
    m_dialogs.pick = {colleagues[1]};
    m_dialogs.title = "Second";
    ASSERT_TRUE(chats.StartConference({}, {}, {}, nullptr));
    ASSERT_TRUE(WaitFor("VAZO0015C", 2));
    EXPECT_EQ(chats.GetConferenceRequestCount(), 0u);
    EXPECT_EQ(chats.GetConferenceName("3001"), "First");
    EXPECT_EQ(chats.GetConferenceName("3002"), "Second");
    EXPECT_EQ(chats.FindGroupChat("3001")->GetMembers(), std::vector<std::string>{"k0"});
    EXPECT_EQ(chats.FindGroupChat("3002")->GetMembers(), std::vector<std::string>{"k1"});
    EXPECT_EQ(Received("VAZO0015C"),
              (std::vector<std::string>{"VAZO0015C^3001^u0@example.com;^$^0",
                                        "VAZO0015C^3002^u1@example.com;^$^0"}));
}

TEST_F(ConferenceTest, RenameRoundTripChangesTheTitleWhenTheServerReportsIt)
{
    SignInToServer([](testserver::TestServer& server) {
        server.Always(
            testserver::When("VAZO0095C")
                .ReplyAfter(testserver::Milliseconds(50), "VAZO0095R^1")
                .ReplyAfter(testserver::Milliseconds(0), "VAZO0096R^{1}^{2}^bob@example.com"));
    });
    ChatManager& chats = ChatManager::Instance();
    chats.SetConferenceName("3200", "Stock", false);
    ChatDlg* dlg = chats.OpenConferenceChat("3200", true);
    dlg->AddMember("c2", false, false, false);

    m_dialogs.rename = "Stock";
    chats.RenameConference("3200", nullptr);
    EXPECT_EQ(m_dialogs.asked, std::vector<std::string>{"Stock"});

    m_dialogs.rename = "Order 4711";
    chats.RenameConference("3200", nullptr);
    EXPECT_EQ(chats.GetConferenceName("3200"), "Stock") << "not before the server says so";
    ASSERT_TRUE(WaitUntil([&] { return chats.GetConferenceName("3200") == "Order 4711"; }));
    EXPECT_EQ(Received("VAZO0095C"), std::vector<std::string>{"VAZO0095C^3200^Order 4711"})
        << "the same name sends nothing";
    EXPECT_EQ(dlg->GetTabCaption(), "\u2068Order 4711\u2069 (1)");
    EXPECT_EQ(
        ViewOf(dlg)->Texts().back(),
        "Operator \u2068Bob\u2069 changed the title of the conference to: \u2068Order 4711\u2069");
}

// A title that cannot reach the server never changes (only the server's report renames):
// the operator is told, whether the link dropped while the name was typed or was down
// before (then nothing is asked), and the old title stays.
TEST_F(ConferenceTest, ARenameThatCannotBeSentIsToldAndTheTitleStays)
{
    SignInToServer();
    ChatManager& chats = ChatManager::Instance();
    chats.SetConferenceName("3200", "Stock", false);
    ASSERT_NE(chats.OpenConferenceChat("3200", true), nullptr);

    m_dialogs.rename = "Order 4711";
    m_dialogs.whileAsked = [] {
        DisconnectServer();
        EXPECT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    };
    chats.RenameConference("3200", nullptr);
    EXPECT_EQ(m_dialogs.asked, std::vector<std::string>{"Stock"});
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61643)});
    EXPECT_EQ(chats.GetConferenceName("3200"), "Stock");

    m_dialogs.whileAsked = nullptr;
    m_answers.texts.clear();
    chats.RenameConference("3200", nullptr);
    EXPECT_EQ(m_dialogs.asked.size(), 1u) << "nothing to type without the link";
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61643)});
    EXPECT_EQ(chats.GetConferenceName("3200"), "Stock");
    EXPECT_TRUE(Received("VAZO0095C").empty());
}

TEST_F(ConferenceTest, ReportedConferencesOpenHiddenAndAskTheirHistory)
{
    SignInToServer([](testserver::TestServer& server) {
        server.Always(testserver::When("VAZO0087C")
                          .Reply("VAZO0087R^2")
                          .Reply("VAZO0088R^3300^bob@example.com;me@example.com;zoe@example.com^"
                                 "20261130093000^Weekly^$^20261130090000^c77")
                          .Reply("VAZO0088R^3301^bob@example.com^20261130093000^$^$^$^$"));
        server.Always(
            testserver::When("VAZO0098C").Reply("VAZO0098R^{1}^20261130090500-Bob-Morning all-"));
    });
    ChatManager& chats = ChatManager::Instance();
    ASSERT_TRUE(SendServerCommand(CmdGetConferences()));
    ASSERT_TRUE(WaitUntil([&] { return chats.FindGroupChat("3301") != nullptr; }));
    ASSERT_TRUE(WaitFor("VAZO0098C"));
    EXPECT_EQ(Received("VAZO0098C"), std::vector<std::string>{"VAZO0098C^3300^20261130090000^"})
        << "only a conference with a history start asks for it";

    ChatDlg* weekly = chats.FindGroupChat("3300");
    ASSERT_NE(weekly, nullptr);
    EXPECT_EQ(chats.GetConferenceName("3300"), "Weekly");
    EXPECT_EQ(chats.GetConferenceRizerodGroup("c77"), "3300");
    // The history start went out with the request above; the window forgets it as soon as
    // the history has come (which may be by now), so it is not read here.
    EXPECT_TRUE(weekly->HasMember("c2"));
    EXPECT_TRUE(weekly->HasMember("zoe@example.com")) << "a stranger as a temporary contact";
    for (ChatDlg* dlg : {weekly, chats.FindGroupChat("3301")}) {
        const RecordingFrame* frame = FrameOf(dlg);
        EXPECT_TRUE(frame == nullptr || (!frame->visible && frame->activations == 0))
            << "none is brought to the front";
    }
    ASSERT_TRUE(WaitUntil([&] {
        const RecordingView* view = ViewOf(weekly);
        return view && !view->lines.empty();
    }));
    EXPECT_EQ(ViewOf(weekly)->lines.back().text, "Morning all");
}

// A lost link empties every window's chat group. A conference without its group must not
// hand the operator's line to its first member as a private message while the window shows
// it said to everybody: nothing goes out, the operator is told, the text stays. Once the
// server reports the conference again its lines go to the group.
TEST_F(ConferenceTest, ALineWithoutTheConferenceGroupGoesToNobodyAndIsTold)
{
    SignInToServer();
    const std::vector<std::string> colleagues = MakeColleagues(1);
    ChatManager& chats = ChatManager::Instance();
    ChatDlg* dlg = chats.OpenConferenceChat("3500", true);
    dlg->AddMember("c2", false, false, false);
    dlg->AddMember(colleagues[0], false, false, false);
    RecordingView* view = ViewOf(dlg);
    ASSERT_NE(view, nullptr);

    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    chats.OnProtocolState(4); // as the main window passes the disconnection on
    ASSERT_TRUE(SignIn());
    platform::PumpMessages();
    // The contacts and rights went with the link; the test server gives none back.
    LoadContacts();
    MakeColleagues(1);
    for (const char* right : {"APPLICATION_OBJ_PRIVATE_CHAT", "APPLICATION_OBJ_BUSINESS_CHAT"})
        GetRightsManager().SetRight(right, "1");

    struct Case
    {
        const char* name;
        const char* reported; // the conference as the server reports it again, or null
        const char* sent;     // the line the server gets, or null
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"not reported again", nullptr, nullptr, {LoadResString(61658)}},
        {"reported again",
         "VAZO0088R^3500^bob@example.com;u0@example.com^20261130093000^$^$^$^$",
         "VAZO0010C^$^3500^Are we done?^0",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_answers.texts.clear();
        if (c.reported)
            Feed(c.reported);
        view->input = "Are we done?";
        dlg->OnSend();
        // A mark after the send: whatever the send put on the link arrived before it.
        const std::size_t marks = Received("VAZO0087C").size() + 1;
        ASSERT_TRUE(SendServerCommand(CmdGetConferences()));
        ASSERT_TRUE(WaitFor("VAZO0087C", marks));
        EXPECT_TRUE(Received("VAZO0012C").empty()) << "no private line to the first member";
        EXPECT_EQ(m_answers.texts, c.boxes);
        if (c.sent) {
            EXPECT_EQ(Received("VAZO0010C"), std::vector<std::string>{c.sent});
            EXPECT_TRUE(view->input.empty());
        } else {
            EXPECT_TRUE(Received("VAZO0010C").empty());
            EXPECT_EQ(view->input, "Are we done?") << "the text stays to be sent again";
        }
    }
}

// "Add People" in a conference whose group went with the link asks for this conference:
// no new conference starts beside it with its members invited again, nobody is asked for,
// and the operator is told. Once the server reports the conference again the colleague
// chosen is invited into it.
TEST_F(ConferenceTest, AddingPeopleWithoutTheConferenceGroupStartsNoOtherConference)
{
    SignInToServer();
    const std::vector<std::string> colleagues = MakeColleagues(2);
    ChatManager& chats = ChatManager::Instance();
    ChatDlg* dlg = chats.OpenConferenceChat("3500", true);
    dlg->AddMember("c2", false, false, false);
    dlg->AddMember(colleagues[0], false, false, false);

    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    chats.OnProtocolState(4); // as the main window passes the disconnection on
    ASSERT_TRUE(SignIn());
    platform::PumpMessages();
    // The contacts and rights went with the link; the test server gives none back.
    LoadContacts();
    MakeColleagues(2);
    GetRightsManager().SetRight("APPLICATION_OBJ_CREATE_CONFERENCE", "1");

    struct Case
    {
        const char* name;
        const char* reported; // the conference as the server reports it again, or null
        std::size_t asked;    // member dialogs shown so far
        std::vector<std::string> attached;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"not reported again", nullptr, 0, {}, {LoadResString(61594)}},
        {"reported again",
         "VAZO0088R^3500^bob@example.com;u0@example.com^20261130093000^$^$^$^$",
         1,
         {"VAZO0015C^3500^u1@example.com;^$^0"},
         {}},
    };
    m_dialogs.pick = {colleagues[1]};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_answers.texts.clear();
        if (c.reported)
            Feed(c.reported);
        dlg->OnStartConference();
        // A mark after the command: whatever it put on the link arrived before it.
        const std::size_t marks = Received("VAZO0087C").size() + 1;
        ASSERT_TRUE(SendServerCommand(CmdGetConferences()));
        ASSERT_TRUE(WaitFor("VAZO0087C", marks));
        EXPECT_EQ(m_dialogs.shown.size(), c.asked);
        EXPECT_TRUE(Received("VAZO0025C").empty()) << "no other conference starts";
        EXPECT_EQ(chats.GetConferenceRequestCount(), 0u);
        EXPECT_EQ(Received("VAZO0015C"), c.attached);
        EXPECT_EQ(m_answers.texts, c.boxes);
        EXPECT_EQ(chats.FindGroupChat("3001"), nullptr);
    }
}

// The same for a visitor's chat without its group: the colleague chosen would land in a
// new conference without the visitor. Once the visitor's line brings the group, he is
// invited into the visitor's chat.
TEST_F(ConferenceTest, AddingPeopleToAVisitorsChatWithoutItsGroupStartsNoConference)
{
    SignInToServer();
    const std::vector<std::string> colleagues = MakeColleagues(1);
    AddVisitor("v1", "Anna");
    ChatManager& chats = ChatManager::Instance();
    ChatDlg* dlg = chats.OpenVisitorChat("v1", true);
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->GetGroupId().empty());
    m_dialogs.pick = {colleagues[0]};

    dlg->OnStartConference();
    EXPECT_TRUE(m_dialogs.shown.empty()) << "nobody to choose for a chat that takes nobody";
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61596)});
    EXPECT_EQ(chats.GetConferenceRequestCount(), 0u);

    m_answers.texts.clear();
    Feed("VAZO0006R^v1^Hello there^Anna^1024^$^1001^1^0");
    ASSERT_EQ(dlg->GetGroupId(), "1024");
    dlg->OnStartConference();
    ASSERT_TRUE(WaitFor("VAZO0015C"));
    EXPECT_EQ(Received("VAZO0015C"),
              std::vector<std::string>{"VAZO0015C^1024^u0@example.com;^$^0"});
    EXPECT_TRUE(Received("VAZO0025C").empty()) << "no conference was started beside the chat";
    EXPECT_TRUE(m_answers.texts.empty());
}

// A chat may end while the operator chooses whom to add: the visitor leaves, the chat is
// handed over, its last colleague leaves. Nobody is pulled into its group then, and the
// operator learns why; a chat that goes on takes the colleagues chosen.
TEST_F(ConferenceTest, AChatThatEndsWhileColleaguesAreChosenTakesNobody)
{
    SignInToServer();
    const std::vector<std::string> colleagues = MakeColleagues(1);
    ChatManager& chats = ChatManager::Instance();
    AddVisitor("v1", "Anna");
    AddVisitor("v2", "Ben");
    ChatDlg* visitorLeaves = chats.OpenVisitorChat("v1", true);
    ChatDlg* handedOver = chats.OpenVisitorChat("v2", true);
    Feed("VAZO0006R^v1^Hello^Anna^1024^$^1001^1^0");
    Feed("VAZO0006R^v2^Hello^Ben^1025^$^1001^1^0");
    ChatDlg* lastColleagueLeaves = chats.OpenConferenceChat("3400", true);
    lastColleagueLeaves->AddMember("c2", false, false, false);
    ChatDlg* goesOn = chats.OpenConferenceChat("3401", true);
    goesOn->AddMember("c2", false, false, false);
    m_dialogs.pick = {colleagues[0]};

    struct Case
    {
        const char* name;
        ChatDlg* chat;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"the visitor leaves", visitorLeaves, [&] { Feed("VAZO0016R^1024^v1^$^0"); }},
        {"the chat is handed over", handedOver,
         [&] { chats.OnTransferAnswer("v2", "c2", true, false); }},
        {"its last colleague leaves", lastColleagueLeaves,
         [&] { Feed("VAZO0016R^3400^bob@example.com^$^0"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.chat->IsActive());
        m_answers.texts.clear();
        m_dialogs.whileChoosing = c.end;
        c.chat->OnStartConference();
        EXPECT_FALSE(c.chat->IsActive());
        EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61549)});
    }

    m_dialogs.whileChoosing = nullptr;
    m_answers.texts.clear();
    goesOn->OnStartConference();
    // The lines go out in order: the one invitation is all that went.
    ASSERT_TRUE(WaitFor("VAZO0015C"));
    EXPECT_EQ(Received("VAZO0015C"),
              std::vector<std::string>{"VAZO0015C^3401^u0@example.com;^$^0"});
    EXPECT_TRUE(m_answers.texts.empty());
}

// The link may drop (and come back) while the operator chooses whom to add: the chat's group
// went with it. The colleagues chosen are not pulled into that old group, where nobody waits
// for them, as if they had been invited; the operator learns why. A chat whose line brought
// it another group meanwhile takes them into that group.
TEST_F(ConferenceTest, AChatWhoseGroupChangesWhileColleaguesAreChosenInvitesIntoItsGroupOnly)
{
    SignInToServer();
    const std::vector<std::string> colleagues = MakeColleagues(1);
    ChatManager& chats = ChatManager::Instance();
    m_dialogs.pick = {colleagues[0]};

    struct Case
    {
        const char* name;
        const char* visitor; // none for a conference
        std::function<void()> meanwhile;
        std::vector<std::string> attached;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"a visitor's chat loses its group",
         "v1",
         [&] { chats.OnProtocolState(3); },
         {},
         {LoadResString(61596)}},
        {"a conference loses its group",
         nullptr,
         [&] { chats.OnProtocolState(4); },
         {},
         {LoadResString(61594)}},
        {"a visitor's line brings another group",
         "v2",
         [&] { Feed("VAZO0006R^v2^Back again^Ben^1030^$^1001^1^0"); },
         {"VAZO0015C^1030^u0@example.com;^$^0"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatDlg* dlg = nullptr;
        if (c.visitor) {
            AddVisitor(c.visitor, "Guest");
            dlg = chats.OpenVisitorChat(c.visitor, true);
            ASSERT_NE(dlg, nullptr);
            Feed(std::string("VAZO0006R^") + c.visitor + "^Hello^Guest^1024^$^1001^1^0");
        } else {
            dlg = chats.OpenConferenceChat("3400", true);
            ASSERT_NE(dlg, nullptr);
            dlg->AddMember("c2", false, false, false);
        }
        ASSERT_FALSE(dlg->GetGroupId().empty());
        const std::size_t attachedBefore = Received("VAZO0015C").size();
        m_answers.texts.clear();
        m_dialogs.whileChoosing = c.meanwhile;
        dlg->OnStartConference();
        m_dialogs.whileChoosing = nullptr;
        // A mark after the command: whatever it put on the link arrived before it.
        const std::size_t marks = Received("VAZO0087C").size() + 1;
        ASSERT_TRUE(SendServerCommand(CmdGetConferences()));
        ASSERT_TRUE(WaitFor("VAZO0087C", marks));
        const std::vector<std::string> attached = Received("VAZO0015C");
        EXPECT_EQ(std::vector<std::string>(attached.begin() + attachedBefore, attached.end()),
                  c.attached);
        EXPECT_EQ(m_answers.texts, c.boxes);
        EXPECT_TRUE(Received("VAZO0025C").empty()) << "no other conference starts";
    }
}

TEST_F(ConferenceTest, ClosingAConferenceTabAsksAndYesLeaves)
{
    SignInToServer();
    ChatDlg* dlg = ChatManager::Instance().OpenConferenceChat("3400", true);
    dlg->AddMember("c2", false, false, false);
    m_answers.answer = IDNO;
    dlg->CloseTab();
    ChatDlg* again = ChatManager::Instance().OpenConferenceChat("3400", true);
    m_answers.answer = IDYES;
    again->CloseTab();
    ASSERT_TRUE(WaitFor("VAZO0016C"));
    EXPECT_EQ(Received("VAZO0016C").size(), 1u);
    EXPECT_EQ(m_answers.texts, (std::vector<std::string>{"Do you want to leave this conference?",
                                                         "Do you want to leave this conference?"}));
}

// Another operator's sign-in ends the session while a yes/no question of a chat is open: the
// chat windows close under the box. Whatever the answer, the closed chat is not used, nothing
// goes to the server for it, and a "yes" that came to nothing is told.
TEST_F(ConferenceTest, AChatClosedWhileItsQuestionIsOpenIsNotUsed)
{
    SignInToServer();
    ChatManager& chats = ChatManager::Instance();
    class ClosingAnswers final : public MessageBoxPresenter
    {
    public:
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            if (std::exchange(closeChats, false))
                ChatManager::Instance().CloseAllChatWindows();
            return answer;
        }
        int answer = IDYES;
        bool closeChats = false;
        std::vector<std::string> texts;
    } closing;
    const std::string leaveQuestion = "Do you want to leave this conference?";
    const std::string businessQuestion =
        "Do you want to disable private chat for this conversation?";
    struct Case
    {
        const char* name;
        void (ChatDlg::*ask)();
        std::string question;
        std::uint32_t toldOnYes;
    };
    const Case cases[] = {
        {"closing the conference's tab", &ChatDlg::CloseTab, leaveQuestion, 61724},
        {"making the chat a business one", &ChatDlg::DisablePrivateChat, businessQuestion, 61725},
    };
    SetMessageBoxPresenter(&closing);
    for (const Case& c : cases) {
        for (const int answer : {IDYES, IDNO}) {
            SCOPED_TRACE(std::string(c.name) + (answer == IDYES ? ", yes" : ", no"));
            ChatDlg* dlg = chats.OpenConferenceChat("3400", true);
            ASSERT_NE(dlg, nullptr);
            dlg->AddMember("c2", false, false, false);
            dlg->EnablePrivateChat();
            ASSERT_TRUE(dlg->IsPrivate());
            closing.texts.clear();
            closing.answer = answer;
            closing.closeChats = true;
            (dlg->*c.ask)();
            EXPECT_TRUE(chats.GetAllChats().empty());
            std::vector<std::string> expected{c.question};
            if (answer == IDYES)
                expected.push_back(LoadResString(c.toldOnYes));
            EXPECT_EQ(closing.texts, expected);
        }
    }
    SetMessageBoxPresenter(&m_answers);

    // A chat that stays open does both; the lines go out in order, so these are the first.
    m_answers.answer = IDYES;
    ChatDlg* dlg = chats.OpenConferenceChat("3400", true);
    dlg->AddMember("c2", false, false, false);
    dlg->EnablePrivateChat();
    dlg->DisablePrivateChat();
    dlg->CloseTab();
    ASSERT_TRUE(WaitFor("VAZO0016C"));
    EXPECT_EQ(Received("VAZO0016C"), std::vector<std::string>{"VAZO0016C^3400^me@example.com"});
    std::vector<std::string> business;
    for (const std::string& line : Received("VAZO0056C"))
        if (line == "VAZO0056C^3400^0")
            business.push_back(line);
    EXPECT_EQ(business.size(), 1u);
}

// Without the link, leaving a conference by closing its tab ends in a box that says he is
// still in; the next sign-in ends the session under that box and brings the conference back
// in a new chat window. The closed chat is not used after the box, and the new one keeps its
// tab.
TEST_F(ConferenceTest, AChatClosedUnderItsNotLeftBoxIsNotUsed)
{
    SignInToServer();
    ChatManager& chats = ChatManager::Instance();
    const std::string notLeft = LoadResString(61659);
    class SessionSwitchingAnswers final : public MessageBoxPresenter
    {
    public:
        explicit SessionSwitchingAnswers(std::string switchAt) : m_switchAt(std::move(switchAt)) {}
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            if (request.text == m_switchAt && !reopened) {
                ChatManager::Instance().CloseAllChatWindows();
                reopened = ChatManager::Instance().OpenConferenceChat("3400", true);
                if (reopened)
                    reopened->AddMember("c2", false, false, false);
            }
            return IDYES;
        }
        ChatDlg* reopened = nullptr;
        std::vector<std::string> texts;

    private:
        std::string m_switchAt;
    } answers(notLeft);
    ChatDlg* dlg = chats.OpenConferenceChat("3400", true);
    ASSERT_NE(dlg, nullptr);
    dlg->AddMember("c2", false, false, false);
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    chats.OnProtocolState(4); // as the main window passes the disconnection on
    SetMessageBoxPresenter(&answers);
    dlg->CloseTab();
    SetMessageBoxPresenter(&m_answers);
    EXPECT_EQ(answers.texts,
              (std::vector<std::string>{"Do you want to leave this conference?", notLeft}));
    ASSERT_NE(answers.reopened, nullptr);
    EXPECT_EQ(chats.GetAllChats(), std::vector<ChatDlg*>{answers.reopened});
    EXPECT_GE(answers.reopened->GetTabIndex(), 0) << "the closed chat took the new one's tab";
    EXPECT_EQ(answers.reopened->GetMembers(), std::vector<std::string>{"c2"});
}

// Only the server takes the operator out of a conference; without the link it keeps him in
// and gives the conference back at the next sign-in. Leaving then, by closing the tab or by
// the conference entry's Leave, tells him that he is still in and keeps the window's
// members; once the link is back, leaving goes out.
TEST_F(ConferenceTest, LeavingWithoutTheLinkIsToldAndTheConferenceStays)
{
    SignInToServer();
    ChatManager& chats = ChatManager::Instance();
    ChatDlg* dlg = chats.OpenConferenceChat("3400", true);
    dlg->AddMember("c2", false, false, false);
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    chats.OnProtocolState(4); // as the main window passes the disconnection on

    const std::string notLeft = LoadResString(61659);
    struct Case
    {
        const char* name;
        std::function<void()> leave;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"closing the tab, answering yes",
         [&] { dlg->CloseTab(); },
         {"Do you want to leave this conference?", notLeft}},
        {"the conference entry's Leave", [&] { chats.LeaveConference("3400"); }, {notLeft}},
    };
    m_answers.answer = IDYES;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_answers.texts.clear();
        c.leave();
        EXPECT_EQ(m_answers.texts, c.boxes);
        EXPECT_EQ(dlg->GetMembers(), std::vector<std::string>{"c2"});
    }

    ASSERT_TRUE(SignIn());
    platform::PumpMessages();
    Feed("VAZO0088R^3400^bob@example.com^20261130093000^$^$^$^$");
    m_answers.texts.clear();
    chats.LeaveConference("3400");
    ASSERT_TRUE(WaitFor("VAZO0016C"));
    EXPECT_EQ(Received("VAZO0016C"), std::vector<std::string>{"VAZO0016C^3400^me@example.com"});
    EXPECT_TRUE(m_answers.texts.empty());
    EXPECT_TRUE(dlg->GetMembers().empty());
}

TEST_F(ConferenceTest, DemoReportsItsConferenceAndAnswersANewOne)
{
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Load(VEXLO_TESTSERVER_SCENARIOS "demo.scenario", &error)) << error;
    StartServer([&](testserver::TestServer& server) { scenario.Install(server); });
    UseProfile("operator@example.com");
    ASSERT_TRUE(SignIn());
    ChatManager& chats = ChatManager::Instance();
    ASSERT_TRUE(WaitUntil([&] {
        const ChatDlg* dlg = chats.FindGroupChat("1050");
        return dlg && ViewOf(const_cast<ChatDlg*>(dlg)) &&
               !ViewOf(const_cast<ChatDlg*>(dlg))->lines.empty();
    }));
    ChatDlg* weekly = chats.FindGroupChat("1050");
    EXPECT_EQ(chats.GetConferenceName("1050"), "Weekly stand-up");
    EXPECT_EQ(weekly->GetMembers().size(), 2u);
    EXPECT_EQ(ViewOf(weekly)->lines.back().text, "Ready.");

    const std::string carol =
        GetRizerodStore().FindRizerodByProperty("ZENTRAVO", "carol@example.com", false);
    ASSERT_FALSE(carol.empty());
    GetRightsManager().SetRight("APPLICATION_OBJ_CREATE_CONFERENCE", "1");
    m_dialogs.pick = {carol};
    ASSERT_TRUE(chats.StartConference({}, {}, {}, nullptr));
    ASSERT_TRUE(WaitFor("VAZO0015C"));
    const std::string group = Received("VAZO0015C")[0].substr(10, 4);
    ChatDlg* started = chats.FindGroupChat(group);
    ASSERT_NE(started, nullptr) << group;
    // The server's joins: Bob comes in beside Carol.
    ASSERT_TRUE(WaitUntil([&] { return started->GetMembers().size() == 2; }));
}

TEST_F(ConferenceTest, InvitationAnswersAttachOrTellTheRefusal)
{
    SignInToServer();
    ChatManager& chats = ChatManager::Instance();
    ASSERT_NE(chats.OpenConferenceChat("3600", false), nullptr);
    // Answers about a group that is none of the operator's conferences (a visitor's chat he
    // is in, or any other) answer no invitation of his: nobody is attached, nothing shown.
    AddVisitor("v1", "Ann");
    ChatDlg* visitorChat = chats.OpenVisitorChat("v1", false);
    ASSERT_NE(visitorChat, nullptr);
    visitorChat->SetGroupId("3601");
    for (const char* group : {"3601", "3602"}) {
        chats.OnInviteAnswer("zoe@example.com", group, true, "Zoe");
        chats.OnInviteAnswer("zoe@example.com", group, false, "Zoe");
    }
    chats.OnInviteAnswer({}, "3600", true, "Nobody");
    chats.OnInviteAnswer("bob@example.com", {}, true, "Bob");
    chats.OnInviteAnswer("carol@example.com", "3600", false, "Carol");
    chats.OnInviteAnswer("bob@example.com", "3600", true, "Bob");
    ASSERT_TRUE(WaitFor("VAZO0015C"));
    EXPECT_EQ(Received("VAZO0015C"), std::vector<std::string>{"VAZO0015C^3600^bob@example.com^$^0"})
        << "a single user id, without a separator";
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{
                                   "Operator \u2068Carol\u2069 refused to join the conference !"});
}

// While a refusal's box waits for the operator, the link goes on delivering: a colleague's
// program repeating its refusal would stack one box over the other. The same colleague's
// refusal of the same conference is told once while its box is open; another colleague's, or
// one after the box closed, is told as ever.
TEST_F(ConferenceTest, ARepeatedRefusalWhileItsBoxIsOpenOpensNoOther)
{
    SignInToServer();
    ChatManager& chats = ChatManager::Instance();
    ASSERT_NE(chats.OpenConferenceChat("3600", false), nullptr);

    // Shows a box and, as the box's own event loop would, handles the lines that arrive
    // meanwhile.
    class Reentrant final : public MessageBoxPresenter
    {
    public:
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            if (texts.size() == 1) {
                for (int i = 0; i < 30; ++i)
                    ChatManager::Instance().OnInviteAnswer("carol@example.com", "3600", false,
                                                           "Carol");
                ChatManager::Instance().OnInviteAnswer("dan@example.com", "3600", false, "Dan");
            }
            return IDOK;
        }
        std::vector<std::string> texts;
    } boxes;
    SetMessageBoxPresenter(&boxes);
    chats.OnInviteAnswer("carol@example.com", "3600", false, "Carol");
    chats.OnInviteAnswer("carol@example.com", "3600", false, "Carol");
    SetMessageBoxPresenter(&m_answers);

    const std::string carol = "Operator \u2068Carol\u2069 refused to join the conference !";
    const std::string dan = "Operator \u2068Dan\u2069 refused to join the conference !";
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{carol, dan, carol}));
}

// A colleague's conference line may come before the operator's window of that conference
// (the conference known by its title or kept in the contact list): it opens the conference's
// own window. Landing in the colleague's one-to-one chat would give that chat the
// conference's group, and the operator's private replies there would go to everybody.
TEST_F(ConferenceTest, AConferenceLineBeforeItsWindowOpensTheConferenceNotThePrivateChat)
{
    SignInToServer();
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("90", "chat_group_id", "system", "$");
    ChatManager& chats = ChatManager::Instance();
    struct Case
    {
        const char* name;
        const char* group;
        std::function<void()> known; // how the conference becomes known
        std::vector<std::string> conferenceLines;
    };
    const Case cases[] = {
        {"named by a colleague's title change",
         "3600",
         [this] { Feed("VAZO0096R^3600^Weekly^bob@example.com"); },
         {"Operator \u2068Bob\u2069 changed the title of the conference to: \u2068Weekly\u2069",
          "Hello all"}},
        {"kept in the contact list",
         "3601",
         [&store] {
             store.StoreNewRizerod("k-conf", Values({{"name", "Team"}, {"chat_group_id", "3601"}}),
                                   true);
         },
         {"Hello all"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bob's one-to-one chat, in its own group.
        Feed("VAZO0006R^bob@example.com^Hi^Bob^2000^$^1024^0^0");
        ChatDlg* privateChat = chats.FindChat("c2");
        ASSERT_NE(privateChat, nullptr);
        ASSERT_EQ(privateChat->GetGroupId(), "2000");
        c.known();
        Feed("VAZO0006R^bob@example.com^Hello all^Bob^" + std::string(c.group) + "^$^1024^0^0");

        // The one-to-one chat keeps its group, and the operator's reply there stays private.
        EXPECT_EQ(privateChat->GetGroupId(), "2000");
        for (const ShownLine& line : ViewOf(privateChat)->lines)
            EXPECT_NE(line.text, "Hello all");
        const std::size_t before = Received("VAZO0010C").size();
        ViewOf(privateChat)->input = "Just for you";
        privateChat->OnSend();
        ASSERT_TRUE(WaitFor("VAZO0010C", before + 1));
        EXPECT_EQ(Received("VAZO0010C").back(), "VAZO0010C^$^2000^Just for you^0");

        ChatDlg* conference = chats.FindGroupChat(c.group);
        ASSERT_NE(conference, nullptr) << "the conference's window opened";
        EXPECT_TRUE(conference->IsConference());
        std::vector<std::string> texts;
        for (const ShownLine& line : ViewOf(conference)->lines)
            texts.push_back(line.text);
        EXPECT_EQ(texts, c.conferenceLines);
    }
}

} // namespace
