// The event window and the recurrence window offscreen: a new event's defaults, the all-day
// end shown and stored, reminder texts, labels and busy states the window has no row for,
// targets by rights, occurrences and series, and the
// recurrence window's times, timers, kinds, ranges and exceptions.

#include "calendar/calendar_data_provider.h"
#include "calendar/recurrence_text.h"
#include "calendar/ui/calendar_page.h"
#include "calendar/ui/date_picker_combo.h"
#include "calendar/ui/event_properties_dlg.h"
#include "calendar/ui/event_recurrence_dlg.h"
#include "core/texts.h"
#include "platform/calendar/prop_exchange.h"
#include "platform/text/text.h"
#include "platform/ui/calendar_view.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "tests/calendar/ui/calendar_fixture.h"
#include "tests/calendar/ui/signed_in_calendar_fixture.h"
#include "tests/support/cut_texts.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/live_objects.h"
#include "tests/support/shown_captions.h"
#include "tests/support/tab_keys.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using platform::ui::CalendarView;
using test::kMyGroups;
using test::kOtherGroups;
using test::kOtherUsers;

template <typename T> T* Item(Dialog& dialog, int id)
{
    auto* item = qobject_cast<T*>(dialog.GetDlgItem(id));
    EXPECT_NE(item, nullptr) << id;
    return item;
}

// The windows over the own calendar's page, on either fixture: a session that counts as
// ready with no server behind it (nothing can be sent), or signed in to the scripted test
// server (what OK stores reaches its calendar).
template <class Base> class EventDialogBase : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (::testing::Test::HasFatalFailure())
            return;
        page.CreateCalendarControl("c1");
        page.GetView()->SetSelectedDay(cal::MakeTime(2027, 3, 1));
        CEventPropertiesDlg::AskOccurrenceOrSeries() = [this](const std::string&, QWidget*) {
            ++questions;
            return answer;
        };
        // The window checks the link before it stores anything.
        GetSessionContext().sessionReady = true;
        // The own events asked for when the page showed them: their answer rebuilds the page.
        ASSERT_TRUE(platform::PumpMessagesUntil(
            [] { return ProcManager::GetInstance().GetPendingCount() == 0; }, 20000));
    }
    void TearDown() override
    {
        GetSessionContext().sessionReady = false;
        // The question and runner from before this test again (the program's own, modal ones):
        // a later test's window asks its question for real.
        CEventPropertiesDlg::AskOccurrenceOrSeries() = m_question;
        CEventPropertiesDlg::RecurrenceRunner() = m_recurrenceRunner;
        Base::TearDown();
    }

    CalendarDataProvider& Provider() { return *page.GetCalendarProvider(); }

    // An event of the shown calendar, stored and put in as the store does.
    std::shared_ptr<CalendarEvent> Stored(std::uint32_t id, cal::CalTime start, cal::CalTime end)
    {
        CalendarEvent event(nullptr);
        event.eventId = id;
        event.subject = "Stock count";
        event.startTime = start;
        event.endTime = end;
        event.SetOwner("c1");
        event.SetTarget("c1");
        GetCalendarEventStore().SetEvent(id, MakeDataItem(event), false, true);
        auto shown = std::dynamic_pointer_cast<CalendarEvent>(Provider().GetEvent(id));
        EXPECT_NE(shown, nullptr);
        return shown;
    }

    // The event made a daily series from 1 March 2027, 9:00 for an hour; its occurrence of
    // 2 March, as the calendar shows it.
    cal::CalEventPtr StoreDailySeries(std::uint32_t id,
                                      const std::shared_ptr<CalendarEvent>& master)
    {
        auto pattern = std::make_shared<cal::RecurrencePattern>();
        pattern->patternId = id;
        pattern->startTime = 9 * 3600;
        pattern->durationMinutes = 60;
        pattern->type = cal::kDaily;
        pattern->data2 = 1;
        pattern->patternStartDate = cal::MakeTime(2027, 3, 1);
        auto series = master->Clone();
        series->pattern = pattern;
        series->recurrenceState = cal::kRecurrenceMaster;
        series->recurrencePatternId = id;
        GetCalendarEventStore().SetEvent(id, MakeDataItem(*series), false, true);
        const auto shown =
            Provider().RetrieveEvents(cal::MakeTime(2027, 3, 2), cal::MakeTime(2027, 3, 3));
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? nullptr : shown[0].event;
    }

    CalendarPage page;
    int questions = 0;
    int answer = 1;

private:
    // As they were before this test.
    CEventPropertiesDlg::OccurrenceQuestion m_question =
        CEventPropertiesDlg::AskOccurrenceOrSeries();
    std::function<int(CEventRecurrenceDlg&)> m_recurrenceRunner =
        CEventPropertiesDlg::RecurrenceRunner();
};

// No server behind the ready session: nothing OK sends arrives.
class EventDialogTest : public EventDialogBase<test::CalendarFixture>
{
};

// Signed in: what OK sends is stored.
class EventDialogStoredTest : public EventDialogBase<test::SignedInCalendarFixture>
{
};

// Signed in, with the server's calendar holding events whose label and busy state the window
// has no row for (another program's, or a newer one's), beside ordinary ones.
class EventDialogServerValuesTest : public EventDialogStoredTest
{
protected:
    struct Seeded
    {
        std::uint32_t id;
        int labelId;
        int busyStatus;
    };
    static constexpr Seeded kSeeded[] = {{41, 14, 7}, {42, -2, -1}, {43, 14, 7}, {44, 3, 1}};

    // Before the sign-in, so the page's first fetch brings them.
    EventDialogServerValuesTest()
    {
        for (const Seeded& seeded : kSeeded) {
            CalendarEvent event(nullptr);
            event.eventId = seeded.id;
            event.subject = "Stock count";
            event.startTime = cal::MakeTime(2027, 3, 3, 9);
            event.endTime = cal::MakeTime(2027, 3, 3, 10);
            event.labelId = seeded.labelId;
            event.busyStatus = seeded.busyStatus;
            event.SetOwner("c1");
            event.SetTarget("c1");
            m_calendar.Add(
                {std::to_string(seeded.id), "c1", "c1", "0", "c1", MakeDataItem(event).document});
        }
    }
};

// The operator changes the subject of an event whose label or busy state has no row here:
// the window shows the first row, and the server keeps the values that came unless the
// operator picked another row.
TEST_F(EventDialogServerValuesTest, ValuesWithoutARowAreKeptUnlessTheOperatorPicksOne)
{
    struct Case
    {
        const char* name;
        std::uint32_t id;
        int pickedLabel; // -1: the label is left alone
        int labelId;     // stored after OK
        int busyStatus;
    };
    const Case cases[] = {
        {"a label and a busy state past the rows", 41, -1, 14, 7},
        {"negative ones", 42, -1, -2, -1},
        {"a label picked by the operator", 43, 2, 2, 7},
        {"ordinary values", 44, -1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cal::CalEventPtr shown = Provider().GetEvent(c.id);
        ASSERT_NE(shown, nullptr);
        CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        auto* label = Item<QComboBox>(dialog, CEventPropertiesDlg::kLabel);
        if (shown->labelId < 0 || shown->labelId >= label->count()) {
            EXPECT_EQ(label->currentIndex(), 0);
        }
        if (c.pickedLabel >= 0)
            label->setCurrentIndex(c.pickedLabel);
        Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)
            ->setText(QStringLiteral("Count the back room too"));
        dialog.OnOK();
        ASSERT_EQ(dialog.result(), IDOK);
        ASSERT_TRUE(Settle());
        const auto stored = m_calendar.Find(std::to_string(c.id));
        ASSERT_TRUE(stored.has_value());
        const cal::CalEventPtr sent = CreateEventFromXml(stored->document, nullptr, nullptr);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->subject, "Count the back room too");
        EXPECT_EQ(sent->labelId, c.labelId);
        EXPECT_EQ(sent->busyStatus, c.busyStatus);
        EXPECT_EQ(Provider().GetEvent(c.id)->labelId, c.labelId);
        EXPECT_EQ(Provider().GetEvent(c.id)->busyStatus, c.busyStatus);
    }
}

TEST_F(EventDialogTest, ANewEventWithoutSelectionStartsNowForAnHourBusyWithFifteenMinutes)
{
    const cal::CalTime before = CalendarNow();
    CEventPropertiesDlg dialog(page.GetView(), true, &page);
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    const cal::CalTime after = CalendarNow();
    const cal::CalEvent& event = *dialog.GetEvent();
    EXPECT_GE(event.startTime, before);
    EXPECT_LE(event.startTime, after);
    EXPECT_EQ(event.endTime - event.startTime, 3600);
    EXPECT_EQ(event.busyStatus, 2);
    EXPECT_EQ(Item<QComboBox>(dialog, CEventPropertiesDlg::kReminder)->currentText(),
              QStringLiteral("15 minutes"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Task"));
    Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)->setText(QStringLiteral("Call 50%"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("\u2068Call 50%\u2069 - Task"));

    // OK adds it to the provider under a temporary id and asks the server for one. With no
    // server behind the session here, the creation cannot be sent: the event leaves the
    // calendar again, the operator is told once, and the window stays with what was typed.
    const std::size_t count = Provider().GetEventCount();
    dialog.OnOK();
    EXPECT_NE(dialog.result(), IDOK);
    EXPECT_EQ(event.subject, "Call 50%");
    EXPECT_EQ(Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)->text(),
              QStringLiteral("Call 50%"));
    EXPECT_EQ(Provider().GetEventCount(), count);
    EXPECT_FALSE(Provider().GetEvent(event.eventId));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("calendar event could not be saved"), std::string::npos);
}

// By keyboard: Tab in the notes goes on to OK and types no tab character into them, and
// Shift+Tab comes back to them.
TEST_F(EventDialogTest, TabLeavesTheNotesForTheButtonsWithoutTypingIntoThem)
{
    CEventPropertiesDlg dialog(page.GetView(), true, &page);
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    auto* body = Item<QPlainTextEdit>(dialog, CEventPropertiesDlg::kBody);
    auto* ok = Item<QPushButton>(dialog, IDOK);
    body->setPlainText(QStringLiteral("Bring the offer"));
    body->moveCursor(QTextCursor::End);
    body->setFocus();
    test::TypeTab(body);
    EXPECT_EQ(body->toPlainText(), QStringLiteral("Bring the offer"));
    EXPECT_EQ(dialog.focusWidget(), ok);
    test::TypeTab(ok, true);
    EXPECT_EQ(dialog.focusWidget(), body);
    dialog.reject();
}

TEST_F(EventDialogTest, ShowsItsWholeTextsAtTheDesktopFontAndALargerOne)
{
    for (const int pointSize : {0, 14}) {
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        CEventPropertiesDlg dialog(page.GetView(), true, &page);
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        QApplication::processEvents();
        for (const std::string& cut : test::CutTexts(dialog))
            ADD_FAILURE() << pointSize << " pt: " << cut;
        EXPECT_TRUE(test::FitsSmallScreen(dialog)) << pointSize;
    }
}

TEST_F(EventDialogTest, ANewEventTakesTheViewsSelection)
{
    page.GetView()->SetSelection(
        {cal::MakeTime(2027, 3, 2), cal::MakeTime(2027, 3, 4), /*allDay=*/true});
    CEventPropertiesDlg dialog(page.GetView(), true, &page);
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    EXPECT_TRUE(Item<QCheckBox>(dialog, CEventPropertiesDlg::kAllDay)->isChecked());
    // Two days, 2 and 3 March: the last day is shown.
    EXPECT_EQ(Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kEndDate)->GetDate(),
              QDate(2027, 3, 3));
    dialog.OnOK();
    EXPECT_EQ(dialog.GetEvent()->endTime, cal::MakeTime(2027, 3, 4));
    EXPECT_TRUE(dialog.GetEvent()->allDay);
}

TEST_F(EventDialogTest, AnAllDayEventShowsItsLastDayAndKeepsItsEndWhenSavedUnchanged)
{
    auto shown = Stored(7, cal::MakeTime(2027, 3, 3), cal::MakeTime(2027, 3, 5));
    shown->allDay = true;
    auto copy = shown->Clone();
    CEventPropertiesDlg dialog(page.GetView(), false, &page, copy);
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    auto* endDate = Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kEndDate);
    EXPECT_EQ(endDate->GetDate(), QDate(2027, 3, 4));
    EXPECT_EQ(endDate->currentText(), QStringLiteral("2027.03.04"));
    EXPECT_FALSE(Item<QTimeEdit>(dialog, CEventPropertiesDlg::kEndTime)->isVisible());
    dialog.OnOK();
    EXPECT_EQ(Provider().GetEvent(7)->endTime, cal::MakeTime(2027, 3, 5));
    // The dialog changed a copy: the shown object itself is untouched until the provider
    // replaced it.
    EXPECT_NE(Provider().GetEvent(7).get(), shown.get());
}

TEST_F(EventDialogTest, TurningAllDayOffAndOnMovesAMidnightEndByADay)
{
    auto shown = Stored(7, cal::MakeTime(2027, 3, 3), cal::MakeTime(2027, 3, 5));
    shown->allDay = true;
    CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    auto* allDay = Item<QCheckBox>(dialog, CEventPropertiesDlg::kAllDay);
    auto* endDate = Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kEndDate);
    allDay->click(); // off
    EXPECT_EQ(endDate->GetDate(), QDate(2027, 3, 5));
    EXPECT_TRUE(Item<QTimeEdit>(dialog, CEventPropertiesDlg::kEndTime)->isVisibleTo(&dialog));
    allDay->click(); // on again
    EXPECT_EQ(endDate->GetDate(), QDate(2027, 3, 4));
    // A timed end is left where it is.
    auto* endTime = Item<QTimeEdit>(dialog, CEventPropertiesDlg::kEndTime);
    allDay->click();
    endTime->setTime(QTime(17, 0));
    allDay->click();
    EXPECT_EQ(endDate->GetDate(), QDate(2027, 3, 5));
}

TEST_F(EventDialogStoredTest, ReminderTextsAreReadAndShownBothWays)
{
    struct Case
    {
        const char* typed;
        int minutes; // -1: refused with "Wrong value!"
    };
    const Case cases[] = {{"2 h", 120},          {"1,5 d", 2160},  {"45", 45},
                          {"1 w", 10080},        {"abc", -1},      {"", -1},
                          {"99999999999 w", -1}, {"3000000 w", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto shown = Stored(7, cal::MakeTime(2027, 3, 3, 9), cal::MakeTime(2027, 3, 3, 10));
        CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        Item<QCheckBox>(dialog, CEventPropertiesDlg::kReminderOn)->setChecked(true);
        Item<QComboBox>(dialog, CEventPropertiesDlg::kReminder)
            ->setEditText(QString::fromLatin1(c.typed));
        boxes.texts.clear();
        dialog.OnOK();
        if (c.minutes < 0) {
            ASSERT_EQ(boxes.texts.size(), 1u);
            EXPECT_EQ(boxes.texts[0], "Wrong value!");
            EXPECT_FALSE(Provider().GetEvent(7)->isReminder); // nothing written
        } else {
            EXPECT_TRUE(boxes.texts.empty());
            EXPECT_TRUE(Provider().GetEvent(7)->isReminder);
            EXPECT_EQ(Provider().GetEvent(7)->reminderMinutesBeforeStart, c.minutes);
        }
    }
    // Shown: a week as "1 week".
    auto shown = Stored(8, cal::MakeTime(2027, 3, 3, 9), cal::MakeTime(2027, 3, 3, 10));
    shown->reminderMinutesBeforeStart = 10080;
    CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    EXPECT_EQ(Item<QComboBox>(dialog, CEventPropertiesDlg::kReminder)->currentText(),
              QStringLiteral("1 week"));
}

// A colleague's event changed in one field only: its texts reach the server as they came, not
// as the edits read them back (the body's edit turns CR LF and a lone CR into LF).
TEST_F(EventDialogStoredTest, TextsTheOperatorLeftAloneAreStoredAsTheyCame)
{
    std::uint32_t id = 60;
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        // The link hands on only UTF-8.
        const std::string text = row.validUtf8 ? row.text : platform::MakeValidUtf8(row.text);
        CalendarEvent event(nullptr);
        event.eventId = ++id;
        event.subject = text;
        event.location = text;
        event.body = text;
        event.startTime = cal::MakeTime(2027, 3, 3, 9);
        event.endTime = cal::MakeTime(2027, 3, 3, 10);
        event.SetOwner("c2");
        event.SetTarget("c1");
        GetCalendarEventStore().SetEvent(id, MakeDataItem(event), false, true);
        const cal::CalEventPtr shown = Provider().GetEvent(id);
        ASSERT_NE(shown, nullptr);
        CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        Item<QCheckBox>(dialog, CEventPropertiesDlg::kPrivate)->click();
        dialog.OnOK();
        const CalendarDataItem* item = GetCalendarEventStore().FindEvent(id);
        ASSERT_NE(item, nullptr);
        const cal::CalEventPtr stored = CreateEventFromXml(item->document, nullptr, nullptr);
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(stored->isPrivate);
        EXPECT_EQ(stored->subject, shown->subject);
        EXPECT_EQ(stored->location, shown->location);
        EXPECT_EQ(stored->body, shown->body);
    }
    // What the operator typed is stored.
    const cal::CalEventPtr shown = Provider().GetEvent(id);
    CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)->setText(QStringLiteral("Typed"));
    qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(CEventPropertiesDlg::kBody))
        ->setPlainText(QStringLiteral("line 1\nline 2"));
    dialog.OnOK();
    const cal::CalEventPtr stored =
        CreateEventFromXml(GetCalendarEventStore().FindEvent(id)->document, nullptr, nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->subject, "Typed");
    EXPECT_EQ(stored->body, "line 1\nline 2");
    EXPECT_EQ(stored->location, shown->location);
}

// The month calendar offers any year, but the event document holds the years 100 to 65535
// only: a date outside them would read back as none, and the event would jump to the
// calendar's first day. The window keeps such dates and says why; the first and last days
// the document holds are stored and read back as chosen.
TEST_F(EventDialogStoredTest, DatesTheEventCannotHoldAreRefusedAndTold)
{
    const struct
    {
        const char* name;
        QDate startDate;
        QDate endDate;
        bool allDay;
        bool stored;
    } cases[] = {
        {"a start before the year 100", QDate(99, 12, 31), QDate(2027, 3, 3), false, false},
        {"an end after the year 65535", QDate(2027, 3, 3), QDate(65536, 1, 1), false, false},
        {"an all-day event to the last day", QDate(65535, 12, 30), QDate(65535, 12, 31), true,
         false},
        {"the first day held", QDate(100, 1, 1), QDate(100, 1, 1), false, true},
        {"the last day held", QDate(65535, 12, 31), QDate(65535, 12, 31), false, true},
    };
    auto shown = Stored(7, cal::MakeTime(2027, 3, 3, 9), cal::MakeTime(2027, 3, 3, 10));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        const std::string before = GetCalendarEventStore().FindEvent(7)->document;
        CEventPropertiesDlg dialog(page.GetView(), false, &page, Provider().GetEvent(7)->Clone());
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        Item<QCheckBox>(dialog, CEventPropertiesDlg::kAllDay)->setChecked(c.allDay);
        Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kStartDate)->SetDate(c.startDate);
        Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kEndDate)->SetDate(c.endDate);
        Item<QTimeEdit>(dialog, CEventPropertiesDlg::kStartTime)->setTime(QTime(9, 0));
        Item<QTimeEdit>(dialog, CEventPropertiesDlg::kEndTime)->setTime(QTime(10, 0));
        dialog.OnOK();
        ASSERT_TRUE(Settle());
        if (!c.stored) {
            EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(61626)});
            EXPECT_NE(dialog.result(), IDOK);
            EXPECT_EQ(GetCalendarEventStore().FindEvent(7)->document, before);
            continue;
        }
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(dialog.result(), IDOK);
        const cal::CalEventPtr read =
            CreateEventFromXml(GetCalendarEventStore().FindEvent(7)->document, nullptr, nullptr);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(ToQDate(read->startTime), c.startDate);
        EXPECT_EQ(ToQDate(read->endTime), c.endDate);
        EXPECT_EQ(cal::TimeOfDay(read->startTime), 9 * 3600);
        EXPECT_EQ(Provider().GetEvent(7)->startTime, read->startTime);
    }
}

// A colleague's event for an audience this program has no kind for (a newer program's, or a
// number out of range): the window shows it as a user's, and OK on another change keeps
// the audience it came with unless the operator picks one.
TEST_F(EventDialogStoredTest, AnAudienceWithoutAKindIsKeptUnlessTheOperatorPicksOne)
{
    Grant({kMyGroups, kOtherGroups, kOtherUsers});
    const std::string shownOther = GetSettings().GetStringSetting("CalendarShowOtherEvents");
    GetSettings().SetAt("CalendarShowOtherEvents", "1");
    struct Case
    {
        const char* name;
        int targetType;
        const char* pickedKind; // null: the kind is left alone
        bool pickedTarget;      // the target row shown picked again
        int storedType;
        std::string storedTarget;
    };
    const std::string allUsers = LoadResString(34619);
    const std::string user = LoadResString(34532);
    const Case cases[] = {
        {"a newer program's audience", 7, nullptr, false, 7, "Region North"},
        {"a number out of range", -1, nullptr, false, -1, "Region North"},
        {"all users picked", 7, allUsers.c_str(), false, TargetAllUsers, ""},
        // Shown as the owner's: picked as it shows, the owner is the audience meant.
        {"the user kind shown picked", 7, user.c_str(), false, TargetUser, "c1"},
        {"the user shown picked", 7, nullptr, true, TargetUser, "c1"},
    };
    std::uint32_t id = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalendarEvent event(nullptr);
        event.eventId = ++id;
        event.subject = "Stock count";
        event.startTime = cal::MakeTime(2027, 3, 3, 9);
        event.endTime = cal::MakeTime(2027, 3, 3, 10);
        event.SetOwner("c1");
        event.SetTarget("Region North");
        event.targetType = c.targetType;
        GetCalendarEventStore().SetEvent(id, MakeDataItem(event), false, true);
        const cal::CalEventPtr shown = Provider().GetEvent(id);
        ASSERT_NE(shown, nullptr);
        CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        if (c.pickedKind) {
            auto* kind = Item<QComboBox>(dialog, CEventPropertiesDlg::kTargetKind);
            kind->setCurrentIndex(kind->findText(QString::fromStdString(c.pickedKind)));
            ASSERT_GE(kind->currentIndex(), 0);
            emit kind->activated(kind->currentIndex());
        }
        if (c.pickedTarget) {
            auto* target = Item<QComboBox>(dialog, CEventPropertiesDlg::kTarget);
            ASSERT_GE(target->currentIndex(), 0);
            emit target->activated(target->currentIndex());
        }
        Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)->setText(QStringLiteral("Moved"));
        dialog.OnOK();
        ASSERT_EQ(dialog.result(), IDOK);
        const CalendarDataItem* item = GetCalendarEventStore().FindEvent(id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->targetType, c.storedType);
        EXPECT_EQ(item->target, c.storedTarget);
        const cal::CalEventPtr stored = CreateEventFromXml(item->document, nullptr, nullptr);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->subject, "Moved");
        EXPECT_EQ(static_cast<CalendarEvent&>(*stored).targetType, c.storedType);
    }
    GetSettings().SetAt("CalendarShowOtherEvents", shownOther);
}

// An end before the start (the start moved to a later day and the end left as it was, an end
// time before the start time, an all-day event whose last day is before its first) is not
// stored as an event of no length: the window stays with the dates as typed and says why.
TEST_F(EventDialogStoredTest, AnEndBeforeTheStartIsRefusedAndTold)
{
    const struct
    {
        const char* name;
        QDate startDate;
        QTime endTime;
        QDate endDate;
        bool allDay;
    } cases[] = {
        {"the start moved two days later", QDate(2027, 3, 5), QTime(10, 0), QDate(2027, 3, 3),
         false},
        {"an end time before the start time", QDate(2027, 3, 3), QTime(8, 0), QDate(2027, 3, 3),
         false},
        {"an all-day event ending the day before", QDate(2027, 3, 3), QTime(10, 0),
         QDate(2027, 3, 2), true},
    };
    auto shown = Stored(7, cal::MakeTime(2027, 3, 3, 9), cal::MakeTime(2027, 3, 3, 10));
    const std::string stored = GetCalendarEventStore().FindEvent(7)->document;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        Item<QCheckBox>(dialog, CEventPropertiesDlg::kAllDay)->setChecked(c.allDay);
        auto* startDate = Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kStartDate);
        auto* endDate = Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kEndDate);
        startDate->SetDate(c.startDate);
        endDate->SetDate(c.endDate);
        Item<QTimeEdit>(dialog, CEventPropertiesDlg::kEndTime)->setTime(c.endTime);
        dialog.OnOK();
        EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(61691)});
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), IDOK);
        EXPECT_EQ(startDate->GetDate(), c.startDate);
        EXPECT_EQ(endDate->GetDate(), c.endDate);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(GetCalendarEventStore().FindEvent(7)->document, stored);
        EXPECT_EQ(Provider().GetEvent(7)->startTime, cal::MakeTime(2027, 3, 3, 9));
    }
    // Once the end is set after the start, OK stores it.
    CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kStartDate)->SetDate(QDate(2027, 3, 5));
    Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kEndDate)->SetDate(QDate(2027, 3, 5));
    boxes.texts.clear();
    dialog.OnOK();
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(Provider().GetEvent(7)->startTime, cal::MakeTime(2027, 3, 5, 9));
    EXPECT_EQ(Provider().GetEvent(7)->endTime, cal::MakeTime(2027, 3, 5, 10));
}

// An all-day event shows its last day: a start moved past it, or a last day set before the
// first, would end the event at the midnight it starts and store it with no length. Both are
// refused as an end before the start, while a start moved onto its last day is stored.
TEST_F(EventDialogStoredTest, AnAllDayEventWhoseLastDayComesBeforeItsFirstIsRefused)
{
    const struct
    {
        const char* name;
        QDate startDate;
        QDate endDate; // shown last day; invalid: left as shown
        bool refused;
    } cases[] = {
        {"the start moved to the day after the last day", QDate(2027, 3, 5), QDate(), true},
        {"the last day set to the day before the first", QDate(2027, 3, 3), QDate(2027, 3, 2),
         true},
        {"the start moved onto the last day", QDate(2027, 3, 4), QDate(), false},
    };
    std::uint32_t id = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        CalendarEvent event(nullptr);
        event.eventId = id;
        event.subject = "Stock count";
        // 3 and 4 March: the end is the midnight after the last day.
        event.startTime = cal::MakeTime(2027, 3, 3);
        event.endTime = cal::MakeTime(2027, 3, 5);
        event.allDay = true;
        event.SetOwner("c1");
        event.SetTarget("c1");
        GetCalendarEventStore().SetEvent(id, MakeDataItem(event), false, true);
        const std::string stored = GetCalendarEventStore().FindEvent(id)->document;
        const cal::CalEventPtr shown = Provider().GetEvent(id);
        ASSERT_NE(shown, nullptr);
        boxes.texts.clear();
        CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        auto* startDate = Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kStartDate);
        auto* endDate = Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kEndDate);
        ASSERT_EQ(endDate->GetDate(), QDate(2027, 3, 4));
        startDate->SetDate(c.startDate);
        if (c.endDate.isValid())
            endDate->SetDate(c.endDate);
        dialog.OnOK();
        ASSERT_TRUE(Settle());
        const CalendarDataItem* item = GetCalendarEventStore().FindEvent(id);
        ASSERT_NE(item, nullptr);
        if (c.refused) {
            EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(61691)});
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_NE(dialog.result(), IDOK);
            EXPECT_EQ(startDate->GetDate(), c.startDate);
            EXPECT_EQ(item->document, stored);
            continue;
        }
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(dialog.result(), IDOK);
        const cal::CalEventPtr saved = CreateEventFromXml(item->document, nullptr, nullptr);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->startTime, cal::MakeTime(2027, 3, 4));
        EXPECT_EQ(saved->endTime, cal::MakeTime(2027, 3, 5));
        EXPECT_TRUE(saved->allDay);
    }
}

// The window shows minutes only, and an all-day event's end as its last day: a colleague's
// event stored to the second, or all-day with an end not at midnight, keeps its times when
// the operator changes something else, and takes the shown start or end once it is changed
// while the other, left alone, stays as it came (the start names the event's reminder).
TEST_F(EventDialogStoredTest, DatesTheOperatorLeftAloneAreStoredAsTheyCame)
{
    enum class Touch { Nothing, AllDayOffAndOn, StartTime, EndTime, StartDate, AllDayEndDate };
    const struct
    {
        const char* name;
        cal::CalTime start;
        cal::CalTime end;
        bool allDay;
        Touch touch;
        cal::CalTime storedStart;
        cal::CalTime storedEnd;
    } cases[] = {
        {"seconds", cal::MakeTime(2027, 3, 3, 9) + 30, cal::MakeTime(2027, 3, 3, 10) + 45, false,
         Touch::Nothing, cal::MakeTime(2027, 3, 3, 9) + 30, cal::MakeTime(2027, 3, 3, 10) + 45},
        {"all day, ending in the afternoon", cal::MakeTime(2027, 3, 3),
         cal::MakeTime(2027, 3, 4, 17), true, Touch::Nothing, cal::MakeTime(2027, 3, 3),
         cal::MakeTime(2027, 3, 4, 17)},
        {"all day turned off and on again", cal::MakeTime(2027, 3, 3) + 59,
         cal::MakeTime(2027, 3, 5), true, Touch::AllDayOffAndOn, cal::MakeTime(2027, 3, 3) + 59,
         cal::MakeTime(2027, 3, 5)},
        {"the start time changed", cal::MakeTime(2027, 3, 3, 9) + 30,
         cal::MakeTime(2027, 3, 3, 10) + 45, false, Touch::StartTime,
         cal::MakeTime(2027, 3, 3, 8, 15), cal::MakeTime(2027, 3, 3, 10) + 45},
        {"the end time changed", cal::MakeTime(2027, 3, 3, 9) + 30,
         cal::MakeTime(2027, 3, 3, 10) + 45, false, Touch::EndTime,
         cal::MakeTime(2027, 3, 3, 9) + 30, cal::MakeTime(2027, 3, 3, 11, 20)},
        {"the start date changed", cal::MakeTime(2027, 3, 3, 9) + 30,
         cal::MakeTime(2027, 3, 4, 10) + 45, false, Touch::StartDate, cal::MakeTime(2027, 3, 2, 9),
         cal::MakeTime(2027, 3, 4, 10) + 45},
        {"all day, the end date changed", cal::MakeTime(2027, 3, 3) + 59, cal::MakeTime(2027, 3, 5),
         true, Touch::AllDayEndDate, cal::MakeTime(2027, 3, 3) + 59, cal::MakeTime(2027, 3, 7)},
    };
    std::uint32_t id = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalendarEvent event(nullptr);
        event.eventId = ++id;
        event.subject = "Stock count";
        event.startTime = c.start;
        event.endTime = c.end;
        event.allDay = c.allDay;
        event.SetOwner("c2");
        event.SetTarget("c1");
        GetCalendarEventStore().SetEvent(id, MakeDataItem(event), false, true);
        const cal::CalEventPtr shown = Provider().GetEvent(id);
        ASSERT_NE(shown, nullptr);
        CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)->setText(QStringLiteral("Typed"));
        if (c.touch == Touch::AllDayOffAndOn) {
            Item<QCheckBox>(dialog, CEventPropertiesDlg::kAllDay)->click();
            Item<QCheckBox>(dialog, CEventPropertiesDlg::kAllDay)->click();
        } else if (c.touch == Touch::StartTime) {
            Item<QTimeEdit>(dialog, CEventPropertiesDlg::kStartTime)->setTime(QTime(8, 15));
        } else if (c.touch == Touch::EndTime) {
            Item<QTimeEdit>(dialog, CEventPropertiesDlg::kEndTime)->setTime(QTime(11, 20));
        } else if (c.touch == Touch::StartDate) {
            Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kStartDate)
                ->SetDate(QDate(2027, 3, 2));
        } else if (c.touch == Touch::AllDayEndDate) {
            Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kEndDate)
                ->SetDate(QDate(2027, 3, 6));
        }
        boxes.texts.clear();
        dialog.OnOK();
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(dialog.result(), IDOK);
        ASSERT_TRUE(Settle());
        const CalendarDataItem* item = GetCalendarEventStore().FindEvent(id);
        ASSERT_NE(item, nullptr);
        const cal::CalEventPtr stored = CreateEventFromXml(item->document, nullptr, nullptr);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->subject, "Typed");
        EXPECT_EQ(stored->startTime, c.storedStart);
        EXPECT_EQ(stored->endTime, c.storedEnd);
        EXPECT_EQ(stored->allDay, c.allDay);
    }
}

TEST_F(EventDialogTest, TargetsFollowTheRights)
{
    struct Case
    {
        const char* name;
        const char* owner; // whose calendar
        std::vector<const char*> rights;
        bool userKind;
        bool kindEnabled;
        bool userTargetEnabled;
    };
    const Case cases[] = {
        {"own calendar, no rights", "c1", {}, true, false, false},
        {"Bob's calendar, no rights", "c2", {}, false, false, false},
        {"Bob's calendar, other users", "c2", {kOtherUsers}, true, false, true},
        {"own calendar, my groups", "c1", {kMyGroups}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grant(c.rights);
        page.SetOwner(c.owner);
        CEventPropertiesDlg dialog(page.GetView(), true, &page);
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        auto* kind = Item<QComboBox>(dialog, CEventPropertiesDlg::kTargetKind);
        auto* target = Item<QComboBox>(dialog, CEventPropertiesDlg::kTarget);
        EXPECT_EQ(kind->findText(QStringLiteral("User")) >= 0, c.userKind);
        EXPECT_EQ(kind->isEnabled(), c.kindEnabled);
        if (c.userKind) {
            // A new event is for the calendar's owner.
            EXPECT_EQ(kind->currentText(), QStringLiteral("User"));
            EXPECT_EQ(target->currentData().toString().toStdString(), c.owner);
            EXPECT_EQ(target->isEnabled(), c.userTargetEnabled);
        }
    }
}

TEST_F(EventDialogTest, GroupKindsOfferTheContactsValuesAndAllUsersSavesNoTarget)
{
    Grant({kMyGroups, kOtherGroups});
    CEventPropertiesDlg dialog(page.GetView(), true, &page);
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    auto* kind = Item<QComboBox>(dialog, CEventPropertiesDlg::kTargetKind);
    auto* target = Item<QComboBox>(dialog, CEventPropertiesDlg::kTarget);
    kind->setCurrentIndex(kind->findText(QStringLiteral("Group")));
    dialog.OnAssignToChanged();
    EXPECT_EQ(target->count(), 2);                             // Dev, Sales
    EXPECT_EQ(target->currentText(), QStringLiteral("Sales")); // the owner's
    EXPECT_TRUE(target->isEnabled());
    kind->setCurrentIndex(kind->findText(QStringLiteral("Department")));
    dialog.OnAssignToChanged();
    EXPECT_EQ(target->currentText(), QStringLiteral("Support"));

    kind->setCurrentIndex(kind->findText(QStringLiteral("All users")));
    dialog.OnAssignToChanged();
    EXPECT_FALSE(target->isEnabled());
    dialog.OnOK();
    auto* saved = dynamic_cast<CalendarEvent*>(dialog.GetEvent().get());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->targetType, TargetAllUsers);
    EXPECT_EQ(saved->GetTarget(), "");
    EXPECT_EQ(saved->GetModifiedBy(), "c1");
}

TEST_F(EventDialogStoredTest, AnOccurrenceAsksOccurrenceOrSeries)
{
    auto master = Stored(9, cal::MakeTime(2027, 3, 1, 9), cal::MakeTime(2027, 3, 1, 10));
    const cal::CalEventPtr occurrence = StoreDailySeries(9, master);
    ASSERT_NE(occurrence, nullptr);

    // Cancel: the window is not shown.
    answer = 0;
    {
        CEventPropertiesDlg dialog(page.GetView(), false, &page, occurrence->Clone());
        EXPECT_FALSE(dialog.OnCreate());
    }
    // The occurrence: its dates are shown; OK cuts an exception from the series.
    answer = 1;
    {
        CEventPropertiesDlg dialog(page.GetView(), false, &page, occurrence->Clone());
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        EXPECT_TRUE(dialog.ShowsDates());
        Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)->setText(QStringLiteral("Moved"));
        Item<QTimeEdit>(dialog, CEventPropertiesDlg::kStartTime)->setTime(QTime(11, 0));
        Item<QTimeEdit>(dialog, CEventPropertiesDlg::kEndTime)->setTime(QTime(12, 0));
        dialog.OnOK();
        const auto stored = Provider().GetEvent(9);
        ASSERT_TRUE(stored->pattern);
        ASSERT_EQ(stored->pattern->exceptions.size(), 1u);
        const auto& exception = *stored->pattern->exceptions[0];
        EXPECT_EQ(exception.subject, "Moved");
        EXPECT_EQ(exception.startTime, cal::MakeTime(2027, 3, 2, 11));
        EXPECT_EQ(exception.exceptionStartOrig, cal::MakeTime(2027, 3, 2, 9));
        EXPECT_EQ(stored->subject, "Stock count"); // the series keeps its own
    }
    // The series: no dates; the master is edited.
    answer = 2;
    {
        const auto again =
            Provider().RetrieveEvents(cal::MakeTime(2027, 3, 3), cal::MakeTime(2027, 3, 4));
        ASSERT_EQ(again.size(), 1u);
        CEventPropertiesDlg dialog(page.GetView(), false, &page, again[0].event->Clone());
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        EXPECT_FALSE(dialog.ShowsDates());
        EXPECT_FALSE(Item<QWidget>(dialog, CEventPropertiesDlg::kStartDate)->isVisibleTo(&dialog));
        Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)->setText(QStringLiteral("Daily"));
        dialog.OnOK();
        EXPECT_EQ(Provider().GetEvent(9)->subject, "Daily");
        EXPECT_EQ(Provider().GetEvent(9)->startTime, cal::MakeTime(2027, 3, 1, 9));
    }
    EXPECT_EQ(questions, 3);
}

// A colleague deletes the event (or its whole series) while the operator edits it: OK keeps
// the window with what was typed and says why nothing was saved.
TEST_F(EventDialogTest, OkOnAnEventDeletedMeanwhileKeepsTheWindowAndSaysSo)
{
    const struct
    {
        const char* name;
        bool occurrence;
    } cases[] = {{"a single event", false}, {"an occurrence of a series", true}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        boxes.texts.clear();
        auto shown = Stored(7, cal::MakeTime(2027, 3, 1, 9), cal::MakeTime(2027, 3, 1, 10));
        cal::CalEventPtr edited = shown->Clone();
        if (each.occurrence) {
            const cal::CalEventPtr occurrence = StoreDailySeries(7, shown);
            ASSERT_NE(occurrence, nullptr);
            edited = occurrence->Clone();
        }
        CEventPropertiesDlg dialog(page.GetView(), false, &page, edited);
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)
            ->setText(QStringLiteral("Count the back room too"));
        // The server's notice of the colleague's deletion.
        OnCalendarNoticeDelete(7);
        ASSERT_EQ(Provider().GetEvent(7), nullptr);

        dialog.OnOK();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)->text(),
                  QStringLiteral("Count the back room too"));
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find("could not be saved"), std::string::npos);
        EXPECT_EQ(Provider().GetEvent(7), nullptr);
    }
}

// With the link down nothing the window holds can be stored: OK keeps the window with what
// was typed, says why, and the calendar shows nothing that is not stored.
TEST_F(EventDialogTest, OkWithTheLinkDownKeepsTheWindowAndSaysSo)
{
    enum class Kind { kNew, kSingle, kOccurrence };
    const struct
    {
        const char* name;
        Kind kind;
    } cases[] = {{"a new event", Kind::kNew},
                 {"a single event", Kind::kSingle},
                 {"an occurrence of a series", Kind::kOccurrence}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        GetSessionContext().sessionReady = true;
        boxes.texts.clear();
        auto shown = Stored(7, cal::MakeTime(2027, 3, 1, 9), cal::MakeTime(2027, 3, 1, 10));
        std::unique_ptr<CEventPropertiesDlg> dialog;
        if (each.kind == Kind::kNew) {
            dialog = std::make_unique<CEventPropertiesDlg>(page.GetView(), true, &page);
        } else {
            cal::CalEventPtr edited = shown->Clone();
            if (each.kind == Kind::kOccurrence) {
                const cal::CalEventPtr occurrence = StoreDailySeries(7, shown);
                ASSERT_NE(occurrence, nullptr);
                edited = occurrence->Clone();
            }
            dialog = std::make_unique<CEventPropertiesDlg>(page.GetView(), false, &page, edited);
        }
        ASSERT_TRUE(dialog->OnCreate());
        dialog->show();
        Item<QLineEdit>(*dialog, CEventPropertiesDlg::kSubject)
            ->setText(QStringLiteral("Count the back room too"));
        const std::size_t events = Provider().GetEventCount();
        const std::string stored = GetCalendarEventStore().FindEvent(7)->document;

        GetSessionContext().sessionReady = false; // the link dropped
        dialog->OnOK();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_NE(dialog->result(), IDOK);
        EXPECT_EQ(Item<QLineEdit>(*dialog, CEventPropertiesDlg::kSubject)->text(),
                  QStringLiteral("Count the back room too"));
        EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(61636)});
        EXPECT_EQ(Provider().GetEventCount(), events);
        EXPECT_EQ(Provider().GetEvent(7)->subject, "Stock count");
        for (const auto& occurrence :
             Provider().RetrieveEvents(cal::MakeTime(2027, 3, 1), cal::MakeTime(2027, 3, 9)))
            EXPECT_EQ(occurrence.event->subject, "Stock count");
        EXPECT_EQ(GetCalendarEventStore().FindEvent(7)->document, stored);
    }
}

// The link broke after the window's check (the session still counts as ready): what OK sends
// goes nowhere. Nothing is stored, the calendar shows the event as stored, and the window
// stays with what was typed; the operator is told once why.
TEST_F(EventDialogStoredTest, OkWhoseChangesCannotBeSentKeepsTheWindowAndSaysSo)
{
    auto single = Stored(7, cal::MakeTime(2027, 3, 3, 9), cal::MakeTime(2027, 3, 3, 10));
    auto master = Stored(9, cal::MakeTime(2027, 3, 1, 9), cal::MakeTime(2027, 3, 1, 10));
    const cal::CalEventPtr occurrence = StoreDailySeries(9, master);
    ASSERT_NE(occurrence, nullptr);
    ASSERT_NO_FATAL_FAILURE(BreakLink(true));
    answer = 1; // the occurrence alone
    const struct
    {
        const char* name;
        std::uint32_t id;
        cal::CalEventPtr edited;
    } cases[] = {{"a single event", 7, single->Clone()},
                 {"an occurrence of a series", 9, occurrence->Clone()}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        boxes.texts.clear();
        const std::string stored = GetCalendarEventStore().FindEvent(each.id)->document;
        CEventPropertiesDlg dialog(page.GetView(), false, &page, each.edited);
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)
            ->setText(QStringLiteral("Count the back room too"));
        dialog.OnOK();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), IDOK);
        EXPECT_EQ(Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)->text(),
                  QStringLiteral("Count the back room too"));
        EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(61641)});
        EXPECT_EQ(GetCalendarEventStore().FindEvent(each.id)->document, stored);
        for (const auto& shown :
             Provider().RetrieveEvents(cal::MakeTime(2027, 3, 1), cal::MakeTime(2027, 3, 9)))
            EXPECT_EQ(shown.event->subject, "Stock count");
    }
}

// The link broke after the window's check: a new event cannot be sent. Each OK sends the
// window's event anew and, not sent, leaves the calendar as it was, tells the operator and
// keeps the window with what was typed.
TEST_F(EventDialogStoredTest, ANewEventThatCannotBeSentKeepsTheWindowForOkAgain)
{
    page.GetView()->SetSelection(
        {cal::MakeTime(2027, 3, 2, 9), cal::MakeTime(2027, 3, 2, 10), false});
    CEventPropertiesDlg dialog(page.GetView(), true, &page);
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)
        ->setText(QStringLiteral("Count the back room too"));
    const std::size_t events = Provider().GetEventCount();
    ASSERT_NO_FATAL_FAILURE(BreakLink(true));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        boxes.texts.clear();
        dialog.OnOK();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), IDOK);
        EXPECT_EQ(Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)->text(),
                  QStringLiteral("Count the back room too"));
        EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(61348)});
        EXPECT_EQ(Provider().GetEventCount(), events);
        EXPECT_EQ(GetCalendarEventStore().GetEventCount(), 0u);
    }
}

// The operator opens an event just added, before the server has given its id; the id arrives
// while the window is open. OK stores the change under the server's id: the event was not
// deleted, and nothing is lost or left twice.
TEST_F(EventDialogStoredTest, OkAfterTheServersIdArrivedStoresTheChangeUnderIt)
{
    auto added = Provider().CreateNewEvent(0);
    const std::uint32_t temporaryId = added->eventId;
    added->subject = "Stock count";
    added->startTime = cal::MakeTime(2027, 3, 2, 9);
    added->endTime = cal::MakeTime(2027, 3, 2, 10);
    ASSERT_TRUE(Provider().AddEvent(added));
    CEventPropertiesDlg dialog(page.GetView(), false, &page,
                               Provider().GetEvent(temporaryId)->Clone());
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(WaitUntil([&] { return Provider().GetEvent(temporaryId) == nullptr; }));
    ASSERT_EQ(m_calendar.GetCreatedIds().size(), 1u);
    const std::string id = m_calendar.GetCreatedIds()[0];

    Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)
        ->setText(QStringLiteral("Count the back room too"));
    dialog.OnOK();
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    EXPECT_EQ(dialog.result(), IDOK);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(m_calendar.Find(id));
    EXPECT_NE(m_calendar.Find(id)->document.find("Count the back room too"), std::string::npos);
    EXPECT_EQ(m_calendar.GetEvents().size(), 1u);
    EXPECT_FALSE(GetCalendarEventStore().HasEvent(temporaryId));
    EXPECT_EQ(GetCalendarEventStore().GetEventCount(), 1u);
    ASSERT_EQ(Provider().GetEventCount(), 1u);
    EXPECT_EQ(Provider().GetAllEvents()[0]->subject, "Count the back room too");
    EXPECT_EQ(std::to_string(Provider().GetAllEvents()[0]->eventId), id);
}

// The page shows its owner anew while the event window is open (the own calendar once the
// operator signed in again): the calendar the window's event was taken from is gone. OK
// stores what was typed in the calendar shown now.
TEST_F(EventDialogStoredTest, OkAfterThePageShowedItsOwnerAnewStoresTheEvent)
{
    auto master = Stored(9, cal::MakeTime(2027, 3, 1, 9), cal::MakeTime(2027, 3, 1, 10));
    const cal::CalEventPtr occurrence = StoreDailySeries(9, master);
    ASSERT_NE(occurrence, nullptr);
    struct Case
    {
        const char* name;
        bool add;
        cal::CalEventPtr event;
        QString subject;
    };
    const Case cases[] = {
        {"a new event", true, nullptr, QStringLiteral("Count the back room too")},
        {"an occurrence of a series", false, occurrence->Clone(), QStringLiteral("Moved")},
    };
    page.GetView()->SetSelection(
        {cal::MakeTime(2027, 3, 4, 9), cal::MakeTime(2027, 3, 4, 10), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEventPropertiesDlg dialog(page.GetView(), c.add, &page, c.event);
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)->setText(c.subject);
        ASSERT_TRUE(page.SetOwner("c1"));
        ASSERT_TRUE(Settle());
        platform::PumpMessages();

        dialog.OnOK();
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
        ASSERT_TRUE(Settle());
        // Sent and stored: the store keeps a change only once it went to the server.
        const std::string typed = c.subject.toStdString();
        const std::vector<CalendarDataItem> stored = GetCalendarEventStore().GetVisibleEvents("c1");
        EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                                [&](const CalendarDataItem& item) {
                                    return item.document.find(typed) != std::string::npos;
                                }),
                  1);
    }
}

TEST_F(EventDialogTest, RecurrenceMakesANewEventASeries)
{
    CEventRecurrenceDlg* seen = nullptr;
    bool removeEnabled = true;
    CEventPropertiesDlg::RecurrenceRunner() = [&](CEventRecurrenceDlg& recurrence) {
        seen = &recurrence;
        recurrence.show();
        removeEnabled = recurrence.GetDlgItem(CEventRecurrenceDlg::kRemoveRecurrence)->isEnabled();
        qobject_cast<QRadioButton*>(recurrence.GetDlgItem(CEventRecurrenceDlg::kWeekly))->click();
        recurrence.OnOK();
        return recurrence.result();
    };
    page.GetView()->SetSelection(
        {cal::MakeTime(2027, 3, 1, 9), cal::MakeTime(2027, 3, 1, 10, 30), false});
    CEventPropertiesDlg dialog(page.GetView(), true, &page);
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    dialog.OnRecurrence();
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(removeEnabled);
    EXPECT_FALSE(dialog.ShowsDates());
    const auto& event = *dialog.GetEvent();
    EXPECT_EQ(event.recurrenceState, cal::kRecurrenceMaster);
    ASSERT_TRUE(event.pattern);
    EXPECT_EQ(event.pattern->durationMinutes, 90);
    EXPECT_EQ(event.pattern->type, cal::kWeekly);
    EXPECT_EQ(event.pattern->data2, 2); // the Monday it starts on
    // Not signed in here, its creation cannot be sent: the calendar drops it again and the
    // window stays. The series expands over the weeks shown in a provider of its own.
    dialog.OnOK();
    EXPECT_NE(dialog.result(), IDOK);
    cal::MemoryDataProvider shown;
    ASSERT_TRUE(shown.AddEvent(event.Clone()));
    EXPECT_EQ(shown.RetrieveEvents(cal::MakeTime(2027, 3, 1), cal::MakeTime(2027, 3, 29)).size(),
              4u);
    EXPECT_EQ(Provider().GetEventCount(), 0u);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

// ---- the recurrence window --------------------------------------------------------------

cal::CalEventPtr Master(int startMinutes, int duration)
{
    auto master = std::make_shared<CalendarEvent>(nullptr);
    master->eventId = 3;
    master->recurrenceState = cal::kRecurrenceMaster;
    master->pattern = std::make_shared<cal::RecurrencePattern>();
    master->pattern->startTime = startMinutes * 60;
    master->pattern->durationMinutes = duration;
    master->pattern->patternStartDate = cal::MakeTime(2027, 3, 1);
    return master;
}

// What the calendar's windows refuse or ask is said in the operator's language.
TEST_F(EventDialogStoredTest, RefusalsAndQuestionsComeInTheLoadedLanguage)
{
    struct Language final : LanguageTexts
    {
        std::optional<std::string> FindText(std::uint32_t id) const override
        {
            if (id == 61632 || id == 61731 || id == 61734)
                return "Kalender " + std::to_string(id);
            return std::nullopt;
        }
    };
    struct Case
    {
        const char* name;
        std::uint32_t textId;
        std::function<void()> act;
    };
    const auto recurrence = [](bool withException, const char* duration) {
        auto master = Master(9 * 60, 60);
        if (withException) {
            auto exception = std::make_shared<CalendarEvent>(nullptr);
            exception->exceptionStartOrig = cal::MakeTime(2027, 3, 2, 9);
            master->pattern->SetException(exception);
        }
        CEventRecurrenceDlg dialog(nullptr, master);
        dialog.show();
        if (duration)
            Item<QComboBox>(dialog, CEventRecurrenceDlg::kDuration)
                ->setEditText(QString::fromLatin1(duration));
        dialog.OnOK();
    };
    const Case cases[] = {
        {"ReminderWithoutANumber", 61731,
         [this] {
             auto shown = Stored(7, cal::MakeTime(2027, 3, 3, 9), cal::MakeTime(2027, 3, 3, 10));
             CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
             ASSERT_TRUE(dialog.OnCreate());
             dialog.show();
             Item<QCheckBox>(dialog, CEventPropertiesDlg::kReminderOn)->setChecked(true);
             Item<QComboBox>(dialog, CEventPropertiesDlg::kReminder)
                 ->setEditText(QStringLiteral("abc"));
             dialog.OnOK();
         }},
        {"DurationThatDoesNotRead", 61632, [&] { recurrence(false, "long"); }},
        {"ExceptionsToBeLost", 61734, [&] { recurrence(true, nullptr); }},
    };
    SetLanguageTexts(std::make_shared<Language>());
    boxes.answer = IDCANCEL;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        c.act();
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Kalender " + std::to_string(c.textId)});
    }
    SetLanguageTexts(nullptr);
}

// The captions of the event window read in the operator's language.
TEST_F(EventDialogStoredTest, CaptionsComeInTheLoadedLanguage)
{
    test::ExpectCaptionsFollowTheLanguage(
        [this] {
            auto shown = Stored(7, cal::MakeTime(2027, 3, 3, 9), cal::MakeTime(2027, 3, 3, 10));
            CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
            EXPECT_TRUE(dialog.OnCreate());
            dialog.show();
            return test::ShownCaptions(dialog);
        },
        {{61786, "Subject:  "},
         {61787, "Location:  "},
         {61788, "La&bel:", CEventPropertiesDlg::kLabel},
         {61789, "Assign to:"}});
}

class RecurrenceDialogTest : public test::CalendarFixture
{
};

TEST_F(RecurrenceDialogTest, CaptionsComeInTheLoadedLanguage)
{
    test::ExpectCaptionsFollowTheLanguage(
        [] {
            CEventRecurrenceDlg dialog(nullptr, Master(9 * 60, 90));
            dialog.show();
            return test::ShownCaptions(dialog);
        },
        {{61790, "Appointment time"},
         {61791, "S&tart:", CEventRecurrenceDlg::kStart},
         {61792, "E&nd:", CEventRecurrenceDlg::kEnd},
         {61793, "D&uration:", CEventRecurrenceDlg::kDuration},
         {61794, "Recurrence Pattern:"},
         {61795, "Range of recurrence"},
         {61848, "&Start", CEventRecurrenceDlg::kPatternStart},
         {61849, "occurrences"}});
}

TEST_F(RecurrenceDialogTest, TimesAndDurationShowAndFollowEachOther)
{
    CEventRecurrenceDlg dialog(nullptr, Master(9 * 60, 90));
    dialog.show();
    auto* start = Item<QComboBox>(dialog, CEventRecurrenceDlg::kStart);
    auto* end = Item<QComboBox>(dialog, CEventRecurrenceDlg::kEnd);
    auto* duration = Item<QComboBox>(dialog, CEventRecurrenceDlg::kDuration);
    EXPECT_EQ(start->count(), 48);
    EXPECT_EQ(start->currentText(), QStringLiteral("09:00"));
    EXPECT_EQ(start->currentIndex(), 18);
    EXPECT_EQ(end->currentIndex(), 21); // 10:30
    EXPECT_EQ(duration->currentText(), QStringLiteral("90 minutes"));
    EXPECT_EQ(duration->currentIndex(), -1);

    // A typed duration moves the end after its timer.
    duration->setEditText(QStringLiteral("2 h"));
    EXPECT_TRUE(dialog.IsTimerArmed(CEventRecurrenceDlg::kDurationTimer));
    dialog.OnTimer(CEventRecurrenceDlg::kDurationTimer);
    EXPECT_EQ(end->currentText(), QStringLiteral("11:00"));
    EXPECT_FALSE(dialog.IsTimerArmed(CEventRecurrenceDlg::kDurationTimer));

    // An end before the start wraps over midnight.
    duration->setEditText(QStringLiteral("1 hour"));
    dialog.OnTimer(CEventRecurrenceDlg::kDurationTimer);
    end->setEditText(QStringLiteral("08:00"));
    dialog.OnTimer(CEventRecurrenceDlg::kEndTimer);
    EXPECT_EQ(duration->currentText(), QStringLiteral("23 hours"));

    // Unparsable text arms nothing.
    start->setEditText(QStringLiteral("noon"));
    EXPECT_FALSE(dialog.IsTimerArmed(CEventRecurrenceDlg::kStartTimer));
    start->setEditText(QStringLiteral("25:70"));
    EXPECT_TRUE(dialog.IsTimerArmed(CEventRecurrenceDlg::kStartTimer));
    dialog.OnTimer(CEventRecurrenceDlg::kStartTimer);
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), IDOK);
}

TEST_F(RecurrenceDialogTest, TypedStartIsReadModuloTheDay)
{
    auto master = Master(9 * 60, 60);
    CEventRecurrenceDlg dialog(nullptr, master);
    dialog.show();
    Item<QComboBox>(dialog, CEventRecurrenceDlg::kStart)->setEditText(QStringLiteral("25:70"));
    dialog.OnOK();
    EXPECT_EQ(master->pattern->startTime, (1 * 60 + 10) * 60);
    EXPECT_EQ(master->startTime, cal::MakeTime(2027, 3, 1, 1, 10));
}

// A series stored to the second (by another client): OK with its start left as shown keeps
// the seconds, or every occurrence would move and its dismissed reminder come back. A start
// the operator chose is taken as typed.
TEST_F(RecurrenceDialogTest, UntouchedStartKeepsWhatTheWindowCannotShow)
{
    struct Case
    {
        const char* name;
        const char* typed; // null: the start is left as shown
        bool weekly;
        cal::CalTime startTime;
    };
    const Case cases[] = {
        {"left as shown", nullptr, false, 9 * 3600 + 30},
        {"left as shown, the kind changed", nullptr, true, 9 * 3600 + 30},
        {"the shown minute typed again", "09:00", false, 9 * 3600 + 30},
        {"another minute typed", "09:01", false, 9 * 3600 + 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto master = Master(9 * 60, 60);
        master->pattern->startTime += 30;
        CEventRecurrenceDlg dialog(nullptr, master);
        dialog.show();
        if (c.typed)
            Item<QComboBox>(dialog, CEventRecurrenceDlg::kStart)
                ->setEditText(QString::fromLatin1(c.typed));
        if (c.weekly)
            qobject_cast<QRadioButton*>(dialog.GetDlgItem(CEventRecurrenceDlg::kWeekly))->click();
        dialog.OnOK();
        ASSERT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(master->pattern->startTime, c.startTime);
        EXPECT_EQ(master->startTime, cal::MakeTime(2027, 3, 1) + c.startTime);
        EXPECT_EQ(master->endTime, master->startTime + 60 * 60);
    }
}

TEST_F(RecurrenceDialogTest, KindsStoreTheirTypeAndValues)
{
    struct Case
    {
        const char* name;
        std::function<void(Dialog&)> choose;
        int type, v1, v2, v3;
    };
    auto radio = [](Dialog& d, int id) { qobject_cast<QRadioButton*>(d.GetDlgItem(id))->click(); };
    auto check = [](Dialog& d, int id, bool on) {
        qobject_cast<QCheckBox*>(d.GetDlgItem(id))->setChecked(on);
    };
    auto text = [](Dialog& d, int id, const char* value) {
        qobject_cast<QLineEdit*>(d.GetDlgItem(id))->setText(QString::fromLatin1(value));
    };
    auto pick = [](Dialog& d, int id, const char* value) {
        auto* combo = qobject_cast<QComboBox*>(d.GetDlgItem(id));
        combo->setCurrentIndex(combo->findText(QString::fromLatin1(value)));
    };
    const Case cases[] = {
        {"every 3 days", [&](Dialog& d) { text(d, CEventRecurrenceDlg::kDailyInterval, "3"); },
         cal::kDaily, 0, 3, 0},
        {"every work day", [&](Dialog& d) { radio(d, CEventRecurrenceDlg::kDailyWorkDay); },
         cal::kDaily, 1, 1, 0},
        {"Monday and Friday",
         [&](Dialog& d) {
             radio(d, CEventRecurrenceDlg::kWeekly);
             check(d, CEventRecurrenceDlg::kMonday + 4, true);
         },
         cal::kWeekly, 1, 34, 0},
        {"Sunday alone, every 2 weeks",
         [&](Dialog& d) {
             radio(d, CEventRecurrenceDlg::kWeekly);
             check(d, CEventRecurrenceDlg::kMonday, false);
             check(d, CEventRecurrenceDlg::kMonday + 6, true);
             text(d, CEventRecurrenceDlg::kWeeklyInterval, "2");
         },
         cal::kWeekly, 2, 1, 0},
        {"the 15th every 3 months",
         [&](Dialog& d) {
             radio(d, CEventRecurrenceDlg::kMonthly);
             text(d, CEventRecurrenceDlg::kMonthlyDayOfMonth, "15");
             text(d, CEventRecurrenceDlg::kMonthlyInterval, "3");
         },
         cal::kMonthly, 3, 15, 0},
        {"last Friday every 2 months",
         [&](Dialog& d) {
             radio(d, CEventRecurrenceDlg::kMonthly);
             radio(d, CEventRecurrenceDlg::kMonthlyThe);
             pick(d, CEventRecurrenceDlg::kMonthlyWeek, "Last");
             pick(d, CEventRecurrenceDlg::kMonthlyWeekday, "Friday");
             text(d, CEventRecurrenceDlg::kMonthlyWeekdayInterval, "2");
         },
         cal::kMonthlyWeekday, 2, 5, 32},
        {"24 December",
         [&](Dialog& d) {
             radio(d, CEventRecurrenceDlg::kYearly);
             pick(d, CEventRecurrenceDlg::kYearlyMonth, "December");
             text(d, CEventRecurrenceDlg::kYearlyDay, "24");
         },
         cal::kYearly, 12, 24, 0},
        {"first Monday of March",
         [&](Dialog& d) {
             radio(d, CEventRecurrenceDlg::kYearly);
             radio(d, CEventRecurrenceDlg::kYearlyThe);
             pick(d, CEventRecurrenceDlg::kYearlyWeek, "First");
             pick(d, CEventRecurrenceDlg::kYearlyWeekday, "Monday");
             pick(d, CEventRecurrenceDlg::kYearlyWeekdayMonth, "March");
         },
         cal::kYearlyWeekday, 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto master = Master(9 * 60, 60);
        CEventRecurrenceDlg dialog(nullptr, master);
        dialog.show();
        c.choose(dialog);
        dialog.OnOK();
        ASSERT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(master->pattern->type, c.type);
        EXPECT_EQ(master->pattern->data1, c.v1);
        EXPECT_EQ(master->pattern->data2, c.v2);
        EXPECT_EQ(master->pattern->data3, c.v3);

        // Opened again, the window shows what was stored.
        CEventRecurrenceDlg again(nullptr, master);
        again.show();
        again.OnOK();
        EXPECT_EQ(master->pattern->type, c.type);
        EXPECT_EQ(master->pattern->data1, c.v1);
        EXPECT_EQ(master->pattern->data2, c.v2);
        EXPECT_EQ(master->pattern->data3, c.v3);
    }
}

TEST_F(RecurrenceDialogTest, CountsOutOfRangeAndBadTimesAreRefusedAndNothingChanges)
{
    struct Case
    {
        const char* name;
        int kind;
        int field;
        const char* value;
        const char* highest; // the largest value the box names
    };
    const Case cases[] = {
        {"daily interval 0", CEventRecurrenceDlg::kDaily, CEventRecurrenceDlg::kDailyInterval, "0",
         "999"},
        {"weekly interval 1000", CEventRecurrenceDlg::kWeekly, CEventRecurrenceDlg::kWeeklyInterval,
         "1000", "999"},
        {"month day 0", CEventRecurrenceDlg::kMonthly, CEventRecurrenceDlg::kMonthlyDayOfMonth, "0",
         "31"},
        {"month day 32", CEventRecurrenceDlg::kMonthly, CEventRecurrenceDlg::kMonthlyDayOfMonth,
         "32", "31"},
        {"interval of 40 digits", CEventRecurrenceDlg::kDaily, CEventRecurrenceDlg::kDailyInterval,
         "9999999999999999999999999999999999999999", "999"},
        {"negative interval", CEventRecurrenceDlg::kDaily, CEventRecurrenceDlg::kDailyInterval,
         "-1", "999"},
        {"year day 0", CEventRecurrenceDlg::kYearly, CEventRecurrenceDlg::kYearlyDay, "0", "31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto master = Master(9 * 60, 60);
        const auto before = *master->pattern;
        CEventRecurrenceDlg dialog(nullptr, master);
        dialog.show();
        qobject_cast<QRadioButton*>(dialog.GetDlgItem(c.kind))->click();
        Item<QLineEdit>(dialog, c.field)->setText(QString::fromLatin1(c.value));
        boxes.texts.clear();
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), 0);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], FormatResString2(61709, "1", c.highest));
        EXPECT_EQ(master->pattern->type, before.type);
        EXPECT_EQ(master->pattern->data2, before.data2);
    }
    // Zero occurrences would never end the range.
    auto master = Master(9 * 60, 60);
    CEventRecurrenceDlg dialog(nullptr, master);
    dialog.show();
    Item<QRadioButton>(dialog, CEventRecurrenceDlg::kEndAfter)->click();
    Item<QLineEdit>(dialog, CEventRecurrenceDlg::kOccurrences)->setText(QStringLiteral("0"));
    boxes.texts.clear();
    dialog.OnOK();
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(master->pattern->endMethod, cal::kEndNever);

    // A duration or time that does not parse.
    Item<QLineEdit>(dialog, CEventRecurrenceDlg::kOccurrences)->setText(QStringLiteral("5"));
    Item<QComboBox>(dialog, CEventRecurrenceDlg::kDuration)->setEditText(QStringLiteral("long"));
    boxes.texts.clear();
    dialog.OnOK();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Invalid input data");
    EXPECT_EQ(master->pattern->endMethod, cal::kEndNever);
}

// Every weekday box cleared: a weekly series without a day would have no occurrence at all.
TEST_F(RecurrenceDialogTest, AWeekWithoutADayIsRefusedAndNothingChanges)
{
    auto master = Master(9 * 60, 60);
    const auto before = *master->pattern;
    CEventRecurrenceDlg dialog(nullptr, master);
    dialog.show();
    Item<QRadioButton>(dialog, CEventRecurrenceDlg::kWeekly)->click();
    for (int day = 0; day < 7; ++day) {
        auto* box = Item<QCheckBox>(dialog, CEventRecurrenceDlg::kMonday + day);
        if (box->isChecked())
            box->click();
    }
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("at least one day"), std::string::npos);
    EXPECT_EQ(master->pattern->type, before.type);
    EXPECT_EQ(master->pattern->data2, before.data2);

    // One day chosen again: the series is stored.
    Item<QCheckBox>(dialog, CEventRecurrenceDlg::kMonday + 2)->click();
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(master->pattern->type, cal::kWeekly);
    EXPECT_NE(master->pattern->data2, 0);
}

// A series from or to a year the event document cannot hold is refused and told; the first
// and last days it holds are taken.
TEST_F(RecurrenceDialogTest, DatesTheSeriesCannotHoldAreRefusedAndTold)
{
    const struct
    {
        const char* name;
        QDate first;
        QDate endBy; // invalid: no end
        bool taken;
    } cases[] = {
        {"a first day before the year 100", QDate(99, 12, 31), QDate(), false},
        {"an end after the year 65535", QDate(2027, 3, 1), QDate(65536, 1, 1), false},
        {"the first occurrence ends after the last day held", QDate(65535, 12, 31), QDate(), false},
        {"the first and last days held", QDate(100, 1, 1), QDate(65535, 12, 31), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        // 23:00 for two hours: the first occurrence ends on the next day.
        auto master = Master(23 * 60, 120);
        const cal::RecurrencePattern before = *master->pattern;
        CEventRecurrenceDlg dialog(nullptr, master);
        dialog.show();
        Item<CDatePickerCombo>(dialog, CEventRecurrenceDlg::kPatternStart)->SetDate(c.first);
        if (c.endBy.isValid()) {
            Item<QRadioButton>(dialog, CEventRecurrenceDlg::kEndBy)->click();
            Item<CDatePickerCombo>(dialog, CEventRecurrenceDlg::kEndDate)->SetDate(c.endBy);
        }
        dialog.OnOK();
        if (!c.taken) {
            EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(61626)});
            EXPECT_NE(dialog.result(), IDOK);
            EXPECT_EQ(master->pattern->patternStartDate, before.patternStartDate);
            EXPECT_EQ(master->pattern->endMethod, before.endMethod);
            continue;
        }
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(dialog.result(), IDOK);
        // What the window took reads back from the event document as it was taken.
        const cal::CalEventPtr read = CreateEventFromXml(WriteEventXml(*master), nullptr, nullptr);
        ASSERT_NE(read, nullptr);
        ASSERT_NE(read->pattern, nullptr);
        EXPECT_EQ(read->pattern->patternStartDate, FromQDate(c.first));
        EXPECT_EQ(read->pattern->patternEndDate, FromQDate(c.endBy));
        EXPECT_EQ(read->startTime, master->startTime);
        EXPECT_EQ(read->endTime, master->endTime);
    }
}

TEST_F(RecurrenceDialogTest, AnEndBeforeTheStartIsRefused)
{
    auto master = Master(9 * 60, 60);
    CEventRecurrenceDlg dialog(nullptr, master);
    dialog.show();
    Item<QRadioButton>(dialog, CEventRecurrenceDlg::kEndBy)->click();
    Item<CDatePickerCombo>(dialog, CEventRecurrenceDlg::kEndDate)->SetDate(QDate(2027, 2, 28));
    dialog.OnOK();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Invalid input data");
    EXPECT_EQ(master->pattern->endMethod, cal::kEndNever);
    Item<CDatePickerCombo>(dialog, CEventRecurrenceDlg::kEndDate)->SetDate(QDate(2027, 3, 31));
    dialog.OnOK();
    EXPECT_EQ(master->pattern->endMethod, cal::kEndByDate);
    EXPECT_EQ(master->pattern->patternEndDate, cal::MakeTime(2027, 3, 31));
}

// Whatever does not read (a time, a duration, an end date before the start) is refused with
// the calendar's own heading over the box, and the list or picker at fault gets the focus.
TEST_F(RecurrenceDialogTest, WhatDoesNotReadIsRefusedUnderTheCalendarsHeading)
{
    const struct
    {
        const char* name;
        int control;
        const char* text; // typed into the list; none: the end date is set before the start
    } cases[] = {
        {"Start", CEventRecurrenceDlg::kStart, "nine"},
        {"End", CEventRecurrenceDlg::kEnd, "later"},
        {"Duration", CEventRecurrenceDlg::kDuration, "long"},
        {"EndDateBeforeStart", CEventRecurrenceDlg::kEndDate, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto master = Master(9 * 60, 60);
        CEventRecurrenceDlg dialog(nullptr, master);
        dialog.show();
        if (c.text) {
            Item<QComboBox>(dialog, c.control)->setEditText(QString::fromUtf8(c.text));
        } else {
            Item<QRadioButton>(dialog, CEventRecurrenceDlg::kEndBy)->click();
            Item<CDatePickerCombo>(dialog, CEventRecurrenceDlg::kEndDate)
                ->SetDate(QDate(2027, 2, 28));
        }
        boxes.texts.clear();
        boxes.headings.clear();
        dialog.OnOK();
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], "Invalid input data");
        EXPECT_EQ(boxes.headings[0], "Calendar Control");
        QWidget* failing = dialog.GetDlgItem(c.control);
        ASSERT_NE(failing, nullptr);
        QWidget* focused = dialog.focusWidget();
        EXPECT_TRUE(focused == failing || (focused && failing->isAncestorOf(focused)));
        EXPECT_EQ(master->pattern->endMethod, cal::kEndNever);
    }
}

TEST_F(RecurrenceDialogTest, ExceptionsAreLostOnlyAfterTheOperatorAgrees)
{
    auto master = Master(9 * 60, 60);
    auto exception = std::make_shared<CalendarEvent>(nullptr);
    exception->exceptionStartOrig = cal::MakeTime(2027, 3, 2, 9);
    master->pattern->SetException(exception);
    for (const int answer : {IDCANCEL, IDOK}) {
        boxes.answer = answer;
        boxes.texts.clear();
        boxes.buttons.clear();
        CEventRecurrenceDlg dialog(nullptr, master);
        dialog.show();
        dialog.OnOK();
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0],
                  "Any exceptions associated with this recurring appointment will be lost. "
                  "Is this OK?");
        EXPECT_EQ(boxes.buttons[0], MB_OKCANCEL);
        EXPECT_EQ(master->pattern->exceptions.empty(), answer == IDOK);
        EXPECT_EQ(dialog.result(), answer == IDOK ? IDOK : 0);
    }
}

TEST_F(RecurrenceDialogTest, RemoveRecurrenceEndsWithTenAndAPlainEvent)
{
    auto master = Master(9 * 60, 45);
    CEventRecurrenceDlg dialog(nullptr, master);
    dialog.show();
    Item<QPushButton>(dialog, CEventRecurrenceDlg::kRemoveRecurrence)->click();
    EXPECT_EQ(dialog.result(), CEventRecurrenceDlg::kRemoved);
    EXPECT_EQ(master->recurrenceState, cal::kNotRecurring);
    EXPECT_FALSE(master->pattern);
    EXPECT_EQ(master->endTime - master->startTime, 45 * 60);
}

// A series made one event again ("Remove Recurrence") shows its dates; what the operator had
// typed and chosen in the event window before stays there and is what OK stores.
TEST_F(EventDialogStoredTest, RemovingTheRecurrenceKeepsWhatWasTyped)
{
    auto master = Stored(9, cal::MakeTime(2027, 3, 1, 9), cal::MakeTime(2027, 3, 1, 10));
    const cal::CalEventPtr occurrence = StoreDailySeries(9, master);
    ASSERT_NE(occurrence, nullptr);
    answer = 2; // the series
    CEventRecurrenceDlg* seen = nullptr;
    CEventPropertiesDlg::RecurrenceRunner() = [&](CEventRecurrenceDlg& recurrence) {
        seen = &recurrence;
        recurrence.show();
        recurrence.OnRemoveRecurrence();
        return recurrence.result();
    };
    CEventPropertiesDlg dialog(page.GetView(), false, &page, occurrence->Clone());
    ASSERT_TRUE(dialog.OnCreate());
    dialog.show();
    ASSERT_FALSE(dialog.ShowsDates());
    auto* subject = Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject);
    auto* location = Item<QLineEdit>(dialog, CEventPropertiesDlg::kLocation);
    auto* body = qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(CEventPropertiesDlg::kBody));
    ASSERT_NE(body, nullptr);
    subject->setText(QStringLiteral("Count the back room too"));
    location->setText(QStringLiteral("Back room"));
    body->setPlainText(QStringLiteral("line 1\nline 2"));
    Item<QCheckBox>(dialog, CEventPropertiesDlg::kPrivate)->setChecked(true);
    Item<QCheckBox>(dialog, CEventPropertiesDlg::kReminderOn)->setChecked(true);
    Item<QComboBox>(dialog, CEventPropertiesDlg::kReminder)->setEditText(QStringLiteral("2 h"));

    dialog.OnRecurrence();
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(dialog.ShowsDates());
    EXPECT_EQ(Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kStartDate)->GetDate(),
              QDate(2027, 3, 1));
    EXPECT_EQ(Item<QTimeEdit>(dialog, CEventPropertiesDlg::kStartTime)->time(), QTime(9, 0));
    EXPECT_EQ(Item<CDatePickerCombo>(dialog, CEventPropertiesDlg::kEndDate)->GetDate(),
              QDate(2027, 3, 1));
    EXPECT_EQ(Item<QTimeEdit>(dialog, CEventPropertiesDlg::kEndTime)->time(), QTime(10, 0));
    EXPECT_EQ(subject->text(), QStringLiteral("Count the back room too"));
    EXPECT_EQ(location->text(), QStringLiteral("Back room"));
    EXPECT_EQ(body->toPlainText(), QStringLiteral("line 1\nline 2"));
    EXPECT_TRUE(Item<QCheckBox>(dialog, CEventPropertiesDlg::kPrivate)->isChecked());
    EXPECT_TRUE(Item<QCheckBox>(dialog, CEventPropertiesDlg::kReminderOn)->isChecked());
    EXPECT_EQ(Item<QComboBox>(dialog, CEventPropertiesDlg::kReminder)->currentText(),
              QStringLiteral("2 h"));

    dialog.OnOK();
    EXPECT_EQ(dialog.result(), IDOK);
    const CalendarDataItem* item = GetCalendarEventStore().FindEvent(9);
    ASSERT_NE(item, nullptr);
    const cal::CalEventPtr stored = CreateEventFromXml(item->document, nullptr, nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->recurrenceState, cal::kNotRecurring);
    EXPECT_FALSE(stored->pattern);
    EXPECT_EQ(stored->subject, "Count the back room too");
    EXPECT_EQ(stored->location, "Back room");
    EXPECT_EQ(stored->body, "line 1\nline 2");
    EXPECT_TRUE(stored->isPrivate);
    EXPECT_TRUE(stored->isReminder);
    EXPECT_EQ(stored->reminderMinutesBeforeStart, 120);
    EXPECT_EQ(stored->startTime, cal::MakeTime(2027, 3, 1, 9));
    EXPECT_EQ(stored->endTime, cal::MakeTime(2027, 3, 1, 10));
}

// Durations up to the largest count of minutes a series holds (a colleague's series, one typed
// in weeks, an event over millennia): the end shows as the time of day it falls on, and the
// duration never wraps into another one.
TEST_F(EventDialogTest, TheLongestDurationsShowTheirEndAndNeverWrap)
{
    constexpr int kLongest = std::numeric_limits<int>::max(); // 127 minutes past whole days
    {
        SCOPED_TRACE("a stored series");
        CEventRecurrenceDlg dialog(nullptr, Master(10 * 60, kLongest));
        dialog.show();
        EXPECT_EQ(Item<QComboBox>(dialog, CEventRecurrenceDlg::kEnd)->currentText(),
                  QStringLiteral("12:07"));
    }
    {
        SCOPED_TRACE("a typed duration, then a typed start");
        CEventRecurrenceDlg dialog(nullptr, Master(9 * 60, 60));
        dialog.show();
        auto* end = Item<QComboBox>(dialog, CEventRecurrenceDlg::kEnd);
        Item<QComboBox>(dialog, CEventRecurrenceDlg::kDuration)
            ->setEditText(QString::number(kLongest));
        dialog.OnTimer(CEventRecurrenceDlg::kDurationTimer);
        EXPECT_EQ(end->currentText(), QStringLiteral("11:07"));
        Item<QComboBox>(dialog, CEventRecurrenceDlg::kStart)->setEditText(QStringLiteral("10:00"));
        dialog.OnTimer(CEventRecurrenceDlg::kStartTimer);
        EXPECT_EQ(end->currentText(), QStringLiteral("12:07"));
    }
    {
        SCOPED_TRACE("an event of more minutes than a series holds made a series");
        int shownDuration = 0;
        CEventPropertiesDlg::RecurrenceRunner() = [&](CEventRecurrenceDlg& recurrence) {
            recurrence.show();
            shownDuration = recurrence::ParseDuration(
                Item<QComboBox>(recurrence, CEventRecurrenceDlg::kDuration)
                    ->currentText()
                    .toStdString());
            return IDCANCEL;
        };
        page.GetView()->SetSelection(
            {cal::MakeTime(2027, 3, 1, 9), cal::MakeTime(12027, 3, 1, 10), false});
        CEventPropertiesDlg dialog(page.GetView(), true, &page);
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        dialog.OnRecurrence();
        EXPECT_EQ(shownDuration, kLongest);
    }
}

TEST_F(RecurrenceDialogTest, ADateComboShowsItsDateOrMinusOnes)
{
    CDatePickerCombo combo(QDate(2027, 1, 5));
    EXPECT_EQ(combo.currentText(), QStringLiteral("2027.01.05"));
    combo.SetDate(QDate());
    EXPECT_EQ(combo.currentText(), QStringLiteral("-1.-1.-1"));
    EXPECT_EQ(combo.count(), 1);
    // The drop-down is the picker: its choice becomes the date.
    CDatePickerCombo::Runner() = [](CDatePickerCombo&, const QDate&) { return QDate(2027, 2, 9); };
    combo.showPopup();
    EXPECT_EQ(combo.GetDate(), QDate(2027, 2, 9));
    EXPECT_EQ(combo.currentText(), QStringLiteral("2027.02.09"));
    CDatePickerCombo::Runner() = [](CDatePickerCombo&, const QDate&) { return QDate(); };
    combo.showPopup(); // nothing chosen
    EXPECT_EQ(combo.GetDate(), QDate(2027, 2, 9));
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

// The document as a newer program writes it: on the event, its pattern and each exception
// an attribute and a child element this program does not know, holding value.
std::string WithUnknownParts(const std::string& xml, std::string value)
{
    auto document = cal::PropExchange::ForLoading(xml, "Event");
    EXPECT_TRUE(document);
    if (!document)
        return xml;
    auto pattern = document->Section("Pattern");
    auto exceptions = pattern->Items("Exception");
    std::vector<cal::PropExchange*> elements = {document.get(), pattern.get()};
    for (auto& exception : exceptions)
        elements.push_back(exception.get());
    for (cal::PropExchange* element : elements) {
        element->SwitchToStoring();
        element->Text("FutureFlag", value);
        element->Section("FutureNote")->Text("Value", value);
    }
    return document->GetXml();
}

// The unknown parts of a document by where they stand (an exception by the start of the
// occurrence it replaces).
std::map<std::string, std::string> UnknownPartsOf(const std::string& xml)
{
    std::map<std::string, std::string> found;
    auto document = cal::PropExchange::ForLoading(xml, "Event");
    if (!document)
        return found;
    const auto collect = [&found](cal::PropExchange& element, const std::string& where) {
        std::string value;
        element.Text("FutureFlag", value, "(absent)");
        if (value != "(absent)")
            found[where + " FutureFlag"] = value;
        if (element.HasSection("FutureNote")) {
            element.Section("FutureNote")->Text("Value", value);
            found[where + " FutureNote"] = value;
        }
    };
    collect(*document, "Event");
    if (!document->HasSection("Pattern"))
        return found;
    auto pattern = document->Section("Pattern");
    collect(*pattern, "Pattern");
    for (auto& exception : pattern->Items("Exception")) {
        std::string original;
        exception->Text("RException_StartTimeOrig", original);
        collect(*exception, "Exception " + original);
    }
    return found;
}

// A daily series a newer program wrote, with the occurrence of 3 March moved to 14:00; the
// operator changes the occurrence of 2 March, the moved one or the whole series in the event
// window. The colleagues' calendar gets a document that still holds everything this program
// does not know, the values as they came; the exception cut from 2 March has none.
TEST_F(EventDialogStoredTest, WhatANewerProgramWroteOutlivesAnEditInTheWindow)
{
    const struct
    {
        const char* name;
        cal::CalTime shownOn; // the day of the occurrence opened
        int answer;           // 1 the occurrence, 2 the series
    } edits[] = {
        {"Occurrence", cal::MakeTime(2027, 3, 2), 1},
        {"MovedOccurrence", cal::MakeTime(2027, 3, 3), 1},
        {"Series", cal::MakeTime(2027, 3, 2), 2},
    };
    std::uint32_t id = 70;
    for (const auto& edit : edits) {
        for (const test::HostileText& row : test::HostileTexts()) {
            SCOPED_TRACE(std::string(edit.name) + " " + row.name);
            ++id;
            // The link hands on only UTF-8.
            const std::string text = row.validUtf8 ? row.text : platform::MakeValidUtf8(row.text);
            CalendarEvent series(nullptr);
            series.eventId = id;
            series.subject = "Stock count";
            series.startTime = cal::MakeTime(2027, 3, 1, 9);
            series.endTime = cal::MakeTime(2027, 3, 1, 10);
            series.SetOwner("c2");
            series.SetTarget("c1");
            series.recurrenceState = cal::kRecurrenceMaster;
            series.recurrencePatternId = id;
            series.pattern = std::make_shared<cal::RecurrencePattern>();
            series.pattern->patternId = id;
            series.pattern->startTime = 9 * 3600;
            series.pattern->durationMinutes = 60;
            series.pattern->patternStartDate = cal::MakeTime(2027, 3, 1);
            auto moved = std::static_pointer_cast<CalendarEvent>(series.Clone());
            moved->pattern.reset();
            moved->recurrenceState = cal::kRecurrenceException;
            moved->exceptionStartOrig = cal::MakeTime(2027, 3, 3, 9);
            moved->exceptionEndOrig = cal::MakeTime(2027, 3, 3, 10);
            moved->startTime = cal::MakeTime(2027, 3, 3, 14);
            moved->endTime = cal::MakeTime(2027, 3, 3, 15);
            series.pattern->exceptions.push_back(moved);
            CalendarDataItem item = MakeDataItem(series);
            item.document = WithUnknownParts(item.document, text);
            const auto came = UnknownPartsOf(item.document);
            ASSERT_EQ(came.size(), 6u);
            m_calendar.Add({std::to_string(id), "c2", "c2", "0", "c1", item.document});
            GetCalendarEventStore().SetEvent(id, item, false, true);

            cal::CalEventPtr shown;
            for (const cal::Occurrence& o :
                 Provider().RetrieveEvents(edit.shownOn, edit.shownOn + 86400)) {
                if (o.master->eventId == id)
                    shown = o.event;
            }
            ASSERT_NE(shown, nullptr);
            const cal::CalTime original = shown->recurrenceState == cal::kRecurrenceException
                                              ? shown->exceptionStartOrig
                                              : shown->startTime;
            answer = edit.answer;
            CEventPropertiesDlg dialog(page.GetView(), false, &page, shown->Clone());
            ASSERT_TRUE(dialog.OnCreate());
            dialog.show();
            Item<QLineEdit>(dialog, CEventPropertiesDlg::kSubject)
                ->setText(QStringLiteral("Typed"));
            dialog.OnOK();
            ASSERT_EQ(dialog.result(), IDOK);
            ASSERT_TRUE(Settle());

            const auto sent = m_calendar.Find(std::to_string(id));
            ASSERT_TRUE(sent);
            EXPECT_EQ(UnknownPartsOf(sent->document), came);
            const cal::CalEventPtr stored = CreateEventFromXml(sent->document, nullptr, nullptr);
            ASSERT_NE(stored, nullptr);
            ASSERT_TRUE(stored->pattern);
            const cal::CalEventPtr typed =
                edit.answer == 2 ? stored : stored->pattern->FindException(original);
            ASSERT_NE(typed, nullptr);
            EXPECT_EQ(typed->subject, "Typed");
        }
    }
}

// The operator opens the event window all day, for new events and for stored ones (their
// subjects any outside text), looks at the recurrence window and cancels both: after the
// first rounds, a round leaves no object, widget, open file or thread behind.
TEST_F(EventDialogTest, EventWindowsOpenedAndCancelledAllDayLeaveNothingBehind)
{
    const std::vector<test::HostileText>& hostile = test::HostileTexts();
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        const auto id = static_cast<std::uint32_t>(100 + i);
        const cal::CalTime start = cal::MakeTime(2027, 3, 1, 9) + static_cast<cal::CalTime>(i);
        auto shown = Stored(id, start, start + 3600);
        ASSERT_NE(shown, nullptr);
        shown->subject = hostile[i].text;
    }
    int windows = 0;
    // The window's own runner again after this test (the recurrence one the fixture puts back).
    struct KeptRunner
    {
        std::function<int(CEventPropertiesDlg&)> runner = CEventPropertiesDlg::Runner();
        ~KeptRunner() { CEventPropertiesDlg::Runner() = runner; }
    } kept;
    CEventPropertiesDlg::RecurrenceRunner() = [](CEventRecurrenceDlg& dialog) {
        dialog.show();
        QApplication::processEvents();
        return IDCANCEL;
    };
    CEventPropertiesDlg::Runner() = [&windows](CEventPropertiesDlg& dialog) {
        if (!dialog.OnCreate())
            return IDCANCEL;
        ++windows;
        dialog.show();
        QApplication::processEvents();
        dialog.OnRecurrence();
        dialog.reject();
        return IDCANCEL;
    };
    const auto round = [&] {
        const int before = windows;
        page.NewEvent();
        const auto occurrences =
            Provider().RetrieveEvents(cal::MakeTime(2027, 3, 1), cal::MakeTime(2027, 3, 2));
        ASSERT_EQ(occurrences.size(), hostile.size());
        for (const cal::Occurrence& occurrence : occurrences)
            page.EditEvent(occurrence);
        ASSERT_EQ(windows - before, static_cast<int>(hostile.size()) + 1);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    ASSERT_NO_FATAL_FAILURE(test::ExpectRoundsLeaveNothingBehind(round));
    EXPECT_TRUE(boxes.texts.empty()) << testing::PrintToString(boxes.texts);
}

} // namespace
} // namespace vexlo
