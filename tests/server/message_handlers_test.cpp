/*
 * Checks the way of a server message from a received line to its handler. The table finds the
 * entry for the code in the first field, Dispatch is called on a connection thread, and the
 * handler runs on the main thread once the test pumps messages. Unknown codes and invalid UTF-8
 * are reported from the connection thread in a rate-limited log, whose clock the fixture controls.
 * The service registry and the "System/HandleMessage" service must be up before anything is
 * dispatched, and a recorder stands in for the real handlers to note what ran, where and with
 * which fields.
 */
#include "server/message_handlers.h"

#include "core/program_log.h"
#include "core/service_registry.h"
#include "server/zentravo_protocol.h"
#include "tests/server/message_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <ostream>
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
    // The comparison lets equal neighbours pass, so a repeated code is not caught here. The count
    // below catches it: the table keeps one entry per code and would end up smaller than the rows.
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
    // The loop above compares the table with the rows it was built from, so a wrong number in a
    // row would go unnoticed there. These literal values are independent of the rows.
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
    // The sign-in, presence, stored-procedure reply and visitor handlers exist; the other
    // subsystems add theirs.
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
                                              "ProcedureHandler",
                                              "NewCustomerHandler",
                                              "CustomerQueuedHandler",
                                              "CustomerInvitedHandler",
                                              "CustomerRefusedHandler",
                                              "CustomerLoggingHandler",
                                              "CustomerOnChatHandler",
                                              "CustomerClosedHandler",
                                              "CustomerLeftHandler",
                                              "CustomerChangedPageHandler",
                                              "ClientStateChangedHandler",
                                              "OnlineVisitorsCount",
                                              "TakeVisitorHandler",
                                              "VisitorTransferHandler",
                                              "NewMessageHandler",
                                              "NewQueuedMessageHandler",
                                              "MessageLeftHandler",
                                              "NewGroupUserHandler",
                                              "RemoveFromGroupHandler",
                                              "NewGroupdHandler",
                                              "ConferenceHandler",
                                              "ConferenceNameHandler",
                                              "SetConferenceNameResultHandler",
                                              "ConferenceHistoryHandler",
                                              "ResultHandler",
                                              "PassonUserHandler",
                                              "PassonGroupHandler",
                                              "PassonLicenceHandler",
                                              "SupportListHandler",
                                              "NewSupportChatHandler",
                                              "ModeratedChatHandler",
                                              "ModeratedChatEndHandler",
                                              "CallbackReqHandler",
                                              "CallbackStatusHandler"};
    // Built without a recorder, so the entries get the program's own handlers.
    MessageHandlers table;
    for (const ServerMessageRow& row : GetServerMessageRows()) {
        const Message* entry = table.FindByCode(row.code);
        ASSERT_NE(entry, nullptr);
        // The check works both ways: a listed handler that is not created fails, and so does one
        // that is created but not listed. A new handler therefore needs its name in the set above.
        // Rows marked noAction have a handler whatever their name.
        EXPECT_EQ(entry->GetHandler() != nullptr, row.noAction || built.count(row.handler) > 0)
            << row.code;
    }
}

TEST(ServerMessageTableTest, TheFirstEntryOfACodeStays)
{
    // The second Add differs in its argument count, handler and strictness, so the 6 read back
    // below shows that the later entry was dropped and not merged or swapped in. Finding with no
    // fields at all gives null, as there is no code to look up.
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
    // The registry has to be initialised before the service can be registered in it. The clock and
    // the sink both capture this fixture, so TearDown must unhook them before the fixture is
    // destroyed.
    void SetUp() override
    {
        ASSERT_EQ(ServiceRegistryInit(), 1);
        ASSERT_NE(RegisterServerMessageService(), 0u);
        GetBadServerInputLog().SetTickSource([this] { return m_now.load(); });
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t colour) {
            std::lock_guard lock(m_logMutex);
            m_log.emplace_back(line, colour);
        });
    }
    // Messages still queued are pumped after the log is unhooked, so they add nothing to the
    // capture, and before the registry shuts down, while the service that runs them is still
    // registered.
    void TearDown() override
    {
        GetProgramLog().SetViewSink(nullptr);
        GetBadServerInputLog().SetTickSource(nullptr);
        platform::PumpMessages();
        ServiceRegistryShutdown();
    }

    // Dispatches lines from another thread, as the connection's thread does.
    void ReceiveOnConnectionThread(MessageHandlers& table, const std::vector<std::string>& lines,
                                   ZentravoProtocol* protocol = nullptr)
    {
        // The thread is joined before returning, so each line has been dispatched by then, but
        // queued handlers wait until the caller pumps messages. Dispatch is expected to answer 1
        // for unknown codes and empty lines too, so its result does not tell whether a handler
        // will run.
        std::thread connection([&] {
            for (const std::string& line : lines) {
                Fields fields = DecodeLine(line);
                EXPECT_EQ(table.Dispatch(fields, protocol), 1);
            }
        });
        connection.join();
    }

    // Returns a copy made under the lock, so callers can walk through it while another thread
    // logs.
    std::vector<std::pair<std::string, std::uint32_t>> Log()
    {
        std::lock_guard lock(m_logMutex);
        return m_log;
    }

    // The lines of the log that hold `text`.
    std::vector<std::string> LogLinesWith(const std::string& text)
    {
        std::vector<std::string> lines;
        for (const auto& [line, colour] : Log())
            if (line.find(text) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // Guards m_log: the sink is called on whichever thread logs, which is the connection thread
    // for bad input and the main thread for a failing handler.
    std::mutex m_logMutex;
    std::vector<std::pair<std::string, std::uint32_t>> m_log;
    // The bad-input log's clock: it moves only when a test moves it.
    std::atomic<std::uint32_t> m_now{5000};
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
    // A job holds a pointer to its table entry, and table and recorder are locals of the test.
    // Waiting for all four messages makes sure their jobs have run before these are destroyed.
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 4; }, kGuardMs));
    const auto handled = recorder.Handled();
    EXPECT_EQ(handled[0].fields, (Fields{"VAZO0031R", "$", "$", "$"}));
    // Three fields arrived and two "$" bring them to five. In the last message the empty field in
    // the middle becomes "$" as well, so the fields after it keep their positions.
    EXPECT_EQ(handled[1].fields, (Fields{"VAZO0009R", "op2", "1", "$", "$"}));
    EXPECT_EQ(handled[2].fields, (Fields{"VAZO1002S", "v1", "extra", "more"}));
    EXPECT_EQ(handled[3].fields, (Fields{"VAZO0046R", "op2", "$", "7", "host;1.2.3.4"}));
    for (const test::HandledMessage& message : handled) {
        EXPECT_TRUE(message.onMainThread);
        EXPECT_EQ(message.protocol, &protocol);
    }
}

TEST_F(ServerMessageQueueTest, UnknownCodesAreDroppedWithARateLimitedTraceEntriesWithoutHandler)
{
    MessageRecorder recorder;
    // Only "VAZO0006R" has a handler; "VAZO0007R" is known but has none yet, and short
    // messages are padded: neither leaves a trace.
    MessageHandlers table(recorder.Factory({"VAZO0006R"}));
    ReceiveOnConnectionThread(
        table, {"VAZO9999R^secret text", "", "^^", "VAZO0007R^v1", "VAZO0006R^v1^hi", "VAZO0006R"});
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 2; }, kGuardMs));
    // Once both expected messages have run, the queue is pumped again, so that a message wrongly
    // passed to a handler would still show up in the codes checked next.
    platform::PumpMessages();
    EXPECT_EQ(recorder.Codes(), (std::vector<std::string>{"VAZO0006R", "VAZO0006R"}));
    // One line within the second: the code and the length, never the content.
    auto lines = LogLinesWith("Bad server message");
    ASSERT_EQ(lines.size(), 1u);
    // The length covers the whole line: 9 for the code, 1 for the caret and 11 for the text make
    // 21.
    EXPECT_NE(lines[0].find("Bad server message (unknown code \"VAZO9999R\", 21 bytes)"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("secret"), std::string::npos);

    // 999 ms later still nothing; a second after the last line the next one counts those
    // left out ("", "^^" and the one just now).
    m_now += 999;
    // No messages are pumped from here on: the trace is written during Dispatch, on the connection
    // thread.
    ReceiveOnConnectionThread(table, {"VAZO8888R"});
    EXPECT_EQ(LogLinesWith("Bad server message").size(), 1u);
    // The first line was logged at 5000. At 5999 a line is still held back, while at 6000, exactly
    // 1000 ms later, one is allowed again.
    m_now += 1;
    ReceiveOnConnectionThread(table, {"VAZO7777R^a^b"});
    lines = LogLinesWith("Bad server message");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("(unknown code \"VAZO7777R\", 13 bytes); 3 more since the last "
                            "such line not logged"),
              std::string::npos)
        << lines[1];
}

TEST_F(ServerMessageQueueTest, InvalidUtf8IsMendedAndLeavesATraceWithoutTheContent)
{
    MessageRecorder recorder;
    MessageHandlers table(recorder.Factory());
    ZentravoProtocol protocol(nullptr, &table);
    // The byte E9 followed by a space is not valid UTF-8. It is replaced by U+FFFD, three bytes
    // long, and the rest of the line is kept, so the message still reaches its handler.
    const std::string line = "VAZO0006R^v1^caf\xE9 secret\r\n";
    std::thread connection([&] { EXPECT_TRUE(protocol.OnData(line.data(), line.size())); });
    connection.join();
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 1; }, kGuardMs));
    EXPECT_EQ(recorder.Handled()[0].fields[2], "caf\xEF\xBF\xBD secret");
    const auto lines = LogLinesWith("Bad server message");
    ASSERT_EQ(lines.size(), 1u);
    // The 24 bytes are those received, without the CR LF: 13 up to the second caret, 4 for "caf"
    // and the bad byte, 7 for " secret". Counted after mending it would be 26.
    EXPECT_NE(lines[0].find("(invalid UTF-8, code \"VAZO0006R\", 24 bytes)"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("secret"), std::string::npos);
}

struct CodeCase
{
    // Also the suffix of the generated test name, so it must be unique and made of letters and
    // digits.
    const char* name;
    std::string code;
    std::string shown;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name for a failing
// case instead of the bytes of the struct.
void PrintTo(const CodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadInputCodeTest : public ::testing::TestWithParam<CodeCase>
{
};

TEST_P(BadInputCodeTest, CodeIsCutTo16CharactersWithControlCharactersEscaped)
{
    // FormatCode is static and needs neither the bus nor the log, so these cases run without the
    // queue fixture.
    EXPECT_EQ(BadServerInputLog::FormatCode(GetParam().code), GetParam().shown);
}

// The cut is made on characters of the input, before escaping: an escaped control character counts
// as one though it is shown as four, and a two-byte character counts as one as well. The text with
// a NUL in it has its length of 8 given, or it would end there.
INSTANTIATE_TEST_SUITE_P(
    Codes, BadInputCodeTest,
    ::testing::Values(
        CodeCase{"Plain", "VAZO9999R", "VAZO9999R"},
        CodeCase{"CutAfter16", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOP"},
        CodeCase{"ControlCharacters", std::string("A\x1B[2J\x7F\0B", 8), "A\\x1B[2J\\x7F\\x00B"},
        CodeCase{"EscapesCountAsOneCharacter", std::string(20, '\t'),
                 [] {
                     // Twenty tabs are cut to 16, each shown as four characters, so 64 characters
                     // are expected.
                     std::string s;
                     for (int i = 0; i < 16; ++i)
                         s += "\\x09";
                     return s;
                 }()},
        CodeCase{"CharactersNotBytes",
                 "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                 "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                 "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                 "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        CodeCase{"BadBytesReplaced", "VA\xFFZO", "VA\xEF\xBF\xBDZO"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerMessageQueueTest, AThrowingHandlerIsLoggedInRedAndTheNextMessageStillRuns)
{
    MessageRecorder recorder;
    // The recorder notes a message even when it is told to throw for it, so the wait below counts
    // two, not one.
    recorder.throwing.insert("VAZO0006R");
    MessageHandlers table(recorder.Factory());
    ReceiveOnConnectionThread(table, {"VAZO0006R^v1^hi", "VAZO1009S^v1"});
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 2; }, kGuardMs));
    EXPECT_EQ(recorder.Codes(), (std::vector<std::string>{"VAZO0006R", "VAZO1009S"}));
    const auto log = Log();
    // Exactly one line: the exception is caught for its own message, and the one after it runs
    // without leaving a trace.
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
        // Members in a braced list are initialised from left to right, so Find reads the fields
        // before they are moved into the job. Reordering these members would make it look up an
        // emptied list.
        auto* job = new ServerMessageJob{table.Find(fields), nullptr, std::move(fields)};
        // The service is called directly instead of through the queue, so the handler's answer
        // comes back as the result. The job's address travels as an integer parameter.
        return InvokeService("System/HandleMessage", 0, reinterpret_cast<platform::LPARAM>(job), 0);
    };
    // Only a handler that ran and answered 0 gives 0. A message that nobody handles counts as done
    // and gives 1.
    EXPECT_EQ(run({"VAZO0080R", "v1", "0"}), 0);
    EXPECT_EQ(run({"VAZO0006R"}), 1);
    EXPECT_EQ(run({"VAZO0007R", "v1"}), 1); // no handler
    EXPECT_EQ(run({"VAZO4242R"}), 1);       // unknown code
    // The entry belongs to one code and the fields carry another. The codes checked below hold
    // just the two messages run before, which shows that this one reached no handler.
    ServerMessageJob mismatch{table.FindByCode("VAZO0006R"), nullptr, {"VAZO0080R"}};
    EXPECT_EQ(RunServerMessage(mismatch), 1); // a strict entry never runs for another code
    EXPECT_EQ(recorder.Codes(), (std::vector<std::string>{"VAZO0080R", "VAZO0006R"}));
    // With all arguments zero there is no job to run, and the answer is 0.
    EXPECT_EQ(RunQueuedServerMessage(0, 0, 0), 0);
}

} // namespace
} // namespace vexlo
