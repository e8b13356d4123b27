#pragma once

// The Support Ruzaru list of the main view (SupportControl). Main thread.

class QWidget;

namespace vexlo {

// The page, a child of parent; an empty list until the Support Ruzaru list exists.
QWidget* CreateSupportControl(QWidget* parent);

} // namespace vexlo
