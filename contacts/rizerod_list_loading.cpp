// The contact store's part of the sign-in: the own contact, the own role, the shared and
// private contact lists, then the presence requests that end in the session being ready.

#include "contacts/rizerod_list_loading.h"

#include "administration/rights_manager.h"
#include "calendar/calendar_event_store.h"
#include "contacts/own_profile_notice.h"
#include "contacts/rizerod_store.h"
#include "core/chat_database.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/program_log.h"
#include "core/protocol_services.h"
#include "core/rights.h"
#include "core/session_frame.h"
#include "core/settings/notification_settings.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "telephony/phone_manager.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace vexlo {

namespace {

// "The account's profile has no entry for %1, so the sign-in cannot finish. ..."
constexpr std::uint32_t kLoginNotInProfileTextId = 61582;

OwnRoleLoader& RoleLoader()
{
    static OwnRoleLoader loader;
    return loader;
}

// The downloads of the shared or private list whose answer has not come yet, and the values
// (contact id, key) the operator changed on the server while one of them was on its way.
// Downloads and changes are numbered in the order they went out: the server answers in
// that order, so a download holds the value from before a change numbered after it, and
// the changed value itself (or a colleague's later one) when the change came first.
std::uint64_t g_lastOrder = 0;
std::multiset<std::uint64_t>& DownloadsOnTheirWay()
{
    static std::multiset<std::uint64_t> asked;
    return asked;
}
std::map<std::pair<std::string, std::string>, std::uint64_t>& ChangedMeanwhile()
{
    static std::map<std::pair<std::string, std::string>, std::uint64_t> changed;
    return changed;
}
// The contacts the operator moved between the shared and the private list meanwhile, by
// id: a download asked before the move lists them in the list they have left.
std::map<std::string, std::uint64_t>& OwnersChangedMeanwhile()
{
    static std::map<std::string, std::uint64_t> moved;
    return moved;
}

// Whether the change noted in changes under name came after a download asked at askedAt.
template <typename Changes, typename Name>
bool ChangedAfter(const Changes& changes, const Name& name, std::uint64_t askedAt)
{
    const auto change = changes.find(name);
    return change != changes.end() && change->second > askedAt;
}

// The sink of a list download counts as on its way for as long as it lives: the manager
// deletes it after its answer or failure, or at once when the call could not go out.
class ListDownloadSink : public IDataSink
{
public:
    // A download that goes on from another one (the private list after the shared one)
    // takes its place in the order: the changes made meanwhile stay the operator's.
    explicit ListDownloadSink(std::uint64_t askedAt = 0)
        : m_askedAt(askedAt != 0 ? askedAt : ++g_lastOrder)
    {
        DownloadsOnTheirWay().insert(m_askedAt);
    }
    ~ListDownloadSink() override
    {
        auto& asked = DownloadsOnTheirWay();
        asked.erase(asked.find(m_askedAt));
        // A change made before every download still on its way is in all of their answers.
        auto& changed = ChangedMeanwhile();
        auto& moved = OwnersChangedMeanwhile();
        if (asked.empty()) {
            changed.clear();
            moved.clear();
            return;
        }
        const std::uint64_t oldest = *asked.begin();
        std::erase_if(changed, [oldest](const auto& entry) { return entry.second < oldest; });
        std::erase_if(moved, [oldest](const auto& entry) { return entry.second < oldest; });
    }
    ListDownloadSink(const ListDownloadSink&) = delete;
    ListDownloadSink& operator=(const ListDownloadSink&) = delete;

protected:
    std::uint64_t AskedAt() const { return m_askedAt; }

private:
    std::uint64_t m_askedAt;
};

// Applies every row (contact id, key, value) of a contact download asked at askedAt. A
// value the operator changed after that stays as the operator set it, and so does the list
// a contact was moved to; the row still lists the contact.
void ApplyRows(const Dataset& dataset, bool shared, std::uint64_t askedAt)
{
    RizerodStore& store = GetRizerodStore();
    const auto& changed = ChangedMeanwhile();
    const auto& moved = OwnersChangedMeanwhile();
    for (int row = 0; row < dataset.rows; ++row) {
        const std::string& id = dataset.GetCell(row, 0);
        const std::string& key = dataset.GetCell(row, 1);
        std::string value = dataset.GetCell(row, 2);
        const Rizerod* rizerod = store.FindRizerod(id);
        bool listedShared = shared;
        if (rizerod && ChangedAfter(changed, std::pair(id, key), askedAt)) {
            value = rizerod->GetProperty(key);
            if (value.empty())
                value = "$";
        }
        if (rizerod && ChangedAfter(moved, id, askedAt))
            listedShared = rizerod->IsShared();
        store.ApplyPropertyRow(id, key, value, listedShared, false);
    }
}

// After the last list of a download asked at askedAt: a contact moved to the other list
// since may be in neither answer, and is still the operator's contact.
void KeepMovedRizerods(std::uint64_t askedAt)
{
    RizerodStore& store = GetRizerodStore();
    for (const auto& [id, movedAt] : OwnersChangedMeanwhile()) {
        if (movedAt <= askedAt)
            continue;
        if (Rizerod* rizerod = store.FindRizerod(id))
            rizerod->SetSeen(true);
    }
}

// "getMyProfile".
class ProfileHandler final : public IDataSink
{
public:
    void OnResult(const std::string&, Dataset& dataset) override
    {
        ApplyRows(dataset, true, m_askedAt);
        Log("User profile downloaded.");
        RizerodStore& store = GetRizerodStore();
        store.ApplyOwnProfile();
        // A profile that lists others but not this login (a domain principal, say) leaves
        // the session without its own contact (roles, folders, presence): it ends and says
        // why rather than waiting for ever behind the login dialog.
        if (dataset.rows > 0 && store.GetMyId().empty()) {
            const std::string login = GetCurrentOperatorId();
            LogColor(kLogRed, "User %s is not in the account's profile.", login.c_str());
            DisconnectServer();
            // A domain principal comes from outside: set apart, on the sentence's line.
            ShowMessageBox(
                FormatResString(kLoginNotInProfileTextId, IsolateText(TextOnOneLine(login))), MB_OK,
                nullptr, kInformationHeadingId, true);
        }
    }

private:
    // Changes noted after this point are not in the answer.
    std::uint64_t m_askedAt = g_lastOrder;
};

// "getPrivateRizerodList".
class PrivRizerodsHandler final : public ListDownloadSink
{
public:
    explicit PrivRizerodsHandler(std::uint64_t askedAt) : ListDownloadSink(askedAt) {}

    void OnResult(const std::string&, Dataset& dataset) override
    {
        ApplyRows(dataset, false, AskedAt());
        KeepMovedRizerods(AskedAt());
        Log("Private contacts list downloaded.");
        GetRizerodStore().RequestStatuses();
    }
};

// "getRizerodList".
class PublicRizerodsHandler final : public ListDownloadSink
{
public:
    void OnResult(const std::string&, Dataset& dataset) override
    {
        ApplyRows(dataset, true, AskedAt());
        RizerodStore& store = GetRizerodStore();
        store.RequestSupportNotify();
        Log("Public contacts list downloaded.");
        // Asked while this one still lives, so that the changes made meanwhile stay noted.
        ProcManager::GetInstance().ExecProc(nullptr, "getPrivateRizerodList",
                                            new PrivRizerodsHandler(AskedAt()));
    }
};

} // namespace

void SetOwnRoleLoader(OwnRoleLoader loader)
{
    RoleLoader() = std::move(loader);
}

void NoteLocalRizerodChange(const std::string& id, const std::string& key)
{
    if (!DownloadsOnTheirWay().empty() && !id.empty() && !key.empty())
        ChangedMeanwhile()[{id, key}] = ++g_lastOrder;
}

void NoteLocalOwnerChange(const std::string& id)
{
    if (!DownloadsOnTheirWay().empty() && !id.empty())
        OwnersChangedMeanwhile()[id] = ++g_lastOrder;
}

void RizerodStore::RequestMyProfile()
{
    ProcManager::GetInstance().ExecProc(nullptr, "getMyProfile", new ProfileHandler);
}

void RizerodStore::ApplyOwnProfile()
{
    const std::string login = GetCurrentOperatorId();
    m_myId = FindRizerodByProperty("ZENTRAVO", login, false);
    if (m_myId.empty())
        return;
    Log("User %s id: %s.", login.c_str(), m_myId.c_str());
    // The chat database belongs to this account and login: open it there, then take the
    // notification settings stored in it. A failed open leaves every archive write failing;
    // the chat windows tell the operator at the first private line.
    if (!ReopenChatsDatabase())
        LogColor(kLogRed, "The chat database could not be opened: %s",
                 GetChatsDatabase().LastErrorMessage().c_str());
    SyncNotificationSettings();
    SessionContext& session = GetSessionContext();
    session.SetCommunicatorMode(GetMyProperty("account_type") == "communicator");
    session.StartAvatarDownload(m_myId, GetAvatarCachePath(m_myId));
    if (SessionFrame* frame = GetSessionFrame())
        frame->UpdateStatusUI(session.status);
    NotifyOwnProfileApplied();
    std::string role = GetMyProperty("acl");
    if (role.empty())
        role = "normal";
    GetRightsManager().ClearRights();
    if (const OwnRoleLoader& loader = RoleLoader())
        loader(role);
    else
        ReloadRizerodList();
}

void RizerodStore::ReloadRizerodList()
{
    // The internal SIP account is renewed first, so it registers while the list loads.
    if (HasRight("APPLICATION_OBJ_PHONE")) {
        GetPhoneManager().CreatePhoneDlg();
        GetPhoneManager().RequestInternalSipAccount(true, false);
    }
    RequestRizerodList();
}

void RizerodStore::RequestRizerodList()
{
    // A new download: an earlier wait for status answers no longer ends the sign-in.
    DropStatusWait();
    LoadGroupStates();
    // A new list: the calendar's events are fetched again by the pages that show them.
    GetCalendarEventStore().Clear();
    ClearSeenFlags();
    ProcManager::GetInstance().ExecProc(nullptr, "getRizerodList", new PublicRizerodsHandler);
}

bool RizerodStore::ApplyPropertyRow(const std::string& id, const std::string& key,
                                    const std::string& value, bool shared, bool notify)
{
    // "$" is the server's word for a cell without value: a row without a contact id or a key
    // names nothing to store, and taken as an id it would list a contact called "$".
    if (id.empty() || id == "$" || key.empty() || key == "$" || value.empty())
        return false;
    Rizerod* rizerod = FindRizerod(id);
    if (!rizerod) {
        InsertRizerod(id, {}, shared);
        rizerod = FindRizerod(id);
    }
    rizerod->SetSeen(true);
    const std::string stored = value == "$" ? std::string() : value;
    rizerod->SetProperty(key, stored);
    rizerod->SetShared(shared);
    if (notify && id != m_myId && !stored.empty()) {
        for (const Property& field : m_dictionary) {
            if (field.key != key)
                continue;
            if (field.type == "im") {
                if (ProtocolPlugin* plugin = FindProtocolPlugin(platform::Utf8ToUtf16(field.name)))
                    plugin->AddNotify(platform::Utf8ToUtf16(stored).c_str());
            }
            break;
        }
    }
    return true;
}

void RizerodStore::RequestSupportNotify()
{
    const std::string support = FindRizerodByProperty("type", "support", true);
    if (support.empty())
        return;
    const std::string address = GetRizerodProperty(support, "ZENTRAVO");
    if (!address.empty())
        SendServerCommand(CmdAddSupportNotify(address));
}

} // namespace vexlo
