#include "tests/server/session_fixture.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "conversations/conversation_log.h"
#include "server/proc_manager.h"
#include "tests/visitors/visitors_fixture.h"
#include "server/visitors_port.h"
#include "visitors/visitors_port_impl.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/operator_locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>

using namespace vexlo;
using vexlo::test::VisitorsFixture;

namespace {

class VisitorHandlersTest : public VisitorsFixture
{
};

// --- the full record's state code --------------------------------------------------------

struct StateCase
{
    const char* name;
    const char* code;
    const char* chatOperator; // field 9
    int expected;
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordStateTest : public VisitorsFixture, public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(RecordStateTest, TheStateCodeGivesTheState)
{
    const StateCase& c = GetParam();
    Feed(Record("v1", c.code, {{9, c.chatOperator}}));
    EXPECT_EQ(StateOf("v1"), c.expected);
    EXPECT_TRUE(list.Has("v1"));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RecordStateTest,
    ::testing::Values(
        StateCase{"Browsing", "VAZO1001S", "$", 107}, StateCase{"Queued", "VAZO1002S", "$", 103},
        StateCase{"Invited", "VAZO1003S", "$", 105}, StateCase{"Refused", "VAZO1004S", "$", 109},
        StateCase{"Logging", "VAZO1005S", "$", 104},
        StateCase{"ChatWithMe", "VAZO1006S", test::kOwnLogin, 101},
        StateCase{"ChatWithMeSpeltInCapitals", "VAZO1006S", "ME@Example.COM", 101},
        StateCase{"ChatWithColleague", "VAZO1006S", "bob@example.com", 102},
        StateCase{"Closed", "VAZO1007S", "$", 108}, StateCase{"Closed8", "VAZO1008S", "$", 108},
        StateCase{"Closed9", "VAZO1009S", "$", 108}, StateCase{"Unknown", "VAZO1234S", "$", 107},
        StateCase{"Empty", "", "$", 107}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// --- fields of the full record -----------------------------------------------------------

TEST_F(VisitorHandlersTest, TheFullRecordFillsTheVisitor)
{
    Feed(Record(
        "v1", "VAZO1001S",
        {{3, "host.example.net"},
         {4, "https://shop.example.com/"},
         {5, "https://www.google.com/search?q=red+shoes"},
         {6, "Mozilla/5.0 Firefox/120.0"},
         {7, "20261130093000"},
         {11, "null"},
         {12, "2.1"},
         {13, "4"},
         {14, "9"},
         {15, "2"},
         {16, "5"},
         {17, "1024"},
         {18, "-3"},
         {21, "a=1&b=x%20y"},
         {22, "203.0.113.7"},
         {23, "Shoes &amp; socks"},
         {25, "52.5;-;DE;united states;-;new york;;Europe/Berlin;example isp;dsl;Example.NET"},
         {26, "2048"}}));
    const ResourceRef<Visitor> v = Find("v1");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetProperty("host"), "host.example.net");
    EXPECT_EQ(v->page, "https://shop.example.com/");
    EXPECT_EQ(v->referrer, "https://www.google.com/search?q=red+shoes");
    EXPECT_EQ(v->GetSearchWords(), "red shoes");
    EXPECT_EQ(v->browserIconId, 35039);
    EXPECT_EQ(v->GetProperty("nick"), "") << "\"null\" is no nick";
    EXPECT_EQ(v->GetProperty("version"), "2.1");
    EXPECT_EQ(v->chats, 4);
    EXPECT_EQ(v->visits, 9);
    EXPECT_EQ(v->acceptedInvitations, 2);
    EXPECT_EQ(v->invitations, 5);
    EXPECT_EQ(v->refusedInvitations, 3);
    EXPECT_EQ(v->pageViews, 0) << "a negative counter is clamped";
    EXPECT_EQ(v->chatGroup, "1024");
    EXPECT_EQ(v->GetCustomVariablesText(), "a: 1; b: x y; ");
    EXPECT_EQ(v->GetProperty("ip"), "203.0.113.7");
    EXPECT_EQ(v->pageTitle, "Shoes & socks");
    // "-" skips a piece but keeps the numbering; the empty piece is dropped by the
    // tokenizer, so the pieces after it move up by one.
    EXPECT_EQ(v->GetProperty("latitude"), "52.5");
    EXPECT_EQ(v->GetProperty("longitude"), "");
    EXPECT_EQ(v->GetProperty("country_short"), "DE");
    EXPECT_EQ(v->flagIconId, GetCountryIconId("DE"));
    EXPECT_EQ(v->GetProperty("country"), "United States");
    EXPECT_EQ(v->GetProperty("region"), "");
    EXPECT_EQ(v->GetProperty("city"), "New York");
    EXPECT_EQ(v->GetProperty("zipcode"), "Europe/Berlin");
    EXPECT_EQ(v->GetProperty("conference_id"), "2048");
    EXPECT_EQ(v->GetState(), kVisitorBrowsing);
}

// The visitor's domain is lowered letter by letter as in the "C" locale: in an operator's
// Turkish one the C library leaves the 'I' of "MAIL" as it is.
TEST_F(VisitorHandlersTest, TheDomainIsLowerCasedInATurkishLocale)
{
    test::ScopedOperatorLocale turkish("tr_TR");
    if (!turkish.Active())
        GTEST_SKIP() << "no tr_TR locale can be made here";
    Feed(Record("v1", "VAZO1001S",
                {{25, "52.5;13.4;DE;germany;berlin;berlin;10115;Europe/Berlin;isp;dsl;"
                      "MAIL.INFO.EXAMPLE"}}));
    const ResourceRef<Visitor> v = Find("v1");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetProperty("domain"), "mail.info.example");
}

TEST_F(VisitorHandlersTest, AReferrerIsDroppedWithoutALastVisit)
{
    const struct
    {
        const char* referrer;
        const char* lastVisit;
        const char* expected;
    } rows[] = {
        {"https://example.org/", "20261130093000", "https://example.org/"},
        {"https://example.org/", "$", ""},
        {"***", "20261130093000", ""},
        {".", "20261130093000", ""},
        {"$", "20261130093000", ""},
    };
    for (const auto& row : rows) {
        Feed(Record("v1", "VAZO1001S", {{5, row.referrer}, {7, row.lastVisit}}));
        EXPECT_EQ(Find("v1")->referrer, row.expected) << row.referrer << " " << row.lastVisit;
    }
}

struct VisibilityCase
{
    const char* name;
    const char* host;
    const char* skill;
    bool showAll;
    bool hideHost;
    bool visible;
};

void PrintTo(const VisibilityCase& c, std::ostream* os)
{
    *os << c.name;
}

class VisibilityTest : public VisitorsFixture, public ::testing::WithParamInterface<VisibilityCase>
{
};

TEST_P(VisibilityTest, SkillRightAndHiddenHostDecide)
{
    const VisibilityCase& c = GetParam();
    GetRightsManager().SetRight("APPLICATION_OBJ_SHOW_ALL_VISITORS", c.showAll ? "1" : "0");
    if (c.hideHost)
        VisitorsManager::Instance().HideDomain(c.host);
    Feed(Record("v1", "VAZO1001S", {{3, c.host}, {24, c.skill}}));
    EXPECT_EQ(Find("v1")->visible, c.visible);
    EXPECT_EQ(VisitorsManager::Instance().GetVisitorCount(false), c.visible ? 1 : 0);
    EXPECT_EQ(VisitorsManager::Instance().GetVisitorCount(true), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisibilityTest,
    ::testing::Values(VisibilityCase{"NoSkill", "a.example", "$", false, false, true},
                      VisibilityCase{"OwnSkill", "a.example", "sales", false, false, true},
                      VisibilityCase{"OneOfSkills", "a.example", "tech,sales", false, false, true},
                      VisibilityCase{"OtherSkill", "a.example", "tech", false, false, false},
                      VisibilityCase{"OtherSkillShowAll", "a.example", "tech", true, false, true},
                      VisibilityCase{"HiddenHost", "a.example", "$", true, true, false},
                      VisibilityCase{"HiddenHostOwnSkill", "a.example", "sales", false, true,
                                     false}),
    [](const ::testing::TestParamInfo<VisibilityCase>& info) {
        return std::string(info.param.name);
    });

// --- state messages ------------------------------------------------------------------------

TEST_F(VisitorHandlersTest, StateMessagesMoveTheVisitor)
{
    const struct
    {
        const char* line;
        int expected;
    } steps[] = {
        {"VAZO1005S^v1", 104},
        {"VAZO1002S^v1", 103},
        {"VAZO1003S^v1^bob@example.com^$", 105},
        {"VAZO1004S^v1", 109},
        {"VAZO1006S^v1^Anna^me@example.com^$^$^1024^en^1^$^$^$", 101},
        {"VAZO1003S^v1^bob@example.com^$", 101}, // an invitation does not touch a chat
        {"VAZO1007S^v1", 108},
        {"VAZO1009S^v1", 110},
    };
    Feed(Record("v1", "VAZO1001S"));
    for (const auto& step : steps) {
        Feed(step.line);
        EXPECT_EQ(StateOf("v1"), step.expected) << step.line;
    }
    EXPECT_EQ(Find("v1")->GetOperatorId(), test::kOwnLogin);
}

TEST_F(VisitorHandlersTest, StateMessagesForUnknownVisitorsChangeNothing)
{
    for (const char* line : {"VAZO1002S^x", "VAZO1003S^x^bob^$", "VAZO1004S^x", "VAZO1005S^x",
                             "VAZO1007S^x", "VAZO1009S^x", "VAZO1010S^x^https://a/^$"})
        Feed(line);
    EXPECT_FALSE(Find("x"));
    EXPECT_TRUE(list.rows.empty());
}

TEST_F(VisitorHandlersTest, OnChatWithAColleagueAndThenATransferToMe)
{
    test::LogCapture log;
    Feed(Record("v1", "VAZO1001S", {{11, "Anna"}}));
    Feed("VAZO1006S^v1^Anna^bob@example.com^$^6.1^1024^de^0^$^2048^$");
    const ResourceRef<Visitor> v = Find("v1");
    EXPECT_EQ(v->GetState(), kVisitorBusy);
    EXPECT_FALSE(v->countNextChat);
    EXPECT_EQ(v->language, "de");
    EXPECT_EQ(v->version, "6.1");
    EXPECT_EQ(v->chatGroup, "1024");
    EXPECT_EQ(v->GetProperty("conference_id"), "2048");
    EXPECT_FALSE(log.ProgramLogContains("Info: Visitor transfered."));

    const int chats = v->chats;
    Feed("VAZO1006S^v1^Anna^me@example.com^$^$^1024^de^1^$^2048^$");
    EXPECT_EQ(v->GetState(), kVisitorChatting);
    EXPECT_TRUE(log.ProgramLogContains("Info: Visitor transfered."));
    const ConversationLog::Entry* entry =
        ConversationLog::Instance().FindEntry(ConversationLog::Kind::Visitor, "v1");
    ASSERT_NE(entry, nullptr) << "the notice reaches the visitor's chat";
    EXPECT_EQ(entry->message, "Visitor has been transferred to you!");
    EXPECT_NE(ChatManager::Instance().FindChat("v1"), nullptr);
    // The notice is the first line of the chat this operator now has: it counts the chat.
    EXPECT_FALSE(v->countNextChat);
    EXPECT_EQ(v->chats, chats + 1);
}

// A chat handed over by a colleague whose name reverses the text after it: the notice's own
// words keep their order.
TEST_F(VisitorHandlersTest, ATransferNoticeKeepsItsWordsAroundTheColleaguesName)
{
    std::string reversing;
    for (const test::HostileText& row : test::HostileTexts())
        if (std::string(row.name) == "RightToLeftOverride")
            reversing = row.text;
    ASSERT_FALSE(reversing.empty());
    RizerodStore& contacts = GetRizerodStore();
    struct Forget
    {
        ~Forget()
        {
            GetRizerodStore().Clear();
            GetRizerodStore().ClearDictionary();
        }
    } forget;
    contacts.AddDictionaryRow("1", "name", "text", "$");
    contacts.AddDictionaryRow("4", "ZENTRAVO", "im", "$");
    Props props;
    SetPropByFieldName("bob@example.com", "ZENTRAVO", props);
    SetPropByFieldName(reversing, "name", props);
    contacts.StoreNewRizerod("c2", props, true);

    Feed(Record("v1", "VAZO1001S", {{11, "Anna"}}));
    Feed("VAZO1006S^v1^Anna^bob@example.com^$^$^1024^de^0^$^2048^$");
    Feed("VAZO1006S^v1^Anna^me@example.com^$^$^1024^de^1^$^2048^$");

    const ConversationLog::Entry* entry =
        ConversationLog::Instance().FindEntry(ConversationLog::Kind::Visitor, "v1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->message, "Visitor has been transfered to you from the operator: \u2068" +
                                  reversing + "\u2069");
}

// The visitor list of a new sign-in already shows the operator's chat; its announcement
// that follows is no repeat: it opens the chat's window.
TEST_F(VisitorHandlersTest, AChatListedAsTheOperatorsBeforeItsAnnouncementOpensItsWindow)
{
    Feed(Record("v1", "VAZO1006S", {{9, test::kOwnLogin}, {11, "Anna"}, {17, "1024"}}));
    ASSERT_EQ(StateOf("v1"), kVisitorChatting);
    ASSERT_EQ(ChatManager::Instance().FindChat("v1"), nullptr);
    Feed("VAZO1006S^v1^Anna^me@example.com^$^$^1024^en^1^$^$^$");
    const ChatDlg* chat = ChatManager::Instance().FindChat("v1");
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->GetGroupId(), "1024");
}

// The operator handed the chat to a colleague, whose yes ended its window, and the server
// says once more that the chat is this operator's: no repeat, the window takes lines again.
TEST_F(VisitorHandlersTest, AChatAnnouncedAgainAfterItsWindowEndedIsLiveAgain)
{
    Feed(Record("v1", "VAZO1002S", {{11, "Anna"}}));
    const std::string onChat = "VAZO1006S^v1^Anna^me@example.com^$^$^1024^en^1^$^$^$";
    Feed(onChat);
    const ChatDlg* chat = ChatManager::Instance().FindChat("v1");
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(chat->IsActive());
    ChatManager::Instance().OnTransferAnswer("v1", "bob@example.com", true, false);
    ASSERT_FALSE(chat->IsActive());
    ASSERT_EQ(StateOf("v1"), kVisitorChatting);

    Feed(onChat);
    EXPECT_TRUE(chat->IsActive());
    EXPECT_EQ(chat->GetGroupId(), "1024");
}

// The server may spell the operator's login with capitals: the chat the operator took is
// still theirs, and its window opens.
TEST_F(VisitorHandlersTest, AChatTakenByTheOwnLoginInAnotherLetterCaseIsTheOperators)
{
    Feed(Record("v1", "VAZO1002S", {{11, "Anna"}}));
    Feed("VAZO1006S^v1^Anna^Me@EXAMPLE.com^$^$^1024^en^1^$^$^$");
    const ResourceRef<Visitor> v = Find("v1");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetState(), kVisitorChatting);
    EXPECT_TRUE(v->IsOperatorNear());
    EXPECT_NE(ChatManager::Instance().FindChat("v1"), nullptr);
}

TEST_F(VisitorHandlersTest, OnChatCreatesAnUnknownVisitor)
{
    Feed("VAZO1006S^v9^Kim &amp;amp; co^bob@example.com^$^$^77^en^1^q=1&r=2^$^q=Question");
    const ResourceRef<Visitor> v = Find("v9");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetState(), kVisitorBusy);
    EXPECT_EQ(v->GetProperty("nick"), "Kim & co");
    EXPECT_EQ(v->GetPreChatSummary(), "Question: 1; r: 2; ");
}

// A line whose visitor id is missing or empty names nobody: it creates no visitor and no
// row, however often it comes, and the initial list still counts it as arrived.
TEST_F(VisitorHandlersTest, LinesWithoutAVisitorIdCreateNoVisitor)
{
    VisitorsManager& store = VisitorsManager::Instance();
    Feed("VAZO0071R^4");
    for (const std::string& line : {
             std::string("VAZO0007R"),
             Record("", "VAZO1001S"),
             Record("$", "VAZO1006S", {{9, test::kOwnLogin}}),
             std::string("VAZO1006S"),
             std::string("VAZO1006S^^Kim^bob@example.com"),
             Record("", "VAZO1002S"),
         }) {
        SCOPED_TRACE(line);
        Feed(line);
        EXPECT_EQ(store.GetVisitorCount(true), 0);
        EXPECT_TRUE(list.rows.empty());
    }
    EXPECT_EQ(store.GetExpectedVisitors(), 0);
    EXPECT_TRUE(list.ready);
    VisitorsPort& port = GetVisitorsPortImpl();
    for (const char* id : {"", "$"})
        EXPECT_FALSE(port.AddGroupVisitor(id, true, true)) << id;
    EXPECT_EQ(store.GetVisitorCount(true), 0);
}

// A chat notice or a handed-over transcript that names no visitor opens no chat: a window
// for nobody would also take over the chat group of the visitor really on chat there, and
// the lines of that group that name no visitor would go to the hidden window.
TEST_F(VisitorHandlersTest, ChatLinesWithoutAVisitorIdOpenNoChat)
{
    Feed(Record("v1", "VAZO1001S", {{11, "Anna"}}));
    Feed("VAZO1006S^v1^Anna^me@example.com^$^$^1024^en^1^$^$^$");
    ChatManager& chats = ChatManager::Instance();
    ASSERT_NE(chats.FindChat("v1"), nullptr);
    ASSERT_EQ(chats.GetGroupVisitor("1024"), "v1");
    for (const std::string& line : {
             std::string("VAZO1006S^$^Kim^me@example.com^$^$^1024^en^1^$^$^$"),
             std::string("VAZO1006S^^Kim^me@example.com^$^$^1024^en^1^$^$^$"),
             std::string("VAZO0011R^$^1700000000-Bob-hello"),
             std::string("VAZO0011R^^1700000000-Bob-hello"),
             std::string("VAZO0011R"),
         }) {
        SCOPED_TRACE(line);
        Feed(line);
        EXPECT_EQ(chats.FindChat("$"), nullptr);
        EXPECT_EQ(chats.FindChat(""), nullptr);
        EXPECT_EQ(chats.GetGroupVisitor("1024"), "v1");
        EXPECT_EQ(StateOf("v1"), kVisitorChatting);
    }
    EXPECT_EQ(VisitorsManager::Instance().GetVisitorCount(true), 1);
}

// A session's chat groups end with it: the next session's server numbers its groups anew,
// so a colleague's line there in a group of an old number is nobody's chat of the past.
TEST_F(VisitorHandlersTest, AnEndedSessionsChatGroupsLeadToNoVisitorOfIt)
{
    ChatManager& chats = ChatManager::Instance();
    Feed(Record("v1", "VAZO1002S", {{11, "Anna"}}));
    Feed("VAZO1006S^v1^Anna^me@example.com^$^$^1024^en^1^$^$^$");
    ASSERT_NE(chats.FindChat("v1"), nullptr);

    // The sign-out closes the session's windows.
    chats.CloseAllChatWindows();
    Chat line;
    line.userId = "bob@example.com";
    line.name = "Bob";
    line.group = "1024";
    line.text = "Hello";
    line.protocol = "ZENTRAVO";
    EXPECT_FALSE(chats.HandleVisitorMessage(line));
    EXPECT_EQ(chats.FindChat("v1"), nullptr);
    EXPECT_EQ(chats.GetGroupVisitor("1024"), "");
}

// Visitors with the same browser, language or chat group share one copy of the text; a
// visitor whose record changes gets the new text while the others keep theirs, and the
// text goes with the last visitor that held it.
TEST_F(VisitorHandlersTest, VisitorsShareTheirTextsAndAChangeOrALeavingKeepsTheOthersWhole)
{
    GetSessionContext().settings.SetAt("MaxOfflineWebClients", "0");
    const std::size_t before = SharedText::GetPoolSize();
    const std::string agent = "Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0";
    for (const char* id : {"v1", "v2"})
        Feed(Record(id, "VAZO1001S", {{6, agent}, {7, "20261130093000"}, {12, "6.1"}}));
    const ResourceRef<Visitor> v1 = Find("v1");
    ResourceRef<Visitor> v2 = Find("v2");
    ASSERT_TRUE(v1 && v2);
    EXPECT_EQ(v1->userAgent, agent);
    EXPECT_EQ(v1->userAgent.c_str(), v2->userAgent.c_str()) << "one copy";
    EXPECT_EQ(v1->lastVisit.c_str(), v2->lastVisit.c_str());

    Feed(Record("v2", "VAZO1001S", {{6, "Other/1.0"}, {7, "20261201093000"}, {12, "6.2"}}));
    EXPECT_EQ(v1->userAgent, agent);
    EXPECT_EQ(v1->lastVisit, "20261130093000");
    EXPECT_EQ(v1->version, "6.1");
    EXPECT_EQ(v2->userAgent, "Other/1.0");
    EXPECT_EQ(v2->lastVisit, "20261201093000");
    EXPECT_EQ(v2->version, "6.2");

    Feed("VAZO1009S^v2");
    v2 = {};
    EXPECT_FALSE(Find("v2"));
    EXPECT_EQ(v1->userAgent, agent);
    // v1's agent, last visit and version are what is left of the two visitors' texts.
    EXPECT_EQ(SharedText::GetPoolSize(), before + 3);
}

// What the server sends as a visitor's browser, last visit, version, language or chat group
// comes back as the same characters, whatever it holds.
TEST_F(VisitorHandlersTest, HostileTextsInTheSharedFieldsComeBackUnchanged)
{
    for (const test::HostileText& hostile : test::HostileTexts()) {
        const std::string& text = hostile.text;
        Feed(Record("v1", "VAZO1001S", {{6, text}, {7, text}, {12, text}}));
        Feed("VAZO1006S^v1^Anna^bob@example.com^$^" + text + "^" + text + "^" + text + "^0^$^$^$");
        const ResourceRef<Visitor> v = Find("v1");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->userAgent, text) << test::HostileTextName(hostile);
        EXPECT_EQ(v->lastVisit, text) << test::HostileTextName(hostile);
        EXPECT_EQ(v->version, text) << test::HostileTextName(hostile);
        EXPECT_EQ(v->language, text) << test::HostileTextName(hostile);
        EXPECT_EQ(v->chatGroup, text) << test::HostileTextName(hostile);
    }
}

TEST_F(VisitorHandlersTest, PageChangesKeepAHistoryAndCount)
{
    Feed(Record("v1", "VAZO1001S", {{4, "https://a.example/"}, {18, "3"}}));
    Feed("VAZO1010S^v1^https://a.example/b^$^x=1^Page &amp; title^$");
    Feed("VAZO1010S^v1^$^$^$^$^$");
    const ResourceRef<Visitor> v = Find("v1");
    EXPECT_EQ(v->pageViews, 5);
    EXPECT_EQ(v->page, "");
    ASSERT_EQ(v->visitedPages.size(), 2u);
    EXPECT_EQ(v->visitedPages[0], "https://a.example/b\n");
    EXPECT_EQ(v->visitedPages[1], "https://a.example/\n");
    EXPECT_EQ(v->GetCustomVariablesText(), "x: 1; ");
    EXPECT_EQ(v->detailText, "Page & title");
}

// Visitors that walk through the same pages share their history's entries; one that leaves
// takes nothing from the other's history, and any address comes back as it was opened.
TEST_F(VisitorHandlersTest, PageHistoriesShareTheirPagesAndKeepEveryAddressWhole)
{
    GetSessionContext().settings.SetAt("MaxOfflineWebClients", "0");
    for (const char* id : {"v1", "v2"}) {
        Feed(Record(id, "VAZO1001S", {{4, "https://shop.example/"}}));
        Feed(std::string("VAZO1010S^") + id + "^https://shop.example/cart^$^$^$^$");
        Feed(std::string("VAZO1010S^") + id + "^https://shop.example/pay^$^$^$^$");
    }
    const ResourceRef<Visitor> v1 = Find("v1");
    ASSERT_TRUE(v1);
    {
        const ResourceRef<Visitor> v2 = Find("v2");
        ASSERT_TRUE(v2);
        ASSERT_EQ(v2->visitedPages.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(v1->visitedPages[i].c_str(), v2->visitedPages[i].c_str()) << "one copy";
    }
    Feed("VAZO1009S^v2");
    EXPECT_FALSE(Find("v2"));
    ASSERT_EQ(v1->visitedPages.size(), 2u);
    EXPECT_EQ(v1->visitedPages[0], "https://shop.example/cart\n");
    EXPECT_EQ(v1->visitedPages[1], "https://shop.example/\n");

    for (const test::HostileText& hostile : test::HostileTexts()) {
        Feed("VAZO1010S^v1^" + hostile.text + "^$^$^$^$");
        Feed("VAZO1010S^v1^https://shop.example/^$^$^$^$");
        EXPECT_EQ(v1->visitedPages[0], hostile.text + "\n") << test::HostileTextName(hostile);
    }
}

TEST_F(VisitorHandlersTest, APageChangeWithASkillRecomputesVisibility)
{
    GetRightsManager().SetRight("APPLICATION_OBJ_SHOW_ALL_VISITORS", "0");
    Feed(Record("v1", "VAZO1001S"));
    ASSERT_TRUE(Find("v1")->visible);
    Feed("VAZO1010S^v1^https://a/^$^$^$^tech");
    EXPECT_FALSE(Find("v1")->visible);
    EXPECT_EQ(Find("v1")->GetProperty("skill"), "tech");
    EXPECT_GE(list.visibilityRefreshes, 1);
}

TEST_F(VisitorHandlersTest, ClosingCountsAnOpenInvitationAsRefused)
{
    Feed(Record("v1", "VAZO1001S", {{15, "1"}, {16, "2"}}));
    const ResourceRef<Visitor> v = Find("v1");
    v->countNextChat = false;
    v->invitationPending = true;
    Feed("VAZO1007S^v1");
    EXPECT_TRUE(v->countNextChat);
    EXPECT_FALSE(v->invitationPending);
    EXPECT_EQ(v->invitations, 3);
    EXPECT_EQ(v->refusedInvitations, 2);
    EXPECT_EQ(v->GetState(), kVisitorClosed);
}

TEST_F(VisitorHandlersTest, TheVisitorCountHoldsTheListsUntilTheLastRecord)
{
    Feed("VAZO0071R^3");
    EXPECT_FALSE(list.ready);
    Feed(Record("v1", "VAZO1001S"));
    Feed(Record("v2", "VAZO1001S"));
    EXPECT_FALSE(list.ready);
    Feed(Record("v3", "VAZO1001S"));
    EXPECT_TRUE(list.ready);
    EXPECT_EQ(list.readyChanges, (std::vector<bool>{false, true}));
    Feed(Record("v4", "VAZO1001S"));
    EXPECT_EQ(VisitorsManager::Instance().GetExpectedVisitors(), 0);

    Feed("VAZO0071R^0");
    EXPECT_TRUE(list.ready);
    Feed("VAZO0071R^x");
    EXPECT_EQ(VisitorsManager::Instance().GetExpectedVisitors(), -1);
    EXPECT_TRUE(list.ready);
}

TEST_F(VisitorHandlersTest, OnlyACountThatFitsHoldsTheLists)
{
    struct Case
    {
        const char* count;
        int expected;
        bool ready;
    };
    const Case cases[] = {
        {"5", 5, false},
        {"2147483647", 2147483647, false},
        {"-2147483648", -2147483648, true},
        {"2147483648", -1, true},
        {"4294967297", -1, true},
        {"9999999999", -1, true},
        {"-4294967295", -1, true},
        {"99999999999999999999999", -1, true},
        {"abc", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Feed("VAZO0071R^0");
        Feed(std::string("VAZO0071R^") + c.count);
        EXPECT_EQ(VisitorsManager::Instance().GetExpectedVisitors(), c.expected);
        EXPECT_EQ(list.ready, c.ready);
    }
    Feed("VAZO0071R^0");
}

// The counts of the full record are shown in the lists and the visitor's windows. One wider
// than 32 bits is no count: cut down it would show another, believable number.
TEST_F(VisitorHandlersTest, OnlyCountsThatFitAreShown)
{
    struct Case
    {
        const char* count;
        std::int32_t shown;
    };
    const Case cases[] = {
        {"12", 12},         {"2147483647", 2147483647}, {"-1", 0},
        {"-2147483648", 0}, {"2147483648", 0},          {"4294967300", 0},
        {"9999999999", 0},  {"-4294967295", 0},         {"99999999999999999999999", 0},
        {"abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Feed(Record("v1", "VAZO1001S",
                    {{13, c.count}, {14, c.count}, {15, "0"}, {16, c.count}, {18, c.count}}));
        const ResourceRef<Visitor> v = Find("v1");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->chats, c.shown);
        EXPECT_EQ(v->visits, c.shown);
        EXPECT_EQ(v->invitations, c.shown);
        EXPECT_EQ(v->refusedInvitations, c.shown);
        EXPECT_EQ(v->pageViews, c.shown);
    }
}

// A count already at the largest number there is stays there as the visitor goes on, rather
// than turn negative; the refused invitations come from two counts whose difference may not
// fit either.
TEST_F(VisitorHandlersTest, CountsAtTheirLargestStayThere)
{
    Feed(Record("v1", "VAZO1001S",
                {{13, "2147483647"}, {15, "-2147483648"}, {16, "2147483647"}, {18, "2147483647"}}));
    const ResourceRef<Visitor> v = Find("v1");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->acceptedInvitations, 0);
    EXPECT_EQ(v->refusedInvitations, 2147483647);
    Feed("VAZO1010S^v1^https://a.example/b^$^$^$^$");
    EXPECT_EQ(v->pageViews, 2147483647);
    v->countNextChat = false;
    v->invitationPending = true;
    Feed("VAZO1007S^v1");
    EXPECT_EQ(v->invitations, 2147483647);
    EXPECT_EQ(v->refusedInvitations, 2147483647);
    EXPECT_EQ(v->chats, 2147483647);
    v->invitationPending = true;
    GetVisitorsPortImpl().OnQueuedVisitorMessage("v1", "Anna");
    EXPECT_EQ(v->chats, 2147483647);
    EXPECT_EQ(v->invitations, 2147483647);
    EXPECT_EQ(v->acceptedInvitations, 1);
}

TEST_F(VisitorHandlersTest, AnAnnouncedCountThatNeverArrivesReleasesTheListsAfterTenSeconds)
{
    using std::chrono::seconds;
    using std::chrono::steady_clock;
    VisitorsManager& store = VisitorsManager::Instance();
    Feed("VAZO0071R^3");
    Feed(Record("v1", "VAZO1001S"));
    const steady_clock::time_point lastRecord = steady_clock::now();
    EXPECT_FALSE(store.ReleaseStalledHold(lastRecord + seconds(9)));
    EXPECT_FALSE(list.ready) << "still within the hold";
    Feed(Record("v2", "VAZO1001S"));
    EXPECT_FALSE(store.ReleaseStalledHold(steady_clock::now() + seconds(9)))
        << "each record starts the wait again";
    EXPECT_TRUE(store.ReleaseStalledHold(steady_clock::now() + seconds(11)));
    EXPECT_TRUE(list.ready);
    EXPECT_EQ(store.GetExpectedVisitors(), 0);
    EXPECT_FALSE(store.ReleaseStalledHold(steady_clock::now() + seconds(60)))
        << "nothing held any more";

    Feed(Record("v3", "VAZO1001S"));
    EXPECT_TRUE(list.ready) << "a late record does not hold the lists again";
    EXPECT_TRUE(Find("v3"));
}

// --- the offline list ----------------------------------------------------------------------

TEST_F(VisitorHandlersTest, WithoutOfflineVisitorsALeftVisitorGoesAtOnce)
{
    GetSessionContext().settings.SetAt("MaxOfflineWebClients", "0");
    Feed(Record("v1", "VAZO1001S"));
    Feed("VAZO1009S^v1");
    EXPECT_FALSE(Find("v1"));
    EXPECT_FALSE(list.Has("v1"));
}

TEST_F(VisitorHandlersTest, TheOfflineListKeepsTheNewestLeftVisitors)
{
    GetSessionContext().settings.SetAt("MaxOfflineWebClients", "2");
    VisitorsManager& store = VisitorsManager::Instance();
    for (const char* id : {"v1", "v2", "v3"})
        Feed(Record(id, "VAZO1001S"));
    Feed("VAZO1009S^v1");
    Feed("VAZO1009S^v2");
    EXPECT_EQ(store.GetOfflineIds(), (std::vector<std::string>{"v1", "v2"}));
    Feed("VAZO1009S^v3");
    EXPECT_FALSE(Find("v1")) << "the oldest goes when the third leaves";
    EXPECT_FALSE(list.Has("v1"));
    EXPECT_EQ(StateOf("v2"), kVisitorLeft);
    EXPECT_EQ(StateOf("v3"), kVisitorLeft);
    EXPECT_EQ(store.GetVisitorCount(false), 0);
    EXPECT_EQ(store.GetVisitorCount(true), 2);

    // A second leave notice moves the visitor to the tail; nothing is dropped.
    Feed("VAZO1009S^v2");
    EXPECT_EQ(store.GetOfflineIds(), (std::vector<std::string>{"v3", "v2"}));
    // A return takes the visitor out of the offline list.
    Feed("VAZO1005S^v3");
    EXPECT_EQ(store.GetOfflineIds(), (std::vector<std::string>{"v2"}));
    Feed(Record("v4", "VAZO1001S"));
    Feed("VAZO1009S^v4");
    EXPECT_TRUE(Find("v3"));
    EXPECT_TRUE(Find("v2"));
    EXPECT_EQ(store.GetOfflineIds(), (std::vector<std::string>{"v2", "v4"}));
}

// The limit lowered while visitors are kept (the preferences changed): the next visitor
// who leaves brings the list down to the new limit, the oldest going first.
TEST_F(VisitorHandlersTest, ALoweredOfflineLimitHoldsFromTheNextLeavingVisitor)
{
    const struct
    {
        const char* limit;
        std::vector<std::string> kept;
    } cases[] = {
        {"2", {"v3", "v4"}},
        {"1", {"v4"}},
        {"0", {}},
        {"-1", {}},
    };
    VisitorsManager& store = VisitorsManager::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        store.Clear();
        list.rows.clear();
        GetSessionContext().settings.SetAt("MaxOfflineWebClients", "5");
        for (const char* id : {"v1", "v2", "v3", "v4"})
            Feed(Record(id, "VAZO1001S"));
        for (const char* id : {"v1", "v2", "v3"})
            Feed(std::string("VAZO1009S^") + id);
        GetSessionContext().settings.SetAt("MaxOfflineWebClients", c.limit);
        Feed("VAZO1009S^v4");
        EXPECT_EQ(store.GetOfflineIds(), c.kept);
        EXPECT_EQ(store.GetVisitorCount(true), static_cast<int>(c.kept.size()));
        for (const char* id : {"v1", "v2", "v3", "v4"}) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), id) != c.kept.end();
            EXPECT_EQ(static_cast<bool>(Find(id)), kept) << id;
            EXPECT_EQ(list.Has(id), kept) << id;
        }
    }
}

TEST_F(VisitorHandlersTest, HidingLeftVisitorsTakesTheirRowsAway)
{
    VisitorsManager& store = VisitorsManager::Instance();
    Feed(Record("v1", "VAZO1001S"));
    Feed(Record("v2", "VAZO1001S"));
    Feed("VAZO1009S^v1");
    EXPECT_TRUE(list.Has("v1"));
    store.ShowOfflineVisitors(true);
    EXPECT_FALSE(list.Has("v1"));
    EXPECT_TRUE(list.Has("v2"));
    store.ShowOfflineVisitors(false);
    EXPECT_TRUE(list.Has("v1"));
    store.ShowOfflineVisitors(true);
    Feed("VAZO1009S^v2");
    EXPECT_FALSE(list.Has("v2"));
}

// While left visitors are hidden, a notice that arrives for one after it left (its last page,
// its leave notice again) keeps it at 110 and out of the lists; a visitor who comes back shows
// again.
TEST_F(VisitorHandlersTest, AHiddenLeftVisitorStaysOutOfTheListsUntilItComesBack)
{
    const struct
    {
        const char* line;
        int state;
        bool shown;
    } cases[] = {
        {"VAZO1010S^v1^https://a.example/late^$^$^$^$", kVisitorLeft, false},
        {"VAZO1009S^v1", kVisitorLeft, false},
        {"VAZO1005S^v1", kVisitorLogging, true},
    };
    VisitorsManager& store = VisitorsManager::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        store.Clear();
        list.rows.clear();
        store.ShowOfflineVisitors(true);
        Feed(Record("v1", "VAZO1001S"));
        Feed("VAZO1009S^v1");
        ASSERT_FALSE(list.Has("v1"));
        Feed(c.line);
        EXPECT_EQ(StateOf("v1"), c.state);
        EXPECT_EQ(list.Has("v1"), c.shown);
    }
    store.ShowOfflineVisitors(false);
}

// --- the store's own rules -----------------------------------------------------------------

TEST(CountryIconTest, CodesMapToTheirFlags)
{
    const struct
    {
        const char* code;
        int id;
    } rows[] = {{"AF", 5001}, {"GB", 5077}, {"UK", 5077}, {"MS", 5138}, {"PL", 5163},
                {"US", 5214}, {"ZW", 5227}, {"ME", 5230}, {"MM", 5228}, {"RS", 5229},
                {"YU", 5180}, {"CS", 5180}, {"gb", -1},   {"", -1},     {"XX", -1}};
    for (const auto& row : rows)
        EXPECT_EQ(GetCountryIconId(row.code), row.id) << row.code;
    EXPECT_EQ(GetCountryCodeOfIcon(5077), "gb");
    EXPECT_EQ(GetCountryCodeOfIcon(5213), "");
    EXPECT_EQ(GetCountryCodeOfIcon(5225), "");
}

// A flag's code is lower-cased letter by letter as in the "C" locale: in a Turkish one the
// C library would leave the 'I' of Italy or India as it is.
TEST(CountryIconTest, CodesOfIconsInATurkishLocale)
{
    test::ScopedOperatorLocale turkish("tr_TR");
    if (!turkish.Active())
        GTEST_SKIP() << "no tr_TR locale can be made here";
    const struct
    {
        const char* code;
        const char* lower;
    } rows[] = {{"IT", "it"}, {"IN", "in"}, {"IE", "ie"}, {"GB", "gb"}};
    for (const auto& row : rows) {
        const int icon = GetCountryIconId(row.code);
        ASSERT_NE(icon, -1) << row.code;
        EXPECT_EQ(GetCountryCodeOfIcon(icon), row.lower) << row.code;
    }
}

TEST_F(VisitorHandlersTest, HiddenDomainsEditedOnACopyAreAppliedWhole)
{
    VisitorsManager& store = VisitorsManager::Instance();
    Feed(Record("v1", "VAZO1001S", {{3, "a.example"}}));
    Feed(Record("v2", "VAZO1001S", {{3, "b.example"}}));
    store.HideDomain("a.example");
    store.ApplyVisitorFilter(true);
    EXPECT_FALSE(Find("v1")->visible);
    store.SetHiddenDomains({"b.example", "", "b.example"});
    EXPECT_TRUE(Find("v1")->visible);
    EXPECT_FALSE(Find("v2")->visible);
    EXPECT_EQ(store.GetHiddenDomains(), (std::list<std::string>{"b.example"}));
}

} // namespace
