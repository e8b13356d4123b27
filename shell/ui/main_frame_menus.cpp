/*
 * Supplies built-in menus for the main window as resource-language text and puts them in the
 * shared menu registry. Each table entry pairs a menu id with its text, and the text is parsed
 * only when the registry yields nothing for that id. A language file therefore has to register its
 * menus before this code runs for its versions to win. An entry that fails to parse is logged and
 * passed over, so one bad menu does not block those after it.
 */
#include "shell/ui/main_frame.h"

#include "core/program_log.h"
#include "platform/menu/menu.h"
#include "server/zentravo_plugin.h"

#include <string>

namespace vexlo {

namespace {

struct MenuText
{
    platform::UINT id;
    // The texts are raw literals, so \t in "&Compact Mode\tCtrl+L" reaches the parser as a
    // backslash and a t, not as a tab. A closing parenthesis directly before a quote ends the
    // literal, so a caption such as "Zoom (50%)" would need a custom raw-string delimiter.
    const char* text;
};

// The menus of the main window, in the resource language of platform/menu. A language file
// that registers one of these ids first keeps its own. A caption that came without an access
// key gets one that no other item of its menu holds: a shared key only steps between them.
constexpr MenuText kMenus[] = {
    {6, R"(POPUP "&File" {
        MENUITEM "&Preferences...", 32783
        MENUITEM "P&rivacy...", 34517
        MENUITEM "Always &On Top", 32817
        MENUITEM "&Compact Mode\tCtrl+L", 32779
        MENUITEM SEPARATOR
        MENUITEM "&Default Settings", 325
        MENUITEM "&Customize...", 35001
        MENUITEM SEPARATOR
        MENUITEM "&Users...", 34613
        MENUITEM "User ro&les...", 34615
        MENUITEM SEPARATOR
        MENUITEM "&Sign In", 34715
        MENUITEM "&Sign Out", 34716
        MENUITEM SEPARATOR
        MENUITEM "E&xit", 32788
    })"},
    {8, R"(POPUP "Tray" {
        MENUITEM "&Show", 18
        MENUITEM SEPARATOR
        MENUITEM "A&vailable", 34224
        MENUITEM "&Free for Chat", 34221
        MENUITEM "Free for &Call", 34222
        MENUITEM "&Away", 32780
        MENUITEM "&Invisible", 34233
        MENUITEM "&Offline", 34523
        MENUITEM SEPARATOR
        MENUITEM "&Set Status Description...", 34230
        MENUITEM "Dia&gnostics...", 32887
        MENUITEM SEPARATOR
        MENUITEM "&Sign In", 34715
        MENUITEM "&Sign Out", 34716
        MENUITEM SEPARATOR
        MENUITEM "E&xit", 32788
    })"},
    {35547, R"(POPUP "Groups" {
        MENUITEM "Groups", 35110
        MENUITEM "Departments", 34614
    })"},
    {34926, R"(POPUP "Style" {
        MENUITEM "Blue", 34633
        MENUITEM "Black", 34634
        MENUITEM "Silver", 34635
        MENUITEM "Aqua", 34636
        MENUITEM "Scenic", 34637
        MENUITEM "White", 34638
        MENUITEM SEPARATOR
        POPUP "Theme" {
            MENUITEM "Office 2000", 32979
            MENUITEM "Office XP", 32980
            MENUITEM "Office 2003", 32981
            MENUITEM "Native XP", 32982
            MENUITEM "Whidbey", 32983
            MENUITEM "Ribbon", 32985
        }
    })"},
    {35453, R"(POPUP "Auto-invite" {
        MENUITEM "Auto-invite", 32784
        MENUITEM "Auto-invite Settings", 35454
    })"},
    {35421, R"(POPUP "List View" {
        MENUITEM "Advanced view", 34138
        MENUITEM "Details", 35376
        MENUITEM "Custom Visitor Details", 35390
        MENUITEM SEPARATOR
        MENUITEM "Show Groups", 34536
        MENUITEM "Show Offline Visitors", 34537
        MENUITEM SEPARATOR
        MENUITEM "Filter", 32825
        MENUITEM "Choose Fields", 34535
        MENUITEM "Print", 34139
    })"},
    {35422, R"(POPUP "List View" {
        MENUITEM "Show &Groups", 32871
        MENUITEM "Show &Offline Rizerods", 32873
        MENUITEM SEPARATOR
        MENUITEM "Groups", 34628
        MENUITEM "Departments", 34629
        MENUITEM "Company name", 35120
        MENUITEM SEPARATOR
        MENUITEM "Filter", 32850
        MENUITEM "Choose Fields", 32900
    })"},
    {34933, R"(POPUP "Timescale" {
        MENUITEM "6&0 Minutes", 34395
        MENUITEM "&30 Minutes", 34396
        MENUITEM "&15 Minutes", 34397
        MENUITEM "10 &Minutes", 34398
        MENUITEM "&5 Minutes", 34400
    })"},
};

} // namespace

void RegisterMainFrameMenus()
{
    // The status menu is the server plug-in's; the ribbon and the tray show it too.
    LoadStatusMenu();
    platform::MenuResources& resources = platform::MenuResources::Instance();
    for (const MenuText& entry : kMenus) {
        // Ids must be unique within the table too: once the first entry for an id is registered, a
        // second one with the same id is skipped here without a log line.
        if (resources.Load(entry.id))
            continue;
        // Declared inside the loop so that each entry starts with an empty message and cannot
        // report the text of an earlier failure.
        std::string error;
        std::optional<platform::Menu> menu = platform::ParseMenuResource(entry.text, &error);
        if (!menu) {
            LogColor(kLogRed, "Menu %u: %s", entry.id, error.c_str());
            continue;
        }
        // The empty result has already been ruled out, so the dereference is valid. The move hands
        // the parsed menu over, and the local must not be read afterwards.
        resources.Register(entry.id, std::move(*menu));
    }
}

} // namespace vexlo
