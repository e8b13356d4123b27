#pragma once

// The "Scheduled event" notice: the operator's work schedule turned the status invisible.
// Modeless, one at most; OK or closing destroys it. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

namespace vexlo {

class ScheduledEventDlg final : public Dialog
{
    Q_OBJECT

public:
    ScheduledEventDlg();
    ~ScheduledEventDlg() override;

    bool OnInitDialog() override;

private:
    HeaderCtrl m_header;
};

// Brings the notice to the top, making it when there is none.
void ShowScheduledEventDlg();
// The notice while it exists; null otherwise.
ScheduledEventDlg* GetScheduledEventDlg();

} // namespace vexlo
