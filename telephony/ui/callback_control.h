#pragma once

// The callback request list of the main view (CallbackControl). Main thread.

class QWidget;

namespace vexlo {

// The page, a child of parent; an empty list until the callback list exists.
QWidget* CreateCallbackControl(QWidget* parent);

} // namespace vexlo
