// The contact store's changes on the server: every change of a contact value, an owner, a
// password or the property dictionary goes out as a stored procedure whose result sink
// applies the reply and tells the account's other operators. The store changes only once
// a call went out, so a refused call leaves nothing the server never got.

#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_list_loading.h"
#include "contacts/rizerod_store.h"

#include "administration/rights_manager.h"
#include "core/message_box.h"
#include "core/password_crypto.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/protocol_services.h"
#include "core/service_registry.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/proc_manager.h"
#include "server/session_context.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace vexlo {

namespace {

// "Password changed successfully." / "Failed to change your password."
constexpr std::uint32_t kPasswordChangedTextId = 34520;
constexpr std::uint32_t kPasswordFailedTextId = 34519;
// A password needs at least this many characters.
constexpr std::size_t kShortestPassword = 5;

bool ReturnFlag(const Dataset& dataset)
{
    return dataset.returnValue != 0;
}

// The one cell of a result of exactly one row and one column; empty for any other shape.
std::string SingleCell(const Dataset& dataset)
{
    if (dataset.rows != 1 || dataset.columns != 1)
        return {};
    const std::string& cell = dataset.GetCell(0, 0);
    return cell == "$" ? std::string() : cell;
}

// The pending change of a contact is back, answered or failed: the last one announces the
// contact to the other operators, unless it failed. An owner change sent with values is
// announced as an owner change whichever reply comes last.
void EndContactChange(const std::string& id, bool answered, bool ownerChange)
{
    RizerodStore& store = GetRizerodStore();
    Rizerod* rizerod = store.FindRizerod(id);
    if (id.empty() || !rizerod)
        return;
    if (rizerod->EndPendingChange() != 0)
        return;
    ownerChange = ownerChange || rizerod->IsOwnerChangePending();
    rizerod->SetOwnerChangePending(false);
    if (!answered)
        return;
    const bool isPrivate = store.IsPrivateRizerod(id);
    if (ownerChange)
        store.AnnounceChange(id, "rizerod", isPrivate ? "delete" : "update");
    else if (!isPrivate)
        store.AnnounceChange(id, "rizerod", "update");
}

// "updatePassword" for the operator's own password. Each answer stands for the password its
// call sent: a second change may be on its way before the first is answered, and the
// profile's pending password is then already the second one's.
class PasswordHandler final : public IDataSink
{
public:
    PasswordHandler(ResourceRef<Operator> profile, std::string digest)
        : m_profile(std::move(profile)), m_digest(std::move(digest))
    {
    }
    void OnResult(const std::string&, Dataset& dataset) override { Report(ReturnFlag(dataset)); }
    // The link ended before the reply: the password did not change as far as the operator
    // can tell.
    void OnFailure(const std::string&) override { Report(false); }

private:
    void Report(bool changed)
    {
        if (m_profile) {
            if (changed) {
                m_profile->SetStoredPassword(m_digest);
                GetOperatorStore().Save(GetSessionContext().settings.GetRegistry());
            }
            // A later change still waits for its own answer.
            if (m_profile->m_pendingPassword == m_digest)
                m_profile->m_pendingPassword.clear();
        }
        Log(changed ? "Password changed successfully" : "Password change failed.");
        ShowMessageBoxById(changed ? kPasswordChangedTextId : kPasswordFailedTextId, MB_OK, nullptr,
                           kInformationHeadingId, !changed);
    }

    ResourceRef<Operator> m_profile;
    std::string m_digest;
};

// "addDictionaryEntry": the entry takes the server's key.
class AddPropHandler final : public IDataSink
{
public:
    AddPropHandler(Property entry, std::function<void(bool added)> done)
        : m_entry(std::move(entry)), m_done(std::move(done))
    {
    }

    void OnResult(const std::string&, Dataset& dataset) override
    {
        const std::string key = SingleCell(dataset);
        // A refused entry was not added: nothing to rebuild or tell.
        if (key.empty() || !ReturnFlag(dataset)) {
            Answered(false);
            return;
        }
        RizerodStore& store = GetRizerodStore();
        m_entry.key = key;
        store.SetDictionaryEntry(m_entry);
        Log("New property added.");
        for (RizerodList* list : std::vector<RizerodList*>(store.GetLists()))
            list->RebuildColumns();
        store.AnnounceChange("", "property", "new");
        Answered(true);
    }

    void OnFailure(const std::string&) override { Answered(false); }

private:
    void Answered(bool added)
    {
        if (m_done)
            std::exchange(m_done, {})(added);
    }

    Property m_entry;
    std::function<void(bool added)> m_done;
};

// "addDictionaryEntry" of a private value of the own contact: the value follows the entry.
class PrivPropHandler final : public IDataSink
{
public:
    PrivPropHandler(Property entry, std::string value)
        : m_entry(std::move(entry)), m_value(std::move(value))
    {
    }

    void OnResult(const std::string&, Dataset& dataset) override
    {
        const std::string key = SingleCell(dataset);
        if (key.empty() || !ReturnFlag(dataset))
            return;
        RizerodStore& store = GetRizerodStore();
        m_entry.key = key;
        store.SetDictionaryEntry(m_entry);
        store.AnnounceChange("", "property", "new");
        store.SetMyProperty(m_entry.name, m_value);
    }

private:
    Property m_entry;
    std::string m_value;
};

// "updateDictionaryEntry" and "deleteDictionaryEntry": the entry changed before the call.
class UpdateProp final : public IDataSink
{
public:
    explicit UpdateProp(bool deleted) : m_deleted(deleted) {}

    void OnResult(const std::string&, Dataset& dataset) override
    {
        if (!ReturnFlag(dataset))
            return;
        RizerodStore& store = GetRizerodStore();
        if (m_deleted) {
            for (RizerodList* list : std::vector<RizerodList*>(store.GetLists()))
                list->RebuildColumns();
        }
        store.AnnounceChange("", "property", m_deleted ? "delete" : "update");
    }

private:
    bool m_deleted;
};

// "setRizerodProperty".
class SetPropHandler final : public IDataSink
{
public:
    explicit SetPropHandler(std::string id) : m_id(std::move(id)) {}
    void OnResult(const std::string&, Dataset&) override { EndContactChange(m_id, true, false); }
    void OnFailure(const std::string&) override { EndContactChange(m_id, false, false); }

private:
    std::string m_id;
};

// "updateOwnerID".
class ChangeOwnerHandler final : public IDataSink
{
public:
    explicit ChangeOwnerHandler(std::string id) : m_id(std::move(id)) {}
    void OnResult(const std::string&, Dataset&) override { EndContactChange(m_id, true, true); }
    void OnFailure(const std::string&) override { EndContactChange(m_id, false, true); }

private:
    std::string m_id;
};

// "deleteRizerod": the other operators drop a shared contact.
class DelRizerodHandler final : public IDataSink
{
public:
    DelRizerodHandler(bool shared, std::string id) : m_shared(shared), m_id(std::move(id)) {}

    void OnResult(const std::string&, Dataset&) override
    {
        if (m_shared)
            GetRizerodStore().AnnounceChange(m_id, "rizerod", "delete");
    }

private:
    bool m_shared;
    std::string m_id;
};

// A picture file kept aside for a new contact; it leaves the temp folder with the last
// record holding it, however the creation ended.
class PictureCopy final
{
public:
    explicit PictureCopy(std::filesystem::path path) : m_path(std::move(path)) {}
    ~PictureCopy()
    {
        std::error_code error;
        std::filesystem::remove(m_path, error);
    }
    PictureCopy(const PictureCopy&) = delete;
    PictureCopy& operator=(const PictureCopy&) = delete;

private:
    std::filesystem::path m_path;
};

// A copy of the picture at source in the temp folder, or null (logged) when none could be
// made.
std::shared_ptr<const PictureCopy> CopyPictureAside(const std::string& source, std::string& copy)
{
    const std::string name = CreateUuidString();
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (name.empty() || error)
        return nullptr;
    const std::filesystem::path target = folder / ("vexlo-picture-" + name + ".jpg");
    if (!std::filesystem::copy_file(std::filesystem::path(source), target, error)) {
        Log("The picture %s could not be kept for the new contact (%s)", source.c_str(),
            error.message().c_str());
        std::filesystem::remove(target, error);
        return nullptr;
    }
    copy = target.string();
    return std::make_shared<const PictureCopy>(target);
}

// What travels with a new contact until the server has given it an id.
struct NewRizerodRecord
{
    std::string oldId;
    bool shared = false;
    Props values;
    std::string newPassword;
    std::string avatarPath;
    // The creation's own copy of the picture at avatarPath, when it made one: the caller's
    // file may be gone by the time the server names the contact and the upload reads it.
    std::shared_ptr<const PictureCopy> pictureCopy;
    bool lookupPublic = false;
    bool bulk = false;
    bool blocked = false;
    // Told once how the addition ended: true when the contact was created, with the id the
    // server gave it.
    RizerodStore::AdditionEnded done;
};

// Ends the addition: with the bulk flag one bulk addition is over, whatever happened; then
// whoever waits hears the outcome.
void EndAddition(const NewRizerodRecord& record, const std::string& newId = {})
{
    if (record.bulk)
        GetRizerodStore().EndBulkAddition();
    if (record.done)
        record.done(!newId.empty(), newId);
}

void CompleteAddition(const NewRizerodRecord& record, const std::string& newId)
{
    RizerodStore& store = GetRizerodStore();
    store.CompleteNewRizerod(record.oldId, record.newPassword, newId, record.values, record.shared,
                             record.avatarPath);
    if (record.blocked)
        store.RefreshRizerod(newId);
    EndAddition(record, newId);
}

// "getPublicRizerod": the server's public values fill what the operator left empty.
class NewRizerodPublicDataHandler final : public IDataSink
{
public:
    NewRizerodPublicDataHandler(NewRizerodRecord record, std::string newId)
        : m_record(std::move(record)), m_newId(std::move(newId))
    {
    }

    void OnResult(const std::string&, Dataset& dataset) override
    {
        for (int row = 0; row < dataset.rows; ++row) {
            const std::string& key = dataset.GetCell(row, 0);
            if (key.empty() || key == "$")
                continue;
            auto it = m_record.values.find(key);
            if (it == m_record.values.end() || it->second.empty() || it->second == "$") {
                const std::string& value = dataset.GetCell(row, 1);
                m_record.values[key] = value == "$" ? std::string() : value;
            }
        }
        CompleteAddition(m_record, m_newId);
    }

    // The contact exists on the server already: its public values only fill gaps. Without
    // them (the link ended, or the answer could not be read) it is completed with what the
    // operator gave; told that it failed, the operator would save it again and the server
    // would hold it twice.
    void OnFailure(const std::string&) override { CompleteAddition(m_record, m_newId); }

private:
    NewRizerodRecord m_record;
    std::string m_newId;
};

// "addRizerod" (and its ban form, blocked set).
class NewRizerodHandler final : public IDataSink
{
public:
    explicit NewRizerodHandler(NewRizerodRecord record) : m_record(std::move(record)) {}

    void OnResult(const std::string&, Dataset& dataset) override
    {
        const std::string newId = SingleCell(dataset);
        if (newId.empty()) {
            EndAddition(m_record);
            return;
        }
        const std::string ownNetworkId = GetPropByFieldName("ZENTRAVO", m_record.values);
        if (m_record.lookupPublic && !ownNetworkId.empty() && !m_record.blocked) {
            auto* next = new NewRizerodPublicDataHandler(m_record, newId);
            if (!ProcManager::GetInstance().ExecProc(nullptr, "getPublicRizerod", next,
                                                     ownNetworkId))
                CompleteAddition(m_record, newId);
            return;
        }
        CompleteAddition(m_record, newId);
    }

    void OnFailure(const std::string&) override { EndAddition(m_record); }

    const NewRizerodRecord& GetRecord() const { return m_record; }

private:
    NewRizerodRecord m_record;
};

bool IsNetworkWatchedType(const Property& entry)
{
    return entry.type == "im";
}

} // namespace

// --- the dictionary ---------------------------------------------------------------------------

void RizerodStore::SetDictionaryEntry(Property entry)
{
    if (entry.key.empty())
        return;
    for (Property& existing : m_dictionary) {
        if (existing.key == entry.key) {
            existing = std::move(entry);
            return;
        }
    }
    m_dictionary.push_back(std::move(entry));
}

bool RizerodStore::AddDictionaryEntry(const std::string& name, const std::string& type,
                                      const std::string& attribute,
                                      std::function<void(bool added)> done)
{
    if (name.empty() || type.empty() || attribute.empty() || FindPropertyByName(nullptr, name))
        return false;
    Property entry;
    entry.name = name;
    entry.type = type;
    entry.attribute = attribute == "$" ? std::string() : attribute;
    if (name.starts_with("proxyim_")) {
        const std::size_t cut = name.find('_', 8);
        if (cut != std::string::npos)
            entry.label = name.substr(cut + 1);
    }
    return ProcManager::GetInstance().ExecProc(
        nullptr, "addDictionaryEntry", new AddPropHandler(std::move(entry), std::move(done)), name,
        type, attribute);
}

bool RizerodStore::UpdateDictionaryEntry(const std::string& key, const std::string& name,
                                         const std::string& type, const std::string& attribute)
{
    if (key.empty() || name.empty() || type.empty() || attribute.empty())
        return false;
    auto entry = std::find_if(m_dictionary.begin(), m_dictionary.end(),
                              [&](const Property& field) { return field.key == key; });
    if (entry == m_dictionary.end())
        return false;
    // Another entry holding the name would make two of one name; the entry itself may keep
    // its name while its type or attribute changes.
    for (const Property& field : m_dictionary) {
        if (field.key != key && field.name == name)
            return false;
    }
    if (!ProcManager::GetInstance().ExecProc(nullptr, "updateDictionaryEntry",
                                             new UpdateProp(false), key, name, type, attribute))
        return false;
    entry->name = name;
    entry->type = type;
    entry->attribute = attribute == "$" ? std::string() : attribute;
    return true;
}

bool RizerodStore::DeleteDictionaryEntry(const std::string& key)
{
    if (key.empty())
        return false;
    auto entry = std::find_if(m_dictionary.begin(), m_dictionary.end(),
                              [&](const Property& field) { return field.key == key; });
    if (entry == m_dictionary.end())
        return false;
    if (!ProcManager::GetInstance().ExecProc(nullptr, "deleteDictionaryEntry", new UpdateProp(true),
                                             key))
        return false;
    m_dictionary.erase(std::find_if(m_dictionary.begin(), m_dictionary.end(),
                                    [&](const Property& field) { return field.key == key; }));
    return true;
}

// --- values -------------------------------------------------------------------------------------

bool RizerodStore::SetRizerodProperty(const std::string& key, const std::string& id,
                                      const std::string& value)
{
    Rizerod* rizerod = FindRizerod(id);
    if (key.empty() || value.empty() || !rizerod)
        return false;
    const std::string stored = value == "$" ? std::string() : value;
    if (rizerod->GetProperty(key) == stored)
        return false;
    const Property entry = GetProperty(key);
    const bool counted = entry.type != "private" && entry.type != "shared";
    IDataSink* sink = counted ? new SetPropHandler(id) : nullptr;
    if (!ProcManager::GetInstance().ExecProc(nullptr, "setRizerodProperty", sink, id, key, value))
        return false;
    rizerod->SetProperty(key, stored);
    NoteLocalRizerodChange(id, key);
    if (counted)
        rizerod->AddPendingChange();
    if (!stored.empty() && IsNetworkWatchedType(entry)) {
        if (ProtocolPlugin* plugin = FindProtocolPlugin(platform::Utf8ToUtf16(entry.name)))
            plugin->AddNotify(platform::Utf8ToUtf16(stored).c_str());
    }
    return true;
}

int RizerodStore::SetMyProperty(std::string_view name, const std::string& value)
{
    Rizerod* own = FindRizerod(m_myId);
    if (name.empty() || !own)
        return 0;
    Property field;
    const bool known = FindPropertyByName(&field, name);
    if (GetSessionContext().sessionReady) {
        if (known)
            return SetRizerodProperty(field.key, m_myId, value.empty() ? "$" : value) ? 1 : 0;
        Property entry;
        entry.name = std::string(name);
        entry.type = "private";
        return ProcManager::GetInstance().ExecProc(nullptr, "addDictionaryEntry",
                                                   new PrivPropHandler(entry, value), name,
                                                   "private", "$")
                   ? 1
                   : 0;
    }
    std::string key = field.key;
    if (!known) {
        // A per-operator value the sign-in restores before the dictionary names it: it gets
        // a private entry of its own, so it is kept under a dictionary key like every other.
        AddDictionaryRow(std::string(name), std::string(name), "private", "$");
        key = std::string(name);
    }
    own->SetProperty(key, value == "$" ? std::string() : value);
    return 1;
}

bool RizerodStore::SetRizerodPropertyByName(const std::string& id, std::string_view name,
                                            const std::string& value)
{
    Property field;
    if (id.empty() || value.empty() || !FindPropertyByName(&field, name))
        return false;
    return SetRizerodProperty(field.key, id, value);
}

bool RizerodStore::SetRizerodsProperty(std::string_view name, const std::vector<std::string>& ids,
                                       const std::string& value, bool privateOnly)
{
    Property field;
    if (ids.empty() || !FindPropertyByName(&field, name))
        return false;
    // An empty value clears the property; the server takes "$" for it.
    const std::string sent = value.empty() ? "$" : value;
    bool any = false;
    for (const std::string& id : ids) {
        if (id.empty() || (privateOnly && !IsPrivateRizerod(id)))
            continue;
        any = SetRizerodProperty(field.key, id, sent) || any;
    }
    return any;
}

// --- contacts ----------------------------------------------------------------------------------

bool RizerodStore::AddRizerod(bool shared, IDataSink* sink)
{
    const std::string owner = shared ? std::string() : GetCurrentOperatorId();
    return ProcManager::GetInstance().ExecProc(nullptr, "addRizerod", sink, owner);
}

bool RizerodStore::AddRizerodWithProps(const std::string& newPassword, const std::string& oldId,
                                       const Props& values, bool shared,
                                       const std::string& avatarPath, bool lookupPublic, bool bulk,
                                       std::function<void(bool created)> done)
{
    AdditionEnded ended;
    if (done)
        ended = [done = std::move(done)](bool created, const std::string&) { done(created); };
    return StartAddition(newPassword, oldId, values, shared, avatarPath, lookupPublic, bulk,
                         std::move(ended));
}

bool RizerodStore::StartAddition(const std::string& newPassword, const std::string& oldId,
                                 const Props& values, bool shared, const std::string& avatarPath,
                                 bool lookupPublic, bool bulk, AdditionEnded done)
{
    NewRizerodRecord record;
    record.done = std::move(done);
    record.oldId = oldId;
    record.shared = shared;
    MergeProps(values, record.values);
    record.bulk = bulk;
    record.newPassword = newPassword;
    record.avatarPath = avatarPath;
    if (!avatarPath.empty())
        record.pictureCopy = CopyPictureAside(avatarPath, record.avatarPath);
    record.lookupPublic = lookupPublic && !GetPropByFieldName("ZENTRAVO", values).empty();
    if (AddRizerod(shared, new NewRizerodHandler(record)))
        return true;
    EndAddition(record);
    return false;
}

bool RizerodStore::AddBlockedRizerod(const Props& values, const std::string& oldId)
{
    NewRizerodRecord record;
    record.oldId = oldId;
    MergeProps(values, record.values);
    record.blocked = true;
    return AddRizerod(false, new NewRizerodHandler(record));
}

void RizerodStore::CompleteNewRizerod(const std::string& oldId, const std::string& newPassword,
                                      const std::string& newId, const Props& values, bool shared,
                                      const std::string& avatarPath)
{
    if (newId.empty())
        return;
    InsertRizerod(newId, {}, shared);
    for (const auto& [key, value] : values) {
        if (!key.empty() && !value.empty())
            SetRizerodProperty(key, newId, value);
    }
    if (!newPassword.empty())
        ProcManager::GetInstance().ExecProc(nullptr, "updatePassword", nullptr, newId,
                                            GetMd5String(newPassword));
    if (!avatarPath.empty()) {
        if (const AvatarUploader& upload = GetAvatarUploader())
            upload(newId, avatarPath);
    }
    if (!oldId.empty() && oldId != newId) {
        MoveRizerodId(oldId, newId);
        if (HasRizerod(oldId))
            m_rizerods.erase(m_rizerods.find(oldId));
    }
    // Within a bulk addition the end of the last one refills the lists once.
    if (m_pendingAdds > 0)
        return;
    RefreshLists();
    UpdateOnlineCountCaption();
}

bool RizerodStore::IsNewRizerod(const Rizerod& edited) const
{
    const std::string typeKey = KeyOf("type");
    return !FindRizerod(edited.GetId()) ||
           (!typeKey.empty() && edited.GetProperty(typeKey) == "temporary");
}

bool RizerodStore::SaveRizerod(const Rizerod& edited, bool lookupPublic, const Props* loaded,
                               AdditionEnded created)
{
    const std::string& id = edited.GetId();
    if (IsNewRizerod(edited)) {
        const std::string typeKey = KeyOf("type");
        Props values = edited.GetProperties();
        if (!typeKey.empty() && values[typeKey] == "temporary")
            values[typeKey] = "normal";
        return StartAddition(edited.GetNewPassword(), id, values, edited.IsShared(),
                             edited.GetAvatarPath(), lookupPublic, false, std::move(created));
    }
    Rizerod* stored = FindRizerod(id);
    bool sent = true;
    ProcManager& procedures = ProcManager::GetInstance();
    if (edited.IsShared() != stored->IsShared()) {
        const std::string owner = edited.IsShared() ? std::string() : GetCurrentOperatorId();
        if (procedures.ExecProc(nullptr, "updateOwnerID", new ChangeOwnerHandler(id), id, owner)) {
            stored->SetShared(edited.IsShared());
            NoteLocalOwnerChange(id);
            stored->AddPendingChange();
            stored->SetOwnerChangePending(true);
        } else {
            sent = false;
        }
    }
    if (!edited.GetNewPassword().empty())
        sent = procedures.ExecProc(nullptr, "updatePassword", nullptr, id,
                                   GetMd5String(edited.GetNewPassword())) &&
               sent;
    if (!edited.GetAvatarPath().empty()) {
        // A picture that could not be kept or sent is no saved picture: the window keeps it.
        if (const AvatarUploader& upload = GetAvatarUploader())
            sent = upload(id, edited.GetAvatarPath()) && sent;
        RefreshAvatar(id);
    }
    for (const auto& [key, value] : edited.GetProperties()) {
        if (loaded) {
            const auto before = loaded->find(key);
            if (value == (before == loaded->end() ? std::string() : before->second))
                continue;
        }
        if (stored->GetProperty(key) != value)
            sent = SetRizerodProperty(key, id, value.empty() ? "$" : value) && sent;
    }
    if (id == m_myId)
        FireEvent(FindEventByName("PreferencesChanged"), 0, 0);
    for (RizerodList* list : std::vector<RizerodList*>(m_lists))
        list->SaveSelection();
    RefreshLists();
    return sent;
}

bool RizerodStore::DeleteRizerod(const std::string& id)
{
    Rizerod* rizerod = FindRizerod(id);
    if (!rizerod)
        return false;
    if (!ProcManager::GetInstance().ExecProc(nullptr, "deleteRizerod",
                                             new DelRizerodHandler(rizerod->IsShared(), id), id))
        return false;
    const std::string typeKey = KeyOf("type");
    const std::string storedType = typeKey.empty() ? std::string("type") : typeKey;
    rizerod->SetProperty(storedType, "temporary");
    // A download on its way still lists the contact: it stays deleted here.
    NoteLocalRizerodChange(id, storedType);
    for (const Property& field : m_dictionary) {
        const std::string value = rizerod->GetProperty(field.key);
        if (!IsNetworkWatchedType(field) || value.empty())
            continue;
        if (ProtocolPlugin* plugin = FindProtocolPlugin(platform::Utf8ToUtf16(field.name)))
            plugin->RemoveNotify(platform::Utf8ToUtf16(value).c_str());
    }
    return true;
}

bool RizerodStore::ChangePassword(const std::string& newPassword)
{
    if (m_myId.empty() || platform::Utf8ToUtf16(newPassword).size() < kShortestPassword)
        return false;
    Operator* profile = GetOperatorStore().GetCurrent();
    const std::string digest = GetMd5String(newPassword);
    if (!ProcManager::GetInstance().ExecProc(
            nullptr, "updatePassword", new PasswordHandler(ResourceRef<Operator>(profile), digest),
            m_myId, digest))
        return false;
    if (profile)
        profile->m_pendingPassword = digest;
    return true;
}

// --- rights and announcements -------------------------------------------------------------------

bool RizerodStore::IsPrivateRizerod(std::string_view id) const
{
    const Rizerod* rizerod = FindRizerod(id);
    return rizerod && !rizerod->IsShared();
}

bool RizerodStore::CanEditRizerods() const
{
    const RightsManager& rights = GetRightsManager();
    return GetSessionContext().sessionReady &&
           (rights.HasRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS") ||
            rights.HasRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS"));
}

bool RizerodStore::CanEditRizerod(std::string_view id) const
{
    if (!GetSessionContext().sessionReady)
        return false;
    const Rizerod* rizerod = FindRizerod(id);
    return GetRightsManager().HasRight(rizerod && rizerod->IsShared()
                                           ? "APPLICATION_OBJ_EDIT_SHARED_RIZERODS"
                                           : "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS");
}

void RizerodStore::AnnounceChange(std::string_view objectId, std::string_view kind,
                                  std::string_view action) const
{
    SendServerCommand(CmdObjectNotify(m_myId, objectId, kind, action, ""));
}

void RizerodStore::EndBulkAddition()
{
    if (m_pendingAdds <= 0)
        return;
    if (--m_pendingAdds == 0) {
        RefreshLists();
        UpdateOnlineCountCaption();
    }
}

} // namespace vexlo
