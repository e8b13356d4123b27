#pragma once

// The main frame's ribbon content: its six tabs and, at every fill, their groups and
// controls as the operator's rights and the session's communicator mode stand at that
// moment. Main thread.

#include "platform/menu/menu.h"

#include <optional>
#include <string>
#include <vector>

namespace vexlo::platform::ui {
class RibbonBar;
class RibbonTab;
}

namespace vexlo {

// Ribbon tabs.
inline constexpr int kRibbonTabGeneral = 34081;
inline constexpr int kRibbonTabRizerods = 33235;
inline constexpr int kRibbonTabCalendar = 33239;
inline constexpr int kRibbonTabAdvanced = 35386;
inline constexpr int kRibbonTabHelp = 34071;
inline constexpr int kRibbonTabWebForm = 34934;
// The menu whose first sub-menu is the application menu.
inline constexpr int kMainMenuId = 6;
// The status pop-up on the first group of the General tab.
inline constexpr int kStatusCommandId = 32883;
// The compact-mode command.
inline constexpr int kCompactModeCommandId = 32779;
// The help command at the right end of the tab row.
inline constexpr int kHelpCommandId = 57670;
// Language commands: 39800 + the index of the language.
inline constexpr int kFirstLanguageCommandId = 39800;
inline constexpr int kLanguageCommandCount = 180;

// What decides the ribbon's content, read at the start of a fill.
struct RibbonConditions
{
    bool communicator = true;
    bool editRizerods = false;       // E: private or shared contacts may be edited
    bool manageOperators = false;    // M
    bool createConference = false;   // C
    bool broadcast = false;          // B
    bool phone = false;              // P
    bool viewModeratedChats = false; // V
    bool editOwnProfile = false;     // R
    bool compactMode = false;        // L
    bool manageAddOns = false;       // A: plug-ins or protocols
    bool manageAccount = false;      // G
    bool installUpdates = false;     // U
    int accountType = -1;
    std::string accountNumber;
    bool hasSupportUrl = false;
    // The quick-access bar the operator customised; nothing: the default set.
    std::optional<std::vector<int>> quickAccess;

    // The operator's rights (RightsManager) and the session record now.
    static RibbonConditions FromSession();
};

// Puts the tabs 34081, 33235, 33239, 35386, 34071 and 34934 into the ribbon in this order,
// 34934 as a context tab ("Web Form").
void CreateRibbonTabs(platform::ui::RibbonBar& ribbon);

// Refills the ribbon: the application menu, each tab's caption and groups, the help button
// at the right end of the tab row and the compact-mode button of the quick-access bar.
void FillRibbon(platform::ui::RibbonBar& ribbon, const RibbonConditions& conditions);
// The Help tab's groups, which the main and the compact ribbon share; the support-centre
// group (for the service's own account) only on the main ribbon.
void FillHelpTabCommands(platform::ui::RibbonTab& tab, const RibbonConditions& conditions,
                         bool withSupportRuzaru);

// The quick-access bar's default set: the compact-mode button when the mode is allowed.
std::vector<int> DefaultQuickAccess(const RibbonConditions& conditions);
// The commands the operator may put on the quick-access bar: those of the application menu
// (menu 6), in its order, the compact mode only when it is allowed.
std::vector<int> QuickAccessCandidates(const RibbonConditions& conditions);
// The customised quick-access bar kept in the registry ("CommandBars", "QuickAccess": the
// ids separated by commas); nothing when the operator has not customised it.
std::optional<std::vector<int>> LoadQuickAccess();
void SaveQuickAccess(const std::vector<int>& ids);
void ForgetQuickAccess();
// The bar to save after the operator's edit of the shown commands (`chosen`): the stored
// commands that were not offered (their right is missing now) stay where they were, each after
// the stored command it followed, so they come back with the right.
std::vector<int> KeepHiddenQuickAccess(const std::vector<int>& stored,
                                       const std::vector<int>& offered,
                                       const std::vector<int>& chosen);
// Puts exactly these commands on the quick-access bar, in this order.
void ApplyQuickAccess(platform::ui::RibbonBar& ribbon, const std::vector<int>& ids);

// The first sub-menu of a menu resource; an empty menu when there is none.
platform::Menu LoadPopupMenu(int menuId);
// The language pop-up: one item per listed language (39800 + index, the language's name),
// the current one ticked.
platform::Menu BuildLanguageMenu();

} // namespace vexlo
