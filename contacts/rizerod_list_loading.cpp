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

#include <string>
#include <utility>

namespace vexlo {

namespace {

OwnRoleLoader& RoleLoader()
{
    static OwnRoleLoader loader;
    return loader;
}

// Applies every row (contact id, key, value) of a contact download.
void ApplyRows(const Dataset& dataset, bool shared)
{
    RizerodStore& store = GetRizerodStore();
    for (int row = 0; row < dataset.rows; ++row)
        store.ApplyPropertyRow(dataset.GetCell(row, 0), dataset.GetCell(row, 1),
                               dataset.GetCell(row, 2), shared, false);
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
class PrivRizerodsHandler final : public IDataSink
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
class PublicRizerodsHandler final : public IDataSink
{
public:
    void OnResult(const std::string&, Dataset& dataset) override
    {
        ApplyRows(dataset, true);
        RizerodStore& store = GetRizerodStore();
        store.RequestSupportNotify();
        Log("Public contacts list downloaded.");
        ProcManager::GetInstance().ExecProc(nullptr, "getPrivateRizerodList",
                                            new PrivRizerodsHandler);
    }
};

} // namespace

void SetOwnRoleLoader(OwnRoleLoader loader)
{
    RoleLoader() = std::move(loader);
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
    if (id.empty() || key.empty() || value.empty())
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
