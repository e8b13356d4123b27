// Stored procedures end to end: numbered calls, result tables of every size, malformed
// results, the link ending mid-call and sinks whose owners went away, against the scripted
// test server; and the scenario keyword that gives a procedure its table.

#include "core/texts.h"
#include "testserver/scenario.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::Pattern;
using testserver::ProcTable;
using testserver::TestServer;

// What a sink heard; outlives the sink.
struct SinkLog
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> cells; // the table at OnResult
    int rowCount = -1;
    int columnCount = -1;
    int results = 0;
    int failures = 0;
    int deleted = 0;
    std::vector<std::string> ids;
};

class RecordingSink final : public IDataSink
{
public:
    explicit RecordingSink(SinkLog& log, bool owned = true) : m_log(log) { autoDelete = owned; }
    ~RecordingSink() override { ++m_log.deleted; }

    void OnRow(const std::string& id, const std::vector<std::string>& cells) override
    {
        m_log.ids.push_back(id);
        m_log.rows.push_back(cells);
    }
    void OnResult(const std::string& id, Dataset& dataset) override
    {
        m_log.ids.push_back(id);
        ++m_log.results;
        m_log.cells = dataset.cells;
        m_log.rowCount = dataset.rows;
        m_log.columnCount = dataset.columns;
    }
    void OnFailure(const std::string& id) override
    {
        m_log.ids.push_back(id);
        ++m_log.failures;
    }

private:
    SinkLog& m_log;
};

ProcTable Table(int rows, int columns)
{
    ProcTable table;
    for (int r = 0; r < rows; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < columns; ++c)
            row.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
        table.rows.push_back(std::move(row));
    }
    table.columns = columns;
    return table;
}

class StoredProcedureTest : public test::SignInFixture
{
protected:
    bool SignInWith(const std::function<void(TestServer&)>& rules)
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            // The calls of the sign-in get empty tables; the test's own rules are newer and
            // win.
            server.Always(testserver::When("VAZO0084C").Reply("VAZO0084R^{1}^0^0^0"));
            if (rules)
                rules(server);
        });
        UseProfile();
        if (!SignIn())
            return false;
        // They are answered before the test begins.
        return WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
    }
};

TEST_F(StoredProcedureTest, ResultsOfEverySizeReachTheSinkRowByRowAndWhole)
{
    struct Row
    {
        const char* procedure;
        int rows;
        int columns;
    };
    const Row rows[] = {{"getNothing", 0, 0}, {"getOne", 1, 2}, {"getMany", 60, 3}};
    ASSERT_TRUE(SignInWith([&](TestServer& server) {
        server.Always(testserver::ProcRule("getNothing", ProcTable{}));
        for (const Row& row : rows)
            if (row.rows > 0)
                server.Always(testserver::ProcRule(row.procedure, Table(row.rows, row.columns)));
    }));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.procedure);
        SinkLog log;
        std::string id;
        ASSERT_TRUE(ProcManager::GetInstance().ExecProc(&id, row.procedure, new RecordingSink(log),
                                                        "a", "b"));
        const auto call = m_server->WaitForCommand(
            Pattern(std::string("VAZO0084C^*^") + row.procedure), test::kServerGuard);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->fields, (Fields{"VAZO0084C", id, row.procedure, "a", "b"}));
        ASSERT_TRUE(WaitUntil([&] { return log.results == 1; }));
        EXPECT_EQ(log.rows.size(), static_cast<std::size_t>(row.rows));
        EXPECT_EQ(log.rowCount, row.rows);
        EXPECT_EQ(log.cells.size(), static_cast<std::size_t>(row.rows * row.columns));
        if (row.rows > 0) {
            EXPECT_EQ(log.rows.back().back(),
                      "r" + std::to_string(row.rows - 1) + "c" + std::to_string(row.columns - 1));
            EXPECT_EQ(log.cells.back(), log.rows.back().back());
        }
        EXPECT_EQ(log.failures, 0);
        EXPECT_EQ(log.deleted, 1); // an auto-delete sink goes after its result
        for (const std::string& heard : log.ids)
            EXPECT_EQ(heard, id);
    }
    EXPECT_EQ(ProcManager::GetInstance().GetPendingCount(), 0u);
}

TEST_F(StoredProcedureTest, CallsAreNumberedAndMissingArgumentsLeaveNoField)
{
    ASSERT_TRUE(SignInWith(nullptr));
    ProcManager& procs = ProcManager::GetInstance();
    std::string first;
    std::string second;
    ASSERT_TRUE(procs.ExecProc(&first, "setX", nullptr, std::nullopt, "two", ""));
    ASSERT_TRUE(procs.ExecProc(&second, "setY", nullptr));
    EXPECT_EQ(std::stoi(second), std::stoi(first) + 1);
    const auto x = m_server->WaitForCommand(Pattern("VAZO0084C^*^setX"), test::kServerGuard);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->fields, (Fields{"VAZO0084C", first, "setX", "two", "$"}));
    const auto y = m_server->WaitForCommand(Pattern("VAZO0084C^*^setY"), test::kServerGuard);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->fields, (Fields{"VAZO0084C", second, "setY"}));

    // Without a link nothing is sent, the number is used up and the sink is dropped (deleted
    // only when it is the call's).
    DisconnectAll();
    SinkLog owned;
    SinkLog kept;
    RecordingSink member(kept, false);
    std::string third;
    std::string fourth;
    EXPECT_FALSE(procs.ExecProc(&third, "setZ", new RecordingSink(owned)));
    EXPECT_FALSE(procs.ExecProc(&fourth, "setZ", &member));
    EXPECT_EQ(std::stoi(third), std::stoi(second) + 1);
    EXPECT_EQ(std::stoi(fourth), std::stoi(third) + 1);
    EXPECT_EQ(owned.deleted, 1);
    EXPECT_EQ(kept.deleted, 0);
    EXPECT_EQ(owned.failures + kept.failures, 0);
}

TEST_F(StoredProcedureTest, ARowThatDoesNotFitFailsTheCallWithALogLine)
{
    ProcTable malformed{{{"a", "b"}, {"c", "d", "e"}, {"f", "g"}}, 2};
    ASSERT_TRUE(SignInWith([&](TestServer& server) {
        server.Always(testserver::ProcRule("getBroken", malformed));
        server.Always(testserver::When("VAZO0084C^*^getNoCounts").Reply("VAZO0084R^{1}"));
    }));
    test::LogCapture capture;

    SinkLog log;
    std::string id;
    ASSERT_TRUE(ProcManager::GetInstance().ExecProc(&id, "getBroken", new RecordingSink(log)));
    ASSERT_TRUE(WaitUntil([&] { return log.failures == 1; }));
    EXPECT_EQ(log.rows.size(), 1u); // the first row fitted
    EXPECT_EQ(log.results, 0);
    EXPECT_EQ(log.deleted, 1);
    EXPECT_TRUE(capture.ProgramLogContains("Stored procedure getBroken (request " + id +
                                           ") failed: a row of 3 cells does not fit 2 columns"));

    // A header without counts cannot complete either.
    SinkLog none;
    ASSERT_TRUE(
        ProcManager::GetInstance().ExecProc(nullptr, "getNoCounts", new RecordingSink(none)));
    ASSERT_TRUE(WaitUntil([&] { return none.failures == 1; }));
    EXPECT_EQ(ProcManager::GetInstance().GetPendingCount(), 0u);
    // The row that came after the failure found no call and changed nothing.
    EXPECT_EQ(log.rows.size(), 1u);
}

TEST_F(StoredProcedureTest, AHeaderWhoseCountsAreNotNumbersFailsTheCall)
{
    // Garbled counts, some followed by a row that would fit what a lenient reading makes of
    // them: none may pass for a result, least of all an empty table.
    struct Row
    {
        const char* procedure;
        std::vector<std::string> replies;
    };
    const Row rows[] = {
        {"getWordRows", {"VAZO0084R^{1}^many^2^0"}},
        {"getWordColumns", {"VAZO0084R^{1}^1^two^0"}},
        {"getTrailingJunk", {"VAZO0084R^{1}^1x^1^0", "VAZO0085R^{1}^a"}},
        {"getSignOnly", {"VAZO0084R^{1}^-^1^0"}},
        {"getBadUtf8", {"VAZO0084R^{1}^\xC3\x28^1^0"}},
        {"getFloat", {"VAZO0084R^{1}^1.5^1^0", "VAZO0085R^{1}^a"}},
    };
    ASSERT_TRUE(SignInWith([&](TestServer& server) {
        for (const Row& row : rows) {
            testserver::Rule rule = testserver::When(std::string("VAZO0084C^*^") + row.procedure);
            for (const std::string& reply : row.replies)
                rule.Reply(reply);
            server.Always(std::move(rule));
        }
        server.Always(testserver::When("VAZO0084C^*^getPadded")
                          .Reply("VAZO0084R^{1}^ 1 ^+1^0")
                          .Reply("VAZO0085R^{1}^a"));
    }));
    test::LogCapture capture;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.procedure);
        SinkLog log;
        std::string id;
        ASSERT_TRUE(
            ProcManager::GetInstance().ExecProc(&id, row.procedure, new RecordingSink(log)));
        ASSERT_TRUE(WaitUntil([&] { return log.results + log.failures == 1; }));
        EXPECT_EQ(log.failures, 1);
        EXPECT_EQ(log.results, 0);
        EXPECT_TRUE(log.rows.empty());
        EXPECT_EQ(log.deleted, 1);
        EXPECT_TRUE(capture.ProgramLogContains(
            std::string("Stored procedure ") + row.procedure + " (request " + id +
            ") failed: the result has no readable row or column count"));
    }
    // Counts with blanks around them or a sign are still read.
    SinkLog padded;
    ASSERT_TRUE(
        ProcManager::GetInstance().ExecProc(nullptr, "getPadded", new RecordingSink(padded)));
    ASSERT_TRUE(WaitUntil([&] { return padded.results + padded.failures == 1; }));
    EXPECT_EQ(padded.results, 1);
    EXPECT_EQ(padded.cells, std::vector<std::string>{"a"});
    EXPECT_EQ(ProcManager::GetInstance().GetPendingCount(), 0u);
}

TEST_F(StoredProcedureTest, ATableWithoutColumnsIsAnEmptyResult)
{
    // Headers that claim rows but no columns, with or without an empty row after them: the
    // sink gets an empty table, never a row count it could walk through nothing.
    struct Row
    {
        const char* procedure;
        std::vector<std::string> replies;
    };
    const Row rows[] = {
        {"getHugeEmpty", {"VAZO0084R^{1}^2147483647^0", "VAZO0085R^{1}"}},
        {"getClaimedRows", {"VAZO0084R^{1}^3^0^0"}},
        {"getEmptyRows", {"VAZO0084R^{1}^2^0^0", "VAZO0085R^{1}", "VAZO0085R^{1}"}},
    };
    ASSERT_TRUE(SignInWith([&](TestServer& server) {
        for (const Row& row : rows) {
            testserver::Rule rule = testserver::When(std::string("VAZO0084C^*^") + row.procedure);
            for (const std::string& reply : row.replies)
                rule.Reply(reply);
            server.Always(std::move(rule));
        }
    }));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.procedure);
        SinkLog log;
        std::string id;
        ASSERT_TRUE(
            ProcManager::GetInstance().ExecProc(&id, row.procedure, new RecordingSink(log)));
        ASSERT_TRUE(WaitUntil([&] { return log.results + log.failures == 1; }));
        EXPECT_EQ(log.results, 1);
        EXPECT_EQ(log.rowCount, 0);
        EXPECT_EQ(log.columnCount, 0);
        EXPECT_TRUE(log.cells.empty());
        EXPECT_EQ(log.deleted, 1);
    }
    // The empty rows that came after the result found no call and changed nothing; a normal
    // call is answered as before.
    SinkLog after;
    ASSERT_TRUE(ProcManager::GetInstance().ExecProc(nullptr, "getOther", new RecordingSink(after)));
    ASSERT_TRUE(WaitUntil([&] { return after.results == 1; }));
    EXPECT_EQ(after.failures, 0);
    EXPECT_EQ(ProcManager::GetInstance().GetPendingCount(), 0u);
}

TEST_F(StoredProcedureTest, ALinkThatEndsMidCallFailsEveryWaitingCall)
{
    ASSERT_TRUE(SignInWith([](TestServer& server) {
        // Half a result (2 of 3 rows), then the server goes away.
        server.Always(testserver::When("VAZO0084C^*^getHalf")
                          .Reply("VAZO0084R^{1}^3^1^0")
                          .Reply("VAZO0085R^{1}^one")
                          .Reply("VAZO0085R^{1}^two"));
        server.Always(testserver::When("VAZO0084C^*^getSilence")); // never answered
    }));
    SinkLog half;
    SinkLog unanswered;
    RecordingSink kept(unanswered, false);
    ASSERT_TRUE(ProcManager::GetInstance().ExecProc(nullptr, "getHalf", new RecordingSink(half)));
    ASSERT_TRUE(ProcManager::GetInstance().ExecProc(nullptr, "getSilence", &kept));
    ASSERT_TRUE(WaitUntil([&] { return half.rows.size() == 2; }));
    // The call without an answer is still waiting too.
    EXPECT_EQ(ProcManager::GetInstance().GetPendingCount(), 2u);

    m_server->Drop(1);
    ASSERT_TRUE(WaitUntil([&] { return half.failures == 1 && unanswered.failures == 1; }));
    EXPECT_EQ(half.results, 0);
    EXPECT_EQ(half.deleted, 1);
    EXPECT_EQ(unanswered.deleted, 0); // it belongs to its owner
    EXPECT_EQ(ProcManager::GetInstance().GetPendingCount(), 0u);
    // The link comes back; the failed calls stay failed.
    ASSERT_TRUE(WaitForEvent(5, 2));
    EXPECT_EQ(half.failures + unanswered.failures, 2);
}

TEST_F(StoredProcedureTest, ASinkWhoseOwnerWentAwayIsNeverCalled)
{
    ASSERT_TRUE(SignInWith([](TestServer& server) {
        server.Always(testserver::When("VAZO0084C^*^getLater")
                          .ReplyAfter(testserver::Milliseconds(300), "VAZO0084R^{1}^1^1^0")
                          .Reply("VAZO0085R^{1}^late"));
    }));
    SinkLog log;
    std::string id;
    {
        // A dialog's member sink: the dialog closes before the answer comes.
        RecordingSink member(log, false);
        ASSERT_TRUE(ProcManager::GetInstance().ExecProc(&id, "getLater", &member));
    }
    EXPECT_EQ(log.deleted, 1);
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    EXPECT_TRUE(log.ids.empty());
    EXPECT_EQ(log.results + log.failures, 0);
}

struct LicenceFailureCase
{
    const char* name;
    std::vector<std::string> replies; // to "getLicenceProperties"; none: never answered
    bool linkEnds;                    // the server drops the link once the call is out
    bool told;
};

void PrintTo(const LicenceFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class LicenceFailureTest : public StoredProcedureTest,
                           public ::testing::WithParamInterface<LicenceFailureCase>
{
};

// The account's properties (its logo, integrations, feeds) that cannot be read on a link
// that stays up: the operator hears why they are missing. A link that ends is told of as
// such, and the next sign-in asks again.
TEST_P(LicenceFailureTest, AnAccountWhosePropertiesCannotBeReadIsToldOnlyWhileSignedIn)
{
    const LicenceFailureCase& c = GetParam();
    StartServer([&](TestServer& server) {
        server.Always(testserver::LoginRule());
        server.Always(testserver::When("VAZO0084C").Reply("VAZO0084R^{1}^0^0^0"));
        testserver::Rule rule = testserver::When("VAZO0084C^*^getLicenceProperties");
        for (const std::string& reply : c.replies)
            rule.Reply(reply);
        server.Always(std::move(rule));
    });
    UseProfile();
    test::LogCapture capture;
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(
        m_server->WaitForCommand(Pattern("VAZO0084C^*^getLicenceProperties"), test::kServerGuard));
    if (c.linkEnds) {
        m_server->Drop(1);
        ASSERT_TRUE(WaitForEvent(3));
    } else {
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    }
    platform::PumpMessages();
    // The call failed in every case: only the telling differs.
    EXPECT_TRUE(capture.ProgramLogContains("Stored procedure getLicenceProperties"));
    const std::vector<std::string> told = m_boxes.Texts();
    EXPECT_EQ(told,
              c.told ? std::vector<std::string>{LoadResString(61707)} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LicenceFailureTest,
    ::testing::Values(
        LicenceFailureCase{
            "ARowThatDoesNotFit", {"VAZO0084R^{1}^2^2^0", "VAZO0085R^{1}^a^b^c"}, false, true},
        LicenceFailureCase{"AGarbledRowCount", {"VAZO0084R^{1}^two^2^0"}, false, true},
        LicenceFailureCase{"ALinkThatEnds", {}, true, false}),
    [](const ::testing::TestParamInfo<LicenceFailureCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(StoredProcedureTest, AScenarioGivesProceduresTheirTables)
{
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Parse("on VAZO0084C\n"
                               "    send VAZO0084R^{1}^0^0^0\n"
                               "proc getLicenceProperties\n"
                               "    row support_url^https://support.example.com/a&#45;b\n"
                               "    row calendar^$\n"
                               "proc getEmpty\n"
                               "expect VAZO0001C\n"
                               "    send VAZO0001R^1001^$^5.0.0.0^$^1^{now}^0;localhost:1^6.0.0\n",
                               &error))
        << error;
    EXPECT_EQ(scenario.GetRuleCount(), 3u);
    StartServer([&](TestServer& server) { scenario.Install(server); });
    UseProfile();
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().HasSupportUrl(); }));
    EXPECT_EQ(GetSessionContext().GetAccountProperty("support_url"),
              "https://support.example.com/a-b");
    EXPECT_EQ(GetSessionContext().accountProperties.count("calendar"), 0u); // "$": no value

    SinkLog empty;
    ASSERT_TRUE(ProcManager::GetInstance().ExecProc(nullptr, "getEmpty", new RecordingSink(empty)));
    ASSERT_TRUE(WaitUntil([&] { return empty.results == 1; }));
    EXPECT_EQ(empty.rowCount, 0);

    std::string bad;
    EXPECT_FALSE(scenario.Parse("proc getX\n    send VAZO0084R^1\n", &bad));
    EXPECT_EQ(bad, "line 2: only \"row\" lines belong to a \"proc\" block");
    EXPECT_FALSE(scenario.Parse("proc\n", &bad));
    EXPECT_EQ(bad, "line 1: \"proc\" wants a procedure name");
}

TEST_F(StoredProcedureTest, TheDemoScenarioSignsTheOperatorIn)
{
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Load(VEXLO_TESTSERVER_SCENARIOS "demo.scenario", &error)) << error;
    StartServer([&](TestServer& server) { scenario.Install(server); });
    UseProfile("operator@example.com");
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([] {
        return GetSessionContext().HasSupportUrl() &&
               GetRizerodStore().GetDictionary().size() == 37;
    }));
    // The operator's web panel "Shop & FAQ" is an entry of the dictionary, and so are the
    // server-kept values the preferences window shows.
    for (const char* name : {"sip", "settings_sip", "list", "settings_rss"})
        EXPECT_TRUE(GetRizerodStore().FindPropertyByName(nullptr, name)) << name;
    EXPECT_TRUE(GetRizerodStore().FindPropertyByName(nullptr, "panel33301"));
    // So is the custom visitor details panel, and the own profile carries one.
    EXPECT_TRUE(GetRizerodStore().FindPropertyByName(nullptr, "crm_panel"));
    EXPECT_TRUE(WaitUntil([] {
        return GetRizerodStore().GetMyProperty("crm_panel").find("Shop CRM") != std::string::npos;
    }));
    EXPECT_EQ(GetSessionContext().loginInfo.accountNumber, "1001");
    EXPECT_EQ(GetSessionContext().skills, (std::vector<std::string>{"sales", "support"}));
    EXPECT_EQ(GetSessionContext().GetAccountProperty("calendar"), "1");
}

} // namespace
} // namespace vexlo
