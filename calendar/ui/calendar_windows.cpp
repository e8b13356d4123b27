#include "calendar/ui/calendar_windows.h"

#include "calendar/reminder_text.h"
#include "calendar/ui/calendar_page.h"
#include "calendar/ui/date_picker_combo.h"
#include "calendar/ui/event_properties_dlg.h"
#include "controls/owned_dialog.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "platform/ui/calendar_view.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vexlo {

namespace {

// "Click Snooze to be reminded again in:"
constexpr std::uint32_t kSnoozeCaptionTextId = 61796;
// The reminders' columns.
constexpr std::uint32_t kSubjectColumnTextId = 61845; // "Subject"
constexpr std::uint32_t kStartColumnTextId = 61846;   // "Start"
constexpr std::uint32_t kDueColumnTextId = 61847;     // "Due in"
// The time zone window.
constexpr std::uint32_t kCurrentZoneTextId = 61840;    // "Current time zone"
constexpr std::uint32_t kZoneLabelTextId = 61841;      // "Label:"
constexpr std::uint32_t kZoneTextId = 61842;           // "Time zone:"
constexpr std::uint32_t kDaylightTextId = 61843;       // "Adjust for daylight saving time"
constexpr std::uint32_t kShowAdditionalTextId = 61844; // "&Show an additional time zone"

QString Res(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

QPointer<CRemindersDialog> g_reminders;

QString TimeText(cal::CalTime t)
{
    const QDate date = ToQDate(t);
    const cal::CalTime tod = cal::TimeOfDay(t);
    return QLocale().toString(date, QLocale::ShortFormat) +
           QString::asprintf(" %02d:%02d", static_cast<int>(tod / 3600),
                             static_cast<int>(tod / 60 % 60));
}

// "in 5 minutes", "now", "2 hours overdue".
QString DueText(cal::CalTime start, cal::CalTime now)
{
    const cal::CalTime diff = start - now;
    const cal::CalTime minutes = (diff >= 0 ? diff : -diff) / 60;
    if (minutes == 0)
        return QStringLiteral("now");
    QString amount;
    if (minutes >= 1440)
        amount = QStringLiteral("%1 day(s)").arg(minutes / 1440);
    else if (minutes >= 60)
        amount = QStringLiteral("%1 hour(s)").arg(minutes / 60);
    else
        amount = QStringLiteral("%1 minute(s)").arg(minutes);
    return diff > 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" overdue");
}

constexpr int kSnoozeMinutes[] = {5, 10, 15, 30, 60, 120, 240, 480, 1440, 2880, 10080};

// "The event of this reminder was not opened: since the list was shown it was changed, ..."
constexpr std::uint32_t kReminderNotCurrentTextId = 61631;
// "You may not change this event: your rights do not allow changes to it. ..."
constexpr std::uint32_t kEventNotYoursTextId = 61577;

} // namespace

// ---- DatePicker ------------------------------------------------------------------------------

DatePicker::DatePicker(QWidget* parent) : Dialog(34419, parent)
{
    setWindowTitle(QStringLiteral("Date picker"));
    setWindowFlag(Qt::Tool);
    auto* layout = new QVBoxLayout(this);
    m_picker = new QCalendarWidget(this);
    m_picker->setGridVisible(true);
    platform::ui::SetDlgCtrlID(m_picker, 1020);
    layout->addWidget(m_picker);
    connect(m_picker, &QCalendarWidget::clicked, this, [this](const QDate& date) {
        if (m_view)
            m_view->SetSelectedDay(FromQDate(date));
    });
    hide();
}

void DatePicker::Bind(platform::ui::CalendarView* view)
{
    m_view = view;
    if (!view)
        return;
    m_picker->setSelectedDate(ToQDate(view->GetSelectedDay()));
    view->onSelectedDayChanged = [this](cal::CalTime day) {
        const QSignalBlocker block(m_picker);
        m_picker->setSelectedDate(ToQDate(day));
    };
}

// ---- CRemindersDialog ------------------------------------------------------------------------

CRemindersDialog::CRemindersDialog(QWidget* parent) : Dialog(9085, parent)
{
    setWindowTitle(QStringLiteral("Reminders"));
    setWindowFlag(Qt::Window);
    auto* layout = new QVBoxLayout(this);
    m_list = new QTreeWidget(this);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels(
        {Res(kSubjectColumnTextId), Res(kStartColumnTextId), Res(kDueColumnTextId)});
    m_list->setRootIsDecorated(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    platform::ui::SetDlgCtrlID(m_list, kList);
    layout->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    auto* dismissAll = new QPushButton(QStringLiteral("Dismiss &All"), this);
    m_open = new QPushButton(QStringLiteral("&Open Item"), this);
    auto* dismiss = new QPushButton(QStringLiteral("&Dismiss"), this);
    platform::ui::SetDlgCtrlID(dismissAll, kDismissAll);
    platform::ui::SetDlgCtrlID(m_open, kOpenItem);
    platform::ui::SetDlgCtrlID(dismiss, kDismiss);
    row->addWidget(dismissAll);
    row->addStretch();
    row->addWidget(m_open);
    row->addWidget(dismiss);
    layout->addLayout(row);
    layout->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kSnoozeCaptionTextId)), this));
    auto* snoozeRow = new QHBoxLayout;
    m_snoozeTime = new QComboBox(this);
    for (const int minutes : kSnoozeMinutes)
        m_snoozeTime->addItem(QString::fromStdString(ReminderMinutesToText(minutes)), minutes);
    platform::ui::SetDlgCtrlID(m_snoozeTime, kSnoozeTime);
    auto* snooze = new QPushButton(QStringLiteral("&Snooze"), this);
    platform::ui::SetDlgCtrlID(snooze, kSnooze);
    snoozeRow->addWidget(m_snoozeTime, 1);
    snoozeRow->addWidget(snooze);
    layout->addLayout(snoozeRow);
    // The window opens by itself when a reminder falls due, while the operator may be typing
    // elsewhere: Enter, the end of a line meant for that typing, presses none of its buttons
    // (the first one would dismiss every reminder unread).
    for (QPushButton* button : {dismissAll, m_open, dismiss, snooze})
        button->setAutoDefault(false);
    connect(dismissAll, &QPushButton::clicked, this, &CRemindersDialog::OnDismissAll);
    connect(dismiss, &QPushButton::clicked, this, &CRemindersDialog::OnDismiss);
    connect(snooze, &QPushButton::clicked, this, &CRemindersDialog::OnSnooze);
    connect(m_open, &QPushButton::clicked, this, &CRemindersDialog::OnOpenItem);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &CRemindersDialog::OnOpenItem);
    resize(460, 300);
}

CRemindersDialog::~CRemindersDialog() = default;

void CRemindersDialog::Bind(CalendarPage* page)
{
    m_page = page;
    Refresh();
}

void CRemindersDialog::Refresh()
{
    // The page reads the reminders again every few seconds: a reminder that went meanwhile (a
    // colleague deleted or moved its event) hands its pick to no other, or the next Dismiss,
    // Snooze or Open Item would act on a reminder the operator never picked. A window coming
    // up picks as it always did.
    Refill(!isVisible());
}

void CRemindersDialog::Refill(bool pickNext)
{
    const int selected = m_list->indexOfTopLevelItem(m_list->currentItem());
    const std::string selectedKey = selected >= 0 && selected < static_cast<int>(m_shown.size())
                                        ? m_shown[static_cast<std::size_t>(selected)].key
                                        : std::string();
    // A list left without a pick (its reminder went) stays so at the checks that follow; an
    // empty list that gets a reminder picks it, as a window coming up does.
    const bool unpicked = selected < 0 && !m_shown.empty();
    m_list->clear();
    m_shown.clear();
    if (!m_page)
        return;
    m_shown = m_page->GetReminders().GetActiveReminders();
    const cal::CalTime now = CalendarPage::ReminderClock()();
    for (const cal::Reminder& reminder : m_shown) {
        auto* item = new QTreeWidgetItem(m_list);
        // What colleagues typed shows as typed: plain text only.
        item->setText(0, QString::fromStdString(reminder.event->subject));
        item->setText(1, TimeText(reminder.start));
        item->setText(2, DueText(reminder.start, now));
    }
    if (!m_shown.empty()) {
        // The reminder the operator chose stays chosen wherever the list moved it (one fell
        // due before it, one above ended): by its row alone, Dismiss, Snooze or Open Item
        // would act on another reminder than the one selected.
        int row = std::clamp(selected, 0, static_cast<int>(m_shown.size()) - 1);
        const auto same = std::find_if(m_shown.begin(), m_shown.end(), [&](const cal::Reminder& r) {
            return r.key == selectedKey;
        });
        if (!selectedKey.empty() && same != m_shown.end())
            row = static_cast<int>(same - m_shown.begin());
        else if ((!selectedKey.empty() || unpicked) && !pickNext)
            row = -1;
        m_list->setCurrentItem(m_list->topLevelItem(row));
    }
    platform::ui::SetPlainWindowTitle(this, QStringLiteral("%1 Reminder(s)").arg(m_shown.size()));
}

void CRemindersDialog::OnDismiss()
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (!m_page || row < 0 || row >= static_cast<int>(m_shown.size()))
        return;
    m_page->GetReminders().Dismiss(m_shown[static_cast<std::size_t>(row)]);
    Refill(true);
    if (m_shown.empty())
        hide();
}

void CRemindersDialog::OnDismissAll()
{
    if (!m_page)
        return;
    // A copy: a dismissal that cannot be stored says so in a box, whose loop runs the page's
    // reminder check, and that refills the list being walked.
    const std::vector<cal::Reminder> shown = m_shown;
    for (const cal::Reminder& reminder : shown)
        m_page->GetReminders().Dismiss(reminder);
    Refresh();
    hide();
}

void CRemindersDialog::OnSnooze()
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (!m_page || row < 0 || row >= static_cast<int>(m_shown.size()))
        return;
    m_page->GetReminders().Snooze(m_shown[static_cast<std::size_t>(row)],
                                  m_snoozeTime->currentData().toInt());
    Refill(true);
    if (m_shown.empty())
        hide();
}

void CRemindersDialog::OnOpenItem()
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (!m_page || !m_page->GetView() || row < 0 || row >= static_cast<int>(m_shown.size()))
        return;
    // The list is read again only every few seconds: a colleague may have changed, moved or
    // deleted the event meanwhile, and an edit of the version listed would overwrite what
    // they stored. The event is opened as the calendar holds it now.
    const std::string key = m_shown[static_cast<std::size_t>(row)].key;
    const std::vector<cal::Reminder> due = m_page->GetReminders().GetActiveReminders();
    const auto current = std::find_if(
        due.begin(), due.end(), [&](const cal::Reminder& reminder) { return reminder.key == key; });
    if (current == due.end()) {
        Refresh();
        ShowMessageBoxById(kReminderNotCurrentTextId, MB_OK, this);
        return;
    }
    // The reminder's event is shared: the same rights as on the page, and a copy.
    cal::CalEventPtr copy = current->event->Clone();
    if (!m_page->CanEditEvent(copy.get())) {
        ShowMessageBoxById(kEventNotYoursTextId, MB_OK, this);
        return;
    }
    // This window goes with the page it is bound to (the own contact's calendar, whose window
    // closes at a sign-out) and takes the event window with it: nothing is left to refresh.
    OwnedDialog dialog(new CEventPropertiesDlg(m_page->GetView(), false, this, copy));
    CEventPropertiesDlg::Runner()(*dialog);
    if (dialog.TakenAway())
        return;
    Refill(true);
}

void ShowRemindersDialog(QWidget* parent, CalendarPage* page)
{
    if (!g_reminders) {
        g_reminders = new CRemindersDialog(parent);
        g_reminders->setAttribute(Qt::WA_DeleteOnClose, false);
        g_reminders->Bind(page);
        if (parent)
            g_reminders->move(parent->window()->geometry().center() - g_reminders->rect().center());
    } else if (g_reminders->GetPage() != page) {
        g_reminders->Bind(page);
    }
    if (!g_reminders->isVisible())
        g_reminders->Refresh();
    g_reminders->showNormal();
    platform::ui::RaiseBelowModal(*g_reminders, false);
}

CRemindersDialog* GetRemindersDialog()
{
    return g_reminders.data();
}

void DestroyRemindersDialog()
{
    delete g_reminders.data();
    g_reminders = nullptr;
}

// ---- CTimescaleDlg ---------------------------------------------------------------------------

CTimescaleDlg::CTimescaleDlg(QWidget* parent) : Dialog(34408, parent)
{
    setWindowTitle(QStringLiteral("Time zone"));
    auto* layout = new QGridLayout(this);
    m_label = new QLineEdit(this);
    m_currentZone = new QComboBox(this);
    m_currentDst = new QCheckBox(Res(kDaylightTextId), this);
    m_showAdditional = new QCheckBox(Res(kShowAdditionalTextId), this);
    m_secondLabel = new QLineEdit(this);
    m_additionalZone = new QComboBox(this);
    m_adjustDst = new QCheckBox(Res(kDaylightTextId), this);
    platform::ui::SetDlgCtrlID(m_label, kLabel);
    platform::ui::SetDlgCtrlID(m_currentZone, kCurrentZone);
    platform::ui::SetDlgCtrlID(m_currentDst, kCurrentDst);
    platform::ui::SetDlgCtrlID(m_showAdditional, kShowAdditional);
    platform::ui::SetDlgCtrlID(m_secondLabel, kSecondLabel);
    platform::ui::SetDlgCtrlID(m_additionalZone, kAdditionalZone);
    platform::ui::SetDlgCtrlID(m_adjustDst, kAdjustDst);
    int row = 0;
    layout->addWidget(platform::ui::NewPlainLabel(Res(kCurrentZoneTextId), this), row++, 0, 1, 2);
    layout->addWidget(platform::ui::NewPlainLabel(Res(kZoneLabelTextId), this), row, 0);
    layout->addWidget(m_label, row++, 1);
    layout->addWidget(platform::ui::NewPlainLabel(Res(kZoneTextId), this), row, 0);
    layout->addWidget(m_currentZone, row++, 1);
    layout->addWidget(m_currentDst, row++, 1);
    layout->addWidget(m_showAdditional, row++, 0, 1, 2);
    layout->addWidget(platform::ui::NewPlainLabel(Res(kZoneLabelTextId), this), row, 0);
    layout->addWidget(m_secondLabel, row++, 1);
    layout->addWidget(platform::ui::NewPlainLabel(Res(kZoneTextId), this), row, 0);
    layout->addWidget(m_additionalZone, row++, 1);
    layout->addWidget(m_adjustDst, row++, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    platform::ui::SetDlgCtrlID(ok, 1);
    platform::ui::SetDlgCtrlID(cancel, 2);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, row, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, &CTimescaleDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    connect(m_showAdditional, &QCheckBox::clicked, this, &CTimescaleDlg::OnShowAdditional);
    connect(m_additionalZone, &QComboBox::currentIndexChanged, this, &CTimescaleDlg::OnZoneChanged);
}

bool CTimescaleDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const QList<QByteArray> zones = QTimeZone::availableTimeZoneIds();
    if (!zones.isEmpty()) {
        const QTimeZone system = QTimeZone::systemTimeZone();
        if (system.isValid()) {
            m_currentZone->addItem(QString::fromUtf8(system.id()));
            m_currentDst->setChecked(system.hasDaylightTime());
        }
        m_currentZone->setEnabled(false);
        m_currentDst->setEnabled(false);
    }
    {
        const QSignalBlocker block(m_additionalZone);
        for (const QByteArray& id : zones)
            m_additionalZone->addItem(QString::fromUtf8(id), id);
        int index = secondZone.isValid() ? m_additionalZone->findData(secondZone.id()) : -1;
        // A zone kept without daylight saving is a fixed offset ("UTC+01") that the list may
        // not hold: it is offered as it is, or OK would put the list's first zone in its place.
        if (index < 0 && secondZone.isValid()) {
            m_additionalZone->insertItem(0, QString::fromUtf8(secondZone.id()), secondZone.id());
            index = 0;
        }
        m_additionalZone->setCurrentIndex(index >= 0 ? index : 0);
    }
    adjustForDaylightSaving = secondZone.isValid() && secondZone.hasDaylightTime();
    m_label->setText(label);
    m_secondLabel->setText(secondLabel);
    m_showAdditional->setChecked(showAdditional);
    m_adjustDst->setChecked(adjustForDaylightSaving);
    OnShowAdditional();
    return true;
}

void CTimescaleDlg::ApplyZoneRule()
{
    const QTimeZone zone(m_additionalZone->currentData().toByteArray());
    if (zone.isValid() && zone.hasTransitions() && zone.hasDaylightTime()) {
        m_adjustDst->setEnabled(true);
    } else {
        m_adjustDst->setEnabled(false);
        m_adjustDst->setChecked(false);
    }
}

void CTimescaleDlg::OnShowAdditional()
{
    const bool on = m_showAdditional->isChecked();
    m_secondLabel->setEnabled(on);
    m_additionalZone->setEnabled(on);
    m_adjustDst->setEnabled(on);
    if (on)
        ApplyZoneRule();
}

void CTimescaleDlg::OnZoneChanged()
{
    if (m_showAdditional->isChecked())
        ApplyZoneRule();
}

void CTimescaleDlg::OnOK()
{
    label = m_label->text();
    secondLabel = m_secondLabel->text();
    showAdditional = m_showAdditional->isChecked();
    adjustForDaylightSaving = m_adjustDst->isChecked();
    if (showAdditional) {
        QTimeZone zone(m_additionalZone->currentData().toByteArray());
        if (zone.isValid() && !adjustForDaylightSaving) {
            // Without daylight saving the zone keeps its standard offset all year.
            zone = QTimeZone(zone.standardTimeOffset(QDateTime::currentDateTimeUtc()));
        }
        secondZone = zone;
    }
    EndDialog(IDOK);
}

} // namespace vexlo
