#pragma once

// The single record of what the host keeps for its plug-ins beside the plug-in list: the
// host events (name -> bus event handle), and the items plug-ins add to the windows (menu
// items, chat participant-menu items, ribbon buttons, protocol status-bar items), each
// stored under a key that is also its command number. Firing a host event sends the
// plug-in command of the same name to every loaded plug-in first, then runs the program's
// own subscribers on the main thread. The items are used on the main thread only.

#include "core/plugin_images.h"
#include "platform/menu/menu.h"
#include "sdk/plugin_abi.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

// The first key of each kind of item; at most kMaxPluginItems of each kind.
inline constexpr unsigned kPluginMenuItemBase = 61000;
inline constexpr unsigned kPluginBarItemBase = 62000;
inline constexpr unsigned kPluginStatusItemBase = 63000;
inline constexpr unsigned kPluginToolbarItemBase = 64000;
inline constexpr unsigned kPluginDropDownEntryBase = 65000;
inline constexpr std::size_t kMaxPluginItems = 1000;

// What the windows do when plug-in items change; the main frame implements it and installs
// itself with SetPluginItemsFrame. Main thread.
class PluginItemsFrame
{
public:
    virtual ~PluginItemsFrame() = default;
    // Re-creates the missing protocol status panes of both windows and sets every
    // protocol's pane icon to its current state.
    virtual void RefreshPluginItems() = 0;
    // A stored ribbon button changed: its control follows at once.
    virtual void UpdatePluginControl(unsigned key) = 0;
    // A status-bar item went: its panes leave both status bars.
    virtual void RemoveStatusPanes(unsigned key) = 0;
};

class PluginHost final
{
public:
    // A contacts or visitors menu item.
    struct MenuItem
    {
        std::u16string plugin;
        std::uint32_t number = 0;
        std::u16string text;
        std::uint32_t flags = 0;
        std::uint32_t position = 0;
        std::u16string command;
        bool IsVisitorItem() const { return (flags & ZTMENUITEM_VISITORS) != 0; }
    };
    // A chat participant-menu item or a ribbon button.
    struct BarItem
    {
        std::u16string plugin;
        std::uint32_t reserved1 = 0;
        std::uint32_t number = 0;
        std::optional<std::u16string> caption;
        std::uint32_t flags = 0;
        std::uint32_t reserved2 = 0;
        std::optional<std::u16string> tooltip;
        // The drop-down menu: none, a copy, or a handle that was no menu.
        std::optional<platform::Menu> dropDown;
        bool dropDownInvalid = false;
        std::u16string command;
    };
    // A protocol's status-bar item.
    struct StatusItem
    {
        std::u16string protocol;
        std::uint32_t number = 0;
        std::optional<std::u16string> text;
        PluginImageList images;
        std::u16string command;
    };

    PluginHost() = default;
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // --- items (main thread) -------------------------------------------------------------
    // Each adds an item or updates the one of the same plug-in (exact) and number; false
    // for a null record or name, a new item without its required fields, or when 1000
    // items of the kind are stored. The key of an added item is written to `key`.
    bool StoreMenuItem(const ZTMENUITEM* record, unsigned* key = nullptr);
    bool StoreBarItem(const ZTTOOLBARITEM* record, unsigned* key = nullptr);
    bool StoreToolbarItem(const ZTTOOLBARITEM* record, unsigned* key = nullptr);
    bool StoreStatusItem(const ZTSTATUSBARITEM* record, unsigned* key = nullptr);
    // Gives the status item of that protocol and number these images; false when none.
    bool SetStatusItemImages(std::u16string_view protocol, std::uint32_t number,
                             const PluginImageList& images);
    // Removes the status item of that protocol and number; false when none.
    bool RemoveStatusItem(const ZTSTATUSBARITEM* record, unsigned* key = nullptr);

    const std::map<unsigned, MenuItem>& GetMenuItems() const { return m_menuItems; }
    const std::map<unsigned, BarItem>& GetBarItems() const { return m_barItems; }
    const std::map<unsigned, BarItem>& GetToolbarItems() const { return m_toolbarItems; }
    const std::map<unsigned, StatusItem>& GetStatusItems() const { return m_statusItems; }
    // The icon registered under an item's key; null when none.
    const PluginImage* GetItemIcon(unsigned key) const;

    // Sends a chosen contacts-menu item's command to its plug-in with value 0 and data = the
    // target (the contact id); false when the key is unknown or the plug-in did not take it.
    bool RunPluginMenuItem(unsigned key, const char16_t* target);

    // The windows' side of the items (borrowed; null removes it).
    void SetItemsFrame(PluginItemsFrame* frame) { m_frame = frame; }
    PluginItemsFrame* GetItemsFrame() const { return m_frame; }

    // Creates the bus event of that name and keeps its handle; false for a null name or when
    // the event exists.
    bool CreateHostEvent(const char16_t* name);
    // The bus handle of a host event; 0 when there is none.
    int FindHostEvent(std::u16string_view name);

    // At process exit, on the main thread: forgets what the host keeps, then shuts the bus
    // down (ServiceRegistryShutdown).
    void Shutdown();

private:
    void RegisterIcon(unsigned key, const PluginIcon* icon);
    bool IconChanged(unsigned key, const PluginIcon* icon) const;
    bool StoreBar(std::map<unsigned, BarItem>& items, unsigned base, const ZTTOOLBARITEM* record,
                  unsigned* key);

    std::mutex m_lock; // guards m_events
    std::map<std::u16string, int, std::less<>> m_events;
    std::map<unsigned, MenuItem> m_menuItems;
    std::map<unsigned, BarItem> m_barItems;
    std::map<unsigned, BarItem> m_toolbarItems;
    std::map<unsigned, StatusItem> m_statusItems;
    std::map<unsigned, PluginImage> m_icons;
    // The icon handle last stored per key: a changed handle registers the icon again.
    std::map<unsigned, const void*> m_iconHandles;
    PluginItemsFrame* m_frame = nullptr;
};

// The single plug-in host, built on first use.
PluginHost& GetPluginHost();

// CreateHostEvent of the single plug-in host.
bool CreateHostEvent(const char16_t* name);

// Fires a host event from any thread: "name" with the value to every plug-in that has a
// window (BroadcastPluginCommand), then the subscribers with (value, 0) on the main thread.
// True when the last subscriber's result was not 0; false for an unknown name and when
// nobody subscribed.
bool FireHostEvent(PluginHost& host, const char16_t* name, std::uintptr_t value);

} // namespace vexlo
