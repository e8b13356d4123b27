#pragma once

// The window that shows one owner's calendar (CalendarPage): the calendar view over the
// owner's events from the event store. The main view holds one page as its "Calendar" tab
// (the own calendar from session ready); a contact window holds one for its contact. The
// page applies the operator's calendar settings, offers the view and time-scale commands
// and decides who may change which event. Main thread.

#include "calendar/calendar_data_provider.h"
#include "calendar/calendar_event_store.h"

#include <QWidget>

#include <memory>
#include <string>

namespace vexlo::platform::ui {
class CalendarView;
class CmdUI;
} // namespace vexlo::platform::ui

namespace vexlo {

// The commands of the calendar.
inline constexpr int kCmdCalendarNewTask = 34394;
inline constexpr int kCmdCalendarDay = 34414;
inline constexpr int kCmdCalendarWorkWeek = 34415;
inline constexpr int kCmdCalendarWeek = 34416;
inline constexpr int kCmdCalendarMonth = 34417;
inline constexpr int kCmdCalendarOutlook = 34422;
inline constexpr int kCmdCalendarDisplay = 35337;
// Time scales: command and minutes.
inline constexpr int kCalendarTimeScales[][2] = {
    {34395, 60}, {34396, 30}, {34397, 15}, {34398, 10}, {34400, 5}};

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

    // The page's commands (views, time scales); true when the id is one of them.
    bool HandleCommand(int id);
    bool UpdateCommand(platform::ui::CmdUI& ui) const;

    platform::ui::CalendarView* GetView() const { return m_view; }
    int GetTimeScale() const { return m_timeScale; }

private:
    bool ShowsOwnCalendar() const;

    platform::ui::CalendarView* m_view = nullptr;
    std::unique_ptr<CalendarDataProvider> m_provider;
    int m_timeScale = 30;
    bool m_readOnly = false;
    std::string m_owner;
};

// The main view's page, and its tab's factory (the page is created empty; the frame gives it
// the own id when the session is ready).
CalendarPage* GetMainCalendarPage();
QWidget* CreateCalendarPage(QWidget* parent);
// Installs the contact window's "Calendar" tab.
void InstallRizerodCalendarPage();

} // namespace vexlo
