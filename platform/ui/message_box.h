#pragma once

#include "platform/win/message_box.h"

namespace vexlo::platform::ui {

// Shows the program's message boxes as QMessageBox: the product name as window title, the
// heading as main text, the message as informative text, the error or information icon,
// and the buttons of the set (OK; Yes, No, Cancel; Yes, No; any other set one OK button).
// A box asked for on another thread is shown on the GUI thread while the caller waits.
// The program installs it as its presenter after the QApplication is made.
class TaskMessageBox final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override;
};

} // namespace vexlo::platform::ui
