#pragma once

// The recurrence window (CEventRecurrenceDlg): the time of day and duration of each
// occurrence, the pattern (daily, weekly, monthly, yearly and their variants) and the range
// (no end, a number of occurrences, an end date) of a recurrence master, or the removal of
// its recurrence. Start, end and duration follow each other as the operator types. The
// master is changed only by OK or "Remove Recurrence". Modal; main thread.

#include "controls/dialog.h"
#include "platform/calendar/cal_event.h"

#include <QTimer>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vexlo {

class CDatePickerCombo;

class CEventRecurrenceDlg final : public Dialog
{
    Q_OBJECT

public:
    // The result of "Remove Recurrence" (the event window takes it as OK).
    static constexpr int kRemoved = 10;

    enum {
        kStart = 34424,
        kEnd = 34425,
        kDuration = 34426,
        kDaily = 34432,
        kWeekly = 34433,
        kMonthly = 34434,
        kYearly = 34435,
        kDailyEvery = 34448,
        kDailyWorkDay = 34449,
        kDailyInterval = 34450,
        kWeeklyInterval = 34443,
        kMonday = 34436, // to kSunday = 34442
        kMonthlyDay = 34451,
        kMonthlyThe = 34452,
        kMonthlyDayOfMonth = 34453,
        kMonthlyInterval = 34455,
        kMonthlyWeek = 34457,
        kMonthlyWeekday = 34458,
        kMonthlyWeekdayInterval = 34460,
        kYearlyEvery = 34462,
        kYearlyThe = 34463,
        kYearlyMonth = 34467,
        kYearlyDay = 34464,
        kYearlyWeek = 34465,
        kYearlyWeekday = 34466,
        kYearlyWeekdayMonth = 34468,
        kPatternStart = 34446,
        kNoEnd = 34427,
        kEndAfter = 34428,
        kEndBy = 34429,
        kOccurrences = 34430,
        kEndDate = 34470,
        kRemoveRecurrence = 34431,
    };
    // The timers that keep start, end and duration in step.
    enum { kStartTimer = 1, kEndTimer = 2, kDurationTimer = 4 };

    CEventRecurrenceDlg(QWidget* parent, cal::CalEventPtr master);

    void DisableRemoveRecurrence() { m_removeDisabled = true; }

    bool OnInitDialog() override;
    void OnPatternKind(int kindId);
    void OnTimer(int timer);
    void OnOK();
    void OnRemoveRecurrence();
    // Whether a timer waits to fire.
    bool IsTimerArmed(int timer) const;

private:
    void ArmTimer(int timer);
    void ShowTime(QComboBox* combo, int minutes);
    // A count of an edit within its range; shows the range message and focuses the edit
    // when it is not.
    bool ReadCount(QLineEdit* edit, int low, int high, int* value);
    int CheckedWeekdayBits() const;

    cal::CalEventPtr m_master;
    bool m_removeDisabled = false;
    int m_startMinutes = 0;
    int m_endMinutes = 0;
    // The series' start as stored, and the minute the window shows of it: a start left at
    // that minute keeps what the window cannot show (seconds written by another client).
    cal::CalTime m_storedStartTime = 0;
    int m_storedStartMinutes = -1;

    QComboBox* m_start;
    QComboBox* m_end;
    QComboBox* m_duration;
    std::array<QRadioButton*, 4> m_kinds{};
    QRadioButton* m_dailyEvery;
    QRadioButton* m_dailyWorkDay;
    QLineEdit* m_dailyInterval;
    QLineEdit* m_weeklyInterval;
    std::array<QCheckBox*, 7> m_days{}; // Monday .. Sunday
    QRadioButton* m_monthlyDay;
    QRadioButton* m_monthlyThe;
    QLineEdit* m_monthlyDayOfMonth;
    QLineEdit* m_monthlyInterval;
    QComboBox* m_monthlyWeek;
    QComboBox* m_monthlyWeekday;
    QLineEdit* m_monthlyWeekdayInterval;
    QRadioButton* m_yearlyEvery;
    QRadioButton* m_yearlyThe;
    QComboBox* m_yearlyMonth;
    QLineEdit* m_yearlyDay;
    QComboBox* m_yearlyWeek;
    QComboBox* m_yearlyWeekday;
    QComboBox* m_yearlyWeekdayMonth;
    CDatePickerCombo* m_patternStart;
    QRadioButton* m_noEnd;
    QRadioButton* m_endAfter;
    QRadioButton* m_endBy;
    QLineEdit* m_occurrences;
    CDatePickerCombo* m_endDate;
    QPushButton* m_remove;
    std::array<QTimer, 3> m_timers; // start, end, duration
};

} // namespace vexlo
