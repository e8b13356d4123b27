#pragma once

// The event window (CEventPropertiesDlg): subject, location, label, start and end, all day,
// private and meeting, a reminder, a body and whom the event is for, as the operator's
// rights allow. It edits a new event of the view's provider or a copy of a shown one; OK adds
// it to the provider or changes it there (which sends it to the server). An occurrence of a
// series asks first whether the occurrence or the series is meant. Modal; main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "platform/calendar/cal_event.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;

namespace vexlo {

namespace platform::ui {
class CalendarView;
}
class CDatePickerCombo;
class CalendarDataProvider;

// Moves the end to its own date plus days days: always for a positive count, for a negative
// one only when the end lies at least that many whole days after the start.
cal::CalTime ShiftEndDate(cal::CalTime start, cal::CalTime end, int days);

class CEventPropertiesDlg final : public Dialog
{
    Q_OBJECT

public:
    // Control ids.
    enum {
        kSubject = 34376,
        kLocation = 34377,
        kLabel = 34385,
        kStartDate = 34380,
        kStartTime = 34381,
        kEndDate = 34382,
        kEndTime = 34383,
        kAllDay = 34387,
        kPrivate = 34388,
        kMeeting = 34389,
        kRecurrence = 34386,
        kTargetKind = 35323,
        kTarget = 35317,
        kReminderOn = 34393,
        kReminder = 34390,
        kSchedule = 34391,
        kBody = 642,
        kBusyStatus = 34384,
    };

    // For a new event (add, no event) or a copy of a shown one, in the view's calendar.
    CEventPropertiesDlg(platform::ui::CalendarView* control, bool add, QWidget* parent,
                        cal::CalEventPtr event = nullptr);

    // Asks occurrence or series for a part of a series; false when the operator cancelled
    // (the dialog is then not shown).
    bool OnCreate();
    // OnCreate, then DoModal: IDOK when the event was stored.
    int Run();

    bool OnInitDialog() override;
    void UpdateControlsFromEvent();
    void UpdateControlsState();
    void UpdateTitle();
    void OnAllDayClicked();
    void OnAssignToChanged();
    void OnRecurrence();
    void OnOK();

    const cal::CalEventPtr& GetEvent() const { return m_event; }
    bool ShowsDates() const { return m_showDates; }

    // The occurrence-or-series question (subject, parent): 0 cancel, 1 the occurrence, 2 the
    // series. Tests replace it; left empty, the program's own question is asked.
    using OccurrenceQuestion = std::function<int(const std::string&, QWidget*)>;
    static OccurrenceQuestion& AskOccurrenceOrSeries();
    // How the recurrence window runs (tests answer it).
    static std::function<int(class CEventRecurrenceDlg&)>& RecurrenceRunner();
    // How the page and the reminders window run this dialog.
    static std::function<int(CEventPropertiesDlg&)>& Runner();

private:
    CalendarDataProvider* Provider() const;
    std::string Owner() const;
    cal::CalTime ShownStart() const;
    cal::CalTime ShownEnd() const;
    void ShowDates(cal::CalTime start, cal::CalTime end);
    // Whether the start (the end) and "All day" of an event being changed still show what the
    // event came with.
    bool StartLeftAlone() const;
    bool EndLeftAlone() const;
    // The start and end to store: the event's own where left alone, else the shown ones (an
    // all-day event's end the midnight after its last day).
    cal::CalTime ChosenStart() const;
    cal::CalTime ChosenEnd() const;
    void FillTargetKinds();

    platform::ui::CalendarView* m_control;
    bool m_add;
    cal::CalEventPtr m_event;
    // Where the edited occurrence stood before (it becomes an exception cut from there).
    cal::CalTime m_originalStart = 0;
    cal::CalTime m_originalEnd = 0;
    // The texts as the window showed them: a field the operator left as it was keeps the
    // event's own text (the body's edit reads a colleague's CR LF line ends back as LF and
    // no-break spaces as blanks).
    QString m_shownSubject;
    QString m_shownLocation;
    QString m_shownBody;
    // The kind and target rows as the window showed them: left so, the event keeps the
    // audience it came with (one this program has no kind for shows as a user's).
    int m_shownKind = -1;
    int m_shownTarget = -1;
    // The operator picked a kind or target, even the row shown (an audience without a kind
    // shows as the owner's: picked, the owner is the audience meant).
    bool m_audiencePicked = false;
    // The dates as the window showed them: the controls hold minutes only, and an event a
    // colleague stored to the second keeps its times when the operator leaves them alone.
    cal::CalTime m_shownStart = 0;
    cal::CalTime m_shownEnd = 0;
    bool m_shownAllDay = false;
    int m_allDaySelection = -1;
    bool m_showDates = true;
    std::vector<std::string> m_users;
    std::vector<std::string> m_companies;
    std::vector<std::string> m_groups;
    std::vector<std::string> m_departments;

    HeaderCtrl m_header;
    QLineEdit* m_subject;
    QLineEdit* m_location;
    QComboBox* m_label;
    CDatePickerCombo* m_startDate;
    QTimeEdit* m_startTime;
    CDatePickerCombo* m_endDate;
    QTimeEdit* m_endTime;
    QWidget* m_startLabel;
    QWidget* m_endLabel;
    QCheckBox* m_allDay;
    QCheckBox* m_private;
    QCheckBox* m_meeting;
    QPushButton* m_recurrence;
    QComboBox* m_kind;
    QComboBox* m_target;
    QCheckBox* m_reminderOn;
    QComboBox* m_reminder;
    QComboBox* m_schedule;
    QPlainTextEdit* m_body;
    QComboBox* m_busy;
};

} // namespace vexlo
