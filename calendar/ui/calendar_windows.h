#pragma once

// The calendar's small windows: the date picker of a page (DatePicker), the reminders window
// (CRemindersDialog, one in the process) and the time-zone window of the day view's scales
// (CTimescaleDlg). Main thread.

#include "controls/dialog.h"
#include "platform/calendar/reminders.h"

#include <QTimeZone>

#include <functional>
#include <string>
#include <vector>

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace vexlo {

namespace platform::ui {
class CalendarView;
}
class CalendarPage;

// The date picker window of a page: choosing a date shows it in the page's calendar, and
// the picker follows the calendar's shown day. Created hidden.
class DatePicker final : public Dialog
{
    Q_OBJECT

public:
    explicit DatePicker(QWidget* parent);
    void Bind(platform::ui::CalendarView* view);
    QCalendarWidget* GetPicker() const { return m_picker; }

private:
    QCalendarWidget* m_picker;
    platform::ui::CalendarView* m_view = nullptr;
};

// The reminders window: the reminders due in the bound page's calendar, with Dismiss,
// Dismiss All, Snooze and Open Item. Dismissing and snoozing are this operator's alone.
class CRemindersDialog final : public Dialog
{
    Q_OBJECT

public:
    enum {
        kList = 1001,
        kDismissAll = 1002,
        kDismiss = 1003,
        kOpenItem = 103,
        kSnooze = 1004,
        kSnoozeTime = 1005
    };

    explicit CRemindersDialog(QWidget* parent);
    ~CRemindersDialog() override;

    void Bind(CalendarPage* page);
    CalendarPage* GetPage() const { return m_page; }
    // Reads the due reminders again.
    void Refresh();
    const std::vector<cal::Reminder>& GetShown() const { return m_shown; }
    QTreeWidget* GetList() const { return m_list; }

    void OnDismiss();
    void OnDismissAll();
    void OnSnooze();
    // The event window for a copy of the selected reminder's event, when the operator may
    // change it.
    void OnOpenItem();

private:
    // Reads the due reminders again; `pickNext`: a picked reminder that went leaves the pick on
    // the one that took its row (after the operator's own act on it), else on none.
    void Refill(bool pickNext);

    CalendarPage* m_page = nullptr;
    std::vector<cal::Reminder> m_shown;
    QTreeWidget* m_list;
    QComboBox* m_snoozeTime;
    QPushButton* m_open;
};

// Opens (or brings up) the reminders window bound to the page's calendar.
void ShowRemindersDialog(QWidget* parent, CalendarPage* page);
CRemindersDialog* GetRemindersDialog();
// Destroys the reminders window (a page going away, a new language).
void DestroyRemindersDialog();

// The time-zone window: the day view's scale label and an additional scale in another zone.
class CTimescaleDlg final : public Dialog
{
    Q_OBJECT

public:
    enum {
        kLabel = 879,
        kSecondLabel = 880,
        kShowAdditional = 34409,
        kCurrentZone = 34410,
        kAdditionalZone = 34411,
        kCurrentDst = 34412,
        kAdjustDst = 34413
    };

    explicit CTimescaleDlg(QWidget* parent);

    QString label;
    QString secondLabel;
    bool showAdditional = false;
    QTimeZone secondZone;
    bool adjustForDaylightSaving = false;

    bool OnInitDialog() override;
    void OnShowAdditional();
    void OnZoneChanged();
    void OnOK();

private:
    void ApplyZoneRule();

    QLineEdit* m_label;
    QLineEdit* m_secondLabel;
    QCheckBox* m_showAdditional;
    QComboBox* m_currentZone;
    QCheckBox* m_currentDst;
    QComboBox* m_additionalZone;
    QCheckBox* m_adjustDst;
};

} // namespace vexlo
