/*
 * Shows the repeat pattern of a series in a modal window and writes it back into the master event
 * it was given. The constructor builds and connects the controls, OnInitDialog fills them from the
 * pattern, and OnPatternKind shows the fields of one kind of repeat at a time. While the window is
 * open, start, end and duration keep each other in step through short timers that end in OnTimer.
 * OnOK reads the controls again, checks them all and changes the master after the last check has
 * passed; OnRemoveRecurrence turns the master into a single event instead. Cancel leaves the
 * master as it was.
 */
#include "calendar/ui/event_recurrence_dlg.h"

#include "calendar/recurrence_text.h"
#include "calendar/reminder_text.h"
#include "calendar/ui/date_picker_combo.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vexlo {

using recurrence::ParseDuration;
using recurrence::ParseTimeOfDay;

namespace {

// The durations list: text id and minutes.
constexpr std::pair<std::uint32_t, int> kDurations[] = {
    {9024, 0},    {9025, 1},    {9026, 5},    {9027, 10},   {9028, 15},    {9029, 30},
    {9030, 60},   {9031, 120},  {9032, 180},  {9033, 240},  {9034, 300},   {9035, 360},
    {9036, 420},  {9037, 480},  {9038, 540},  {9039, 600},  {9040, 660},   {9042, 720},
    {9041, 1080}, {9043, 1440}, {9044, 2880}, {9045, 4320}, {9046, 10080}, {9047, 20160},
};
// Weekdays: text and bit, Sunday first.
constexpr std::pair<const char*, int> kWeekdays[] = {
    {"Sunday", 1},    {"Monday", 2},  {"Tuesday", 4},  {"Wednesday", 8},
    {"Thursday", 16}, {"Friday", 32}, {"Saturday", 64}};
// The check boxes run Monday to Sunday.
constexpr int kCheckBoxBits[7] = {2, 4, 8, 16, 32, 64, 1};
// "Choose at least one day of the week ..."
constexpr std::uint32_t kNoWeekdayTextId = 61461;
// "The event was not stored: the calendar holds dates from the year 100 to the year 65535 ..."
constexpr std::uint32_t kDateNotHeldTextId = 61626;
// "Calendar Control": the heading of the box for a text or date that does not read.
constexpr std::uint32_t kCalendarControlHeadingId = 61574;
// "Please enter an integer between %1 and %2."
constexpr std::uint32_t kCountOutOfRangeTextId = 61709;
// "Invalid input data": a time, duration or end date that does not read.
constexpr std::uint32_t kInvalidInputTextId = 61632;
// "Any exceptions associated with this recurring appointment will be lost. Is this OK?"
constexpr std::uint32_t kExceptionsLostQuestionId = 61734;
constexpr std::uint32_t kAppointmentTimeTextId = 61790;   // "Appointment time"
constexpr std::uint32_t kStartLabelTextId = 61791;        // "S&tart:"
constexpr std::uint32_t kEndLabelTextId = 61792;          // "E&nd:"
constexpr std::uint32_t kDurationLabelTextId = 61793;     // "D&uration:"
constexpr std::uint32_t kRecurrencePatternTextId = 61794; // "Recurrence Pattern:"
constexpr std::uint32_t kRangeTextId = 61795;             // "Range of recurrence"
constexpr std::uint32_t kRangeStartTextId = 61848;        // "&Start"
constexpr std::uint32_t kOccurrencesTextId = 61849;       // "occurrences"

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

// Wraps at midnight: 1440 minutes give 00:00 and 1500 give 01:00. The result must match the rows
// of the start and end lists exactly, since ShowTime looks the text up there.
QString TimeText(int minutes)
{
    return QString::asprintf("%02d:%02d", minutes / 60 % 24, minutes % 60);
}

// The time of day an occurrence ends: a duration may be as long as a 32-bit count of minutes
// holds (a colleague's series, or one typed in weeks), and the sum must not wrap into a
// negative time.
int EndOfDayMinutes(int startMinutes, int durationMinutes)
{
    // The sum is made in long long and cut to one day: a start of 23:00 (1380) and 120 minutes
    // give 1500, so 60, which is 01:00. A negative duration, ParseDuration's sign for a text that
    // does not read, counts as 0 and gives the start itself.
    return static_cast<int>((static_cast<long long>(startMinutes) + std::max(0, durationMinutes)) %
                            1440);
}

// Each row carries its weekday bit as item data, which SelectFirstBit looks for and OnOK stores.
// Row 1, Monday, is the default.
void FillWeekdays(QComboBox* combo)
{
    for (const auto& [text, bit] : kWeekdays)
        combo->addItem(QString::fromLatin1(text), bit);
    combo->setCurrentIndex(1);
}

void FillWeeks(QComboBox* combo)
{
    // Rows 1 to 5 take the texts 9019 to 9023 and carry the week number as data; that number, not
    // the row index, goes into the pattern.
    for (int week = 1; week <= 5; ++week)
        combo->addItem(Text(9018 + week), week);
    combo->setCurrentIndex(0);
}

void FillMonths(QComboBox* combo)
{
    // The data is the month number 1 to 12, one more than the row index, hence the subtraction
    // when the current month is chosen as the default.
    for (int month = 1; month <= 12; ++month)
        combo->addItem(Text(35230 + month), month);
    combo->setCurrentIndex(QDate::currentDate().month() - 1);
}

// A value that no row carries leaves the default selection in place, so the list must be filled
// before this is called.
void SelectData(QComboBox* combo, int value)
{
    const int index = combo->findData(value);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

// The list can show one weekday, while a pattern may hold several bits. The first row whose bit is
// set wins: a mask of 62 (Monday to Friday) skips Sunday, bit 1, and selects Monday, bit 2. A mask
// without a match changes nothing.
void SelectFirstBit(QComboBox* combo, int bits)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (bits & combo->itemData(i).toInt()) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

} // namespace

// Creates the controls and their connections; their contents come later, in OnInitDialog. Without
// a master or a pattern the window is still built, but OnInitDialog leaves the fields unfilled and
// OnOK does nothing.
CEventRecurrenceDlg::CEventRecurrenceDlg(QWidget* parent, cal::CalEventPtr master)
    : Dialog(34472, parent), m_master(std::move(master))
{
    setWindowTitle(QStringLiteral("Task Recurrence"));
    if (m_master && m_master->pattern) {
        // The pattern's start is in seconds, the window works in whole minutes: 32430 (09:00:30)
        // becomes 540. The exact value is kept beside its minute so that OnOK can tell a start
        // left alone from a changed one.
        m_startMinutes = static_cast<int>(cal::TimeOfDay(m_master->pattern->startTime) / 60);
        m_storedStartTime = m_master->pattern->startTime;
        m_storedStartMinutes = m_startMinutes;
        m_endMinutes = EndOfDayMinutes(m_startMinutes, m_master->pattern->durationMinutes);
    }
    // The ids are more than labels: OnPatternKind finds the controls to hide and show by them.
    // Returning the widget lets creation and numbering stand in one expression with the type kept.
    auto withId = [](auto* widget, int id) {
        platform::ui::SetDlgCtrlID(widget, id);
        return widget;
    };
    auto label = [this](const char* text) {
        return platform::ui::NewPlainLabel(QString::fromLatin1(text), this);
    };
    auto* layout = new QVBoxLayout(this);

    auto* times = new QGroupBox(Text(kAppointmentTimeTextId), this);
    auto* timesLayout = new QHBoxLayout(times);
    m_start = withId(new QComboBox(this), kStart);
    m_end = withId(new QComboBox(this), kEnd);
    m_duration = withId(new QComboBox(this), kDuration);
    // Times and durations off the lists may be typed; NoInsert keeps such a text from becoming a
    // new row when Enter is pressed.
    for (QComboBox* combo : {m_start, m_end, m_duration}) {
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
    }
    for (const auto& [textId, combo] :
         {std::pair{kStartLabelTextId, m_start}, std::pair{kEndLabelTextId, m_end},
          std::pair{kDurationLabelTextId, m_duration}}) {
        QLabel* caption = platform::ui::NewPlainLabel(Text(textId), this);
        caption->setBuddy(combo);
        timesLayout->addWidget(caption);
        timesLayout->addWidget(combo);
    }
    layout->addWidget(times);

    auto* pattern = new QGroupBox(Text(kRecurrencePatternTextId), this);
    auto* patternLayout = new QHBoxLayout(pattern);
    auto* kindsLayout = new QVBoxLayout;
    const char* kindTexts[] = {"Daily", "Weekly", "Monthly", "Yearly"};
    // The kinds and each pair of variants need button groups of their own. They all end up in the
    // same group box, where Qt would otherwise treat them as one set and let a choice of "Weekly"
    // clear "Every work day".
    auto* kindGroup = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        m_kinds[i] = withId(new QRadioButton(QString::fromLatin1(kindTexts[i]), this), kDaily + i);
        kindGroup->addButton(m_kinds[i]);
        kindsLayout->addWidget(m_kinds[i]);
        // The clicked signal comes from the operator's clicks and not from setChecked, so
        // OnInitDialog has to call OnPatternKind itself.
        connect(m_kinds[i], &QRadioButton::clicked, this, [this, i] { OnPatternKind(kDaily + i); });
    }
    kindsLayout->addStretch();
    patternLayout->addLayout(kindsLayout);
    // All four variants share this grid, two rows each: daily in 0 and 1, weekly in 2 and 3,
    // monthly in 4 and 5, yearly in 6 and 7. One variant is visible at a time, and rows whose
    // controls are hidden take up no height of their own.
    auto* variants = new QGridLayout;
    patternLayout->addLayout(variants, 1);

    // Daily.
    auto* dailyGroup = new QButtonGroup(this);
    m_dailyEvery = withId(new QRadioButton(QStringLiteral("Every"), this), kDailyEvery);
    m_dailyWorkDay =
        withId(new QRadioButton(QStringLiteral("Every work day"), this), kDailyWorkDay);
    dailyGroup->addButton(m_dailyEvery);
    dailyGroup->addButton(m_dailyWorkDay);
    m_dailyInterval = withId(new QLineEdit(this), kDailyInterval);
    variants->addWidget(m_dailyEvery, 0, 0);
    variants->addWidget(m_dailyInterval, 0, 1);
    // Even the plain captions of a variant get an id, because a caption without one could not be
    // hidden together with its fields.
    variants->addWidget(withId(label("day(s)"), 34471), 0, 2);
    variants->addWidget(m_dailyWorkDay, 1, 0, 1, 3);

    // Weekly.
    m_weeklyInterval = withId(new QLineEdit(this), kWeeklyInterval);
    QLabel* recurEvery = withId(label("Re&cur every"), 34445);
    recurEvery->setBuddy(m_weeklyInterval);
    variants->addWidget(recurEvery, 2, 0);
    variants->addWidget(m_weeklyInterval, 2, 1);
    variants->addWidget(withId(label("week(s) on:"), 34444), 2, 2);
    const char* dayTexts[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                              "Friday", "Saturday", "Sunday"};
    auto* daysLayout = new QGridLayout;
    // Four boxes to a row: Monday to Thursday in the first, Friday (index 4) to Sunday in the
    // second. The index is also the place of the day's bit in kCheckBoxBits, so both orders must
    // stay the same.
    for (int i = 0; i < 7; ++i) {
        m_days[i] = withId(new QCheckBox(QString::fromLatin1(dayTexts[i]), this), kMonday + i);
        daysLayout->addWidget(m_days[i], i / 4, i % 4);
    }
    variants->addLayout(daysLayout, 3, 0, 1, 6);

    // Monthly.
    auto* monthlyGroup = new QButtonGroup(this);
    m_monthlyDay = withId(new QRadioButton(QStringLiteral("D&ay"), this), kMonthlyDay);
    m_monthlyThe = withId(new QRadioButton(QStringLiteral("Th&e"), this), kMonthlyThe);
    monthlyGroup->addButton(m_monthlyDay);
    monthlyGroup->addButton(m_monthlyThe);
    m_monthlyDayOfMonth = withId(new QLineEdit(this), kMonthlyDayOfMonth);
    m_monthlyInterval = withId(new QLineEdit(this), kMonthlyInterval);
    m_monthlyWeek = withId(new QComboBox(this), kMonthlyWeek);
    m_monthlyWeekday = withId(new QComboBox(this), kMonthlyWeekday);
    m_monthlyWeekdayInterval = withId(new QLineEdit(this), kMonthlyWeekdayInterval);
    variants->addWidget(m_monthlyDay, 4, 0);
    variants->addWidget(m_monthlyDayOfMonth, 4, 1);
    variants->addWidget(withId(label("of every"), 34454), 4, 2);
    variants->addWidget(m_monthlyInterval, 4, 3);
    variants->addWidget(withId(label("month(s)"), 34456), 4, 4);
    variants->addWidget(m_monthlyThe, 5, 0);
    variants->addWidget(m_monthlyWeek, 5, 1);
    variants->addWidget(m_monthlyWeekday, 5, 2);
    variants->addWidget(withId(label("of every"), 34459), 5, 3);
    variants->addWidget(m_monthlyWeekdayInterval, 5, 4);
    variants->addWidget(withId(label("month(s)"), 34461), 5, 5);

    // Yearly.
    auto* yearlyGroup = new QButtonGroup(this);
    m_yearlyEvery = withId(new QRadioButton(QStringLiteral("E&very"), this), kYearlyEvery);
    m_yearlyThe = withId(new QRadioButton(QStringLiteral("Th&e"), this), kYearlyThe);
    yearlyGroup->addButton(m_yearlyEvery);
    yearlyGroup->addButton(m_yearlyThe);
    m_yearlyMonth = withId(new QComboBox(this), kYearlyMonth);
    m_yearlyDay = withId(new QLineEdit(this), kYearlyDay);
    m_yearlyWeek = withId(new QComboBox(this), kYearlyWeek);
    m_yearlyWeekday = withId(new QComboBox(this), kYearlyWeekday);
    m_yearlyWeekdayMonth = withId(new QComboBox(this), kYearlyWeekdayMonth);
    variants->addWidget(m_yearlyEvery, 6, 0);
    variants->addWidget(m_yearlyMonth, 6, 1);
    variants->addWidget(m_yearlyDay, 6, 2);
    variants->addWidget(m_yearlyThe, 7, 0);
    variants->addWidget(m_yearlyWeek, 7, 1);
    variants->addWidget(m_yearlyWeekday, 7, 2);
    variants->addWidget(withId(label("of"), 34469), 7, 3);
    variants->addWidget(m_yearlyWeekdayMonth, 7, 4);
    layout->addWidget(pattern);

    auto* range = new QGroupBox(Text(kRangeTextId), this);
    auto* rangeLayout = new QGridLayout(range);
    // Starts without a date; OnInitDialog sets the pattern's own.
    m_patternStart = withId(new CDatePickerCombo(QDate(), this), kPatternStart);
    // These three need no button group: the layout makes the range box their parent, and Qt keeps
    // radio buttons with the same parent exclusive.
    m_noEnd = withId(new QRadioButton(QStringLiteral("No end date"), this), kNoEnd);
    m_endAfter = withId(new QRadioButton(QStringLiteral("End after:"), this), kEndAfter);
    m_endBy = withId(new QRadioButton(QStringLiteral("End by:"), this), kEndBy);
    m_occurrences = withId(new QLineEdit(this), kOccurrences);
    m_endDate = withId(new CDatePickerCombo(QDate::currentDate(), this), kEndDate);
    QLabel* startCaption = platform::ui::NewPlainLabel(Text(kRangeStartTextId), this);
    startCaption->setBuddy(m_patternStart);
    rangeLayout->addWidget(startCaption, 0, 0);
    rangeLayout->addWidget(m_patternStart, 0, 1);
    rangeLayout->addWidget(m_noEnd, 0, 2);
    rangeLayout->addWidget(m_endAfter, 1, 2);
    rangeLayout->addWidget(m_occurrences, 1, 3);
    rangeLayout->addWidget(platform::ui::NewPlainLabel(Text(kOccurrencesTextId), this), 1, 4);
    rangeLayout->addWidget(m_endBy, 2, 2);
    rangeLayout->addWidget(m_endDate, 2, 3, 1, 2);
    layout->addWidget(range);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = withId(new QPushButton(QStringLiteral("OK"), this), 1);
    auto* cancel = withId(new QPushButton(QStringLiteral("Cancel"), this), 2);
    m_remove =
        withId(new QPushButton(QStringLiteral("Remove Recurrence"), this), kRemoveRecurrence);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(m_remove);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CEventRecurrenceDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    connect(m_remove, &QPushButton::clicked, this, &CEventRecurrenceDlg::OnRemoveRecurrence);

    // Start (1), end (2) and duration (4) follow each other 100 ms after a change.
    const int timerIds[] = {kStartTimer, kEndTimer, kDurationTimer};
    // Single shot with a restart on each change means that a run of keystrokes leads to one
    // update, 100 ms after the last of them. The order of the ids must match the index mapping in
    // ArmTimer, IsTimerArmed and OnTimer.
    for (std::size_t i = 0; i < m_timers.size(); ++i) {
        m_timers[i].setSingleShot(true);
        m_timers[i].setInterval(100);
        const int id = timerIds[i];
        connect(&m_timers[i], &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    // Text that does not read arms nothing, so a half-typed time does not disturb the other two
    // fields.
    connect(m_start, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (ParseTimeOfDay(text.toStdString()) >= 0)
            ArmTimer(kStartTimer);
    });
    connect(m_end, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (ParseTimeOfDay(text.toStdString()) >= 0)
            ArmTimer(kEndTimer);
    });
    connect(m_duration, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (ParseDuration(text.toStdString()) >= 0)
            ArmTimer(kDurationTimer);
    });
    // Picking a row also arms the timer when the row is the one already shown, a case in which the
    // text does not change and editTextChanged stays silent.
    connect(m_start, &QComboBox::activated, this, [this] { ArmTimer(kStartTimer); });
    connect(m_end, &QComboBox::activated, this, [this] { ArmTimer(kEndTimer); });
    connect(m_duration, &QComboBox::activated, this, [this] { ArmTimer(kDurationTimer); });
}

// Starting a timer that is already running begins its 100 ms anew.
void CEventRecurrenceDlg::ArmTimer(int timer)
{
    const std::size_t index = timer == kStartTimer ? 0 : timer == kEndTimer ? 1 : 2;
    m_timers[index].start();
}

bool CEventRecurrenceDlg::IsTimerArmed(int timer) const
{
    const std::size_t index = timer == kStartTimer ? 0 : timer == kEndTimer ? 1 : 2;
    return m_timers[index].isActive();
}

// Shows a time that the program worked out itself. Signals are blocked so that this does not arm
// the field's own timer and set off a further round of updates. A time off the half-hour rows,
// such as 09:10, has no row; the selection is cleared first because that also empties the edit
// field, and the text is set afterwards.
void CEventRecurrenceDlg::ShowTime(QComboBox* combo, int minutes)
{
    const QString text = TimeText(minutes);
    const QSignalBlocker block(combo);
    const int index = combo->findText(text);
    if (index >= 0)
        combo->setCurrentIndex(index);
    else
        combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

// Fills the window in a fixed order: lists and defaults for every variant first, then the stored
// pattern on top of them. The selections depend on rows that are already there, and a kind the
// pattern does not use is left with usable defaults in case the operator switches to it.
bool CEventRecurrenceDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    if (!m_master || !m_master->pattern)
        return true;
    const cal::RecurrencePattern& p = *m_master->pattern;
    {
        const QSignalBlocker blockStart(m_start);
        const QSignalBlocker blockEnd(m_end);
        // Gives 48 rows, 00:00 to 23:30. Signals are blocked because adding the first row to an
        // empty list already changes its text.
        for (int minutes = 0; minutes < 1440; minutes += 30) {
            m_start->addItem(TimeText(minutes));
            m_end->addItem(TimeText(minutes));
        }
    }
    ShowTime(m_start, m_startMinutes);
    ShowTime(m_end, m_endMinutes);
    {
        const QSignalBlocker block(m_duration);
        for (const auto& [textId, minutes] : kDurations)
            m_duration->addItem(Text(textId), minutes);
        // A duration outside the list, for example 45 minutes, finds no row and is shown as text
        // instead; ParseDuration reads that text back in OnTimer and OnOK.
        const int index = m_duration->findData(p.durationMinutes);
        m_duration->setCurrentIndex(index);
        if (index < 0)
            m_duration->setEditText(
                QString::fromStdString(ReminderMinutesToText(p.durationMinutes)));
    }
    m_patternStart->SetDate(ToQDate(p.patternStartDate));
    // The count and the end date get defaults even if the pattern does not use them, so that
    // choosing another kind of end starts from a value that can be stored.
    m_occurrences->setText(QStringLiteral("10"));
    m_endDate->SetDate(QDate::currentDate());
    if (p.endMethod == cal::kEndByDate) {
        m_endBy->setChecked(true);
        m_endDate->SetDate(ToQDate(p.patternEndDate));
    } else if (p.endMethod == cal::kEndAfterOccurrences) {
        m_endAfter->setChecked(true);
        m_occurrences->setText(QString::number(p.endAfterOccurrences));
    } else {
        m_noEnd->setChecked(true);
    }
    m_remove->setEnabled(!m_removeDisabled);

    // Defaults of the variants.
    m_dailyEvery->setChecked(true);
    m_monthlyDay->setChecked(true);
    m_yearlyEvery->setChecked(true);
    for (QLineEdit* edit : {m_dailyInterval, m_weeklyInterval, m_monthlyDayOfMonth,
                            m_monthlyInterval, m_monthlyWeekdayInterval})
        edit->setText(QStringLiteral("1"));
    m_yearlyDay->setText(QString::number(QDate::currentDate().day()));
    // One day is ticked beforehand, so a switch to weekly meets OnOK's demand for at least one
    // day. A weekly pattern sets all seven boxes anew below.
    m_days[0]->setChecked(true);
    FillWeekdays(m_monthlyWeekday);
    FillWeekdays(m_yearlyWeekday);
    FillWeeks(m_monthlyWeek);
    FillWeeks(m_yearlyWeek);
    FillMonths(m_yearlyMonth);
    FillMonths(m_yearlyWeekdayMonth);

    int kind = kDaily;
    // The meaning of data1 to data3 depends on the type. Daily: work-day flag, interval. Weekly:
    // interval, day bits. Monthly: interval, day of the month. Monthly by weekday: interval, week,
    // weekday bits. Yearly: month, day. Yearly by weekday: week, weekday bits, month. OnOK writes
    // the same layout, so a change here needs the same change there.
    switch (p.type) {
    case cal::kDaily:
        if (p.data1) {
            m_dailyWorkDay->setChecked(true);
            m_dailyInterval->setText(QStringLiteral("1"));
        } else {
            m_dailyInterval->setText(QString::number(p.data2));
        }
        break;
    case cal::kWeekly:
        kind = kWeekly;
        m_weeklyInterval->setText(QString::number(p.data1));
        // The bits count from Sunday while the boxes run from Monday, so the table translates: 42
        // is 2 + 8 + 32 and ticks Monday, Wednesday and Friday.
        for (int i = 0; i < 7; ++i)
            m_days[i]->setChecked((p.data2 & kCheckBoxBits[i]) != 0);
        break;
    case cal::kMonthly:
        kind = kMonthly;
        m_monthlyInterval->setText(QString::number(p.data1));
        m_monthlyDayOfMonth->setText(QString::number(p.data2));
        break;
    case cal::kMonthlyWeekday:
        kind = kMonthly;
        m_monthlyThe->setChecked(true);
        m_monthlyWeekdayInterval->setText(QString::number(p.data1));
        SelectFirstBit(m_monthlyWeekday, p.data3);
        SelectData(m_monthlyWeek, p.data2);
        break;
    case cal::kYearly:
        kind = kYearly;
        m_yearlyDay->setText(QString::number(p.data2));
        SelectData(m_yearlyMonth, p.data1);
        break;
    case cal::kYearlyWeekday:
        kind = kYearly;
        m_yearlyThe->setChecked(true);
        SelectData(m_yearlyWeekdayMonth, p.data3);
        SelectData(m_yearlyWeek, p.data1);
        SelectFirstBit(m_yearlyWeekday, p.data2);
        break;
    default:
        break;
    }
    // Relies on the ids of the four kinds following each other in the order of m_kinds, as the
    // constructor assigns them.
    m_kinds[kind - kDaily]->setChecked(true);
    OnPatternKind(kind);
    // Filling the lists is no change of the operator's.
    for (QTimer& timer : m_timers)
        timer.stop();
    return true;
}

// Hides the controls of all four kinds, then shows those of the chosen one; an id that is none of
// the other three shows daily. Hidden fields keep their contents, so switching to and fro loses no
// input. A control added to a variant needs its id in one of these lists, or it stays visible with
// every kind.
void CEventRecurrenceDlg::OnPatternKind(int kindId)
{
    std::vector<int> daily = {34448, 34449, 34450, 34471};
    std::vector<int> weekly = {34445, 34443, 34444};
    for (int id = 34436; id <= 34442; ++id)
        weekly.push_back(id);
    std::vector<int> monthly;
    for (int id = 34451; id <= 34461; ++id)
        monthly.push_back(id);
    std::vector<int> yearly = {34462, 34463, 34464, 34467, 34465, 34466, 34468, 34469};
    for (const std::vector<int>* ids : {&daily, &weekly, &monthly, &yearly}) {
        for (int id : *ids) {
            if (QWidget* widget = GetDlgItem(id))
                widget->hide();
        }
    }
    const std::vector<int>& shown = kindId == kWeekly    ? weekly
                                    : kindId == kMonthly ? monthly
                                    : kindId == kYearly  ? yearly
                                                         : daily;
    for (int id : shown) {
        if (QWidget* widget = GetDlgItem(id))
            widget->show();
    }
}

// Brings the other fields in line with the one just changed: a new start or duration moves the
// end, a new end alters the duration. The start is never moved by the other two.
void CEventRecurrenceDlg::OnTimer(int timer)
{
    const std::size_t index = timer == kStartTimer ? 0 : timer == kEndTimer ? 1 : 2;
    m_timers[index].stop();
    // The duration is taken from its field each time, as no member holds it. It is negative when
    // the text does not read.
    const int durationText = ParseDuration(m_duration->currentText().toStdString());
    switch (timer) {
    case kStartTimer: {
        // Read again because the text may have changed to something unreadable since the timer was
        // armed; the fields then stay as they are.
        const int start = ParseTimeOfDay(m_start->currentText().toStdString());
        if (start < 0)
            return;
        m_startMinutes = start;
        // The duration stays and the end follows: with 60 minutes, a start moved to 23:30 (1410)
        // gives 1470, so an end of 00:30.
        m_endMinutes = EndOfDayMinutes(start, durationText);
        ShowTime(m_end, m_endMinutes);
        break;
    }
    case kEndTimer: {
        const int end = ParseTimeOfDay(m_end->currentText().toStdString());
        if (end < 0)
            return;
        // Adds the shift of the end to the old duration instead of subtracting start from end, so
        // whole days survive: 1500 minutes from 09:00 end at 10:00, and moving the end to 11:00
        // gives 1560. If the result is negative and the end lies before the start, the end is
        // taken as the next day's: 09:00 to 10:00 with the end set to 08:00 gives 60 - 120 = -60,
        // then 1440 - 60 = 1380.
        long long duration = std::max(0, durationText) + static_cast<long long>(end - m_endMinutes);
        if (m_startMinutes > end && duration < 0)
            duration = 1440 - (m_startMinutes - end);
        duration = std::max(0LL, duration);
        // Must come after the calculation above, which needs the previous end.
        m_endMinutes = end;
        // Without the block, the new text would arm the duration's timer and work out the end once
        // more.
        const QSignalBlocker block(m_duration);
        const int found = m_duration->findData(static_cast<int>(duration));
        m_duration->setCurrentIndex(found);
        m_duration->setEditText(
            QString::fromStdString(ReminderMinutesToText(static_cast<int>(duration))));
        break;
    }
    default:
        if (durationText < 0)
            return;
        m_endMinutes = EndOfDayMinutes(m_startMinutes, durationText);
        ShowTime(m_end, m_endMinutes);
        break;
    }
}

// Reads a whole number from low to high. On failure it tells the operator the range, puts the
// focus on the field and leaves value untouched; the caller then has to return so that the window
// stays open.
bool CEventRecurrenceDlg::ReadCount(QLineEdit* edit, int low, int high, int* value)
{
    const QString text = edit->text().trimmed();
    // At most nine digits, which fit an int with room to spare. The test for codes below 128 is
    // needed because isDigit also accepts the digits of other scripts. Signs, inner blanks and an
    // empty field fail too.
    bool digits = !text.isEmpty() && text.size() <= 9;
    for (const QChar c : text)
        digits = digits && c.isDigit() && c.unicode() < 128;
    // The -1 for unreadable text lies below each lower limit in use here (1), so one range test
    // covers both errors.
    const long long read = digits ? text.toLongLong() : -1;
    if (read < low || read > high) {
        ShowMessageBox(
            FormatResString2(kCountOutOfRangeTextId, std::to_string(low), std::to_string(high)),
            MB_OK, this);
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    *value = static_cast<int>(read);
    return true;
}

// The reverse of the loop in OnInitDialog: Monday and Sunday ticked give 2 | 1 = 3, no box ticked
// gives 0.
int CEventRecurrenceDlg::CheckedWeekdayBits() const
{
    int bits = 0;
    for (int i = 0; i < 7; ++i) {
        if (m_days[i]->isChecked())
            bits |= kCheckBoxBits[i];
    }
    return bits;
}

// Every check comes before the first write to the master, so a return on the way leaves the event
// unchanged and the window open for correction.
void CEventRecurrenceDlg::OnOK()
{
    if (!m_master || !m_master->pattern)
        return;
    // The texts are read here rather than the members, which lag behind a change until its timer
    // has run.
    const int start = ParseTimeOfDay(m_start->currentText().toStdString());
    const int end = ParseTimeOfDay(m_end->currentText().toStdString());
    const int duration = ParseDuration(m_duration->currentText().toStdString());
    // The first field that does not read, in the order start, end, duration, gets the focus.
    QComboBox* failing = start < 0      ? m_start
                         : end < 0      ? m_end
                         : duration < 0 ? m_duration
                                        : nullptr;
    if (failing) {
        failing->setFocus();
        ShowMessageBoxById(kInvalidInputTextId, MB_OK, this, kCalendarControlHeadingId);
        return;
    }
    // The counts of the chosen kind and range (1 to 999; days of the month 1 to 31).
    const int kind = m_kinds[1]->isChecked()   ? kWeekly
                     : m_kinds[2]->isChecked() ? kMonthly
                     : m_kinds[3]->isChecked() ? kYearly
                                               : kDaily;
    int occurrences = 10;
    int v1 = 0, v2 = 0, v3 = 0;
    int type = cal::kDaily;
    // Only the fields of the chosen kind are checked, so a bad number left in a hidden variant
    // does not hold up OK. v1 to v3 become data1 to data3 in the layout OnInitDialog reads; those
    // a kind does not use stay 0.
    switch (kind) {
    case kDaily:
        if (m_dailyWorkDay->isChecked()) {
            // A data1 other than 0 is what marks "Every work day" when the pattern is shown again.
            v1 = 1;
            v2 = 1;
        } else if (!ReadCount(m_dailyInterval, 1, 999, &v2)) {
            return;
        }
        break;
    case kWeekly:
        type = cal::kWeekly;
        if (!ReadCount(m_weeklyInterval, 1, 999, &v1))
            return;
        v2 = CheckedWeekdayBits();
        // A week without a day has no occurrence: the series would vanish from every
        // calendar that shows it.
        if (v2 == 0) {
            m_days[0]->setFocus();
            ShowMessageBoxById(kNoWeekdayTextId, MB_OK, this);
            return;
        }
        break;
    case kMonthly:
        if (m_monthlyThe->isChecked()) {
            type = cal::kMonthlyWeekday;
            if (!ReadCount(m_monthlyWeekdayInterval, 1, 999, &v1))
                return;
            v2 = m_monthlyWeek->currentData().toInt();
            v3 = m_monthlyWeekday->currentData().toInt();
        } else {
            type = cal::kMonthly;
            if (!ReadCount(m_monthlyDayOfMonth, 1, 31, &v2) ||
                !ReadCount(m_monthlyInterval, 1, 999, &v1))
                return;
        }
        break;
    default:
        if (m_yearlyThe->isChecked()) {
            type = cal::kYearlyWeekday;
            v1 = m_yearlyWeek->currentData().toInt();
            v2 = m_yearlyWeekday->currentData().toInt();
            v3 = m_yearlyWeekdayMonth->currentData().toInt();
        } else {
            type = cal::kYearly;
            v1 = m_yearlyMonth->currentData().toInt();
            if (!ReadCount(m_yearlyDay, 1, 31, &v2))
                return;
        }
        break;
    }
    if (m_endAfter->isChecked() && !ReadCount(m_occurrences, 1, 999, &occurrences))
        return;
    const cal::CalTime patternStart = FromQDate(m_patternStart->GetDate());
    // An end date equal to the start date passes; an earlier or invalid one does not.
    if (m_endBy->isChecked() &&
        (!m_endDate->GetDate().isValid() || FromQDate(m_endDate->GetDate()) < patternStart)) {
        m_endDate->setFocus();
        ShowMessageBoxById(kInvalidInputTextId, MB_OK, this, kCalendarControlHeadingId);
        return;
    }
    // A start left as shown keeps its stored value: cut to whole minutes, every occurrence
    // of a series stored to the second would move, and the reminders dismissed for them
    // would come back.
    const cal::CalTime startTime =
        start == m_storedStartMinutes ? m_storedStartTime : cal::CalTime{start} * 60;
    // The series' first occurrence and its end date go into the event document.
    const cal::CalTime firstStart = patternStart + startTime;
    // Both ends of the first occurrence must be held, since a long duration can carry the end past
    // the limit although the start is within it. The product is made in CalTime because a large
    // count of minutes times 60 would not fit an int. The focus goes to the start date if this
    // test fails, otherwise to the end date.
    const bool startHeld = EventDocumentHolds(firstStart) &&
                           EventDocumentHolds(firstStart + cal::CalTime{duration} * 60);
    if (!startHeld ||
        (m_endBy->isChecked() && !EventDocumentHolds(FromQDate(m_endDate->GetDate())))) {
        (startHeld ? m_endDate : m_patternStart)->setFocus();
        ShowMessageBoxById(kDateNotHeldTextId, MB_OK, this);
        return;
    }
    cal::RecurrencePattern& p = *m_master->pattern;
    // Asked last, when nothing else can stop the change. Cancel keeps the exceptions and returns
    // to the window.
    if (!p.exceptions.empty()) {
        if (ShowMessageBoxById(kExceptionsLostQuestionId, MB_OKCANCEL, this) != IDOK)
            return;
        p.exceptions.clear();
    }
    p.startTime = startTime;
    p.durationMinutes = duration;
    p.patternStartDate = patternStart;
    // The count or end date of a method not chosen keeps its old value in the pattern, so readers
    // must go by endMethod first, as OnInitDialog does.
    if (m_endAfter->isChecked()) {
        p.endMethod = cal::kEndAfterOccurrences;
        p.endAfterOccurrences = occurrences;
    } else if (m_endBy->isChecked()) {
        p.endMethod = cal::kEndByDate;
        p.patternEndDate = FromQDate(m_endDate->GetDate());
    } else {
        p.endMethod = cal::kEndNever;
    }
    p.type = type;
    p.data1 = v1;
    p.data2 = v2;
    p.data3 = v3;
    // The master follows its pattern: its first occurrence's times.
    m_master->recurrenceState = cal::kRecurrenceMaster;
    m_master->recurrencePatternId = p.patternId;
    // With a pattern start at midnight and 09:00 as 32400 seconds, a duration of 90 minutes ends
    // the first occurrence 5400 seconds later, at 10:30.
    m_master->startTime = patternStart + p.startTime;
    m_master->endTime = m_master->startTime + cal::CalTime{duration} * 60;
    EndDialog(IDOK);
}

// Makes the master a single event at the time of the series' first occurrence. It closes with
// kRemoved instead of IDOK, so the caller can tell a removed recurrence from a changed one.
// Changes made in the fields are not used.
void CEventRecurrenceDlg::OnRemoveRecurrence()
{
    if (!m_master)
        return;
    if (m_master->pattern) {
        const cal::RecurrencePattern& p = *m_master->pattern;
        m_master->startTime = p.patternStartDate + p.startTime;
        // A stored duration below 0 counts as 0, which keeps the end from falling before the
        // start.
        m_master->endTime = m_master->startTime + cal::CalTime{std::max(0, p.durationMinutes)} * 60;
    }
    // The pattern may go only now, after the times above have been taken from it. State and
    // pattern id are cleared along with it so that the event no longer refers to a series.
    m_master->pattern.reset();
    m_master->recurrenceState = cal::kNotRecurring;
    m_master->recurrencePatternId = 0;
    EndDialog(kRemoved);
}

} // namespace vexlo
