/*
 * Puts the process-wide stores of contacts, settings, rights and events into a known state before
 * each test and resets them afterwards, so no case inherits another's data. Message boxes go to a
 * recorder that answers at once instead of waiting for an operator. A derived fixture calls this
 * SetUp before its own work and this TearDown after it, since its windows read these stores.
 */
#pragma once

// The calendar windows' tests: a contact store with the operator c1 (group "Sales",
// department "Support", company "Shop") and the colleagues c2 (Bob) and c3 (Carol), rights
// granted per case, an empty event store, and the message boxes recorded and answered.

#include "administration/rights_manager.h"
#include "calendar/calendar_event_store.h"
#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "core/settings/preferences.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::test {

inline constexpr const char* kMyGroups = "APPLICATION_OBJ_CALENDAR_MY_GROUPS";
inline constexpr const char* kOtherGroups = "APPLICATION_OBJ_CALENDAR_OTHER_GROUPS";
inline constexpr const char* kOtherUsers = "APPLICATION_OBJ_CALENDAR_OTHER_USERS";

class RecordedBoxes final : public MessageBoxPresenter
{
public:
    // Each call appends one entry to all four vectors, so the same index means the same box. A
    // test that clears only some of them between steps can no longer match them by index.
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        headings.push_back(request.heading);
        parents.push_back(request.parent);
        buttons.push_back(request.buttons);
        return answer;
    }
    std::vector<std::string> texts;
    std::vector<std::string> headings;
    std::vector<void*> parents; // the window each box was shown over
    std::vector<int> buttons;
    // Returned for each box until a test sets another button id.
    int answer = IDOK;
};

class CalendarFixture : public ::testing::Test
{
protected:
    // Before the derived fixtures' windows are made.
    CalendarFixture() { EnsureQApplication(); }

    void SetUp() override
    {
        EnsureQApplication();
        RizerodStore& rizerods = GetRizerodStore();
        rizerods.Clear();
        rizerods.ClearDictionary();
        rizerods.AddDictionaryRow("1", "name", "text", "$");
        rizerods.AddDictionaryRow("5", "group", "text", "$");
        rizerods.AddDictionaryRow("6", "department", "text", "$");
        rizerods.AddDictionaryRow("7", "company", "text", "$");
        rizerods.AddDictionaryRow("8", "ZENTRAVO", "text", "$");
        Props own{{"1", "Olga"}, {"5", "Sales"}, {"6", "Support"}, {"7", "Shop"}, {"8", "c1"}};
        Props bob{{"1", "Bob"}, {"5", "Dev"}, {"6", "Lab"}, {"7", "Shop"}, {"8", "c2"}};
        // Carol shares the operator's group but has no department or company, while Bob shares
        // only the company.
        Props carol{{"1", "Carol"}, {"5", "Sales"}, {"8", "c3"}};
        // A failed assertion leaves only this SetUp; a derived one goes on unless it checks
        // HasFatalFailure().
        ASSERT_TRUE(rizerods.InsertRizerod("c1", own, true));
        ASSERT_TRUE(rizerods.InsertRizerod("c2", bob, true));
        ASSERT_TRUE(rizerods.InsertRizerod("c3", carol, true));
        rizerods.SetMyId("c1");
        Grant({});
        // Read before the lines below overwrite them, as TearDown writes these values back.
        for (const char* key : {"DayView", "TimeScale", "Reminder"})
            m_saved.emplace_back(key, GetSettings().GetStringSetting(key));
        GetSettings().SetAt("DayView", "1");
        GetSettings().SetAt("TimeScale", "30");
        GetSettings().SetAt("Reminder", "1");
        GetCalendarEventStore().Clear();
        SetMessageBoxPresenter(&boxes);
    }

    void TearDown() override
    {
        // The presenter points at a member of this fixture, so it is taken out before the object
        // is destroyed.
        SetMessageBoxPresenter(nullptr);
        for (const auto& [key, value] : m_saved)
            GetSettings().SetAt(key, value);
        GetRightsManager().ClearRights();
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
        GetRizerodStore().SetMyId({});
        GetCalendarEventStore().Clear();
    }

    // Replaces earlier grants rather than adding to them: after Grant({kMyGroups}), only that
    // right is "1".
    static void Grant(std::initializer_list<const char*> rights)
    {
        GetRightsManager().ClearRights();
        // A loaded rights map: one entry even when nothing is granted.
        GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "0");
        for (const char* right : rights)
            GetRightsManager().SetRight(right, "1");
    }
    // For rights kept in a case table's vector; a braced list picks the overload above.
    static void Grant(const std::vector<const char*>& rights)
    {
        GetRightsManager().ClearRights();
        GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "0");
        for (const char* right : rights)
            GetRightsManager().SetRight(right, "1");
    }

    RecordedBoxes boxes;

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

} // namespace vexlo::test
