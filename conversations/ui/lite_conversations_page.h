#pragma once

// The compact window's conversations list, its "Conversations" tab. Main thread.

#include <QChar>
#include <QString>

#include <functional>

class QWidget;

namespace vexlo {

// The page (the recent conversations list, the conversation log's view), a child of
// parent. setTabCaption receives the tab's caption with the count of unread rows;
// forwardFilterChar a character typed into the list (the compact window's filter box).
QWidget* CreateLiteConversationsPage(QWidget* parent,
                                     std::function<void(const QString&)> setTabCaption = {},
                                     std::function<void(QChar)> forwardFilterChar = {});

// Gives the tab its caption again (the language changed), keeping the count of unread rows.
void UpdateLiteConversationsCaption(QWidget* page);

} // namespace vexlo
