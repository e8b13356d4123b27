/*
 * Fills the ribbon's tabs, application menu and quick access bar according to the session's mode
 * and the operator's rights. RibbonConditions::FromSession takes a snapshot of these,
 * CreateRibbonTabs adds the tabs, and FillRibbon then empties and refills them, so it can run
 * again on the same ribbon. Tabs are looked up by id, and one that does not exist is skipped. The
 * quick access bar is a list of command ids kept as comma-separated text in the session's
 * registry; it is loaded with the snapshot and checked against the allowed commands before it
 * reaches the bar.
 */
#include "shell/ui/ribbon_layout.h"

#include "administration/rights_manager.h"
#include "core/forbidden_menu_items.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/icons.h"
#include "platform/ui/ribbon.h"
#include "server/session_context.h"
#include "shell/language_manager.h"

#include <QString>

#include <algorithm>
#include <charconv>

namespace vexlo {

namespace {

using platform::Menu;
using platform::ui::RibbonBar;
using platform::ui::RibbonButtonStyle;
using platform::ui::RibbonControl;
using platform::ui::RibbonGroup;
using platform::ui::RibbonTab;

constexpr auto kLarge = RibbonButtonStyle::Large;
constexpr auto kSmall = RibbonButtonStyle::Small;

constexpr const char* kQuickAccessKey = "CommandBars";
constexpr const char* kQuickAccessValue = "QuickAccess";

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

// For the menus whose forbidden commands must not show; the ribbon's other loaded pop-ups go in as
// they come from LoadPopupMenu.
Menu PrunedPopupMenu(int menuId)
{
    Menu menu = LoadPopupMenu(menuId);
    RemoveForbiddenMenuItems(menu);
    return menu;
}

// "Management": the contact commands, the groups, the departments.
void AddManagementGroup(RibbonTab& tab, const RibbonConditions& c)
{
    RibbonGroup* group = tab.AddGroup(Text(35385));
    // With both rights the groups come as a pop-up; with editRizerods alone they are a plain
    // button; with manageOperators alone the group holds just "Departments". With neither it would
    // be an empty group, so the callers check for one of the two first.
    if (c.editRizerods) {
        group->AddButton(34534, QStringLiteral("Add Rizerod"), kLarge);
        group->AddButton(32962, QStringLiteral("Search"), kLarge);
        group->AddButton(32866, QStringLiteral("Import"), kLarge);
        if (c.manageOperators)
            group->AddPopup(35547, Text(34628), LoadPopupMenu(35547), false, kLarge);
        else
            group->AddButton(35110, QStringLiteral("Groups"), kLarge);
    }
    if (c.manageOperators && !c.editRizerods)
        group->AddButton(34614, QStringLiteral("Departments"), kLarge);
}

// "Conversations": conference, broadcast, history.
RibbonGroup* AddConversationsGroup(RibbonTab& tab, const RibbonConditions& c)
{
    RibbonGroup* group = tab.AddGroup(Text(34954));
    group->SetGroupIcon(platform::ui::GetCommandIcon(34645));
    if (c.createConference)
        group->AddButton(32872, QStringLiteral("Conference"), kLarge);
    if (c.broadcast)
        group->AddButton(34955, QStringLiteral("Broadcast"), kLarge);
    group->AddButton(32827, QStringLiteral("History"), kLarge);
    // Returned so that FillGeneralTab can append the phone button to this same group.
    return group;
}

void FillGeneralTab(RibbonTab& tab, const RibbonConditions& c)
{
    RibbonGroup* status = tab.AddGroup(Text(34154));
    status->AddPopup(kStatusCommandId, QStringLiteral("Status"), PrunedPopupMenu(kStatusCommandId),
                     false, kLarge);
    // In communicator mode this tab carries the management and conversation groups itself, and
    // FillRibbon hides the separate tab that otherwise shows them.
    if (c.communicator) {
        if (c.editRizerods || c.manageOperators)
            AddManagementGroup(tab, c);
        RibbonGroup* conversations = AddConversationsGroup(tab, c);
        if (c.phone)
            conversations->AddButton(32868, QStringLiteral("Phone"), kLarge);
    } else {
        RibbonGroup* tools = tab.AddGroup(Text(34676));
        // The command id (35455) and the menu it opens (35453) differ here; the other pop-ups that
        // load a menu use one number for both.
        tools->AddPopup(35455, Text(32784), LoadPopupMenu(35453), true, kLarge);
        tools->AddButton(32827, QStringLiteral("History"), kLarge);
        if (c.viewModeratedChats)
            tools->AddButton(34278, QStringLiteral("Moderated Chats"), kLarge);
        tools->AddButton(35368, QStringLiteral("Canned Responses"), kSmall);
        tools->AddButton(35369, QStringLiteral("URL Addresses"), kSmall);
        tools->AddButton(35370, QStringLiteral("Aliases"), kSmall);
        if (c.phone)
            tools->AddButton(32868, QStringLiteral("Phone"), kLarge);
    }
    RibbonGroup* settings = tab.AddGroup(Text(993));
    if (c.editOwnProfile && c.communicator)
        settings->AddButton(34515, QStringLiteral("Edit profile"), kLarge);
    settings->AddButton(32783, QStringLiteral("Preferences"), kLarge);
    settings->AddButton(32785, QStringLiteral("Control Panel"), kLarge);
    // The number is both the command id and the menu id, so one choice switches both.
    // FillRizerodsTab uses 35422 in either mode.
    const int listView = c.communicator ? 35422 : 35421;
    settings->AddPopup(listView, Text(35423), LoadPopupMenu(listView), false, kLarge);
}

void FillRizerodsTab(RibbonTab& tab, const RibbonConditions& c)
{
    // The tab can also be shown for the broadcast right alone; the management group is then left
    // out instead of standing empty.
    if (c.editRizerods || c.manageOperators)
        AddManagementGroup(tab, c);
    AddConversationsGroup(tab, c);
    RibbonGroup* view = tab.AddGroup(QString());
    view->AddPopup(35422, Text(35423), LoadPopupMenu(35422), false, kLarge);
}

void FillCalendarTab(RibbonTab& tab)
{
    RibbonGroup* tools = tab.AddGroup(Text(34676));
    tools->AddButton(34394, QStringLiteral("New Task"), kLarge);
    tools->AddButton(34504, QStringLiteral("Reminder"), kLarge);
    tools->AddButton(34418, QStringLiteral("Date Picker"), kLarge);
    tools->AddButton(34422, QStringLiteral("Microsoft Outlook"), kLarge);
    RibbonGroup* view = tab.AddGroup(Text(34674));
    view->AddButton(34414, QStringLiteral("Day"), kLarge);
    view->AddButton(34415, QStringLiteral("Work Week"), kLarge);
    view->AddButton(34416, QStringLiteral("Week"), kLarge);
    view->AddButton(34417, QStringLiteral("Month"), kLarge);
    view->AddPopup(34933, QStringLiteral("Timescale"), LoadPopupMenu(34933), false, kLarge);
    RibbonGroup* display = tab.AddGroup(Text(35331));
    display->AddCheckBox(35315, QStringLiteral("Shared calendar"));
    display->AddCheckBox(35330, QStringLiteral("My calendar"));
    display->AddButton(35337, QStringLiteral("Advanced"), kSmall);
}

void FillAdvancedTab(RibbonTab& tab, const RibbonConditions& c)
{
    RibbonGroup* view = tab.AddGroup(Text(34674));
    if (c.compactMode)
        view->AddButton(kCompactModeCommandId, QStringLiteral("Compact"), kLarge);
    view->AddPopup(34926, QStringLiteral("Style"), PrunedPopupMenu(34926), false, kLarge);
    if (c.manageAccount)
        view->AddButton(35310, QStringLiteral("Branding"), kLarge);
    // This menu is built by the language manager at each fill, not loaded by id like the others.
    view->AddPopup(34247, QStringLiteral("Language"), BuildLanguageMenu(), false, kLarge);
    if (c.communicator && c.manageOperators) {
        RibbonGroup* management = tab.AddGroup(Text(35385));
        management->AddButton(34613, QStringLiteral("Users"), kLarge);
    }
    RibbonGroup* addOns = tab.AddGroup(Text(34565));
    addOns->AddButton(35405, QStringLiteral("Web Form Manager"), kLarge);
    if (c.manageAddOns)
        addOns->AddButton(32941, QStringLiteral("Add-ons Manager"), kLarge);
    // The plug-ins' own toolbar buttons follow here once plug-ins can add them.
}

} // namespace

// Fills a help tab for FillRibbon and for callers elsewhere, hence outside the unnamed namespace.
// It only adds groups, so the tab must be emptied before it is filled again. The last group needs
// both the caller's consent through withSupportRuzaru and the matching account number.
void FillHelpTabCommands(platform::ui::RibbonTab& tab, const RibbonConditions& c, bool withSupportRuzaru)
{
    RibbonGroup* help = tab.AddGroup(QString());
    help->AddButton(kHelpCommandId, QStringLiteral("Help"), kLarge);
    help->AddButton(35075, QStringLiteral("Welcome screen"), kLarge);
    help->AddButton(32964, QStringLiteral("Tip of the Day"), kLarge);
    help->AddButton(35213, QStringLiteral("News"), kLarge);
    if (c.hasSupportUrl)
        help->AddButton(35179, QStringLiteral("Customer Support"), kLarge);
    RibbonGroup* program = tab.AddGroup(QString());
    // The right alone is not enough: an operator who may install updates still gets no "Update"
    // button when the account type is 2 or 8.
    if (c.installUpdates && c.accountType != 2 && c.accountType != 8)
        program->AddButton(32786, QStringLiteral("Update"), kLarge);
    program->AddButton(32887, QStringLiteral("Diagnostics"), kLarge);
    program->AddButton(34213, QStringLiteral("Report Problem"), kLarge);
    program->AddButton(57664, QStringLiteral("About"), kLarge);
    if (withSupportRuzaru && c.accountNumber == "8462") {
        RibbonGroup* support = tab.AddGroup(QString());
        support->AddButton(33212, QStringLiteral("Support Ruzaru"), kLarge);
    }
}

namespace {

void FillWebFormTab(RibbonTab& tab)
{
    RibbonGroup* navigation = tab.AddGroup(Text(34935));
    navigation->AddButton(34023, QStringLiteral("Back"), kLarge);
    navigation->AddButton(34024, QStringLiteral("Forward"), kLarge);
    navigation->AddButton(34025, QStringLiteral("Stop"), kLarge);
    navigation->AddButton(34026, QStringLiteral("Refresh"), kLarge);
    navigation->AddButton(34027, QStringLiteral("Home"), kLarge);
}

} // namespace

// Copies everything into plain values, so a later change of rights or login shows on the ribbon
// only after a new snapshot is passed to FillRibbon. Where two rights are joined, as for
// editRizerods and manageAddOns, either one is enough.
RibbonConditions RibbonConditions::FromSession()
{
    const RightsManager& rights = GetRightsManager();
    const SessionContext& session = GetSessionContext();
    RibbonConditions c;
    c.communicator = session.communicatorMode;
    c.editRizerods = rights.HasRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS") ||
                     rights.HasRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS");
    c.manageOperators = rights.HasRight("OPERATORS_MANAGE");
    c.createConference = rights.HasRight("APPLICATION_OBJ_CREATE_CONFERENCE");
    c.broadcast = rights.HasRight("APPLICATION_OBJ_BROADCAST_MESSAGE");
    c.phone = rights.HasRight("APPLICATION_OBJ_PHONE");
    c.viewModeratedChats = rights.HasRight("MODERATED CHAT_VIEW");
    c.editOwnProfile = rights.HasRight("OPERATORS_EDIT_MY_PROFILE");
    c.compactMode = rights.HasRight("APPLICATION_OBJ_COMPACT_MODE");
    c.manageAddOns = rights.HasRight("APPLICATION_OBJ_PLUGIN_MANAGER") ||
                     rights.HasRight("APPLICATION_OBJ_PROTOCOLS_MANAGER");
    c.manageAccount = rights.HasRight("APPLICATION_OBJ_MANAGE_LICENCE");
    c.installUpdates = rights.HasRight("DASHBOARDS_VIEW_INSTALL");
    c.accountType = session.loginInfo.accountType;
    c.accountNumber = session.GetAccountNumber();
    c.hasSupportUrl = session.HasSupportUrl();
    // Stays without a value when no bar was stored, which FillRibbon tells apart from a stored bar
    // with no commands.
    c.quickAccess = LoadQuickAccess();
    return c;
}

// The commands are taken from the first submenu of the loaded menu, not from its top level. The
// result is a copy, so it outlives the local menu; a menu that is not found, or has no submenu at
// its first place, gives an empty one.
Menu LoadPopupMenu(int menuId)
{
    std::optional<Menu> menu = platform::LoadMenu(static_cast<platform::UINT>(menuId));
    if (!menu)
        return {};
    const Menu* sub = menu->GetSubMenu(0);
    return sub ? *sub : Menu();
}

Menu BuildLanguageMenu()
{
    Menu menu;
    GetLanguageManager().FillLanguageMenu(menu);
    return menu;
}

// Used only while no bar is stored. Its command must also pass QuickAccessCandidates, or
// FillRibbon filters it out again.
std::vector<int> DefaultQuickAccess(const RibbonConditions& c)
{
    if (c.compactMode)
        return {kCompactModeCommandId};
    return {};
}

// The commands that may stand on the bar: those of the main menu, in menu order, each once,
// without the forbidden ones. FillRibbon uses this list as its filter, so a command missing here
// cannot appear on the bar even when it is stored.
std::vector<int> QuickAccessCandidates(const RibbonConditions& c)
{
    std::vector<int> ids;
    Menu menu = LoadPopupMenu(kMainMenuId);
    RemoveForbiddenMenuItems(menu);
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const platform::UINT id = menu.GetMenuItemID(i);
        if (id == 0 || id == ~0u)
            continue; // a separator or a pop-up
        if (static_cast<int>(id) == kCompactModeCommandId && !c.compactMode)
            continue;
        if (std::find(ids.begin(), ids.end(), static_cast<int>(id)) == ids.end())
            ids.push_back(static_cast<int>(id));
    }
    // The compact mode command is allowed even when the main menu does not list it; without this
    // the default bar would lose its only button.
    if (c.compactMode && std::find(ids.begin(), ids.end(), kCompactModeCommandId) == ids.end())
        ids.insert(ids.begin(), kCompactModeCommandId);
    return ids;
}

// Returns no value when nothing is stored as a string, which means the default bar; a string
// without usable ids returns an empty list, which means an empty bar.
std::optional<std::vector<int>> LoadQuickAccess()
{
    platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    if (registry.GetValueType(kQuickAccessKey, kQuickAccessValue) != platform::ValueType::Sz)
        return std::nullopt;
    const std::string text = registry.GetString(kQuickAccessKey, kQuickAccessValue);
    std::vector<int> ids;
    std::size_t start = 0;
    while (start < text.size()) {
        // Reads one piece up to the next comma or the end. From "12,,7x,-3,40" come 12 and 40: the
        // empty piece is no number, "7x" is not used up to its end, and -3 is not positive. A
        // number too large for int is reported as an error and skipped as well.
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        int id = 0;
        const auto [last, error] = std::from_chars(text.data() + start, text.data() + end, id);
        // A damaged value is read as far as it makes sense: its good ids count.
        if (error == std::errc() && last == text.data() + end && id > 0)
            ids.push_back(id);
        // After the last piece this lies one past the text's size, which ends the loop.
        start = end + 1;
    }
    return ids;
}

// An empty list is written too, not deleted, so that an emptied bar is not replaced by the default
// one; ForgetQuickAccess is the way back to the default.
void SaveQuickAccess(const std::vector<int>& ids)
{
    std::string text;
    for (int id : ids)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    GetSessionContext().settings.GetRegistry().SetString(kQuickAccessKey, kQuickAccessValue, text);
}

// With the value gone LoadQuickAccess returns nothing and the next fill uses DefaultQuickAccess.
void ForgetQuickAccess()
{
    GetSessionContext().settings.GetRegistry().DeleteValue(kQuickAccessKey, kQuickAccessValue);
}

// Merges a new choice with stored commands that the operator was not offered, so that saving the
// choice does not lose them. With stored {1, 2, 3, 4}, offered {1, 3, 4} and chosen {4, 1},
// command 2 was not on offer and goes in after 1, giving {4, 1, 2}; 3 was offered and not chosen,
// so it stays away.
std::vector<int> KeepHiddenQuickAccess(const std::vector<int>& stored,
                                       const std::vector<int>& offered,
                                       const std::vector<int>& chosen)
{
    const auto contains = [](const std::vector<int>& ids, int id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    std::vector<int> ids = chosen;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const int id = stored[i];
        // An offered command is in the choice or was dropped on purpose. The second test keeps a
        // command stored twice from being added twice.
        if (contains(offered, id) || contains(ids, id))
            continue;
        // After the nearest earlier stored command still on the bar; at the front when none.
        auto at = ids.begin();
        // The test comes before the decrement, so j runs from i - 1 down to 0 and the unsigned
        // index never wraps inside the body; for i = 0 the body is not entered. Hidden commands
        // added earlier count as neighbours too, which keeps a run of them in order.
        for (std::size_t j = i; j-- > 0;) {
            const auto found = std::find(ids.begin(), ids.end(), stored[j]);
            if (found != ids.end()) {
                at = found + 1;
                break;
            }
        }
        // Inserting invalidates iterators into ids, which is why the position is searched afresh
        // for each command.
        ids.insert(at, id);
    }
    return ids;
}

// Replaces the whole bar: the controls present are removed and the given ones added in the order
// of ids. It does not check rights; FillRibbon has filtered the list before.
void ApplyQuickAccess(RibbonBar& ribbon, const std::vector<int>& ids)
{
    // The ids are gathered first, so that no control is removed while the list of controls is
    // being walked.
    std::vector<int> present;
    for (const auto& control : ribbon.GetQuickAccessControls())
        present.push_back(control->GetId());
    for (int id : present)
        ribbon.RemoveQuickAccessControl(id);
    for (int id : ids) {
        const QString caption = platform::ui::GetCommandText(id);
        // The caption's '&' marks its shortcut letter and has no place in a tooltip. It is removed
        // from a copy, since remove changes the string itself and the caption is still needed.
        const QString tooltip =
            id == kCompactModeCommandId ? Text(35202) : QString(caption).remove(QLatin1Char('&'));
        ribbon.AddQuickAccessControl(id, caption, tooltip);
    }
}

// Must run before FillRibbon, which fills only tabs that exist. Each tab's id is also the id of
// its caption text, so a new tab needs a text under the same number.
void CreateRibbonTabs(RibbonBar& ribbon)
{
    for (int id : {kRibbonTabGeneral, kRibbonTabRizerods, kRibbonTabCalendar, kRibbonTabAdvanced,
                   kRibbonTabHelp, kRibbonTabWebForm})
        ribbon.AddTab(id, Text(static_cast<std::uint32_t>(id)));
    if (RibbonTab* webForm = ribbon.FindTab(kRibbonTabWebForm))
        webForm->SetContext(4, Text(34934));
}

// Rebuilds everything from the given conditions. Captions and menus are loaded anew each time, and
// the old groups are removed before the tabs are filled, or every further call would add them a
// second time.
void FillRibbon(RibbonBar& ribbon, const RibbonConditions& c)
{
    Menu applicationMenu = LoadPopupMenu(kMainMenuId);
    RemoveForbiddenMenuItems(applicationMenu);
    ribbon.SetApplicationMenu(applicationMenu);

    for (RibbonTab* tab : ribbon.GetTabs()) {
        // The web form tab is the exception to the rule that a tab's id names its caption.
        const int captionId = tab->GetId() == kRibbonTabWebForm ? 34935 : tab->GetId();
        tab->SetCaption(Text(static_cast<std::uint32_t>(captionId)));
        tab->RemoveAllGroups();
    }
    if (RibbonTab* tab = ribbon.FindTab(kRibbonTabGeneral))
        FillGeneralTab(*tab, c);
    if (RibbonTab* tab = ribbon.FindTab(kRibbonTabRizerods)) {
        // Shown outside communicator mode when the operator may edit or broadcast; manageOperators
        // alone does not bring it up. It is filled even while hidden.
        tab->SetVisible(!c.communicator && (c.editRizerods || c.broadcast));
        FillRizerodsTab(*tab, c);
    }
    if (RibbonTab* tab = ribbon.FindTab(kRibbonTabCalendar))
        FillCalendarTab(*tab);
    if (RibbonTab* tab = ribbon.FindTab(kRibbonTabAdvanced))
        FillAdvancedTab(*tab, c);
    if (RibbonTab* tab = ribbon.FindTab(kRibbonTabHelp))
        FillHelpTabCommands(*tab, c, true);
    if (RibbonTab* tab = ribbon.FindTab(kRibbonTabWebForm)) {
        FillWebFormTab(*tab);
        // Every fill hides this tab again, so code that shows it has to do so after FillRibbon.
        tab->SetVisible(false);
    }

    ribbon.SetTabRowControl(kHelpCommandId, QStringLiteral("Help"));
    // The default stands in only when nothing was stored; a stored empty list keeps the bar empty.
    std::vector<int> quickAccess = c.quickAccess.value_or(DefaultQuickAccess(c));
    // A right taken away takes its command off the bar.
    const std::vector<int> allowed = QuickAccessCandidates(c);
    // Only this local list is cut down. The stored one stays as it is, so a command comes back at
    // a later fill once its right is granted again.
    std::erase_if(quickAccess, [&allowed](int id) {
        return std::find(allowed.begin(), allowed.end(), id) == allowed.end();
    });
    ApplyQuickAccess(ribbon, quickAccess);
    ribbon.UpdateControls();
    ribbon.RecalcLayout();
}

} // namespace vexlo
