// The calendar page's interaction offscreen: its context menus by view and rights, double
// clicks and Enter, the edits the rights refuse (drags, resizes, deletion, in-place edits),
// deleting one occurrence of a series, the edits a lost link refuses, and the view's
// in-place creation (the edits stored signed in to the scripted test server, whose calendar
// takes them), and the events whose documents cannot be read (told of, never overwritten).

#include "calendar/calendar_data_provider.h"
#include "calendar/ui/calendar_page.h"
#include "calendar/ui/calendar_windows.h"
#include "calendar/ui/event_properties_dlg.h"
#include "calendar/ui/event_recurrence_dlg.h"
#include "contacts/rizerod_dialogs.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/rizerod_dlg.h"
#include "contacts/ui/rizerod_pages.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/calendar_view.h"
#include "platform/ui/commands.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "tests/calendar/ui/calendar_fixture.h"
#include "tests/calendar/ui/signed_in_calendar_fixture.h"
#include "tests/support/hostile_texts.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/calendar_backend.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

using platform::ui::CalendarView;
using test::kMyGroups;
using test::kOtherGroups;
using test::kOtherUsers;

void Mouse(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void Key(QWidget* widget, int key, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &event);
}

// The page and what the tests answer for it, over either fixture: signed out, or signed in
// to the scripted test server for what is stored.
template <class Base> class CalendarInteractionBase : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (::testing::Test::HasFatalFailure())
            return;
        CalendarPage::ContextMenuTracker() = [this](const platform::Menu& menu, const QPoint&) {
            menus.push_back(menu);
            return choice;
        };
        CEventPropertiesDlg::Runner() = [this](CEventPropertiesDlg& dialog) {
            ++dialogs;
            if (!dialog.OnCreate())
                return IDCANCEL;
            lastEvent = dialog.GetEvent();
            return IDCANCEL;
        };
        page.CreateCalendarControl("c1");
        page.resize(900, 700);
        page.show();
        View()->SetSelectedDay(cal::MakeTime(2027, 3, 1)); // a Monday
        // The own events asked for when the page showed them: their answer rebuilds the page.
        ASSERT_TRUE(platform::PumpMessagesUntil(
            [] { return ProcManager::GetInstance().GetPendingCount() == 0; }, 20000));
    }
    void TearDown() override
    {
        CalendarPage::ContextMenuTracker() = [](const platform::Menu&, const QPoint&) { return 0; };
        CEventPropertiesDlg::Runner() = [](CEventPropertiesDlg& d) { return d.Run(); };
        Base::TearDown();
    }

    CalendarView* View() { return page.GetView(); }

    // A stored event of the calendar: for whom and by whom.
    void Store(std::uint32_t id, int type, const char* target, const char* creator,
               cal::CalTime start, cal::CalTime end)
    {
        CalendarEvent event(nullptr);
        event.eventId = id;
        event.subject = "Event " + std::to_string(id);
        event.targetType = type;
        event.SetTarget(target);
        event.SetOwner(creator);
        event.startTime = start;
        event.endTime = end;
        GetCalendarEventStore().SetEvent(id, MakeDataItem(event), false, true);
    }

    QPoint CenterOf(std::uint32_t id, cal::CalTime start)
    {
        const QRect rect = View()->EventRect(id, start);
        EXPECT_FALSE(rect.isEmpty()) << id;
        return rect.center();
    }

    // A point of an empty cell (a time cell in the day views, a day in the month view).
    QPoint EmptyCell()
    {
        for (int y = View()->height() - 5; y > 0; y -= 7) {
            const QPoint p(View()->width() - 20, y);
            const auto hit = View()->HitTest(p);
            if (!hit.event &&
                (hit.flags & (CalendarView::kHitTimeCell | CalendarView::kHitDayCell)))
                return p;
        }
        ADD_FAILURE() << "no empty cell";
        return {};
    }

    bool Input(int code, const QPoint& at, int key = 0)
    {
        return page.OnCalendarInput(code, at, key);
    }

    static bool Grayed(const platform::Menu& menu, int id)
    {
        return (menu.GetMenuState(static_cast<platform::UINT>(id), platform::MF_BYCOMMAND) &
                platform::MF_GRAYED) != 0;
    }

    CalendarPage page;
    std::vector<platform::Menu> menus;
    int choice = 0;
    int dialogs = 0;
    cal::CalEventPtr lastEvent;
};

// Signed out: nothing the page changes could be stored.
class CalendarInteractionTest : public CalendarInteractionBase<test::CalendarFixture>
{
};

// Signed in: the page's edits reach the test server's calendar.
class CalendarEditingTest : public CalendarInteractionBase<test::SignedInCalendarFixture>
{
};

TEST_F(CalendarInteractionTest, EmptyCellMenusByViewAndRights)
{
    struct Case
    {
        const char* name;
        int viewCommand;
        const char* owner;
        std::vector<const char*> rights;
        bool dayMenu;
        bool newTaskGrayed;
    };
    const Case cases[] = {
        {"own day view", kCmdCalendarDay, "c1", {}, true, false},
        {"own month view", kCmdCalendarMonth, "c1", {}, false, false},
        {"Bob's week, no rights", kCmdCalendarWeek, "c2", {}, true, true},
        {"Bob's month, no rights", kCmdCalendarMonth, "c2", {}, false, true},
        {"Bob's month, other users", kCmdCalendarMonth, "c2", {kOtherUsers}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grant(c.rights);
        page.SetOwner(c.owner);
        page.HandleCommand(c.viewCommand);
        menus.clear();
        Input(CalendarView::kInputContextMenu, EmptyCell());
        ASSERT_EQ(menus.size(), 1u);
        const platform::Menu& menu = menus[0];
        platform::UINT position = 0;
        EXPECT_EQ(menu.FindMenuItem(kCmdCalendarGoToDay, &position) != nullptr, !c.dayMenu);
        EXPECT_EQ(menu.FindMenuItem(kCmdCalendarReminder, &position) != nullptr, c.dayMenu);
        EXPECT_EQ(Grayed(menu, kCmdCalendarNewTask), c.newTaskGrayed);
        // The New Task command follows the same rule.
        platform::ui::CmdUI ui(kCmdCalendarNewTask);
        page.UpdateCommand(ui);
        EXPECT_EQ(ui.GetEnabled(), !c.newTaskGrayed);
    }
}

TEST_F(CalendarInteractionTest, TheDayMenuTicksTheScaleAndViewAndHidesSettingsDuringSignIn)
{
    page.HandleCommand(kCmdCalendarDay);
    page.HandleCommand(34397); // 15 minutes
    Input(CalendarView::kInputContextMenu, EmptyCell());
    ASSERT_EQ(menus.size(), 1u);
    auto checked = [&](int id) {
        return (menus[0].GetMenuState(static_cast<platform::UINT>(id), platform::MF_BYCOMMAND) &
                platform::MF_CHECKED) != 0;
    };
    EXPECT_TRUE(checked(34397));
    EXPECT_FALSE(checked(34396));
    EXPECT_TRUE(checked(kCmdCalendarDay));
    EXPECT_FALSE(checked(kCmdCalendarWorkWeek));
    // Signed out (the test's session): the settings are offered.
    platform::UINT position = 0;
    EXPECT_NE(menus[0].FindMenuItem(kCmdCalendarSettings, &position), nullptr);
    // The time zone item is not in the built-in menu; the page runs it as a command.
    EXPECT_EQ(menus[0].FindMenuItem(kCmdCalendarTimeZone, &position), nullptr);

    // A chosen view command runs.
    choice = kCmdCalendarMonth;
    Input(CalendarView::kInputContextMenu, EmptyCell());
    EXPECT_EQ(View()->GetActiveView(), CalendarView::kMonthView);
}

TEST_F(CalendarInteractionTest, GoToThisDayShowsTheDayWithoutStoringTheView)
{
    page.HandleCommand(kCmdCalendarMonth);
    const std::string stored = GetSettings().GetStringSetting("DayView");
    const QPoint at = EmptyCell();
    const cal::CalTime day = View()->HitTest(at).time;
    choice = kCmdCalendarGoToDay;
    Input(CalendarView::kInputContextMenu, at);
    EXPECT_EQ(View()->GetActiveView(), CalendarView::kDayView);
    EXPECT_EQ(View()->GetSelectedDay(), day);
    EXPECT_EQ(GetSettings().GetStringSetting("DayView"), stored);
}

TEST_F(CalendarEditingTest, EventsTheOperatorMayNotChangeGetNoMenuAndNoWindow)
{
    const cal::CalTime start = cal::MakeTime(2027, 3, 2, 10);
    struct Case
    {
        const char* name;
        int type;
        const char* target;
        const char* creator;
        std::vector<const char*> rights;
        bool editable;
    };
    const Case cases[] = {
        {"assigned to me", TargetUser, "c1", "c2", {}, true},
        {"all users, no rights", TargetAllUsers, "", "c2", {}, false},
        {"all users, my groups", TargetAllUsers, "", "c2", {kMyGroups}, true},
        {"another group by Bob", TargetGroup, "Dev", "c2", {kMyGroups, kOtherGroups}, false},
        {"another group by me", TargetGroup, "Dev", "c1", {kOtherGroups}, true},
    };
    std::uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grant(c.rights);
        ++id;
        GetCalendarEventStore().Clear();
        Store(id, c.type, c.target, c.creator, start, start + 3600);
        const QPoint at = CenterOf(id, start);
        menus.clear();
        dialogs = 0;
        Input(CalendarView::kInputContextMenu, at);
        EXPECT_EQ(menus.size(), c.editable ? 1u : 0u);
        Input(CalendarView::kInputDoubleClick, at);
        EXPECT_EQ(dialogs, c.editable ? 1 : 0);
        // The drag the control would start asks first.
        const auto hit = View()->HitTest(at);
        ASSERT_TRUE(hit.event);
        EXPECT_EQ(page.OnBeforeEditOperation(CalendarView::kEditDragMove, {*hit.event}),
                  c.editable);
        EXPECT_EQ(page.OnBeforeEditOperation(CalendarView::kEditDelete, {*hit.event}), c.editable);
    }
}

TEST_F(CalendarEditingTest, TheEventMenuDeletesAndOpensACopy)
{
    const cal::CalTime start = cal::MakeTime(2027, 3, 2, 10);
    Store(7, TargetUser, "c1", "c1", start, start + 3600);
    choice = kCmdCalendarProperties;
    Input(CalendarView::kInputContextMenu, CenterOf(7, start));
    ASSERT_EQ(dialogs, 1);
    ASSERT_TRUE(lastEvent);
    EXPECT_EQ(lastEvent->eventId, 7u);
    EXPECT_NE(lastEvent.get(), page.GetCalendarProvider()->GetEvent(7).get());

    choice = kCmdCalendarDeleteEvent;
    Input(CalendarView::kInputContextMenu, CenterOf(7, start));
    EXPECT_EQ(page.GetCalendarProvider()->GetEvent(7), nullptr);
    EXPECT_FALSE(GetCalendarEventStore().HasEvent(7));
}

TEST_F(CalendarInteractionTest, DoubleClickAndEnterOnEmptyCellsOpenANewEventWhenAllowed)
{
    struct Case
    {
        const char* owner;
        std::vector<const char*> rights;
        bool opens;
    };
    for (const Case& c :
         {Case{"c1", {}, true}, Case{"c2", {}, false}, Case{"c2", {kOtherUsers}, true}}) {
        SCOPED_TRACE(std::string(c.owner) + (c.rights.empty() ? "" : " with the right"));
        Grant(c.rights);
        page.SetOwner(c.owner);
        dialogs = 0;
        Input(CalendarView::kInputDoubleClick, EmptyCell());
        View()->ClearSelection();
        EXPECT_TRUE(Input(CalendarView::kInputKeyDown, {}, Qt::Key_Return));
        EXPECT_EQ(dialogs, c.opens ? 2 : 0);
    }
    // Other keys are the view's.
    EXPECT_FALSE(Input(CalendarView::kInputKeyDown, {}, Qt::Key_Delete));
}

// A task made from a chat opens the new event's window over the chat window, which may close
// while it is open, or while its recurrence is edited (a sign-out): the windows go with it
// and end as cancelled; nothing is added.
TEST_F(CalendarInteractionTest, ANewEventWindowWhoseChatWindowClosesEndsAsCancelled)
{
    CEventPropertiesDlg::Runner() = [](CEventPropertiesDlg& d) { return d.Run(); };
    page.SetOwner("c1");
    const std::size_t before = page.GetCalendarProvider()->GetEventCount();
    for (const bool recurrence : {false, true}) {
        SCOPED_TRACE(recurrence ? "recurrence" : "event");
        QPointer<QWidget> window = new QWidget;
        window->show();
        bool closed = false;
        bool recurrenceAsked = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* open = QApplication::activeModalWidget();
            auto* event = qobject_cast<CEventPropertiesDlg*>(open);
            if (event && recurrence) {
                // The recurrence window opens; a later tick finds it in front.
                if (!recurrenceAsked)
                    QTimer::singleShot(0, event, [event] { event->OnRecurrence(); });
                recurrenceAsked = true;
                return;
            }
            if (!event && !qobject_cast<CEventRecurrenceDlg*>(open))
                return;
            closed = true;
            watch.stop();
            delete window.data();
        });
        watch.start(5);
        page.NewEvent(window);
        watch.stop();
        EXPECT_TRUE(closed);
        EXPECT_TRUE(window.isNull());
    }
    EXPECT_EQ(page.GetCalendarProvider()->GetEventCount(), before);
}

// The own contact's window shows the own calendar and holds the reminders window then; it
// closes at a sign-out, maybe while an event window opened from its calendar or from the
// reminders window, the question before a series' occurrence opens, or its time-zone window
// is up: the windows go with it and end as cancelled, without a crash.
TEST_F(CalendarInteractionTest, AnEventWindowWhoseCalendarWindowClosesEndsAsCancelled)
{
    CEventPropertiesDlg::Runner() = [](CEventPropertiesDlg& d) { return d.Run(); };
    const cal::CalTime start = cal::MakeTime(2027, 3, 3, 11);
    CalendarEvent event(nullptr);
    event.eventId = 7;
    event.subject = "Stock count";
    event.SetTarget("c1");
    event.SetOwner("c1");
    event.startTime = start;
    event.endTime = start + 1800;
    event.isReminder = true;
    event.reminderMinutesBeforeStart = 15;
    GetCalendarEventStore().SetEvent(7, MakeDataItem(event), false, true);
    // A daily series at 9:00 beside it, whose occurrence asks occurrence or series first.
    CalendarEvent series(nullptr);
    series.eventId = 8;
    series.subject = "Standup";
    series.SetTarget("c1");
    series.SetOwner("c1");
    series.recurrenceState = cal::kRecurrenceMaster;
    series.recurrencePatternId = 8;
    series.pattern = std::make_shared<cal::RecurrencePattern>();
    series.pattern->patternId = 8;
    series.pattern->startTime = 9 * 3600;
    series.pattern->durationMinutes = 15;
    series.pattern->data2 = 1; // daily
    series.pattern->patternStartDate = cal::MakeTime(2027, 3, 1);
    series.startTime = cal::MakeTime(2027, 3, 1, 9);
    series.endTime = cal::MakeTime(2027, 3, 1, 9, 15);
    GetCalendarEventStore().SetEvent(8, MakeDataItem(series), false, true);
    // The page's event of that id on 3 March.
    const auto shownEvent = [](CalendarPage& shown, std::uint32_t id) {
        for (const cal::Occurrence& occurrence : shown.GetCalendarProvider()->RetrieveEvents(
                 cal::MakeTime(2027, 3, 3), cal::MakeTime(2027, 3, 4)))
            if (occurrence.event->eventId == id)
                return occurrence;
        ADD_FAILURE() << "no event " << id;
        return cal::Occurrence{};
    };
    const auto clock = CalendarPage::ReminderClock();
    CalendarPage::ReminderClock() = [start] { return start - 600; };
    const struct
    {
        const char* name;
        std::function<void(CalendarPage&)> open;
    } openers[] = {
        {"the calendar's event window",
         [&](CalendarPage& shown) {
             const cal::Occurrence found = shownEvent(shown, 7);
             if (found.event)
                 shown.EditEvent(found);
         }},
        {"the occurrence-or-series question",
         [&](CalendarPage& shown) {
             const cal::Occurrence found = shownEvent(shown, 8);
             ASSERT_NE(found.event, nullptr);
             EXPECT_EQ(found.event->recurrenceState, cal::kRecurrenceOccurrence);
             shown.EditEvent(found);
         }},
        {"the reminders window's Open Item",
         [](CalendarPage& shown) {
             ShowRemindersDialog(&shown, &shown);
             CRemindersDialog* reminders = GetRemindersDialog();
             ASSERT_NE(reminders, nullptr);
             ASSERT_EQ(reminders->GetList()->topLevelItemCount(), 1);
             reminders->GetList()->setCurrentItem(reminders->GetList()->topLevelItem(0));
             reminders->OnOpenItem();
         }},
        {"the time-zone window", [](CalendarPage& shown) { shown.ShowTimeZoneDialog(); }},
    };
    for (const auto& opener : openers) {
        SCOPED_TRACE(opener.name);
        QPointer<QWidget> window = new QWidget;
        auto* shown = new CalendarPage(window);
        shown->CreateCalendarControl("c1");
        window->show();
        bool closed = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!QApplication::activeModalWidget())
                return;
            closed = true;
            watch.stop();
            delete window.data();
        });
        watch.start(5);
        opener.open(*shown);
        watch.stop();
        EXPECT_TRUE(closed);
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(GetRemindersDialog(), nullptr);
    }
    CalendarPage::ReminderClock() = clock;
}

TEST_F(CalendarInteractionTest, EnterOpensTheFirstSelectedEvent)
{
    const cal::CalTime start = cal::MakeTime(2027, 3, 3, 11);
    Store(7, TargetUser, "c1", "c1", start, start + 1800);
    const auto hit = View()->HitTest(CenterOf(7, start));
    ASSERT_TRUE(hit.event);
    View()->SelectEvent(*hit.event);
    Key(View(), Qt::Key_Return);
    ASSERT_EQ(dialogs, 1);
    EXPECT_EQ(lastEvent->eventId, 7u);
}

// Escape does nothing in the calendar page of a contact's window: the window stays open.
TEST_F(CalendarEditingTest, EscapeInAContactsCalendarLeavesTheWindowOpen)
{
    InstallRizerodDlg();
    InstallRizerodCalendarPage();
    struct Uninstall
    {
        ~Uninstall()
        {
            SetRizerodWindowFactory({});
            SetRizerodPageFactory(kRizerodCalendarPage, {});
        }
    } uninstall;
    const struct
    {
        const char* name;
        bool onView;
    } cases[] = {
        {"in the calendar", true},
        {"on the page around it", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GetRizerodStore().OpenRizerodDlg("c2", nullptr, kRizerodCalendarPage));
        QPointer<RizerodDlg> window =
            dynamic_cast<RizerodDlg*>(GetRizerodStore().FindRizerodDlg("c2"));
        ASSERT_FALSE(window.isNull());
        auto* calendar = qobject_cast<CalendarPage*>(window->GetTabs()->currentWidget());
        ASSERT_NE(calendar, nullptr);
        Key(c.onView ? static_cast<QWidget*>(calendar->GetView()) : calendar, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_TRUE(window && window->isVisible());
        EXPECT_EQ(dialogs, 0);
        delete window.data();
        QApplication::processEvents();
    }
}

// Enter that ends typing a subject in place keeps the subject and ends there: the event it
// names is not opened in the event dialog as well.
TEST_F(CalendarEditingTest, EnterInTheInPlaceEditorKeepsTheSubjectAndOpensNothing)
{
    page.HandleCommand(kCmdCalendarDay);
    View()->SetSelectedDay(cal::MakeTime(2027, 3, 2));
    const cal::CalTime start = cal::MakeTime(2027, 3, 2, 10);
    Store(7, TargetUser, "c1", "c1", start, start + 1800);
    ASSERT_TRUE(Settle());
    const struct
    {
        const char* name;
        bool existing;
        int key;
    } cases[] = {
        {"new event, Return", false, Qt::Key_Return},
        {"new event, keypad Enter", false, Qt::Key_Enter},
        {"subject of an event, Return", true, Qt::Key_Return},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString subject = QString::fromUtf8(c.name) + QStringLiteral(" typed");
        if (c.existing) {
            const auto hit = View()->HitTest(CenterOf(7, start));
            ASSERT_TRUE(hit.event);
            View()->SelectEvent(*hit.event);
            ASSERT_TRUE(View()->EditSubject(*hit.event));
        } else {
            View()->SetSelection(
                {cal::MakeTime(2027, 3, 2, 14), cal::MakeTime(2027, 3, 2, 14, 30), false});
            Key(View(), Qt::Key_L, QStringLiteral("L"));
        }
        QLineEdit* editor = View()->GetInPlaceEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(subject);
        dialogs = 0;
        Key(editor, c.key);
        EXPECT_EQ(dialogs, 0);
        EXPECT_EQ(View()->GetInPlaceEditor(), nullptr);
        int named = 0;
        for (const cal::CalEventPtr& event : page.GetCalendarProvider()->GetAllEvents())
            named += event->subject == subject.toStdString();
        EXPECT_EQ(named, 1);
        ASSERT_TRUE(Settle());
    }
}

TEST_F(CalendarEditingTest, DraggingMovesACopyAndARefusedDragMovesNothing)
{
    page.HandleCommand(kCmdCalendarDay);
    View()->SetSelectedDay(cal::MakeTime(2027, 3, 2));
    const cal::CalTime start = cal::MakeTime(2027, 3, 2, 10);
    // The refused one first, then the operator's own in its place.
    for (const bool mine : {false, true}) {
        SCOPED_TRACE(mine ? "mine" : "a public event without the right");
        const std::uint32_t id = mine ? 8 : 7;
        Store(id, mine ? TargetUser : TargetAllUsers, mine ? "c1" : "", "c2", start, start + 3600);
        const auto before = page.GetCalendarProvider()->GetEvent(id);
        const QPoint from = CenterOf(id, start);
        const QPoint to = from + QPoint(0, 40); // two rows of 30 minutes
        Mouse(View(), QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(View(), QEvent::MouseMove, from + QPoint(0, 10), Qt::LeftButton);
        Mouse(View(), QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(View(), QEvent::MouseButtonRelease, to, Qt::NoButton);
        const auto after = page.GetCalendarProvider()->GetEvent(id);
        if (mine) {
            EXPECT_EQ(after->startTime, start + 3600);
            EXPECT_EQ(after->endTime, start + 7200);
            EXPECT_NE(after.get(), before.get());
            // The change went to the store (and with it to the server).
            const CalendarDataItem* item = GetCalendarEventStore().FindEvent(id);
            ASSERT_NE(item, nullptr);
            EXPECT_NE(item->document.find("2027-02-03T11:00:00"), std::string::npos);
        } else {
            EXPECT_EQ(after->startTime, start);
            EXPECT_EQ(after.get(), before.get());
        }
    }
}

TEST_F(CalendarEditingTest, TheDeleteKeyDeletesWhatTheRightsAllow)
{
    const cal::CalTime start = cal::MakeTime(2027, 3, 2, 10);
    Store(7, TargetAllUsers, "", "c2", start, start + 3600);
    auto select = [&] {
        const auto hit = View()->HitTest(CenterOf(7, start));
        ASSERT_TRUE(hit.event);
        View()->SelectEvent(*hit.event);
    };
    select();
    Key(View(), Qt::Key_Delete);
    EXPECT_NE(page.GetCalendarProvider()->GetEvent(7), nullptr);
    EXPECT_TRUE(GetCalendarEventStore().HasEvent(7));
    Grant({kMyGroups});
    select();
    Key(View(), Qt::Key_Delete);
    EXPECT_EQ(page.GetCalendarProvider()->GetEvent(7), nullptr);
    EXPECT_FALSE(GetCalendarEventStore().HasEvent(7));
}

TEST_F(CalendarEditingTest, DeletingAnOccurrenceAsksOccurrenceOrSeries)
{
    const cal::CalTime start = cal::MakeTime(2027, 3, 1, 9);
    Store(9, TargetUser, "c1", "c1", start, start + 3600);
    auto series = page.GetCalendarProvider()->GetEvent(9)->Clone();
    series->recurrenceState = cal::kRecurrenceMaster;
    series->pattern = std::make_shared<cal::RecurrencePattern>();
    series->pattern->patternId = 9;
    series->pattern->startTime = 9 * 3600;
    series->pattern->durationMinutes = 60;
    series->pattern->data2 = 1;
    series->pattern->patternStartDate = cal::MakeTime(2027, 3, 1);
    ASSERT_TRUE(page.GetCalendarProvider()->ChangeEvent(series));
    auto shownOn = [&](int day) {
        return page.GetCalendarProvider()
            ->RetrieveEvents(cal::MakeTime(2027, 3, day), cal::MakeTime(2027, 3, day + 1))
            .size();
    };
    ASSERT_EQ(shownOn(2), 1u);
    int answer = 0;
    View()->askOccurrenceOrSeries = [&](const cal::Occurrence&) { return answer; };
    auto deleteOn = [&](int day) {
        const auto shown = page.GetCalendarProvider()->RetrieveEvents(
            cal::MakeTime(2027, 3, day), cal::MakeTime(2027, 3, day + 1));
        ASSERT_EQ(shown.size(), 1u);
        View()->DeleteEvents({shown[0]});
    };
    deleteOn(2); // cancelled
    EXPECT_EQ(shownOn(2), 1u);
    answer = 1;
    deleteOn(2); // that occurrence alone
    EXPECT_EQ(shownOn(2), 0u);
    EXPECT_EQ(shownOn(3), 1u);
    ASSERT_NE(GetCalendarEventStore().FindEvent(9), nullptr);
    EXPECT_NE(GetCalendarEventStore().FindEvent(9)->document.find("RExceptionDeleted"),
              std::string::npos);
    answer = 2;
    deleteOn(3); // the series
    EXPECT_EQ(page.GetCalendarProvider()->GetEvent(9), nullptr);
    EXPECT_FALSE(GetCalendarEventStore().HasEvent(9));
}

// The link lost, with the session either known to be down (the page refuses) or still
// counting as ready (the store finds out when it sends): an event dragged, resized or
// deleted in the view stays as stored, in the view and in the store, and the operator is
// told once, over the calendar, however many events one deletion takes. Deleting one
// occurrence changes the series: it is told as a change. An event typed in place is refused
// before the editor opens when the link is known to be down; typed while the session still
// counted as ready, it leaves the calendar again.
struct LinkLoss
{
    const char* name;
    bool stillReady;
};

void PrintTo(const LinkLoss& loss, std::ostream* os)
{
    *os << loss.name;
}

class CalendarLinkLossTest : public CalendarEditingTest,
                             public ::testing::WithParamInterface<LinkLoss>
{
};

TEST_P(CalendarLinkLossTest, EditsInTheViewStayAsStoredAndTheOperatorIsTold)
{
    const bool stillReady = GetParam().stillReady;
    page.HandleCommand(kCmdCalendarDay);
    View()->SetSelectedDay(cal::MakeTime(2027, 3, 2));
    CalendarDataProvider& provider = *page.GetCalendarProvider();
    const cal::CalTime start = cal::MakeTime(2027, 3, 2, 14);
    Store(7, TargetUser, "c1", "c1", start, start + 3600);
    const cal::CalTime laterStart = cal::MakeTime(2027, 3, 2, 16);
    Store(8, TargetUser, "c1", "c1", laterStart, laterStart + 3600);
    // A daily series from 1 March, 9:00, stored while the link is up.
    Store(9, TargetUser, "c1", "c1", cal::MakeTime(2027, 3, 1, 9), cal::MakeTime(2027, 3, 1, 10));
    auto series = provider.GetEvent(9)->Clone();
    series->recurrenceState = cal::kRecurrenceMaster;
    series->pattern = std::make_shared<cal::RecurrencePattern>();
    series->pattern->patternId = 9;
    series->pattern->startTime = 9 * 3600;
    series->pattern->durationMinutes = 60;
    series->pattern->data2 = 1;
    series->pattern->patternStartDate = cal::MakeTime(2027, 3, 1);
    ASSERT_TRUE(provider.ChangeEvent(series));
    ASSERT_TRUE(Settle());
    const std::string single = GetCalendarEventStore().FindEvent(7)->document;
    const std::string later = GetCalendarEventStore().FindEvent(8)->document;
    const std::size_t shownEvents = provider.GetEventCount();
    const std::string seriesDocument = GetCalendarEventStore().FindEvent(9)->document;
    const auto occurrenceOn2March = [&] {
        return provider.RetrieveEvents(cal::MakeTime(2027, 3, 2, 9), cal::MakeTime(2027, 3, 2, 10));
    };
    ASSERT_EQ(occurrenceOn2March().size(), 1u);
    int questions = 0;
    int answer = 0;
    View()->askOccurrenceOrSeries = [&](const cal::Occurrence&) {
        ++questions;
        return answer;
    };
    ASSERT_NO_FATAL_FAILURE(BreakLink(stillReady));

    const auto drag = [&](QPoint from) {
        Mouse(View(), QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(View(), QEvent::MouseMove, from + QPoint(0, 10), Qt::LeftButton);
        Mouse(View(), QEvent::MouseMove, from + QPoint(0, 40), Qt::LeftButton);
        Mouse(View(), QEvent::MouseButtonRelease, from + QPoint(0, 40), Qt::NoButton);
    };
    const auto deleteOccurrence = [&](int chosen) {
        answer = chosen;
        const auto shown = occurrenceOn2March();
        ASSERT_EQ(shown.size(), 1u);
        View()->DeleteEvents({shown[0]});
    };
    const auto typeInPlace = [&] {
        View()->SetSelection(
            {cal::MakeTime(2027, 3, 2, 12), cal::MakeTime(2027, 3, 2, 12, 30), false});
        Key(View(), Qt::Key_L, QStringLiteral("L"));
        if (QLineEdit* editor = View()->GetInPlaceEditor()) {
            EXPECT_TRUE(stillReady) << "an editor opened with the link known to be down";
            editor->setText(QStringLiteral("Lunch <b>"));
            View()->EndInPlaceEdit(true);
        }
    };
    constexpr std::uint32_t kNotChanged = 61641;
    constexpr std::uint32_t kNotDeleted = 61642;
    constexpr std::uint32_t kNotSaved = 61348;
    constexpr std::uint32_t kNotAdded = 61514;
    const struct
    {
        const char* name;
        std::function<void()> run;
        std::uint32_t told;         // with the session still counting as ready
        std::uint32_t toldWhenDown; // with the link known to be down
    } actions[] = {
        {"dragged", [&] { drag(CenterOf(7, start)); }, kNotChanged, kNotChanged},
        {"resized",
         [&] {
             const QRect rect = View()->EventRect(7, start);
             drag(QPoint(rect.center().x(), rect.bottom() - 1));
         },
         kNotChanged, kNotChanged},
        {"deleted by the key",
         [&] {
             const auto hit = View()->HitTest(CenterOf(7, start));
             ASSERT_TRUE(hit.event);
             View()->SelectEvent(*hit.event);
             Key(View(), Qt::Key_Delete);
         },
         kNotDeleted, kNotDeleted},
        {"deleted by the menu",
         [&] {
             choice = kCmdCalendarDeleteEvent;
             Input(CalendarView::kInputContextMenu, CenterOf(7, start));
         },
         kNotDeleted, kNotDeleted},
        {"this occurrence deleted", [&] { deleteOccurrence(1); }, kNotChanged, kNotDeleted},
        {"the series deleted", [&] { deleteOccurrence(2); }, kNotDeleted, kNotDeleted},
        {"two deleted at once",
         [&] {
             const auto first = View()->HitTest(CenterOf(7, start));
             const auto second = View()->HitTest(CenterOf(8, laterStart));
             ASSERT_TRUE(first.event && second.event);
             View()->DeleteEvents({*first.event, *second.event});
         },
         kNotDeleted, kNotDeleted},
        {"typed in place", typeInPlace, kNotSaved, kNotAdded},
    };
    for (const auto& action : actions) {
        SCOPED_TRACE(action.name);
        boxes.texts.clear();
        boxes.parents.clear();
        questions = 0;
        action.run();
        EXPECT_EQ(View()->GetInPlaceEditor(), nullptr);
        EXPECT_EQ(provider.GetEventCount(), shownEvents);
        ASSERT_NE(provider.GetEvent(8), nullptr);
        EXPECT_EQ(provider.GetEvent(8)->startTime, laterStart);
        ASSERT_TRUE(GetCalendarEventStore().HasEvent(8));
        EXPECT_EQ(GetCalendarEventStore().FindEvent(8)->document, later);
        EXPECT_EQ(GetCalendarEventStore().GetEventCount(), 3u);
        const cal::CalEventPtr shown = provider.GetEvent(7);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->startTime, start);
        EXPECT_EQ(shown->endTime, start + 3600);
        EXPECT_EQ(occurrenceOn2March().size(), 1u);
        ASSERT_TRUE(GetCalendarEventStore().HasEvent(7));
        ASSERT_TRUE(GetCalendarEventStore().HasEvent(9));
        EXPECT_EQ(GetCalendarEventStore().FindEvent(7)->document, single);
        EXPECT_EQ(GetCalendarEventStore().FindEvent(9)->document, seriesDocument);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{
                                   LoadResString(stillReady ? action.told : action.toldWhenDown)});
        // Over the calendar it happened in, never behind it.
        for (void* parent : boxes.parents) {
            EXPECT_NE(parent, nullptr);
            if (parent) {
                EXPECT_EQ(static_cast<QWidget*>(parent)->window(), page.window());
            }
        }
        // Known to be down, nothing is asked that could not be done.
        if (!stillReady) {
            EXPECT_EQ(questions, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Links, CalendarLinkLossTest,
                         ::testing::Values(LinkLoss{"LinkDown", false},
                                           LinkLoss{"LinkBrokeUnderTheSession", true}),
                         [](const ::testing::TestParamInfo<LinkLoss>& info) {
                             return std::string(info.param.name);
                         });

// The same page signed in to the scripted test server's account (the operator c1, group
// "Sales", and the colleague c2), whose calendar takes the events the view creates.
class CalendarInteractionSignedInTest : public test::SignedInCalendarFixture
{
protected:
    void SetUp() override
    {
        SignedInCalendarFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_page = std::make_unique<CalendarPage>();
        m_page->CreateCalendarControl("c1");
        m_page->resize(900, 700);
        m_page->show();
        ASSERT_TRUE(Settle());
    }

    void TearDown() override
    {
        m_page.reset();
        SignedInCalendarFixture::TearDown();
    }

    CalendarView* View() { return m_page->GetView(); }

    std::unique_ptr<CalendarPage> m_page;
};

TEST_F(CalendarInteractionSignedInTest, TypingOnASelectedCellCreatesAnEventWhereAllowed)
{
    CalendarPage& page = *m_page;
    page.HandleCommand(kCmdCalendarDay);
    View()->SetSelectedDay(cal::MakeTime(2027, 3, 2));
    const cal::CalTime start = cal::MakeTime(2027, 3, 2, 14);
    const cal::CalTime end = cal::MakeTime(2027, 3, 2, 14, 30);
    // The events of the page with the typed subject.
    const auto typed = [&page] {
        std::vector<cal::CalEventPtr> found;
        for (const cal::CalEventPtr& event : page.GetCalendarProvider()->GetAllEvents()) {
            if (event->subject == "Lunch <b>")
                found.push_back(event);
        }
        return found;
    };
    for (const char* owner : {"c2", "c1"}) {
        SCOPED_TRACE(owner);
        page.SetOwner(owner);
        ASSERT_TRUE(Settle());
        const std::size_t before = page.GetCalendarProvider()->GetEventCount();
        View()->SetSelection({start, end, false});
        Key(View(), Qt::Key_L, QStringLiteral("L"));
        QLineEdit* editor = View()->GetInPlaceEditor();
        if (std::string(owner) == "c2") {
            EXPECT_EQ(editor, nullptr); // not the operator's calendar to add to
            continue;
        }
        ASSERT_NE(editor, nullptr);
        editor->setText(QStringLiteral("Lunch <b>"));
        View()->EndInPlaceEdit(true);
        // In the calendar at once, under a temporary id while its creation waits.
        EXPECT_EQ(page.GetCalendarProvider()->GetEventCount(), before + 1);
        std::vector<cal::CalEventPtr> shown = typed();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->startTime, start);
        EXPECT_EQ(shown[0]->endTime, end);

        // The server gives it its id and keeps what was typed; the page shows it under that id.
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<std::string> created = m_calendar.GetCreatedIds();
            if (created.size() != 1)
                return false;
            const auto stored = m_calendar.Find(created[0]);
            return stored && !stored->document.empty();
        }));
        ASSERT_TRUE(Settle());
        const std::string id = m_calendar.GetCreatedIds()[0];
        const cal::CalEventPtr sent =
            CreateEventFromXml(m_calendar.Find(id)->document, nullptr, nullptr);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->subject, "Lunch <b>");
        EXPECT_EQ(sent->startTime, start);
        EXPECT_EQ(sent->endTime, end);
        EXPECT_EQ(std::to_string(sent->eventId), id);
        EXPECT_EQ(page.GetCalendarProvider()->GetEventCount(), before + 1);
        shown = typed();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(std::to_string(shown[0]->eventId), id);
        EXPECT_EQ(shown[0]->startTime, start);
        EXPECT_EQ(shown[0]->endTime, end);
        EXPECT_TRUE(m_boxes.Texts().empty());
    }
    // Escape drops what was typed.
    View()->SetSelection({cal::MakeTime(2027, 3, 2, 16), cal::MakeTime(2027, 3, 2, 16, 30), false});
    const std::size_t before = page.GetCalendarProvider()->GetEventCount();
    Key(View(), Qt::Key_T, QStringLiteral("T"));
    ASSERT_NE(View()->GetInPlaceEditor(), nullptr);
    Key(View()->GetInPlaceEditor(), Qt::Key_Escape);
    EXPECT_EQ(View()->GetInPlaceEditor(), nullptr);
    EXPECT_EQ(page.GetCalendarProvider()->GetEventCount(), before);

    // Read-only pages create nothing in place.
    page.SetReadOnly(true);
    View()->SetSelection({cal::MakeTime(2027, 3, 2, 15), cal::MakeTime(2027, 3, 2, 15, 30), false});
    Key(View(), Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(View()->GetInPlaceEditor(), nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_calendar.GetCreatedIds().size(), 1u);
}

// Signed in to the scripted test server, no page made yet: each case seeds the server's
// calendar first.
class CalendarUnreadableEventsTest : public test::SignedInCalendarFixture
{
protected:
    // The boxes shown once the calls running now are done.
    std::vector<std::string> BoxesShown()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return boxes.texts;
    }

    static std::string Document(const std::string& subject, cal::CalTime start)
    {
        CalendarEvent event(nullptr);
        event.subject = subject;
        event.startTime = start;
        event.endTime = start + 3600;
        event.SetTarget("c1");
        return WriteEventXml(event);
    }
};

TEST_F(CalendarUnreadableEventsTest, TheOperatorIsToldOnceAndTheServerKeepsThemThroughEdits)
{
    const cal::CalTime start = cal::MakeTime(2027, 3, 2, 10);
    const std::string shownId =
        m_calendar.Add({"", "c1", "c1", "0", "c1", Document("Stock count", start)});
    const auto shown = static_cast<std::uint32_t>(std::stoul(shownId));
    CalendarEvent series(nullptr);
    series.subject = "Weekly";
    series.recurrenceState = cal::kRecurrenceMaster; // a series without its pattern
    series.SetTarget("c1");
    const std::vector<testserver::ServerCalendarEvent> unreadable = {
        {"", "c2", "c2", "0", "c1", "<Event><Subject>cut off"},
        {"", "c2", "c2", "0", "c1", "<?xml version=\"1.0\"?><Calendar/>"},
        {"", "c2", "c3", "0", "c1", WriteEventXml(series)},
        {"", "c3", "c3", "0", "c1", ""},
    };
    std::vector<testserver::ServerCalendarEvent> seeded;
    for (testserver::ServerCalendarEvent row : unreadable) {
        row.id = m_calendar.Add(row);
        seeded.push_back(row);
    }

    CalendarPage page;
    page.CreateCalendarControl("c1");
    ASSERT_TRUE(Settle());
    // What could be read is shown; the operator hears once, over the calendar, how many
    // could not be and who changed them last.
    ASSERT_EQ(page.GetCalendarProvider()->GetEventCount(), 1u);
    EXPECT_EQ(page.GetCalendarProvider()->GetEvent(shown)->subject, "Stock count");
    std::vector<std::string> told = BoxesShown();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(boxes.parents[0], static_cast<void*>(static_cast<QWidget*>(&page)));
    EXPECT_EQ(told[0].rfind("4 of the events", 0), 0u) << told[0];
    EXPECT_NE(told[0].find(IsolateText("Bob")), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(IsolateText("Carol")), std::string::npos) << told[0];
    EXPECT_EQ(told[0].find("Bob"), told[0].rfind("Bob")) << told[0];

    // The page rebuilt (a display setting changed) does not tell again.
    GetCalendarEventStore().ReloadPages();
    EXPECT_EQ(BoxesShown().size(), 1u);

    // The operator changes and then deletes the event shown: the server keeps the others
    // exactly as they were.
    cal::CalEventPtr copy = page.GetCalendarProvider()->GetEvent(shown)->Clone();
    copy->subject = "Stock count, moved";
    copy->startTime = start + 3600;
    copy->endTime = start + 7200;
    ASSERT_TRUE(page.GetCalendarProvider()->ChangeEvent(copy));
    ASSERT_TRUE(Settle());
    const auto changed = m_calendar.Find(shownId);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->document.find("Stock count, moved"), std::string::npos);
    // As the view deletes: a copy of the shown event.
    ASSERT_TRUE(page.GetCalendarProvider()->DeleteEvent(
        page.GetCalendarProvider()->GetEvent(shown)->Clone()));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(m_calendar.Find(shownId));
    for (const testserver::ServerCalendarEvent& row : seeded) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(m_calendar.Find(row.id), row);
    }
    EXPECT_TRUE(m_calendar.GetCreatedIds().empty());

    // Shown again (the owner chosen anew): told again, once.
    page.SetOwner("c1");
    EXPECT_EQ(BoxesShown().size(), 2u);
}

TEST_F(CalendarUnreadableEventsTest, AColleaguesChangeThatCannotBeReadIsNotLeftToBeOverwritten)
{
    const cal::CalTime start = cal::MakeTime(2027, 3, 2, 10);
    const std::string id = m_calendar.Add({"", "c1", "c1", "0", "c1", Document("Review", start)});
    CalendarPage page;
    page.CreateCalendarControl("c1");
    ASSERT_TRUE(Settle());
    const auto eventId = static_cast<std::uint32_t>(std::stoul(id));
    ASSERT_NE(page.GetCalendarProvider()->GetEvent(eventId), nullptr);
    ASSERT_TRUE(BoxesShown().empty());

    // A newer program of a colleague's writes what this one cannot read: the version shown
    // before goes (an edit of it would overwrite the colleague's), and the operator is told.
    const std::string newer = "<Event><Subject>Review</Subject><Pattern>";
    m_calendar.Update(*m_server, id, newer, "c2");
    ASSERT_TRUE(WaitUntil([&] {
        const CalendarDataItem* stored = GetCalendarEventStore().FindEvent(eventId);
        return stored && stored->document == newer;
    }));
    EXPECT_EQ(page.GetCalendarProvider()->GetEvent(eventId), nullptr);
    const std::vector<std::string> told = BoxesShown();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("1 of the events", 0), 0u) << told[0];
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_calendar.Find(id)->document, newer);
}

// A colleague's program may store a series whose end date lies before its start date: it has
// no day to be shown on. The operator is told how many there are, once, and the server keeps
// them; a series ending on its first day is an ordinary one.
TEST_F(CalendarUnreadableEventsTest, SeriesEndingBeforeTheyStartAreToldOfAndKept)
{
    const auto seriesDocument = [](cal::CalTime endDate) {
        CalendarEvent series(nullptr);
        series.subject = "Weekly";
        series.startTime = cal::MakeTime(2027, 3, 1, 9);
        series.endTime = cal::MakeTime(2027, 3, 1, 10);
        series.SetTarget("c1");
        auto pattern = std::make_shared<cal::RecurrencePattern>();
        pattern->startTime = 9 * 3600;
        pattern->durationMinutes = 60;
        pattern->type = cal::kDaily;
        pattern->data2 = 1;
        pattern->patternStartDate = cal::MakeTime(2027, 3, 1);
        pattern->endMethod = cal::kEndByDate;
        pattern->patternEndDate = endDate;
        series.pattern = pattern;
        series.recurrenceState = cal::kRecurrenceMaster;
        return WriteEventXml(series);
    };
    const std::string before = seriesDocument(cal::MakeTime(2027, 2, 28));
    std::vector<testserver::ServerCalendarEvent> seeded;
    for (const std::string& document : {before, seriesDocument(cal::MakeTime(2027, 3, 1)),
                                        seriesDocument(cal::MakeTime(1999, 1, 1))}) {
        testserver::ServerCalendarEvent row{"", "c2", "c2", "0", "c1", document};
        row.id = m_calendar.Add(row);
        seeded.push_back(row);
    }

    CalendarPage page;
    page.CreateCalendarControl("c1");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(page.GetCalendarProvider()->GetEventCount(), 3u);
    std::vector<std::string> told = BoxesShown();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], FormatResString(61630, "2"));
    EXPECT_EQ(boxes.parents[0], static_cast<void*>(static_cast<QWidget*>(&page)));
    GetCalendarEventStore().ReloadPages();
    EXPECT_EQ(BoxesShown().size(), 1u);

    // The series shown ends before its start after a colleague's change: told of anew.
    m_calendar.Update(*m_server, seeded[1].id, before, "c3");
    const auto changedId = static_cast<std::uint32_t>(std::stoul(seeded[1].id));
    ASSERT_TRUE(WaitUntil([&] {
        const CalendarDataItem* stored = GetCalendarEventStore().FindEvent(changedId);
        return stored && stored->document == before;
    }));
    told = BoxesShown();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], FormatResString(61630, "3"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_calendar.Find(seeded[0].id), seeded[0]);
    EXPECT_EQ(m_calendar.Find(seeded[2].id), seeded[2]);
    EXPECT_TRUE(m_calendar.GetCreatedIds().empty());
}

// Signed in, the server's calendar seeded per case: a colleague's change arrives while the
// operator is in the middle of an edit of the same event.
class CalendarChangedMeanwhileTest : public CalendarUnreadableEventsTest
{
protected:
    // The own daily "Stand-up" from 1 March 2027, 9:00 to 10:00.
    static CalendarEvent DailyStandUp()
    {
        CalendarEvent series(nullptr);
        series.subject = "Stand-up";
        series.startTime = cal::MakeTime(2027, 3, 1, 9);
        series.endTime = cal::MakeTime(2027, 3, 1, 10);
        series.SetTarget("c1");
        series.SetOwner("c1");
        auto pattern = std::make_shared<cal::RecurrencePattern>();
        pattern->startTime = 9 * 3600;
        pattern->durationMinutes = 60;
        pattern->type = cal::kDaily;
        pattern->data2 = 1;
        pattern->patternStartDate = cal::MakeTime(2027, 3, 1);
        series.pattern = pattern;
        series.recurrenceState = cal::kRecurrenceMaster;
        return series;
    }
};

// A subject typed in place goes onto the event as the calendar holds it when the typing ends:
// a colleague's move that arrived meanwhile stays, and an event deleted meanwhile (the notice
// arrived, the server's row is left to the colleague) is not stored again.
TEST_F(CalendarChangedMeanwhileTest, ASubjectTypedInPlaceKeepsAColleaguesChangeMadeMeanwhile)
{
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted meanwhile" : "moved meanwhile");
        const cal::CalTime start = cal::MakeTime(2027, 3, deleted ? 3 : 2, 10);
        const std::string moved = Document("Review", start + 3600);
        // Each case fetches its own event anew.
        GetCalendarEventStore().Clear();
        const std::string id =
            m_calendar.Add({"", "c1", "c1", "0", "c1", Document("Review", start)});
        const auto eventId = static_cast<std::uint32_t>(std::stoul(id));
        CalendarPage page;
        page.CreateCalendarControl("c1");
        page.resize(900, 700);
        page.show();
        page.GetView()->SetSelectedDay(cal::MakeTime(2027, 3, 1));
        ASSERT_TRUE(Settle());
        const auto shown = page.GetCalendarProvider()->RetrieveEvents(start, start + 3600);
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_TRUE(page.GetView()->EditSubject(shown[0]));
        ASSERT_NE(page.GetView()->GetInPlaceEditor(), nullptr);
        page.GetView()->GetInPlaceEditor()->setText(QStringLiteral("Review with Bob"));

        if (deleted) {
            m_server->Push(testserver::ObjectNoticeLine("c2", "", "calendar", "delete", id));
            ASSERT_TRUE(WaitUntil([&] { return !GetCalendarEventStore().HasEvent(eventId); }));
        } else {
            m_calendar.Update(*m_server, id, moved, "c2");
            ASSERT_TRUE(WaitUntil([&] {
                const CalendarDataItem* stored = GetCalendarEventStore().FindEvent(eventId);
                return stored && stored->document == moved;
            }));
        }
        page.GetView()->EndInPlaceEdit(true);
        ASSERT_TRUE(Settle());
        if (deleted) {
            EXPECT_EQ(m_calendar.Find(id)->document, Document("Review", start));
            EXPECT_FALSE(GetCalendarEventStore().HasEvent(eventId));
            EXPECT_EQ(page.GetCalendarProvider()->GetEvent(eventId), nullptr);
            continue;
        }
        const auto stored = m_calendar.Find(id);
        ASSERT_TRUE(stored);
        const cal::CalEventPtr read = CreateEventFromXml(stored->document, nullptr, nullptr);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->subject, "Review with Bob");
        EXPECT_EQ(read->startTime, start + 3600);
        EXPECT_EQ(read->endTime, start + 7200);
    }
}

// The operator asked to delete one occurrence of a series; while the question was open a
// colleague made the series one event. That event is not what was chosen: it stays, in the
// calendar and on the server. Deleting one occurrence of a series that is still one takes
// only that occurrence.
TEST_F(CalendarChangedMeanwhileTest,
       OneOccurrenceOfASeriesThatStoppedRecurringMeanwhileDeletesNothing)
{
    CalendarEvent series = DailyStandUp();
    const std::string id = m_calendar.Add({"", "c1", "c1", "0", "c1", WriteEventXml(series)});
    const auto eventId = static_cast<std::uint32_t>(std::stoul(id));
    // The colleague's version: one event, on the first day of the series.
    const std::string single = Document("Stand-up, once", cal::MakeTime(2027, 3, 1, 9));

    CalendarPage page;
    page.CreateCalendarControl("c1");
    ASSERT_TRUE(Settle());
    const auto shownOn = [&](int day) {
        return page.GetCalendarProvider()->RetrieveEvents(cal::MakeTime(2027, 3, day),
                                                          cal::MakeTime(2027, 3, day + 1));
    };
    for (const bool changedMeanwhile : {false, true}) {
        SCOPED_TRACE(changedMeanwhile ? "changed meanwhile" : "still a series");
        const int day = changedMeanwhile ? 3 : 4;
        const std::vector<cal::Occurrence> shown = shownOn(day);
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_EQ(shown[0].event->recurrenceState, cal::kRecurrenceOccurrence);
        page.GetView()->askOccurrenceOrSeries = [&](const cal::Occurrence&) {
            if (changedMeanwhile) {
                m_calendar.Update(*m_server, id, single, "c2");
                EXPECT_TRUE(WaitUntil([&] {
                    const CalendarDataItem* stored = GetCalendarEventStore().FindEvent(eventId);
                    return stored && stored->document == single;
                }));
            }
            return 1; // this occurrence
        };
        page.GetView()->DeleteEvents(shown);
        ASSERT_TRUE(Settle());
        const auto stored = m_calendar.Find(id);
        ASSERT_TRUE(stored);
        ASSERT_TRUE(GetCalendarEventStore().HasEvent(eventId));
        if (changedMeanwhile) {
            EXPECT_EQ(stored->document, single);
            EXPECT_EQ(GetCalendarEventStore().FindEvent(eventId)->document, single);
            EXPECT_NE(page.GetCalendarProvider()->GetEvent(eventId), nullptr);
        } else {
            EXPECT_TRUE(shownOn(day).empty());
            EXPECT_EQ(shownOn(day + 1).size(), 1u);
            EXPECT_NE(stored->document.find("RExceptionDeleted"), std::string::npos);
        }
    }
}

// "Properties" from the event's menu opens the event as the calendar holds it when chosen: a
// colleague's change that arrived while the menu was open is what the window shows and what OK
// keeps; an event or occurrence deleted meanwhile opens nothing and is not stored again.
TEST_F(CalendarChangedMeanwhileTest, PropertiesOpensTheEventAsAColleagueLeftItWhileTheMenuWasOpen)
{
    const cal::CalTime start = cal::MakeTime(2027, 3, 2, 10);
    // A daily series whose occurrence on the 3rd the colleague changes or deletes.
    const auto series = [](const std::string& changedSubject, bool deleted) {
        CalendarEvent master = DailyStandUp();
        if (!changedSubject.empty() || deleted) {
            auto exception = std::make_shared<CalendarEvent>(nullptr);
            exception->subject = changedSubject.empty() ? master.subject : changedSubject;
            exception->recurrenceState = cal::kRecurrenceException;
            exception->exceptionStartOrig = cal::MakeTime(2027, 3, 3, 9);
            exception->exceptionEndOrig = cal::MakeTime(2027, 3, 3, 10);
            exception->startTime = exception->exceptionStartOrig;
            exception->endTime = exception->exceptionEndOrig;
            exception->exceptionDeleted = deleted;
            exception->SetTarget("c1");
            exception->SetOwner("c1");
            master.pattern->SetException(exception);
        }
        return WriteEventXml(master);
    };
    struct Case
    {
        const char* name;
        std::string before;   // the event when the menu opens
        cal::CalTime shownAt; // where the operator right-clicks it
        std::string after;    // the colleague's version; empty: deleted
        const char* opened;   // the subject the window opens with, or none
    };
    const Case cases[] = {
        {"changed and moved", Document("Review", start), start,
         Document("Review with Bob", start + 3600), "Review with Bob"},
        {"deleted", Document("Review", start), start, "", nullptr},
        {"an occurrence changed", series("", false), cal::MakeTime(2027, 3, 3, 9),
         series("Stand-up, room 2", false), "Stand-up, room 2"},
        {"an occurrence deleted", series("", false), cal::MakeTime(2027, 3, 3, 9), series("", true),
         nullptr},
    };
    // The program's own menu, window and question again, however the cases end.
    struct Restore
    {
        ~Restore()
        {
            CalendarPage::ContextMenuTracker() = [](const platform::Menu&, const QPoint&) {
                return 0;
            };
            CEventPropertiesDlg::Runner() = [](CEventPropertiesDlg& d) { return d.Run(); };
            CEventPropertiesDlg::AskOccurrenceOrSeries() = {};
        }
    } restore;
    int dialogs = 0;
    cal::CalEventPtr opened;
    CEventPropertiesDlg::AskOccurrenceOrSeries() = [](const std::string&, QWidget*) {
        return 1; // this occurrence
    };
    CEventPropertiesDlg::Runner() = [&](CEventPropertiesDlg& dialog) {
        ++dialogs;
        if (!dialog.OnCreate())
            return IDCANCEL;
        opened = dialog.GetEvent()->Clone();
        dialog.show();
        dialog.OnOK();
        return dialog.result();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetCalendarEventStore().Clear();
        const std::string id = m_calendar.Add({"", "c1", "c1", "0", "c1", c.before});
        const auto eventId = static_cast<std::uint32_t>(std::stoul(id));
        CalendarPage page;
        page.CreateCalendarControl("c1");
        page.resize(900, 700);
        page.show();
        page.GetView()->SetSelectedDay(cal::MakeTime(2027, 3, 1));
        ASSERT_TRUE(Settle());
        const QRect rect = page.GetView()->EventRect(eventId, c.shownAt);
        ASSERT_FALSE(rect.isEmpty());

        CalendarPage::ContextMenuTracker() = [&](const platform::Menu&, const QPoint&) {
            if (c.after.empty()) {
                m_server->Push(testserver::ObjectNoticeLine("c2", "", "calendar", "delete", id));
                EXPECT_TRUE(WaitUntil([&] { return !GetCalendarEventStore().HasEvent(eventId); }));
            } else {
                m_calendar.Update(*m_server, id, c.after, "c2");
                EXPECT_TRUE(WaitUntil([&] {
                    const CalendarDataItem* stored = GetCalendarEventStore().FindEvent(eventId);
                    return stored && stored->document == c.after;
                }));
            }
            return kCmdCalendarProperties;
        };
        dialogs = 0;
        opened = nullptr;
        page.OnCalendarInput(CalendarView::kInputContextMenu, rect.center(), 0);
        ASSERT_TRUE(Settle());
        if (!c.opened) {
            EXPECT_EQ(dialogs, 0);
            if (c.after.empty()) {
                EXPECT_EQ(m_calendar.Find(id)->document, c.before);
                EXPECT_FALSE(GetCalendarEventStore().HasEvent(eventId));
            } else {
                EXPECT_EQ(m_calendar.Find(id)->document, c.after);
            }
            continue;
        }
        ASSERT_EQ(dialogs, 1);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->subject, c.opened);
        // OK stored the event as it was opened: the colleague's change stays.
        const auto stored = m_calendar.Find(id);
        ASSERT_TRUE(stored);
        const cal::CalEventPtr read = CreateEventFromXml(stored->document, nullptr, nullptr);
        ASSERT_TRUE(read);
        if (read->pattern) {
            ASSERT_EQ(read->pattern->exceptions.size(), 1u);
            EXPECT_EQ(read->pattern->exceptions[0]->subject, c.opened);
        } else {
            EXPECT_EQ(read->subject, c.opened);
            EXPECT_EQ(read->startTime, start + 3600);
        }
    }
}

// Who last changed an unreadable event is named as it is, on one line, between direction
// isolates, never read as markup or as a placeholder of the message.
TEST_F(CalendarUnreadableEventsTest, WhoChangedThemIsNamedAsOutsideText)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    ASSERT_TRUE(Settle());
    std::uint32_t id = 100;
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        CalendarDataItem item;
        item.id = ++id;
        item.owner = row.text;
        item.modifiedBy = row.text; // no contact of that id: the id is the name shown
        item.target = "c1";
        item.document = row.text;
        boxes.texts.clear();
        GetCalendarEventStore().SetEvent(item.id, item, false, true);
        const std::vector<std::string> told = BoxesShown();
        ASSERT_EQ(told.size(), 1u);
        std::string oneLine = row.text;
        for (const char* end : {"\r\n", "\r", "\n"}) {
            for (std::size_t at = oneLine.find(end); at != std::string::npos;
                 at = oneLine.find(end, at))
                oneLine.replace(at, std::strlen(end), " ");
        }
        EXPECT_NE(told[0].find("\xE2\x81\xA8" + oneLine + "\xE2\x81\xA9"), std::string::npos);
        EXPECT_EQ(told[0].find_first_of("\r\n"), std::string::npos);
        GetCalendarEventStore().DeleteEvent(item.id, false, nullptr);
    }
}

} // namespace
} // namespace vexlo
