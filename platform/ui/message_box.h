#pragma once

#include "core/message_box.h"

namespace vexlo::platform::ui {

// Shows the program's message boxes as QMessageBox: the product name as window title, the
// heading as main text, the message as informative text, the error or information icon,
// and the buttons of the set (OK; Yes, No, Cancel; Yes, No; any other set one OK button).
// A box asked for on another thread is shown on the GUI thread while the caller waits.
// Install it with vexlo::SetMessageBoxPresenter after the QApplication is made.
class TaskMessageBox final : public vexlo::MessageBoxPresenter
{
public:
    int Show(const vexlo::MessageBoxRequest& request) override;
};

} // namespace vexlo::platform::ui
