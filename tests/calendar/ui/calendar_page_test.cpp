// The calendar page offscreen: who may add and change which event, the view and time-scale
// commands (stored only for the own calendar), the settings it applies and the events of the
// store it shows.

#include "administration/rights_manager.h"
#include "calendar/calendar_event_store.h"
#include "calendar/ui/calendar_display_dlg.h"
#include "calendar/ui/calendar_page.h"
#include "contacts/rizerod_store.h"
#include "core/settings/preferences.h"
#include "platform/ui/calendar_view.h"
#include "platform/ui/commands.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>

namespace vexlo {
namespace {

using platform::ui::CalendarView;
using platform::ui::CmdUI;

// Drives real CalendarPage objects, which are never shown, against the program-wide stores. SetUp
// puts two people into the rizerod store, c1 as the user's own id and c2 as a colleague, and fixes
// the view and time scale before a page is built, because a page takes its first view from the
// settings. The tests then change rights, settings or stored events and ask the page or its view
// what it now allows or shows. This state is global, so TearDown restores the two saved settings
// and empties the stores; a test that changes another setting has to write it back itself.
class CalendarPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget exists, so this comes ahead of
        // any page a test builds.
        test::EnsureQApplication();
        RizerodStore& rizerods = GetRizerodStore();
        rizerods.Clear();
        rizerods.ClearDictionary();
        // The dictionary gives the property numbers their meaning: 5 is the group, 6 the
        // department and 7 the company. The rights test depends on c1 having a different name in
        // each of them.
        rizerods.AddDictionaryRow("5", "group", "text", "$");
        rizerods.AddDictionaryRow("6", "department", "text", "$");
        rizerods.AddDictionaryRow("7", "company", "text", "$");
        Props own;
        own["5"] = "Sales";
        own["6"] = "Support";
        own["7"] = "Shop";
        // A fatal failure here makes the framework skip the test body, so no test runs with half
        // of the people missing. TearDown still runs.
        ASSERT_TRUE(rizerods.InsertRizerod("c1", own, true));
        ASSERT_TRUE(rizerods.InsertRizerod("c2", {}, true));
        rizerods.SetMyId("c1");
        GetRightsManager().ClearRights();
        // The old values are read before the fixed ones are written below; the other way round
        // TearDown would restore the test values.
        for (const char* key : {"DayView", "TimeScale"})
            m_saved.emplace_back(key, GetSettings().GetStringSetting(key));
        // "1" is the work week view, so pages start with five days.
        GetSettings().SetAt("DayView", "1");
        GetSettings().SetAt("TimeScale", "30");
        GetCalendarEventStore().Clear();
    }

    void TearDown() override
    {
        for (const auto& [key, value] : m_saved)
            GetSettings().SetAt(key, value);
        GetRightsManager().ClearRights();
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
        GetRizerodStore().SetMyId({});
        GetCalendarEventStore().Clear();
    }

    // Replaces the whole set of rights, so a test can go from one set to another without
    // leftovers. It takes an initializer list, so callers holding a vector call it with {} and add
    // their rights one by one.
    static void Grant(std::initializer_list<const char*> rights)
    {
        GetRightsManager().ClearRights();
        // A loaded rights map: one entry even when nothing is granted.
        GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "0");
        for (const char* right : rights)
            GetRightsManager().SetRight(right, "1");
    }

    // Setting names with the values they had before the test. The framework builds a new fixture
    // for each test, so the list starts empty.
    std::vector<std::pair<std::string, std::string>> m_saved;
};

// Sets just the three things the rights cases vary: the kind of target, its name and the creator.
// The other fields keep what the constructor gives them.
CalendarEvent Event(int type, const std::string& target, const std::string& creator)
{
    CalendarEvent event(nullptr);
    event.targetType = type;
    event.SetTarget(target);
    event.SetOwner(creator);
    return event;
}

// The table spells out the rule. An event assigned to the user needs no right; a public one or one
// for the user's own group, department or company needs "my groups". For another group or user,
// two things are needed together: the matching right and having created the event.
TEST_F(CalendarPageTest, WhoMayAddAndChangeWhichEvent)
{
    constexpr const char* kMy = "APPLICATION_OBJ_CALENDAR_MY_GROUPS";
    constexpr const char* kOtherGroups = "APPLICATION_OBJ_CALENDAR_OTHER_GROUPS";
    constexpr const char* kOtherUsers = "APPLICATION_OBJ_CALENDAR_OTHER_USERS";
    struct Case
    {
        const char* name;
        int type;
        const char* target;
        const char* creator;
        std::vector<const char*> rights;
        bool allowed;
    };
    // A target name counts only within its kind. c1 has group "Sales" and department "Support", so
    // "Support" as a department is the user's own, while "Support" as a group is another group and
    // needs kOtherGroups plus c1 as creator.
    const std::vector<Case> cases = {
        {"assigned to me, no rights", TargetUser, "c1", "c2", {}, true},
        {"public, no rights", TargetAllUsers, "", "c1", {}, false},
        {"public, my groups", TargetAllUsers, "", "c2", {kMy}, true},
        {"my group", TargetGroup, "Sales", "c2", {kMy}, true},
        {"my department", TargetDepartment, "Support", "c2", {kMy}, true},
        {"my company", TargetCompany, "Shop", "c2", {kMy}, true},
        {"my group without the right", TargetGroup, "Sales", "c2", {kOtherGroups}, false},
        {"another group I made", TargetGroup, "Support", "c1", {kOtherGroups}, true},
        {"another group I made, only my groups", TargetGroup, "Support", "c1", {kMy}, false},
        {"another group someone made", TargetGroup, "Support", "c2", {kMy, kOtherGroups}, false},
        {"another user's, made by me", TargetUser, "c2", "c1", {kOtherUsers}, true},
        {"another user's, made by me, no right", TargetUser, "c2", "c1", {kOtherGroups}, false},
        {"another user's, made by them", TargetUser, "c2", "c2", {kOtherUsers}, false},
    };
    // One page serves all cases although the rights change between them, so CanEditEvent must look
    // at the current rights at each call and not at those present when the page was built.
    CalendarPage page;
    page.CreateCalendarControl();
    page.SetOwner("c1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grant({});
        for (const char* right : c.rights)
            GetRightsManager().SetRight(right, "1");
        const CalendarEvent event = Event(c.type, c.target, c.creator);
        EXPECT_EQ(page.CanEditEvent(&event), c.allowed);
        // Read-only wins over any right, so even the allowed cases must be refused. It is switched
        // off again because the next case uses the same page.
        page.SetReadOnly(true);
        EXPECT_FALSE(page.CanEditEvent(&event));
        page.SetReadOnly(false);
    }
    // A plain event of the calendar is never the program's to change.
    cal::CalEvent plain;
    // The last case left kOtherUsers granted, so the refusal here does not come from an empty set
    // of rights.
    EXPECT_FALSE(page.CanEditEvent(&plain));
    // New events: in the own calendar always, in another's with the right.
    Grant({});
    // A null event stands for a new one, where the owner of the calendar decides instead of a
    // target or creator.
    EXPECT_TRUE(page.CanEditEvent(nullptr));
    page.SetOwner("c2");
    EXPECT_FALSE(page.CanEditEvent(nullptr));
    Grant({kOtherUsers});
    EXPECT_TRUE(page.CanEditEvent(nullptr));
}

TEST_F(CalendarPageTest, ViewAndScaleCommandsAreStoredOnlyForTheOwnCalendar)
{
    // Both pages share the same settings, so a contact's page that stored its view or scale would
    // show up in the checks of the settings below.
    CalendarPage own, contact;
    own.CreateCalendarControl("c1");
    contact.CreateCalendarControl("c2");
    EXPECT_EQ(own.GetView()->GetActiveView(), CalendarView::kWorkWeekView); // the default

    struct Step
    {
        int command;
        int view;
    };
    // The contact's page starts in the work week and each step leads to a different view, so a
    // command that did nothing would be noticed. DayView stays at the 1 written by SetUp.
    for (const Step step : {Step{kCmdCalendarMonth, CalendarView::kMonthView},
                            Step{kCmdCalendarWeek, CalendarView::kWeekView},
                            Step{kCmdCalendarDay, CalendarView::kDayView}}) {
        EXPECT_TRUE(contact.HandleCommand(step.command));
        EXPECT_EQ(contact.GetView()->GetActiveView(), step.view);
        EXPECT_EQ(GetSettings().GetIntSetting("DayView"), 1);
    }
    // The contact's scale goes from 30 to 15 while the stored value remains 30.
    EXPECT_TRUE(contact.HandleCommand(34397));
    EXPECT_EQ(contact.GetView()->GetScaleInterval(), 15);
    EXPECT_EQ(GetSettings().GetIntSetting("TimeScale"), 30);

    // The same commands on the own page are stored: the day view as 0, and below the scale as 60.
    EXPECT_TRUE(own.HandleCommand(kCmdCalendarDay));
    EXPECT_EQ(GetSettings().GetIntSetting("DayView"), 0);
    EXPECT_TRUE(own.HandleCommand(34395));
    EXPECT_EQ(GetSettings().GetIntSetting("TimeScale"), 60);
    EXPECT_EQ(own.GetView()->GetScaleInterval(), 60);

    // The scale commands: enabled in the views with a time of day, checked at the scale.
    struct Expect
    {
        int view;
        int command;
        bool enabled;
        int check;
    };
    // The own page's scale is 60 by now, so 34395 is checked and 34396 is not. In the month view
    // 34395 is neither enabled nor checked, although the scale is still 60. The last row leaves
    // the page in the month view, which the check of the view command further down relies on.
    for (const Expect e :
         {Expect{kCmdCalendarDay, 34395, true, 1}, Expect{kCmdCalendarDay, 34396, true, 0},
          Expect{kCmdCalendarMonth, 34395, false, 0}}) {
        own.HandleCommand(e.view);
        CmdUI ui(e.command);
        // True means the page knows the command, not that it is enabled; the disabled ones return
        // true as well.
        EXPECT_TRUE(own.UpdateCommand(ui));
        EXPECT_EQ(ui.GetEnabled(), e.enabled);
        EXPECT_EQ(ui.GetCheck(), e.check);
    }
    // New Task in the own calendar, the date picker and the reminders act; Outlook is not
    // on this system.
    for (const auto& [id, enabled] :
         {std::pair{kCmdCalendarNewTask, true}, std::pair{kCmdCalendarDatePicker, true},
          std::pair{kCmdCalendarReminder, true}, std::pair{kCmdCalendarOutlook, false}}) {
        // SetUp cleared the rights, so New Task is enabled here by the calendar being the user's
        // own.
        CmdUI ui(id);
        EXPECT_TRUE(own.UpdateCommand(ui));
        EXPECT_EQ(ui.GetEnabled(), enabled) << id;
    }
    // The view command's check follows the view.
    CmdUI month(kCmdCalendarMonth);
    own.UpdateCommand(month);
    EXPECT_EQ(month.GetCheck(), 1);

    // Settings applied: every page takes them.
    GetSettings().SetAt("DayView", "2");
    // The contact's page was left in the day view, so the week view and the new day start can come
    // only from ApplySettings. A contact's page reads the shared settings even though its own
    // commands do not store them.
    GetSettings().SetAt("DayStart", "480");
    contact.ApplySettings();
    EXPECT_EQ(contact.GetView()->GetActiveView(), CalendarView::kWeekView);
    EXPECT_EQ(contact.GetView()->GetWorkDayStart(), 480);
    // DayStart is not among the settings SetUp saves, so the test writes it itself. The checks
    // above are not fatal, so this line is reached even when one fails.
    GetSettings().SetAt("DayStart", "540");
}

TEST_F(CalendarPageTest, ThePageShowsTheStoresEventsOverItsRangeAndPaints)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    page.resize(900, 600);
    // 14 December 2026 is a Monday, so the work week runs to Friday the 18th and holds the event
    // on Tuesday the 15th.
    page.GetView()->SetSelectedDay(cal::MakeTime(2026, 12, 14));

    CalendarEvent event(nullptr);
    event.eventId = 5;
    event.subject = "<b>Stock count</b>";
    event.startTime = cal::MakeTime(2026, 12, 15, 10);
    event.endTime = cal::MakeTime(2026, 12, 15, 11);
    event.SetTarget("c1");
    CalendarDataItem item = MakeDataItem(event);
    // The event is stored after the page was built and its day chosen, so seeing it below shows
    // that the page follows the store.
    GetCalendarEventStore().SetEvent(5, item, false, true);

    const auto shown = page.GetView()->GetShownEvents();
    // Fatal, because the next check reads the first element.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].event->subject, "<b>Stock count</b>");
    // Work week: Monday to Friday.
    EXPECT_EQ(page.GetView()->GetShownDays().size(), 5u);
    page.HandleCommand(kCmdCalendarMonth);
    // The month view shows six whole weeks: 6 times 7 days.
    EXPECT_EQ(page.GetView()->GetShownDays().size(), 42u);
    QImage image(page.size(), QImage::Format_ARGB32);
    // Renders the page and its child widgets into the image, so the month view's paint code runs
    // without a window on the screen.
    page.render(&image);
    EXPECT_FALSE(image.isNull());

    // Deleted by a colleague: gone from the page.
    GetCalendarEventStore().DeleteEvent(5, false, nullptr);
    EXPECT_TRUE(page.GetView()->GetShownEvents().empty());
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

TEST_F(CalendarPageTest, ToolTipsShowTypedTextsAsTypedAndHidePrivateEvents)
{
    // The same event is looked at from two calendars, since what a tool tip may tell depends on
    // whose page asks.
    CalendarPage own, bobs;
    own.CreateCalendarControl("c1");
    bobs.CreateCalendarControl("c2");
    auto event = std::make_shared<CalendarEvent>(nullptr);
    event->subject = "<img src=x onerror=alert(1)> & co";
    event->body = "line";
    event->SetOwner("c2");
    event->SetModifiedBy("c2");
    event->SetTarget("c1");
    // The occurrence shares the event instead of copying it, so setting isPrivate later shows
    // through without building a new one.
    const cal::Occurrence occurrence{event, event};
    const QString tip = own.GetView()->toolTipFor(occurrence);
    // The typed characters must arrive escaped: < as &lt;, > as &gt; and & as &amp;. Left raw, the
    // subject would be read as an image tag.
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt; &amp; co")));
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
    EXPECT_TRUE(tip.contains(QStringLiteral("Created by")));

    event->isPrivate = true;
    // On c2's page the private event gives nothing but this fixed text, even though c2 created it;
    // on c1's page, its target, the subject is still shown.
    EXPECT_EQ(bobs.GetView()->toolTipFor(occurrence), QStringLiteral("<div>Private event</div>"));
    EXPECT_TRUE(own.GetView()->toolTipFor(occurrence).contains(QStringLiteral("&amp; co")));
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

// The lines a text shows as, each with its blanks run together as rich text shows them;
// blank lines left out.
std::vector<QString> LinesOf(QString text)
{
    // All three line endings become a single line feed, so "first\r\nsecond" and "first\rsecond"
    // both give two lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::vector<QString> lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // simplified() trims the ends and turns inner runs of blanks into one, so " 1.\t stock "
        // becomes "1. stock" and a line of blanks alone becomes empty and is dropped.
        if (const QString simple = line.simplified(); !simple.isEmpty())
            lines.push_back(simple);
    }
    return lines;
}

// The lines a rich-text tool tip shows.
std::vector<QString> ShownLines(const QString& tip)
{
    // Reads the tip as Qt's rich text does and takes back the visible characters. Escaped markup
    // returns as typed, while markup that got through would vanish from the text and make the
    // comparison fail.
    QTextDocument document;
    document.setHtml(tip);
    return LinesOf(document.toPlainText());
}

// The lines must stand directly after one another: {a, b} is found in {Subject, a, b}, but not in
// {Subject, a, x, b}. An empty list of lines is found in any tip that shows at least one line.
bool HoldsInOrder(const std::vector<QString>& shown, const std::vector<QString>& lines)
{
    return std::search(shown.begin(), shown.end(), lines.begin(), lines.end()) != shown.end();
}

TEST_F(CalendarPageTest, ToolTipsKeepTheLinesOfSubjectAndBodyAndShowTheirMarkupAsText)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    // No creator or modifier is set, as the table cases compare the whole tip and expect nothing
    // beyond the subject and the body.
    auto event = std::make_shared<CalendarEvent>(nullptr);
    event->SetTarget("c1");
    const cal::Occurrence occurrence{event, event};
    struct Case
    {
        const char* name;
        std::string body;
        std::vector<QString> lines;
    };
    // In the last case a tag is split by a line feed. It has to show as "<i" and ">x</i>", so the
    // break is kept and neither half is taken as markup.
    const std::vector<Case> cases = {
        {"line feeds",
         "Agenda:\n1. stock\n2. <b>prices</b>",
         {QStringLiteral("Agenda:"), QStringLiteral("1. stock"),
          QStringLiteral("2. <b>prices</b>")}},
        {"carriage return and line feed",
         "first\r\nsecond",
         {QStringLiteral("first"), QStringLiteral("second")}},
        {"carriage returns", "first\rsecond", {QStringLiteral("first"), QStringLiteral("second")}},
        {"a tag across lines", "<i\n>x</i>", {QStringLiteral("<i"), QStringLiteral(">x</i>")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        event->subject = "Subject";
        event->body = c.body;
        const QString tip = page.GetView()->toolTipFor(occurrence);
        // Qt decides with this same test whether a tool tip is drawn as rich text. A tip that
        // failed it would show its tags and escapes literally.
        EXPECT_TRUE(Qt::mightBeRichText(tip));
        std::vector<QString> expected = {QStringLiteral("Subject")};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(ShownLines(tip), expected);
    }
    // What a colleague typed shows as the same characters, line by line, as subject and as body.
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        const std::vector<QString> lines = LinesOf(QString::fromStdString(row.text));
        // Each text is tried once as the subject and once as the body, with a harmless word in the
        // other place. The tip then has lines besides the tested ones, so the check looks for a
        // run of lines and not for equality.
        for (const bool inBody : {false, true}) {
            event->subject = inBody ? "Subject" : row.text;
            event->body = inBody ? row.text : "Body";
            const QString tip = page.GetView()->toolTipFor(occurrence);
            EXPECT_TRUE(Qt::mightBeRichText(tip));
            EXPECT_TRUE(HoldsInOrder(ShownLines(tip), lines)) << (inBody ? "body" : "subject");
        }
    }
}

TEST_F(CalendarPageTest, TheDisplaySwitchesAreStoredAndEveryPageFollows)
{
    CalendarPage first, second;
    first.CreateCalendarControl("c1");
    second.CreateCalendarControl("c1");
    // Both views need the day set, since a page shows just the events within its own range.
    first.GetView()->SetSelectedDay(cal::MakeTime(2026, 12, 14));
    second.GetView()->SetSelectedDay(cal::MakeTime(2026, 12, 14));
    CalendarEvent event(nullptr);
    event.eventId = 8;
    event.subject = "All hands";
    event.startTime = cal::MakeTime(2026, 12, 15, 10);
    event.endTime = cal::MakeTime(2026, 12, 15, 11);
    event.targetType = TargetAllUsers;
    const CalendarDataItem item = MakeDataItem(event);
    GetCalendarEventStore().SetEvent(8, item, false, true);
    ASSERT_EQ(first.GetView()->GetShownEvents().size(), 1u);

    // Kept as the raw string, so that exactly the earlier value is written back at the end. The
    // one fatal check in between comes before the setting is first changed.
    const std::string saved = GetSettings().GetStringSetting("CalendarShowPublicEvents");
    CalendarDisplayDlg dialog;
    dialog.show();
    QCheckBox* publicEvents = dialog.GetSwitch(35334);
    ASSERT_NE(publicEvents, nullptr);
    // The switch starts from the stored setting, whatever that is on this machine.
    EXPECT_EQ(publicEvents->isChecked(), GetSettings().GetBoolSetting("CalendarShowPublicEvents"));
    // click() toggles, so the switch is first brought to a known state; the click after it then
    // always turns it off.
    publicEvents->setChecked(true);
    publicEvents->click(); // off
    // Stored by the click itself: the dialog is still open and nothing has confirmed it. Both
    // pages drop the public event without being told by the test.
    EXPECT_EQ(GetSettings().GetStringSetting("CalendarShowPublicEvents"), "0");
    EXPECT_TRUE(first.GetView()->GetShownEvents().empty());
    EXPECT_TRUE(second.GetView()->GetShownEvents().empty());
    publicEvents->click(); // on again
    EXPECT_EQ(second.GetView()->GetShownEvents().size(), 1u);
    // An unknown id gives null, which is why the switch above is checked before it is used.
    EXPECT_EQ(dialog.GetSwitch(99), nullptr);
    GetSettings().SetAt("CalendarShowPublicEvents", saved);
}

} // namespace
} // namespace vexlo
