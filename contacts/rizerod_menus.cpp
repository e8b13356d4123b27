// The contact context menus: each is loaded from its resource, pruned by the operator's
// rights and the contact's state, shown by the window layer (which adds the plug-ins'
// contact items) and the chosen command carried out here. Commands whose windows are not
// built yet stay in the menus, disabled.

#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_menus.h"
#include "contacts/import_rizerods.h"
#include "contacts/rizerod_store.h"
#include "contacts/rizerod_dialogs.h"

#include "administration/rights_manager.h"
#include "conversations/chat_manager.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"
#include "telephony/phone_manager.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vexlo {

namespace {

using platform::Menu;
using platform::MF_BYCOMMAND;
using platform::MF_BYPOSITION;
using platform::MF_GRAYED;
using platform::MF_POPUP;
using platform::MF_SEPARATOR;
using platform::MF_STRING;
using platform::UINT;

// Each text wraps its items in a single outer POPUP, because LoadRizerodMenu hands out submenu 0
// of the parsed resource. The numbers behind the captions are the command ids that the pruning
// code and the Run functions use: an item with another number would neither be pruned nor carried
// out.
constexpr const char* kMenuResources[] = {
    R"(POPUP "Rizerod"
BEGIN
    MENUITEM "Send Message", 32861
    MENUITEM "Send E-mail", 32896
    MENUITEM "Send Document", 32919
    MENUITEM SEPARATOR
    MENUITEM "View Profile", 32862
    MENUITEM "Chat History", 32827
    MENUITEM "Calendar", 34513
    MENUITEM SEPARATOR
    MENUITEM "Remove", 32863
    MENUITEM "Block", 34178
    MENUITEM SEPARATOR
    MENUITEM "Add Rizerod", 32864
    MENUITEM "Add Group", 35117
    MENUITEM "Create MetaRizerod", 32882
    MENUITEM "Import Rizerods", 32866
    MENUITEM SEPARATOR
    POPUP "List View"
    BEGIN
        MENUITEM "Show Offline Rizerods", 32873
        MENUITEM "Show Groups", 32871
        POPUP "Group By"
        BEGIN
            MENUITEM "Groups", 34628
            MENUITEM "Departments", 34629
            MENUITEM "Company name", 35120
        END
    END
END
)",
    R"(POPUP "Recent"
BEGIN
    MENUITEM "Send Message", 32861
    MENUITEM "Send E-mail", 32896
    MENUITEM "Send Document", 32919
    MENUITEM SEPARATOR
    MENUITEM "View Profile", 32862
    MENUITEM "Chat History", 32827
    MENUITEM "Calendar", 34513
END
)",
    R"(POPUP "Chat"
BEGIN
    MENUITEM "Send Message", 32861
    MENUITEM "Send E-mail", 32896
    MENUITEM "Send Document", 32919
    MENUITEM SEPARATOR
    MENUITEM "Add to Rizerods", 34901
    MENUITEM "View Profile", 32862
    MENUITEM "Chat History", 32827
    MENUITEM "Calendar", 34513
    MENUITEM SEPARATOR
    MENUITEM "Remove", 32863
    MENUITEM "Block", 34178
END
)",
    R"(POPUP "Several"
BEGIN
    MENUITEM "Conference...", 32872
    MENUITEM "Broadcast Message...", 34610
    MENUITEM "Send E-mail", 32896
    MENUITEM "Send Document", 32919
    MENUITEM SEPARATOR
    MENUITEM "Remove", 32863
    MENUITEM "Block", 34178
    MENUITEM SEPARATOR
    MENUITEM "Create Group...", 34510
END
)",
    R"(POPUP "Conference"
BEGIN
    MENUITEM "Send Message", 34368
    MENUITEM SEPARATOR
    MENUITEM "Change Title", 35465
    MENUITEM "Edit Name", 35476
    MENUITEM "Leave Conference", 35477
    MENUITEM "Remove", 34356
END
)",
    R"(POPUP "Heading"
BEGIN
    MENUITEM "Conference...", 32872
    MENUITEM "Broadcast Message...", 34610
    MENUITEM "Send E-mail", 32896
    MENUITEM "Send Document", 32919
    MENUITEM SEPARATOR
    MENUITEM "Remove", 32863
    MENUITEM "Block", 34178
    MENUITEM SEPARATOR
    MENUITEM "Edit group...", 35121
    MENUITEM SEPARATOR
    MENUITEM "Add Rizerod...", 32864
    MENUITEM SEPARATOR
    MENUITEM "Collapse All Groups", 35122
    MENUITEM "Expand All Groups", 35123
END
)",
};
// Runs parallel to kMenuResources: the id at index i belongs to the text at index i, so
// kChatRizerodMenuId at index 2 gets the "Chat" text. LoadRizerodMenu loops over this array and
// indexes the other with it, so an entry added here needs its text at the same place.
constexpr UINT kMenuIds[] = {kListRizerodMenuId,  kRecentRizerodMenuId, kChatRizerodMenuId,
                             kMultiRizerodMenuId, kConferenceMenuId,    kHeadingMenuId};

// "Call this contact", "Unblock".
constexpr std::uint32_t kCallThisContactTextId = 413;
constexpr std::uint32_t kUnblockTextId = 34181;
constexpr std::uint32_t kVoiceCallTextId = 35492;
constexpr std::uint32_t kAddPhoneTextId = 35029;
constexpr std::uint32_t kHangupTextId = 32874;
constexpr std::uint32_t kCallQuestionId = 34956;
constexpr std::uint32_t kPhoneCallHeadingId = 34136;
// "Nobody was called: while you were asked whether to call %1, ..."
constexpr std::uint32_t kChangedWhileAskedTextId = 61743;
// "Nobody was called: your role no longer allows you to make phone calls."
constexpr std::uint32_t kPhoneRightGoneTextId = 61744;
// "Nobody was called: the numbers of %1 changed while the Call menu was open, ..."
constexpr std::uint32_t kCallChoiceChangedTextId = 61730;
// "The new contact %1 could not be created: ..." and "The conference entry could not be
// changed: ...".
constexpr std::uint32_t kNotCreatedNamedTextId = 61493;
constexpr std::uint32_t kEntryNotChangedTextId = 61532;

// The commands whose windows come later: offered, disabled.
constexpr UINT kLaterCommands[] = {kCmdProfileLink};
// The commands that open a contact window: disabled while no window is installed; those
// that open it on the chat history or calendar tab, also until that tab has its page.
constexpr UINT kRizerodWindowCommands[] = {kCmdViewProfile, kCmdAddRizerod, kCmdAddToRizerods,
                                           kCmdAddPhoneNumber};

// Asks the rights manager on each call and keeps nothing. CallRizerod relies on that when it asks
// for the phone right a second time after its question.
bool HasRight(const char* right)
{
    return GetRightsManager().HasRight(right);
}

void Remove(Menu& menu, UINT command)
{
    menu.RemoveMenu(command, MF_BYCOMMAND);
}

void Disable(Menu& menu, UINT command)
{
    menu.EnableMenuItem(command, MF_BYCOMMAND | MF_GRAYED);
}

// The builders call this after their pruning by rights and just before TidySeparators. It greys
// items and removes none: whether an item is in the menu is up to the rights, whether it can be
// chosen also depends on what is installed. It is handed all six menus, so it names commands that
// a given menu does not have.
void DisableLaterCommands(Menu& menu)
{
    for (UINT command : kLaterCommands)
        Disable(menu, command);
    const bool windows = static_cast<bool>(GetRizerodWindowFactory());
    for (UINT command : kRizerodWindowCommands) {
        if (!windows)
            Disable(menu, command);
    }
    // The history and calendar tabs need two things, a contact window and the page itself, so they
    // are tested apart from the loop above.
    if (!windows || !IsRizerodPageAvailable(kRizerodHistoryPage))
        Disable(menu, kCmdChatHistory);
    if (!windows || !IsRizerodPageAvailable(kRizerodCalendarPage))
        Disable(menu, kCmdCalendar);
    // The chat side's windows, once installed.
    const RizerodChatActions& chat = GetRizerodChatActions();
    if (!chat.startConference)
        Disable(menu, kCmdConference);
    if (!chat.renameConference)
        Disable(menu, kCmdChangeTitle);
    if (!chat.leaveConference)
        Disable(menu, kCmdLeaveConference);
    if (!GetConferenceEntryWindow())
        Disable(menu, kCmdEditName);
    // A file goes out once the file transfer's chooser is there.
    if (!GetTransferFileDialogs().chooseFileToSend)
        Disable(menu, kCmdSendDocument);
    // The group commands open the group window, or the departments window while the lists
    // group by department: offered disabled until that window exists.
    const bool groupWindow = RizerodStore::GetGroupingProperty() == "department"
                                 ? static_cast<bool>(GetDepartmentWindow())
                                 : static_cast<bool>(GetGroupWindow());
    // One check covers all three group commands, as they share a window. Which window counts
    // depends on the grouping: with "department" set and only the group window installed, all
    // three are greyed.
    if (!groupWindow) {
        for (UINT command : {kCmdAddGroup, kCmdEditGroup, kCmdCreateGroup})
            Disable(menu, command);
    }
}

// The commands for several contacts at once that need a right: Send Document, Broadcast
// (disabled while no broadcast window is installed) and Conference.
void RemoveGroupCommandsByRights(Menu& menu)
{
    if (!HasRight("APPLICATION_OBJ_SEND_FILE"))
        Remove(menu, kCmdSendDocument);
    // The right is tested first: without it the item goes, with it but without a window the item
    // stays, greyed. The missing conference window is left to DisableLaterCommands.
    if (!HasRight("APPLICATION_OBJ_BROADCAST_MESSAGE"))
        Remove(menu, kCmdBroadcast);
    else if (!GetBroadcastWindow())
        Disable(menu, kCmdBroadcast);
    if (!HasRight("APPLICATION_OBJ_CREATE_CONFERENCE"))
        Remove(menu, kCmdConference);
}

// Separators left at the ends of a menu or doubled by removals go.
void TidySeparators(Menu& menu)
{
    // Goes from the end to the start so that a removal does not shift the items still to be
    // visited. For separator, A, separator, separator, B, separator: index 5 goes as the last, 3
    // as doubled, 2 stays between A and B, 0 goes as the first, which leaves A, separator, B.
    for (int i = menu.GetMenuItemCount() - 1; i >= 0; --i) {
        // A popup such as "List View" has no command of its own either, so the submenu test keeps
        // it from being taken for a separator.
        const bool separator = menu.GetMenuItemID(i) == 0 && !menu.GetSubMenu(i);
        if (!separator)
            continue;
        // The count is read again on each turn. With two separators at the end, the first removal
        // makes the other one the last item, and it goes on the next turn.
        const bool last = i == menu.GetMenuItemCount() - 1;
        const bool doubled = i > 0 && menu.GetMenuItemID(i - 1) == 0 && !menu.GetSubMenu(i - 1);
        if (i == 0 || last || doubled)
            menu.RemoveMenu(static_cast<UINT>(i), MF_BYPOSITION);
    }
}

// Asks the platform for the menu first and falls back to the built-in text, which is parsed and
// registered under the same id. An unknown id, or a text that does not parse, ends in an empty
// menu, so callers need no error path.
Menu LoadRizerodMenu(UINT resourceId)
{
    std::optional<Menu> menu = platform::LoadMenu(resourceId);
    if (!menu) {
        for (std::size_t i = 0; i < std::size(kMenuIds); ++i) {
            if (kMenuIds[i] != resourceId)
                continue;
            menu = platform::ParseMenuResource(kMenuResources[i], nullptr);
            if (menu)
                platform::MenuResources::Instance().Register(resourceId, *menu);
        }
    }
    // The outer popup is only the wrapper of the resource; the menu to show is what lies inside
    // it.
    if (menu && menu->GetSubMenu(0))
        return *menu->GetSubMenu(0);
    return {};
}

// True for the exact state "banned" only. PruneSingleRizerodMenu tests separately for states other
// than "normal", which is the wider condition.
bool IsBlocked(const RizerodStore& store, std::string_view id)
{
    return store.GetRizerodProperty(id, "state") == "banned";
}

// The "phone" entries the contact has a value for, in dictionary order.
std::vector<Property> PhoneEntries(const RizerodStore& store, std::string_view id)
{
    // The position in this list is the number behind the call commands: BuildCallMenu,
    // GetCallChoices, GetCallNumber and CallRizerod each count it from kCmdFirstPhoneNumber. A
    // filter or another order in just one of them would dial a different number than the one
    // shown. Positions move when a number is added or cleared, which is why CallChosenNumber
    // compares texts.
    std::vector<Property> entries;
    for (const Property& field : store.GetDictionary()) {
        if (field.type == "phone" && !store.GetRizerodProperty(id, field.name).empty())
            entries.push_back(field);
    }
    return entries;
}

// The presenter of the window layer; none: nothing is chosen.
RizerodMenuPresenter& PresenterSlot()
{
    // A local static is built on first use, so a presenter can be installed whatever order the
    // program's other statics are built in.
    static RizerodMenuPresenter presenter;
    return presenter;
}

} // namespace

void SetRizerodMenuPresenter(RizerodMenuPresenter presenter)
{
    PresenterSlot() = std::move(presenter);
}

// No value means that calling is not possible at all: the contact is unknown or the phone right is
// missing. A contact without numbers still gets a menu, with the item for adding one. CallRizerod
// uses the same answer as its entry check.
std::optional<Menu> RizerodStore::BuildCallMenu(const std::string& id) const
{
    if (!HasRizerod(id) || !HasRight("APPLICATION_OBJ_PHONE"))
        return std::nullopt;
    Menu menu;
    // Set once there is something to call. Without it the hang-up item is left out and only the
    // item for adding a number is offered.
    bool calls = false;
    // The internal address is offered only while the internal account is registered.
    if (GetPhoneManager().IsInternalRegistered() && !IsTemporary(id) &&
        (!GetRizerodProperty(id, "ZENTRAVO").empty() || !GetRizerodProperty(id, "VEXLO").empty())) {
        // The voice call has to stay the first item, since GetCallChoices recognises it by looking
        // at position 0.
        menu.AppendMenu(MF_STRING, kCmdVoiceCall, LoadResString(kVoiceCallTextId));
        menu.AppendMenu(MF_SEPARATOR);
        calls = true;
    }
    // Command numbers are handed out in the order of PhoneEntries: with three filled fields the
    // items get kCmdFirstPhoneNumber, then +1 and +2. Empty fields take no number.
    UINT command = kCmdFirstPhoneNumber;
    for (const Property& field : PhoneEntries(*this, id)) {
        // The server's label and the contact's number, shown as they are.
        menu.AppendMenu(MF_STRING, command++,
                        platform::LiteralMenuText(field.GetDisplayName() + ": " +
                                                  GetRizerodProperty(id, field.name)));
        calls = true;
    }
    if (menu.GetMenuItemCount() > 0)
        menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, kCmdAddPhoneNumber, LoadResString(kAddPhoneTextId));
    if (calls)
        menu.AppendMenu(MF_STRING, kCmdHangup, LoadResString(kHangupTextId));
    return menu;
}

// The call menu as a plain list of text and command. It builds the menu first so that the same
// conditions hold: no menu means no choices, and the voice call is listed only when the menu has
// it.
std::vector<std::pair<std::string, int>> RizerodStore::GetCallChoices(const std::string& id) const
{
    std::vector<std::pair<std::string, int>> choices;
    const std::optional<Menu> menu = BuildCallMenu(id);
    if (!menu)
        return choices;
    if (menu->GetMenuItemID(0) == kCmdVoiceCall)
        choices.emplace_back(LoadResString(kVoiceCallTextId), static_cast<int>(kCmdVoiceCall));
    // Numbered as CallRizerod counts them, so a choice dials the number it shows.
    int position = 0;
    for (const Property& field : PhoneEntries(*this, id)) {
        // The position moves on before a Skype entry is skipped. With Phone, Skype and Mobile
        // filled, the choices carry +0 and +2; counting only the listed ones would give Mobile +1,
        // which is the Skype entry.
        const int command = static_cast<int>(kCmdFirstPhoneNumber) + position++;
        if (field.name == "Skype")
            continue;
        choices.emplace_back(field.GetDisplayName() + ": " + GetRizerodProperty(id, field.name),
                             command);
    }
    return choices;
}

// Turns a command back into the number at its position, read from the store as it is now. Commands
// below the phone range and positions past the end give an empty string: with two filled fields,
// +2 is index 2 and yields nothing.
std::string RizerodStore::GetCallNumber(const std::string& id, int command) const
{
    if (command < static_cast<int>(kCmdFirstPhoneNumber))
        return {};
    const std::vector<Property> entries = PhoneEntries(*this, id);
    const auto index = static_cast<std::size_t>(command - static_cast<int>(kCmdFirstPhoneNumber));
    return index < entries.size() ? GetRizerodProperty(id, entries[index].name) : std::string();
}

// Works out what to call, asks the operator, then checks the right and the target again before
// dialling. False covers a refusal, a "no" and a change during the question as well as a call that
// was not made.
bool RizerodStore::CallRizerod(const std::string& id, unsigned command, void* parent)
{
    if (!BuildCallMenu(id))
        return false;
    struct Target
    {
        std::string number;
        // Stays 2 for numbers from the phone fields; the voice call sets 1. It is part of the
        // comparison after the question, so a target of the other kind does not pass as the same
        // one.
        int kind = 2;
        std::string provider;
        // A number that is told, never called.
        std::string refused;
    };
    // Run twice, before and after the question. It captures by reference and reads the store
    // afresh, so the second result shows what changed in between.
    const auto targetNow = [&]() {
        Target target;
        if (command == kCmdVoiceCall || command == kCmdVoiceCallAlt) {
            // An own-network number that would make the address name another host would call
            // whoever is there, not the contact.
            const std::string internal = GetRizerodProperty(id, "VEXLO");
            if (!internal.empty() && !IsInternalNumber(internal)) {
                target.refused = internal;
                return target;
            }
            // The address is put together from the contact's own value: with "42" stored it is
            // "vexlo42@" followed by the internal domain. That is why the value is checked just
            // above, before it becomes part of an address.
            target.number = "vexlo" + internal + "@" + GetPhoneManager().GetInternalSipDomain();
            target.kind = 1;
            return target;
        }
        // An empty result means the command names no filled phone field. The caller then stops
        // without a message, unlike for a refused number, which is told.
        target.number = GetCallNumber(id, static_cast<int>(command));
        if (target.number.empty())
            return target;
        // A phone field holds whatever the contact, a colleague or the server put there: one
        // that is no phone number would call a SIP address of their choosing. A Skype name
        // goes to the Skype plug-in as it is, and only there: the default phone (the
        // built-in one) would take "name@host" for a SIP address.
        const std::vector<Property> entries = PhoneEntries(*this, id);
        // The subtraction cannot wrap: for a command below the first phone number, GetCallNumber
        // has given an empty string and the function has already returned.
        const auto index = static_cast<std::size_t>(command - kCmdFirstPhoneNumber);
        if (index < entries.size() && entries[index].name == "Skype") {
            target.provider = "Skype";
        } else if (!IsDialablePhoneNumber(target.number)) {
            // The number moves to the refused field and its own field is emptied. If a number
            // becomes undialable while the question is open, the second target therefore differs
            // from the first and no call goes out.
            target.refused = target.number;
            target.number.clear();
        }
        return target;
    };
    const Target target = targetNow();
    if (!target.refused.empty()) {
        TellNotDialable(target.refused);
        return false;
    }
    if (target.number.empty())
        return false;
    // Read before the question, because the contact may be gone when the message about a change
    // has to name it.
    const std::string name = GetDisplayName(id);
    if (ShowMessageBox(FormatResString(kCallQuestionId, IsolateText(name)), MB_YESNO, parent,
                       kPhoneCallHeadingId) != IDYES)
        return false;
    // Another operator can change the own role while the question is open: once the phone
    // right is gone, no call is placed in its name.
    if (!HasRight("APPLICATION_OBJ_PHONE")) {
        ShowMessageBox(LoadResString(kPhoneRightGoneTextId), MB_OK, parent, kPhoneCallHeadingId,
                       true);
        return false;
    }
    // The list goes on while the operator is asked: the contact may have been removed, or its
    // number changed (a colleague corrected it, a new download of the list). The call goes to
    // the number the operator agreed to, or to nobody.
    const Target now = HasRizerod(id) ? targetNow() : Target{};
    // The first target has a number at this point, so the empty Target of a removed contact always
    // counts as different. Number, kind and provider all have to match: a corrected digit stops
    // the call, and so does an entry that turned into a Skype name under the same command.
    if (now.number != target.number || now.kind != target.kind || now.provider != target.provider) {
        ShowMessageBox(FormatResString(kChangedWhileAskedTextId, IsolateText(name)), MB_OK, parent,
                       kPhoneCallHeadingId, true);
        return false;
    }
    return MakeCallOrTell(target.number, target.kind, target.provider);
}

// Guards against positions that moved while the menu was open. If the operator chose "Phone" at +0
// and that field was cleared meanwhile, +0 now stands for "Mobile". The menu is built again and
// the text under the command compared with what was shown; label and number both count.
// CallRizerod then makes its own checks.
bool RizerodStore::CallChosenNumber(const std::string& id, unsigned command,
                                    const std::string& shown, void* parent)
{
    // "Voice call" names no number that could move; without a call menu now, CallRizerod
    // refuses on its own.
    const std::optional<Menu> now =
        command >= kCmdFirstPhoneNumber ? BuildCallMenu(id) : std::nullopt;
    if (now && now->GetMenuString(command, MF_BYCOMMAND) != shown) {
        ShowMessageBox(FormatResString(kCallChoiceChangedTextId, IsolateText(GetDisplayName(id))),
                       MB_OK, parent, kPhoneCallHeadingId, true);
        return false;
    }
    return CallRizerod(id, command, parent);
}

// --- building the menus -------------------------------------------------------------------

void RizerodStore::PruneSingleRizerodMenu(Menu& menu, const std::string& id, UINT menuId) const
{
    // The steps shared by the list, recent and chat menus; the builders call this first and add
    // their own rules afterwards. The menu id decides where the three differ.
    const bool blocked = IsBlocked(*this, id);
    // Only the caption changes: the item keeps kCmdBlock, so "Block" and "Unblock" both arrive at
    // BanRizerod. The recent menu has no such item to rename.
    if (blocked && menuId != kRecentRizerodMenuId)
        menu.SetMenuItemText(kCmdBlock, MF_BYCOMMAND, LoadResString(kUnblockTextId));
    // Any state but "normal" counts, an empty one too, so a contact whose state is unknown cannot
    // be written to from the menu.
    if (GetRizerodProperty(id, "state") != "normal") {
        for (UINT command : {kCmdSendEmail, kCmdSendDocument, kCmdSendMessage})
            Disable(menu, command);
    }
    // The chat menu keeps the item in place, greyed; the other two menus drop it.
    if (!HasRight("APPLICATION_OBJ_SEND_FILE")) {
        if (menuId == kChatRizerodMenuId)
            Disable(menu, kCmdSendDocument);
        else
            Remove(menu, kCmdSendDocument);
    }
    if (GetRizerodProperty(id, "email").empty())
        Disable(menu, kCmdSendEmail);
    if (IsOfflineOn("ZENTRAVO", id))
        Disable(menu, kCmdSendDocument);
    if (GetRizerodProperty(id, "profile").empty())
        Disable(menu, kCmdProfileLink);
    // A support contact loses the items for its profile, history, calendar and blocking
    // altogether. The chat menu keeps them.
    if (GetRizerodProperty(id, "type") == "support" && menuId != kChatRizerodMenuId) {
        for (UINT command : {kCmdSendDocument, kCmdViewProfile, kCmdProfileLink, kCmdChatHistory,
                             kCmdCalendar, kCmdBlock})
            Remove(menu, command);
    }
    // Position 1 is right under "Send Message", which the steps above may grey but do not remove.
    // A blocked contact gets a plain greyed item instead of the popup, so its numbers cannot be
    // reached. Inserting shifts what follows, which does no harm because the later steps address
    // items by command.
    if (std::optional<Menu> calls = BuildCallMenu(id)) {
        if (blocked)
            menu.InsertMenu(1, MF_BYPOSITION | MF_STRING | MF_GRAYED, kCmdCallThisContact,
                            LoadResString(kCallThisContactTextId));
        else
            menu.InsertMenu(1, MF_BYPOSITION | MF_POPUP, std::move(*calls),
                            LoadResString(kCallThisContactTextId));
    }
}

Menu RizerodStore::BuildListRizerodMenu(const std::string& id) const
{
    Menu menu = LoadRizerodMenu(kListRizerodMenuId);
    PruneSingleRizerodMenu(menu, id, kListRizerodMenuId);
    const Preferences& settings = GetSessionContext().settings;
    if (settings.GetBoolSetting("RizerodsShowOffline"))
        menu.CheckMenuItem(kCmdShowOffline, MF_BYCOMMAND | platform::MF_CHECKED);
    if (settings.GetBoolSetting("RizerodsShowGroups"))
        menu.CheckMenuItem(kCmdShowGroups, MF_BYCOMMAND | platform::MF_CHECKED);
    const int groupBy = settings.GetIntSetting("RizerodsGroupBy");
    const UINT groupByCommands[] = {kCmdGroupByGroups, kCmdGroupByDepartments, kCmdGroupByCompany};
    // The setting counts from 1 and the array from 0: a stored 2 checks groupByCommands[1], the
    // departments. These are the values RunRizerodCommand passes to SetGroupBy. Any other value
    // leaves all three unchecked instead of reading outside the array.
    if (groupBy >= 1 && groupBy <= 3)
        menu.CheckMenuItem(groupByCommands[groupBy - 1], MF_BYCOMMAND | platform::MF_CHECKED);
    // The ban right matters for shared contacts only: an operator can block a private contact
    // without it.
    if (!IsPrivateRizerod(id) && !HasRight("APPLICATION_OBJ_BAN_BUDDY"))
        Remove(menu, kCmdBlock);
    if (!CanEditRizerods()) {
        Remove(menu, kCmdImportRizerods);
        Remove(menu, kCmdAddRizerod);
    }
    // The grouping decides which right counts: adding a department takes OPERATORS_MANAGE, adding
    // a group takes the right to edit contacts.
    if (GetGroupingProperty() == "department" ? !HasRight("OPERATORS_MANAGE") : !CanEditRizerods())
        Remove(menu, kCmdAddGroup);
    // A contact that is an operator of the account cannot be removed from here, even by someone
    // who may edit it.
    if (!CanEditRizerod(id) || IsAccountOperator(id))
        Remove(menu, kCmdRemove);
    if (!CanEditRizerod(id))
        Remove(menu, kCmdCreateMeta);
    DisableLaterCommands(menu);
    TidySeparators(menu);
    return menu;
}

Menu RizerodStore::BuildRecentRizerodMenu(const std::string& id) const
{
    Menu menu = LoadRizerodMenu(kRecentRizerodMenuId);
    PruneSingleRizerodMenu(menu, id, kRecentRizerodMenuId);
    // A visitor's entry, or one of a contact removed since: no contact window opens for it.
    if (!HasRizerod(id)) {
        for (UINT command :
             {kCmdSendEmail, kCmdSendDocument, kCmdViewProfile, kCmdChatHistory, kCmdCalendar})
            Disable(menu, command);
    }
    DisableLaterCommands(menu);
    TidySeparators(menu);
    return menu;
}

// Where the list menu removes an item for a missing right, this one mostly greys it. Removed
// outright are "Remove" for an account operator and "Add to Rizerods" for a contact that is not
// temporary, as neither can apply to them.
Menu RizerodStore::BuildChatRizerodMenu(const std::string& id) const
{
    Menu menu = LoadRizerodMenu(kChatRizerodMenuId);
    PruneSingleRizerodMenu(menu, id, kChatRizerodMenuId);
    if (!IsPrivateRizerod(id) && !HasRight("APPLICATION_OBJ_BAN_BUDDY"))
        Disable(menu, kCmdBlock);
    if (!CanEditRizerod(id))
        Disable(menu, kCmdRemove);
    if (!HasRizerod(id)) {
        for (UINT command : {kCmdSendEmail, kCmdSendDocument, kCmdViewProfile, kCmdChatHistory,
                             kCmdCalendar, kCmdRemove, kCmdBlock})
            Disable(menu, command);
    }
    if (IsAccountOperator(id))
        Remove(menu, kCmdRemove);
    if (!IsTemporary(id))
        Remove(menu, kCmdAddToRizerods);
    DisableLaterCommands(menu);
    TidySeparators(menu);
    return menu;
}

// Before the session is ready nothing counts as editable. An id that is not in the store is
// measured by the right for private contacts, since only a loaded contact can be known as shared.
bool RizerodStore::IsEditableInMenu(std::string_view id) const
{
    if (!GetSessionContext().sessionReady)
        return false;
    const bool shared = HasRizerod(id) && !IsPrivateRizerod(id);
    return HasRight(shared ? "APPLICATION_OBJ_EDIT_SHARED_RIZERODS"
                           : "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS");
}

Menu RizerodStore::BuildMultiRizerodMenu(const std::vector<std::string>& ids) const
{
    Menu menu = LoadRizerodMenu(kMultiRizerodMenuId);
    RemoveGroupCommandsByRights(menu);
    // One contact the operator may not edit is enough to take "Remove" away for the whole
    // selection. The ban right is asked for such contacts only: among three selected, a single
    // uneditable shared one without that right removes "Block" as well.
    bool allEditable = true;
    for (const std::string& id : ids) {
        if (IsEditableInMenu(id))
            continue;
        allEditable = false;
        if (!HasRight("APPLICATION_OBJ_BAN_BUDDY") && !IsPrivateRizerod(id))
            Remove(menu, kCmdBlock);
    }
    if (!allEditable)
        Remove(menu, kCmdRemove);
    if (GetGroupingProperty() == "department" ? !HasRight("OPERATORS_MANAGE") : !allEditable)
        Remove(menu, kCmdCreateGroup);
    // Without an address among them, no mail program would open.
    if (BuildMailToAddress(ids).empty())
        Disable(menu, kCmdSendEmail);
    DisableLaterCommands(menu);
    TidySeparators(menu);
    return menu;
}

Menu RizerodStore::BuildConferenceMenu(const std::string& entry, bool isListEntry) const
{
    Menu menu = LoadRizerodMenu(kConferenceMenuId);
    // One resource serves two menus. An entry of the contact list ends up with Send Message, Edit
    // Name and Remove; a running conference with Send Message, Change Title and Leave Conference.
    if (isListEntry) {
        Remove(menu, kCmdChangeTitle);
        Remove(menu, kCmdLeaveConference);
        if (!HasRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS")) {
            Disable(menu, kCmdConferenceRemove);
            Disable(menu, kCmdEditName);
        }
    } else {
        Remove(menu, kCmdEditName);
        Remove(menu, kCmdConferenceRemove);
    }
    // Without a stored entry there is nothing to delete. This bears on the list form only, the
    // other one has lost the item already.
    if (entry.empty())
        Disable(menu, kCmdConferenceRemove);
    DisableLaterCommands(menu);
    TidySeparators(menu);
    return menu;
}

// Like the menu for several contacts, but unfitting items are mostly greyed, and editing is judged
// by CanEditRizerod. Only the commands handled by RemoveGroupCommandsByRights disappear.
Menu RizerodStore::BuildHeadingMenu(const std::vector<std::string>& ids,
                                    bool operatorsHeading) const
{
    Menu menu = LoadRizerodMenu(kHeadingMenuId);
    RemoveGroupCommandsByRights(menu);
    bool allEditable = true;
    for (const std::string& id : ids) {
        if (CanEditRizerod(id))
            continue;
        allEditable = false;
        if (!HasRight("APPLICATION_OBJ_BAN_BUDDY") && !IsPrivateRizerod(id))
            Disable(menu, kCmdBlock);
    }
    if (!allEditable)
        Disable(menu, kCmdRemove);
    if (operatorsHeading ? !HasRight("OPERATORS_MANAGE") : !allEditable)
        Disable(menu, kCmdEditGroup);
    if (BuildMailToAddress(ids).empty())
        Disable(menu, kCmdSendEmail);
    // With no contacts the loop above leaves allEditable true. That keeps "Edit group" usable for
    // an empty group, but "Remove" and "Block" would have nothing to act on and are greyed here.
    if (ids.empty()) {
        for (UINT command : {kCmdRemove, kCmdBlock})
            Disable(menu, command);
    }
    if (!CanEditRizerods())
        Disable(menu, kCmdAddRizerod);
    DisableLaterCommands(menu);
    TidySeparators(menu);
    return menu;
}

// --- showing them and running the choice ----------------------------------------------------

namespace {

// 0 stands for "nothing chosen" throughout: no presenter, an empty menu, or a menu closed without
// a choice. The Run functions do nothing on it.
unsigned Present(const Menu& menu, void* parent, int x, int y, const std::string& pluginTarget)
{
    const RizerodMenuPresenter& presenter = PresenterSlot();
    if (!presenter || menu.GetMenuItemCount() == 0)
        return 0;
    return presenter(menu, parent, x, y, pluginTarget);
}

// "The contact %1 is no longer in the contact list ...".
constexpr std::uint32_t kGoneWhileMenuOpenTextId = 61597;

// Shows the contact's menu and gives back the command chosen, or 0 when the contact was
// loaded as the menu opened and is gone once a command is chosen: a new download of the
// list dropped it meanwhile. The command would act on nothing (or on the bare id), so the
// operator hears why nothing happens instead.
unsigned PresentForRizerod(const RizerodStore& store, const std::string& id, const Menu& menu,
                           void* parent, int x, int y, const std::string& pluginTarget)
{
    const bool loaded = store.HasRizerod(id);
    // Taken before the menu opens, since a contact dropped meanwhile no longer has a name to put
    // in the message.
    const std::string name = loaded ? store.GetDisplayName(id) : std::string();
    const unsigned command = Present(menu, parent, x, y, pluginTarget);
    // An entry that was not loaded to begin with, such as a visitor's, passes unchanged: it did
    // not vanish, and its menu was built for that case.
    if (command == 0 || !loaded || store.HasRizerod(id))
        return command;
    ShowMessageBox(FormatResString(kGoneWhileMenuOpenTextId, IsolateText(name)), MB_OK, parent,
                   kInformationHeadingId, true);
    return 0;
}

} // namespace

void RizerodStore::ShowListRizerodMenu(const std::string& id, const std::string& network,
                                       void* parent, int x, int y)
{
    // Kept in a variable because it is needed twice: RunRizerodCommand later reads from it the
    // text of the chosen number.
    const Menu menu = BuildListRizerodMenu(id);
    const bool support = GetRizerodProperty(id, "type") == "support";
    // The last argument is the contact the plug-ins' items apply to. A support contact passes an
    // empty one.
    const unsigned command =
        PresentForRizerod(*this, id, menu, parent, x, y, support ? std::string() : id);
    RunRizerodCommand(command, id, network.empty() ? std::string("ZENTRAVO") : network, parent,
                      kListRizerodMenuId, &menu);
}

void RizerodStore::ShowRecentRizerodMenu(const std::string& id, const std::string& network,
                                         void* parent, int x, int y)
{
    const Menu menu = BuildRecentRizerodMenu(id);
    const bool support = GetRizerodProperty(id, "type") == "support";
    const unsigned command =
        PresentForRizerod(*this, id, menu, parent, x, y, support ? std::string() : id);
    RunRizerodCommand(command, id, network.empty() ? std::string("ZENTRAVO") : network, parent,
                      kRecentRizerodMenuId, &menu);
}

void RizerodStore::ShowRizerodMenu(const std::string& id, void* parent, int x, int y)
{
    const Menu menu = BuildChatRizerodMenu(id);
    // The chat menu can also open for someone who is not in the store, so being loaded is a
    // condition here too.
    const bool plugins = HasRizerod(id) && GetRizerodProperty(id, "type") != "support";
    const unsigned command =
        PresentForRizerod(*this, id, menu, parent, x, y, plugins ? id : std::string());
    RunRizerodCommand(command, id, "ZENTRAVO", parent, kChatRizerodMenuId, &menu);
}

void RizerodStore::ShowMultiRizerodMenu(const std::vector<std::string>& ids, void* parent, int x,
                                        int y)
{
    if (ids.empty())
        return;
    const unsigned command = Present(BuildMultiRizerodMenu(ids), parent, x, y, {});
    RunMultiRizerodCommand(command, ids, parent);
}

void RizerodStore::ShowConferenceMenu(const std::string& groupId, void* parent, bool isListEntry,
                                      int x, int y)
{
    // Looked up before the menu opens, because it decides whether "Remove" is enabled. Commands on
    // the stored entry use this id, commands on the running conference use the group id.
    const std::string entry = FindConferenceRizerod(groupId);
    const unsigned command = Present(BuildConferenceMenu(entry, isListEntry), parent, x, y, {});
    switch (command) {
    case kCmdConferenceMessage:
        ChatManager::Instance().OpenConferenceChat(groupId, true);
        break;
    case kCmdConferenceRemove:
        ConfirmDeleteRizerod(entry, parent, false);
        break;
    case kCmdEditName:
        EditConferenceRizerod(entry, parent);
        break;
    case kCmdChangeTitle:
        // The action is fetched again when the command runs and called only if one is installed.
        if (const auto& rename = GetRizerodChatActions().renameConference)
            rename(groupId, parent);
        break;
    case kCmdLeaveConference:
        if (const auto& leave = GetRizerodChatActions().leaveConference)
            leave(groupId);
        break;
    default:
        break;
    }
}

// Tries the conference key the chat manager has for the group first, then the group id saved with
// the entry. The second way also serves when a key is known but no entry carries it.
// GetRizerodChatGroupId goes the opposite way in the same order.
std::string RizerodStore::FindConferenceRizerod(const std::string& groupId) const
{
    if (groupId.empty())
        return {};
    const std::string key = ChatManager::Instance().FindConferenceRizerod(groupId);
    if (!key.empty()) {
        const std::string entry = FindRizerodByProperty("conference_id", key, true);
        if (!entry.empty())
            return entry;
    }
    return FindRizerodByProperty("chat_group_id", groupId, true);
}

std::string RizerodStore::GetRizerodChatGroupId(const std::string& id) const
{
    const std::string key = GetRizerodProperty(id, "conference_id");
    if (!key.empty()) {
        const std::string group = ChatManager::Instance().GetConferenceRizerodGroup(key);
        if (!group.empty())
            return group;
    }
    // Reached when the entry has no key or the chat manager knows no group for it; the saved group
    // id is then the best answer, and it may be empty.
    return GetRizerodProperty(id, "chat_group_id");
}

bool RizerodStore::NewConferenceRizerod(void* parent, const std::string& groupId,
                                        const std::string& title)
{
    const ConferenceEntryWindow& window = GetConferenceEntryWindow();
    if (groupId.empty() || !window)
        return false;
    ConferenceEntryChoice choice;
    choice.name = title;
    GetGroupNames(choice.groups);
    if (!window(parent, choice))
        return false;
    Props values;
    // Leaves out empty values and fields for which there is no key, so the new entry carries only
    // what is really set.
    const auto put = [this, &values](std::string_view field, const std::string& value) {
        const std::string key = KeyOf(field);
        if (!key.empty() && !value.empty())
            values[key] = value;
    };
    put("name", choice.name);
    put("group", choice.group);
    // Both ways back to the conference are stored, matching the two lookups in
    // FindConferenceRizerod. When the chat manager has no key yet, put drops the empty value and
    // the group id alone links the entry.
    put("chat_group_id", groupId);
    put("conference_id", ChatManager::Instance().FindConferenceRizerod(groupId));
    // The window has closed: an entry that could not go out, or that the server did not
    // take, is told by name (a late answer, over no window: the one asked may be gone).
    const std::string name = choice.name;
    const auto tell = [name](void* owner) {
        ShowMessageBox(FormatResString(kNotCreatedNamedTextId, IsolateText(name)), MB_OK, owner,
                       kInformationHeadingId, true);
    };
    // Separates the two ways to fail so that one failure gives one message. An answer that comes
    // before the flag is set stays silent and is left to the return value; a later refusal is told
    // by the callback. It is shared because the callback can outlive this function.
    const auto sent = std::make_shared<bool>(false);
    if (!AddRizerodWithProps({}, CreateUuidString(), values, false, {}, false, false,
                             [sent, tell](bool created) {
                                 if (*sent && !created)
                                     tell(nullptr);
                             })) {
        tell(parent);
        return false;
    }
    *sent = true;
    return true;
}

bool RizerodStore::EditConferenceRizerod(const std::string& id, void* parent)
{
    const ConferenceEntryWindow& window = GetConferenceEntryWindow();
    if (!window || !HasRizerod(id))
        return false;
    ConferenceEntryChoice choice;
    choice.name = GetRizerodProperty(id, "name");
    choice.group = GetRizerodProperty(id, "group");
    GetGroupNames(choice.groups);
    const std::string oldName = choice.name;
    const std::string oldGroup = choice.group;
    if (!window(parent, choice))
        return false;
    bool sent = true;
    // Only a changed field is sent. A field the operator emptied goes out as "$" instead of an
    // empty string.
    if (choice.name != oldName)
        sent = SetRizerodPropertyByName(id, "name", choice.name.empty() ? "$" : choice.name);
    if (choice.group != oldGroup) {
        // The call stands before "&& sent" on purpose: the other way round, a failed name change
        // would skip the group change. The result is true only if both went out.
        sent = SetRizerodPropertyByName(id, "group", choice.group.empty() ? "$" : choice.group) &&
               sent;
        // A new group moves the entry under another heading, so the lists are rebuilt. For a new
        // name alone, refreshing the one entry is enough.
        RefreshLists();
    } else if (choice.name != oldName) {
        RefreshRizerod(id);
    }
    // The window has closed as if the change was made.
    if (!sent)
        ShowMessageBoxById(kEntryNotChangedTextId, MB_OK, parent, kInformationHeadingId, true);
    return sent;
}

// Deletes conference entries only and refuses every other contact. The lists are refreshed whether
// or not the deletion succeeded.
bool RizerodStore::DeleteRizerodAndRefresh(const std::string& id)
{
    if (!HasRizerod(id) || !IsConferenceRizerod(id))
        return false;
    const bool deleted = DeleteRizerod(id);
    RefreshLists();
    return deleted;
}

void RizerodStore::ShowHeadingMenu(const std::string& name, const std::vector<std::string>& ids,
                                   void* parent, int x, int y)
{
    const bool operators = GetGroupingProperty() == "department";
    const unsigned command = Present(BuildHeadingMenu(ids, operators), parent, x, y, {});
    // The two commands that need the heading itself are handled here; the rest concern the
    // contacts under it and go to RunMultiRizerodCommand.
    if (command == kCmdEditGroup) {
        const std::string property = GetGroupingProperty();
        EditGroup(parent, &name, &property);
        return;
    }
    if (command == kCmdAddRizerod) {
        // The new contact starts under this heading: its value of the grouping property.
        Props values;
        Property entry;
        // Values are stored by the property's key, not its name. Under the heading "Sales" in a
        // list grouped by "group", the window opens with that group filled in. A heading without a
        // name presets nothing.
        if (FindPropertyByName(&entry, GetGroupingProperty()) && !name.empty())
            values[entry.key] = name;
        ShowAddRizerodDialogWithProps(parent, values, true);
        return;
    }
    RunMultiRizerodCommand(command, ids, parent);
}

// Carries out a command for one contact. The menu id only matters for adding a phone number and
// hanging up, which return false for the chat menu. The shown menu may be null, in which case a
// call is made without comparing texts.
bool RizerodStore::RunRizerodCommand(unsigned command, const std::string& id,
                                     const std::string& network, void* parent, unsigned menuId,
                                     const Menu* shown)
{
    switch (command) {
    case 0:
        return false;
    case kCmdSendMessage:
        return ChatManager::Instance().OpenRizerodChat(id, network, true) != nullptr;
    case kCmdSendDocument: {
        std::string path;
        return GetSessionContext().ChooseAndSendFile(&path, id);
    }
    case kCmdSendEmail: {
        // One contact's address alone, not the list form of several.
        const std::string email = GetRizerodProperty(id, "email");
        return !email.empty() && OpenUrlOrShowError("mailto:" + EncodeMailAddress(email), parent);
    }
    case kCmdRemove:
        return ConfirmDeleteRizerod(id, parent, false);
    case kCmdImportRizerods:
        // The network the menu was opened for and the contact's group come preselected.
        return OpenImportRizerodsDlg(network, GetRizerodProperty(id, "group"), parent) != nullptr;
    case kCmdBlock:
        return BanRizerod(id, parent);
    case kCmdAddGroup:
        return EditGroup(parent, nullptr, nullptr);
    case kCmdCreateMeta:
        CreateMetaRizerod(parent, id);
        return true;
    case kCmdViewProfile:
    case kCmdAddToRizerods:
        return OpenRizerodDlg(id, parent, kRizerodGeneralPage);
    case kCmdAddPhoneNumber:
        return menuId != kChatRizerodMenuId && OpenRizerodDlg(id, parent, kRizerodGeneralPage);
    case kCmdChatHistory:
        return OpenRizerodDlg(id, parent, kRizerodHistoryPage);
    case kCmdCalendar:
        return OpenRizerodDlg(id, parent, kRizerodCalendarPage);
    case kCmdAddRizerod:
        return ShowAddRizerodDialog(parent);
    case kCmdShowGroups:
        ToggleShowGroups();
        return true;
    case kCmdShowOffline:
        ToggleShowOffline();
        return true;
    case kCmdGroupByGroups:
        SetGroupBy(1);
        return true;
    case kCmdGroupByDepartments:
        SetGroupBy(2);
        return true;
    case kCmdGroupByCompany:
        SetGroupBy(3);
        return true;
    case kCmdHangup:
        if (menuId == kChatRizerodMenuId)
            return false;
        GetPhoneManager().HangUp();
        return true;
    default:
        break;
    }
    // Phone commands span 1000 numbers from kCmdFirstPhoneNumber, so +999 is still a call and
    // +1000 is not. The upper bound keeps other high numbers from being read as a position in the
    // phone list.
    if (command == kCmdVoiceCall || command == kCmdVoiceCallAlt ||
        (command >= kCmdFirstPhoneNumber && command < kCmdFirstPhoneNumber + 1000)) {
        // A choice from the menu calls only the number its item showed.
        return shown ? CallChosenNumber(id, command, shown->GetMenuString(command, MF_BYCOMMAND),
                                        parent)
                     : CallRizerod(id, command, parent);
    }
    return false;
}

// Serves both the menu for several contacts and the heading menu, which is why collapsing and
// expanding are handled here although they ignore the ids.
bool RizerodStore::RunMultiRizerodCommand(unsigned command, const std::vector<std::string>& ids,
                                          void* parent)
{
    switch (command) {
    case kCmdSendDocument: {
        std::string path;
        return GetSessionContext().ChooseAndSendFileToMany(&path, ids);
    }
    case kCmdConference: {
        const auto& start = GetRizerodChatActions().startConference;
        // The right is asked again although the menu was pruned by it: the operator's role can
        // change while the menu is open.
        if (!start || !HasRight("APPLICATION_OBJ_CREATE_CONFERENCE"))
            return false;
        start(ids, parent);
        return true;
    }
    case kCmdSendEmail:
        return EmailRizerods(ids, parent);
    case kCmdRemove:
        return ConfirmDeleteRizerods(ids, parent, false);
    case kCmdBlock:
        return BanRizerods(ids, parent);
    case kCmdCreateGroup:
        AssignGroupToRizerods(ids, parent);
        return true;
    case kCmdBroadcast:
        BroadcastToRizerods(parent, ids);
        return true;
    case kCmdCollapseAll:
    case kCmdExpandAll:
        // Both commands share this branch; the comparison gives true for expanding and false for
        // collapsing. The refresh afterwards brings the lists in line.
        SetAllGroupsExpanded(command == kCmdExpandAll);
        RefreshLists();
        return true;
    default:
        return false;
    }
}

} // namespace vexlo
