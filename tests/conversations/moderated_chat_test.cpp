#include "tests/conversations/chat_fixture.h"

#include "conversations/chat_info_registry.h"
#include "conversations/history_search.h"
#include "conversations/moderated_chat.h"
#include "core/line_escape.h"
#include "core/texts.h"
#include "server/commands.h"
#include "server/line_cutter.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/server_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

class RecordingRoomView final : public ModeratedChatView
{
public:
    void AppendLine(const ModeratedLine& line) override { lines.push_back(line); }
    void DropOldestLines(std::size_t count) override
    {
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
    }
    void QuestionsChanged() override { ++questionChanges; }
    void AddParticipant(const std::string& id) override { participants.push_back(id); }
    void RemoveParticipant(const std::string& id) override { std::erase(participants, id); }
    void SetActive(bool on) override { active = on; }
    void ShowAndRaise() override { ++raised; }
    bool IsShown() const override { return true; }
    void SetTitle(const std::string& text) override { title = text; }
    void Alert() override { ++alerts; }
    void ShowStatus(const std::string& text) override { status = text; }
    bool AskStopReason(std::string& text) override
    {
        offered = text;
        text = reason;
        if (whileAsked)
            whileAsked();
        return confirm;
    }
    void Refresh() override {}
    void RoomDestroyed() override {}
    QWidget* GetWindow() override { return window; }

    QWidget* window = nullptr; // what GetWindow answers
    std::vector<ModeratedLine> lines;
    std::vector<std::string> participants;
    std::string title;
    std::string status;
    std::string offered;
    std::string reason;
    bool confirm = true;
    // Runs while the reason is asked for.
    std::function<void()> whileAsked;
    bool active = false;
    int questionChanges = 0;
    int raised = 0;
    int alerts = 0;
};

class RecordingList final : public ModeratedChatsList
{
public:
    void AddRow(const ChatInfo& info) override { rows.push_back(info.GetId()); }
    void RemoveAllRows() override { rows.clear(); }
    void RefreshTexts() override {}
    void Raise() override { ++raised; }
    void Destroy() override
    {
        ChatInfoRegistry::Instance().ListClosed(this);
        destroyed = true;
    }
    void* GetHandle() override { return this; }

    std::vector<std::string> rows;
    int raised = 0;
    bool destroyed = false;
};

class ModeratedChatTest : public ChatFixture
{
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        UseProfile(kOwnLogin);
        ChatInfoRegistry& rooms = ChatInfoRegistry::Instance();
        rooms.SetViewFactory([this](ModeratedChat&) -> ModeratedChatView* {
            m_views.push_back(std::make_unique<RecordingRoomView>());
            return m_views.back().get();
        });
        rooms.SetListFactory([this](void*) -> ModeratedChatsList* { return &m_list; });
    }
    void TearDown() override
    {
        ChatInfoRegistry& rooms = ChatInfoRegistry::Instance();
        rooms.Clear();
        rooms.SetViewFactory(nullptr);
        rooms.SetListFactory(nullptr);
        ChatFixture::TearDown();
    }

    void SignInToServer()
    {
        StartServer([](testserver::TestServer& server) { server.Always(testserver::LoginRule()); });
        UseProfile(kOwnLogin);
        ASSERT_TRUE(SignIn());
        platform::PumpMessages();
        LoadContacts();
        // The talk counter lives with the profile, which outlives a test.
        GetOperatorStore().GetCurrent()->m_talkCounter = 0;
    }

    // The commands the server received with this code, as wire lines.
    std::vector<std::string> Received(const std::string& code) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_server->GetReceivedLines())
            if (line.substr(0, line.find('^')) == code)
                lines.push_back(line);
        return lines;
    }
    bool WaitFor(const std::string& code, std::size_t count)
    {
        return WaitUntil([&] { return Received(code).size() >= count; });
    }

    // A chat's description: id, title, description.
    static std::string ChatLine(const std::string& id, const std::string& title,
                                const std::string& description = "$")
    {
        return "VAZO0061R^k1^kept^20260314100000^$^" + title + "^vip text^" + description +
               "^www.example.com^k9^k10^k11^" + id;
    }

    ModeratedChat* Join(const std::string& id)
    {
        ChatInfoRegistry::Instance().OpenModeratedChat(id, "1");
        const ChatInfo* info = ChatInfoRegistry::Instance().Find(id);
        return info ? info->window : nullptr;
    }
    static RecordingRoomView* ViewOf(ModeratedChat* room)
    {
        return room ? dynamic_cast<RecordingRoomView*>(room->GetView()) : nullptr;
    }

    RecordingList m_list;
    std::vector<std::unique_ptr<RecordingRoomView>> m_views;
};

TEST_F(ModeratedChatTest, DescriptionFieldsFillTheRecordInItsOrder)
{
    Feed("VAZO0061R^one^t&amp;wo^20260314100000^20260314110000^Ti&#45;tle^$^Desc^$^nine^ten^$^"
         "12");
    const ChatInfo* info = ChatInfoRegistry::Instance().Find("12");
    ASSERT_NE(info, nullptr);
    const std::array<std::string, 12> expected = {
        "one",  "12",  "t&wo", "20260314100000", "20260314110000", "Ti-tle", "", "Desc", "",
        "nine", "ten", ""};
    EXPECT_EQ(info->texts, expected);
}

// The list asks for the chats each time it opens, and each chat is described again: the
// record takes the new texts and keeps its room. A joined room keeps its members, which its
// participants list shows and its leaves remove; a room nobody joined starts over with none.
struct SecondDescriptionCase
{
    const char* name;
    bool joined;
    std::vector<std::string> members; // after the second description
};

class SecondDescriptionTest : public ModeratedChatTest,
                              public ::testing::WithParamInterface<SecondDescriptionCase>
{
};

TEST_P(SecondDescriptionTest, KeepsTheRoomAndAJoinedRoomsMembers)
{
    const SecondDescriptionCase& c = GetParam();
    AddVisitor("v1", "Anna");
    AddVisitor("v2", "Tom");
    ChatInfoRegistry& rooms = ChatInfoRegistry::Instance();
    Feed(ChatLine("12", "First"));
    ModeratedChat* room = c.joined ? Join("12") : nullptr;
    ASSERT_EQ(room != nullptr, c.joined);
    rooms.AddMember("12", "v1");
    rooms.AddMember("12", "v2");
    Feed(ChatLine("12", "Second", "Room two"));
    const ChatInfo* info = rooms.Find("12");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetTitle(), "Second");
    EXPECT_EQ(info->GetDescription(), "Room two");
    EXPECT_EQ(info->window, room) << "the room stays with its chat";
    EXPECT_EQ(info->members, c.members);
    if (!c.joined)
        return;
    // A leave after it removes the participant's row, as the window shows it.
    EXPECT_TRUE(rooms.RemoveMember("12", "v1"));
    EXPECT_EQ(info->members, std::vector<std::string>{"v2"});
    EXPECT_EQ(ViewOf(room)->participants, std::vector<std::string>{"v2"});
}

INSTANTIATE_TEST_SUITE_P(Cases, SecondDescriptionTest,
                         ::testing::Values(SecondDescriptionCase{"JoinedRoom", true, {"v1", "v2"}},
                                           SecondDescriptionCase{"RoomNobodyJoined", false, {}}),
                         [](const ::testing::TestParamInfo<SecondDescriptionCase>& info) {
                             return info.param.name;
                         });

// The operator was out of a joined room for a while: the room ended, or the server's link
// ended. Who left meanwhile is never told; the room is described and joined again, and its
// members are those the join reports, not the ones of before.
TEST_F(ModeratedChatTest, ARoomTheOperatorWasOutOfKeepsNoFormerMembers)
{
    struct Case
    {
        const char* name;
        int linkState; // the link's event the main window passes on; 0: the room ended
    };
    const Case cases[] = {{"RoomEnded", 0}, {"LinkEnded", 4}, {"LinkLost", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatInfoRegistry& rooms = ChatInfoRegistry::Instance();
        AddVisitor("v1", "Anna");
        AddVisitor("v2", "Tom");
        Feed(ChatLine("12", "First"));
        ModeratedChat* room = Join("12");
        ASSERT_NE(room, nullptr);
        ASSERT_TRUE(rooms.AddMember("12", "v1"));
        ASSERT_TRUE(rooms.AddMember("12", "v2"));
        if (c.linkState)
            ChatManager::Instance().OnProtocolState(c.linkState);
        else
            Feed("VAZO0067R^x^12^bye");
        Feed(ChatLine("12", "Second"));
        ASSERT_EQ(Join("12"), room);
        rooms.AddMember("12", "v2"); // the one still there
        std::vector<std::string> members;
        ASSERT_TRUE(rooms.GetMembers("12", &members));
        EXPECT_EQ(members, std::vector<std::string>{"v2"});
        EXPECT_EQ(ViewOf(room)->participants, std::vector<std::string>{"v2"});
        rooms.Clear();
    }
}

// Members were reported for a room the operator had not joined, and the room ended: a join
// from its row, which the list still shows, opens a room without them.
TEST_F(ModeratedChatTest, ARoomThatEndedBeforeTheJoinShowsNoFormerMembers)
{
    ChatInfoRegistry& rooms = ChatInfoRegistry::Instance();
    AddVisitor("v1", "Anna");
    Feed(ChatLine("12", "First"));
    rooms.AddMember("12", "v1");
    Feed("VAZO0067R^x^12^bye");
    ModeratedChat* room = Join("12");
    ASSERT_NE(room, nullptr);
    std::vector<std::string> members;
    ASSERT_TRUE(rooms.GetMembers("12", &members));
    EXPECT_TRUE(members.empty()) << "the window's participants are read from these";
}

TEST_F(ModeratedChatTest, ListShowsRowsAndCloseOnlyOnSuccessfulJoin)
{
    ChatInfoRegistry& rooms = ChatInfoRegistry::Instance();
    rooms.ShowModeratedChats(nullptr);
    ASSERT_EQ(rooms.GetList(), &m_list);
    Feed(ChatLine("12", "Sales"));
    Feed(ChatLine("2000", "Lobby"));
    EXPECT_EQ(m_list.rows, (std::vector<std::string>{"12", "2000"}));

    Feed("VAZO0100R^VAZO0065C^12^0^$");
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_EQ(m_answers.texts[0], LoadResString(34282));
    EXPECT_FALSE(m_list.destroyed) << "a refused join leaves the list open";
    EXPECT_EQ(rooms.Find("12")->window, nullptr);

    Feed("VAZO0100R^VAZO0065C^12^1^$");
    EXPECT_TRUE(m_list.destroyed);
    EXPECT_EQ(rooms.GetList(), nullptr);
    RecordingRoomView* view = ViewOf(rooms.Find("12")->window);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->title, "Moderated chat") << "no description: the moderated room's title";
    EXPECT_TRUE(view->active);
}

TEST_F(ModeratedChatTest, JoinOfAnUnlistedChatMakesAnEmptyRecord)
{
    ModeratedChat* room = Join("7");
    ASSERT_NE(room, nullptr);
    const ChatInfo* info = ChatInfoRegistry::Instance().Find("7");
    EXPECT_EQ(info->GetId(), "7");
    EXPECT_TRUE(info->GetTitle().empty());
    EXPECT_EQ(ViewOf(room)->title, "Moderated chat");
}

struct MemberCase
{
    const char* name;
    std::vector<std::pair<char, std::string>> steps; // '+' add, '-' remove
    std::vector<std::string> members;
};

class MemberTest : public ModeratedChatTest, public ::testing::WithParamInterface<MemberCase>
{
};

TEST_P(MemberTest, MembersOfTheRoom)
{
    AddVisitor("v1", "Anna");
    AddVisitor("v2", "Tom");
    Feed(ChatLine("12", "Sales"));
    ModeratedChat* room = Join("12");
    ChatInfoRegistry& rooms = ChatInfoRegistry::Instance();
    for (const auto& [op, id] : GetParam().steps) {
        if (op == '+')
            rooms.AddMember("12", id);
        else
            rooms.RemoveMember("12", id);
    }
    std::vector<std::string> members;
    ASSERT_TRUE(rooms.GetMembers("12", &members));
    EXPECT_EQ(members, GetParam().members);
    EXPECT_EQ(ViewOf(room)->participants, GetParam().members) << "the participants list follows";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemberTest,
    ::testing::Values(
        MemberCase{"VisitorTwiceListedOnceAtTheEnd",
                   {{'+', "v1"}, {'+', "v2"}, {'+', "v1"}},
                   {"v2", "v1"}},
        MemberCase{"ContactByNetworkId", {{'+', "BOB@example.com"}}, {"c2"}},
        MemberCase{"ContactRemovedByItsResolvedId", {{'+', "bob@example.com"}, {'-', "c2"}}, {}},
        MemberCase{"ContactAddedAgainByItsResolvedIdListedOnce",
                   {{'+', "bob@example.com"}, {'+', "c2"}},
                   {"c2"}},
        MemberCase{"UnknownIgnored", {{'+', "nobody@example.com"}, {'+', "v9"}}, {}},
        MemberCase{"VisitorLeaves", {{'+', "v1"}, {'+', "v2"}, {'-', "v1"}}, {"v2"}}),
    [](const ::testing::TestParamInfo<MemberCase>& info) { return info.param.name; });

TEST_F(ModeratedChatTest, MemberLinesReachTheRoom)
{
    AddVisitor("v1", "Anna");
    Feed(ChatLine("12", "Sales"));
    ModeratedChat* room = Join("12");
    Feed("VAZO0002R^v1^Anna^1^12^$^$^$^1001^3^$^$^$^1");
    EXPECT_EQ(ViewOf(room)->participants, std::vector<std::string>{"v1"});
    EXPECT_TRUE(VisitorsManager::Instance().FindVisitor("v1", false)->vip);
    Feed("VAZO0016R^12^v1^$^0");
    EXPECT_TRUE(ViewOf(room)->participants.empty());
}

// The server tells of a visitor leaving the site and leaving the room in either order. With
// no offline visitors kept, the site's leave drops the visitor from the store at once: the
// room's leave must still take the visitor off its members and its participants list.
TEST_F(ModeratedChatTest, AVisitorLeavesTheRoomWhicheverLeaveComesFirst)
{
    Preferences& settings = GetSessionContext().settings;
    const std::string keptOffline = settings.GetStringSetting("MaxOfflineWebClients");
    settings.SetAt("MaxOfflineWebClients", "0");
    const std::pair<const char*, std::vector<std::string>> orders[] = {
        {"RoomFirst", {"VAZO0016R^12^v1^$^0", "VAZO1009S^v1"}},
        {"SiteFirst", {"VAZO1009S^v1", "VAZO0016R^12^v1^$^0"}}};
    for (const auto& [name, lines] : orders) {
        SCOPED_TRACE(name);
        AddVisitor("v1", "Anna");
        AddVisitor("v2", "Tom");
        Feed(ChatLine("12", "Sales"));
        ModeratedChat* room = Join("12");
        ASSERT_NE(room, nullptr);
        Feed("VAZO0002R^v1^Anna^1^12^$^$^$^1001^2^$^$^$^1");
        Feed("VAZO0002R^v2^Tom^1^12^$^$^$^1001^2^$^$^$^1");
        ASSERT_EQ(ViewOf(room)->participants, (std::vector<std::string>{"v1", "v2"}));
        for (const std::string& line : lines)
            Feed(line);
        EXPECT_FALSE(VisitorsManager::Instance().HasVisitor("v1"));
        EXPECT_EQ(ViewOf(room)->participants, std::vector<std::string>{"v2"});
        std::vector<std::string> members;
        ASSERT_TRUE(ChatInfoRegistry::Instance().GetMembers("12", &members));
        EXPECT_EQ(members, std::vector<std::string>{"v2"});
        ChatInfoRegistry::Instance().Clear();
        VisitorsManager::Instance().Clear();
    }
    settings.SetAt("MaxOfflineWebClients", keptOffline);
}

struct LineCase
{
    const char* name;
    const char* chatId;
    bool vip;
    const char* sender; // the sender id of the line
    std::size_t questions;
    std::size_t lines;
    std::uint32_t colour;
};

class IncomingLineTest : public ModeratedChatTest, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(IncomingLineTest, LineBecomesQuestionOrLine)
{
    const LineCase& c = GetParam();
    AddVisitor("v1", "Anna")->vip = c.vip;
    ModeratedChat* room = Join(c.chatId);
    Chat chat;
    chat.from = c.sender;
    chat.group = c.chatId;
    chat.name = "Anna";
    chat.text = "Is shipping free?";
    chat.time = m_now;
    ASSERT_TRUE(ChatInfoRegistry::Instance().ShowModeratedMessage(chat));
    EXPECT_EQ(room->GetQuestions().size(), c.questions);
    ASSERT_EQ(room->GetLines().size(), c.lines);
    if (c.lines) {
        EXPECT_EQ(room->GetLines()[0].senderColour, c.colour);
        EXPECT_EQ(room->GetLines()[0].stamp, "10:15 ");
    }
    EXPECT_EQ(ViewOf(room)->alerts, 1) << "every line alerts the window";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IncomingLineTest,
    ::testing::Values(LineCase{"VisitorAsksInModeratedRoom", "12", false, "v1", 1, 0, 0},
                      LineCase{"VipSpeaksAtOnceInRed", "12", true, "v1", 0, 1, ModeratedChat::kRed},
                      LineCase{"PublicRoomShowsAtOnce", "2000", false, "v1", 0, 1,
                               ModeratedChat::kBlue},
                      LineCase{"OwnLineAddsNothing", "12", false, "me@example.com", 0, 0, 0}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// A visitor who floods a moderated room pushes out only the own older questions, and many
// visitors together only the room's oldest: the list (and the memory) stays bounded, the
// others' questions stay, and the window says why questions left.
TEST_F(ModeratedChatTest, AFloodOfQuestionsKeepsTheListBoundedAndTheOthersQuestions)
{
    Feed(ChatLine("12", "Sales"));
    ModeratedChat* room = Join("12");
    ASSERT_NE(room, nullptr);
    auto question = [](const std::string& sender, const std::string& text) {
        return "VAZO0010R^" + sender + "^" + text + "^Nick^12^$^1001";
    };
    Feed(question("v2", "Do you ship to Norway?"));
    for (std::size_t i = 0; i < kMaxQuestionsPerVisitor + 30; ++i)
        Feed(question("flood", "spam " + std::to_string(i)));
    Feed(question("v3", "Is there a discount?"));

    const std::vector<ModeratedQuestion>& waiting = room->GetQuestions();
    ASSERT_EQ(waiting.size(), kMaxQuestionsPerVisitor + 2);
    EXPECT_EQ(waiting.front().senderId, "v2") << "the earlier visitor's question stays";
    EXPECT_EQ(waiting.front().text, "Do you ship to Norway?");
    EXPECT_EQ(waiting[1].text, "spam 30") << "the flooding visitor keeps the newest";
    EXPECT_EQ(waiting[kMaxQuestionsPerVisitor].text,
              "spam " + std::to_string(kMaxQuestionsPerVisitor + 29));
    EXPECT_EQ(waiting.back().senderId, "v3");
    EXPECT_EQ(ViewOf(room)->status, FormatResString2(61487, std::to_string(kMaxQuestionsPerVisitor),
                                                     std::to_string(kMaxWaitingQuestions)));
    EXPECT_NE(ViewOf(room)->status.find("at most 20 questions"), std::string::npos)
        << ViewOf(room)->status;

    // Many visitors, each within the own bound: the room keeps its newest.
    for (std::size_t i = 0; i < kMaxWaitingQuestions + 10; ++i)
        Feed(question("visitor" + std::to_string(i), "question " + std::to_string(i)));
    ASSERT_EQ(waiting.size(), kMaxWaitingQuestions);
    EXPECT_EQ(waiting.front().text, "question 10");
    EXPECT_EQ(waiting.back().text, "question " + std::to_string(kMaxWaitingQuestions + 9));

    // Long questions: the text held stays bounded, the newest question always kept.
    const std::string longText(LineCutter::kMaxLineLength / 2, 'L');
    for (int i = 0; i < 40; ++i)
        Feed(question("long" + std::to_string(i), longText));
    std::size_t bytes = 0;
    for (const ModeratedQuestion& waitingQuestion : waiting)
        bytes += waitingQuestion.text.size() + waitingQuestion.name.size();
    EXPECT_LE(bytes, kMaxWaitingQuestionBytes);
    ASSERT_FALSE(waiting.empty());
    EXPECT_EQ(waiting.back().senderId, "long39");
    EXPECT_EQ(waiting.back().text, longText);
}

// A room whose visitors speak without end keeps (and its window shows) only the newest
// lines, by count and by the size of their text; the newest line always stays.
TEST_F(ModeratedChatTest, ARoomKeepsAndShowsOnlyItsNewestLines)
{
    ModeratedChat* room = Join("2000");
    ASSERT_NE(room, nullptr);
    RecordingRoomView* view = ViewOf(room);
    for (std::size_t i = 0; i < kMaxRoomLines + 10; ++i)
        ASSERT_TRUE(room->AddLine(0, "Anna", "line " + std::to_string(i), true, false));
    ASSERT_EQ(room->GetLines().size(), kMaxRoomLines);
    EXPECT_EQ(room->GetLines().front().text, "line 10");
    EXPECT_EQ(room->GetLines().back().text, "line " + std::to_string(kMaxRoomLines + 9));
    ASSERT_EQ(view->lines.size(), kMaxRoomLines) << "the window drops what the room drops";
    EXPECT_EQ(view->lines.front().text, "line 10");

    const std::string longText(LineCutter::kMaxLineLength, 'L');
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(room->AddLine(0, "Anna", longText + std::to_string(i), true, false));
    std::size_t bytes = 0;
    for (const ModeratedLine& line : room->GetLines())
        bytes += line.stamp.size() + line.name.size() + line.text.size();
    EXPECT_LE(bytes, kMaxRoomLineBytes);
    ASSERT_FALSE(room->GetLines().empty());
    EXPECT_EQ(room->GetLines().back().text, longText + "11");
    EXPECT_EQ(view->lines.size(), room->GetLines().size());
    EXPECT_EQ(room->GetTranscript().find("line "), std::string::npos)
        << "Save Chat writes the lines kept";
}

// Save Chat writes whatever a visitor sent as the lines the window shows: every line of the
// file ends in CR LF (a lone CR or LF of the text too), and no NUL makes it pass for binary.
TEST_F(ModeratedChatTest, SaveChatWritesHostileTextsAsTextLines)
{
    ModeratedChat* room = Join("2000");
    ASSERT_NE(room, nullptr);
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        room->ClearLines();
        ASSERT_TRUE(room->AddLine(-1, row.text, row.text, true, false));
        const std::string saved = room->GetTranscript();
        EXPECT_EQ(saved.find('\0'), std::string::npos);
        bool linesEndInCrLf = true;
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if ((saved[i] == '\r' && saved.compare(i, 2, "\r\n") != 0) ||
                (saved[i] == '\n' && (i == 0 || saved[i - 1] != '\r')))
                linesEndInCrLf = false;
        }
        EXPECT_TRUE(linesEndInCrLf);
        // Its characters stay, each line break as one.
        std::string text = row.text;
        std::erase(text, '\0');
        std::string kept = saved;
        for (std::string* of : {&text, &kept}) {
            for (std::size_t at; (at = of->find("\r\n")) != std::string::npos;)
                of->replace(at, 2, "\n");
            std::replace(of->begin(), of->end(), '\r', '\n');
        }
        EXPECT_NE(kept.find(":\n" + text + "\n"), std::string::npos);
    }
}

TEST_F(ModeratedChatTest, EndedRoomTakesNoMessagesUntilItsWindowCloses)
{
    ModeratedChat* room = Join("12");
    ChatInfoRegistry& rooms = ChatInfoRegistry::Instance();
    Feed("VAZO0067R^x^12^bye");
    EXPECT_FALSE(room->IsActive());
    EXPECT_FALSE(ViewOf(room)->active) << "the input goes off";
    Chat chat;
    chat.from = "v1";
    chat.group = "12";
    chat.text = "late";
    EXPECT_FALSE(rooms.ShowModeratedMessage(chat));
    room->OnWindowClosed();
    EXPECT_TRUE(room->IsActive());
    EXPECT_EQ(Join("12"), room) << "a later join reuses the room";
}

TEST_F(ModeratedChatTest, QuestionAcceptedAndLinesArchivedAgainstTheServer)
{
    SignInToServer();
    AddVisitor("v1", "Anna");
    Feed(ChatLine("12", "Sales"));
    ModeratedChat* room = Join("12");
    Feed("VAZO0010R^v1^Is shipping free?^Anna^12^$^1001");
    Feed("VAZO0010R^v1^And returns?^Anna^12^$^1001");
    ASSERT_EQ(room->GetQuestions().size(), 2u);
    EXPECT_TRUE(room->GetLines().empty()) << "questions wait for the moderator";

    ASSERT_TRUE(room->AcceptQuestion(0));
    ASSERT_TRUE(WaitFor("VAZO0010C", 1));
    EXPECT_EQ(Received("VAZO0010C")[0], "VAZO0010C^v1^12^Is shipping free?^0")
        << "the question goes on with the visitor's id";
    ASSERT_TRUE(room->RemoveQuestion(0));
    EXPECT_TRUE(room->GetQuestions().empty());

    ASSERT_TRUE(room->SendText("Yes, over 50 EUR.\r\n"));
    ASSERT_TRUE(WaitFor("VAZO0033C", 1));
    const std::vector<std::string> created = Received("VAZO0032C");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].substr(0, created[0].find("^", 12)), "VAZO0032C^1^Anna")
        << "the first line opens talk 1";
    EXPECT_NE(created[0].find("^Is shipping free?^"), std::string::npos);
    EXPECT_NE(created[0].find("^me@example.com;^"), std::string::npos);
    EXPECT_NE(created[0].find("^Moderated chat participants^ ^ ^ZENTRAVO^0"), std::string::npos);
    EXPECT_EQ(Received("VAZO0033C")[0], "VAZO0033C^1^Me Operator^Yes, over 50 EUR.");
    ASSERT_TRUE(WaitFor("VAZO0010C", 2));
    EXPECT_EQ(Received("VAZO0010C")[1], "VAZO0010C^$^12^Yes, over 50 EUR.^0");
    ASSERT_EQ(room->GetLines().size(), 2u);
    EXPECT_EQ(room->GetLines()[1].senderColour, ModeratedChat::kBlue);
    EXPECT_FALSE(room->GetLines()[1].incoming);
}

// Once the server has ended the room (its talk closed), a question ticked in the list that
// is still shown reaches nobody: it is not passed on, not shown as answered, opens no talk of
// its own, and the operator reads why. The question stays for the next join.
TEST_F(ModeratedChatTest, AQuestionOfAnEndedRoomIsNotPassedOnAndTheOperatorIsTold)
{
    SignInToServer();
    AddVisitor("v1", "Anna");
    Feed(ChatLine("12", "Sales"));
    ModeratedChat* room = Join("12");
    ASSERT_NE(room, nullptr);
    Feed("VAZO0010R^v1^Is shipping free?^Anna^12^$^1001");
    ASSERT_EQ(room->GetQuestions().size(), 1u);
    Feed("VAZO0067R^x^12^bye");
    ASSERT_FALSE(room->IsActive());
    ASSERT_TRUE(WaitFor("VAZO0034C", 1));

    m_answers.texts.clear();
    EXPECT_FALSE(room->AcceptQuestion(0));
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61698)});
    EXPECT_EQ(room->GetQuestions().size(), 1u) << "the question stays";
    EXPECT_TRUE(room->GetLines().empty()) << "not shown as answered";
    // The link keeps the order of the commands: once a later one is there, so is the rest.
    ChatInfoRegistry::Instance().RequestModeratedChats();
    ASSERT_TRUE(WaitFor("VAZO0061C", 1));
    EXPECT_TRUE(Received("VAZO0010C").empty()) << "nothing passed on to the ended room";
    EXPECT_TRUE(Received("VAZO0032C").empty()) << "no talk opened for the ended room";
}

// Chat ids come from the server: only a decimal id up to 1023 is a moderated chat.
TEST(ModeratedChatIdTest, OnlyADecimalIdUpTo1023IsModerated)
{
    const std::pair<const char*, bool> cases[] = {
        {"0", true},      {"7", true},
        {"1023", true},   {"1024", false},
        {"2000", false},  {"abc", false},
        {"", false},      {"-1", false},
        {"12abc", false}, {"99999999999999999999", false},
    };
    for (const auto& [id, moderated] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(IsModeratedChatId(id), moderated);
    }
}

TEST_F(ModeratedChatTest, PublicRoomArchivesNothing)
{
    SignInToServer();
    AddVisitor("v1", "Anna");
    ModeratedChat* room = Join("2000");
    Feed("VAZO0010R^v1^Hello all^Anna^2000^$^1001");
    ASSERT_TRUE(room->SendText("Welcome"));
    ASSERT_TRUE(WaitFor("VAZO0010C", 1));
    EXPECT_EQ(room->GetLines().size(), 2u);
    EXPECT_TRUE(room->GetQuestions().empty());
    EXPECT_FALSE(room->StopChat()) << "a public room is not stopped from here";
    m_server->Push("VAZO0100R^ping^$^$^$");
    WaitUntil([&] { return m_server->GetReceivedLines().size() > 0; });
    EXPECT_TRUE(Received("VAZO0032C").empty());
    EXPECT_TRUE(Received("VAZO0033C").empty());
    EXPECT_TRUE(Received("VAZO0067C").empty());
}

TEST_F(ModeratedChatTest, StopSendsTheReasonOrTheGoodbye)
{
    SignInToServer();
    Feed(ChatLine("12", "Sales"));
    ModeratedChat* room = Join("12");
    RecordingRoomView* view = ViewOf(room);
    view->reason = "";
    ASSERT_TRUE(room->StopChat());
    EXPECT_EQ(view->offered, LoadResString(393)) << "the edit starts with the goodbye";
    view->reason = "Closing time";
    ASSERT_TRUE(room->StopChat());
    view->confirm = false;
    EXPECT_FALSE(room->StopChat()) << "cancel sends nothing";
    ASSERT_TRUE(WaitFor("VAZO0067C", 2));
    const std::vector<std::string> stops = Received("VAZO0067C");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0], "VAZO0067C^12^" + LoadResString(393));
    EXPECT_EQ(stops[1], "VAZO0067C^12^Closing time");
}

// The room may end while the operator types the reason (the server or another moderator
// ends it): his OK then stops nothing, and he learns why. Else a stop of the ended room
// would go out, and would end the room's next run should it have started meanwhile.
TEST_F(ModeratedChatTest, ARoomThatEndsWhileTheReasonIsTypedIsNotStopped)
{
    SignInToServer();
    Feed(ChatLine("12", "Sales"));
    ModeratedChat* room = Join("12");
    RecordingRoomView* view = ViewOf(room);
    view->reason = "Closing time";
    view->whileAsked = [&] { Feed("VAZO0067R^x^12^bye"); };
    m_answers.texts.clear();
    EXPECT_FALSE(room->StopChat());
    view->whileAsked = nullptr;
    EXPECT_FALSE(room->IsActive());
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61738)});
    // A mark after the stop: whatever it put on the link arrived before it.
    const std::size_t marks = Received("VAZO0087C").size() + 1;
    ASSERT_TRUE(SendServerCommand(CmdGetConferences()));
    ASSERT_TRUE(WaitFor("VAZO0087C", marks));
    EXPECT_TRUE(Received("VAZO0067C").empty());
}

TEST_F(ModeratedChatTest, JoinAfterTheEndOpensANewTalk)
{
    SignInToServer();
    Feed(ChatLine("12", "Sales"));
    ModeratedChat* room = Join("12");
    ASSERT_TRUE(room->SendText("First"));
    ASSERT_TRUE(room->SendText("Second"));
    Feed("VAZO0067R^x^12^bye");
    room->OnWindowClosed();
    ASSERT_EQ(Join("12"), room);
    ASSERT_TRUE(room->SendText("After"));
    ASSERT_TRUE(WaitFor("VAZO0032C", 2));
    const std::vector<std::string> created = Received("VAZO0032C");
    EXPECT_EQ(created[0].substr(0, 12), "VAZO0032C^1^");
    EXPECT_EQ(created[1].substr(0, 12), "VAZO0032C^2^") << "a new talk, not the closed one";
    EXPECT_EQ(Received("VAZO0034C"), std::vector<std::string>{"VAZO0034C^1"});
    EXPECT_EQ(Received("VAZO0033C"), std::vector<std::string>{"VAZO0033C^1^Me Operator^Second"});
}

// The server keeps a room's talk as "<time>-<name>-<text>-" entries of the fields it gets:
// a name is escaped for that form like the text, so that a "-" (or a line break) in a
// visitor's or the operator's name cannot split an entry and shift every later one.
TEST_F(ModeratedChatTest, ArchivedNamesKeepTheTalksEntriesApart)
{
    SignInToServer();
    Feed(ChatLine("12", "Sales"));
    ModeratedChat* room = Join("12");
    ASSERT_NE(room, nullptr);
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"Jean-Luc", "Is shipping free - or not?"},
        {"Anne-Marie Operator", "Yes"},
        {"a^b & <c>", "x"},
        {"two\r\nlines", "y"},
        {"&#45;", "z"},
    };
    for (const auto& [name, text] : lines)
        ASSERT_TRUE(room->AddLine(0, name, text, true, false));
    ASSERT_TRUE(WaitFor("VAZO0033C", lines.size() - 1));
    // The talk as the server builds it: each field as the link hands it on.
    std::vector<std::string> archived = Received("VAZO0032C");
    for (const std::string& line : Received("VAZO0033C"))
        archived.push_back(line);
    ASSERT_EQ(archived.size(), lines.size());
    std::string talk;
    for (const std::string& line : archived) {
        std::vector<std::string> fields = SplitServerLine(line);
        ASSERT_GE(fields.size(), 4u) << line;
        UnescapeField(fields[2]);
        UnescapeField(fields[3]);
        talk += "20260314101500-" + fields[2] + "-" + fields[3] + "-";
    }
    const std::vector<TranscriptEntry> entries = ParseTranscript(talk);
    ASSERT_EQ(entries.size(), lines.size()) << talk;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string author = entries[i].author;
        UnescapeField(author);
        EXPECT_EQ(author, lines[i].first);
        EXPECT_EQ(ReadableMessage(entries[i].message), lines[i].second);
    }
}

TEST_F(ModeratedChatTest, TalkThatCouldNotBeOpenedIsOpenedByTheNextLine)
{
    // Not signed in: the talk's opening cannot go out, as after a link drop.
    Feed(ChatLine("12", "Sales"));
    ModeratedChat* room = Join("12");
    ASSERT_NE(room, nullptr);
    ASSERT_TRUE(room->IsModerated());
    ASSERT_TRUE(room->AddLine(0, "Anna", "Lost question", true, false));
    EXPECT_EQ(room->GetTalkNumber(), 0) << "the next line opens the talk again";

    SignInToServer();
    ASSERT_TRUE(room->AddLine(0, "Anna", "Kept question", true, false));
    ASSERT_TRUE(WaitFor("VAZO0032C", 1));
    EXPECT_EQ(room->GetTalkNumber(), 1);
    const std::vector<std::string> created = Received("VAZO0032C");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].rfind("VAZO0032C^1^Anna^Kept question^", 0), 0u) << created[0];
    EXPECT_TRUE(Received("VAZO0033C").empty()) << "no line goes to a talk the server never had";
}

// A line the room cannot send is neither shown nor taken from the input, and the operator
// reads why: the link is down, or the text is longer than one message holds.
TEST_F(ModeratedChatTest, ALineThatCannotGoTellsTheOperatorWhy)
{
    Feed(ChatLine("12", "Sales"));
    ModeratedChat* room = Join("12");
    ASSERT_NE(room, nullptr);
    m_answers.texts.clear();
    EXPECT_FALSE(room->SendText("Anyone there?"));
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(513)})
        << "not signed in: the box says so";
    EXPECT_TRUE(room->GetLines().empty());

    SignInToServer();
    m_answers.texts.clear();
    EXPECT_FALSE(room->SendText(std::string(5001, 'x')));
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_NE(m_answers.texts[0].find("too long"), std::string::npos) << m_answers.texts[0];
    EXPECT_NE(m_answers.texts[0].find("5000"), std::string::npos) << m_answers.texts[0];
    EXPECT_TRUE(room->GetLines().empty());

    // 5000 characters still go, counted as characters, not bytes.
    std::string longest;
    for (int i = 0; i < 5000; ++i)
        longest += "\xC3\xA9";
    m_answers.texts.clear();
    EXPECT_TRUE(room->SendText(longest));
    EXPECT_TRUE(m_answers.texts.empty());
    ASSERT_TRUE(WaitFor("VAZO0010C", 1));
    EXPECT_EQ(room->GetLines().size(), 1u);
}

// A line, a question or a stop the room cannot send is told over the room's window, where the
// moderator acted, not over the main window, which may be hidden or behind it. Each step leaves
// the room and the link as the next one needs them.
TEST_F(ModeratedChatTest, AFailureOfTheRoomIsToldOverItsWindow)
{
    AddVisitor("v1", "Anna");
    Feed(ChatLine("12", "Sales"));
    ModeratedChat* room = Join("12");
    ASSERT_NE(room, nullptr);
    RecordingRoomView* view = ViewOf(room);
    int marker = 0; // the room's window: only compared, never used as a widget
    view->window = reinterpret_cast<QWidget*>(&marker);
    Feed("VAZO0010R^v1^Is shipping free?^Anna^12^$^1001");
    ASSERT_EQ(room->GetQuestions().size(), 1u);
    struct Step
    {
        const char* name;
        std::function<void()> act;
        std::string told; // empty: a text of its own
    };
    const Step steps[] = {
        {"a line without the link", [&] { room->SendText("Anyone there?"); }, LoadResString(513)},
        {"a question without the link", [&] { room->AcceptQuestion(0); }, LoadResString(513)},
        {"a stop without the link", [&] { room->StopChat(); }, LoadResString(61510)},
        {"a line too long",
         [&] {
             SignInToServer();
             room->SendText(std::string(5001, 'x'));
         },
         {}},
        {"a room that ends while the reason is typed",
         [&] {
             view->whileAsked = [&] { Feed("VAZO0067R^x^12^bye"); };
             room->StopChat();
             view->whileAsked = nullptr;
         },
         LoadResString(61738)},
        {"a question of the ended room", [&] { room->AcceptQuestion(0); }, LoadResString(61698)},
        {"a stop the link drops while the reason is typed",
         [&] {
             room->OnWindowClosed(); // the ended room runs again
             view->whileAsked = [&] {
                 m_server->Stop();
                 WaitUntil([] {
                     const ZentravoPlugin* link = GetZentravoPlugin();
                     return !link || !link->IsConnected();
                 });
             };
             room->StopChat();
             view->whileAsked = nullptr;
         },
         LoadResString(61510)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        m_answers.texts.clear();
        m_answers.parents.clear();
        step.act();
        ASSERT_EQ(m_answers.texts.size(), 1u);
        if (!step.told.empty()) {
            EXPECT_EQ(m_answers.texts[0], step.told);
        }
        EXPECT_EQ(m_answers.parents[0], static_cast<void*>(&marker));
    }
}

TEST_F(ModeratedChatTest, EndWithoutArchivedLineClosesTalkZeroAndVipToggles)
{
    SignInToServer();
    AddVisitor("v1", "Anna");
    AddVisitor("v2", "Tom")->vip = true;
    ModeratedChat* room = Join("12");
    EXPECT_TRUE(room->ToggleVip("v1"));
    EXPECT_TRUE(room->ToggleVip("v2"));
    EXPECT_FALSE(room->ToggleVip("c2")) << "contacts have no VIP rights";
    Feed("VAZO0067R^x^12^bye");
    ASSERT_TRUE(WaitFor("VAZO0034C", 1));
    EXPECT_EQ(Received("VAZO0034C")[0], "VAZO0034C^0");
    EXPECT_EQ(Received("VAZO0060C"),
              (std::vector<std::string>{"VAZO0060C^v1^1", "VAZO0060C^v2^0"}));
}

TEST_F(ModeratedChatTest, ListRequestGoesOutOnlyWhileConnected)
{
    ChatInfoRegistry::Instance().ShowModeratedChats(nullptr);
    SignInToServer();
    ChatInfoRegistry::Instance().ShowModeratedChats(nullptr);
    EXPECT_EQ(m_list.raised, 1) << "the open list is raised";
    ASSERT_TRUE(WaitFor("VAZO0061C", 1));
    EXPECT_EQ(Received("VAZO0061C").size(), 1u);
}

} // namespace
