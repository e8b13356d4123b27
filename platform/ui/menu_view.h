#pragma once

// Shows a menu held as data (platform/menu/menu.h) as a QMenu. Items keep their command ids,
// texts (with '&' mnemonics and the '\t' shortcut column), separators, sub-menus and the
// grayed, checked and default flags of the data. With a command router the update rules
// of the router decide again, each time a (sub-)menu opens, what is enabled, ticked and how
// it is titled, as the update pass before a menu opens does. Main thread.

#include "platform/menu/menu.h"

#include <QPoint>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace vexlo::platform::ui {

class CommandRouter;

// The Qt property under which each action of a built menu keeps its command id.
inline constexpr const char* kMenuCommandProperty = "vexloCommandId";
// Set (true) on an action whose enabled state its owner sets by hand: update rules no longer
// change that state (they still tick and retitle it).
inline constexpr const char* kManualUpdateProperty = "vexloManualUpdate";

// Builds a QMenu of the data (owned by parent, or by the caller without one). A chosen item
// is not run: the caller reads the command id from the triggered action (actions carry it
// in data() and kMenuCommandProperty). With a router, the update rules are applied to the
// items whenever a (sub-)menu is about to show.
QMenu* BuildQMenu(const Menu& menu, QWidget* parent, CommandRouter* router = nullptr);

// Fills an existing QMenu (its old items removed, with the sub-menus it made for them, freed
// once the event loop runs) from the data; as BuildQMenu.
void FillQMenu(QMenu* target, const Menu& menu, CommandRouter* router = nullptr);

// Empties a menu bar for a new fill. Its pop-ups are its children, which taking the actions
// off the bar would leave behind (one set per fill); they go once control is back in the
// event loop, as one of them may be open or be the one whose item led here.
void ClearMenuBar(QMenuBar* bar);

// Applies the router's update rules to the items of a built menu (not its sub-menus; they
// are updated when they open).
void UpdateQMenu(QMenu* target, CommandRouter& router);

// Shows the menu at a global position, waits for the choice and returns the chosen command
// id; 0 when nothing was chosen. The command is not run (as TrackPopupMenu with
// TPM_RETURNCMD | TPM_NONOTIFY).
UINT TrackPopupMenu(const Menu& menu, const QPoint& globalPosition, QWidget* parent,
                    CommandRouter* router = nullptr);

// The command id of a built menu's action; 0 for none.
UINT GetActionCommandId(const QAction* action);

// Shows a menu made on the heap as the child of a window that may go while it is open (a
// window closed from outside takes the menu along) and frees it: the chosen action's data()
// as a number, 0 when nothing was chosen or the menu went with its window.
int ExecOwnedMenu(QMenu* menu, const QPoint& globalPosition);

} // namespace vexlo::platform::ui
