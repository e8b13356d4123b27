/*
 * Puts the shared singletons (operators, rights, session, visitors store, chats) into a fixed
 * state before a test and empties them afterwards, so visitors, rights and chat windows do not
 * carry over from one test to the next. A test feeds server lines through the real handlers; these
 * change the store, and the store calls the list registered with it. The test then reads the store
 * by visitor id or looks at the calls the list noted. The list is handed over by address, so
 * TearDown takes it out of the store before the fixture's members are destroyed.
 */
#pragma once

// The visitors store in a known state for a test: the own login, the rights and skills the
// test grants, the settings it sets, and a recording list registered as the full list.

#include "administration/rights_manager.h"
#include "conversations/chat_manager.h"
#include "conversations/conversation_log.h"
#include "core/chat_database.h"
#include "core/program_log.h"
#include "core/settings/operator_store.h"
#include "server/message.h"
#include "server/session_context.h"
#include "server/visitor_handlers.h"
#include "tests/support/server_lines.h"
#include "tests/support/temp_home.h"
#include "visitors/visitor_list.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexlo::test {

inline constexpr const char* kOwnLogin = "me@example.com";

// Notes what the store asked of a list.
class RecordingList final : public VisitorList
{
public:
    // Does not look for an existing row: a visitor added twice has two entries, which lets a test
    // notice a double add through rows or added.
    bool AddVisitorRow(Visitor* visitor) override
    {
        if (!visitor)
            return false;
        rows.push_back(visitor->GetId());
        ++added;
        return true;
    }
    // Counts the call even for a null visitor or one without a row; only the return value tells
    // whether there was a row to update.
    bool UpdateVisitorRow(Visitor* visitor) override
    {
        ++updated;
        return visitor && Has(visitor->GetId());
    }
    bool RemoveVisitorRow(Visitor* visitor) override
    {
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            if (*it == visitor->GetId()) {
                // The erase invalidates the iterator, so the loop has to end here; one call takes
                // away one row at most.
                rows.erase(it);
                return true;
            }
        }
        return false;
    }
    bool HasVisitorRow(const Visitor* visitor) const override
    {
        return visitor && Has(visitor->GetId());
    }
    void RepopulateVisitors() override { ++repopulated; }
    void ClearVisitorRows() override { rows.clear(); }
    void UpdateVisitorCaption() override {}
    void SetReady(bool on) override
    {
        // Noted on every call, also when the value stays the same, so a test can check the whole
        // sequence of off and on.
        ready = on;
        readyChanges.push_back(on);
    }
    bool IsReady() const override { return ready; }
    void GroupByState(bool) override {}
    void RefreshVisibility() override { ++visibilityRefreshes; }

    bool Has(const std::string& id) const
    {
        for (const std::string& row : rows)
            if (row == id)
                return true;
        return false;
    }

    // Ids in the order of adding, not pointers, so they stay readable after the store has dropped
    // the visitors.
    std::vector<std::string> rows;
    std::vector<bool> readyChanges;
    bool ready = true;
    int added = 0;
    int updated = 0;
    int repopulated = 0;
    int visibilityRefreshes = 0;
};

class VisitorsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OperatorStore& operators = GetOperatorStore();
        if (!operators.Find(kOwnLogin).Get())
            operators.Add(new Operator(kOwnLogin));
        operators.SetCurrent(kOwnLogin);
        // Rights are cleared first, so the two set next are the only ones a test starts with.
        GetRightsManager().ClearRights();
        GetRightsManager().SetRight("APPLICATION_OBJ_SHOW_ALL_VISITORS", "1");
        GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
        SessionContext& session = GetSessionContext();
        session.skills = {"sales"};
        session.communicatorMode = false;
        session.settings.SetAt("MaxOfflineWebClients", "10");
        VisitorsManager& store = VisitorsManager::Instance();
        store.Clear();
        store.SetFullList(&list);
        store.ShowOfflineVisitors(false);
        // Drops rows the store may have added while the list was being registered. The counters
        // and readyChanges are not reset, so they keep any calls made during the set-up.
        list.rows.clear();
    }

    void TearDown() override
    {
        // Runs while home and list still exist, since members are destroyed after TearDown: the
        // database closes before its temporary folder goes away.
        ChatManager::Instance().CloseAllChatWindows();
        ConversationLog::Instance().Clear();
        VisitorsManager& store = VisitorsManager::Instance();
        store.Clear();
        store.SetFullList(nullptr);
        GetRightsManager().ClearRights();
        GetSessionContext().settings.SetAt("MaxOfflineWebClients", "0");
        CloseChatsDatabase();
    }

    // Runs one server line ("^" between fields) through its handler.
    static void Feed(const std::string& line)
    {
        Fields fields = test::SplitServerLine(line);
        // One handler per name for the whole process, made on first use; state a handler keeps
        // therefore lasts from test to test.
        static std::map<std::string, std::unique_ptr<MessageHandler>> handlers;
        static const std::map<std::string, std::string> kNames = {
            {"VAZO0007R", "NewCustomerHandler"},         {"VAZO1002S", "CustomerQueuedHandler"},
            {"VAZO1003S", "CustomerInvitedHandler"},     {"VAZO1004S", "CustomerRefusedHandler"},
            {"VAZO1005S", "CustomerLoggingHandler"},     {"VAZO1006S", "CustomerOnChatHandler"},
            {"VAZO1007S", "CustomerClosedHandler"},      {"VAZO1009S", "CustomerLeftHandler"},
            {"VAZO1010S", "CustomerChangedPageHandler"}, {"VAZO0068R", "ClientStateChangedHandler"},
            {"VAZO0071R", "OnlineVisitorsCount"},        {"VAZO0080R", "TakeVisitorHandler"},
            {"VAZO0011R", "VisitorTransferHandler"},
        };
        // Field 0 is the message code. A code without an entry in kNames makes at() throw
        // std::out_of_range, which fails the test.
        const std::string& name = kNames.at(fields[0]);
        auto& handler = handlers[name];
        if (!handler)
            handler = CreateVisitorHandler(name);
        // ASSERT needs a function returning void and ends only Feed; the calling test goes on.
        ASSERT_TRUE(handler) << name;
        EXPECT_EQ(handler->Handle(fields, nullptr), 1) << line;
    }

    // A full visitor record: the fields given by number, "$" elsewhere (28 fields).
    static std::string Record(const std::string& id, const std::string& stateCode,
                              const std::map<int, std::string>& fields = {})
    {
        // The id and the state are fields 1 and 2, so keys below 3 or above 28 in the map have no
        // effect. Record("v1", "3", {{5, "x"}}) starts "VAZO0007R^v1^3^$^$^x^$".
        std::string line = "VAZO0007R^" + id + "^" + stateCode;
        for (int n = 3; n <= 28; ++n) {
            const auto it = fields.find(n);
            line += "^" + (it != fields.end() ? it->second : std::string("$"));
        }
        return line;
    }

    static ResourceRef<Visitor> Find(const std::string& id)
    {
        return VisitorsManager::Instance().FindVisitor(id, false);
    }
    // Gives -1 for a visitor the store does not hold, so a comparison with an expected state fails
    // instead of reading through an empty reference.
    static int StateOf(const std::string& id)
    {
        const ResourceRef<Visitor> visitor = Find(id);
        return visitor ? visitor->GetState() : -1;
    }

    // The hidden domains are stored in the chat database of a temporary home.
    ScopedXdgHome home;
    RecordingList list;
};

} // namespace vexlo::test
