/*
 * Shows what plug-ins add to the program's menus, status bars and ribbon, and sends the user's
 * choices back to them as commands. PluginHost holds the items under numeric keys, and the same
 * key serves as menu data, command number, pane id and ribbon control id, which is how a click
 * finds its item again. Menus are built from the host's current items at each call. Panes and
 * buttons live longer and are remembered in file-wide tables of guarded pointers, so a widget
 * destroyed by its parent reads as null. The add functions must run before the update functions
 * have something to change.
 */
#include "core/ui/plugin_menus.h"

#include "controls/custom_control.h"
#include "core/forbidden_menu_items.h"
#include "core/plugin.h"
#include "core/plugin_host.h"
#include "core/plugin_manager.h"
#include "core/protocol_services.h"
#include "core/rights.h"
#include "core/texts.h"
#include "core/ui/status_bar_pane.h"
#include "core/visitor_query.h"
#include "platform/text/text.h"
#include "platform/ui/commands.h"
#include "platform/ui/icons.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/status_bar.h"

#include <QAbstractButton>
#include <QAction>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>

#include <map>

namespace vexlo {

namespace {

using platform::Menu;

// The chat participant menu and what it offers.
constexpr platform::UINT kParticipantMenuId = 35028;
constexpr platform::UINT kCmdViewProfile = 32826;
constexpr platform::UINT kCmdSendLink = 32829;
constexpr platform::UINT kCmdAddToRizerods = 34901;
constexpr platform::UINT kCmdBlock = 34178;
constexpr platform::UINT kCmdCalendar = 34513;
constexpr platform::UINT kCmdAddinManager = 32941;
constexpr std::uint32_t kUnblockTextId = 34181;
constexpr std::uint32_t kAddinManagerTextId = 34651;
// The longest entry text copied from a plug-in's drop-down menu.
constexpr std::size_t kMaxDropDownText = 1024;
// The flag that keeps the framework's update pass off a plug-in's button.
constexpr unsigned kManualUpdateFlag = 8;

constexpr const char* kParticipantMenuResource = R"(
POPUP "Participant"
BEGIN
    MENUITEM "View Profile", 32826
    MENUITEM "Send link", 32829
    MENUITEM "Add to Rizerods", 34901
    MENUITEM "Block", 34178
    MENUITEM "New Task", 34394
    MENUITEM "Calendar", 34513
END
)";

QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// A plug-in's caption as a menu item or button shows it: its own characters on one line. A
// plug-in names its commands as it likes ("Save & Send"); a '&' in it is no access key.
QString PluginCaption(std::u16string_view text)
{
    return platform::ui::PlainCaption(ToQString(text));
}

// Prefers a registered menu resource and otherwise parses the text above. The parsed menu is
// registered under the same id before it is returned; a failed parse registers nothing and gives
// an empty result.
std::optional<Menu> LoadParticipantMenu()
{
    if (auto menu = platform::LoadMenu(kParticipantMenuId))
        return menu;
    auto menu = platform::ParseMenuResource(kParticipantMenuResource, nullptr);
    if (menu)
        platform::MenuResources::Instance().Register(kParticipantMenuId, *menu);
    return menu;
}

void InsertMenuItems(PluginHost& host, QMenu& menu, bool visitors)
{
    for (const auto& [key, item] : host.GetMenuItems()) {
        if (item.IsVisitorItem() != visitors)
            continue;
        auto* action = new QAction(PluginCaption(item.text), &menu);
        // The item's key travels with the action, so that the code handling the choice can pass it
        // to the matching RunPlugin function.
        action->setData(static_cast<int>(key));
        if (const PluginImage* icon = host.GetItemIcon(key))
            action->setIcon(PluginImageIcon(*icon));
        // The list is read afresh for each item, so a position counts the plug-in items already
        // inserted. In a menu of 3 actions, position 1 puts the item before the second one;
        // position 3 or more appends it, and the next item then sees 4 actions.
        const QList<QAction*> actions = menu.actions();
        if (item.position < static_cast<std::uint32_t>(actions.size()))
            menu.insertAction(actions.at(static_cast<qsizetype>(item.position)), action);
        else
            menu.addAction(action);
    }
}

// The panes of one status bar, by item key.
struct PaneTable
{
    QPointer<platform::ui::StatusBar> bar;
    std::map<unsigned, QPointer<StatusBarPane>> panes;
};
// Index 0 is the normal bar, index 1 the compact one; Table does the mapping.
PaneTable g_paneTables[2];

PaneTable& Table(bool compact)
{
    return g_paneTables[compact ? 1 : 0];
}

// The plug-in buttons behind the ribbon's plug-in controls, by key.
std::map<unsigned, QPointer<CustomControl>> g_buttons;

// The host's own item takes its icon from the program's resources. For other protocols the plug-in
// translates the status into an index into the item's images: with 3 images, 0 to 2 give a
// picture, while -1 or 3 gives an empty icon. The sign is tested before the cast, which would turn
// -1 into a huge number.
QIcon StatusIcon(const PluginHost::StatusItem& item, ProtocolPlugin& plugin, int status)
{
    if (item.protocol == kHostSenderName)
        return platform::ui::LoadIconById(GetServerStatusIconId(status));
    const int index = plugin.GetIconIndex(status);
    if (index < 0 || static_cast<std::size_t>(index) >= item.images.size())
        return {};
    return PluginImageIcon(item.images[static_cast<std::size_t>(index)]);
}

// Brings a ribbon control and the button behind it in line with the item. Without withCommand the
// icon, the command and the drop-down menu stay as they were, and only caption, flags, tooltip and
// state are renewed. A missing caption or tooltip clears the old one.
void ApplyButton(const PluginHost& host, unsigned key, const PluginHost::BarItem& item,
                 platform::ui::RibbonControl& control, CustomControl& button, bool withCommand)
{
    if (withCommand) {
        const PluginImage* image = host.GetItemIcon(key);
        const QIcon icon = image ? PluginImageIcon(*image) : QIcon();
        button.SetPluginItem(image ? &icon : nullptr, item.plugin, item.command, 0);
        button.SetPopupMenu(item.dropDown);
        // Taken from the button after SetPluginItem, so the control shows the icon the button
        // holds. Without an image the control's icon is left alone.
        if (image)
            control.SetIcon(button.GetCustomIcon().GetIcon());
    }
    control.SetCaption(item.caption ? PluginCaption(*item.caption) : QString());
    // Flags are only added here: one set by an earlier call stays set even when the item no longer
    // carries it.
    control.SetFlags(control.GetFlags() | item.flags | kManualUpdateFlag);
    control.SetManualUpdate(true);
    control.SetEnabled(true);
    control.SetTooltip(item.tooltip ? ToQString(*item.tooltip) : QString());
    if (control.GetWidget())
        control.GetWidget()->update();
}

} // namespace

// A resource id above 0 wins over pixels. Otherwise the pixels are read row by row from the top,
// width times height of them, each a 32-bit value with alpha in the highest byte. In an image 16
// wide, the pixel at x 3, y 2 is number 2 * 16 + 3 = 35. No pixels or a size of 0 or less gives an
// empty icon.
QIcon PluginImageIcon(const PluginImage& image)
{
    if (image.resourceId > 0)
        return platform::ui::LoadIconById(image.resourceId);
    if (image.pixels.empty() || image.width <= 0 || image.height <= 0)
        return {};
    QImage picture(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < image.width; ++x)
            line[x] = image.pixels[static_cast<std::size_t>(y) * image.width + x];
    }
    return QIcon(QPixmap::fromImage(picture));
}

void InsertPluginVisitorMenuItems(PluginHost& host, QMenu& menu)
{
    InsertMenuItems(host, menu, true);
}

void InsertPluginRizerodMenuItems(PluginHost& host, QMenu& menu)
{
    InsertMenuItems(host, menu, false);
}

// Answers true once the command was sent, whatever the plug-in made of it. An unknown key, or the
// key of an item meant for the other menu, sends nothing and answers false.
bool RunPluginVisitorMenuItem(PluginHost& host, unsigned key, const std::string& visitorId,
                              QPoint globalPoint)
{
    const auto& items = host.GetMenuItems();
    auto it = items.find(key);
    if (it == items.end() || !it->second.IsVisitorItem())
        return false;
    // The record holds only a pointer into this string, so the string must stay alive until
    // SendPluginCommand has returned.
    const std::u16string visitor = platform::Utf8ToUtf16(visitorId);
    PluginVisitorMenuRecord record{
        sizeof(PluginVisitorMenuRecord), globalPoint.x(), globalPoint.y(), visitor.c_str(), 0, 0};
    SendPluginCommand(it->second.plugin, it->second.command.c_str(), 0,
                      reinterpret_cast<std::uintptr_t>(&record));
    return true;
}

bool RunPluginRizerodMenuItem(PluginHost& host, unsigned key, const std::string& rizerodId,
                              QPoint globalPoint)
{
    const auto& items = host.GetMenuItems();
    auto it = items.find(key);
    // The reverse of the visitor test: visitor items are refused here, as they expect a different
    // record.
    if (it == items.end() || it->second.IsVisitorItem())
        return false;
    const std::u16string rizerod = platform::Utf8ToUtf16(rizerodId);
    PluginRizerodMenuRecord record{sizeof(PluginRizerodMenuRecord), globalPoint.x(),
                                   globalPoint.y(), rizerod.c_str()};
    SendPluginCommand(it->second.plugin, it->second.command.c_str(), 0,
                      reinterpret_cast<std::uintptr_t>(&record));
    return true;
}

// Builds the participant menu in three parts: the program's own commands, the plug-ins' bar items,
// and the add-on manager entry. An empty result means that an item's drop-down menu is invalid and
// no menu is to be shown. If the participant resource cannot be loaded, the menu starts empty and
// still gets the other parts.
std::optional<PluginBarMenu>
BuildPluginBarItemMenu(PluginHost& host, const std::string& participant, bool addable, bool blocked)
{
    PluginBarMenu result;
    if (std::optional<Menu> resource = LoadParticipantMenu(); resource && resource->GetSubMenu(0))
        result.menu = *resource->GetSubMenu(0);
    Menu& menu = result.menu;
    if (!addable)
        menu.RemoveMenu(kCmdAddToRizerods, platform::MF_BYCOMMAND);
    if (blocked)
        menu.SetMenuItemText(kCmdBlock, platform::MF_BYCOMMAND, LoadResString(kUnblockTextId));
    // The removals add up. A visitor who is not addable keeps "Send link" and loses the profile,
    // calendar and block commands; an addable participant who is no visitor keeps "Add to
    // Rizerods" and "Block" but loses profile, calendar and "Send link". Removing a command a
    // second time is expected here, as when a visitor is addable too.
    const bool visitor = IsListedVisitor(participant);
    if (visitor) {
        menu.RemoveMenu(kCmdViewProfile, platform::MF_BYCOMMAND);
        menu.RemoveMenu(kCmdCalendar, platform::MF_BYCOMMAND);
        menu.RemoveMenu(kCmdBlock, platform::MF_BYCOMMAND);
    }
    if (addable) {
        menu.RemoveMenu(kCmdViewProfile, platform::MF_BYCOMMAND);
        menu.RemoveMenu(kCmdCalendar, platform::MF_BYCOMMAND);
    }
    if (!visitor)
        menu.RemoveMenu(kCmdSendLink, platform::MF_BYCOMMAND);

    menu.AppendMenu(platform::MF_SEPARATOR);
    // Runs on across all items, so an entry number is unique in the whole menu and tells the
    // plug-in as well as the entry.
    unsigned next = kPluginDropDownEntryBase;
    for (const auto& [key, item] : host.GetBarItems()) {
        // One invalid drop-down gives up the whole menu, not just this item.
        if (item.dropDownInvalid)
            return std::nullopt;
        const std::string caption =
            item.caption ? platform::LiteralMenuText(platform::Utf16ToUtf8(*item.caption))
                         : std::string();
        // An item without a drop-down uses its own key as the command number, which
        // RunPluginBarItemChoice looks up among the bar items.
        if (!item.dropDown) {
            menu.AppendMenu(platform::MF_STRING, key, caption);
            continue;
        }
        Menu sub;
        for (int i = 0; i < item.dropDown->GetMenuItemCount(); ++i) {
            const platform::MenuItem* entry = item.dropDown->ItemAt(i);
            // Left out are entries with id 0, nested submenus, and whatever comes after the number
            // range is used up. A skipped entry takes no number: if the second of three is
            // skipped, the others get base + 0 and base + 1.
            if (!entry || entry->id == 0 || (entry->flags & platform::MF_POPUP) ||
                next >= kPluginDropDownEntryBase + kMaxPluginItems)
                continue;
            std::u16string text = platform::Utf8ToUtf16(entry->text);
            if (text.size() > kMaxDropDownText)
                text.resize(kMaxDropDownText);
            sub.AppendMenu(platform::MF_STRING | (entry->flags & platform::MF_GRAYED), next,
                           platform::Utf16ToUtf8(text));
            // Links the number shown in the menu to the plug-in's own entry id. Two plug-ins may
            // use the same id, so the id alone could not identify the choice.
            result.entries.push_back({next, entry->id, item.plugin, item.command});
            ++next;
        }
        menu.AppendMenu(platform::MF_POPUP, std::move(sub), caption);
    }
    if (HasRight("APPLICATION_OBJ_PLUGIN_MANAGER") ||
        HasRight("APPLICATION_OBJ_PROTOCOLS_MANAGER")) {
        // The separator above already stands after the program's commands; without bar items a
        // second one would follow it directly.
        if (!host.GetBarItems().empty())
            menu.AppendMenu(platform::MF_SEPARATOR);
        menu.AppendMenu(platform::MF_STRING, kCmdAddinManager, LoadResString(kAddinManagerTextId));
    }
    // Runs last, so that plug-in items and the add-on manager entry are filtered too.
    RemoveForbiddenMenuItems(menu);
    return result;
}

// Sends the command behind the chosen number. A drop-down entry passes the plug-in's own entry id,
// a plain bar item passes 0, and both pass the participant as zero-terminated UTF-16 text that is
// valid only during the call. Other numbers send nothing. The number is returned unchanged in each
// case, so the caller can handle the program's own commands.
int RunPluginBarItemChoice(PluginHost& host, const PluginBarMenu& menu, int chosen,
                           const std::string& participant)
{
    const std::u16string target = platform::Utf8ToUtf16(participant);
    const auto data = reinterpret_cast<std::uintptr_t>(target.c_str());
    const auto number = static_cast<unsigned>(chosen);
    if (number >= kPluginDropDownEntryBase && number < kPluginDropDownEntryBase + kMaxPluginItems) {
        for (const PluginBarMenu::Entry& entry : menu.entries) {
            if (entry.number == number)
                SendPluginCommand(entry.plugin, entry.command.c_str(), entry.id, data);
        }
    } else if (number >= kPluginBarItemBase && number < kPluginBarItemBase + kMaxPluginItems) {
        const auto& items = host.GetBarItems();
        if (auto it = items.find(number); it != items.end())
            SendPluginCommand(it->second.plugin, it->second.command.c_str(), 0, data);
    }
    return chosen;
}

int ShowPluginBarItemMenu(PluginHost& host, const std::string& participant, bool addable,
                          bool blocked, QPoint globalPoint, QWidget* parent)
{
    // Has to live until the choice has run, as its entries translate the chosen number. When it is
    // empty, -1 is returned and nothing is shown.
    std::optional<PluginBarMenu> menu = BuildPluginBarItemMenu(host, participant, addable, blocked);
    if (!menu)
        return -1;
    const auto chosen =
        static_cast<int>(platform::ui::TrackPopupMenu(menu->menu, globalPoint, parent));
    return RunPluginBarItemChoice(host, *menu, chosen, participant);
}

// --- status panes ----------------------------------------------------------------------------

void RegisterPluginStatusBar(bool compact, platform::ui::StatusBar* bar)
{
    PaneTable& table = Table(compact);
    // Panes remembered for another bar say nothing about this one, and keeping them would make
    // AddProtocolStatusPanes skip their keys. A destroyed bar reads as null here, so its successor
    // also starts with an empty table; registering the same bar again keeps its panes.
    if (table.bar != bar)
        table.panes.clear();
    table.bar = bar;
}

platform::ui::StatusBar* GetPluginStatusBar(bool compact)
{
    return Table(compact).bar.data();
}

// Can be called again for the same bar: an item whose pane still exists is skipped, so only
// missing panes are added. Items whose protocol plug-in is not found are passed over and can get
// their pane in a later call.
void AddProtocolStatusPanes(PluginHost& host, platform::ui::StatusBar& bar, bool compact)
{
    RegisterPluginStatusBar(compact, &bar);
    PaneTable& table = Table(compact);
    for (const auto& [key, item] : host.GetStatusItems()) {
        ProtocolPlugin* plugin = FindProtocolPlugin(item.protocol);
        if (!plugin)
            continue;
        if (auto it = table.panes.find(key); it != table.panes.end() && it->second)
            continue;
        auto* pane = new StatusBarPane(item.protocol, item.command);
        // A new pane starts with the disconnected icon; UpdateProtocolStatusPanes changes it when
        // a status is reported.
        pane->SetIcon(StatusIcon(item, *plugin, kProtocolDisconnected));
        pane->setToolTip(
            platform::ui::PlainToolTip(ToQString(PluginTextView(plugin->GetDescription()))));
        const int position = item.protocol == kHostSenderName ? 1 : 2;
        // Remembered only when the bar took the pane, so a refused one is tried again at the next
        // call.
        if (bar.InsertCustomPane(static_cast<int>(key), pane, position))
            table.panes[key] = pane;
    }
}

// True means that an item belongs to the protocol, not that an icon changed: items without images
// and bars without a live pane are passed over and still count as found.
bool UpdateProtocolStatusPanes(PluginHost& host, std::u16string_view protocol, int status)
{
    bool found = false;
    for (const auto& [key, item] : host.GetStatusItems()) {
        if (item.protocol != protocol)
            continue;
        found = true;
        ProtocolPlugin* plugin = FindProtocolPlugin(protocol);
        if (item.images.empty() || !plugin)
            continue;
        const QIcon icon = StatusIcon(item, *plugin, status);
        for (const bool compact : {true, false}) {
            PaneTable& table = Table(compact);
            if (auto it = table.panes.find(key); it != table.panes.end() && it->second)
                it->second->SetIcon(icon);
        }
    }
    return found;
}

// Clears the key from both bars. The table entry goes even when the bar itself is already gone.
void RemoveProtocolStatusPanes(unsigned key)
{
    for (PaneTable& table : g_paneTables) {
        table.panes.erase(key);
        if (table.bar)
            table.bar->RemovePane(static_cast<int>(key));
    }
}

StatusBarPane* FindProtocolStatusPane(bool compact, unsigned key)
{
    PaneTable& table = Table(compact);
    auto it = table.panes.find(key);
    return it == table.panes.end() ? nullptr : it->second.data();
}

// --- ribbon buttons ----------------------------------------------------------------------------

void AddPluginToolbarButtons(PluginHost& host, platform::ui::RibbonTab& tab,
                             platform::ui::CommandRouter& router)
{
    for (const auto& [key, item] : host.GetToolbarItems()) {
        Plugin* plugin = GetPluginManager().FindPlugin(item.plugin);
        // A key that already has a control on this tab is left as it is, so repeated calls add
        // only new items.
        if (!plugin || tab.FindControl(static_cast<int>(key)))
            continue;
        const QString description = ToQString(PluginTextView(plugin->GetDescription()));
        platform::ui::RibbonGroup* group = nullptr;
        for (platform::ui::RibbonGroup* candidate : tab.GetGroups()) {
            // Groups are matched by the plug-in's description: several items of one plug-in share
            // a group, and so do two plug-ins with the same description.
            if (candidate->GetCaption() == description) {
                group = candidate;
                break;
            }
        }
        if (!group)
            group = tab.AddGroup(description);
        if (!group)
            continue;
        platform::ui::RibbonControl* control = group->AddButton(
            static_cast<int>(key), item.caption ? PluginCaption(*item.caption) : QString());
        if (!control)
            continue;
        // Reached when the key has no control on this tab but a button from earlier still lives.
        // Its deletion waits for the event loop, as the button may still be handling an event.
        if (QPointer<CustomControl>& old = g_buttons[key])
            old->deleteLater();
        auto* button = new CustomControl(tab.GetPage());
        g_buttons[key] = button;
        ApplyButton(host, key, item, *control, *button, true);
        // The handler keeps the key, not the button, and looks the button up at each press. A
        // button that was replaced is thus found in its new form, and one that is gone does
        // nothing.
        router.SetHandler(static_cast<int>(key), [key] {
            if (CustomControl* pressed = FindPluginButton(key))
                pressed->OnClick(false, QCursor::pos());
        });
    }
}

// Renews one button after its item changed. False when there is no ribbon, no item with a plug-in
// under the key, or no control and button made by AddPluginToolbarButtons.
bool UpdatePluginControl(PluginHost& host, platform::ui::RibbonBar* ribbon, unsigned key)
{
    if (!ribbon)
        return false;
    const auto& items = host.GetToolbarItems();
    auto it = items.find(key);
    if (it == items.end() || it->second.plugin.empty())
        return false;
    platform::ui::RibbonControl* control = ribbon->FindControl(static_cast<int>(key));
    CustomControl* button = FindPluginButton(key);
    if (!control || !button)
        return false;
    // An item with an empty command changes only its looks: the button keeps the command, icon and
    // drop-down menu it had.
    ApplyButton(host, key, it->second, *control, *button, !it->second.command.empty());
    return true;
}

// Null both for a key that was never added and for a button that has been destroyed since.
CustomControl* FindPluginButton(unsigned key)
{
    auto it = g_buttons.find(key);
    return it == g_buttons.end() ? nullptr : it->second.data();
}

} // namespace vexlo
