#include "calendar/ui/date_picker_combo.h"

#include "core/texts.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vexlo {

QDate ToQDate(cal::CalTime t)
{
    const cal::CivilDate date = cal::CivilFromDays(cal::DayOf(t));
    return QDate(date.year, date.month, date.day);
}

cal::CalTime FromQDate(const QDate& date)
{
    return cal::MakeTime(date.year(), date.month(), date.day());
}

cal::CalTime CalendarNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QTime time = now.time();
    return FromQDate(now.date()) + time.hour() * 3600 + time.minute() * 60 + time.second();
}

bool EventDocumentHolds(cal::CalTime t)
{
    return cal::ParseDocTime(cal::FormatDocTime(t)) == t;
}

namespace {

// The month calendar as a pop-up under the combo, with a "Today" button (no "None").
QDate RunPicker(CDatePickerCombo& combo, const QDate& date)
{
    // On the heap and watched: the window the combo is in may close while the calendar is
    // open (an event's properties over a contact's calendar tab, at a sign-out) and takes the
    // pop-up with it; nothing is chosen then.
    const QPointer<QDialog> popup = new QDialog(&combo, Qt::Popup);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* calendar = new QCalendarWidget(popup);
    calendar->setObjectName(QStringLiteral("datePicker"));
    calendar->setGridVisible(true);
    if (date.isValid())
        calendar->setSelectedDate(date);
    layout->addWidget(calendar);
    auto* buttons = new QHBoxLayout;
    QString todayText = QString::fromStdString(LoadResString(9000));
    if (todayText.isEmpty())
        todayText = QStringLiteral("Today");
    auto* today = new QPushButton(todayText, popup);
    buttons->addStretch();
    buttons->addWidget(today);
    buttons->addStretch();
    layout->addLayout(buttons);
    QDate chosen;
    QObject::connect(calendar, &QCalendarWidget::clicked, popup, [&](const QDate& d) {
        chosen = d;
        popup->accept();
    });
    QObject::connect(calendar, &QCalendarWidget::activated, popup, [&](const QDate& d) {
        chosen = d;
        popup->accept();
    });
    QObject::connect(today, &QPushButton::clicked, popup, [&] {
        chosen = QDate::currentDate();
        popup->accept();
    });
    // Right edge on the combo's right edge, top on its bottom, kept on the screen.
    const QSize size = popup->sizeHint() + QSize(4, 4);
    const QRect rect(combo.mapToGlobal(QPoint(0, 0)), combo.size());
    QPoint at(rect.right() + 1 - size.width(), rect.bottom() + 1);
    if (const QScreen* screen = combo.screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(
            std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        if (at.y() + size.height() > area.bottom())
            at.setY(std::max(area.top(), rect.top() - size.height()));
    }
    popup->resize(size);
    popup->move(at);
    popup->exec();
    if (!popup)
        return QDate();
    delete popup.data();
    return chosen;
}

} // namespace

CDatePickerCombo::PickerRunner& CDatePickerCombo::Runner()
{
    static PickerRunner runner = RunPicker;
    return runner;
}

CDatePickerCombo::CDatePickerCombo(const QDate& date, QWidget* parent)
    : ComboBox(parent), m_date(date)
{
    UpdateText();
}

void CDatePickerCombo::SetDate(const QDate& date)
{
    m_date = date;
    UpdateText();
}

void CDatePickerCombo::UpdateText()
{
    const bool valid = m_date.isValid();
    const QString text = QString::asprintf("%d.%02d.%02d", valid ? m_date.year() : -1,
                                           valid ? m_date.month() : -1, valid ? m_date.day() : -1);
    clear();
    addItem(text);
    setCurrentIndex(0);
}

void CDatePickerCombo::ShowPicker()
{
    // The combo may go with its window while the calendar is open.
    const QPointer<CDatePickerCombo> self(this);
    const PickerRunner& run = Runner();
    const QDate chosen = run ? run(*this, m_date) : RunPicker(*this, m_date);
    if (!self)
        return;
    if (chosen.isValid() && chosen != m_date) {
        m_date = chosen;
        UpdateText();
        emit dateChanged(m_date);
    }
}

void CDatePickerCombo::showPopup()
{
    // Only the month calendar is seen: the combo's own list never opens.
    ShowPicker();
}

} // namespace vexlo
