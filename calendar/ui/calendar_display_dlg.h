#pragma once

// The "Display" window of the calendar (CalendarDisplayDlg): six switches of which shared
// events the calendars show. Each click is stored at once and every open calendar follows.
// Modal; main thread.

#include "controls/dialog.h"

#include <array>

class QCheckBox;

namespace vexlo {

class CalendarDisplayDlg final : public Dialog
{
    Q_OBJECT

public:
    explicit CalendarDisplayDlg(QWidget* parent = nullptr);

    bool OnInitDialog() override;

    // The switch of control id 660, 661, 662, 35333, 35334 or 35336; null for another id.
    QCheckBox* GetSwitch(int controlId) const;

private:
    void OnSwitch(std::size_t index, bool checked);

    std::array<QCheckBox*, 6> m_switches{};
};

} // namespace vexlo
