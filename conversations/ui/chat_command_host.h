#pragma once

// The windows' side of the chat window's commands and of the conference dialogs: pop-up
// menus over the card, the visitor dialogs, the save dialog, the chat link window, the
// members and rename dialogs. Installed once with the chat frames. Main thread.

#include "platform/menu/menu.h"

#include <QPoint>

#include <functional>

class QWidget;

namespace vexlo {

void InstallChatCommandHost();

// Shows the More button's participant menu and returns the chosen number (0 for none); the
// program tracks it as a pop-up menu, tests answer in its place (empty: back to that).
using ParticipantMenuTracker =
    std::function<unsigned(const platform::Menu& menu, QPoint at, QWidget* parent)>;
void SetParticipantMenuTracker(ParticipantMenuTracker tracker);

} // namespace vexlo
