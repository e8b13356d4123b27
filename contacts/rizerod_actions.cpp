// What the operator does with contacts from the menus and windows: e-mail, remove, block
// and unblock, the list of blocked contacts, merging entries into a meta contact and a chat
// with an administrator. Each action checks the operator's rights first.

#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"

#include "administration/rights_manager.h"
#include "conversations/chat_manager.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/protocol_services.h"
#include "core/text_helpers.h"
#include "platform/text/text.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "server/proc_manager.h"
#include "server/zentravo_plugin.h"
#include "server/session_context.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace vexlo {

namespace {

constexpr std::uint32_t kNoPermissionTextId = 33211;
constexpr std::uint32_t kBlockQuestionId = 34179;
constexpr std::uint32_t kUnblockQuestionId = 34180;
constexpr std::uint32_t kRemoveContactQuestionId = 363;
constexpr std::uint32_t kRemoveContactHeadingId = 485;
constexpr std::uint32_t kRemoveContactsQuestionId = 34507;
constexpr std::uint32_t kBlockContactsQuestionId = 34508;
constexpr std::uint32_t kRemoveAccountQuestionId = 34903;
constexpr std::uint32_t kRemoveAccountHeadingId = 34904;
constexpr std::uint32_t kNoOperatorsRightTextId = 61686;
constexpr std::uint32_t kUseUsersManagerTextId = 35191;
constexpr std::uint32_t kRemoveAccountsQuestionId = 35192;
// "Manage blocked contacts" heads the list of blocked contacts when no editor is installed.
constexpr std::uint32_t kManageBlockedHeadingId = 34160;
constexpr std::uint32_t kBlockedContactsTextId = 35469;
// The answers to an account creation.
constexpr std::uint32_t kAccountCreatedTextId = 34713;
constexpr std::uint32_t kAccountFailedTextId = 34712;
constexpr std::uint32_t kSendFailedTextId = 513;
// "Nobody got the broadcast message: ..."
constexpr std::uint32_t kNobodyReachedTextId = 61534;
// "The broadcast message did not reach %1 of the chosen colleagues: %2. ..."
constexpr std::uint32_t kSomeNotReachedTextId = 61540;
// "%2 will be merged into %1 and removed from the contacts. Do you want to continue?"
constexpr std::uint32_t kMergeQuestionId = 61900;
// A removal that could not go out: "The contact could not be removed: ..." and "%1 of the
// contacts could not be removed: ...".
constexpr std::uint32_t kNotRemovedTextId = 61440;
constexpr std::uint32_t kSomeNotRemovedTextId = 61441;
// A block or unblock that could not go out: "The contact could not be blocked or unblocked:
// ..." and "%1 of the contacts could not be blocked: ...".
constexpr std::uint32_t kNotBlockedTextId = 61443;
constexpr std::uint32_t kSomeNotBlockedTextId = 61444;
// "%1 of the changes to the blocked contacts could not be made: ..." and "%1 could not be
// merged: ...".
constexpr std::uint32_t kBlockedListNotChangedTextId = 61530;
// "These names were not blocked: %1. ..."
constexpr std::uint32_t kNamesNotBlockedTextId = 61700;
// A box names at most this many; "…" stands for the rest.
constexpr std::size_t kMostNamesShown = 20;
constexpr std::uint32_t kNotMergedTextId = 61531;

bool HasRight(const char* right)
{
    return GetRightsManager().HasRight(right);
}

bool AskYes(const std::string& text, void* parent, std::uint32_t headingId)
{
    return ShowMessageBox(text, MB_YESNO, parent, headingId) == IDYES;
}

} // namespace

// "%", "?" and "#" end or escape an address in a mailto link, and control characters (line
// ends, NUL) could end the argument: encode them.
std::string RizerodStore::EncodeMailAddress(std::string_view value)
{
    std::string encoded;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
            continue;
        }
        switch (c) {
        case '%':
            encoded += "%25";
            break;
        case '?':
            encoded += "%3F";
            break;
        case '#':
            encoded += "%23";
            break;
        default:
            encoded += c;
        }
    }
    return encoded;
}

std::string RizerodStore::BuildMailToAddress(const std::vector<std::string>& ids) const
{
    std::string address;
    for (const std::string& id : ids) {
        const std::string email = GetRizerodProperty(id, "email");
        if (!email.empty())
            address += EncodeMailAddress(email) + "; ";
    }
    return address;
}

bool RizerodStore::EmailRizerods(const std::vector<std::string>& ids, void* parent) const
{
    const std::string address = BuildMailToAddress(ids);
    return !address.empty() && OpenUrlOrShowError("mailto:" + address, parent);
}

// The rights test of one deletion: a colleague needs the right to manage operators, any
// other contact the right to edit shared or private contacts.
static bool MayDelete(const RizerodStore& store, const std::string& id)
{
    if (store.IsAccountOperator(id))
        return HasRight("OPERATORS_MANAGE");
    const Rizerod* rizerod = store.FindRizerod(id);
    return HasRight(rizerod && rizerod->IsShared() ? "APPLICATION_OBJ_EDIT_SHARED_RIZERODS"
                                                   : "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS");
}

bool RizerodStore::ConfirmDeleteRizerod(const std::string& id, void* parent, bool allowOperators)
{
    if (id.empty() || !HasRizerod(id))
        return false;
    const bool colleague = IsAccountOperator(id);
    if (!MayDelete(*this, id))
        return false;
    if (colleague && !allowOperators) {
        ShowMessageBoxById(kUseUsersManagerTextId, MB_OK, parent, kRemoveAccountHeadingId);
        return false;
    }
    const bool yes =
        colleague
            ? AskYes(LoadResString(kRemoveAccountQuestionId), parent, kRemoveAccountHeadingId)
            : AskYes(LoadResString(kRemoveContactQuestionId), parent, kRemoveContactHeadingId);
    // Gone while the question was open: the session ended (a sign-out empties the store and
    // closes the window the question was over), or a colleague deleted it. Nothing is left
    // to delete, and nothing to say over a window that may have gone.
    if (!yes || !HasRizerod(id))
        return false;
    // The right can be taken while the question is open (another operator changed the own
    // role): nothing may then be deleted in its name.
    if (!MayDelete(*this, id)) {
        ShowMessageBoxById(colleague ? kNoOperatorsRightTextId : kNoPermissionTextId, MB_OK, parent,
                           colleague ? kRemoveAccountHeadingId : kRemoveContactHeadingId, true);
        return false;
    }
    // A call that could not go out deleted nothing: the contact stays, and the operator,
    // who just said yes, hears why.
    if (!DeleteRizerod(id)) {
        ShowMessageBoxById(kNotRemovedTextId, MB_OK, parent,
                           colleague ? kRemoveAccountHeadingId : kRemoveContactHeadingId, true);
        return false;
    }
    RefreshLists();
    return true;
}

bool RizerodStore::ConfirmDeleteRizerods(const std::vector<std::string>& ids, void* parent,
                                         bool allowOperators)
{
    if (ids.empty())
        return false;
    // Only what the operator may delete is counted and deleted; colleagues only from the
    // users window.
    std::vector<std::string> deletable;
    bool colleagueLeftOut = false;
    for (const std::string& id : ids) {
        if (!HasRizerod(id) || std::find(deletable.begin(), deletable.end(), id) != deletable.end())
            continue;
        if (IsAccountOperator(id) && !allowOperators) {
            colleagueLeftOut = true;
            continue;
        }
        if (MayDelete(*this, id))
            deletable.push_back(id);
    }
    if (deletable.empty()) {
        if (colleagueLeftOut)
            ShowMessageBoxById(kUseUsersManagerTextId, MB_OK, parent, kRemoveAccountHeadingId);
        else
            ShowMessageBoxById(kNoPermissionTextId, MB_OK, parent);
        return false;
    }
    const std::string count = std::to_string(deletable.size());
    const bool yes = allowOperators ? AskYes(FormatResString(kRemoveAccountsQuestionId, count),
                                             parent, kRemoveAccountHeadingId)
                                    : AskYes(FormatResString(kRemoveContactsQuestionId, count),
                                             parent, kRemoveContactHeadingId);
    if (!yes)
        return false;
    // Gone while the question was open: a colleague deleted it, or the session ended (a
    // sign-out empties the store and closes the window the question was over); with all
    // gone there is nothing to delete and nothing to say over a window that may have gone.
    std::erase_if(deletable, [this](const std::string& id) { return !HasRizerod(id); });
    if (deletable.empty())
        return false;
    // The right can be taken while the question is open (another operator changed the own
    // role): nothing of what was asked about is then deleted in its name.
    if (!std::all_of(deletable.begin(), deletable.end(),
                     [this](const std::string& id) { return MayDelete(*this, id); })) {
        ShowMessageBoxById(
            allowOperators ? kNoOperatorsRightTextId : kNoPermissionTextId, MB_OK, parent,
            allowOperators ? kRemoveAccountHeadingId : kRemoveContactHeadingId, true);
        return false;
    }
    std::size_t kept = 0;
    for (const std::string& id : deletable)
        kept += DeleteRizerod(id) ? 0 : 1;
    RefreshLists();
    if (kept > 0)
        ShowMessageBox(FormatResString(kSomeNotRemovedTextId, std::to_string(kept)), MB_OK, parent,
                       kRemoveContactHeadingId, true);
    return kept < deletable.size();
}

bool RizerodStore::BanRizerod(const std::string& id, void* parent)
{
    if (!HasRizerod(id))
        return false;
    if (!IsPrivateRizerod(id) && !HasRight("APPLICATION_OBJ_BAN_BUDDY")) {
        ShowMessageBoxById(kNoPermissionTextId, MB_OK, parent);
        return false;
    }
    const std::string name = GetDisplayName(id);
    const bool temporary = IsTemporary(id);
    bool deleted = false;
    if (GetRizerodProperty(id, "state") != "banned") {
        // The entry may have gone while the operator was asked (a "temporary" one was added
        // to the list meanwhile, under the server's id).
        if (!AskYes(FormatResString(kBlockQuestionId, IsolateText(name)), parent,
                    kInformationHeadingId) ||
            !HasRizerod(id))
            return false;
        if (temporary) {
            // Kept as a private contact that exists only to block the person.
            Rizerod* rizerod = FindRizerod(id);
            const Props before = rizerod->GetProperties();
            for (const auto& [field, value] :
                 {std::pair<const char*, const char*>{"type", "normal"},
                  {"state", "banned"},
                  {"delete_unbanned", "1"}}) {
                const std::string key = KeyOf(field);
                if (!key.empty())
                    rizerod->SetProperty(key, value);
            }
            if (!AddBlockedRizerod(rizerod->GetProperties(), id)) {
                // Nothing went out: the entry is the temporary one it was, not a blocked
                // contact the server never heard of.
                if (Rizerod* unsent = FindRizerod(id))
                    unsent->GetProperties() = before;
                RefreshRizerod(id);
                ShowMessageBoxById(kNotBlockedTextId, MB_OK, parent, kInformationHeadingId, true);
                return false;
            }
        } else if (!SetRizerodPropertyByName(id, "state", "banned")) {
            ShowMessageBoxById(kNotBlockedTextId, MB_OK, parent, kInformationHeadingId, true);
            return false;
        }
    } else {
        if (!AskYes(FormatResString(kUnblockQuestionId, IsolateText(name)), parent,
                    kInformationHeadingId) ||
            !HasRizerod(id))
            return false;
        if (!SetRizerodPropertyByName(id, "state", "normal")) {
            ShowMessageBoxById(kNotBlockedTextId, MB_OK, parent, kInformationHeadingId, true);
            return false;
        }
        if (GetRizerodProperty(id, "delete_unbanned") == "1" && !IsAccountOperator(id))
            deleted = DeleteRizerod(id);
    }
    if (!temporary) {
        RefreshRizerod(id);
        ChatManager::Instance().NotifyMemberStatus(id, {}, "ZENTRAVO",
                                                   GetRizerodStatusOn("ZENTRAVO", id));
    }
    if (deleted && !GetSessionContext().settings.GetBoolSetting("HideBannedRizerods"))
        RefreshLists();
    return true;
}

bool RizerodStore::BanRizerods(const std::vector<std::string>& ids, void* parent)
{
    if (ids.empty())
        return false;
    if (!AskYes(FormatResString(kBlockContactsQuestionId, std::to_string(ids.size())), parent,
                kInformationHeadingId))
        return false;
    int unsent = 0;
    const auto tellUnsent = [&unsent, parent] {
        if (unsent > 0)
            ShowMessageBox(FormatResString(kSomeNotBlockedTextId, std::to_string(unsent)), MB_OK,
                           parent, kInformationHeadingId, true);
    };
    for (const std::string& id : ids) {
        if (id.empty() || !HasRizerod(id) || GetRizerodProperty(id, "state") == "banned")
            continue;
        if (!IsPrivateRizerod(id) && !HasRight("APPLICATION_OBJ_BAN_BUDDY")) {
            tellUnsent();
            ShowMessageBoxById(kNoPermissionTextId, MB_OK, parent);
            return false;
        }
        if (SetRizerodPropertyByName(id, "state", "banned"))
            RefreshRizerod(id);
        else
            ++unsent;
    }
    tellUnsent();
    return true;
}

std::vector<std::string> RizerodStore::GetManagedBlockedRizerods() const
{
    const bool all = HasRight("APPLICATION_OBJ_BAN_BUDDY");
    std::vector<std::string> ids;
    for (const auto& [id, rizerod] : m_rizerods) {
        if (id == m_myId || IsTemporary(id) || GetRizerodProperty(id, "state") != "banned")
            continue;
        if (all || IsPrivateRizerod(id))
            ids.push_back(id);
    }
    std::stable_sort(ids.begin(), ids.end(), [this](const std::string& a, const std::string& b) {
        return GetDisplayName(a) < GetDisplayName(b);
    });
    return ids;
}

std::string RizerodStore::FindRizerodForBanName(const std::string& name) const
{
    if (name.empty())
        return {};
    for (const char* property : {"name", "nick"}) {
        for (const auto& [id, rizerod] : m_rizerods) {
            if (id != m_myId && !IsTemporary(id) && GetRizerodProperty(id, property) == name)
                return id;
        }
    }
    return FindRizerodByProperty("ZENTRAVO", name, false);
}

void RizerodStore::ShowBanList(void* parent)
{
    const std::vector<std::string> listed = GetManagedBlockedRizerods();
    std::vector<std::string> names;
    for (const std::string& id : listed)
        names.push_back(GetDisplayName(id));
    const BanListWindow& window = GetBanListWindow();
    if (!window) {
        std::string text = LoadResString(kBlockedContactsTextId) + ":";
        for (const std::string& name : names)
            text += "\n" + name;
        ShowMessageBox(text, MB_OK, parent, kManageBlockedHeadingId);
        return;
    }
    if (!window(parent, names))
        return;
    // The contacts the kept and added names stand for. An added name that stands for no
    // contact, or for one the operator may not block (a shared contact without the right to
    // block those, as everywhere else), blocks nobody: the window showed it as blocked, so
    // the operator is told.
    const bool mayBlockShared = HasRight("APPLICATION_OBJ_BAN_BUDDY");
    std::set<std::string> keep;
    std::vector<std::string> notBlocked;
    for (const std::string& name : names) {
        std::string id;
        for (const std::string& candidate : listed) {
            if (GetDisplayName(candidate) == name && !keep.contains(candidate)) {
                id = candidate;
                break;
            }
        }
        if (id.empty() && !name.empty()) {
            id = FindRizerodForBanName(name);
            if (!id.empty() && !mayBlockShared && !IsPrivateRizerod(id) &&
                GetRizerodProperty(id, "state") != "banned")
                id.clear();
            if (id.empty()) {
                if (std::find(notBlocked.begin(), notBlocked.end(), name) == notBlocked.end())
                    notBlocked.push_back(name);
                continue;
            }
        }
        if (!id.empty())
            keep.insert(id);
    }
    // Only the changes go out, so a link lost half-way leaves no one unblocked by mistake.
    // The window has closed as if every change was made: those that could not go out are
    // counted and told.
    std::size_t unsent = 0;
    std::vector<std::string> unblocked;
    for (const std::string& id : listed) {
        if (keep.contains(id))
            continue;
        if (SetRizerodPropertyByName(id, "state", "normal"))
            unblocked.push_back(id);
        else
            ++unsent;
    }
    for (const std::string& id : keep) {
        if (GetRizerodProperty(id, "state") != "banned" &&
            !SetRizerodPropertyByName(id, "state", "banned"))
            ++unsent;
    }
    for (const std::string& id : unblocked) {
        if (GetRizerodProperty(id, "delete_unbanned") == "1" && IsPrivateRizerod(id))
            DeleteRizerod(id);
    }
    RefreshLists();
    if (unsent > 0)
        ShowMessageBox(FormatResString(kBlockedListNotChangedTextId, std::to_string(unsent)), MB_OK,
                       parent, kManageBlockedHeadingId, true);
    if (!notBlocked.empty()) {
        std::string shown;
        for (std::size_t i = 0; i < notBlocked.size() && i < kMostNamesShown; ++i)
            shown += (i == 0 ? "" : ", ") + IsolateText(notBlocked[i]);
        if (notBlocked.size() > kMostNamesShown)
            shown += ", \u2026";
        ShowMessageBox(FormatResString(kNamesNotBlockedTextId, shown), MB_OK, parent,
                       kManageBlockedHeadingId, true);
    }
}

void RizerodStore::ManageBlockedRizerods(void* owner)
{
    ShowBanList(owner);
}

void RizerodStore::CreateMetaRizerod(void* parent, const std::string& id)
{
    if (id.empty() || !CanEditRizerod(id))
        return;
    const MetaRizerodWindow& window = GetMetaRizerodWindow();
    std::vector<std::string> chosen;
    if (!window || !window(parent, id, chosen))
        return;
    // The entries go on the server: the operator says yes to exactly these first.
    std::vector<std::string> merged;
    std::string names;
    for (const std::string& entry : chosen) {
        if (entry == id || !FindRizerod(entry) || IsAccountOperator(entry) ||
            std::find(merged.begin(), merged.end(), entry) != merged.end())
            continue;
        merged.push_back(entry);
        names += (names.empty() ? "\"" : ", \"") + GetDisplayName(entry) + "\"";
    }
    if (merged.empty())
        return;
    if (!AskYes(
            FormatResString2(kMergeQuestionId, IsolateText(GetDisplayName(id)), IsolateText(names)),
            parent, kInformationHeadingId))
        return;
    // The person may have gone (or taken its server id) while the dialogs were open.
    if (!FindRizerod(id))
        return;
    // The entries kept, named as in the question: the operator said yes to their merge.
    std::string unmerged;
    for (const std::string& entry : merged) {
        const Rizerod* source = FindRizerod(entry);
        if (!source)
            continue;
        const Props values = source->GetProperties();
        // The person takes the values first: an entry whose values did not reach the
        // person is kept rather than lost.
        bool complete = true;
        for (const auto& [key, value] : values) {
            if (value.empty() || !FindRizerod(id)->GetProperty(key).empty())
                continue;
            if (!SetRizerodProperty(key, id, value))
                complete = false;
        }
        if (!complete || !DeleteRizerod(entry))
            unmerged += (unmerged.empty() ? "\"" : ", \"") + GetDisplayName(entry) + "\"";
    }
    RefreshLists();
    UpdateOnlineCountCaption();
    if (!unmerged.empty())
        ShowMessageBox(FormatResString(kNotMergedTextId, IsolateText(unmerged)), MB_OK, parent,
                       kInformationHeadingId, true);
}

std::string RizerodStore::FindAdministratorToChat() const
{
    std::vector<std::string> admins;
    ListRizerodsByValue("administrator", admins, "acl");
    for (const std::string& id : admins) {
        if (!IsOffline(id))
            return id;
    }
    return admins.empty() ? std::string() : admins.back();
}

bool RizerodStore::ChatWithAdministrator()
{
    const std::string id = FindAdministratorToChat();
    return !id.empty() && ChatManager::Instance().OpenRizerodChat(id, "ZENTRAVO", true) != nullptr;
}

void RizerodStore::OnOperatorAdded(bool success, const std::string& login)
{
    if (login.empty())
        return;
    ProcManager& procedures = ProcManager::GetInstance();
    const AccountWindows& windows = GetAccountWindows();
    if (windows.takeBulkAnswer && windows.takeBulkAnswer(login, success)) {
        procedures.RemovePendingProps(login);
        return;
    }
    // The wizard has ended by now: the answer goes over the window it was opened from.
    void* const parent = windows.answerParent ? windows.answerParent(login) : nullptr;
    if (success) {
        // The new colleague is listed before the operator reads the news.
        procedures.RemovePendingProps(login);
        RefreshLists();
        if (windows.accountCreated)
            windows.accountCreated(login);
        ShowMessageBox(FormatResString(kAccountCreatedTextId, IsolateText(login)), MB_OK, parent,
                       kInformationHeadingId);
        return;
    }
    ShowMessageBoxById(kAccountFailedTextId, MB_OK, parent, kInformationHeadingId);
    if (!windows.showAccountWizard) {
        procedures.RemovePendingProps(login);
        return;
    }
    // The wizard opened again takes the kept details into its fields. What it may send anew
    // under the login keeps details of its own until that answer: dropped here, the new
    // account would get the login alone, and the login could be sent a third time.
    windows.showAccountWizard(login, parent);
}

bool RizerodStore::SendMessageToRizerod(const std::string& text, const std::string& id, bool flag,
                                        bool* refused)
{
    if (text.empty()) {
        Log("Failed to send empty message.");
        return false;
    }
    std::string network = "ZENTRAVO";
    std::string address = GetRizerodProperty(id, network);
    if (address.empty()) {
        for (const std::u16string& name : GetPluginManager().GetPluginNames(1)) {
            const std::string candidate = PluginTextToUtf8(name.c_str());
            if (std::string value = GetRizerodProperty(id, candidate); !value.empty()) {
                network = candidate;
                address = std::move(value);
                break;
            }
        }
    }
    if (address.empty()) {
        Log("Failed to send message to #%s (%s).", id.c_str(), "ZENTRAVO");
        return false;
    }
    ProtocolPlugin* plugin = FindProtocolPlugin(platform::Utf8ToUtf16(network));
    bool sent = false;
    if (auto* server = dynamic_cast<ZentravoPlugin*>(plugin))
        sent = server->SendMessage(address, text, {}, flag);
    else if (plugin)
        sent = plugin->SendMessage(platform::Utf8ToUtf16(address).c_str(),
                                   platform::Utf8ToUtf16(text).c_str());
    if (!sent) {
        Log("Failed to send message.");
        if (refused)
            *refused = true;
        else
            ShowMessageBoxById(kSendFailedTextId, MB_OK, nullptr, kInformationHeadingId);
    }
    return sent;
}

void RizerodStore::BroadcastToRizerods(void* parent, const std::vector<std::string>& ids)
{
    if (!HasRight("APPLICATION_OBJ_BROADCAST_MESSAGE")) {
        ShowMessageBoxById(kNoPermissionTextId, MB_OK, parent);
        return;
    }
    const BroadcastWindow& window = GetBroadcastWindow();
    BroadcastChoice choice;
    choice.recipients = ids;
    if (!window || !window(parent, choice))
        return;
    // A refused send is logged for each recipient, but a whole account's broadcast must not
    // stack one box per colleague.
    bool refused = false;
    bool sent = false;
    // The chosen colleagues it did not reach (offline with "online only", no address, or
    // refused), each once, in the order chosen.
    std::vector<std::string> missed;
    for (const std::string& id : choice.recipients) {
        if (id == m_myId)
            continue;
        const bool reached = !(choice.onlineOnly && IsOffline(id)) &&
                             SendMessageToRizerod(choice.text, id, choice.flag, &refused);
        sent = reached || sent;
        if (!reached && std::find(missed.begin(), missed.end(), id) == missed.end())
            missed.push_back(id);
    }
    // The window closed as if sent: a message that went to nobody must not pass unnoticed.
    if (!sent) {
        ShowMessageBoxById(refused ? kSendFailedTextId : kNobodyReachedTextId, MB_OK, parent,
                           kInformationHeadingId);
        return;
    }
    if (missed.empty())
        return;
    // Nor may one that reached only some pass for sent to all: the box names the others (a
    // whole account's list is cut short, the box must stay readable).
    constexpr std::size_t kMaxNamesShown = 20;
    std::string names;
    for (std::size_t i = 0; i < missed.size() && i < kMaxNamesShown; ++i) {
        const std::string name = GetDisplayName(missed[i]);
        names += (i == 0 ? "" : ", ") + IsolateText(name.empty() ? missed[i] : name);
    }
    if (missed.size() > kMaxNamesShown)
        names += ", \u2026";
    ShowMessageBox(FormatResString2(kSomeNotReachedTextId, std::to_string(missed.size()), names),
                   MB_OK, parent, kInformationHeadingId, true);
}

} // namespace vexlo
