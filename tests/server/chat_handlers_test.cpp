// The server's chat group messages through their handlers into the real contact store,
// visitors store and chat manager: the order of a group's members and visitors, lists far
// longer than any chat, and outside names inside the program's own sentences.

#include "server/chat_handlers.h"

#include "contacts/rizerod_store.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "conversations/conversation_log.h"
#include "core/chat_database.h"
#include "core/settings/operator_store.h"
#include "server/message.h"
#include "server/proc_manager.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/server_lines.h"
#include "tests/support/temp_home.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

constexpr const char* kOwnLogin = "me@example.com";

class ChatHandlersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OperatorStore& operators = GetOperatorStore();
        if (!operators.Find(kOwnLogin).Get())
            operators.Add(new Operator(kOwnLogin));
        operators.SetCurrent(kOwnLogin);
        RizerodStore& store = GetRizerodStore();
        const char* names[] = {"name", "ZENTRAVO", "type", "licence"};
        int key = 1;
        for (const char* name : names)
            store.AddDictionaryRow(std::to_string(key++), name, "text", "$");
        AddColleague("c2", "bob@example.com", "Bob");
        VisitorsManager::Instance().Clear();
    }

    void TearDown() override
    {
        ChatManager::Instance().CloseAllChatWindows();
        ConversationLog::Instance().Clear();
        VisitorsManager::Instance().Clear();
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        GetOperatorStore().SetCurrent({});
        CloseChatsDatabase();
    }

    static void AddColleague(const std::string& id, const std::string& networkId,
                             const std::string& name)
    {
        Props props;
        SetPropByFieldName(networkId, "ZENTRAVO", props);
        SetPropByFieldName(name, "name", props);
        SetPropByFieldName("normal", "type", props);
        GetRizerodStore().StoreNewRizerod(id, props, true);
    }

    // Runs one server line ("^" between fields) through its handler.
    static void Feed(const std::string& line)
    {
        Fields fields = test::SplitServerLine(line);
        static const std::map<std::string, std::string> kNames = {
            {"VAZO0002R", "NewGroupUserHandler"},
            {"VAZO0088R", "ConferenceHandler"},
            {"VAZO0096R", "ConferenceNameHandler"},
        };
        const std::unique_ptr<MessageHandler> handler = CreateChatHandler(kNames.at(fields[0]));
        ASSERT_TRUE(handler) << fields[0];
        EXPECT_EQ(handler->Handle(fields, nullptr), 1) << fields[0];
    }

    // The chat-group line of a member joining: the fields given by number, "$" elsewhere.
    static std::string GroupJoin(const std::map<int, std::string>& given)
    {
        std::string line = "VAZO0002R";
        for (int n = 1; n <= 19; ++n) {
            const auto it = given.find(n);
            line += "^" + (it != given.end() ? it->second : std::string("$"));
        }
        return line;
    }

    // So many distinct own-network ids joined by ";".
    static std::string ManyIds(const std::string& prefix, int count)
    {
        std::string ids;
        for (int n = 0; n < count; ++n)
            ids += prefix + std::to_string(n) + "@example.com;";
        return ids;
    }

    vexlo::test::ScopedXdgHome m_home;
};

// --- the order of the members ------------------------------------------------------------

struct MemberOrderCase
{
    const char* name;
    std::string line;
    const char* group; // the conference whose members are read
};

void PrintTo(const MemberOrderCase& c, std::ostream* os)
{
    *os << c.name << ": " << c.line;
}

class MemberOrderTest : public ChatHandlersTest,
                        public ::testing::WithParamInterface<MemberOrderCase>
{
};

// The last id of the list comes first; the own login is left out and an unknown colleague
// becomes a temporary contact under its id.
TEST_P(MemberOrderTest, TheLastListedMemberComesFirst)
{
    const MemberOrderCase& c = GetParam();
    Feed(c.line);
    const ChatDlg* dlg = ChatManager::Instance().FindGroupChat(c.group);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetMembers(),
              (std::vector<std::string>{"amy@example.com", "c2", "zoe@example.com"}));
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("zoe@example.com", "type"), "temporary");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MemberOrderTest,
    ::testing::Values(
        MemberOrderCase{"ConferenceJoin",
                        "VAZO0002R^bob@example.com^Bob^0^3100^$^$^$^1001^$^$^$^$^2^$^$^"
                        "zoe@example.com;bob@example.com;me@example.com;amy@example.com^$^$^$",
                        "3100"},
        MemberOrderCase{"ReportedConference",
                        "VAZO0088R^3101^zoe@example.com;bob@example.com;me@example.com;"
                        "amy@example.com^20261130093000^Stock^$^$^$",
                        "3101"}),
    [](const ::testing::TestParamInfo<MemberOrderCase>& info) { return info.param.name; });

// The visitors of a group are listed the same way: the chat is keyed by the last one of the
// reversed list, the first one the server named.
TEST_F(ChatHandlersTest, TheFirstListedVisitorKeysTheGroupsChat)
{
    Feed(GroupJoin({{1, "bob@example.com"}, {2, "Bob"}, {4, "1050"}, {13, "1"}, {15, "v7;v8"}}));
    ChatManager& chats = ChatManager::Instance();
    EXPECT_NE(chats.FindChat("v7"), nullptr);
    EXPECT_EQ(chats.FindChat("v8"), nullptr);
}

// Only a decimal group id up to 1023 is a moderated room; a visitor joining any other group
// gets the operator's chat, even when the server's id is empty, negative or not a number.
TEST_F(ChatHandlersTest, OnlyADecimalIdUpTo1023IsAModeratedRoom)
{
    struct Case
    {
        const char* group;
        bool chatOpens;
    };
    const Case cases[] = {
        {"1050", true}, {"1024", true}, {"1023", false}, {"7", false},    {"0", false},
        {"abc", true},  {"-1", true},   {"$", true},     {"12abc", true},
    };
    int visitor = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const std::string id = "v" + std::to_string(++visitor);
        Feed(GroupJoin({{1, "bob@example.com"}, {2, "Bob"}, {4, c.group}, {13, "1"}, {15, id}}));
        EXPECT_EQ(ChatManager::Instance().FindChat(id) != nullptr, c.chatOpens);
    }
}

// --- lists longer than any chat ----------------------------------------------------------

TEST_F(ChatHandlersTest, ALongListAddsNoMoreThanTheCapOfContactsVisitorsOrMembers)
{
    constexpr int kIds = 20000;
    const std::size_t cap = kMaxGroupListIds;
    struct Case
    {
        const char* name;
        std::string line;
        const char* group; // the conference whose members are counted; null: none
    };
    const Case cases[] = {
        {"ConferenceJoin",
         GroupJoin({{1, "bob@example.com"}, {4, "3200"}, {13, "2"}, {16, ManyIds("a", kIds)}}),
         "3200"},
        {"ReportedConference", "VAZO0088R^3201^" + ManyIds("b", kIds) + "^$^$^$^$^$", "3201"},
        {"VisitorGroupJoin",
         GroupJoin({{1, "bob@example.com"},
                    {4, "1060"},
                    {13, "1"},
                    {15, ManyIds("v", kIds)},
                    {16, ManyIds("c", kIds)}}),
         nullptr},
    };
    RizerodStore& store = GetRizerodStore();
    VisitorsManager& visitors = VisitorsManager::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int contactsBefore = store.GetRizerodCount();
        const int visitorsBefore = visitors.GetVisitorCount(true);
        Feed(c.line);
        EXPECT_LE(static_cast<std::size_t>(store.GetRizerodCount() - contactsBefore), cap);
        EXPECT_LE(static_cast<std::size_t>(visitors.GetVisitorCount(true) - visitorsBefore), cap);
        if (c.group) {
            const ChatDlg* dlg = ChatManager::Instance().FindGroupChat(c.group);
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->GetMembers().size(), cap);
        }
    }
}

// --- outside names in the program's sentences --------------------------------------------

TEST_F(ChatHandlersTest, ATitleChangeKeepsItsWordsAroundTheColleaguesNameAndTheTitle)
{
    std::string reversing;
    for (const vexlo::test::HostileText& row : vexlo::test::HostileTexts())
        if (std::string(row.name) == "RightToLeftOverride")
            reversing = row.text;
    ASSERT_FALSE(reversing.empty());
    AddColleague("c2", "bob@example.com", reversing);
    ChatManager::Instance().OpenConferenceChat("3300", false);

    Feed("VAZO0096R^3300^" + reversing + "^bob@example.com");

    const ConversationLog::Entry* entry =
        ConversationLog::Instance().FindEntry(ConversationLog::Kind::Conference, "3300");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->message, "Operator \u2068" + reversing +
                                  "\u2069 changed the title of the conference to: \u2068" +
                                  reversing + "\u2069");
}

} // namespace
