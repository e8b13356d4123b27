#include "server/presence_handlers.h"

#include "contacts/rizerod_store.h"
#include "core/host_services.h"
#include "core/plugin.h"
#include "core/plugin_host.h"
#include "core/program_log.h"
#include "core/protocol_services.h"
#include "core/settings/operator_store.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"
#include "server/message.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "tests/server/session_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

TEST(ServerStatusTest, CodesMapToPresenceAndRank)
{
    struct Row
    {
        const char* code;
        ServerStatus expected;
    };
    const Row rows[] = {
        {"0", {0, 5, 2}},  {"1", {1, 7, 1}},   {"2", {2, 6, 0}},  {"3", {3, 10, 3}},
        {"4", {4, 11, 4}}, {"5", {5, 12, 0}},  {"6", {0, 5, 2}},  {"-1", {0, 5, 2}},
        {"x", {0, 5, 2}},  {"", {0, 5, 2}},    {"12", {0, 5, 2}}, {"2abc", {2, 6, 0}},
        {"$", {0, 5, 2}},  {" 4", {4, 11, 4}},
    };
    for (const Row& row : rows) {
        const ServerStatus status = MapServerStatus(row.code);
        EXPECT_EQ(status.code, row.expected.code) << row.code;
        EXPECT_EQ(status.presence, row.expected.presence) << row.code;
        EXPECT_EQ(status.rank, row.expected.rank) << row.code;
    }
}

// One "SetBuddyStatus" call as the host heard it.
struct Heard
{
    std::string address;
    int kind;
    int status;
    int value;
    std::string text;
    std::string host;
};

class PresenceHandlersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterHostServices();
        RegisterProtocolServices();
        SetHostServiceBody(
            u"SetBuddyStatus",
            [this](platform::WPARAM, platform::LPARAM data, platform::LPARAM) -> platform::LRESULT {
                const auto* record = reinterpret_cast<const BuddyStatusRecord*>(data);
                EXPECT_EQ(record->size, sizeof(BuddyStatusRecord));
                EXPECT_EQ(PluginTextToUtf8(record->network), "ZENTRAVO");
                m_heard.push_back({PluginTextToUtf8(record->address), record->kind, record->status,
                                   record->value, PluginTextToUtf8(record->text),
                                   PluginTextToUtf8(record->host)});
                return 0;
            });
        SetHostServiceBody(
            u"SetProtocolStatus",
            [this](platform::WPARAM, platform::LPARAM data, platform::LPARAM) -> platform::LRESULT {
                m_ownStates.push_back(reinterpret_cast<const ProtocolStatusRecord*>(data)->state);
                return 0;
            });
        RizerodStore& store = GetRizerodStore();
        const char* names[] = {"ZENTRAVO", "host", "ip", "licence", "ssl", "type", "version"};
        int key = 1;
        for (const char* name : names)
            store.AddDictionaryRow(std::to_string(key++), name, "text", "$");
        Add("c2", "anna@example.com", "normal");
        Add("c3", "help@example.com", "support");
        if (!GetOperatorStore().Find("me@example.com").Get())
            GetOperatorStore().Add(new Operator("me@example.com"));
        GetOperatorStore().SetCurrent("me@example.com");
    }
    void TearDown() override
    {
        RegisterProtocolServices();
        GetPluginHost().Shutdown();
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        store.SetPendingNotifies(0);
        store.SetLoadState(RizerodStore::kLoadIdle);
        SessionContext& session = GetSessionContext();
        session.status = kStatusOnline;
        session.sessionReady = false;
        session.signedOut = true;
        session.loginInfo = LoginInfo();
        GetOperatorStore().SetCurrent({});
    }

    static void Add(const std::string& id, const std::string& networkId, const std::string& type)
    {
        Props props;
        SetPropByFieldName(networkId, "ZENTRAVO", props);
        SetPropByFieldName(type, "type", props);
        GetRizerodStore().StoreNewRizerod(id, props, true);
    }
    static void Handle(std::string_view handler, Fields fields)
    {
        std::unique_ptr<MessageHandler> entry = CreatePresenceHandler(handler);
        ASSERT_NE(entry, nullptr) << handler;
        EXPECT_EQ(entry->Handle(fields, nullptr), 1);
    }

    std::vector<Heard> m_heard;
    std::vector<int> m_ownStates;
};

TEST_F(PresenceHandlersTest, AnOfflineAnswerClearsSslAndReportsRankZero)
{
    RizerodStore& store = GetRizerodStore();
    store.MergeRizerodProps("c2", {{"5", "1"}});
    Handle("NotifyHandler", {"VAZO0046R", "Anna@Example.com", "2", "1001", "ws1;10.0.0.7"});
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].address, "Anna@Example.com");
    EXPECT_EQ(m_heard[0].kind, 2);
    EXPECT_EQ(m_heard[0].status, kStatusOffline);
    EXPECT_EQ(m_heard[0].value, 0);
    EXPECT_EQ(store.GetRizerodProperty("c2", "ssl"), "0");
    EXPECT_EQ(store.GetRizerodProperty("c2", "licence"), "1001");
    EXPECT_EQ(store.GetRizerodProperty("c2", "host"), "ws1");
    EXPECT_EQ(store.GetRizerodProperty("c2", "ip"), "10.0.0.7");
    EXPECT_TRUE(m_ownStates.empty());
}

TEST_F(PresenceHandlersTest, TheOperatorsOwnStatusIsRecordedAndReportedNotSent)
{
    Handle("NotifyHandler", {"VAZO0046R", "me@example.com", "1", "$", "$"});
    EXPECT_EQ(GetSessionContext().status, kStatusAway);
    EXPECT_EQ(m_ownStates, (std::vector<int>{kStatusAway}));
    // The server may spell the own login in other letter case: it is still the operator.
    Handle("UpdateOperatorHandler", {"VAZO0009R", "Me@EXAMPLE.com", "$", "3", "$"});
    EXPECT_EQ(GetSessionContext().status, kStatusFreeForChat);
    // A colleague whose login only begins like the own one is not the operator.
    Handle("UpdateOperatorHandler", {"VAZO0009R", "me@example.co", "$", "4", "$"});
    EXPECT_EQ(GetSessionContext().status, kStatusFreeForChat);
    Handle("OperatorLogoutHandler", {"VAZO0005R", "me@example.com"});
    EXPECT_EQ(GetSessionContext().status, kStatusOffline);
    EXPECT_EQ(m_ownStates, (std::vector<int>{kStatusAway, kStatusFreeForChat, kStatusOffline}));
}

TEST_F(PresenceHandlersTest, TextsAreUnescapedOnceMoreAndHiddenForSupportContacts)
{
    Handle("UpdateOperatorHandler",
           {"VAZO0009R", "anna@example.com", "$", "0", "Lunch &amp; back"});
    Handle("UpdateOperatorHandler", {"VAZO0009R", "help@example.com", "$", "0", "Open 9&#45;17"});
    Handle("UpdateOperatorHandler", {"VAZO0009R", "anna@example.com", "$", "9", "$"});
    ASSERT_EQ(m_heard.size(), 3u);
    EXPECT_EQ(m_heard[0].text, "Lunch & back");
    EXPECT_EQ(m_heard[1].text, "");
    EXPECT_EQ(m_heard[2].text, "");
    EXPECT_EQ(m_heard[2].status, kStatusOnline); // an unknown code is online
    // An unknown buddy is still reported.
    Handle("OperatorLogoutHandler", {"VAZO0005R", "stranger@example.com"});
    EXPECT_EQ(m_heard.back().address, "stranger@example.com");
    EXPECT_EQ(m_heard.back().status, kStatusOffline);
}

TEST_F(PresenceHandlersTest, AColleagueSigningInWithoutAccountGetsTheOwnAccount)
{
    GetSessionContext().loginInfo.accountNumber = "4711";
    Handle("NewOtherOperatorHandler", {"VAZO0014R", "anna@example.com", "$", "ws2;$", "6.0.0.2",
                                       "$", "$", "4", "1", "$", "$", "$", "On the phone"});
    RizerodStore& store = GetRizerodStore();
    EXPECT_EQ(store.GetRizerodProperty("c2", "licence"), "4711");
    EXPECT_EQ(store.GetRizerodProperty("c2", "ssl"), "1");
    EXPECT_EQ(store.GetRizerodProperty("c2", "version"), "6.0.0.2");
    EXPECT_EQ(store.GetRizerodProperty("c2", "host"), "ws2");
    EXPECT_EQ(store.GetRizerodProperty("c2", "ip"), "");
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].status, kStatusFreeForCall);
    EXPECT_EQ(m_heard[0].value, 4);
    EXPECT_EQ(m_heard[0].text, "On the phone");
}

TEST_F(PresenceHandlersTest, TheAnswerThatEndsTheCountdownEndsTheSignInOnce)
{
    test::LogCapture log;
    RizerodStore& store = GetRizerodStore();
    store.SetMyId("c2");
    struct Step
    {
        int pending;
        int state;
        bool ready; // after this answer
    };
    // Waiting for two answers: the second ends it; a third changes nothing. Answers that come
    // while the store is still subscribing only count down.
    store.SetPendingNotifies(2);
    store.SetLoadState(RizerodStore::kLoadWaiting);
    const Step steps[] = {{1, RizerodStore::kLoadWaiting, false},
                          {0, RizerodStore::kLoadIdle, true},
                          {0, RizerodStore::kLoadIdle, true}};
    for (const Step& step : steps) {
        Handle("NotifyHandler", {"VAZO0046R", "help@example.com", "0", "$"});
        EXPECT_EQ(store.GetPendingNotifies(), step.pending);
        EXPECT_EQ(store.GetLoadState(), step.state);
        EXPECT_EQ(GetSessionContext().sessionReady, step.ready);
    }
    const std::string all = log.ProgramLog();
    std::size_t count = 0;
    for (std::size_t at = all.find("Session is ready."); at != std::string::npos;
         at = all.find("Session is ready.", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(GetSessionContext().signedOut);

    store.SetPendingNotifies(1);
    store.SetLoadState(RizerodStore::kLoadSubscribing);
    GetSessionContext().sessionReady = false;
    Handle("NotifyHandler", {"VAZO0046R", "help@example.com", "0", "$"});
    EXPECT_EQ(store.GetPendingNotifies(), 0);
    EXPECT_FALSE(GetSessionContext().sessionReady);
}

} // namespace
