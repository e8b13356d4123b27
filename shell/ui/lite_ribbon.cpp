/*
 * Fills the compact window's ribbon with buttons, pop-ups and check boxes chosen by the operator's
 * rights. Menus and tabs come first: built-in menu texts are parsed into the shared menu
 * resources, and the tabs are added empty. A fill then finds each tab by its id, skips one that is
 * missing, and passes the others to the code that adds their groups. Numeric ids tie the parts
 * together, since one number can serve as command, menu and caption text at once.
 */
#include "shell/ui/lite_ribbon.h"

#include "core/forbidden_menu_items.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "platform/menu/menu.h"
#include "platform/ui/icons.h"
#include "platform/ui/ribbon.h"

#include <QString>

namespace vexlo {

namespace {

using platform::Menu;
using platform::ui::RibbonBar;
using platform::ui::RibbonButtonStyle;
using platform::ui::RibbonGroup;
using platform::ui::RibbonTab;

constexpr auto kLarge = RibbonButtonStyle::Large;

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

// A command's name as a tool tip shows it: the access-key marks of its menu text go ("&&"
// is one '&').
QString WithoutAccessKeys(const QString& text)
{
    // "C&hange" gives "Change", "A&&B" gives "A&B", and a lone mark at the end is dropped.
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The increment steps over the mark to the character behind it, which is then copied
        // unexamined; that is how the second '&' of a pair survives. The size test keeps a
        // trailing '&' from reading past the end.
        if (text[i] == u'&' && ++i >= text.size())
            break;
        shown += text[i];
    }
    return shown;
}

// The removal runs at each call, so a refill prunes the menu again rather than reusing an earlier
// result.
Menu PrunedPopupMenu(int menuId)
{
    Menu menu = LoadPopupMenu(menuId);
    RemoveForbiddenMenuItems(menu);
    return menu;
}

struct MenuText
{
    platform::UINT id;
    const char* text;
};

// Fallback menus in menu-resource syntax, parsed at run time: a slip in a text shows up as a red
// log line, not as a build error. The online-status items carry the same command ids in the first
// and the third menu.
constexpr MenuText kMenus[] = {
    {kLiteMenuId, R"(POPUP "&File" {
        POPUP "C&hange Online Status" {
            MENUITEM "A&vailable", 34224
            MENUITEM "&Free for Chat", 34221
            MENUITEM "Free for &Call", 34222
            MENUITEM "&Away", 32780
            MENUITEM "&Invisible", 34233
            MENUITEM "&Offline", 34523
            MENUITEM SEPARATOR
            MENUITEM "&Set Status Description...", 34230
        }
        MENUITEM "&Edit Your Profile...", 34515
        MENUITEM "Change &Password...", 34516
        MENUITEM "P&rivacy...", 34517
        MENUITEM SEPARATOR
        MENUITEM "&Default Settings", 325
        MENUITEM "&Fullscreen Mode", 32779
        MENUITEM SEPARATOR
        MENUITEM "&Sign Out", 34716
        MENUITEM "E&xit", 32788
    })"},
    {34498, R"(POPUP "Group Rizerods By" {
        MENUITEM "Groups", 34628
        MENUITEM "Departments", 34629
        MENUITEM "Company name", 35120
    })"},
    {35019, R"(POPUP "Personalize" {
        POPUP "Change Online Status" {
            MENUITEM "Available", 34224
            MENUITEM "Free for Chat", 34221
            MENUITEM "Free for Call", 34222
            MENUITEM "Away", 32780
            MENUITEM "Invisible", 34233
            MENUITEM "Offline", 34523
            MENUITEM SEPARATOR
            MENUITEM "Set Status Description...", 34230
        }
        MENUITEM "Edit Your Profile...", 34515
        MENUITEM "Change Password...", 34516
        MENUITEM "Privacy...", 34517
    })"},
};

void FillHomeTab(RibbonTab& tab, const RibbonConditions& c)
{
    // Tested before the group is made, so that an operator with neither right gets no empty group.
    // Managing operators alone gives just the Departments button.
    if (c.editRizerods || c.manageOperators) {
        RibbonGroup* rizerods = tab.AddGroup(Text(32891));
        if (c.editRizerods) {
            rizerods->AddButton(32864, QStringLiteral("Add contact"), kLarge);
            rizerods->AddButton(32962, QStringLiteral("Search"), kLarge);
            rizerods->AddButton(32866, QStringLiteral("Import"), kLarge);
            // Both rights together turn the last button into a pop-up with menu 35547; the right
            // to edit alone leaves the plain command 35110.
            if (c.manageOperators)
                rizerods->AddPopup(35547, Text(34628), LoadPopupMenu(35547), false, kLarge);
            else
                rizerods->AddButton(35110, QStringLiteral("Groups"), kLarge);
        } else {
            rizerods->AddButton(34614, QStringLiteral("Departments"), kLarge);
        }
    }
    RibbonGroup* chats = tab.AddGroup(Text(34645));
    // The caption's text id is also the key of the icon: RegisterCommandImages pairs 34645 with
    // image 3010.
    chats->SetGroupIcon(platform::ui::GetCommandIcon(34645));
    if (c.createConference)
        chats->AddButton(32872, QStringLiteral("Conference"), kLarge);
    if (c.broadcast)
        chats->AddButton(34955, QStringLiteral("Broadcast"), kLarge);
    // Unconditional, so the group has a button even when both conditions above are false.
    chats->AddButton(32827, QStringLiteral("History"), kLarge);
    RibbonGroup* calendar = tab.AddGroup(Text(34482));
    calendar->AddButton(34513, QStringLiteral("Calendar"), kLarge);
    calendar->AddButton(34394, QStringLiteral("New Task"), kLarge);
    calendar->AddButton(34504, QStringLiteral("Reminder"), kLarge);
}

void FillViewTab(RibbonTab& tab)
{
    RibbonGroup* rizerods = tab.AddGroup(Text(32891));
    rizerods->AddPopup(34498, QStringLiteral("Group Rizerods By"), LoadPopupMenu(34498), false,
                       kLarge);
    rizerods->AddCheckBox(32871, QStringLiteral("Show Groups"));
    rizerods->AddCheckBox(32873, QStringLiteral("Show Offline"));
    RibbonGroup* window = tab.AddGroup(Text(34675));
    window->AddPopup(34926, QStringLiteral("Style"), PrunedPopupMenu(34926), false, kLarge);
    // No menu id to load here: the menu is put together by code at each fill.
    window->AddPopup(34247, QStringLiteral("Language"), BuildLanguageMenu(), false, kLarge);
    window->AddCheckBox(59393, QStringLiteral("Toggle StatusBar"));
    window->AddCheckBox(35020, QStringLiteral("Identity panel"));
}

void FillToolsTab(RibbonTab& tab, const RibbonConditions& c)
{
    if (c.phone) {
        RibbonGroup* phone = tab.AddGroup(Text(34088));
        phone->AddButton(32868, QStringLiteral("Phone"), kLarge);
    }
    RibbonGroup* settings = tab.AddGroup(Text(993));
    settings->AddButton(32783, QStringLiteral("Preferences"), kLarge);
    settings->AddButton(32785, QStringLiteral("Control Panel"), kLarge);
    if (c.manageAddOns)
        settings->AddButton(32941, QStringLiteral("Add-ons Manager"), kLarge);
    if (c.manageAccount)
        settings->AddButton(35310, QStringLiteral("Branding"), kLarge);
    // Needs both flags: the right to manage operators does not bring this button without the
    // communicator flag.
    if (c.communicator && c.manageOperators)
        settings->AddButton(34613, QStringLiteral("Users"), kLarge);
}


} // namespace

void RegisterLiteMenus()
{
    platform::MenuResources& resources = platform::MenuResources::Instance();
    for (const MenuText& entry : kMenus) {
        // An id that already loads is left alone, so a language's menu wins and a repeated call
        // replaces nothing.
        if (resources.Load(entry.id))
            continue;
        std::string error;
        std::optional<Menu> menu = platform::ParseMenuResource(entry.text, &error);
        if (!menu) {
            // A text that does not parse costs just its own menu; the loop goes on with the rest.
            LogColor(kLogRed, "Menu %u: %s", entry.id, error.c_str());
            continue;
        }
        resources.Register(entry.id, std::move(*menu));
    }
}

void CreateLiteRibbonTabs(RibbonBar& ribbon)
{
    // List order is tab order. Each tab id doubles as the text id of its caption, so a later fill
    // can renew the caption from GetId() alone.
    for (int id : {kLiteTabHome, kLiteTabView, kLiteTabTools, kLiteTabHelp})
        ribbon.AddTab(id, Text(static_cast<std::uint32_t>(id)));
}

void FillLiteRibbon(RibbonBar& ribbon, const RibbonConditions& c)
{
    ribbon.SetApplicationMenu(PrunedPopupMenu(kLiteMenuId));
    // Old groups must go before the tabs are filled below, or each refill would add a second set
    // beside the first.
    for (RibbonTab* tab : ribbon.GetTabs()) {
        tab->SetCaption(Text(static_cast<std::uint32_t>(tab->GetId())));
        tab->RemoveAllGroups();
    }
    if (RibbonTab* tab = ribbon.FindTab(kLiteTabHome))
        FillHomeTab(*tab, c);
    if (RibbonTab* tab = ribbon.FindTab(kLiteTabView))
        FillViewTab(*tab);
    if (RibbonTab* tab = ribbon.FindTab(kLiteTabTools))
        FillToolsTab(*tab, c);
    if (RibbonTab* tab = ribbon.FindTab(kLiteTabHelp))
        FillHelpTabCommands(*tab, c, false);
    ribbon.SetTabRowControl(kLiteHelpButtonId, QStringLiteral("Help"));
    // The button outlives the fill (the bar keeps its controls): its texts are set anew so
    // that they follow a language change. Its tool tip is the command's name, its
    // description the longer text.
    if (auto* fullscreen =
            ribbon.AddQuickAccessControl(kLiteFullscreenButtonId, Text(35201), QString())) {
        fullscreen->SetCaption(Text(35201));
        fullscreen->SetTooltip(WithoutAccessKeys(Text(35201)));
        fullscreen->SetDescription(Text(35203));
    }
    // Comes last, once the groups, captions and both extra buttons are in place, so that the
    // layout takes in all of them.
    ribbon.UpdateControls();
    ribbon.RecalcLayout();
}

} // namespace vexlo
