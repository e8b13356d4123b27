#include "contacts/rizerod_store.h"

#include "administration/rights_manager.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/session_frame.h"
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "visitors/visitors_manager.h"

#include <algorithm>

namespace vexlo {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// The sink of "getRizerodDictionary": every row (key, name, type, attribute) becomes an
// entry of the dictionary.
class PropsHandler final : public IDataSink
{
public:
    explicit PropsHandler(bool continueLoading) : m_continueLoading(continueLoading) {}

    void OnResult(const std::string&, Dataset& dataset) override
    {
        RizerodStore& store = GetRizerodStore();
        for (int row = 0; row < dataset.rows; ++row)
            store.AddDictionaryRow(dataset.GetCell(row, 0), dataset.GetCell(row, 1),
                                   dataset.GetCell(row, 2), dataset.GetCell(row, 3));
        Log("Properties dictionary downloaded.");
        if (m_continueLoading)
            store.RequestMyProfile();
    }

    bool ContinuesLoading() const { return m_continueLoading; }

private:
    bool m_continueLoading;
};

} // namespace

void MergeProps(const Props& source, Props& target)
{
    for (const auto& [key, value] : source)
        target[key] = value == "$" ? std::string() : value;
}

std::string Rizerod::GetProperty(std::string_view key) const
{
    auto it = m_properties.find(key);
    return it != m_properties.end() ? it->second : std::string();
}

void Rizerod::SetProperty(const std::string& key, const std::string& value)
{
    m_properties[key] = value;
}

const Uin* Rizerod::GetUin(std::string_view network) const
{
    auto it = m_uins.find(network);
    return it != m_uins.end() ? &it->second : nullptr;
}

Rizerod* RizerodStore::FindRizerod(std::string_view id) const
{
    if (id.empty())
        return nullptr;
    auto it = m_rizerods.find(id);
    return it != m_rizerods.end() ? it->second.get() : nullptr;
}

bool RizerodStore::InsertRizerod(const std::string& id, Props properties, bool shared)
{
    if (id.empty() || m_rizerods.count(id) > 0)
        return false;
    m_rizerods.emplace(id, std::make_unique<Rizerod>(id, std::move(properties), shared));
    return true;
}

void RizerodStore::StoreNewRizerod(const std::string& id, const Props& properties, bool shared)
{
    if (id.empty())
        return;
    Props values;
    MergeProps(properties, values);
    if (Rizerod* existing = FindRizerod(id)) {
        MergeProps(values, existing->GetProperties());
        existing->SetShared(shared);
        return;
    }
    InsertRizerod(id, std::move(values), shared);
}

void RizerodStore::Clear()
{
    m_rizerods.clear();
    m_myId.clear();
}

std::string RizerodStore::KeyOf(std::string_view name) const
{
    for (const RizerodField& field : m_dictionary) {
        if (field.name == name)
            return field.key;
    }
    return std::string(name);
}

std::string RizerodStore::GetRizerodProperty(std::string_view id, std::string_view name) const
{
    const Rizerod* rizerod = FindRizerod(id);
    return rizerod ? rizerod->GetProperty(KeyOf(name)) : std::string();
}

std::string RizerodStore::GetMyProperty(std::string_view name) const
{
    return GetRizerodProperty(m_myId, name);
}

int RizerodStore::SetMyProperty(std::string_view name, const std::string& value)
{
    Rizerod* own = FindRizerod(m_myId);
    if (name.empty() || !own)
        return 0;
    own->SetProperty(KeyOf(name), value == "$" ? std::string() : value);
    return 1;
}

bool RizerodStore::GetPanelPropertyNames(std::vector<std::string>& names) const
{
    names.clear();
    for (const RizerodField& field : m_dictionary) {
        if (field.name.starts_with("panel"))
            names.push_back(field.name);
    }
    return !names.empty();
}

std::string RizerodStore::GetDisplayName(std::string_view id,
                                         std::string_view networkProperty) const
{
    const std::string_view contactId = id.empty() ? std::string_view(m_myId) : id;
    if (!FindRizerod(contactId))
        return {};
    for (std::string_view name : {std::string_view("name"), std::string_view("nick")}) {
        std::string value = GetRizerodProperty(contactId, name);
        if (!value.empty())
            return value;
    }
    return networkProperty.empty() ? std::string() : GetRizerodProperty(contactId, networkProperty);
}

std::string RizerodStore::FindRizerodByProperty(std::string_view name, std::string_view value,
                                                bool exact) const
{
    if (value.empty())
        return {};
    const std::string key = KeyOf(name);
    for (const auto& [id, rizerod] : m_rizerods) {
        const std::string own = rizerod->GetProperty(key);
        if (exact ? own == value : EqualsNoCase(own, value))
            return id;
    }
    return {};
}

void RizerodStore::MergeRizerodProps(std::string_view id, const Props& properties)
{
    if (Rizerod* rizerod = FindRizerod(id))
        MergeProps(properties, rizerod->GetProperties());
}

bool RizerodStore::SetRizerodUin(std::string_view id, const std::string& network, const Uin& uin)
{
    Rizerod* rizerod = FindRizerod(id);
    if (!rizerod)
        return false;
    rizerod->SetUin(network, uin);
    return true;
}

void RizerodStore::SetNetworkOffline(std::string_view network)
{
    for (auto& [id, rizerod] : m_rizerods) {
        auto& uins = rizerod->GetUins();
        auto it = uins.find(network);
        if (it == uins.end())
            continue;
        it->second.status = 6;
        it->second.offline = true;
    }
}

void RizerodStore::AddDictionaryRow(const std::string& key, const std::string& name,
                                    const std::string& type, const std::string& attribute)
{
    if (key.empty() || key == "$" || name.empty() || name == "$")
        return;
    RizerodField field{key, name, type.empty() || type == "$" ? "text" : type,
                       attribute == "$" ? std::string() : attribute};
    for (RizerodField& existing : m_dictionary) {
        if (existing.key == key) {
            existing = std::move(field);
            return;
        }
    }
    m_dictionary.push_back(std::move(field));
}

bool RizerodStore::FindPropertyByName(RizerodField* field, std::string_view name) const
{
    for (const RizerodField& entry : m_dictionary) {
        if (entry.name == name) {
            if (field)
                *field = entry;
            return true;
        }
    }
    return false;
}

void RizerodStore::LoadDictionary(bool continueLoading)
{
    m_dictionary.clear();
    ProcManager::GetInstance().ExecProc(nullptr, "getRizerodDictionary",
                                        new PropsHandler(continueLoading));
}

void RizerodStore::RequestStatuses()
{
    m_loadState = kLoadSubscribing;
    m_pendingNotifies = 0;
    auto* plugin = dynamic_cast<ProtocolPlugin*>(GetPluginManager().FindPlugin(u"ZENTRAVO"));
    if (plugin) {
        const std::string idKey = KeyOf("ZENTRAVO");
        const std::string typeKey = KeyOf("type");
        for (const auto& [id, rizerod] : m_rizerods) {
            if (id == m_myId)
                continue;
            const std::string address = rizerod->GetProperty(idKey);
            if (address.empty() || rizerod->GetProperty(typeKey) == "support")
                continue;
            plugin->AddNotify(platform::Utf8ToUtf16(address).c_str());
        }
    }
    if (m_pendingNotifies <= 0) {
        m_loadState = kLoadIdle;
        OnSessionReady();
    } else {
        m_loadState = kLoadWaiting;
    }
}

void RizerodStore::CountStatusAnswer()
{
    if (m_pendingNotifies <= 0)
        return;
    if (--m_pendingNotifies == 0 && m_loadState == kLoadWaiting) {
        m_loadState = kLoadIdle;
        OnSessionReady();
    }
}

void RizerodStore::OnSessionReady()
{
    Log("All notifies received.");
    if (m_myId.empty())
        return;
    SessionContext& session = GetSessionContext();
    session.sessionReady = true;
    Log("Session is ready.");
    // The telephony accounts start here once telephony exists.
    SendServerCommand(CmdGetConferences());
    SendServerCommand(CmdLoginEnd());
    SendServerCommand(CmdGetOfflineMsgs());
    if (!session.communicatorMode) {
        // The group names' sink comes with its subsystem; the request goes out in its place
        // already.
        ProcManager::GetInstance().ExecProc(nullptr, "getGroupsNames", nullptr);
        VisitorsManager::Instance().RequestVisitorList();
    }
    if (GetRightsManager().HasRight("APPLICATION_OBJ_CALLBACK"))
        SendServerCommand(CmdGetCallbacks());
    SessionFrame* frame = GetSessionFrame();
    if (frame)
        frame->OnSessionReady();
    session.signedOut = false;
    if (frame)
        frame->CloseLoginDialog();
}

int RizerodStore::ListRizerodsByValue(std::string_view value, std::vector<std::string>& ids,
                                      std::string_view name) const
{
    ids.clear();
    if (value.empty())
        return 0;
    const std::string key = KeyOf(name);
    const std::string typeKey = KeyOf("type");
    for (const auto& [id, rizerod] : m_rizerods) {
        if (rizerod->GetProperty(key) == value && rizerod->GetProperty(typeKey) != "temporary")
            ids.push_back(id);
    }
    return static_cast<int>(ids.size());
}

bool RizerodStore::SetRizerodProperty(const std::string& key, const std::string& id,
                                      const std::string& value)
{
    Rizerod* rizerod = FindRizerod(id);
    if (key.empty() || !rizerod)
        return false;
    const std::string stored = value == "$" ? std::string() : value;
    if (rizerod->GetProperty(key) == stored)
        return false;
    if (!ProcManager::GetInstance().ExecProc(nullptr, "setRizerodProperty", nullptr, id, key,
                                             value))
        return false;
    rizerod->SetProperty(key, stored);
    return true;
}

RizerodStore& GetRizerodStore()
{
    static RizerodStore store;
    return store;
}

std::string GetAvatarFileName(std::string_view id)
{
    return id.empty() ? std::string() : std::string(id) + ".jpg";
}

std::string GetRizerodStatusText(std::string_view id)
{
    return GetRizerodStore().GetRizerodProperty(id, "status_text");
}

} // namespace vexlo
