#pragma once

// What plug-ins added, shown in the program's windows: their items in the contacts and
// visitors context menus, the chat participant menu, their ribbon buttons, and the protocol
// plug-ins' panes in the status bars of the main and the compact window. Main thread.

#include "core/plugin_images.h"

#include <QIcon>
#include <QPoint>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;
class QObject;
class QWidget;

namespace vexlo {

namespace platform::ui {
class RibbonBar;
class RibbonTab;
class StatusBar;
class CommandRouter;
} // namespace platform::ui

class CustomControl;
class PluginHost;
class StatusBarPane;

// The icon of a stored picture (a picture resource of the program, or pixels).
QIcon PluginImageIcon(const PluginImage& image);

// Insert the plug-ins' visitors-menu items (flag 2) or contacts-menu items (without it),
// in key order, each at its position, with its text and icon; the action's data is the
// item's key (61000 + n).
void InsertPluginVisitorMenuItems(PluginHost& host, QMenu& menu);
void InsertPluginRizerodMenuItems(PluginHost& host, QMenu& menu);
// A chosen visitors-menu item: its command goes to its plug-in with value 0 and a
// PluginVisitorMenuRecord (the click point and the visitor id). False for an unknown key.
bool RunPluginVisitorMenuItem(PluginHost& host, unsigned key, const std::string& visitorId,
                              QPoint globalPoint);
// A chosen contacts-menu item: its command goes to its plug-in with value 0 and a
// PluginRizerodMenuRecord (the click point and the contact id). False for an unknown key.
bool RunPluginRizerodMenuItem(PluginHost& host, unsigned key, const std::string& rizerodId,
                              QPoint globalPoint);

// The chat participant menu as it opens: menu 35028 pruned for the participant (a visitor,
// or a contact that can be added or is blocked), the participant-menu items after a
// separator (a drop-down becomes a sub-menu whose entries get 65000, 65001, ...), and the
// add-ons manager for operators with an add-on right. None when a drop-down menu was no
// menu.
struct PluginBarMenu
{
    struct Entry
    {
        unsigned number = 0; // 65000 + m
        unsigned id = 0;     // the entry's id in the plug-in's drop-down menu
        std::u16string plugin;
        std::u16string command;
    };
    platform::Menu menu;
    std::vector<Entry> entries;
};
std::optional<PluginBarMenu> BuildPluginBarItemMenu(PluginHost& host,
                                                    const std::string& participant, bool addable,
                                                    bool blocked);
// What a choice in that menu does: a drop-down entry or a participant-menu item sends its
// command to its plug-in (value the entry's id, or 0; data the participant id). Returns the
// chosen number, for the chat window's own entries.
int RunPluginBarItemChoice(PluginHost& host, const PluginBarMenu& menu, int chosen,
                           const std::string& participant);
// Builds, shows at the point and runs the menu; the chosen number (0 for none), or -1 when
// a drop-down menu was no menu.
int ShowPluginBarItemMenu(PluginHost& host, const std::string& participant, bool addable,
                          bool blocked, QPoint globalPoint, QWidget* parent);

// --- status panes --------------------------------------------------------------------------

// The status bar of the main window (compact false) or of the compact window; null forgets
// it (its panes go with it).
void RegisterPluginStatusBar(bool compact, platform::ui::StatusBar* bar);
platform::ui::StatusBar* GetPluginStatusBar(bool compact);
// Creates the missing panes of the loaded protocol plug-ins' status-bar items in that bar:
// "ZENTRAVO" at position 1, others at 2, each showing its offline icon.
void AddProtocolStatusPanes(PluginHost& host, platform::ui::StatusBar& bar, bool compact);
// Sets the icon of every pane of that protocol for the status; true when the protocol has
// an item.
bool UpdateProtocolStatusPanes(PluginHost& host, std::u16string_view protocol, int status);
// Takes the panes of a status-bar item out of both bars.
void RemoveProtocolStatusPanes(unsigned key);
// The pane of a key in the main or the compact window; null when none.
StatusBarPane* FindProtocolStatusPane(bool compact, unsigned key);

// --- ribbon buttons --------------------------------------------------------------------------

// Creates the ribbon buttons of the stored ribbon items of loaded plug-ins on the tab, in a
// group captioned with the plug-in's description (made when missing); a press goes to the
// plug-in through its CustomControl. Items that have a control already are skipped.
void AddPluginToolbarButtons(PluginHost& host, platform::ui::RibbonTab& tab,
                             platform::ui::CommandRouter& router);
// Applies a stored ribbon item to its button: icon and drop-down when the item has a
// command, caption, flags (with the manual-update flag 8) and tooltip. False without a
// ribbon, an item, or a plug-in button of that key.
bool UpdatePluginControl(PluginHost& host, platform::ui::RibbonBar* ribbon, unsigned key);
// The plug-in button behind a ribbon control key; null when none.
CustomControl* FindPluginButton(unsigned key);

} // namespace vexlo
