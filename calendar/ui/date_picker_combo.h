#pragma once

// The calendar's date combo (CDatePickerCombo): one date shown as "year.month.day"; its
// drop-down is a month calendar placed under the combo's right edge instead of a list. The
// event window uses two of them. Main thread.

#include "controls/combo_box.h"
#include "platform/calendar/cal_time.h"

#include <QDate>

#include <functional>

namespace vexlo {

// Calendar times and Qt dates.
QDate ToQDate(cal::CalTime t);
cal::CalTime FromQDate(const QDate& date);
// Now, to the second, as the calendar's local time.
cal::CalTime CalendarNow();
// Whether an event document holds the time: the month calendar offers years its dates do
// not take (before 100, after 65535), which would read back as none and move the event to
// the calendar's first day.
bool EventDocumentHolds(cal::CalTime t);

class CDatePickerCombo : public ComboBox
{
    Q_OBJECT

public:
    explicit CDatePickerCombo(const QDate& date = {}, QWidget* parent = nullptr);

    void SetDate(const QDate& date);
    const QDate& GetDate() const { return m_date; }
    // The only item: "%d.%02d.%02d" of the date, -1 for each part of an invalid date.
    void UpdateText();
    // Drops the month calendar down under the combo and takes the chosen date.
    void ShowPicker();

    // How the picker runs (the combo, its date): the chosen date, or an invalid date when
    // nothing was chosen. Tests put their own choice here; left empty, the pop-up runs.
    using PickerRunner = std::function<QDate(CDatePickerCombo&, const QDate&)>;
    static PickerRunner& Runner();

    // The drop-down: the picker in place of the combo's own list.
    void showPopup() override;

signals:
    void dateChanged(const QDate& date);

private:
    QDate m_date;
};

} // namespace vexlo
