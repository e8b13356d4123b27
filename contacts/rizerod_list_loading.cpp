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
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "telephony/phone_manager.h"

#include <set>
#include <string>
#include <utility>

namespace vexlo {

namespace {

OwnRoleLoader& RoleLoader()
{
    static OwnRoleLoader loader;
    return loader;
}

// Downloads of the shared or private list asked for whose answer has not come yet, and the
// values (contact id, key) the operator changed on the server since the first of them went
// out. The server answers in the order it was asked, so such a download holds the value
// from before the change.
int g_downloadsOnTheirWay = 0;
std::set<std::pair<std::string, std::string>>& ChangedMeanwhile()
{
    static std::set<std::pair<std::string, std::string>> changed;
    return changed;
}

// The sink of a list download counts as on its way for as long as it lives: the manager
// deletes it after its answer or failure, or at once when the call could not go out.
class ListDownloadSink : public IDataSink
{
public:
    ListDownloadSink() { ++g_downloadsOnTheirWay; }
    ~ListDownloadSink() override
    {
        if (--g_downloadsOnTheirWay == 0)
            ChangedMeanwhile().clear();
    }
    ListDownloadSink(const ListDownloadSink&) = delete;
    ListDownloadSink& operator=(const ListDownloadSink&) = delete;
};

// Applies every row (contact id, key, value) of a contact download. A value the operator
// changed while it was on its way stays as the operator set it; the row still lists the
// contact.
void ApplyRows(const Dataset& dataset, bool shared)
{
    RizerodStore& store = GetRizerodStore();
    const auto& changed = ChangedMeanwhile();
    for (int row = 0; row < dataset.rows; ++row) {
        const std::string& id = dataset.GetCell(row, 0);
        const std::string& key = dataset.GetCell(row, 1);
        std::string value = dataset.GetCell(row, 2);
        const Rizerod* rizerod = store.FindRizerod(id);
        if (rizerod && changed.count({id, key}) > 0) {
            value = rizerod->GetProperty(key);
            if (value.empty())
                value = "$";
        }
        store.ApplyPropertyRow(id, key, value, shared, false);
    }
}

// "getMyProfile".
class ProfileHandler final : public IDataSink
{
public:
    void OnResult(const std::string&, Dataset& dataset) override
    {
        ApplyRows(dataset, true);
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
            ShowMessageBox("The account's profile has no entry for " + login +
                               ", so the sign-in cannot finish. Sign in with the login the "
                               "account knows, or ask the account's administrator.",
                           MB_OK, nullptr, kInformationHeadingId, true);
        }
    }
};

// "getPrivateRizerodList".
class PrivRizerodsHandler final : public ListDownloadSink
{
public:
    void OnResult(const std::string&, Dataset& dataset) override
    {
        ApplyRows(dataset, false);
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
        ApplyRows(dataset, true);
        RizerodStore& store = GetRizerodStore();
        store.RequestSupportNotify();
        Log("Public contacts list downloaded.");
        // Asked while this one still lives, so that the changes made meanwhile stay noted.
        ProcManager::GetInstance().ExecProc(nullptr, "getPrivateRizerodList",
                                            new PrivRizerodsHandler);
    }
};

} // namespace

void SetOwnRoleLoader(OwnRoleLoader loader)
{
    RoleLoader() = std::move(loader);
}

void NoteLocalRizerodChange(const std::string& id, const std::string& key)
{
    if (g_downloadsOnTheirWay > 0 && !id.empty() && !key.empty())
        ChangedMeanwhile().emplace(id, key);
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
