#include "server/message_handlers.h"

#include "core/program_log.h"
#include "core/service_registry.h"
#include "server/zentravo_protocol.h"
#include "tests/server/message_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

using test::MessageRecorder;

constexpr platform::DWORD kGuardMs = 20000; // only against hangs

TEST(ServerMessageTableTest, EveryCodeHasOneStrictEntry)
{
    const auto rows = GetServerMessageRows();
    ASSERT_EQ(rows.size(), 73u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                               [](const auto& a, const auto& b) { return a.code < b.code; }));
    MessageRecorder recorder;
    MessageHandlers table(recorder.Factory());
    EXPECT_EQ(table.GetCount(), rows.size()); // no code twice
    for (const ServerMessageRow& row : rows) {
        const Message* entry = table.FindByCode(row.code);
        ASSERT_NE(entry, nullptr) << row.code;
        EXPECT_TRUE(entry->IsStrict());
        EXPECT_EQ(entry->GetMinArgs(), row.minArgs);
        EXPECT_NE(entry->GetHandler(), nullptr);
    }
    const std::pair<std::string, int> spotChecks[] = {
        {"VAZO0001R", 10}, {"VAZO0007R", 22}, {"VAZO0054R", 21}, {"VAZO1006S", 8},
        {"VAZO0003P", 1},  {"VAZO6005F", 0},  {"VAZO0100R", 4},
    };
    for (const auto& [code, minArgs] : spotChecks)
        EXPECT_EQ(table.FindByCode(code)->GetMinArgs(), minArgs) << code;
    EXPECT_EQ(table.FindByCode("vazo0001r"), nullptr); // codes are case-sensitive
    EXPECT_EQ(table.FindByCode("VAZO_PING"), nullptr); // answered before the table
}

TEST(ServerMessageTableTest, TheProgramsFactoryGivesHandlersToTheRowsBuiltSoFar)
{
    // The sign-in, presence and stored-procedure reply handlers exist; the other subsystems
    // add theirs.
    const std::set<std::string_view> built = {"LoggedHandler",
                                              "LDAPCredentialsHandler",
                                              "AuthErrorHandler",
                                              "NoRightsHandler",
                                              "LoggedOutHandler",
                                              "IPNotAllowedHandler",
                                              "MessageLimitHandler",
                                              "ReconnectHandler",
                                              "BadCommandHandler",
                                              "BadArgsHandler",
                                              "UnknownCommandHandler",
                                              "NoLDAPSupportHandler",
                                              "RemoteStatusChangeHandler",
                                              "WorkScheduleHandler",
                                              "SetTicketHandler",
                                              "SetProxyTicketHandler",
                                              "FileVersionHandler",
                                              "AddOperatorHandler",
                                              "NotifyHandler",
                                              "UpdateOperatorHandler",
                                              "NewOtherOperatorHandler",
                                              "OperatorLogoutHandler",
                                              "ProcResultHandler",
                                              "ProcedureHandler"};
    MessageHandlers table;
    for (const ServerMessageRow& row : GetServerMessageRows()) {
        const Message* entry = table.FindByCode(row.code);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetHandler() != nullptr, row.noAction || built.count(row.handler) > 0)
            << row.code;
    }
}

TEST(ServerMessageTableTest, TheFirstEntryOfACodeStays)
{
    Messages table;
    table.Add(std::make_unique<Message>("VAZO0006R", 6, nullptr, true));
    table.Add(
        std::make_unique<Message>("VAZO0006R", 1, std::make_unique<NoActionHandler>(), false));
    ASSERT_EQ(table.GetCount(), 1u);
    EXPECT_EQ(table.FindByCode("VAZO0006R")->GetMinArgs(), 6);
    EXPECT_EQ(table.Find({}), nullptr);
}

// The bus with "System/HandleMessage", and a capture of the program log with colours.
class ServerMessageQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ServiceRegistryInit(), 1);
        ASSERT_NE(RegisterServerMessageService(), 0u);
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t colour) {
            std::lock_guard lock(m_logMutex);
            m_log.emplace_back(line, colour);
        });
    }
    void TearDown() override
    {
        GetProgramLog().SetViewSink(nullptr);
        platform::PumpMessages();
        ServiceRegistryShutdown();
    }

    // Dispatches lines from another thread, as the connection's thread does.
    void ReceiveOnConnectionThread(MessageHandlers& table, const std::vector<std::string>& lines,
                                   ZentravoProtocol* protocol = nullptr)
    {
        std::thread connection([&] {
            for (const std::string& line : lines) {
                Fields fields = DecodeLine(line);
                EXPECT_EQ(table.Dispatch(fields, protocol), 1);
            }
        });
        connection.join();
    }

    std::vector<std::pair<std::string, std::uint32_t>> Log()
    {
        std::lock_guard lock(m_logMutex);
        return m_log;
    }

    std::mutex m_logMutex;
    std::vector<std::pair<std::string, std::uint32_t>> m_log;
};

TEST_F(ServerMessageQueueTest, ShortMessagesArePaddedWithDollarLongOnesKeptWhole)
{
    MessageRecorder recorder;
    MessageHandlers table(recorder.Factory());
    ZentravoProtocol protocol(nullptr, &table);
    ReceiveOnConnectionThread(table,
                              {"VAZO0031R", "VAZO0009R^op2^1", "VAZO1002S^v1^extra^more",
                               "VAZO0046R^op2^^7^host;1.2.3.4"},
                              &protocol);
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 4; }, kGuardMs));
    const auto handled = recorder.Handled();
    EXPECT_EQ(handled[0].fields, (Fields{"VAZO0031R", "$", "$", "$"}));
    EXPECT_EQ(handled[1].fields, (Fields{"VAZO0009R", "op2", "1", "$", "$"}));
    EXPECT_EQ(handled[2].fields, (Fields{"VAZO1002S", "v1", "extra", "more"}));
    EXPECT_EQ(handled[3].fields, (Fields{"VAZO0046R", "op2", "$", "7", "host;1.2.3.4"}));
    for (const test::HandledMessage& message : handled) {
        EXPECT_TRUE(message.onMainThread);
        EXPECT_EQ(message.protocol, &protocol);
    }
}

TEST_F(ServerMessageQueueTest, UnknownCodesAndEntriesWithoutHandlerAreDroppedSilently)
{
    MessageRecorder recorder;
    // Only "VAZO0006R" has a handler; "VAZO0007R" is known but has none yet.
    MessageHandlers table(recorder.Factory({"VAZO0006R"}));
    ReceiveOnConnectionThread(table, {"VAZO9999R^x", "", "^^", "VAZO0007R^v1", "VAZO0006R^v1^hi"});
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 1; }, kGuardMs));
    platform::PumpMessages();
    EXPECT_EQ(recorder.Codes(), (std::vector<std::string>{"VAZO0006R"}));
    EXPECT_TRUE(Log().empty());
}

TEST_F(ServerMessageQueueTest, AThrowingHandlerIsLoggedInRedAndTheNextMessageStillRuns)
{
    MessageRecorder recorder;
    recorder.throwing.insert("VAZO0006R");
    MessageHandlers table(recorder.Factory());
    ReceiveOnConnectionThread(table, {"VAZO0006R^v1^hi", "VAZO1009S^v1"});
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 2; }, kGuardMs));
    EXPECT_EQ(recorder.Codes(), (std::vector<std::string>{"VAZO0006R", "VAZO1009S"}));
    const auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].first.find("HandleProtocolMessage: Warning exception thrown (VAZO0006R)"),
              std::string::npos)
        << log[0].first;
    EXPECT_EQ(log[0].second, kLogRed);
}

TEST_F(ServerMessageQueueTest, AJobAnswersWhatItsHandlerAnswered)
{
    MessageRecorder recorder;
    recorder.failing.insert("VAZO0080R");
    MessageHandlers table(recorder.Factory({"VAZO0080R", "VAZO0006R"}));
    auto run = [&](Fields fields) {
        auto* job = new ServerMessageJob{table.Find(fields), nullptr, std::move(fields)};
        return InvokeService("System/HandleMessage", 0, reinterpret_cast<platform::LPARAM>(job), 0);
    };
    EXPECT_EQ(run({"VAZO0080R", "v1", "0"}), 0);
    EXPECT_EQ(run({"VAZO0006R"}), 1);
    EXPECT_EQ(run({"VAZO0007R", "v1"}), 1); // no handler
    EXPECT_EQ(run({"VAZO4242R"}), 1);       // unknown code
    ServerMessageJob mismatch{table.FindByCode("VAZO0006R"), nullptr, {"VAZO0080R"}};
    EXPECT_EQ(RunServerMessage(mismatch), 1); // a strict entry never runs for another code
    EXPECT_EQ(recorder.Codes(), (std::vector<std::string>{"VAZO0080R", "VAZO0006R"}));
    EXPECT_EQ(RunQueuedServerMessage(0, 0, 0), 0);
}

} // namespace
} // namespace vexlo
