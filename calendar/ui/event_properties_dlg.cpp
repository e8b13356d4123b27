#include "calendar/ui/event_properties_dlg.h"

#include "calendar/calendar_data_provider.h"
#include "calendar/calendar_event.h"
#include "calendar/calendar_event_store.h"
#include "calendar/reminder_text.h"
#include "calendar/ui/date_picker_combo.h"
#include "calendar/ui/event_recurrence_dlg.h"
#include "contacts/rizerod_store.h"
#include "controls/owned_dialog.h"
#include "core/message_box.h"
#include "core/rights.h"
#include "core/session_services.h"
#include "core/texts.h"
#include "platform/ui/calendar_view.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace vexlo {

namespace {

constexpr std::uint32_t kReminderChoices[] = {34583, 34582, 34793, 34794, 34795, 34796,
                                              34797, 34798, 34799, 34800, 34801, 34802};
// The toolkit's default labels, by LabelID.
constexpr const char* kLabels[] = {
    "None",     "Important",   "Business",        "Personal",
    "Vacation", "Must Attend", "Travel Required", "Needs Preparation",
    "Birthday", "Anniversary", "Phone Call"};
constexpr const char* kBusyStates[] = {"Free", "Tentative", "Busy", "Out of Office"};

// The row a stored value shows: a label or busy state this program has no row for (a newer
// program's, or another calendar's) shows the first row, as the calendar paints it.
int ShownRow(int value, int rows)
{
    return value >= 0 && value < rows ? value : 0;
}

// What OK stores: the row the operator chose, or the stored value itself while the row shown
// for it was left alone, so a value without a row is kept as it came.
int ChosenValue(int stored, int row, int rows)
{
    return row == ShownRow(stored, rows) ? stored : std::max(0, row);
}

// "This event was deleted or changed elsewhere while you were editing it ..."
constexpr std::uint32_t kEventGoneTextId = 61460;
// "Your changes could not be stored: you are not connected to the server. ..."
constexpr std::uint32_t kNotConnectedTextId = 61636;
// "The event ends before it starts, so it was not stored. ..."
constexpr std::uint32_t kEndBeforeStartTextId = 61691;
// "Wrong value!": a reminder text without a number.
constexpr std::uint32_t kWrongValueTextId = 61731;
// "The event was not stored: the calendar holds dates from the year 100 to the year 65535 ..."
constexpr std::uint32_t kDateNotHeldTextId = 61626;
constexpr std::uint32_t kSubjectLabelTextId = 61786;  // "Subject:  "
constexpr std::uint32_t kLocationLabelTextId = 61787; // "Location:  "
constexpr std::uint32_t kLabelLabelTextId = 61788;    // "La&bel:"
constexpr std::uint32_t kAssignToLabelTextId = 61789; // "Assign to:"

// The target kinds: text id, type, and the contact property its targets come from.
struct TargetKind
{
    std::uint32_t textId;
    int type;
    const char* property;
};
constexpr TargetKind kAllUsersKind{34619, TargetAllUsers, ""};
constexpr TargetKind kGroupKind{34331, TargetGroup, "group"};
constexpr TargetKind kCompanyKind{33216, TargetCompany, "company"};
constexpr TargetKind kDepartmentKind{34616, TargetDepartment, "department"};
constexpr TargetKind kUserKind{34532, TargetUser, ""};
constexpr const TargetKind* kKinds[] = {&kAllUsersKind, &kGroupKind, &kCompanyKind,
                                        &kDepartmentKind, &kUserKind};

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

const TargetKind* KindOfText(const QString& text)
{
    for (const TargetKind* kind : kKinds) {
        if (Text(kind->textId) == text)
            return kind;
    }
    return nullptr;
}

const TargetKind* KindOfType(int type)
{
    switch (type) {
    case TargetAllUsers:
        return &kAllUsersKind;
    case TargetGroup:
        return &kGroupKind;
    case TargetDepartment:
        return &kDepartmentKind;
    case TargetCompany:
        return &kCompanyKind;
    default:
        return &kUserKind;
    }
}

bool IsMidnight(cal::CalTime t)
{
    return cal::TimeOfDay(t) == 0;
}

QTime ToQTime(cal::CalTime t)
{
    const cal::CalTime tod = cal::TimeOfDay(t);
    return QTime(static_cast<int>(tod / 3600), static_cast<int>(tod / 60 % 60),
                 static_cast<int>(tod % 60));
}

int DefaultOccurrenceQuestion(const std::string& subject, QWidget* parent)
{
    // The text holds the title, the two choices and the question (a blank line after the
    // title).
    const QStringList parts = Text(9012).split(QLatin1Char('\n'));
    // The parent (a contact's calendar, whose window closes at a sign-out) may go while the
    // question is up and take the box with it: nothing was chosen then.
    QMessageBox* made = new QMessageBox(parent);
    made->setTextFormat(Qt::PlainText);
    OwnedDialog<QMessageBox> owned(made);
    QMessageBox& box = *made;
    platform::ui::SetPlainWindowTitle(&box, parts.value(0, QStringLiteral("Open Recurring item")));
    QString question = parts.value(4);
    // The subject in its own direction island: an override in it cannot turn the question.
    question.replace(QStringLiteral("%s"),
                     platform::ui::IsolateDirection(QString::fromStdString(subject)));
    box.setText(question);
    QPushButton* occurrence = box.addButton(parts.value(2), QMessageBox::AcceptRole);
    QPushButton* series = box.addButton(parts.value(3), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(occurrence);
    owned.Run();
    if (owned.TakenAway())
        return 0;
    if (box.clickedButton() == occurrence)
        return 1;
    if (box.clickedButton() == series)
        return 2;
    return 0;
}

} // namespace

cal::CalTime ShiftEndDate(cal::CalTime start, cal::CalTime end, int days)
{
    if (days > 0 || (days < 0 && cal::DayOf(end) - cal::DayOf(start) >= -days))
        return cal::StartOfDay(end) + cal::CalTime{days} * cal::kSecondsPerDay;
    return end;
}

CEventPropertiesDlg::OccurrenceQuestion& CEventPropertiesDlg::AskOccurrenceOrSeries()
{
    static OccurrenceQuestion question = DefaultOccurrenceQuestion;
    return question;
}

std::function<int(CEventRecurrenceDlg&)>& CEventPropertiesDlg::RecurrenceRunner()
{
    static std::function<int(CEventRecurrenceDlg&)> runner = [](CEventRecurrenceDlg& dialog) {
        return dialog.DoModal();
    };
    return runner;
}

std::function<int(CEventPropertiesDlg&)>& CEventPropertiesDlg::Runner()
{
    static std::function<int(CEventPropertiesDlg&)> runner = [](CEventPropertiesDlg& dialog) {
        return dialog.Run();
    };
    return runner;
}

CEventPropertiesDlg::CEventPropertiesDlg(platform::ui::CalendarView* control, bool add,
                                         QWidget* parent, cal::CalEventPtr event)
    : Dialog(34392, parent), m_control(control), m_add(add), m_event(std::move(event))
{
    setWindowTitle(QStringLiteral("Event"));
    setSizeGripEnabled(true);
    CalendarDataProvider* provider = Provider();
    if (!m_event && provider) {
        m_event = provider->CreateNewEvent(0);
        cal::CalTime begin = 0;
        cal::CalTime end = 0;
        const auto selection = m_control ? m_control->GetSelection() : std::nullopt;
        if (selection) {
            begin = selection->begin;
            end = selection->end;
            m_allDaySelection = selection->allDay ? 1 : 0;
        } else {
            begin = CalendarNow();
            end = begin + 3600;
            m_allDaySelection = 0;
        }
        m_event->startTime = std::min(begin, end);
        m_event->endTime = std::max(begin, end);
        m_event->scheduleId = 0;
        m_event->allDay = m_allDaySelection == 1;
        if (m_allDaySelection != 1)
            m_event->busyStatus = 2;
    }
    if (m_event) {
        m_originalStart = m_event->startTime;
        m_originalEnd = m_event->endTime;
    }

    auto* outer = new QVBoxLayout(this);
    const QMargins margins = outer->contentsMargins();
    outer->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                              margins.bottom());
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    auto label = [this](const char* text) {
        return platform::ui::NewPlainLabel(QString::fromLatin1(text), this);
    };
    auto caption = [this](std::uint32_t textId) {
        return platform::ui::NewPlainLabel(Text(textId), this);
    };
    auto withId = [](QWidget* widget, int id) {
        platform::ui::SetDlgCtrlID(widget, id);
        return widget;
    };
    int row = 0;
    m_subject = new QLineEdit(this);
    // A colleague's long subject or location is kept whole, not cut at the edit's default
    // limit when the operator saves.
    m_subject->setMaxLength(std::numeric_limits<int>::max());
    grid->addWidget(caption(kSubjectLabelTextId), row, 0);
    grid->addWidget(withId(m_subject, kSubject), row++, 1, 1, 4);
    m_location = new QLineEdit(this);
    m_location->setMaxLength(std::numeric_limits<int>::max());
    m_label = new QComboBox(this);
    grid->addWidget(caption(kLocationLabelTextId), row, 0);
    grid->addWidget(withId(m_location, kLocation), row, 1, 1, 2);
    auto* labelLabel = caption(kLabelLabelTextId);
    labelLabel->setBuddy(m_label);
    grid->addWidget(labelLabel, row, 3);
    grid->addWidget(withId(m_label, kLabel), row++, 4);

    m_startDate = new CDatePickerCombo(QDate(), this);
    m_startTime = new QTimeEdit(this);
    m_startTime->setDisplayFormat(QStringLiteral("HH:mm"));
    m_endDate = new CDatePickerCombo(QDate(), this);
    m_endTime = new QTimeEdit(this);
    m_endTime->setDisplayFormat(QStringLiteral("HH:mm"));
    m_allDay = new QCheckBox(QStringLiteral("All da&y event"), this);
    m_startLabel = withId(label("Start time:  "), 34378);
    m_endLabel = withId(label("End time:  "), 34379);
    grid->addWidget(m_startLabel, row, 0);
    grid->addWidget(withId(m_startDate, kStartDate), row, 1);
    grid->addWidget(withId(m_startTime, kStartTime), row, 2);
    grid->addWidget(withId(m_allDay, kAllDay), row++, 3, 1, 2);
    grid->addWidget(m_endLabel, row, 0);
    grid->addWidget(withId(m_endDate, kEndDate), row, 1);
    grid->addWidget(withId(m_endTime, kEndTime), row++, 2);

    m_private = new QCheckBox(QStringLiteral("&Private"), this);
    m_meeting = new QCheckBox(QStringLiteral("&Meeting"), this);
    m_recurrence = new QPushButton(QStringLiteral("Rec&urrence..."), this);
    grid->addWidget(withId(m_private, kPrivate), row, 1);
    grid->addWidget(withId(m_meeting, kMeeting), row, 2);
    grid->addWidget(withId(m_recurrence, kRecurrence), row++, 4);

    m_kind = new QComboBox(this);
    m_target = new QComboBox(this);
    grid->addWidget(caption(kAssignToLabelTextId), row, 0);
    grid->addWidget(withId(m_kind, kTargetKind), row, 1);
    grid->addWidget(withId(m_target, kTarget), row++, 2, 1, 3);

    m_reminderOn = new QCheckBox(QStringLiteral("&Reminder:"), this);
    m_reminder = new QComboBox(this);
    m_reminder->setEditable(true);
    m_schedule = new QComboBox(this);
    m_schedule->hide();
    m_busy = new QComboBox(this);
    m_busy->hide();
    grid->addWidget(withId(m_reminderOn, kReminderOn), row, 0);
    grid->addWidget(withId(m_reminder, kReminder), row++, 1);
    withId(m_schedule, kSchedule);
    withId(m_busy, kBusyStatus);

    m_body = new QPlainTextEdit(this);
    // Tab goes on to OK, as in the other fields, instead of typing into the notes.
    m_body->setTabChangesFocus(true);
    outer->addWidget(withId(m_body, kBody), 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    withId(ok, 1);
    withId(cancel, 2);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CEventPropertiesDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    connect(m_allDay, &QCheckBox::clicked, this, &CEventPropertiesDlg::OnAllDayClicked);
    connect(m_reminderOn, &QCheckBox::clicked, this, &CEventPropertiesDlg::UpdateControlsState);
    connect(m_subject, &QLineEdit::textChanged, this, &CEventPropertiesDlg::UpdateTitle);
    connect(m_recurrence, &QPushButton::clicked, this, &CEventPropertiesDlg::OnRecurrence);
    connect(m_kind, &QComboBox::activated, this, &CEventPropertiesDlg::OnAssignToChanged);
    // A kind or target picked, even the one shown, is the operator's choice of audience.
    for (QComboBox* combo : {m_kind, m_target})
        connect(combo, &QComboBox::activated, this, [this] { m_audiencePicked = true; });
    resize(520, 460);
}

CalendarDataProvider* CEventPropertiesDlg::Provider() const
{
    return m_control ? dynamic_cast<CalendarDataProvider*>(m_control->GetDataProvider()) : nullptr;
}

std::string CEventPropertiesDlg::Owner() const
{
    const CalendarDataProvider* provider = Provider();
    return provider ? provider->GetOwner() : std::string();
}

bool CEventPropertiesDlg::OnCreate()
{
    if (!m_event)
        return false;
    if (m_event->recurrenceState != cal::kRecurrenceOccurrence &&
        m_event->recurrenceState != cal::kRecurrenceException) {
        m_showDates = m_event->recurrenceState != cal::kRecurrenceMaster;
        return true;
    }
    // The page the question is asked over may go with its window meanwhile, and this dialog
    // with it.
    const QPointer<CEventPropertiesDlg> self(this);
    const OccurrenceQuestion& ask = AskOccurrenceOrSeries();
    const int answer = ask ? ask(m_event->subject, parentWidget())
                           : DefaultOccurrenceQuestion(m_event->subject, parentWidget());
    if (!self || answer == 0)
        return false;
    if (answer == 2) {
        CalendarDataProvider* provider = Provider();
        cal::CalEventPtr master = provider ? cal::FindStoredEvent(*provider, *m_event) : nullptr;
        if (!master)
            return false;
        m_event = master->Clone();
        m_showDates = false;
    } else {
        m_showDates = true;
    }
    return true;
}

int CEventPropertiesDlg::Run()
{
    if (!OnCreate())
        return IDCANCEL;
    return DoModal();
}

bool CEventPropertiesDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    CreateHeader(m_header, LoadResString(34539), 0);
    for (const std::uint32_t id : kReminderChoices)
        m_reminder->addItem(Text(id));
    m_reminder->setCurrentIndex(0);
    for (const char* text : kLabels)
        m_label->addItem(QString::fromLatin1(text));
    for (const char* text : kBusyStates)
        m_busy->addItem(QString::fromLatin1(text));
    FillTargetKinds();
    RizerodStore& rizerods = GetRizerodStore();
    m_users = rizerods.GetRizerodsWithProperty("ZENTRAVO");
    m_companies.clear();
    m_groups.clear();
    m_departments.clear();
    rizerods.GetDistinctValues(m_companies, "company");
    rizerods.GetDistinctValues(m_groups, "group");
    rizerods.GetDistinctValues(m_departments, "department");
    UpdateControlsFromEvent();
    UpdateControlsState();
    UpdateTitle();
    return true;
}

void CEventPropertiesDlg::FillTargetKinds()
{
    m_kind->clear();
    for (const TargetKind* kind : {&kAllUsersKind, &kGroupKind, &kCompanyKind, &kDepartmentKind})
        m_kind->addItem(Text(kind->textId));
    const std::string owner = Owner();
    if ((!owner.empty() && owner == GetRizerodStore().GetMyId()) ||
        HasRight("APPLICATION_OBJ_CALENDAR_OTHER_USERS"))
        m_kind->addItem(Text(kUserKind.textId));
}

void CEventPropertiesDlg::ShowDates(cal::CalTime start, cal::CalTime end)
{
    m_startDate->SetDate(ToQDate(start));
    m_startTime->setTime(ToQTime(start));
    m_endDate->SetDate(ToQDate(end));
    m_endTime->setTime(ToQTime(end));
    m_shownStart = ShownStart();
    m_shownEnd = ShownEnd();
    m_shownAllDay = m_allDay->isChecked();
}

bool CEventPropertiesDlg::StartLeftAlone() const
{
    return !m_add && ShownStart() == m_shownStart && m_allDay->isChecked() == m_shownAllDay;
}

bool CEventPropertiesDlg::EndLeftAlone() const
{
    return !m_add && ShownEnd() == m_shownEnd && m_allDay->isChecked() == m_shownAllDay;
}

cal::CalTime CEventPropertiesDlg::ChosenStart() const
{
    return StartLeftAlone() ? m_event->startTime : ShownStart();
}

cal::CalTime CEventPropertiesDlg::ChosenEnd() const
{
    if (EndLeftAlone())
        return m_event->endTime;
    // An all-day event's last day is shown: it ends at the next midnight.
    return m_allDay->isChecked() ? ShiftEndDate(ShownStart(), ShownEnd(), 1) : ShownEnd();
}

cal::CalTime CEventPropertiesDlg::ShownStart() const
{
    const QTime time = m_startTime->time();
    return FromQDate(m_startDate->GetDate()) + time.hour() * 3600 + time.minute() * 60;
}

cal::CalTime CEventPropertiesDlg::ShownEnd() const
{
    const QTime time = m_endTime->time();
    return FromQDate(m_endDate->GetDate()) + time.hour() * 3600 + time.minute() * 60;
}

void CEventPropertiesDlg::UpdateControlsFromEvent()
{
    if (!m_event)
        return;
    const cal::CalEvent& e = *m_event;
    m_subject->setText(QString::fromStdString(e.subject));
    m_location->setText(QString::fromStdString(e.location));
    m_shownSubject = m_subject->text();
    m_shownLocation = m_location->text();
    m_label->setCurrentIndex(ShownRow(e.labelId, m_label->count()));
    const bool allDay = m_allDaySelection < 0 ? e.allDay : m_allDaySelection == 1;
    m_allDay->setChecked(allDay);
    cal::CalTime end = e.endTime;
    if (allDay && IsMidnight(end))
        end = ShiftEndDate(e.startTime, end, -1);
    ShowDates(e.startTime, end);
    m_private->setChecked(e.isPrivate);
    m_meeting->setChecked(e.isMeeting);
    m_busy->setCurrentIndex(ShownRow(e.busyStatus, m_busy->count()));
    m_reminderOn->setChecked(e.isReminder);
    m_reminder->setEditText(
        QString::fromStdString(ReminderMinutesToText(e.reminderMinutesBeforeStart)));
    // The view has no schedules: only "-".
    m_schedule->clear();
    m_schedule->addItem(QStringLiteral("-"), 0);
    m_schedule->setEnabled(false);
    m_body->setPlainText(QString::fromStdString(e.body));
    m_shownBody = m_body->toPlainText();
    if (const auto* program = dynamic_cast<const CalendarEvent*>(m_event.get())) {
        const int index = m_kind->findText(Text(KindOfType(program->targetType)->textId));
        m_kind->setCurrentIndex(index);
        OnAssignToChanged();
    }
    m_shownKind = m_kind->currentIndex();
    m_shownTarget = m_target->currentIndex();
    m_audiencePicked = false;
}

void CEventPropertiesDlg::UpdateControlsState()
{
    for (QWidget* widget : {static_cast<QWidget*>(m_startDate), static_cast<QWidget*>(m_endDate),
                            m_startLabel, m_endLabel})
        widget->setVisible(m_showDates);
    m_startTime->setVisible(m_showDates && !m_allDay->isChecked());
    m_endTime->setVisible(m_showDates && !m_allDay->isChecked());
    m_reminder->setEnabled(m_reminderOn->isChecked());
}

void CEventPropertiesDlg::UpdateTitle()
{
    const QString task = Text(34421);
    const QString subject = m_subject->text();
    platform::ui::SetPlainWindowTitle(this, subject.isEmpty()
                                                ? task
                                                : platform::ui::IsolateDirection(subject) +
                                                      QStringLiteral(" - ") + task);
}

void CEventPropertiesDlg::OnAllDayClicked()
{
    UpdateControlsState();
    const cal::CalTime start = ShownStart();
    const cal::CalTime end = ShownEnd();
    if (!IsMidnight(end))
        return;
    const cal::CalTime shifted = ShiftEndDate(start, end, m_allDay->isChecked() ? -1 : 1);
    m_endDate->SetDate(ToQDate(shifted));
    m_endTime->setTime(ToQTime(shifted));
}

void CEventPropertiesDlg::OnAssignToChanged()
{
    const auto* program = dynamic_cast<const CalendarEvent*>(m_event.get());
    const TargetKind* kind = KindOfText(m_kind->currentText());
    m_kind->setEnabled(HasRight("APPLICATION_OBJ_CALENDAR_MY_GROUPS") ||
                       HasRight("APPLICATION_OBJ_CALENDAR_OTHER_GROUPS"));
    if (!program || !kind || m_kind->currentIndex() < 0) {
        // A kind this operator is not offered (a user of another calendar): the target stays
        // as it is.
        m_target->clear();
        m_target->setEnabled(false);
        return;
    }
    RizerodStore& rizerods = GetRizerodStore();
    const std::string owner = Owner();
    m_target->clear();
    if (kind == &kAllUsersKind) {
        m_target->setEnabled(false);
        return;
    }
    if (kind == &kUserKind) {
        for (const std::string& id : m_users)
            m_target->addItem(QString::fromStdString(rizerods.GetDisplayName(id)),
                              QString::fromStdString(id));
        const std::string wanted = program->targetType == TargetUser ? program->GetTarget() : owner;
        int index = m_target->findData(QString::fromStdString(wanted));
        if (index < 0 && !wanted.empty()) {
            m_users.push_back(wanted);
            m_target->addItem(QString::fromStdString(rizerods.GetDisplayName(wanted)),
                              QString::fromStdString(wanted));
            index = m_target->count() - 1;
        }
        m_target->setCurrentIndex(index);
        m_target->setEnabled(HasRight("APPLICATION_OBJ_CALENDAR_OTHER_USERS"));
        return;
    }
    const std::vector<std::string>& values = kind == &kCompanyKind      ? m_companies
                                             : kind == &kDepartmentKind ? m_departments
                                                                        : m_groups;
    for (const std::string& value : values) {
        if (!value.empty())
            m_target->addItem(QString::fromStdString(value));
    }
    const std::string wanted = program->targetType == kind->type
                                   ? program->GetTarget()
                                   : rizerods.GetRizerodProperty(owner, kind->property);
    int index = m_target->findText(QString::fromStdString(wanted));
    if (index < 0 && !wanted.empty()) {
        m_target->addItem(QString::fromStdString(wanted));
        index = m_target->count() - 1;
    }
    m_target->setCurrentIndex(index);
    m_target->setEnabled(HasRight("APPLICATION_OBJ_CALENDAR_OTHER_GROUPS"));
}

void CEventPropertiesDlg::OnRecurrence()
{
    CalendarDataProvider* provider = Provider();
    if (!m_event || !provider)
        return;
    const int state = m_event->recurrenceState;
    const bool partOfSeries =
        state == cal::kRecurrenceOccurrence || state == cal::kRecurrenceException;
    bool wasRecurring = true;
    cal::CalEventPtr master;
    if (state == cal::kRecurrenceMaster && m_event->pattern) {
        master = m_event->Clone();
    } else if (partOfSeries) {
        const cal::CalEventPtr stored = cal::FindStoredEvent(*provider, *m_event);
        if (!stored)
            return;
        master = stored->Clone();
    } else {
        wasRecurring = false;
        master = m_event->Clone();
        cal::CalTime start = m_showDates ? ShownStart() : m_event->startTime;
        cal::CalTime end = m_showDates ? ShownEnd() : m_event->endTime;
        if (m_showDates && m_allDay->isChecked())
            end = ShiftEndDate(start, end, 1);
        auto pattern = std::make_shared<cal::RecurrencePattern>();
        pattern->patternId = master->eventId;
        pattern->masterEventId = master->eventId;
        pattern->startTime = cal::TimeOfDay(start);
        // An event longer than a 32-bit count of minutes (a colleague's, over millennia) keeps
        // the longest duration a series holds rather than a wrapped one.
        pattern->durationMinutes = static_cast<int>(
            std::clamp<cal::CalTime>((end - start) / 60, 0, std::numeric_limits<int>::max()));
        pattern->patternStartDate = cal::StartOfDay(start);
        pattern->patternEndDate = cal::StartOfDay(start);
        pattern->type = cal::kWeekly;
        pattern->data1 = 1;
        pattern->data2 = cal::kWeekdayBit[cal::DayOfWeek(cal::DayOf(start))];
        master->pattern = pattern;
        master->recurrenceState = cal::kRecurrenceMaster;
        master->recurrencePatternId = pattern->patternId;
        master->startTime = start;
        master->endTime = end;
    }
    // This window may go while the recurrence is edited (opened from a chat window that closes
    // at a sign-out) and takes that dialog with it: nothing is left to change then.
    OwnedDialog dialog(new CEventRecurrenceDlg(this, master));
    if (!wasRecurring)
        dialog->DisableRemoveRecurrence();
    const int result = RecurrenceRunner()(*dialog);
    if (dialog.TakenAway() || (result != IDOK && result != CEventRecurrenceDlg::kRemoved))
        return;
    m_event = master;
    const bool recurs = m_event->recurrenceState == cal::kRecurrenceMaster;
    m_showDates = !recurs;
    if (partOfSeries) {
        UpdateControlsFromEvent();
    } else if (!recurs) {
        // The series became one event at its first occurrence: its dates show now, while
        // what the operator typed and chose meanwhile stays for OK.
        cal::CalTime end = m_event->endTime;
        if (m_allDay->isChecked() && IsMidnight(end))
            end = ShiftEndDate(m_event->startTime, end, -1);
        ShowDates(m_event->startTime, end);
    }
    UpdateControlsState();
}

void CEventPropertiesDlg::OnOK()
{
    CalendarDataProvider* provider = Provider();
    if (!m_event || !provider)
        return;
    const int minutes = ParseReminderText(m_reminder->currentText().toStdString());
    if (minutes == kNoReminderValue) {
        m_reminder->setFocus();
        ShowMessageBoxById(kWrongValueTextId, MB_OK, this);
        return;
    }
    // An end before the start (the start moved to a later day, the end left as it was) would
    // be stored as an event of no length at its start: the window keeps the dates and says
    // why, so the operator sets the end meant. A start or an end left as it came is the
    // event's own and stays as it is, to the second: the start names the event's reminder,
    // whose dismissal or snooze would be lost with a start moved by a few seconds.
    const bool keepDates = StartLeftAlone() && EndLeftAlone();
    if (m_showDates && !keepDates) {
        const cal::CalTime start = ChosenStart();
        const cal::CalTime end = ChosenEnd();
        // An all-day event shows its last day: one before its first day ends at the midnight
        // it starts (or earlier), and would be stored with no length.
        const bool lastDayBeforeFirst =
            m_allDay->isChecked() && cal::DayOf(ShownEnd()) < cal::DayOf(ShownStart());
        if (end < start || lastDayBeforeFirst) {
            m_endDate->setFocus();
            ShowMessageBoxById(kEndBeforeStartTextId, MB_OK, this);
            return;
        }
        if (!EventDocumentHolds(start) || !EventDocumentHolds(end)) {
            (EventDocumentHolds(start) ? m_endDate : m_startDate)->setFocus();
            ShowMessageBoxById(kDateNotHeldTextId, MB_OK, this);
            return;
        }
    }
    // Without the server the event would only change in this calendar (a new one only for
    // a moment) and be gone at the next sign-in: the window keeps what was typed.
    if (!GetSessionServices().IsSessionReady()) {
        ShowMessageBoxById(kNotConnectedTextId, MB_OK, this, kInformationHeadingId, true);
        return;
    }
    cal::CalEvent& e = *m_event;
    // Only what the operator changed is read back from the edits.
    const auto changedText = [](const QString& text, const QString& shown, std::string& value) {
        if (text != shown)
            value = text.toStdString();
    };
    changedText(m_subject->text(), m_shownSubject, e.subject);
    changedText(m_location->text(), m_shownLocation, e.location);
    const bool allDay = m_allDay->isChecked();
    if (m_showDates && !keepDates) {
        const cal::CalTime start = ChosenStart();
        const cal::CalTime end = ChosenEnd();
        e.startTime = start;
        e.endTime = std::max(start, end);
    }
    e.allDay = allDay;
    e.busyStatus = ChosenValue(e.busyStatus, m_busy->currentIndex(), m_busy->count());
    e.labelId = ChosenValue(e.labelId, m_label->currentIndex(), m_label->count());
    e.isPrivate = m_private->isChecked();
    e.isMeeting = m_meeting->isChecked();
    e.isReminder = m_reminderOn->isChecked();
    changedText(m_body->toPlainText(), m_shownBody, e.body);
    if (e.isReminder)
        e.reminderMinutesBeforeStart = minutes;
    if (auto* program = dynamic_cast<CalendarEvent*>(m_event.get())) {
        const bool audienceLeftAlone = !m_audiencePicked && m_kind->currentIndex() == m_shownKind &&
                                       m_target->currentIndex() == m_shownTarget;
        if (const TargetKind* kind = KindOfText(m_kind->currentText());
            kind && !audienceLeftAlone) {
            program->targetType = kind->type;
            if (kind == &kAllUsersKind)
                program->SetTarget({});
            else if (kind == &kUserKind)
                program->SetTarget(m_target->currentData().toString().toStdString());
            else
                program->SetTarget(m_target->currentText().toStdString());
        }
        program->SetModifiedBy(GetRizerodStore().GetMyId());
    }
    bool stored = false;
    const std::uint32_t unsent = GetCalendarEventStore().GetUnsentCount();
    // A copy: a creation that could not be sent takes the added event out of the calendar
    // (marked as the store's), and OK again must send the window's event anew.
    if (m_add)
        stored = provider->AddEvent(m_event->Clone());
    else
        stored = cal::StoreEditedEvent(*provider, m_event, m_originalStart, m_originalEnd);
    if (m_control)
        m_control->Populate();
    if (stored) {
        EndDialog(IDOK);
        return;
    }
    // The link dropped after the check above: the store kept the event as stored (a new one
    // out of the calendar) and told the operator; the window stays with what was typed, for OK
    // once back online.
    if (m_add || GetCalendarEventStore().GetUnsentCount() != unsent)
        return;
    // The event was deleted (by a colleague, or on another computer) while this window was
    // open: the window stays, with what the operator typed, and says why OK did nothing.
    ShowMessageBoxById(kEventGoneTextId, MB_OK, this);
}

} // namespace vexlo
