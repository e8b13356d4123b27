#pragma once

// The window that shows one owner's calendar (CalendarPage): the calendar view over the
// owner's events from the event store. The main view holds one page as its "Calendar" tab
// (the own calendar from session ready); a contact window holds one for its contact. The
// page applies the operator's calendar settings, offers the view and time-scale commands
// and decides who may change which event. Main thread.

#include "calendar/calendar_data_provider.h"
#include "calendar/calendar_event_store.h"

#include "platform/calendar/reminders.h"
#include "platform/menu/menu.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vexlo::platform::ui {
class CalendarView;
class CmdUI;
} // namespace vexlo::platform::ui

class QKeyEvent;

namespace vexlo {

// The commands of the calendar.
inline constexpr int kCmdCalendarNewTask = 34394;
inline constexpr int kCmdCalendarDay = 34414;
inline constexpr int kCmdCalendarWorkWeek = 34415;
inline constexpr int kCmdCalendarWeek = 34416;
inline constexpr int kCmdCalendarMonth = 34417;
inline constexpr int kCmdCalendarOutlook = 34422;
inline constexpr int kCmdCalendarDisplay = 35337;
inline constexpr int kCmdCalendarReminder = 34504;
inline constexpr int kCmdCalendarDatePicker = 34418;
inline constexpr int kCmdCalendarSettings = 34702;
inline constexpr int kCmdCalendarTimeZone = 34401;
inline constexpr int kCmdCalendarGoToDay = 34407;
inline constexpr int kCmdCalendarDeleteEvent = 34404;
inline constexpr int kCmdCalendarProperties = 34405;
// The preferences window's page of the calendar.
inline constexpr int kCalendarSettingsPage = 34482;
// The context menus: an empty cell of the day views, of the week and month views, an event.
inline constexpr int kMenuCalendarDayView = 34402;
inline constexpr int kMenuCalendarOtherView = 34406;
inline constexpr int kMenuCalendarEvent = 34403;
// Time scales: command and minutes.
inline constexpr int kCalendarTimeScales[][2] = {
    {34395, 60}, {34396, 30}, {34397, 15}, {34398, 10}, {34400, 5}};

class DatePicker;

class CalendarPage final : public QWidget, public CalendarPageLink
{
    Q_OBJECT

public:
    explicit CalendarPage(QWidget* parent = nullptr);
    ~CalendarPage() override;

    // Builds the page's content once; shows the owner when one is given.
    void CreateCalendarControl(const std::string& owner = {});
    // Shows another owner's calendar; false for an empty owner (nothing changes).
    bool SetOwner(const std::string& owner);
    const std::string& GetOwner() const { return m_owner; }
    // Rebuilds the events from the store.
    void Reload(bool redraw) override;
    CalendarDataProvider* GetCalendarProvider() override { return m_provider.get(); }
    // The store tells of this page's edits it could not store over the page.
    void* GetHandle() override { return static_cast<QWidget*>(this); }
    const CalendarDataProvider* GetCalendarProviderConst() const { return m_provider.get(); }
    // The operator's calendar settings (every page, whoever's calendar it shows).
    void ApplySettings();

    void SetView(int viewType);
    void OnViewDay();
    void OnViewWorkWeek();
    void OnViewWeek();
    void OnViewMonth();
    void SetTimeScale(int minutes);
    void ApplyTimeScale();
    void UpdateTimeScaleCommand(platform::ui::CmdUI& ui, int minutes) const;
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_readOnly; }
    // The one rights check of the calendar: may the operator add (null) or change the event?
    bool CanEditEvent(const cal::CalEvent* event) const;
    void OnLanguageChanged();

    // A new event in this calendar (when the operator may add one), the event window's
    // parent being parent (the page when null).
    void NewEvent(QWidget* parent = nullptr);
    // The event window for a copy of a shown event (when the operator may change it).
    void EditEvent(const cal::Occurrence& occurrence);
    // The view's input: context menus, double clicks, Enter. True when it was dealt with.
    bool OnCalendarInput(int code, const QPoint& point, int key);
    // Before a drag, resize, deletion or in-place edit: false refuses it (the rights, or
    // no link to store it, which the operator is told of).
    bool OnBeforeEditOperation(int operation, const std::vector<cal::Occurrence>& events);
    // Reminders fell due: the reminders window opens (own calendar only).
    void OnReminders();
    // Runs the time-zone window for the day view's scales.
    void ShowTimeZoneDialog();
    void ShowDatePicker();
    DatePicker* GetDatePicker() const { return m_datePicker; }

    // The reminders of this calendar; they are looked at only on the own calendar.
    cal::RemindersManager& GetReminders() { return *m_reminders; }
    // Looks for due reminders now (the timer does every 15 seconds).
    void CheckReminders();
    // Where the operator's dismissals and snoozes are kept on this computer.
    static std::string RemindersStatePath();

    // How context menus are tracked (the menu, its global position): the chosen command,
    // 0 for none. Tests answer it.
    using MenuTracker = std::function<int(const platform::Menu&, const QPoint&)>;
    static MenuTracker& ContextMenuTracker();
    // The clock of every page's reminders (tests set their own).
    static std::function<cal::CalTime()>& ReminderClock();
    // The instant now, seconds since 1970-01-01 UTC, that snoozes are counted on (tests that
    // set the clock above set this one to match).
    static std::function<std::int64_t()>& ReminderInstantClock();
    // How the time-zone window runs (tests answer it).
    static std::function<int(class CTimescaleDlg&)>& TimescaleRunner();
    // The last menu a context request showed (tests read it); empty when none was shown.
    const std::optional<platform::Menu>& GetLastMenu() const { return m_lastMenu; }

    // The page's commands (views, time scales); true when the id is one of them.
    bool HandleCommand(int id);
    bool UpdateCommand(platform::ui::CmdUI& ui) const;

    platform::ui::CalendarView* GetView() const { return m_view; }
    int GetTimeScale() const { return m_timeScale; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool ShowsOwnCalendar() const;
    int TrackMenu(platform::Menu menu, const QPoint& point);
    void RunCommand(int command);
    void ApplyEditOptions();
    // Writes the dismissals and snoozes, unless the file that holds them could not be read
    // (it is left for when it can be); a failed write is told once until one succeeds.
    void SaveRemindersState();
    // Another live page that shows the own calendar; null when there is none.
    CalendarPage* OtherOwnPage() const;
    // Hands this page's dismissals and snoozes to the other pages of the own calendar.
    void ShareRemindersState() const;
    // Forgets the shown reminders no longer due (snoozed, dismissed, ended).
    void ForgetRemindersNotDue(const std::vector<cal::Reminder>& due);
    // Tells the operator, once the running call is done, of the shown owner's events that
    // could not be read or are series ending before they start.
    void ScheduleUnreadableNotice();
    // Says how many of the owner's events could not be read, and who changed them last, or
    // how many series end before they start, when one of them has not been told of since the
    // owner was shown.
    void TellUnreadable();

    platform::ui::CalendarView* m_view = nullptr;
    std::unique_ptr<CalendarDataProvider> m_provider;
    int m_timeScale = 30;
    bool m_readOnly = false;
    std::string m_owner;
    DatePicker* m_datePicker = nullptr;
    std::unique_ptr<cal::RemindersManager> m_reminders;
    // The reminders file is there but could not be read: writing it would lose what it holds.
    bool m_remindersFileUnread = false;
    bool m_toldRemindersNotWritten = false;
    QTimer m_reminderTimer;
    // Keys of the reminders shown and still due, so the window opens again only for new ones;
    // a snoozed one leaves it, and opens the window again when the snooze ends.
    std::vector<std::string> m_shownReminders;
    std::optional<platform::Menu> m_lastMenu;
    // The unreadable events, and the series ending before they start, told of since the
    // owner was shown.
    std::set<std::uint32_t> m_toldUnreadable;
    std::set<std::uint32_t> m_toldEndingBeforeStart;
    bool m_unreadableNoticeDue = false;
};

// The main view's page, and its tab's factory (the page is created empty; the frame gives it
// the own id when the session is ready).
CalendarPage* GetMainCalendarPage();
QWidget* CreateCalendarPage(QWidget* parent);
// Installs the contact window's "Calendar" tab.
void InstallRizerodCalendarPage();

} // namespace vexlo
