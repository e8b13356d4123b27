/*
 * Keeps the host's own copies of what plug-ins register, and the handles of named events. A store
 * call looks for a record with the same owner and number, changes it in place if it finds one, and
 * otherwise adds one under a key counted up from the base of its kind. Pictures lie in a map of
 * their own under that same key. The frame, when set, hears of changed ribbon buttons and removed
 * status items. The event map is locked because events may be fired from other threads; the item
 * maps have no lock. Shutdown empties the maps before it stops the bus.
 */
#include "core/plugin_host.h"

#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/service_registry.h"
#include "platform/text/text.h"

namespace vexlo {

namespace {

// Keeps null and the empty string apart: null becomes no value, while "" becomes a stored empty
// text.
std::optional<std::u16string> OptionalText(const char16_t* text)
{
    if (!text)
        return std::nullopt;
    return std::u16string(text);
}

// The drop-down of a record: a copy, or marked invalid when the handle is no menu.
void CopyDropDown(const PluginMenu* handle, PluginHost::BarItem& item)
{
    // Both fields are reset first, so an update whose record has no menu drops the earlier copy
    // and the earlier invalid mark.
    item.dropDown.reset();
    item.dropDownInvalid = false;
    if (!handle)
        return;
    item.dropDown = CopyPluginMenu(handle);
    item.dropDownInvalid = !item.dropDown.has_value();
}

} // namespace

void PluginHost::RegisterIcon(unsigned key, const PluginIcon* icon)
{
    // The handle is noted even when the copy fails, so later updates with the same unreadable icon
    // count as unchanged and do not try it again. A failed copy also erases the picture stored
    // before.
    m_iconHandles[key] = icon;
    if (std::optional<PluginImage> image = CopyPluginIcon(icon))
        m_icons[key] = std::move(*image);
    else
        m_icons.erase(key);
}

bool PluginHost::IconChanged(unsigned key, const PluginIcon* icon) const
{
    // Compares the handles, not the pixels. A key without an entry counts as having a null icon,
    // so an item that never had one is not registered on each update.
    auto it = m_iconHandles.find(key);
    return it == m_iconHandles.end() ? icon != nullptr : it->second != icon;
}

bool PluginHost::StoreMenuItem(const ZTMENUITEM* record, unsigned* key)
{
    if (!record || !record->plugin)
        return false;
    // Built after the null check above, since a string_view must not be made from a null pointer.
    const std::u16string_view plugin = record->plugin;
    for (auto& [itemKey, item] : m_menuItems) {
        if (item.plugin != plugin || item.number != record->number)
            continue;
        item.flags = record->flags;
        item.position = record->position;
        // A null command or text leaves the stored one in place, so an update may carry just the
        // flags, position and icon; those three are taken over as given, and a null icon removes
        // the picture.
        if (record->command)
            item.command = record->command;
        if (record->text)
            item.text = record->text;
        if (IconChanged(itemKey, record->icon))
            RegisterIcon(itemKey, record->icon);
        if (key)
            *key = itemKey;
        return true;
    }
    if (!record->text || !record->command || m_menuItems.size() >= kMaxPluginItems)
        return false;
    // The count names a free key because menu items are never removed singly: with two stored, the
    // third gets 61002. The limit of 1000 keeps the last key at 61999, below the base of the next
    // kind.
    const unsigned newKey = kPluginMenuItemBase + static_cast<unsigned>(m_menuItems.size());
    MenuItem item;
    item.plugin = plugin;
    item.number = record->number;
    item.text = record->text;
    item.flags = record->flags;
    item.position = record->position;
    item.command = record->command;
    m_menuItems.emplace(newKey, std::move(item));
    if (record->icon)
        RegisterIcon(newKey, record->icon);
    if (key)
        *key = newKey;
    return true;
}

// Serves the chat-menu items and the ribbon buttons. Their different bases keep the keys apart,
// which matters because both kinds share the icon maps.
bool PluginHost::StoreBar(std::map<unsigned, BarItem>& items, unsigned base,
                          const ZTTOOLBARITEM* record, unsigned* key)
{
    if (!record || !record->plugin)
        return false;
    const std::u16string_view plugin = record->plugin;
    for (auto& [itemKey, item] : items) {
        if (item.plugin != plugin || item.number != record->number)
            continue;
        item.flags = record->flags;
        item.reserved1 = record->reserved1;
        item.reserved2 = record->reserved2;
        // The menu is copied anew on each update, even from the same handle, so changes the
        // plug-in made inside it come through.
        CopyDropDown(record->dropDown, item);
        if (record->command)
            item.command = record->command;
        // Unlike the command, a null caption or tooltip clears the stored one.
        item.caption = OptionalText(record->caption);
        item.tooltip = OptionalText(record->tooltip);
        if (IconChanged(itemKey, record->icon))
            RegisterIcon(itemKey, record->icon);
        if (key)
            *key = itemKey;
        return true;
    }
    if (!record->command || items.size() >= kMaxPluginItems)
        return false;
    const unsigned newKey = base + static_cast<unsigned>(items.size());
    BarItem item;
    item.plugin = plugin;
    item.reserved1 = record->reserved1;
    item.number = record->number;
    item.caption = OptionalText(record->caption);
    item.flags = record->flags;
    item.reserved2 = record->reserved2;
    item.tooltip = OptionalText(record->tooltip);
    CopyDropDown(record->dropDown, item);
    item.command = record->command;
    items.emplace(newKey, std::move(item));
    if (record->icon)
        RegisterIcon(newKey, record->icon);
    if (key)
        *key = newKey;
    return true;
}

bool PluginHost::StoreBarItem(const ZTTOOLBARITEM* record, unsigned* key)
{
    return StoreBar(m_barItems, kPluginBarItemBase, record, key);
}

bool PluginHost::StoreToolbarItem(const ZTTOOLBARITEM* record, unsigned* key)
{
    // The size before the call tells an added button from a changed one, as StoreBar returns true
    // for both.
    const std::size_t before = m_toolbarItems.size();
    unsigned stored = 0;
    if (!StoreBar(m_toolbarItems, kPluginToolbarItemBase, record, &stored))
        return false;
    if (key)
        *key = stored;
    // A new button shows when the frame next adds the plug-ins' buttons; a changed one now.
    if (m_toolbarItems.size() == before && m_frame)
        m_frame->UpdatePluginControl(stored);
    return true;
}

bool PluginHost::StoreStatusItem(const ZTSTATUSBARITEM* record, unsigned* key)
{
    if (!record || !record->protocol)
        return false;
    const std::u16string_view protocol = record->protocol;
    for (auto& [itemKey, item] : m_statusItems) {
        if (item.protocol != protocol || item.number != record->number)
            continue;
        // Replaces the images in any case: a null or unusable strip leaves the item with none.
        item.images = CopyPluginImageStrip(record->images);
        if (record->command)
            item.command = record->command;
        item.text = OptionalText(record->text);
        if (key)
            *key = itemKey;
        return true;
    }
    if (!record->command || m_statusItems.size() >= kMaxPluginItems)
        return false;
    // After a removal the count can name a key still in use: the lowest free key is taken.
    unsigned newKey = kPluginStatusItemBase + static_cast<unsigned>(m_statusItems.size());
    // With 63000 to 63002 stored and 63000 removed, the count of 2 names 63002, which is still in
    // use; the search then finds 63000. Fewer than 1000 items are stored here, so it ends at a
    // free key below 64000.
    if (m_statusItems.count(newKey)) {
        newKey = kPluginStatusItemBase;
        while (m_statusItems.count(newKey))
            ++newKey;
    }
    StatusItem item;
    item.protocol = protocol;
    item.number = record->number;
    item.text = OptionalText(record->text);
    item.images = CopyPluginImageStrip(record->images);
    item.command = record->command;
    m_statusItems.emplace(newKey, std::move(item));
    if (key)
        *key = newKey;
    return true;
}

bool PluginHost::SetStatusItemImages(std::u16string_view protocol, std::uint32_t number,
                                     const PluginImageList& images)
{
    for (auto& [key, item] : m_statusItems) {
        if (item.protocol == protocol && item.number == number) {
            item.images = images;
            return true;
        }
    }
    return false;
}

bool PluginHost::RemoveStatusItem(const ZTSTATUSBARITEM* record, unsigned* key)
{
    if (!record || !record->protocol)
        return false;
    const std::u16string_view protocol = record->protocol;
    for (auto it = m_statusItems.begin(); it != m_statusItems.end(); ++it) {
        if (it->second.protocol != protocol || it->second.number != record->number)
            continue;
        // The key is copied out because the iterator is no longer valid after the erase. The frame
        // is called before it, while the record can still be looked up.
        const unsigned removed = it->first;
        if (m_frame)
            m_frame->RemoveStatusPanes(removed);
        m_statusItems.erase(it);
        if (key)
            *key = removed;
        return true;
    }
    return false;
}

// The pointer leads into the map: it holds until the icon is erased or Shutdown runs, and
// registering a new picture under the key changes the image behind it.
const PluginImage* PluginHost::GetItemIcon(unsigned key) const
{
    auto it = m_icons.find(key);
    return it == m_icons.end() ? nullptr : &it->second;
}

bool PluginHost::RunPluginMenuItem(unsigned key, const char16_t* target)
{
    auto it = m_menuItems.find(key);
    if (it == m_menuItems.end())
        return false;
    // The target travels as a pointer cast to a number, so its text must stay alive during the
    // call.
    return SendPluginCommand(it->second.plugin, it->second.command.c_str(), 0,
                             reinterpret_cast<std::uintptr_t>(target));
}

bool PluginHost::CreateHostEvent(const char16_t* name)
{
    if (!name)
        return false;
    // The bus event is made under the ANSI form of the name, while the map keeps the UTF-16 form
    // that FindHostEvent looks up. Handle 0 means failure and is not recorded.
    const int handle = CreateNamedEvent(platform::NarrowToAnsi(name).c_str());
    if (handle == 0)
        return false;
    std::lock_guard lock(m_lock);
    m_events[name] = handle;
    return true;
}

int PluginHost::FindHostEvent(std::u16string_view name)
{
    std::lock_guard lock(m_lock);
    auto it = m_events.find(name);
    return it == m_events.end() ? 0 : it->second;
}

void PluginHost::Shutdown()
{
    m_menuItems.clear();
    m_barItems.clear();
    m_statusItems.clear();
    m_toolbarItems.clear();
    m_icons.clear();
    m_iconHandles.clear();
    {
        // The inner block releases the lock before the bus is shut down. With the map empty, a
        // later FireHostEvent finds no handle and stops there.
        std::lock_guard lock(m_lock);
        m_events.clear();
    }
    ServiceRegistryShutdown();
}

PluginHost& GetPluginHost()
{
    // Lives until the process ends; Shutdown is its exit step.
    static PluginHost* host = new PluginHost;
    return *host;
}

bool CreateHostEvent(const char16_t* name)
{
    return GetPluginHost().CreateHostEvent(name);
}

bool FireHostEvent(PluginHost& host, const char16_t* name, std::uintptr_t value)
{
    if (!name)
        return false;
    // The lock is held just for this lookup, so a plug-in or subscriber that creates or fires an
    // event in response does not block on it. A name without a handle is not broadcast to the
    // plug-ins either.
    const int handle = host.FindHostEvent(name);
    if (handle == 0)
        return false;
    GetPluginManager().BroadcastPluginCommand(name, value);
    return FireEventOnMainThread(handle, value) != 0;
}

} // namespace vexlo
