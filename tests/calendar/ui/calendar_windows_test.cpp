// The reminders window on an injected clock (due on the minute, occurrences, snooze,
// dismissal kept across a restart and between two pages of the own calendar, "Reminder" off,
// another owner's page, opening a shared event), the date picker window and the time-zone
// window.

#include "calendar/calendar_data_provider.h"
#include "calendar/ui/calendar_page.h"
#include "calendar/ui/calendar_windows.h"
#include "calendar/ui/date_picker_combo.h"
#include "calendar/ui/event_properties_dlg.h"
#include "platform/ui/calendar_view.h"
#include "platform/ui/plain_text.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "tests/calendar/ui/calendar_fixture.h"
#include "tests/support/cut_texts.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/shown_captions.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

namespace vexlo {
namespace {

using test::kMyGroups;

class RemindersTest : public test::CalendarFixture
{
protected:
    void SetUp() override
    {
        CalendarFixture::SetUp();
        CalendarPage::ReminderClock() = [this] { return now; };
        CalendarPage::ReminderInstantClock() = [this] { return cal::InstantFromWall(now, false); };
        CEventPropertiesDlg::Runner() = [this](CEventPropertiesDlg& dialog) {
            ++dialogs;
            opened = dialog.GetEvent();
            return IDCANCEL;
        };
    }
    void TearDown() override
    {
        DestroyRemindersDialog();
        CalendarPage::ReminderClock() = [] { return CalendarNow(); };
        CalendarPage::ReminderInstantClock() = [] {
            return static_cast<std::int64_t>(QDateTime::currentSecsSinceEpoch());
        };
        CEventPropertiesDlg::Runner() = [](CEventPropertiesDlg& d) { return d.Run(); };
        CalendarFixture::TearDown();
    }

    // A 10:00 meeting with a reminder 15 minutes before, for whom given.
    void StoreMeeting(std::uint32_t id, int type, const char* target, bool reminder = true)
    {
        CalendarEvent event(nullptr);
        event.eventId = id;
        event.subject = "<b>Standup</b>";
        event.targetType = type;
        event.SetTarget(target);
        event.SetOwner("c2");
        event.startTime = cal::MakeTime(2027, 3, 2, 10);
        event.endTime = cal::MakeTime(2027, 3, 2, 10, 30);
        event.isReminder = reminder;
        event.reminderMinutesBeforeStart = 15;
        GetCalendarEventStore().SetEvent(id, MakeDataItem(event), false, true);
    }

    test::ScopedXdgHome home;
    cal::CalTime now = cal::MakeTime(2027, 3, 2, 9, 44, 59);
    int dialogs = 0;
    cal::CalEventPtr opened;
};

TEST_F(RemindersTest, TheCaptionsAndColumnsComeInTheLoadedLanguage)
{
    test::ExpectCaptionsFollowTheLanguage(
        [] {
            CRemindersDialog window(nullptr);
            window.show();
            return test::ShownCaptions(window);
        },
        {{61796, "Click Snooze to be reminded again in:"},
         {61845, "Subject"},
         {61846, "Start"},
         {61847, "Due in"}});
}

TEST_F(RemindersTest, TheTimeZoneWindowsCaptionsComeInTheLoadedLanguage)
{
    test::ExpectCaptionsFollowTheLanguage(
        [] {
            CTimescaleDlg dialog(nullptr);
            return test::ShownCaptions(dialog);
        },
        {{61840, "Current time zone"},
         {61841, "Label:"},
         {61842, "Time zone:"},
         {61843, "Adjust for daylight saving time"},
         {61844, "&Show an additional time zone"}});
}

TEST_F(RemindersTest, AReminderFallsDueOnItsMinuteAndOpensTheWindow)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    StoreMeeting(5, TargetUser, "c1");
    page.CheckReminders();
    EXPECT_EQ(GetRemindersDialog(), nullptr);
    now += 1; // 09:45:00
    page.CheckReminders();
    ASSERT_NE(GetRemindersDialog(), nullptr);
    CRemindersDialog& window = *GetRemindersDialog();
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(window.GetShown().size(), 1u);
    // The subject as typed, never as markup: the list shows plain text.
    EXPECT_EQ(window.GetList()->topLevelItem(0)->text(0), QStringLiteral("<b>Standup</b>"));

    // Closed and checked again without anything new: it stays closed.
    window.hide();
    page.CheckReminders();
    EXPECT_FALSE(window.isVisible());
    // After the meeting ended, nothing is due.
    now = cal::MakeTime(2027, 3, 2, 10, 31);
    EXPECT_TRUE(page.GetReminders().GetActiveReminders().empty());
}

// Snoozing closes the window; when the snooze ends the reminder is new again and brings the
// window back, however many checks passed meanwhile.
TEST_F(RemindersTest, ASnoozedReminderOpensTheWindowAgainWhenTheSnoozeEnds)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    StoreMeeting(5, TargetUser, "c1");
    now += 1; // 09:45:00
    page.CheckReminders();
    ASSERT_NE(GetRemindersDialog(), nullptr);
    CRemindersDialog& window = *GetRemindersDialog();
    ASSERT_TRUE(window.isVisible());
    struct Case
    {
        const char* name;
        std::vector<cal::CalTime> checks; // the page checks its reminders at these times
    };
    const Case cases[] = {
        {"checked only when it ends", {cal::MakeTime(2027, 3, 2, 9, 50)}},
        {"checked during and after",
         {cal::MakeTime(2027, 3, 2, 9, 52), cal::MakeTime(2027, 3, 2, 9, 57)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.GetList()->setCurrentItem(window.GetList()->topLevelItem(0));
        auto* snooze = qobject_cast<QComboBox*>(window.GetDlgItem(CRemindersDialog::kSnoozeTime));
        snooze->setCurrentIndex(snooze->findData(5));
        window.OnSnooze();
        EXPECT_FALSE(window.isVisible());
        for (const cal::CalTime check : c.checks) {
            now = check;
            page.CheckReminders();
        }
        EXPECT_TRUE(window.isVisible());
        ASSERT_EQ(window.GetShown().size(), 1u);
    }
}

// A reminder falls due while the operator types elsewhere, and the window that opens may
// receive the keys meant for that typing: Enter, the end of a line, dismisses nothing.
TEST_F(RemindersTest, EnterTypedIntoTheWindowThatJustOpenedDismissesNothing)
{
    QWidget chat;
    auto* input = new QLineEdit(&chat);
    chat.show();
    chat.activateWindow();
    input->setFocus();
    ASSERT_TRUE(test::RunQtUntil([&] { return QApplication::focusWidget() == input; }));

    CalendarPage page;
    page.CreateCalendarControl("c1");
    StoreMeeting(5, TargetUser, "c1");
    now += 1; // 09:45:00
    page.CheckReminders();
    ASSERT_NE(GetRemindersDialog(), nullptr);
    CRemindersDialog& window = *GetRemindersDialog();
    ASSERT_TRUE(window.isVisible());
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();

    QWidget* typedInto = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(typedInto, &press);
    }
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.GetShown().size(), 1u);
    EXPECT_EQ(page.GetReminders().GetActiveReminders().size(), 1u);
}

// The reminders are read again at every check: a reminder the operator picked that a
// colleague deleted meanwhile takes no other with it. The pick never moves by itself to the
// reminder that took its place, for Dismiss to dismiss a reminder never picked; after the
// operator's own Dismiss the next one is picked, ready for the next.
TEST_F(RemindersTest, AReminderPickedThatGoesLeavesTheOthersUnpicked)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    for (std::uint32_t id : {5u, 6u, 7u, 8u})
        StoreMeeting(id, TargetUser, "c1");
    now += 1; // 09:45:00
    page.CheckReminders();
    ASSERT_NE(GetRemindersDialog(), nullptr);
    CRemindersDialog& window = *GetRemindersDialog();
    ASSERT_EQ(window.GetShown().size(), 4u);
    const auto keyPicked = [&window]() -> std::string {
        const int row = window.GetList()->indexOfTopLevelItem(window.GetList()->currentItem());
        return row >= 0 ? window.GetShown()[static_cast<std::size_t>(row)].key : std::string();
    };
    const auto deleteShown = [&window](std::size_t row) {
        GetCalendarEventStore().DeleteEvent(window.GetShown()[row].event->eventId, false, nullptr);
    };
    const std::string second = window.GetShown()[1].key;
    const std::string third = window.GetShown()[2].key;
    const std::string fourth = window.GetShown()[3].key;
    window.GetList()->setCurrentItem(window.GetList()->topLevelItem(1));
    ASSERT_EQ(keyPicked(), second);

    // The first goes: the pick stays on the second, one row up.
    deleteShown(0);
    page.CheckReminders();
    ASSERT_EQ(window.GetShown().size(), 3u);
    EXPECT_EQ(keyPicked(), second);

    // The second itself goes: nothing is picked, and Dismiss dismisses nothing.
    deleteShown(0);
    page.CheckReminders();
    ASSERT_EQ(window.GetShown().size(), 2u);
    EXPECT_EQ(keyPicked(), std::string());
    window.OnDismiss();
    ASSERT_EQ(window.GetShown().size(), 2u);

    // The checks that follow, with nothing changed, pick nothing either.
    page.CheckReminders();
    page.CheckReminders();
    ASSERT_EQ(window.GetShown().size(), 2u);
    EXPECT_EQ(keyPicked(), std::string());
    window.OnDismiss();
    ASSERT_EQ(window.GetShown().size(), 2u);

    // The operator's own Dismiss picks the next.
    window.GetList()->setCurrentItem(window.GetList()->topLevelItem(0));
    ASSERT_EQ(keyPicked(), third);
    window.OnDismiss();
    ASSERT_EQ(window.GetShown().size(), 1u);
    EXPECT_EQ(keyPicked(), fourth);
}

// A contact's window with its calendar tab opens and closes while the operator's reminders
// are up: the window stays, still the operator's.
TEST_F(RemindersTest, AContactsCalendarOpeningAndClosingLeavesTheOwnRemindersWindow)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    StoreMeeting(5, TargetUser, "c1");
    now += 1; // 09:45:00
    page.CheckReminders();
    ASSERT_NE(GetRemindersDialog(), nullptr);
    ASSERT_TRUE(GetRemindersDialog()->isVisible());
    {
        CalendarPage bobs;
        bobs.CreateCalendarControl("c2");
        ASSERT_NE(GetRemindersDialog(), nullptr);
        EXPECT_EQ(GetRemindersDialog()->GetPage(), &page);
    }
    ASSERT_NE(GetRemindersDialog(), nullptr);
    CRemindersDialog& window = *GetRemindersDialog();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.GetPage(), &page);
    window.Refresh();
    EXPECT_EQ(window.GetShown().size(), 1u);
}

TEST_F(RemindersTest, SnoozeAndDismissAreKeptOnThisComputerAcrossARestart)
{
    StoreMeeting(5, TargetUser, "c1");
    now = cal::MakeTime(2027, 3, 2, 9, 50);
    {
        CalendarPage page;
        page.CreateCalendarControl("c1");
        page.CheckReminders();
        ASSERT_NE(GetRemindersDialog(), nullptr);
        CRemindersDialog& window = *GetRemindersDialog();
        window.GetList()->setCurrentItem(window.GetList()->topLevelItem(0));
        auto* snooze = qobject_cast<QComboBox*>(window.GetDlgItem(CRemindersDialog::kSnoozeTime));
        snooze->setCurrentIndex(snooze->findData(5));
        window.OnSnooze();
        EXPECT_TRUE(window.GetShown().empty());
        now = cal::MakeTime(2027, 3, 2, 9, 54);
        EXPECT_TRUE(page.GetReminders().GetActiveReminders().empty());
        now = cal::MakeTime(2027, 3, 2, 9, 55);
        window.Refresh();
        ASSERT_EQ(window.GetShown().size(), 1u);
        window.GetList()->setCurrentItem(window.GetList()->topLevelItem(0));
        window.OnDismiss();
        EXPECT_TRUE(window.GetShown().empty());
    } // the page goes, and the window with it
    EXPECT_EQ(GetRemindersDialog(), nullptr);
    // The shared event itself carries no dismissal.
    const CalendarDataItem* item = GetCalendarEventStore().FindEvent(5);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->document.find("IsReminder=\"1\""), std::string::npos);

    // The next run: still dismissed.
    CalendarPage again;
    again.CreateCalendarControl("c1");
    EXPECT_TRUE(again.GetReminders().GetActiveReminders().empty());
    again.CheckReminders();
    EXPECT_EQ(GetRemindersDialog(), nullptr);
}

// A dismissal that cannot be stored (a read-only folder, a full disk) leaves the state stored
// before whole: the earlier dismissal must not come back at the next run.
class RemindersStateFailureTest : public RemindersTest,
                                  public ::testing::WithParamInterface<test::WriteFailure>
{
protected:
    static std::string StoredState()
    {
        std::ifstream file(CalendarPage::RemindersStatePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
};

TEST_P(RemindersStateFailureTest, AFailedWriteKeepsTheEarlierDismissals)
{
    StoreMeeting(5, TargetUser, "c1");
    StoreMeeting(6, TargetUser, "c1");
    now = cal::MakeTime(2027, 3, 2, 9, 50);
    {
        CalendarPage page;
        page.CreateCalendarControl("c1");
        auto due = page.GetReminders().GetActiveReminders();
        ASSERT_EQ(due.size(), 2u);
        page.GetReminders().Dismiss(due[0]);
        const std::string stored = StoredState();
        ASSERT_FALSE(stored.empty());
        due = page.GetReminders().GetActiveReminders();
        ASSERT_EQ(due.size(), 1u);
        {
            test::FailingWrites failing(GetParam(), GetProgramFolder(kLoginXmlFolder));
            if (!failing.Applies())
                GTEST_SKIP() << "writes into a read-only folder succeed for this user";
            page.GetReminders().Dismiss(due[0]);
        }
        EXPECT_EQ(StoredState(), stored);
    }
    // The next run: the first dismissal holds; only the one not stored is due again.
    CalendarPage again;
    again.CreateCalendarControl("c1");
    EXPECT_EQ(again.GetReminders().GetActiveReminders().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Failures, RemindersStateFailureTest,
                         ::testing::Values(test::WriteFailure::ReadOnlyFolder,
                                           test::WriteFailure::FullDisk),
                         [](const ::testing::TestParamInfo<test::WriteFailure>& info) {
                             return std::string(test::WriteFailureName(info.param));
                         });

// The own contact's window shows the own calendar beside the main view's: a dismissal in one
// holds in the other, and neither page's write drops what the other stored.
TEST_F(RemindersTest, TwoPagesOfTheOwnCalendarKeepEachOthersDismissals)
{
    StoreMeeting(5, TargetUser, "c1");
    StoreMeeting(6, TargetUser, "c1");
    now = cal::MakeTime(2027, 3, 2, 9, 50);
    {
        CalendarPage main;
        main.CreateCalendarControl("c1");
        CalendarPage own;
        own.CreateCalendarControl("c1");
        auto due = main.GetReminders().GetActiveReminders();
        ASSERT_EQ(due.size(), 2u);
        main.GetReminders().Dismiss(due[0]);
        due = own.GetReminders().GetActiveReminders();
        ASSERT_EQ(due.size(), 1u);
        own.GetReminders().Dismiss(due[0]);
        EXPECT_TRUE(main.GetReminders().GetActiveReminders().empty());
        EXPECT_TRUE(own.GetReminders().GetActiveReminders().empty());
        // A page shown after them starts from what they hold.
        CalendarPage third;
        third.CreateCalendarControl("c1");
        EXPECT_TRUE(third.GetReminders().GetActiveReminders().empty());
    }
    // The next run: both dismissals hold.
    CalendarPage again;
    again.CreateCalendarControl("c1");
    EXPECT_TRUE(again.GetReminders().GetActiveReminders().empty());
    again.CheckReminders();
    EXPECT_EQ(GetRemindersDialog(), nullptr);
}

// A reminders file that is there but cannot be read (here larger than any such file) is
// told and left as it is: writing the new dismissals over it would lose what it holds. A
// write that fails is told once, not at every dismissal, and again after one succeeded.
TEST_F(RemindersTest, AFileThatCannotBeReadIsKeptAndAFailedWriteIsTold)
{
    for (std::uint32_t id : {5u, 6u, 7u, 8u})
        StoreMeeting(id, TargetUser, "c1");
    now = cal::MakeTime(2027, 3, 2, 9, 50);
    const std::filesystem::path file = CalendarPage::RemindersStatePath();
    std::filesystem::create_directories(file.parent_path());
    constexpr std::uintmax_t kOversized = (16u << 20) + 1;
    std::ofstream(file, std::ios::binary) << "5@1803974400=0\r\n";
    std::filesystem::resize_file(file, kOversized);
    {
        CalendarPage page;
        page.CreateCalendarControl("c1");
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find("could not be read from"), std::string::npos);
        const auto due = page.GetReminders().GetActiveReminders();
        ASSERT_EQ(due.size(), 4u);
        page.GetReminders().Dismiss(due[0]);
        EXPECT_EQ(std::filesystem::file_size(file), kOversized) << "left as it is";
        EXPECT_EQ(boxes.texts.size(), 1u);
    }

    std::filesystem::remove(file);
    boxes.texts.clear();
    CalendarPage page;
    page.CreateCalendarControl("c1");
    EXPECT_TRUE(boxes.texts.empty()) << "no file yet is nothing to tell";
    {
        test::FailingWrites full(test::WriteFailure::FullDisk, file.parent_path().string(), 0);
        ASSERT_TRUE(full.Applies());
        for (int i = 0; i < 2; ++i)
            page.GetReminders().Dismiss(page.GetReminders().GetActiveReminders().front());
    }
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("could not be written"), std::string::npos);
    page.GetReminders().Dismiss(page.GetReminders().GetActiveReminders().front());
    EXPECT_EQ(boxes.texts.size(), 1u);
    std::ifstream written(file, std::ios::binary);
    const std::string state{std::istreambuf_iterator<char>(written), {}};
    EXPECT_EQ(std::count(state.begin(), state.end(), '\n'), 3) << state;
}

TEST_F(RemindersTest, OccurrencesRemindOneByOne)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    StoreMeeting(5, TargetUser, "c1");
    auto series = page.GetCalendarProvider()->GetEvent(5)->Clone();
    series->recurrenceState = cal::kRecurrenceMaster;
    series->pattern = std::make_shared<cal::RecurrencePattern>();
    series->pattern->patternId = 5;
    series->pattern->startTime = 10 * 3600;
    series->pattern->durationMinutes = 30;
    series->pattern->data2 = 1; // daily
    series->pattern->patternStartDate = cal::MakeTime(2027, 3, 1);
    // Stored as the series, as the server would hand it back.
    GetCalendarEventStore().SetEvent(5, MakeDataItem(*series), false, true);
    ASSERT_TRUE(page.GetCalendarProvider()->GetEvent(5)->pattern);
    now = cal::MakeTime(2027, 3, 4, 9, 45);
    const auto due = page.GetReminders().GetActiveReminders();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].start, cal::MakeTime(2027, 3, 4, 10));
    page.GetReminders().Dismiss(due[0]);
    now = cal::MakeTime(2027, 3, 5, 9, 45);
    ASSERT_EQ(page.GetReminders().GetActiveReminders().size(), 1u);
}

TEST_F(RemindersTest, NoRemindersWhenTheSettingIsOffOrOnAnotherOwnersPage)
{
    StoreMeeting(5, TargetAllUsers, "");
    now = cal::MakeTime(2027, 3, 2, 9, 50);
    CalendarPage bobs;
    bobs.CreateCalendarControl("c2");
    bobs.GetView()->SetSelectedDay(cal::MakeTime(2027, 3, 2));
    ASSERT_EQ(bobs.GetView()->GetShownEvents().size(), 1u); // shown there, but not his to remind
    bobs.CheckReminders();
    bobs.OnReminders();
    EXPECT_EQ(GetRemindersDialog(), nullptr);

    GetSettings().SetAt("Reminder", "0");
    CalendarPage own;
    own.CreateCalendarControl("c1");
    own.CheckReminders();
    EXPECT_EQ(GetRemindersDialog(), nullptr);
    GetSettings().SetAt("Reminder", "1");
    own.ApplySettings();
    own.CheckReminders();
    EXPECT_NE(GetRemindersDialog(), nullptr);
}

TEST_F(RemindersTest, OpeningAReminderChecksTheRightsAndEditsACopy)
{
    StoreMeeting(5, TargetAllUsers, "");
    now = cal::MakeTime(2027, 3, 2, 9, 50);
    CalendarPage page;
    page.CreateCalendarControl("c1");
    page.CheckReminders();
    ASSERT_NE(GetRemindersDialog(), nullptr);
    CRemindersDialog& window = *GetRemindersDialog();
    window.GetList()->setCurrentItem(window.GetList()->topLevelItem(0));
    window.OnOpenItem();
    EXPECT_EQ(dialogs, 0); // a public event without "my groups"
    // Told in the operator's language, as the string table (or a language file) has it.
    ASSERT_FALSE(LoadResString(61577).empty());
    EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(61577)});
    Grant({kMyGroups});
    window.OnOpenItem();
    ASSERT_EQ(dialogs, 1);
    EXPECT_NE(opened.get(), window.GetShown()[0].event.get());
    EXPECT_NE(opened.get(), page.GetCalendarProvider()->GetEvent(5).get());
}

// A colleague changes, moves or deletes the event while its reminder is listed: Open Item
// opens the event as it is now, never the version listed (an edit of it would overwrite the
// colleague's change), and says why when it is no longer due.
TEST_F(RemindersTest, OpenItemOpensTheEventAsAColleagueLeftIt)
{
    const struct
    {
        const char* name;
        std::function<void()> change;
        const char* opened; // the subject opened, or none
    } cases[] = {
        {"the subject changed",
         [] {
             CalendarEvent event(nullptr);
             event.eventId = 5;
             event.subject = "Standup, room 2";
             event.SetOwner("c2");
             event.SetTarget("c1");
             event.startTime = cal::MakeTime(2027, 3, 2, 10);
             event.endTime = cal::MakeTime(2027, 3, 2, 10, 30);
             event.isReminder = true;
             event.reminderMinutesBeforeStart = 15;
             GetCalendarEventStore().SetEvent(5, MakeDataItem(event), false, true);
         },
         "Standup, room 2"},
        {"moved to the afternoon",
         [] {
             CalendarEvent event(nullptr);
             event.eventId = 5;
             event.subject = "Standup";
             event.SetOwner("c2");
             event.SetTarget("c1");
             event.startTime = cal::MakeTime(2027, 3, 2, 15);
             event.endTime = cal::MakeTime(2027, 3, 2, 15, 30);
             event.isReminder = true;
             event.reminderMinutesBeforeStart = 15;
             GetCalendarEventStore().SetEvent(5, MakeDataItem(event), false, true);
         },
         nullptr},
        {"deleted", [] { GetCalendarEventStore().DeleteEvent(5, false, nullptr); }, nullptr},
    };
    now = cal::MakeTime(2027, 3, 2, 9, 50);
    CalendarPage page;
    page.CreateCalendarControl("c1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreMeeting(5, TargetUser, "c1");
        page.CheckReminders();
        ASSERT_NE(GetRemindersDialog(), nullptr);
        CRemindersDialog& window = *GetRemindersDialog();
        ASSERT_EQ(window.GetShown().size(), 1u);
        window.GetList()->setCurrentItem(window.GetList()->topLevelItem(0));
        c.change();
        dialogs = 0;
        opened = nullptr;
        boxes.texts.clear();
        window.OnOpenItem();
        if (c.opened) {
            ASSERT_EQ(dialogs, 1);
            EXPECT_EQ(opened->subject, c.opened);
            EXPECT_TRUE(boxes.texts.empty());
        } else {
            EXPECT_EQ(dialogs, 0);
            EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(61631)});
            EXPECT_TRUE(window.GetShown().empty());
        }
    }
}

// The list is read again every few seconds while it is open: the reminder the operator
// selected stays selected when others fall due before it or end above it, so Dismiss acts on
// that one and no other.
TEST_F(RemindersTest, TheSelectedReminderStaysSelectedWhenTheListChanges)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    // Subject, start and end (2 March 2027), reminder minutes.
    const auto store = [](std::uint32_t id, const char* subject, int startHour, int startMinute,
                          int endHour, int endMinute, int lead) {
        CalendarEvent event(nullptr);
        event.eventId = id;
        event.subject = subject;
        event.SetOwner("c2");
        event.SetTarget("c1");
        event.startTime = cal::MakeTime(2027, 3, 2, startHour, startMinute);
        event.endTime = cal::MakeTime(2027, 3, 2, endHour, endMinute);
        event.isReminder = true;
        event.reminderMinutesBeforeStart = lead;
        GetCalendarEventStore().SetEvent(id, MakeDataItem(event), false, true);
    };
    store(1, "Ends first", 9, 0, 9, 55, 15);    // due 08:45
    store(2, "Chosen", 10, 0, 10, 30, 15);      // due 09:45
    store(3, "Due at 09:55", 10, 0, 10, 30, 5); // due 09:55
    now = cal::MakeTime(2027, 3, 2, 9, 54);
    page.CheckReminders();
    ASSERT_NE(GetRemindersDialog(), nullptr);
    CRemindersDialog& window = *GetRemindersDialog();
    ASSERT_EQ(window.GetShown().size(), 2u);
    window.GetList()->setCurrentItem(window.GetList()->topLevelItem(1));
    const auto selected = [&] { return window.GetList()->currentItem()->text(0); };
    ASSERT_EQ(selected(), QStringLiteral("Chosen"));

    const struct
    {
        const char* name;
        std::function<void()> change;
        std::size_t shown;
    } changes[] = {
        {"a colleague's event falls due before it",
         [&] { store(4, "Colleague's", 10, 0, 10, 30, 60); }, 3}, // due 09:00
        {"the one above ends and another falls due",
         [&] { now = cal::MakeTime(2027, 3, 2, 9, 56); }, 3},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        change.change();
        page.CheckReminders();
        ASSERT_EQ(window.GetShown().size(), change.shown);
        EXPECT_EQ(selected(), QStringLiteral("Chosen"));
    }
    window.OnDismiss();
    std::vector<std::string> left;
    for (const cal::Reminder& reminder : window.GetShown())
        left.push_back(reminder.event->subject);
    EXPECT_EQ(left, (std::vector<std::string>{"Colleague's", "Due at 09:55"}));
}

// The own contact's window shows a calendar tab; a sign-out closes that window while a
// dialog the tab opened is up (an event's properties, the time zone, an event opened from
// the reminders window the tab showed, the question whether an occurrence or its series is
// meant). The dialog goes with the window and ends as cancelled, nothing is deleted, and
// nothing of the window is touched afterwards.
TEST_F(RemindersTest, ADialogOverAContactsCalendarWhoseWindowClosesEndsAsCancelled)
{
    StoreMeeting(5, TargetUser, "c1");
    // A daily standup at 9:00 from March 1st.
    StoreMeeting(9, TargetUser, "c1", false);
    CalendarPage master;
    master.CreateCalendarControl("c1");
    cal::CalEventPtr series = master.GetCalendarProvider()->GetEvent(9)->Clone();
    series->recurrenceState = cal::kRecurrenceMaster;
    series->pattern = std::make_shared<cal::RecurrencePattern>();
    series->pattern->patternId = 9;
    series->pattern->startTime = 9 * 3600;
    series->pattern->durationMinutes = 30;
    series->pattern->data2 = 1; // daily
    series->pattern->patternStartDate = cal::MakeTime(2027, 3, 1);
    // Stored as the series, as the server would hand it back.
    GetCalendarEventStore().SetEvent(9, MakeDataItem(*series), false, true);
    ASSERT_TRUE(master.GetCalendarProvider()->GetEvent(9)->pattern);
    now = cal::MakeTime(2027, 3, 2, 9, 50);
    const auto occurrenceOn2nd = [](CalendarPage& page) {
        std::vector<cal::Occurrence> shown = page.GetCalendarProvider()->RetrieveEvents(
            cal::MakeTime(2027, 3, 2, 8), cal::MakeTime(2027, 3, 2, 9, 30));
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? cal::Occurrence{} : shown.front();
    };
    // arm(): once the next modal window is open, the contact's window closes.
    struct Case
    {
        const char* name;
        std::function<void(CalendarPage&, const std::function<void()>& arm)> open;
    };
    const Case cases[] = {
        {"an event's properties",
         [](CalendarPage& page, const std::function<void()>&) {
             page.GetView()->SetSelectedDay(cal::MakeTime(2027, 3, 2));
             for (const cal::Occurrence& shown : page.GetView()->GetShownEvents()) {
                 if (shown.event->eventId == 5)
                     page.EditEvent(shown);
             }
         }},
        {"the time zone",
         [](CalendarPage& page, const std::function<void()>&) {
             page.HandleCommand(kCmdCalendarTimeZone);
         }},
        {"a reminder's event",
         [](CalendarPage& page, const std::function<void()>&) {
             page.CheckReminders();
             CRemindersDialog* reminders = GetRemindersDialog();
             ASSERT_NE(reminders, nullptr);
             ASSERT_EQ(reminders->GetPage(), &page);
             ASSERT_EQ(reminders->GetShown().size(), 1u);
             reminders->GetList()->setCurrentItem(reminders->GetList()->topLevelItem(0));
             reminders->OnOpenItem();
         }},
        {"occurrence or series, before its properties",
         [&](CalendarPage& page, const std::function<void()>&) {
             page.EditEvent(occurrenceOn2nd(page));
         }},
        {"occurrence or series, before the event menu deletes",
         [&](CalendarPage& page, const std::function<void()>& arm) {
             page.GetView()->SetSelectedDay(cal::MakeTime(2027, 3, 2));
             const QRect shown = page.GetView()->EventRect(9, cal::MakeTime(2027, 3, 2, 9));
             ASSERT_FALSE(shown.isEmpty());
             CalendarPage::ContextMenuTracker() = [](const platform::Menu&, const QPoint&) {
                 return kCmdCalendarDeleteEvent;
             };
             arm();
             page.OnCalendarInput(platform::ui::CalendarView::kInputContextMenu, shown.center(), 0);
         }},
        {"occurrence or series, before Delete deletes",
         [&](CalendarPage& page, const std::function<void()>& arm) {
             page.GetView()->SetSelectedDay(cal::MakeTime(2027, 3, 2));
             for (const cal::Occurrence& shown : page.GetView()->GetShownEvents()) {
                 if (shown.event->eventId == 9 && shown.event->startTime < now)
                     page.GetView()->SelectEvent(shown);
             }
             ASSERT_EQ(page.GetView()->GetSelectedEvents().size(), 1u);
             arm();
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
             QApplication::sendEvent(page.GetView(), &press);
         }},
    };
    const CEventPropertiesDlg::OccurrenceQuestion question =
        CEventPropertiesDlg::AskOccurrenceOrSeries();
    CEventPropertiesDlg::AskOccurrenceOrSeries() = nullptr; // the program's own
    // The link is up: a deletion is asked about, not refused.
    GetSessionContext().sessionReady = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> window = new QWidget;
        auto* page = new CalendarPage(window);
        page->CreateCalendarControl("c1");
        page->resize(900, 700);
        window->resize(900, 700);
        window->show();
        QPointer<QWidget> dialog;
        bool seen = false;
        const auto arm = [&] {
            QTimer::singleShot(0, [&] {
                dialog = QApplication::activeModalWidget();
                seen = dialog != nullptr;
                delete window.data();
            });
        };
        // For an occurrence, the question comes first.
        CEventPropertiesDlg::Runner() = [&](CEventPropertiesDlg& d) {
            arm();
            return d.Run();
        };
        CalendarPage::TimescaleRunner() = [&](CTimescaleDlg& d) {
            arm();
            return d.DoModal();
        };
        c.open(*page, arm);
        CalendarPage::TimescaleRunner() = [](CTimescaleDlg& d) { return d.DoModal(); };
        CalendarPage::ContextMenuTracker() = [](const platform::Menu&, const QPoint&) { return 0; };
        EXPECT_TRUE(seen);
        EXPECT_TRUE(window.isNull());
        EXPECT_TRUE(dialog.isNull());
        EXPECT_EQ(GetRemindersDialog(), nullptr);
        delete window.data();
    }
    CEventPropertiesDlg::AskOccurrenceOrSeries() = question;
    GetSessionContext().sessionReady = false;
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_NE(master.GetCalendarProvider()->GetEvent(9), nullptr);
    EXPECT_EQ(master.GetCalendarProvider()
                  ->RetrieveEvents(cal::MakeTime(2027, 3, 2, 8), cal::MakeTime(2027, 3, 2, 9, 30))
                  .size(),
              1u)
        << "the occurrence is still there";
}

// A date's calendar pop-up is open when the window of its combo goes (an event's properties
// over a contact's calendar tab, at a sign-out): the pop-up goes with it, nothing is chosen.
TEST_F(RemindersTest, ADateComboWhoseWindowClosesWhileItsCalendarIsOpenChoosesNothing)
{
    const CDatePickerCombo::PickerRunner runner = CDatePickerCombo::Runner();
    CDatePickerCombo::Runner() = nullptr; // the program's own pop-up
    QPointer<QWidget> window = new QWidget;
    QPointer<CDatePickerCombo> combo = new CDatePickerCombo(QDate(2027, 3, 2), window);
    window->show();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        seen = QApplication::activePopupWidget() != nullptr;
        delete window.data();
    });
    combo->ShowPicker();
    CDatePickerCombo::Runner() = runner;
    EXPECT_TRUE(seen);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(combo.isNull());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(RemindersTest, TheDatePickerFollowsTheCalendarAndMovesIt)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    ASSERT_NE(page.GetDatePicker(), nullptr);
    EXPECT_FALSE(page.GetDatePicker()->isVisible());
    page.HandleCommand(kCmdCalendarDatePicker);
    EXPECT_TRUE(page.GetDatePicker()->isVisible());
    page.GetView()->SetSelectedDay(cal::MakeTime(2027, 5, 20));
    EXPECT_EQ(page.GetDatePicker()->GetPicker()->selectedDate(), QDate(2027, 5, 20));
    emit page.GetDatePicker()->GetPicker()->clicked(QDate(2027, 6, 3));
    EXPECT_EQ(page.GetView()->GetSelectedDay(), cal::MakeTime(2027, 6, 3));
}

TEST_F(RemindersTest, TheTimeZoneWindowKeepsTheZoneAndDropsDaylightSavingOnRequest)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    bool adjustEnabledForUtc = true;
    bool adjustEnabledForBerlin = false;
    bool uncheckDaylight = true;
    CalendarPage::TimescaleRunner() = [&](CTimescaleDlg& dialog) {
        dialog.show();
        auto* show = qobject_cast<QCheckBox*>(dialog.GetDlgItem(CTimescaleDlg::kShowAdditional));
        auto* zones = qobject_cast<QComboBox*>(dialog.GetDlgItem(CTimescaleDlg::kAdditionalZone));
        auto* adjust = qobject_cast<QCheckBox*>(dialog.GetDlgItem(CTimescaleDlg::kAdjustDst));
        show->click();
        zones->setCurrentIndex(zones->findText(QStringLiteral("UTC")));
        adjustEnabledForUtc = adjust->isEnabled() || adjust->isChecked();
        zones->setCurrentIndex(zones->findText(QStringLiteral("Europe/Berlin")));
        adjustEnabledForBerlin = adjust->isEnabled();
        adjust->setChecked(!uncheckDaylight);
        qobject_cast<QLineEdit*>(dialog.GetDlgItem(CTimescaleDlg::kSecondLabel))
            ->setText(QStringLiteral("Berlin"));
        dialog.OnOK();
        return dialog.result();
    };
    page.HandleCommand(kCmdCalendarTimeZone);
    CalendarPage::TimescaleRunner() = [](CTimescaleDlg& d) { return d.DoModal(); };
    EXPECT_FALSE(adjustEnabledForUtc);
    EXPECT_TRUE(adjustEnabledForBerlin);
    EXPECT_TRUE(page.GetView()->IsSecondScaleVisible());
    EXPECT_EQ(page.GetView()->GetSecondScaleLabel(), QStringLiteral("Berlin"));
    const QTimeZone zone = page.GetView()->GetSecondScaleZone();
    ASSERT_TRUE(zone.isValid());
    EXPECT_FALSE(zone.hasDaylightTime());
    EXPECT_EQ(zone.offsetFromUtc(QDateTime(QDate(2027, 7, 1), QTime(12, 0), QTimeZone::utc())),
              3600);
}

// The zone kept without daylight saving is a fixed offset, not one of the listed zones: the
// window opened again shows it, and OK there keeps it (not the first zone of the list).
TEST_F(RemindersTest, TheTimeZoneWindowOpenedAgainKeepsAZoneWithoutDaylightSaving)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    CalendarPage::TimescaleRunner() = [](CTimescaleDlg& dialog) {
        dialog.show();
        qobject_cast<QCheckBox*>(dialog.GetDlgItem(CTimescaleDlg::kShowAdditional))->click();
        auto* zones = qobject_cast<QComboBox*>(dialog.GetDlgItem(CTimescaleDlg::kAdditionalZone));
        zones->setCurrentIndex(zones->findText(QStringLiteral("Europe/Berlin")));
        qobject_cast<QCheckBox*>(dialog.GetDlgItem(CTimescaleDlg::kAdjustDst))->setChecked(false);
        dialog.OnOK();
        return dialog.result();
    };
    page.HandleCommand(kCmdCalendarTimeZone);
    const QTimeZone kept = page.GetView()->GetSecondScaleZone();
    ASSERT_TRUE(kept.isValid());
    // Opened again, only the label is changed.
    bool adjustEnabled = true;
    CalendarPage::TimescaleRunner() = [&](CTimescaleDlg& dialog) {
        dialog.show();
        adjustEnabled =
            qobject_cast<QCheckBox*>(dialog.GetDlgItem(CTimescaleDlg::kAdjustDst))->isEnabled();
        qobject_cast<QLineEdit*>(dialog.GetDlgItem(CTimescaleDlg::kSecondLabel))
            ->setText(QStringLiteral("Office"));
        dialog.OnOK();
        return dialog.result();
    };
    page.HandleCommand(kCmdCalendarTimeZone);
    CalendarPage::TimescaleRunner() = [](CTimescaleDlg& d) { return d.DoModal(); };
    EXPECT_FALSE(adjustEnabled);
    EXPECT_EQ(page.GetView()->GetSecondScaleLabel(), QStringLiteral("Office"));
    const QTimeZone zone = page.GetView()->GetSecondScaleZone();
    ASSERT_TRUE(zone.isValid());
    EXPECT_FALSE(zone.hasDaylightTime());
    for (const QDate day : {QDate(2027, 1, 15), QDate(2027, 7, 1)})
        EXPECT_EQ(zone.offsetFromUtc(QDateTime(day, QTime(12, 0), QTimeZone::utc())), 3600)
            << day.toString(Qt::ISODate).toStdString();
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

TEST_F(RemindersTest, SubjectsFromColleaguesShowAsTypedInTheRemindersAndTheEventWindow)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    now = cal::MakeTime(2027, 3, 2, 9, 50);
    std::uint32_t id = 100;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue; // shown with replacement characters, never as markup
        SCOPED_TRACE(row.name);
        CalendarEvent event(nullptr);
        event.eventId = ++id;
        event.subject = row.text;
        event.SetOwner("c2");
        event.SetTarget("c1");
        event.startTime = cal::MakeTime(2027, 3, 2, 10);
        event.endTime = cal::MakeTime(2027, 3, 2, 10, 30);
        event.isReminder = true;
        GetCalendarEventStore().SetEvent(id, MakeDataItem(event), false, true);
        // What the colleague's document carried (a document cannot hold a NUL: the
        // subject ends there).
        const QString expected =
            QString::fromStdString(page.GetCalendarProvider()->GetEvent(id)->subject);
        if (row.text.find('\0') == std::string::npos) {
            EXPECT_EQ(expected.toStdString(), row.text);
        }

        ShowRemindersDialog(&page, &page);
        CRemindersDialog& window = *GetRemindersDialog();
        window.Refresh(); // open already: the page's next look refreshes it
        bool found = false;
        for (int i = 0; i < window.GetList()->topLevelItemCount(); ++i)
            found = found || window.GetList()->topLevelItem(i)->text(0) == expected;
        EXPECT_TRUE(found);

        CEventPropertiesDlg dialog(page.GetView(), false, &page,
                                   page.GetCalendarProvider()->GetEvent(id)->Clone());
        ASSERT_TRUE(dialog.OnCreate());
        dialog.show();
        if (row.singleLine) {
            EXPECT_EQ(dialog.windowTitle(),
                      QChar(0x2068) + expected + QChar(0x2069) + QStringLiteral(" - Task"));
        } else {
            // Each line of the subject is isolated on its own: an override after a line
            // break must not reach " - Task". The title shows them on one line, each break
            // as a blank.
            QString shown = dialog.windowTitle();
            EXPECT_TRUE(shown.startsWith(QChar(0x2068)));
            shown.remove(QChar(0x2068)).remove(QChar(0x2069));
            EXPECT_EQ(shown, QString::fromStdString(test::AsOneLine(expected.toStdString())) +
                                 QStringLiteral(" - Task"));
        }
        GetCalendarEventStore().DeleteEvent(id, false, nullptr);
    }
}

TEST_F(RemindersTest, TheWindowShowsItsWholeTextsAtTheDesktopFontAndALargerOne)
{
    CalendarPage page;
    page.CreateCalendarControl("c1");
    StoreMeeting(5, TargetUser, "c1");
    now += 1;
    for (const int pointSize : {0, 14}) {
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        DestroyRemindersDialog();
        ShowRemindersDialog(nullptr, &page);
        ASSERT_NE(GetRemindersDialog(), nullptr);
        CRemindersDialog& window = *GetRemindersDialog();
        QApplication::processEvents();
        ASSERT_EQ(window.GetShown().size(), 1u);
        for (const std::string& cut : test::CutTexts(window))
            ADD_FAILURE() << pointSize << " pt: " << cut;
        for (const std::string& cut : test::CutHeaders(window))
            ADD_FAILURE() << pointSize << " pt: " << cut;
        EXPECT_TRUE(test::FitsSmallScreen(window)) << pointSize;
    }
}

// Deleting an occurrence asks in the operator's language, and the subject a colleague wrote
// stays inside its own direction island, neither turning the question nor filling its places.
TEST_F(RemindersTest, TheDeleteQuestionOfAnOccurrenceIsInTheLanguageWithTheSubjectSetApart)
{
    struct Language final : LanguageTexts
    {
        std::optional<std::string> FindText(std::uint32_t id) const override
        {
            if (id == 61548)
                return std::string("Serientermin [*] l\xc3\xb6schen");
            if (id == 61610)
                return std::string("\xe2\x80\x9e%1\xe2\x80\x9c ist ein Serientermin. Nur dieses "
                                   "Vorkommen oder die Serie l\xc3\xb6schen?");
            return std::nullopt;
        }
    };
    SetLanguageTexts(std::make_shared<Language>());
    CalendarPage page;
    page.CreateCalendarControl("c1");
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue;
        SCOPED_TRACE(row.name);
        auto event = std::make_shared<CalendarEvent>(nullptr);
        event->subject = row.text;
        QString title;
        QString text;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = platform::ui::PlainWindowTitle(box);
                text = box->text();
                box->reject();
            }
        });
        EXPECT_EQ(page.GetView()->askOccurrenceOrSeries(cal::Occurrence{event, event}), 0);
        EXPECT_EQ(title.toStdString(), "Serientermin [*] l\xc3\xb6schen");
        EXPECT_EQ(text.toStdString(), "\xe2\x80\x9e" + IsolateText(row.text) +
                                          "\xe2\x80\x9c ist ein Serientermin. Nur dieses "
                                          "Vorkommen oder die Serie l\xc3\xb6schen?");
    }
    SetLanguageTexts(nullptr);
}

} // namespace
} // namespace vexlo
