// The calendar's event store and its providers against the scripted test server: one fetch
// for two pages, unchanged documents that send nothing, a creation swapped to the server's
// id in every page, colleagues' notices, hidden events that a new event must not collide
// with, events changed or deleted before their id arrived, and the old local calendar moved
// once, with its series' exceptions, and marked moved only once the server took all of it.

#include "calendar/calendar_data_provider.h"
#include "calendar/calendar_event_store.h"
#include "core/line_escape.h"
#include "core/texts.h"
#include "platform/calendar/prop_exchange.h"
#include "platform/calendar/reminders.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/server_lines.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/calendar_backend.h"
#include "testserver/rights_procedures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

using testserver::CalendarBackend;
using testserver::Pattern;
using testserver::ProcTable;
using testserver::TestServer;

constexpr const char* kOwnId = "c1";
constexpr const char* kLogin = "op@example.com";

ProcTable Dictionary()
{
    return ProcTable{{{"1", "ZENTRAVO", "im", "$"},
                      {"2", "acl", "text", "$"},
                      {"4", "name", "text", "$"},
                      {"5", "group", "text", "$"},
                      {"6", "department", "text", "$"},
                      {"7", "company", "text", "$"},
                      {"8", "calendar", "private", "$"},
                      {"9", "new_calendar", "private", "$"}}};
}

// An open calendar as the store sees it: its provider, rebuilt on Reload.
class TestPage final : public CalendarPageLink
{
public:
    explicit TestPage(const std::string& owner)
        : provider(std::make_unique<CalendarDataProvider>(owner))
    {
        GetCalendarEventStore().RegisterPage(this);
        provider->Open();
    }
    ~TestPage() { GetCalendarEventStore().UnregisterPage(this); }
    CalendarDataProvider* GetCalendarProvider() override { return provider.get(); }
    void Reload(bool) override
    {
        ++reloads;
        provider->Close();
        provider->Open();
    }
    std::vector<std::string> Subjects() const
    {
        std::vector<std::string> subjects;
        for (const auto& event : provider->GetAllEvents())
            subjects.push_back(event->subject);
        std::sort(subjects.begin(), subjects.end());
        return subjects;
    }

    std::unique_ptr<CalendarDataProvider> provider;
    int reloads = 0;
};

// A document as another operator's program writes it.
std::string Document(std::uint32_t id, const std::string& subject, int targetType,
                     const std::string& target, const std::string& owner = "c2")
{
    CalendarEvent event(nullptr);
    event.eventId = id;
    event.subject = subject;
    event.startTime = cal::MakeTime(2026, 12, 14, 9);
    event.endTime = cal::MakeTime(2026, 12, 14, 10);
    event.SetOwner(owner);
    event.SetModifiedBy(owner);
    event.SetTarget(target);
    event.targetType = targetType;
    return WriteEventXml(event);
}

// The subjects of the server's events, sorted.
std::vector<std::string> SubjectsOf(const std::vector<testserver::ServerCalendarEvent>& events)
{
    std::vector<std::string> subjects;
    for (const auto& event : events) {
        auto read = CreateEventFromXml(event.document, nullptr, nullptr);
        subjects.push_back(read ? read->subject : "(unreadable)");
    }
    std::sort(subjects.begin(), subjects.end());
    return subjects;
}

class CalendarStoreTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        GetCalendarEventStore().Clear();
        GetCalendarEventStore().ResetImport();
        for (const char* key : {"CalendarShowMyEvents", "CalendarShowPublicEvents",
                                "CalendarShowGroupEvents", "CalendarShowDepartmentEvents",
                                "CalendarShowCompanyEvents", "CalendarShowOtherEvents"})
            GetSettings().SetAt(key, "1");
    }

    void TearDown() override
    {
        WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
        platform::PumpMessages();
        SignInFixture::TearDown();
        GetCalendarEventStore().Clear();
        GetSettings().SetAt("CalendarShowPublicEvents", "1");
    }

    bool SignInWith(const ProcTable& profile)
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", ProcTable{}));
            server.Always(testserver::ProcRule("getRizerodDictionary", Dictionary()));
            server.Always(testserver::ProcRule("getMyProfile", profile));
            server.Always(testserver::ProcRule("getRizerodList", ProcTable{{}, 3}));
            server.Always(testserver::ProcRule("getPrivateRizerodList", ProcTable{{}, 3}));
            server.Always(testserver::NotifyRule(0));
            server.Always(testserver::ProcRule("getGroupsNames", ProcTable{}));
            server.Always(testserver::ProcRule("barrier", ProcTable{}));
            server.Always(testserver::ProcRule("setRizerodProperty", ProcTable{}));
            server.Always(testserver::ProcRule("getRoles", ProcTable{}));
            server.Always(testserver::ProcRule("getRightsDefinition", ProcTable{{}, 4}));
            m_calendar.Install(server);
        });
        UseProfile(kLogin);
        return SignIn() && WaitUntil([] { return GetSessionContext().sessionReady; }) && Barrier();
    }

    bool SignIn() { return SignInFixture::SignIn(); }

    bool SignInPlain()
    {
        return SignInWith(
            ProcTable{{{kOwnId, "1", kLogin}, {kOwnId, "4", "Olga"}, {kOwnId, "5", "Sales"}}, 3});
    }

    bool Barrier()
    {
        const std::string number = std::to_string(++m_barriers);
        ProcManager::GetInstance().ExecProc(nullptr, "barrier", nullptr, number);
        return m_server
            ->WaitForCommand(Pattern("VAZO0084C^*^barrier^" + number), test::kServerGuard)
            .has_value();
    }

    // The procedures called and the notices sent, in order.
    std::vector<std::string> Traffic() const
    {
        std::vector<std::string> traffic;
        for (const std::string& line : m_server->GetReceivedLines()) {
            testserver::Received command;
            command.fields = test::SplitServerLine(line);
            for (std::string& field : command.fields)
                UnescapeWideField(field);
            const Fields& fields = command.fields;
            if (fields.size() > 2 && fields[0] == "VAZO0084C" &&
                fields[2].find("Calendar") != std::string::npos)
                traffic.push_back(fields[2] + (fields.size() > 3 ? ":" + fields[3] : ""));
            if (const auto notice = testserver::ReadObjectNotice(command))
                traffic.push_back("notice:" + notice->action + ":" + notice->value);
        }
        return traffic;
    }

    CalendarBackend m_calendar;
    int m_barriers = 0;
};

TEST_F(CalendarStoreTest, TwoPagesOfOneOwnerFetchOnceAndBothFill)
{
    m_calendar.Add({"5", "c2", "c2", "1", "", Document(5, "All hands <b>", 1, "")});
    m_calendar.Add({"6", "c2", "c2", "2", "Sales", Document(6, "Sales", 2, "Sales")});
    m_calendar.Add({"7", "c2", "c2", "2", "Support", Document(7, "Support", 2, "Support")});
    m_calendar.Add({"8", "c2", "c2", "0", "c2", Document(8, "Bob's own", 0, "c2")});
    ASSERT_TRUE(SignInPlain());

    TestPage first(kOwnId), second(kOwnId);
    EXPECT_TRUE(GetCalendarEventStore().RequestEvents(kOwnId));
    EXPECT_FALSE(GetCalendarEventStore().RequestEvents(kOwnId));
    EXPECT_FALSE(GetCalendarEventStore().RequestEvents(""));
    ASSERT_TRUE(WaitUntil([&] { return first.reloads == 1 && second.reloads == 1; }));
    ASSERT_TRUE(Barrier());

    EXPECT_EQ(Traffic(), std::vector<std::string>{"getCalendarEvents:c1"});
    // Public and the own group's; another group's and a colleague's own are not shown.
    const std::vector<std::string> shown = {"All hands <b>", "Sales"};
    EXPECT_EQ(first.Subjects(), shown);
    EXPECT_EQ(second.Subjects(), shown);

    // Cleared (sign-out), the owner is fetched again.
    GetCalendarEventStore().Clear();
    EXPECT_TRUE(GetCalendarEventStore().RequestEvents(kOwnId));
}

// The audience the server stores with a colleague's event decides whose calendars show it: a
// number wider than 32 bits names none, never the audience it would be cut down to.
TEST_F(CalendarStoreTest, AnAudienceWiderThan32BitsShowsTheEventNowhere)
{
    struct Row
    {
        std::uint32_t id;
        const char* targetType;
        const char* target;
        const char* subject;
        bool shown;
    };
    const Row rows[] = {
        {5, "1", "", "Public", true},
        {6, "0", "c1", "Mine", true},
        {7, "4294967297", "", "Cut to public", false},
        {8, "-4294967295", "", "Negative cut to public", false},
        {9, "4294967296", "c1", "Cut to mine", false},
        {10, "99999999999999999999", "", "Far too wide", false},
    };
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        m_calendar.Add({std::to_string(row.id), "c2", "c2", row.targetType, row.target,
                        Document(row.id, row.subject, 1, row.target)});
        if (row.shown)
            expected.push_back(row.subject);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_TRUE(SignInPlain());
    TestPage page(kOwnId);
    GetCalendarEventStore().RequestEvents(kOwnId);
    ASSERT_TRUE(WaitUntil([&] { return page.reloads == 1; }));
    EXPECT_EQ(page.Subjects(), expected);
}

TEST_F(CalendarStoreTest, UnchangedDocumentsSendNothingAndChangesGoOutWithTheNotice)
{
    m_calendar.Add({"5", "c1", "c1", "1", "", Document(5, "Meeting", 1, "", "c1")});
    ASSERT_TRUE(SignInPlain());
    TestPage page(kOwnId);
    GetCalendarEventStore().RequestEvents(kOwnId);
    ASSERT_TRUE(WaitUntil([&] { return page.reloads == 1; }));

    CalendarDataItem item = *GetCalendarEventStore().FindEvent(5);
    GetCalendarEventStore().SetEvent(5, item, true, true);
    GetCalendarEventStore().DeleteEvent(99, true, nullptr);
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(Traffic(), std::vector<std::string>{"getCalendarEvents:c1"});

    // The operator moves it: a copy goes through the provider, nothing echoes back.
    auto copy = page.provider->GetEvent(5)->Clone();
    static_cast<CalendarEvent&>(*copy).fromStore = false;
    copy->subject = "Meeting moved";
    ASSERT_TRUE(page.provider->ChangeEvent(copy));
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(Traffic(), (std::vector<std::string>{"getCalendarEvents:c1", "updateCalendarEvent:5",
                                                   "notice:update:5"}));
    EXPECT_NE(m_calendar.Find("5")->document.find("Meeting moved"), std::string::npos);
    EXPECT_EQ(page.Subjects(), std::vector<std::string>{"Meeting moved"});
}

// The link broke after the session was ready: a change or a deletion that cannot be sent
// is not kept. The store and every page (the one it was made in too) hold the event as the
// server has it, and the operator is told.
TEST_F(CalendarStoreTest, AChangeOrDeletionThatCannotBeSentLeavesTheStoredEvent)
{
    m_calendar.Add({"5", "c1", "c1", "1", "", Document(5, "Meeting", 1, "", "c1")});
    ASSERT_TRUE(SignInPlain());
    TestPage first(kOwnId), second(kOwnId);
    GetCalendarEventStore().RequestEvents(kOwnId);
    ASSERT_TRUE(WaitUntil([&] { return first.reloads == 1 && second.reloads == 1; }));
    ASSERT_TRUE(Barrier());
    const std::string stored = GetCalendarEventStore().FindEvent(5)->document;
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    GetSessionContext().sessionReady = true;

    const struct
    {
        const char* name;
        bool deletion;
        std::uint32_t textId;
    } cases[] = {{"a change", false, 61641}, {"a deletion", true, 61642}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t told = m_boxes.Texts().size();
        auto copy = first.provider->GetEvent(5)->Clone();
        static_cast<CalendarEvent&>(*copy).fromStore = false;
        copy->subject = "Meeting moved";
        EXPECT_FALSE(c.deletion ? first.provider->DeleteEvent(copy)
                                : first.provider->ChangeEvent(copy));
        ASSERT_NE(GetCalendarEventStore().FindEvent(5), nullptr);
        EXPECT_EQ(GetCalendarEventStore().FindEvent(5)->document, stored);
        for (TestPage* page : {&first, &second})
            EXPECT_EQ(page->Subjects(), std::vector<std::string>{"Meeting"});
        const std::vector<std::string> boxes = m_boxes.Texts();
        ASSERT_EQ(boxes.size(), told + 1);
        EXPECT_EQ(boxes.back(), LoadResString(c.textId));
    }
    EXPECT_EQ(Traffic(), std::vector<std::string>{"getCalendarEvents:c1"});
    EXPECT_EQ(m_calendar.Find("5")->document, stored);
}

TEST_F(CalendarStoreTest, ANewEventTakesTheServersIdInEveryPage)
{
    ASSERT_TRUE(SignInPlain());
    TestPage first(kOwnId), second(kOwnId);
    GetCalendarEventStore().RequestEvents(kOwnId);
    ASSERT_TRUE(WaitUntil([&] { return first.reloads == 1; }));

    auto event = first.provider->CreateNewEvent(0);
    const std::uint32_t temporaryId = event->eventId;
    EXPECT_NE(temporaryId, 0u);
    EXPECT_FALSE(GetCalendarEventStore().HasEvent(temporaryId));
    event->subject = "Call the supplier";
    event->startTime = cal::MakeTime(2026, 12, 15, 11);
    event->endTime = cal::MakeTime(2026, 12, 15, 12);
    ASSERT_TRUE(first.provider->AddEvent(event));
    ASSERT_TRUE(WaitUntil([&] { return m_calendar.Find("1").has_value(); }));
    ASSERT_TRUE(Barrier());
    platform::PumpMessages();

    EXPECT_EQ(Traffic(), (std::vector<std::string>{"getCalendarEvents:c1", "createCalendarEvent",
                                                   "updateCalendarEvent:1", "notice:update:1"}));
    for (TestPage* page : {&first, &second}) {
        EXPECT_FALSE(page->provider->GetEvent(temporaryId));
        ASSERT_TRUE(page->provider->GetEvent(1));
        EXPECT_EQ(page->provider->GetEvent(1)->subject, "Call the supplier");
    }
    EXPECT_TRUE(GetCalendarEventStore().HasEvent(1));
    EXPECT_FALSE(GetCalendarEventStore().HasEvent(temporaryId));
    EXPECT_TRUE(m_boxes.Texts().empty()) << "a creation that worked tells nothing";
    const auto stored = m_calendar.Find("1");
    EXPECT_EQ(stored->owner, kOwnId);
    EXPECT_EQ(stored->target, kOwnId);
    EXPECT_EQ(stored->targetType, "0");
    EXPECT_NE(stored->document.find("EventID=\"1\""), std::string::npos);

    // Reopening the pages creates nothing anew.
    GetCalendarEventStore().ReloadPages();
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(m_calendar.GetCreatedIds().size(), 1u);
}

// An event made in a colleague's calendar for someone else (or for a group that colleague is
// not in) is not that calendar's once it is stored: it leaves the page instead of staying
// there under its temporary id, where an edit would be sent under an id the server never gave
// and a deletion would be told done with the event kept on the server. The calendar that
// shows it has it under the server's id.
TEST_F(CalendarStoreTest, ANewEventTheCalendarDoesNotShowLeavesItOnceStored)
{
    ASSERT_TRUE(SignInPlain());
    TestPage own(kOwnId), colleague("c2");
    GetCalendarEventStore().RequestEvents(kOwnId);
    ASSERT_TRUE(WaitUntil([&] { return own.reloads == 1; }));

    auto event = colleague.provider->CreateNewEvent(0);
    const std::uint32_t temporaryId = event->eventId;
    event->subject = "Cover the desk";
    event->startTime = cal::MakeTime(2026, 12, 15, 11);
    event->endTime = cal::MakeTime(2026, 12, 15, 12);
    static_cast<CalendarEvent&>(*event).SetTarget("c3");
    ASSERT_TRUE(colleague.provider->AddEvent(event));
    ASSERT_TRUE(WaitUntil([&] { return m_calendar.Find("1").has_value(); }));
    ASSERT_TRUE(Barrier());
    platform::PumpMessages();

    EXPECT_FALSE(colleague.provider->GetEvent(temporaryId));
    EXPECT_FALSE(colleague.provider->GetEvent(1));
    EXPECT_FALSE(own.provider->GetEvent(temporaryId));
    ASSERT_TRUE(own.provider->GetEvent(1)) << "the creator's calendar shows it as its own";
    EXPECT_TRUE(GetCalendarEventStore().HasEvent(1));
    EXPECT_FALSE(GetCalendarEventStore().HasEvent(temporaryId));
    EXPECT_EQ(m_calendar.Find("1")->target, "c3");
}

// The operator changes or deletes a new event before the server's id has arrived: the change
// goes out with the creation (nothing is sent under the temporary id), the deletion takes the
// server's row away too, and no second copy stays in the calendar.
TEST_F(CalendarStoreTest, AnEventChangedOrDeletedWhileItsIdIsOnTheWayStaysAsLeft)
{
    ASSERT_TRUE(SignInPlain());
    TestPage first(kOwnId), second(kOwnId);
    GetCalendarEventStore().RequestEvents(kOwnId);
    ASSERT_TRUE(WaitUntil([&] { return first.reloads == 1; }));

    const struct
    {
        const char* name;
        const char* subject;
        bool deletion;
        // What the calendar and the server hold afterwards (the cases run one after the other).
        std::vector<std::string> shown;
    } cases[] = {
        {"changed", "Call the supplier", false, {"Call the supplier at 12"}},
        {"deleted", "Order paper", true, {"Call the supplier at 12"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server reads nothing until the operator is done: the id is on the way.
        m_server->Stall(true);
        auto event = first.provider->CreateNewEvent(0);
        const std::uint32_t temporaryId = event->eventId;
        event->subject = c.subject;
        event->startTime = cal::MakeTime(2026, 12, 15, 11);
        event->endTime = cal::MakeTime(2026, 12, 15, 12);
        ASSERT_TRUE(first.provider->AddEvent(event));
        auto copy = first.provider->GetEvent(temporaryId)->Clone();
        static_cast<CalendarEvent&>(*copy).fromStore = false;
        copy->subject = std::string(c.subject) + " at 12";
        EXPECT_TRUE(c.deletion ? first.provider->DeleteEvent(copy)
                               : first.provider->ChangeEvent(copy));
        m_server->Stall(false);
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        ASSERT_TRUE(Barrier());
        platform::PumpMessages();

        EXPECT_FALSE(GetCalendarEventStore().HasEvent(temporaryId));
        EXPECT_EQ(SubjectsOf(m_calendar.GetEvents()), c.shown);
        GetCalendarEventStore().ReloadPages();
        for (TestPage* page : {&first, &second})
            EXPECT_EQ(page->Subjects(), c.shown);
    }
    for (const std::string& line : Traffic()) {
        EXPECT_EQ(line.find(":-"), std::string::npos)
            << line << ": nothing goes out under a temporary id";
    }
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// A creation that fails leaves no event behind under its temporary id: not in the store,
// not in any page, no reminder; the operator is told once.
struct FailedCreation
{
    const char* name;
    // Before the event is added: how the server answers "createCalendarEvent", or the link
    // taken down.
    std::function<void(TestServer&)> before;
    // After it was added (the creation is waiting).
    std::function<void(TestServer&)> after;
};

void PrintTo(const FailedCreation& c, std::ostream* os)
{
    *os << c.name;
}

class CalendarCreationFailureTest : public CalendarStoreTest,
                                    public ::testing::WithParamInterface<FailedCreation>
{
};

TEST_P(CalendarCreationFailureTest, TheEventLeavesEveryPageAndTheOperatorIsToldOnce)
{
    const FailedCreation& c = GetParam();
    ASSERT_TRUE(SignInPlain());
    TestPage first(kOwnId), second(kOwnId);
    GetCalendarEventStore().RequestEvents(kOwnId);
    ASSERT_TRUE(WaitUntil([&] { return first.reloads == 1; }));
    cal::RemindersManager reminders([] { return cal::MakeTime(2026, 12, 15, 10, 50); });
    reminders.SetDataProvider(first.provider.get());
    if (c.before)
        c.before(*m_server);

    auto event = first.provider->CreateNewEvent(0);
    const std::uint32_t temporaryId = event->eventId;
    event->subject = "Call the supplier";
    event->startTime = cal::MakeTime(2026, 12, 15, 11);
    event->endTime = cal::MakeTime(2026, 12, 15, 12);
    event->isReminder = true;
    first.provider->AddEvent(event);
    if (c.after)
        c.after(*m_server);
    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    platform::PumpMessages();

    EXPECT_FALSE(GetCalendarEventStore().HasEvent(temporaryId));
    EXPECT_EQ(GetCalendarEventStore().GetEventCount(), 0u);
    for (TestPage* page : {&first, &second})
        EXPECT_EQ(page->provider->GetEventCount(), 0u);
    EXPECT_TRUE(reminders.GetActiveReminders().empty());
    const std::vector<std::string> boxes = m_boxes.Texts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("calendar event could not be saved"), std::string::npos) << boxes[0];
    EXPECT_TRUE(m_calendar.GetEvents().empty());
    const std::vector<std::string> traffic = Traffic();
    EXPECT_EQ(std::count_if(traffic.begin(), traffic.end(),
                            [](const std::string& line) {
                                return line.starts_with("updateCalendarEvent") ||
                                       line.starts_with("notice:");
                            }),
              0)
        << "nothing goes out under the temporary id";
}

INSTANTIATE_TEST_SUITE_P(
    Creations, CalendarCreationFailureTest,
    ::testing::Values(
        FailedCreation{
            "EmptyReply",
            [](TestServer& server) {
                server.Always(testserver::ProcRule("createCalendarEvent", ProcTable{{}, 1}));
            },
            {}},
        FailedCreation{"ReplyWithoutANumber",
                       [](TestServer& server) {
                           server.Always(
                               testserver::ProcRule("createCalendarEvent", ProcTable{{{"none"}}}));
                       },
                       {}},
        // Cut to 32 bits it would be 5: another event's row, overwritten by the new one.
        FailedCreation{"ReplyWiderThanAnId",
                       [](TestServer& server) {
                           server.Always(testserver::ProcRule("createCalendarEvent",
                                                              ProcTable{{{"4294967301"}}}));
                       },
                       {}},
        FailedCreation{"MalformedReply",
                       [](TestServer& server) {
                           server.Always(testserver::ProcRule("createCalendarEvent",
                                                              ProcTable{{{"7", "8"}}, 1}));
                       },
                       {}},
        FailedCreation{"LinkEndsWhileWaiting",
                       [](TestServer& server) {
                           server.Always(testserver::When("VAZO0084C^*^createCalendarEvent"));
                       },
                       [](TestServer& server) {
                           ASSERT_TRUE(server.WaitForCommand(
                               Pattern("VAZO0084C^*^createCalendarEvent"), test::kServerGuard));
                           DisconnectServer();
                       }},
        FailedCreation{"LinkDown",
                       [](TestServer&) {
                           DisconnectServer();
                           ASSERT_TRUE(platform::PumpMessagesUntil(
                               [] { return !GetSessionContext().signedIn; }, test::kGuardMs));
                       },
                       {}}),
    [](const ::testing::TestParamInfo<FailedCreation>& info) {
        return std::string(info.param.name);
    });

TEST_F(CalendarStoreTest, ColleaguesNoticesUpdateAndRemoveEventsInOpenPages)
{
    m_calendar.Add({"5", "c2", "c2", "1", "", Document(5, "Meeting", 1, "")});
    m_calendar.Add({"6", "c2", "c2", "1", "", Document(6, "Lunch", 1, "")});
    ASSERT_TRUE(SignInPlain());
    TestPage page(kOwnId);
    GetCalendarEventStore().RequestEvents(kOwnId);
    ASSERT_TRUE(WaitUntil([&] { return page.reloads == 1; }));

    m_calendar.Update(*m_server, "5", Document(5, "Meeting at 10", 1, ""), "c2");
    ASSERT_TRUE(WaitUntil([&] {
        return page.Subjects() == std::vector<std::string>{"Lunch", "Meeting at 10"};
    }));
    m_server->Push(testserver::ObjectNoticeLine("c2", "", "calendar", "delete", "6"));
    ASSERT_TRUE(WaitUntil([&] { return page.Subjects().size() == 1; }));
    EXPECT_FALSE(GetCalendarEventStore().HasEvent(6));
    // A public event leaves every page when the operator hides public events.
    GetSettings().SetIntSetting("CalendarShowPublicEvents", 0, false);
    GetCalendarEventStore().ReloadPages();
    EXPECT_TRUE(page.Subjects().empty());
}

TEST_F(CalendarStoreTest, ANewEventNeverTakesTheIdOfAHiddenStoredEvent)
{
    // The store holds events the page hides: one just below the page's smallest id, one with
    // the first id of the run's counter.
    m_calendar.Add({"9", "c2", "c2", "1", "", Document(9, "Hidden", 1, "")});
    m_calendar.Add({"4294967294", "c2", "c2", "1", "", Document(0xFFFFFFFE, "Hidden", 1, "")});
    m_calendar.Add({"10", "c2", "c2", "0", "c1", Document(10, "Mine", 0, "c1")});
    GetSettings().SetIntSetting("CalendarShowPublicEvents", 0, false);
    ASSERT_TRUE(SignInPlain());
    TestPage page(kOwnId);
    GetCalendarEventStore().RequestEvents(kOwnId);
    ASSERT_TRUE(WaitUntil([&] { return page.reloads == 1; }));
    ASSERT_TRUE(GetCalendarEventStore().HasEvent(0xFFFFFFFE));
    EXPECT_EQ(page.Subjects(), std::vector<std::string>{"Mine"});

    auto event = page.provider->CreateNewEvent(0);
    EXPECT_NE(event->eventId, 9u);
    EXPECT_NE(event->eventId, 0xFFFFFFFEu);
    EXPECT_FALSE(GetCalendarEventStore().HasEvent(event->eventId));
    event->subject = "New";
    ASSERT_TRUE(page.provider->AddEvent(event));
    ASSERT_TRUE(WaitUntil([&] { return m_calendar.GetEvents().size() == 4; }));
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(m_calendar.Find("9")->document.find("New"), std::string::npos);
    EXPECT_EQ(m_calendar.Find("4294967294")->document.find("New"), std::string::npos);
    EXPECT_NE(GetCalendarEventStore().FindEvent(0xFFFFFFFE)->document.find("Hidden"),
              std::string::npos);
}

TEST_F(CalendarStoreTest, AStoredDocumentWithAnotherIdIsNotCreatedAgainOnOpening)
{
    // The row is 5, its document says 77.
    m_calendar.Add({"5", "c1", "c1", "0", "c1", Document(77, "Odd", 0, "c1", "c1")});
    ASSERT_TRUE(SignInPlain());
    TestPage page(kOwnId);
    GetCalendarEventStore().RequestEvents(kOwnId);
    ASSERT_TRUE(WaitUntil([&] { return page.reloads == 1; }));
    GetCalendarEventStore().ReloadPages();
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(page.Subjects(), std::vector<std::string>{"Odd"});
    EXPECT_TRUE(m_calendar.GetCreatedIds().empty());
}

// A colleague's program wrote another row's id into a document: the page keeps both events,
// and what the operator does to the odd one reaches its own row, never the other.
TEST_F(CalendarStoreTest, ADocumentClaimingAnotherRowsIdNeitherHidesNorTakesEditsOfThatRow)
{
    m_calendar.Add({"5", "c1", "c1", "0", "c1", Document(6, "Odd", 0, "c1", "c1")});
    m_calendar.Add({"6", "c1", "c1", "0", "c1", Document(6, "Real", 0, "c1", "c1")});
    ASSERT_TRUE(SignInPlain());
    TestPage page(kOwnId);
    GetCalendarEventStore().RequestEvents(kOwnId);
    ASSERT_TRUE(WaitUntil([&] { return page.reloads == 1; }));
    EXPECT_EQ(page.Subjects(), (std::vector<std::string>{"Odd", "Real"}));

    // A colleague changes the odd one: it is refreshed, still beside the other.
    m_calendar.Update(*m_server, "5", Document(6, "Odd again", 0, "c1", "c1"), "c2");
    ASSERT_TRUE(WaitUntil([&] {
        return page.Subjects() == std::vector<std::string>{"Odd again", "Real"};
    }));

    const auto findShown = [&](const std::string& subject) -> cal::CalEventPtr {
        for (const auto& event : page.provider->GetAllEvents())
            if (event->subject == subject)
                return event;
        return nullptr;
    };
    auto odd = findShown("Odd again");
    ASSERT_TRUE(odd);
    auto copy = odd->Clone();
    static_cast<CalendarEvent&>(*copy).fromStore = false;
    copy->subject = "Odd moved";
    ASSERT_TRUE(page.provider->ChangeEvent(copy));
    ASSERT_TRUE(Barrier());
    EXPECT_NE(m_calendar.Find("5")->document.find("Odd moved"), std::string::npos);
    EXPECT_NE(m_calendar.Find("6")->document.find("Real"), std::string::npos);
    EXPECT_EQ(page.Subjects(), (std::vector<std::string>{"Odd moved", "Real"}));

    auto shown = findShown("Odd moved");
    ASSERT_TRUE(shown);
    static_cast<CalendarEvent&>(*shown).fromStore = false;
    ASSERT_TRUE(page.provider->DeleteEvent(shown));
    ASSERT_TRUE(Barrier());
    EXPECT_FALSE(m_calendar.Find("5"));
    EXPECT_TRUE(m_calendar.Find("6"));
    EXPECT_FALSE(GetCalendarEventStore().HasEvent(5));
    EXPECT_EQ(page.Subjects(), std::vector<std::string>{"Real"});
    EXPECT_TRUE(m_calendar.GetCreatedIds().empty());
}

TEST_F(CalendarStoreTest, EventTablesNarrowerThanAnEventAreRefusedAndWiderOnesRead)
{
    ASSERT_TRUE(SignInPlain());
    TestPage page(kOwnId);

    // Two rows of three columns: read as six-cell rows, the first row would take the second's
    // cells as its target type, target and document.
    const ProcTable narrow{{{"5", "c2", "c2"}, {"1", "", Document(9, "Smuggled", 1, "")}}, 3};
    // A seventh column the program does not know: the six it reads stay in place. The
    // targets and the extra cells are colleagues' texts.
    ProcTable wide{{{"5", "c2", "c2", "1", "", Document(5, "Public", 1, ""), "extra"}}, 7};
    std::uint32_t nextId = 100;
    for (const test::HostileText& row : test::HostileTexts()) {
        const std::uint32_t id = nextId++;
        wide.rows.push_back({std::to_string(id), "c2", "c2", "2", row.text,
                             Document(id, "Group", 2, row.text), row.text});
    }

    struct Case
    {
        const char* name;
        const ProcTable& table;
        std::size_t stored;
        int reloads;
    };
    const Case cases[] = {
        {"narrow", narrow, 0, 0},
        {"wide", wide, wide.rows.size(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetCalendarEventStore().Clear();
        page.reloads = 0;
        test::LogCapture capture;
        m_server->Always(testserver::ProcRule("getCalendarEvents", c.table));
        ASSERT_TRUE(GetCalendarEventStore().RequestEvents(kOwnId));
        ASSERT_TRUE(Barrier());
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        platform::PumpMessages();

        EXPECT_EQ(GetCalendarEventStore().GetEventCount(), c.stored);
        EXPECT_EQ(page.reloads, c.reloads);
        EXPECT_EQ(capture.ProgramLogContains(
                      "Calendar: the events table has 3 columns, fewer than an event needs"),
                  c.stored == 0);
    }

    // The wide table's events read their own cells.
    EXPECT_EQ(page.Subjects(), std::vector<std::string>{"Public"});
    ASSERT_TRUE(GetCalendarEventStore().FindEvent(5));
    EXPECT_EQ(GetCalendarEventStore().FindEvent(5)->targetType, TargetAllUsers);
    nextId = 100;
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        const CalendarDataItem* item = GetCalendarEventStore().FindEvent(nextId++);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->targetType, TargetGroup);
        EXPECT_EQ(item->owner, "c2");
        // The line protocol mends invalid UTF-8, carries a lone line feed as CR LF and leaves
        // a NUL out before the store sees the text; everything else is kept as it was sent.
        if (!row.validUtf8)
            continue;
        std::string sent;
        for (std::size_t i = 0; i < row.text.size(); ++i) {
            if (row.text[i] == '\0')
                continue;
            if (row.text[i] == '\n' && (i == 0 || row.text[i - 1] != '\r'))
                sent += '\r';
            sent += row.text[i];
        }
        EXPECT_EQ(item->target, sent);
    }
}

// Row ids are the server's text: one wider than 32 bits must not be cut down to another
// event's id (and replace it), nor one that is no number become an event no one can change.
TEST_F(CalendarStoreTest, RowIdsThatNameNoEventAreLeftOutAndNeverReplaceAnother)
{
    ASSERT_TRUE(SignInPlain());
    TestPage page(kOwnId);
    const ProcTable table{
        {{"5", "c2", "c2", "1", "", Document(5, "Five", 1, "")},
         {"4294967301", "c2", "c2", "1", "", Document(5, "Wrapped", 1, "")},
         {"-4294967291", "c2", "c2", "1", "", Document(5, "Below", 1, "")},
         {"99999999999999999999", "c2", "c2", "1", "", Document(5, "Huge", 1, "")},
         {"abc", "c2", "c2", "1", "", Document(0, "No number", 1, "")},
         {"-2", "c2", "c2", "1", "", Document(0xFFFFFFFE, "Signed", 1, "")}},
        6};
    m_server->Always(testserver::ProcRule("getCalendarEvents", table));
    ASSERT_TRUE(GetCalendarEventStore().RequestEvents(kOwnId));
    ASSERT_TRUE(WaitUntil([&] { return page.reloads == 1; }));

    EXPECT_EQ(GetCalendarEventStore().GetEventCount(), 2u);
    ASSERT_TRUE(GetCalendarEventStore().FindEvent(5));
    EXPECT_NE(GetCalendarEventStore().FindEvent(5)->document.find("Five"), std::string::npos);
    // An id above the signed range travels as its negative: it stays the same event.
    EXPECT_TRUE(GetCalendarEventStore().HasEvent(0xFFFFFFFE));
    EXPECT_FALSE(GetCalendarEventStore().HasEvent(0));
    EXPECT_EQ(page.Subjects(), (std::vector<std::string>{"Five", "Signed"}));

    // A colleague's notice about such a row changes nothing.
    const ProcTable one{{{"4294967301", "c2", "c2", "1", "", Document(5, "Wrapped", 1, "")}}, 6};
    m_server->Always(testserver::ProcRule("getCalendarEvent", one));
    m_server->Push(testserver::ObjectNoticeLine("c2", "", "calendar", "update", "4294967301"));
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> traffic = Traffic();
        return std::count(traffic.begin(), traffic.end(), "getCalendarEvent:4294967301") == 1;
    }));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    platform::PumpMessages();
    EXPECT_NE(GetCalendarEventStore().FindEvent(5)->document.find("Five"), std::string::npos);
    EXPECT_EQ(page.Subjects(), (std::vector<std::string>{"Five", "Signed"}));
}

// A colleague's change whose event did not arrive leaves the page on the version before it:
// the operator is told over the calendar (an edit there would overwrite the change), and the
// next display asks for the event again.
TEST_F(CalendarStoreTest, AColleaguesChangeThatDidNotArriveIsToldAndAskedForAgain)
{
    m_calendar.Add({"5", "c2", "c2", "1", "", Document(5, "Meeting", 1, "")});
    ASSERT_TRUE(SignInPlain());
    TestPage page(kOwnId);
    ASSERT_TRUE(GetCalendarEventStore().RequestEvents(kOwnId));
    ASSERT_TRUE(WaitUntil([&] { return page.reloads == 1; }));
    struct Case
    {
        const char* name;
        ProcTable table;
        const char* subject;
    };
    const Case cases[] = {
        // A row that does not fit its header: the call fails.
        {"malformed", ProcTable{{{"5", "c2"}}, 6}, "Meeting at 10"},
        // A row narrower than an event.
        {"narrow", ProcTable{{{"5", "c2", "c2"}}, 3}, "Meeting at 11"},
    };
    std::vector<std::string> shown{"Meeting"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = m_boxes.Texts().size();
        const auto asked = [this] {
            const std::vector<std::string> traffic = Traffic();
            return std::count(traffic.begin(), traffic.end(), "getCalendarEvent:5");
        };
        const auto askedBefore = asked();
        m_server->Expect(testserver::ProcRule("getCalendarEvent", c.table));
        m_calendar.Update(*m_server, "5", Document(5, c.subject, 1, ""), "c2");
        ASSERT_TRUE(WaitUntil([&] { return asked() == askedBefore + 1; }));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        platform::PumpMessages();

        EXPECT_EQ(page.Subjects(), shown);
        const std::vector<std::string> boxes = m_boxes.Texts();
        ASSERT_EQ(boxes.size(), before + 1);
        EXPECT_EQ(boxes.back(), LoadResString(61761));

        // The calendar shown again: the owner is not fetched again, the event is.
        EXPECT_FALSE(GetCalendarEventStore().RequestEvents(kOwnId));
        shown = {c.subject};
        ASSERT_TRUE(WaitUntil([&] { return page.Subjects() == shown; }));
        EXPECT_EQ(m_boxes.Texts().size(), before + 1);
        // Once arrived, it is not asked for at later displays.
        EXPECT_FALSE(GetCalendarEventStore().RequestEvents(kOwnId));
        ASSERT_TRUE(Barrier());
        EXPECT_EQ(asked(), askedBefore + 2);
    }
}

// An owner's events that did not arrive leave the calendar empty, as if it had no events:
// the operator is told over it (or would add them again), and the next display asks again
// rather than showing it empty for the rest of the run.
TEST_F(CalendarStoreTest, EventsThatDidNotArriveAreToldAndAskedForAgain)
{
    m_calendar.Add({"5", "c2", "c2", "1", "", Document(5, "Meeting", 1, "")});
    ASSERT_TRUE(SignInPlain());
    struct Case
    {
        const char* name;
        ProcTable table;
    };
    const Case cases[] = {
        // A row that does not fit its header: the call fails.
        {"malformed", ProcTable{{{"5", "c2"}}, 6}},
        // Rows narrower than an event.
        {"narrow", ProcTable{{{"5", "c2", "c2"}}, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetCalendarEventStore().Clear();
        TestPage page(kOwnId);
        const std::size_t before = m_boxes.Texts().size();
        m_server->Expect(testserver::ProcRule("getCalendarEvents", c.table));
        ASSERT_TRUE(GetCalendarEventStore().RequestEvents(kOwnId));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        platform::PumpMessages();

        EXPECT_TRUE(page.Subjects().empty());
        const std::vector<std::string> boxes = m_boxes.Texts();
        ASSERT_EQ(boxes.size(), before + 1);
        EXPECT_EQ(boxes.back(), LoadResString(61705));

        ASSERT_TRUE(GetCalendarEventStore().RequestEvents(kOwnId)) << "asked for again";
        ASSERT_TRUE(WaitUntil([&] { return page.reloads == 1; }));
        EXPECT_EQ(page.Subjects(), std::vector<std::string>{"Meeting"});
        EXPECT_EQ(m_boxes.Texts().size(), before + 1);
    }
}

TEST_F(CalendarStoreTest, TheOldLocalCalendarMovesOnceARun)
{
    const std::string old =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Calendar>\r\n\t<Events>\r\n"
        "\t\t<Event EventID=\"3\" StartTime=\"2026-01-12T09:00:00\" "
        "EndTime=\"2026-01-12T10:00:00\" Subject=\"Old one\"/>\r\n"
        "\t\t<Event EventID=\"4\" StartTime=\"2026-02-12T09:00:00\" "
        "EndTime=\"2026-02-12T10:00:00\" Subject=\"Old two\"/>\r\n"
        "\t</Events>\r\n</Calendar>\r\n";
    ASSERT_TRUE(SignInWith(ProcTable{{{kOwnId, "1", kLogin}, {kOwnId, "8", old}}, 3}));
    ImportLocalCalendar(GetCalendarEventStore());
    ImportLocalCalendar(GetCalendarEventStore());
    ASSERT_TRUE(WaitUntil([&] { return m_calendar.GetEvents().size() == 2; }));
    ASSERT_TRUE(Barrier());
    const std::vector<std::string> traffic = Traffic();
    EXPECT_EQ(std::count(traffic.begin(), traffic.end(), "createCalendarEvent"), 2);
    EXPECT_EQ(std::count(traffic.begin(), traffic.end(), "getCalendarEvents:c1"), 1);
    for (const auto& event : m_calendar.GetEvents()) {
        EXPECT_EQ(event.owner, kOwnId);
        EXPECT_EQ(event.targetType, "0");
        EXPECT_EQ(event.target, kOwnId);
    }
    EXPECT_EQ(GetRizerodStore().GetMyProperty("new_calendar"), "1");
}

// What the old local calendar holds that this program does not know (a newer version's
// fields) moves with the event, and stays with it in the old calendar when the server did
// not take it.
class OldCalendarUnknownPartsTest : public CalendarStoreTest,
                                    public ::testing::WithParamInterface<bool>
{
};

TEST_P(OldCalendarUnknownPartsTest, WhatThisProgramDoesNotKnowMovesWithTheEvent)
{
    const bool refused = GetParam(); // the server gives the creation no id
    // One old event with a field of a newer version for each text a colleague's program may
    // have put there, and a child element of a newer version.
    std::vector<std::pair<std::string, std::string>> fields;
    for (const test::HostileText& row : test::HostileTexts()) {
        // A document holds neither a NUL nor bytes that are not UTF-8.
        if (row.validUtf8 && row.text.find('\0') == std::string::npos)
            fields.emplace_back("Future" + std::string(row.name), row.text);
    }
    auto oldCalendar = cal::PropExchange::ForStoring("Calendar");
    {
        auto event = oldCalendar->Section("Events")->Section("Event");
        std::uint32_t id = 3;
        event->UInt("EventID", id, 0);
        cal::CalTime start = cal::MakeTime(2026, 12, 1, 9);
        cal::CalTime end = cal::MakeTime(2026, 12, 1, 10);
        event->Time("StartTime", start);
        event->Time("EndTime", end);
        std::string subject = "Old one";
        event->Text("Subject", subject);
        for (auto& [name, text] : fields)
            event->Text(name.c_str(), text);
        int row = 2;
        event->Section("FutureMap")->Int("Row", row, 0);
    }
    ASSERT_TRUE(
        SignInWith(ProcTable{{{kOwnId, "1", kLogin}, {kOwnId, "8", oldCalendar->GetXml()}}, 3}));
    if (refused)
        m_server->Expect(testserver::ProcRule("createCalendarEvent", ProcTable{{}, 1}));
    ImportLocalCalendar(GetCalendarEventStore());
    std::unique_ptr<cal::PropExchange> keptCalendar;
    std::unique_ptr<cal::PropExchange> kept;
    if (refused) {
        ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        platform::PumpMessages();
        EXPECT_TRUE(m_calendar.GetEvents().empty());
        keptCalendar =
            cal::PropExchange::ForLoading(GetRizerodStore().GetMyProperty("calendar"), "Calendar");
        ASSERT_TRUE(keptCalendar);
        kept = keptCalendar->Section("Events")->Section("Event");
    } else {
        ASSERT_TRUE(WaitUntil([&] { return m_calendar.GetEvents().size() == 1; }));
        ASSERT_TRUE(Barrier());
        kept = cal::PropExchange::ForLoading(m_calendar.GetEvents()[0].document, "Event");
        ASSERT_TRUE(kept);
    }
    std::string subject;
    kept->Text("Subject", subject);
    EXPECT_EQ(subject, "Old one");
    for (const auto& [name, text] : fields) {
        std::string read;
        kept->Text(name.c_str(), read);
        EXPECT_EQ(read, text) << name;
    }
    ASSERT_TRUE(kept->HasSection("FutureMap"));
    int row = 0;
    kept->Section("FutureMap")->Int("Row", row, 0);
    EXPECT_EQ(row, 2);
}

INSTANTIATE_TEST_SUITE_P(Moves, OldCalendarUnknownPartsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Refused" : "Moved");
                         });

// A series of the old local calendar keeps the occurrences the operator took out or moved:
// moved without them, a cancelled meeting would be back in the shared calendar.
TEST_F(CalendarStoreTest, AnOldSeriesMovesWithItsExceptions)
{
    // Weekly on Monday at 9:00, four times from 1 March; the second Monday taken out, the
    // third moved to 11:00, as earlier versions kept it.
    CalendarEvent series(nullptr);
    series.eventId = 6;
    series.subject = "Weekly review";
    series.startTime = cal::MakeTime(2027, 3, 1, 9);
    series.endTime = cal::MakeTime(2027, 3, 1, 10);
    series.recurrenceState = cal::kRecurrenceMaster;
    series.recurrencePatternId = 6;
    series.pattern = std::make_shared<cal::RecurrencePattern>();
    cal::RecurrencePattern& pattern = *series.pattern;
    pattern.patternId = 6;
    pattern.masterEventId = 6;
    pattern.type = cal::kWeekly;
    pattern.data1 = 1;
    pattern.data2 = 2;
    pattern.startTime = 9 * 3600;
    pattern.durationMinutes = 60;
    pattern.patternStartDate = cal::MakeTime(2027, 3, 1);
    pattern.endMethod = cal::kEndAfterOccurrences;
    pattern.endAfterOccurrences = 4;
    const auto exception = [&](std::uint32_t id, int day, int hour, bool deleted) {
        auto made = std::make_shared<CalendarEvent>(nullptr);
        made->eventId = id;
        made->subject = "Weekly review";
        made->recurrenceState = cal::kRecurrenceException;
        made->exceptionDeleted = deleted;
        made->exceptionStartOrig = cal::MakeTime(2027, 3, day, 9);
        made->exceptionEndOrig = cal::MakeTime(2027, 3, day, 10);
        made->startTime = cal::MakeTime(2027, 3, day, hour);
        made->endTime = cal::MakeTime(2027, 3, day, hour + 1);
        return made;
    };
    pattern.exceptions = {exception(7, 8, 9, true), exception(8, 15, 11, false)};
    auto old = cal::PropExchange::ForStoring("Calendar");
    series.DoPropExchange(*old->Section("Events")->Section("Event"));

    ASSERT_TRUE(SignInWith(ProcTable{{{kOwnId, "1", kLogin}, {kOwnId, "8", old->GetXml()}}, 3}));
    TestPage page(kOwnId);
    ImportLocalCalendar(GetCalendarEventStore());
    ASSERT_TRUE(WaitUntil([&] { return m_calendar.GetEvents().size() == 1; }));
    ASSERT_TRUE(Barrier());
    platform::PumpMessages();

    std::vector<cal::CalTime> starts;
    for (const cal::Occurrence& o :
         page.provider->RetrieveEvents(cal::MakeTime(2027, 3, 1), cal::MakeTime(2027, 4, 1)))
        starts.push_back(o.event->startTime);
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<cal::CalTime>{cal::MakeTime(2027, 3, 1, 9),
                                                 cal::MakeTime(2027, 3, 15, 11),
                                                 cal::MakeTime(2027, 3, 22, 9)}));
    auto stored = CreateEventFromXml(m_calendar.GetEvents()[0].document, nullptr, nullptr);
    ASSERT_TRUE(stored && stored->pattern);
    EXPECT_EQ(stored->pattern->exceptions.size(), 2u);
}

// A move of the old local calendar that the server did not finish: "new_calendar" stays
// unset, the operator is told how many events were not moved, and the next try moves those
// and does not create the others again.
struct UnfinishedImport
{
    const char* name;
    // Before the move: how the server answers the creations, or the link taken down.
    std::function<void(TestServer&, std::vector<int>& withdraw)> before;
    // While the creations wait.
    std::function<void(TestServer&)> after;
    std::size_t createdFirst; // events the server holds after the first try
};

void PrintTo(const UnfinishedImport& c, std::ostream* os)
{
    *os << c.name;
}

class UnfinishedImportTest : public CalendarStoreTest,
                             public ::testing::WithParamInterface<UnfinishedImport>
{
};

TEST_P(UnfinishedImportTest, WhatTheServerDidNotTakeIsToldAndMovedAtTheNextTry)
{
    const UnfinishedImport& c = GetParam();
    const std::string old =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Calendar>\r\n\t<Events>\r\n"
        "\t\t<Event EventID=\"3\" StartTime=\"2026-01-12T09:00:00\" "
        "EndTime=\"2026-01-12T10:00:00\" Subject=\"Old one\"/>\r\n"
        "\t\t<Event EventID=\"4\" StartTime=\"2026-02-12T09:00:00\" "
        "EndTime=\"2026-02-12T10:00:00\" Subject=\"Old two &lt;b&gt;\"/>\r\n"
        "\t\t<Event EventID=\"5\" StartTime=\"2026-03-12T09:00:00\" "
        "EndTime=\"2026-03-12T10:00:00\" Subject=\"Old three\"/>\r\n"
        "\t</Events>\r\n</Calendar>\r\n";
    ASSERT_TRUE(SignInWith(ProcTable{{{kOwnId, "1", kLogin}, {kOwnId, "8", old}}, 3}));
    TestPage page(kOwnId);
    std::vector<int> withdraw;
    if (c.before)
        c.before(*m_server, withdraw);

    ImportLocalCalendar(GetCalendarEventStore());
    if (c.after)
        c.after(*m_server);
    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    platform::PumpMessages();

    EXPECT_EQ(m_calendar.GetEvents().size(), c.createdFirst);
    EXPECT_EQ(GetRizerodStore().GetMyProperty("new_calendar"), "")
        << "the move is not done while events are missing";
    EXPECT_EQ(m_boxes.Texts(),
              std::vector<std::string>{FormatResString(61499, std::to_string(3 - c.createdFirst))});

    // The next try, signed in again when the link was lost.
    for (int rule : withdraw)
        m_server->Withdraw(rule);
    if (!GetSessionContext().signedIn) {
        ASSERT_TRUE(GetSessionContext().SignIn(false, false));
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
        ASSERT_TRUE(Barrier());
    }
    EXPECT_EQ(GetRizerodStore().GetMyProperty("new_calendar"), "");
    ImportLocalCalendar(GetCalendarEventStore());
    ASSERT_TRUE(WaitUntil([&] { return m_calendar.GetEvents().size() == 3; }));
    ASSERT_TRUE(Barrier());
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    platform::PumpMessages();

    EXPECT_EQ(SubjectsOf(m_calendar.GetEvents()),
              (std::vector<std::string>{"Old one", "Old three", "Old two <b>"}));
    EXPECT_EQ(GetRizerodStore().GetMyProperty("new_calendar"), "1");
    EXPECT_EQ(m_boxes.Texts().size(), 1u) << "a move that worked tells nothing";
    // Moved, it is not tried again.
    ImportLocalCalendar(GetCalendarEventStore());
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(m_calendar.GetEvents().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, UnfinishedImportTest,
    ::testing::Values(
        UnfinishedImport{
            "ServerRefusesOne",
            [](TestServer& server, std::vector<int>&) {
                server.Expect(testserver::ProcRule("createCalendarEvent", ProcTable{{}, 1}));
            },
            {},
            2},
        UnfinishedImport{
            "ReplyWithoutANumber",
            [](TestServer& server, std::vector<int>&) {
                server.Expect(testserver::ProcRule("createCalendarEvent", ProcTable{{{"none"}}}));
                server.Expect(testserver::ProcRule("createCalendarEvent", ProcTable{{{"none"}}}));
            },
            {},
            1},
        UnfinishedImport{"LinkEndsWhileWaiting",
                         [](TestServer& server, std::vector<int>& withdraw) {
                             withdraw.push_back(server.Always(
                                 testserver::When("VAZO0084C^*^createCalendarEvent")));
                         },
                         [](TestServer& server) {
                             ASSERT_TRUE(server.WaitForCommand(
                                 Pattern("VAZO0084C^*^createCalendarEvent"), test::kServerGuard));
                             DisconnectServer();
                         },
                         0}),
    [](const ::testing::TestParamInfo<UnfinishedImport>& info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

TEST_F(CalendarStoreTest, ANewRecurringEventReachesTheServerAndExpandsInASecondPage)
{
    ASSERT_TRUE(SignInPlain());
    TestPage first(kOwnId), second(kOwnId);
    GetCalendarEventStore().RequestEvents(kOwnId);
    ASSERT_TRUE(WaitUntil([&] { return first.reloads == 1; }));

    // Weekly on Monday and Friday at 9:00 for an hour, four occurrences, the first Friday
    // taken out.
    auto event = first.provider->CreateNewEvent(0);
    event->subject = "Stand-up";
    event->startTime = cal::MakeTime(2027, 3, 1, 9);
    event->endTime = cal::MakeTime(2027, 3, 1, 10);
    event->recurrenceState = cal::kRecurrenceMaster;
    event->pattern = std::make_shared<cal::RecurrencePattern>();
    cal::RecurrencePattern& pattern = *event->pattern;
    pattern.patternId = event->eventId;
    pattern.type = cal::kWeekly;
    pattern.data1 = 1;
    pattern.data2 = 2 | 32;
    pattern.startTime = 9 * 3600;
    pattern.durationMinutes = 60;
    pattern.patternStartDate = cal::MakeTime(2027, 3, 1);
    pattern.endMethod = cal::kEndAfterOccurrences;
    pattern.endAfterOccurrences = 4;
    ASSERT_TRUE(first.provider->AddEvent(event));
    ASSERT_TRUE(WaitUntil([&] { return m_calendar.Find("1").has_value(); }));
    ASSERT_TRUE(Barrier());
    platform::PumpMessages();
    ASSERT_TRUE(second.provider->GetEvent(1));
    // The occurrence of 5 March deleted in the first page goes out as the series' change.
    const auto shown =
        first.provider->RetrieveEvents(cal::MakeTime(2027, 3, 5), cal::MakeTime(2027, 3, 6));
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(cal::DeleteShownEvent(*first.provider, shown[0], false));
    ASSERT_TRUE(WaitUntil([&] {
        const auto stored = m_calendar.Find("1");
        return stored && stored->document.find("RExceptionDeleted") != std::string::npos;
    }));
    ASSERT_TRUE(Barrier());
    platform::PumpMessages();

    std::vector<cal::CalTime> starts;
    for (const cal::Occurrence& o :
         second.provider->RetrieveEvents(cal::MakeTime(2027, 3, 1), cal::MakeTime(2027, 4, 1)))
        starts.push_back(o.event->startTime);
    EXPECT_EQ(starts,
              (std::vector<cal::CalTime>{cal::MakeTime(2027, 3, 1, 9), cal::MakeTime(2027, 3, 8, 9),
                                         cal::MakeTime(2027, 3, 12, 9)}));
    const auto stored = m_calendar.Find("1");
    EXPECT_NE(stored->document.find("RecurrenceType=\"2\""), std::string::npos);
    EXPECT_NE(stored->document.find("EndAfterOccurrences=\"4\""), std::string::npos);
}

} // namespace
} // namespace vexlo
