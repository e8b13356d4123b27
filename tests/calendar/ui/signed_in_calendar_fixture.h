#pragma once

// The calendar windows' tests that store what the operator changes: the same operator c1
// (group "Sales", department "Support", company "Shop") and colleagues c2 (Bob) and c3
// (Carol) as CalendarFixture, but signed in to the scripted test server, whose calendar
// takes the changes the store sends. Rights are granted per case, the event store starts
// empty, and the message boxes are recorded and answered.

#include "calendar/calendar_event_store.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "tests/calendar/ui/calendar_fixture.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/calendar_backend.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::test {

class SignedInCalendarFixture : public SignInFixture
{
protected:
    SignedInCalendarFixture() { EnsureQApplication(); }

    void SetUp() override
    {
        EnsureQApplication();
        SignInFixture::SetUp();
        const std::vector<std::array<const char*, 3>> dictionary = {{"1", "name", "text"},
                                                                    {"5", "group", "text"},
                                                                    {"6", "department", "text"},
                                                                    {"7", "company", "text"},
                                                                    {"8", "ZENTRAVO", "im"}};
        for (const auto& [key, name, type] : dictionary)
            m_contacts.SetDictionaryEntry(key, name, type, "$");
        const std::vector<std::array<const char*, 3>> values = {
            {"c1", "1", "Olga"}, {"c1", "5", "Sales"}, {"c1", "6", "Support"}, {"c1", "7", "Shop"},
            {"c1", "8", kLogin}, {"c2", "1", "Bob"},   {"c2", "5", "Dev"},     {"c2", "6", "Lab"},
            {"c2", "7", "Shop"}, {"c2", "8", "c2"},    {"c3", "1", "Carol"},   {"c3", "5", "Sales"},
            {"c3", "8", "c3"}};
        for (const auto& [id, key, value] : values)
            m_contacts.SetValue(id, key, value);
        m_contacts.SetOwnId("c1");
        StartServer([this](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", testserver::ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            m_rights.Install(server);
            m_contacts.Install(server, false);
            m_calendar.Install(server, false);
        });
        UseProfile(kLogin);
        ASSERT_TRUE(SignIn());
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
        ASSERT_TRUE(WaitUntil([] { return GetRizerodStore().HasRizerod("c3"); }));
        ASSERT_TRUE(Settle());
        ASSERT_EQ(GetRizerodStore().GetMyId(), "c1");
        Grant({});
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
        Settle();
        for (const auto& [key, value] : m_saved)
            GetSettings().SetAt(key, value);
        SignInFixture::TearDown();
        GetCalendarEventStore().Clear();
    }

    // Every call the store sent has its answer.
    static bool Settle()
    {
        return WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
    }

    // The link breaks. With stillReady the session goes on counting as ready, as it does
    // until the program has heard of the break: what is sent then goes nowhere.
    static void BreakLink(bool stillReady)
    {
        DisconnectServer();
        ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
        GetSessionContext().sessionReady = stillReady;
    }

    static void Grant(std::initializer_list<const char*> rights)
    {
        Grant(std::vector<const char*>(rights));
    }
    static void Grant(const std::vector<const char*>& rights)
    {
        GetRightsManager().ClearRights();
        // A loaded rights map: one entry even when nothing is granted.
        GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "0");
        for (const char* right : rights)
            GetRightsManager().SetRight(right, "1");
    }

    static constexpr const char* kLogin = "op@example.com";
    RecordedBoxes boxes;
    testserver::ContactsBackend m_contacts;
    testserver::RightsBackend m_rights;
    testserver::CalendarBackend m_calendar;

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

} // namespace vexlo::test
