#pragma once

// The compact window's conversations list, its "Conversations" tab. Main thread.

class QWidget;

namespace vexlo {

// The page, a child of parent; an empty list until the list exists.
QWidget* CreateLiteConversationsPage(QWidget* parent);

} // namespace vexlo
