#include "server/proc_manager.h"

#include "contacts/rizerod_store.h"

#include <gtest/gtest.h>

#include <string>

using namespace vexlo;

namespace {

TEST(DatasetTest, CellsAreReadRowByRowAndOutsideTheTableAreEmpty)
{
    Dataset table;
    table.columns = 3;
    table.rows = 2;
    table.cells = {"a", "b", "c", "d", "e", "f"};
    EXPECT_EQ(table.GetCell(1, 2), "f");
    EXPECT_EQ(table.GetCell(0, 1), "b");
    EXPECT_EQ(table.GetCell(2, 0), "");
    EXPECT_EQ(table.GetCell(0, 3), ""); // not the next row's first cell
    EXPECT_EQ(table.GetCell(-1, 0), "");
    Dataset unset;
    EXPECT_EQ(unset.GetCell(0, 0), "");
}

TEST(PropertyNamesTest, ValuesGoUnderTheDictionaryKeyOfTheirName)
{
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("17", "host", "system", "$");
    Props props;
    EXPECT_TRUE(SetPropByFieldName("ws1", "host", props));
    EXPECT_FALSE(SetPropByFieldName("x", "unknown", props));
    EXPECT_TRUE(SetPropByFieldName("$", "host", props) && props["17"].empty());
    SetPropByFieldName("ws2", "host", props);
    EXPECT_EQ(props, (Props{{"17", "ws2"}}));
    EXPECT_EQ(GetPropByFieldName("host", props), "ws2");
    EXPECT_EQ(GetPropByFieldName("unknown", props), "");
    EXPECT_EQ(GetPropByFieldName("", props), "");
    store.ClearDictionary();
}

TEST(ProcManagerTest, PendingAccountPropertiesAreKeptByLoginUntilRemoved)
{
    ProcManager& procs = ProcManager::GetInstance();
    procs.AddPendingProps("a@example.com", {{"1", "Anna"}});
    procs.AddPendingProps("a@example.com", {{"1", "Anne"}});
    procs.AddPendingProps("", {{"1", "Nobody"}});
    ASSERT_NE(procs.FindPendingProps("a@example.com"), nullptr);
    EXPECT_EQ(procs.FindPendingProps("a@example.com")->at("1"), "Anne");
    EXPECT_EQ(procs.FindPendingProps(""), nullptr);
    procs.RemovePendingProps("a@example.com");
    EXPECT_EQ(procs.FindPendingProps("a@example.com"), nullptr);
}

// At the link's end the values of logins still waiting go; those whose refusal came stay for
// the wizard it opens, until a new creation under the login waits again.
TEST(ProcManagerTest, ALinkEndKeepsOnlyTheValuesOfLoginsAlreadyRefused)
{
    struct Case
    {
        const char* what;
        bool refused;
        bool sentAgain;
        bool keptAfterEnd;
    };
    const Case cases[] = {
        {"Waiting", false, false, false},
        {"Refused", true, false, true},
        {"RefusedThenSentAgain", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcManager& procs = ProcManager::GetInstance();
        procs.AddPendingProps("a@example.com", {{"1", "Anna"}});
        if (c.refused)
            procs.MarkPendingPropsAnswered("a@example.com");
        if (c.sentAgain)
            procs.AddPendingProps("a@example.com", {{"1", "Anne"}});
        // A login never sent is not marked: nothing is kept for it.
        procs.MarkPendingPropsAnswered("b@example.com");
        procs.DropUnansweredPendingProps();
        EXPECT_EQ(procs.FindPendingProps("a@example.com") != nullptr, c.keptAfterEnd);
        EXPECT_EQ(procs.FindPendingProps("b@example.com"), nullptr);
        // Taken by the wizard: a later link end has nothing more of it.
        procs.RemovePendingProps("a@example.com");
        procs.AddPendingProps("a@example.com", {{"1", "Ann"}});
        procs.DropUnansweredPendingProps();
        EXPECT_EQ(procs.FindPendingProps("a@example.com"), nullptr);
        procs.ClearPendingProps();
    }
}

TEST(ProcManagerTest, ResultsForRequestsNobodyMadeAreIgnored)
{
    ProcManager& procs = ProcManager::GetInstance();
    const std::size_t pending = procs.GetPendingCount();
    procs.OnResultHeader("999999", 1, 1, 0);
    procs.OnRowMessage({"VAZO0085R", "999999", "x"});
    EXPECT_EQ(procs.GetColumnCount("999999"), -1);
    EXPECT_EQ(procs.GetPendingCount(), pending);
}

} // namespace
