#pragma once

// Menus as data: base code loads a menu resource, prunes it by the operator's rights,
// inserts plug-in items and renames entries with the Win32 menu calls it was written
// against; platform/ui shows the result and reports the chosen command id.
//
// A Menu is a plain value (copying copies every sub-menu), used by one thread at a time.
// Items are addressed as in Win32: MF_BYPOSITION takes a zero-based position in this menu,
// MF_BYCOMMAND a command id searched depth first through this menu and its sub-menus (the
// first match wins; pop-up items carry no command id and are never matched).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::platform {

using UINT = std::uint32_t;
using DWORD = std::uint32_t;

// Flag values keep their Win32 numbers.
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_DEFAULT = 0x1000;
inline constexpr UINT MF_HELP = 0x4000;

// What GetMenuItemID, GetMenuState and CheckMenuItem answer for "no such item" (and
// GetMenuItemID for a pop-up).
inline constexpr UINT MENU_ITEM_NONE = 0xFFFFFFFF;

class Menu;

struct MenuItem final
{
    UINT id = 0;      // command id; 0 for separators and pop-ups
    std::string text; // UTF-8; '&' marks the mnemonic ("&&" is a literal '&'), '\t' the shortcut
    UINT flags = 0;   // MF_* type and state bits, never MF_BYPOSITION
    std::unique_ptr<Menu> subMenu; // set exactly when flags has MF_POPUP

    MenuItem();
    ~MenuItem();
    MenuItem(const MenuItem& other);
    MenuItem& operator=(const MenuItem& other);
    MenuItem(MenuItem&& other) noexcept;
    MenuItem& operator=(MenuItem&& other) noexcept;
    bool operator==(const MenuItem& other) const;
};

class Menu final
{
public:
    Menu() = default;
    bool operator==(const Menu& other) const = default;

    // Number of items of this menu (not counting those of its sub-menus).
    int GetMenuItemCount() const;
    // The command id at a position: 0 for a separator, MENU_ITEM_NONE for a pop-up or a
    // position out of range.
    UINT GetMenuItemID(int position) const;
    // The sub-menu of the pop-up at a position, changed in place through the pointer; nullptr
    // when the item is no pop-up. The pointer stays valid while the pop-up item exists, even
    // when items are added to or removed from this menu around it.
    Menu* GetSubMenu(int position);
    const Menu* GetSubMenu(int position) const;
    // The whole item at a position (for showing the menu); nullptr when out of range.
    const MenuItem* ItemAt(int position) const;

    // Adds an item at the end: a string (flags may add state bits) or, with MF_SEPARATOR,
    // a separator (id and text are ignored). A pop-up takes its sub-menu by value.
    bool AppendMenu(UINT flags, UINT idNewItem = 0, std::string_view text = {});
    bool AppendMenu(UINT flags, Menu subMenu, std::string_view text);
    // Inserts before the item that `position` names (by position or by command, in the menu
    // that holds that command). By position, a position past the end (or 0xFFFFFFFF)
    // appends; by command, a command that is not found inserts nothing and fails.
    bool InsertMenu(UINT position, UINT flags, UINT idNewItem = 0, std::string_view text = {});
    bool InsertMenu(UINT position, UINT flags, Menu subMenu, std::string_view text);
    // Replaces the item's type, state, id and text (its sub-menu too) with the new ones.
    bool ModifyMenu(UINT position, UINT flags, UINT idNewItem = 0, std::string_view text = {});
    bool ModifyMenu(UINT position, UINT flags, Menu subMenu, std::string_view text);
    // Changes only the text, keeping id, state and sub-menu.
    bool SetMenuItemText(UINT item, UINT flags, std::string_view text);

    // Remove the item; a pop-up's sub-menu goes with it in both cases (copy it first through
    // GetSubMenu to keep it). False when the item is not found.
    bool RemoveMenu(UINT position, UINT flags);
    bool DeleteMenu(UINT position, UINT flags);

    // The item's text; empty when not found.
    std::string GetMenuString(UINT item, UINT flags) const;
    // Sets MF_ENABLED, MF_GRAYED and/or MF_DISABLED (the other bits of `enable` address the
    // item); returns the previous MF_GRAYED | MF_DISABLED bits, or -1 when not found.
    int EnableMenuItem(UINT item, UINT enable);
    // Sets MF_CHECKED or MF_UNCHECKED; returns the previous one, or MENU_ITEM_NONE.
    DWORD CheckMenuItem(UINT item, UINT check);
    // The item's flags; for a pop-up, its flags in the low byte and its sub-menu's item count
    // in the high byte. MENU_ITEM_NONE when not found.
    UINT GetMenuState(UINT item, UINT flags) const;

    // The menu (this one or a sub-menu) holding the first item with that command id, and the
    // item's position in it; nullptr when no item has that id.
    Menu* FindMenuItem(UINT commandId, UINT* position);
    const Menu* FindMenuItem(UINT commandId, UINT* position) const;

    // A null text (Win32 callers pass one for separators) must not reach std::string_view:
    // leave the text out instead.
    bool AppendMenu(UINT flags, UINT idNewItem, std::nullptr_t) = delete;
    bool InsertMenu(UINT position, UINT flags, UINT idNewItem, std::nullptr_t) = delete;
    bool ModifyMenu(UINT position, UINT flags, UINT idNewItem, std::nullptr_t) = delete;
    bool SetMenuItemText(UINT item, UINT flags, std::nullptr_t) = delete;

private:
    // The item that (item, flags) addresses and the menu and position holding it.
    MenuItem* Locate(UINT item, UINT flags, Menu** holder, std::size_t* position);
    const MenuItem* Locate(UINT item, UINT flags) const;
    bool InsertItem(UINT position, UINT flags, MenuItem item);
    bool ReplaceItem(UINT position, UINT flags, MenuItem item);

    std::vector<MenuItem> m_items;
};

// Parses a menu resource written in a small language like the MENU statement of Windows
// resource scripts:
//
//     POPUP "&File"
//     BEGIN
//         MENUITEM "&Open...\tCtrl+O", 100
//         MENUITEM SEPARATOR
//         POPUP "Recent" { MENUITEM "None", 0, GRAYED }
//     END
//     MENUITEM "E&xit", 0x66
//
// Keywords are case-insensitive; blocks are BEGIN/END or { }; ids are decimal or 0x hex;
// strings know the escapes \t \" \\; options GRAYED, INACTIVE, CHECKED, MENUBARBREAK,
// MENUBREAK and HELP follow an item or a pop-up's text, separated by commas or blanks;
// // and /* */ are comments. On error returns nothing and, when `error` is given, sets it
// to "line N: what is wrong".
std::optional<Menu> ParseMenuResource(std::string_view text, std::string* error);

// The process-wide menu resources by id. Registering an id again replaces its menu, so a
// language file can put its own texts in place of the built-in ones. Thread-safe.
class MenuResources final
{
public:
    static MenuResources& Instance();

    MenuResources(const MenuResources&) = delete;
    MenuResources& operator=(const MenuResources&) = delete;

    void Register(UINT resourceId, Menu menu);
    bool Unregister(UINT resourceId);
    // A copy of the menu, to change as the caller likes; nothing when the id is unknown.
    std::optional<Menu> Load(UINT resourceId) const;

private:
    MenuResources() = default;

    mutable std::mutex m_mutex;
    std::map<UINT, Menu> m_menus; // guarded by m_mutex
};

// MenuResources::Instance().Load(resourceId).
std::optional<Menu> LoadMenu(UINT resourceId);

// The item (or tab) text that shows a text from outside as it is, on one line: each '&'
// doubled, so none marks an access key, and each line end ("\r\n", "\r", "\n") and tab a
// blank, so the text neither breaks the line nor spills into the shortcut column.
std::string LiteralMenuText(std::string_view text);

} // namespace vexlo::platform
