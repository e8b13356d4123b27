/*
 * Keeps the signed-in operator's contacts in memory by id, with the dictionary that translates
 * property names into the keys their values are stored under. PropsHandler fills the dictionary
 * and either goes on to the profile request or redraws the lists. RequestStatuses then subscribes
 * to presence and waits, until the last answer or a timer leads to OnSessionReady, which sends the
 * follow-up commands, drops stale contacts and fills the lists. Look-ups by property name go
 * through KeyOf, so they find nothing before the dictionary has arrived. The pending-add counter
 * holds back list refills and the online count until a bulk change ends.
 */
#include "contacts/rizerod_store.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_hooks.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/session_frame.h"
#include "core/settings/preferences.h"
#include "core/texts.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/win/message.h"
#include "server/commands.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "telephony/callback_manager.h"
#include "telephony/phone_manager.h"
#include "visitors/visitors_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace vexlo {

namespace {

// Folds only the letters A to Z, so accented letters in different case count as different. The
// size test comes first because std::equal reads as many characters of b as a has.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

constexpr const char* kGroupsSection = "Groups";
constexpr unsigned kOtherContactsTextId = 35095;

// Milliseconds. RequestStatuses reads it when it starts the timer, so a new limit applies to the
// next wait and not to one already running.
unsigned g_statusWaitLimitMs = 30000;

// A static inside the function exists from its first use, so the sink can be set at any point of
// start-up. It is empty until then, and UpdateOnlineCountCaption tests for that.
OnlineCountSink& CountSink()
{
    static OnlineCountSink sink;
    return sink;
}

// The timer callback carries no pointer to the store, so it reaches it through the global
// accessor.
void StatusWaitTimerProc(platform::HWND, platform::UINT, platform::UINT_PTR, platform::DWORD)
{
    GetRizerodStore().OnStatusWaitExpired();
}

// The display label of a dictionary entry by its name.
void ChooseLabel(Property& entry)
{
    static const std::map<std::string, int, std::less<>> kLabels = {
        {"name", 251},      {"nick", 250},         {"email", 249},     {"job", 339},
        {"mobile", 333},    {"workphone", 337},    {"sip", 519},       {"website", 34373},
        {"company", 33216}, {"homephone", 34374},  {"group", 34331},   {"address", 34505},
        {"VEXLO", 34603},   {"department", 34616}, {"profile", 34711}, {"host", 248},
        {"ip", 34045},
    };
    // -1 marks an entry without a text resource. GetDisplayName then uses the label and, if that
    // is empty too, the raw property name.
    entry.labelId = -1;
    entry.label.clear();
    if (auto it = kLabels.find(entry.name); it != kLabels.end()) {
        entry.labelId = it->second;
    } else if (entry.name == "ZENTRAVO") {
        entry.label = "Vexlo Pro";
    } else if (entry.name.starts_with("proxyim_")) {
        // The prefix has 8 characters, so the search starts right behind its own underscore.
        // "proxyim_12_Work" has the next one at 10 and gets the label "Work"; without a second
        // underscore the label stays empty and the raw name is shown.
        const std::size_t cut = entry.name.find('_', 8);
        if (cut != std::string::npos)
            entry.label = entry.name.substr(cut + 1);
    }
}

// Code 8, which the status look-ups give for a banned contact, is not among these, so IsOffline
// and IsOfflineOn test the "banned" state themselves.
bool IsOfflineCode(int code)
{
    return code == 6 || code == 12;
}

// Drops spaces and tabs but keeps other punctuation: "+1 (20) 3" becomes "+1(20)3".
std::string WithoutBlanks(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\t')
            out.push_back(c);
    }
    return out;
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
        // The new dictionary replaces the old one only now that it is here: until then every
        // name keeps its key, and a reply the link cut off leaves the dictionary as it was.
        store.ClearDictionary();
        for (int row = 0; row < dataset.rows; ++row)
            store.AddDictionaryRow(dataset.GetCell(row, 0), dataset.GetCell(row, 1),
                                   dataset.GetCell(row, 2), dataset.GetCell(row, 3));
        Log("Properties dictionary downloaded.");
        // The columns depend on the dictionary, so they are rebuilt after the last row is in and
        // before the lists are refilled. The loop walks a copy, so a view registering during the
        // rebuild cannot invalidate it.
        for (RizerodList* list : std::vector<RizerodList*>(store.GetLists()))
            list->RebuildColumns();
        if (m_continueLoading) {
            store.RequestMyProfile();
        } else {
            if (store.GetPendingAdds() == 0)
                store.RefreshLists();
            store.UpdateOnlineCountCaption();
        }
    }

    bool ContinuesLoading() const { return m_continueLoading; }

private:
    // True continues the load with the profile request; false stands for a reload, which refreshes
    // what is shown and stops there.
    bool m_continueLoading;
};

} // namespace

std::string Property::GetDisplayName() const
{
    // The text is loaded on each call instead of being kept in the entry, so it is not fixed at
    // the moment the dictionary arrived.
    if (labelId != -1)
        return LoadResString(static_cast<unsigned>(labelId));
    return label.empty() ? name : label;
}

// A value of "$" stands for "empty": {"5": "$"} blanks key 5 in the target. Keys the source does
// not name keep their value, so a partial set updates a contact without wiping the rest.
void MergeProps(const Props& source, Props& target)
{
    for (const auto& [key, value] : source)
        target[key] = value == "$" ? std::string() : value;
}

// Takes a dictionary key, not a property name. A missing value and an empty one look the same to
// the caller.
std::string Rizerod::GetProperty(std::string_view key) const
{
    auto it = m_properties.find(key);
    return it != m_properties.end() ? it->second : std::string();
}

void Rizerod::SetProperty(const std::string& key, const std::string& value)
{
    m_properties[key] = value;
}

// Points into the contact's own map, or is null when no presence was recorded for the network. The
// pointer must not outlive the contact.
const Uin* Rizerod::GetUin(std::string_view network) const
{
    auto it = m_uins.find(network);
    return it != m_uins.end() ? &it->second : nullptr;
}

// The store owns the contact; the pointer is dead once RemoveStaleRizerods or Clear has erased it.
// Callers must expect null for an empty or unknown id.
Rizerod* RizerodStore::FindRizerod(std::string_view id) const
{
    if (id.empty())
        return nullptr;
    auto it = m_rizerods.find(id);
    return it != m_rizerods.end() ? it->second.get() : nullptr;
}

// Returns false and leaves the present contact untouched when the id is empty or taken. The
// properties are stored as given, so "$" values must be translated beforehand, as StoreNewRizerod
// does.
bool RizerodStore::InsertRizerod(const std::string& id, Props properties, bool shared)
{
    if (id.empty() || m_rizerods.count(id) > 0)
        return false;
    m_rizerods.emplace(id, std::make_unique<Rizerod>(id, std::move(properties), shared));
    return true;
}

// For a known id the values are merged into the existing object instead of replacing it, so its
// presence records, its seen flag and the properties not named here survive. The shared flag takes
// the new value in any case.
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

// Drops the contacts and the own id; the dictionary, the registered lists and the group states
// stay. With the own id empty, OnSessionReady does nothing beyond a log line.
void RizerodStore::Clear()
{
    m_rizerods.clear();
    m_myId.clear();
}

// Copies the ids in map order, so a caller can change the store while it walks them.
std::vector<std::string> RizerodStore::GetRizerodIds() const
{
    std::vector<std::string> ids;
    ids.reserve(m_rizerods.size());
    for (const auto& [id, rizerod] : m_rizerods)
        ids.push_back(id);
    return ids;
}

// First step of a mark and sweep. Contacts must be marked as seen again before RemoveStaleRizerods
// runs, or it erases them.
void RizerodStore::ClearSeenFlags()
{
    for (auto& [id, rizerod] : m_rizerods)
        rizerod->SetSeen(false);
}

// Erases the contacts not marked since ClearSeenFlags and returns how many went. Temporary ones
// are spared, but they can be recognised only if the dictionary knows "type"; without that key
// they go like the others.
int RizerodStore::RemoveStaleRizerods()
{
    const std::string typeKey = KeyOf("type");
    int removed = 0;
    for (auto it = m_rizerods.begin(); it != m_rizerods.end();) {
        const bool temporary = !typeKey.empty() && it->second->GetProperty(typeKey) == "temporary";
        // The own contact comes with the profile, whether or not the list names it.
        if (!it->second->IsSeen() && !temporary && it->first != m_myId) {
            // erase returns the next element, so this branch must not advance the iterator itself.
            it = m_rizerods.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

bool RizerodStore::IsTemporary(std::string_view id) const
{
    return GetRizerodProperty(id, "type") == "temporary";
}

// Either property is enough to make an entry a conference. IsOfflineOn never reports such an entry
// as offline.
bool RizerodStore::IsConferenceRizerod(std::string_view id) const
{
    return !GetRizerodProperty(id, "chat_group_id").empty() ||
           !GetRizerodProperty(id, "conference_id").empty();
}

// Leaves out the own contact and temporary ones, as GetOnlineRizerods does, so the two figures
// given to the count sink rest on the same set. If "type" has no key, temporary contacts cannot be
// told apart and are counted.
int RizerodStore::CountListedRizerods() const
{
    const std::string typeKey = KeyOf("type");
    int count = 0;
    for (const auto& [id, rizerod] : m_rizerods) {
        if (id != m_myId && (typeKey.empty() || rizerod->GetProperty(typeKey) != "temporary"))
            ++count;
    }
    return count;
}

// A linear search, case-sensitive, where the first entry with the name wins. An empty result means
// the dictionary has no such property, and callers must check it before using it as a key. Loops
// over many contacts should fetch the key once beforehand.
std::string RizerodStore::KeyOf(std::string_view name) const
{
    if (name.empty())
        return {};
    for (const Property& field : m_dictionary) {
        if (field.name == name)
            return field.key;
    }
    return {};
}

// Returns false and changes nothing when the dictionary lacks the name. The value is stored as it
// is, without the "$" translation of MergeProps, and no list is told of the change.
bool RizerodStore::SetPropsValueByName(Rizerod& rizerod, std::string_view name,
                                       const std::string& value) const
{
    const std::string key = KeyOf(name);
    if (key.empty())
        return false;
    rizerod.SetProperty(key, value);
    return true;
}

// An unknown contact, an unknown property name and an unset value all give an empty string.
std::string RizerodStore::GetRizerodProperty(std::string_view id, std::string_view name) const
{
    const Rizerod* rizerod = FindRizerod(id);
    if (!rizerod)
        return {};
    const std::string key = KeyOf(name);
    return key.empty() ? std::string() : rizerod->GetProperty(key);
}

std::string RizerodStore::GetMyProperty(std::string_view name) const
{
    return GetRizerodProperty(m_myId, name);
}

// Returns a copy, or a default-constructed Property when no entry has the key.
Property RizerodStore::GetProperty(std::string_view key) const
{
    for (const Property& entry : m_dictionary) {
        if (entry.key == key)
            return entry;
    }
    return Property{};
}

// The order of the keys is the order of the columns: first the fixed names the dictionary knows,
// then the remaining entries in dictionary order, without duplicates and without those of type
// "system". "notes" is always taken out, "group" unless withGroup is set.
int RizerodStore::GetColumnPropertyKeys(std::vector<std::string>& keys, bool withGroup) const
{
    keys.clear();
    for (const char* name : {"name", "job", "company", "workphone", "mobile", "email", "ZENTRAVO",
                             "VEXLO", "ICQ", "MSN", "Skype"}) {
        const std::string key = KeyOf(name);
        if (!key.empty())
            keys.push_back(key);
    }
    for (const Property& entry : m_dictionary) {
        if (entry.type != "system" && std::find(keys.begin(), keys.end(), entry.key) == keys.end())
            keys.push_back(entry.key);
    }
    const auto drop = [&](const char* name) {
        const std::string key = KeyOf(name);
        if (!key.empty())
            keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
    };
    drop("notes");
    if (!withGroup)
        drop("group");
    return static_cast<int>(keys.size());
}

bool RizerodStore::GetPanelPropertyNames(std::vector<std::string>& names) const
{
    names.clear();
    for (const Property& field : m_dictionary) {
        if (field.name.starts_with("panel"))
            names.push_back(field.name);
    }
    return !names.empty();
}

// With a network, id is an address on that network and is first resolved to a contact; without one
// it is a contact id, and an empty id means the own contact. An unknown contact gives back the id
// itself, or an empty string if a network was named. Otherwise "name" comes before "nick", then
// the address on the network or the first filled "im" property.
std::string RizerodStore::GetDisplayName(std::string_view id, std::string_view network) const
{
    std::string contactId(id.empty() ? std::string_view(m_myId) : id);
    if (!network.empty())
        contactId = FindRizerodByProperty(network, contactId, true);
    if (!FindRizerod(contactId))
        return network.empty() ? contactId : std::string();
    for (std::string_view name : {std::string_view("name"), std::string_view("nick")}) {
        std::string value = GetRizerodProperty(contactId, name);
        if (!value.empty())
            return value;
    }
    if (!network.empty())
        return GetRizerodProperty(contactId, network);
    const Rizerod* rizerod = FindRizerod(contactId);
    for (const Property& field : m_dictionary) {
        if (field.type != "im")
            continue;
        std::string value = rizerod->GetProperty(field.key);
        if (!value.empty())
            return value;
    }
    return {};
}

std::string RizerodStore::FindRizerodByPhone(std::string_view number) const
{
    std::string wanted = WithoutBlanks(number);
    // Leading zeros go because numbers are compared by their ending: "030 123 4567" becomes
    // "301234567", which "+49 30 1234567" ends with once its blanks are removed. A number of
    // nothing but zeros becomes empty and finds nobody.
    wanted.erase(0, wanted.find_first_not_of('0') == std::string::npos
                        ? wanted.size()
                        : wanted.find_first_not_of('0'));
    if (wanted.empty())
        return {};
    const bool address = wanted.find('@') != std::string::npos;
    const std::string domain = address ? GetPhoneManager().GetInternalSipDomain() : std::string();
    for (const auto& [id, rizerod] : m_rizerods) {
        // An internal address has the form "vexlo", the contact's VEXLO value, "@" and the domain,
        // compared exactly: a value of 1234 matches "vexlo1234@" followed by the domain. Without a
        // match the phone properties are still tried.
        if (address) {
            const std::string vexlo = GetRizerodProperty(id, "VEXLO");
            if (!vexlo.empty() && "vexlo" + vexlo + "@" + domain == wanted)
                return id;
        }
        for (const Property& field : m_dictionary) {
            if (field.type != "phone")
                continue;
            const std::string value = WithoutBlanks(rizerod->GetProperty(field.key));
            // The first contact in id order whose number ends with the wanted one wins, so a short
            // number can match a longer stored one.
            if (!value.empty() && value.ends_with(wanted))
                return id;
        }
    }
    return {};
}

std::string RizerodStore::FindRizerodByProperty(std::string_view name, std::string_view value,
                                                bool exact) const
{
    const std::string key = KeyOf(name);
    // Contacts without the property read as empty, so an empty value would match the first of
    // them.
    if (value.empty() || key.empty())
        return {};
    // A "temporary" entry stays in the store until sign-out: someone who wrote before a
    // colleague listed them, or a contact removed and then added again. The listed contact
    // is the person whose presence and messages these look-ups route.
    std::string temporary;
    for (const auto& [id, rizerod] : m_rizerods) {
        const std::string own = rizerod->GetProperty(key);
        if (!(exact ? own == value : EqualsNoCase(own, value)))
            continue;
        if (!IsTemporary(id))
            return id;
        if (temporary.empty())
            temporary = id;
    }
    return temporary;
}

// Answers many exact look-ups from one pass over the contacts. The result is a snapshot of copies
// and does not follow later changes in the store. Unlike FindRizerodByProperty with exact off, it
// distinguishes case.
std::unordered_map<std::string, std::string>
RizerodStore::IndexRizerodsByProperty(std::string_view name) const
{
    std::unordered_map<std::string, std::string> index;
    const std::string key = KeyOf(name);
    if (key.empty())
        return index;
    const std::string typeKey = KeyOf("type");
    // Listed contacts first, the first in id order keeping a value; a "temporary" entry only
    // gets a value no listed contact holds, as the single look-up decides.
    std::vector<std::pair<const std::string*, const std::string*>> temporary;
    for (const auto& [id, rizerod] : m_rizerods) {
        const Props& properties = rizerod->GetProperties();
        const auto own = properties.find(key);
        if (own == properties.end() || own->second.empty())
            continue;
        const auto type = typeKey.empty() ? properties.end() : properties.find(typeKey);
        if (type != properties.end() && type->second == "temporary")
            temporary.emplace_back(&own->second, &id);
        else
            index.try_emplace(own->second, id);
    }
    // try_emplace leaves a value that is already present alone. If a temporary contact "a" and a
    // listed contact "b" both hold 77, the index maps 77 to "b".
    for (const auto& [value, id] : temporary)
        index.try_emplace(*value, *id);
    return index;
}

// An unknown id is ignored, not added. A "$" value blanks the property, as in MergeProps.
void RizerodStore::MergeRizerodProps(std::string_view id, const Props& properties)
{
    if (Rizerod* rizerod = FindRizerod(id))
        MergeProps(properties, rizerod->GetProperties());
}

// Replaces the contact's whole record for the network, description included; false means the
// contact is unknown.
bool RizerodStore::SetRizerodUin(std::string_view id, const std::string& network, const Uin& uin)
{
    Rizerod* rizerod = FindRizerod(id);
    if (!rizerod)
        return false;
    rizerod->SetUin(network, uin);
    return true;
}

Uin RizerodStore::GetRizerodUin(std::string_view id, std::string_view network) const
{
    const Rizerod* rizerod = FindRizerod(id);
    const Uin* uin = rizerod ? rizerod->GetUin(network) : nullptr;
    return uin ? *uin : Uin{};
}

// Every contact, the own one included, gets a default record for the network, even one that had
// none. The lists are then refilled, or marked stale during a bulk change.
void RizerodStore::ResetNetworkPresence(const std::string& network)
{
    if (network.empty())
        return;
    Uin reset;
    reset.network = network;
    for (auto& [id, rizerod] : m_rizerods)
        rizerod->SetUin(network, reset);
    RefreshLists();
}

// Gives 6 when the network is empty, the contact is unknown or no record exists. The "banned"
// state overrides whatever the network reports.
int RizerodStore::GetRizerodStatusOn(std::string_view network, std::string_view id) const
{
    const Rizerod* rizerod = FindRizerod(id);
    if (network.empty() || !rizerod)
        return 6;
    if (GetRizerodProperty(id, "state") == "banned")
        return 8;
    const Uin* uin = rizerod->GetUin(network);
    return uin ? uin->status : 6;
}

// Combines the contact's networks, those being the dictionary entries of type "im". Status 8 on
// any network ends the search; 5, 10 and 11 all become 5; 7 counts only if no network gave 5;
// other codes leave the result at 6. So 7 on one network and 10 on another give 5, in either
// order.
int RizerodStore::GetRizerodStatus(std::string_view id) const
{
    const Rizerod* rizerod = FindRizerod(id);
    if (!rizerod)
        return 6;
    if (GetRizerodProperty(id, "state") == "banned")
        return 8;
    int best = 6;
    for (const Property& field : m_dictionary) {
        if (field.type != "im")
            continue;
        const Uin* uin = rizerod->GetUin(field.name);
        if (!uin)
            continue;
        switch (uin->status) {
        case 8:
            return 8;
        case 5:
        case 10:
        case 11:
            best = 5;
            break;
        case 7:
            if (best != 5)
                best = 7;
            break;
        default:
            break;
        }
    }
    return best;
}

// An empty id is not offline, but an unknown one is, because GetRizerodStatus gives 6 for it.
bool RizerodStore::IsOffline(std::string_view id) const
{
    if (id.empty())
        return false;
    if (GetRizerodProperty(id, "state") == "banned")
        return true;
    return IsOfflineCode(GetRizerodStatus(id));
}

// Unlike IsOffline, an unknown contact is not offline here, and neither is a conference entry.
// Callers that need a real contact must check for one first.
bool RizerodStore::IsOfflineOn(std::string_view network, std::string_view id) const
{
    if (network.empty() || !FindRizerod(id) || IsConferenceRizerod(id))
        return false;
    if (GetRizerodProperty(id, "state") == "banned")
        return true;
    return IsOfflineCode(GetRizerodStatusOn(network, id));
}

// An empty network asks for the combined status, a named one for the status there. The own contact
// and temporary ones are left out, and sameAccount narrows the result to IsAccountOperator.
int RizerodStore::GetOnlineRizerods(std::vector<std::string>& ids, std::string_view network,
                                    bool sameAccount) const
{
    ids.clear();
    for (const auto& [id, rizerod] : m_rizerods) {
        if (id == m_myId || IsTemporary(id))
            continue;
        if (network.empty() ? IsOffline(id) : IsOfflineOn(network, id))
            continue;
        if (sameAccount && !IsAccountOperator(id))
            continue;
        ids.push_back(id);
    }
    return static_cast<int>(ids.size());
}

// The empty-account test matters: without it, contacts that have no "licence" value would equal
// the empty account number.
bool RizerodStore::IsAccountOperator(std::string_view id) const
{
    const std::string account = GetSessionContext().GetAccountNumber();
    return !account.empty() && GetRizerodProperty(id, "licence") == account &&
           !GetRizerodProperty(id, "ZENTRAVO").empty();
}

// Includes the own contact when it qualifies, unlike GetOnlineRizerods.
int RizerodStore::GetAccountOperators(std::vector<std::string>& ids) const
{
    ids.clear();
    for (const auto& [id, rizerod] : m_rizerods) {
        if (!IsTemporary(id) && IsAccountOperator(id))
            ids.push_back(id);
    }
    return static_cast<int>(ids.size());
}

// The store keeps a bare pointer and does not own the list, so a list must call RemoveList before
// it is destroyed. Null and repeated registrations are ignored.
void RizerodStore::AddList(RizerodList* list)
{
    if (list && std::find(m_lists.begin(), m_lists.end(), list) == m_lists.end())
        m_lists.push_back(list);
}

void RizerodStore::RemoveList(RizerodList* list)
{
    m_lists.erase(std::remove(m_lists.begin(), m_lists.end(), list), m_lists.end());
    // The main list is held separately and would otherwise keep pointing at a list that has left.
    if (m_mainList == list)
        m_mainList = nullptr;
}

void RizerodStore::RefreshLists()
{
    // Within a bulk addition the end of the last one refills the lists once.
    if (m_pendingAdds > 0) {
        m_listsStale = true;
        return;
    }
    // Cleared before the lists fill, so a stale mark set while they do is not lost.
    m_listsStale = false;
    // A copy: a view may register another while it fills.
    for (RizerodList* list : std::vector<RizerodList*>(m_lists))
        list->FillList();
}

void RizerodStore::RefreshAvatar(const std::string& id)
{
    // The visible chat windows that have the contact among their members build their card
    // again; then the windows that listen for pictures, then the lists.
    for (ChatDlg* dlg : ChatManager::Instance().GetAllChats()) {
        ChatDlgView* view = dlg->GetView();
        if (view && view->IsVisible() && dlg->HasMember(id))
            view->RefreshProfile();
    }
    NotifyAvatarListeners(id);
    for (RizerodList* list : std::vector<RizerodList*>(m_lists))
        list->RefreshAvatar(id);
}

// Does nothing while the sign-in is still loading, since OnSessionReady refills the lists at its
// end. During a bulk change the row itself is updated at once, while Repopulate and the count wait
// for EndBulkChange.
void RizerodStore::RefreshRizerod(const std::string& id)
{
    if (m_loadState != kLoadIdle || id == m_myId || !FindRizerod(id))
        return;
    for (RizerodList* list : std::vector<RizerodList*>(m_lists))
        list->UpdateRizerodRow(id);
    if (m_pendingAdds > 0)
        return;
    for (RizerodList* list : std::vector<RizerodList*>(m_lists))
        list->Repopulate();
    UpdateOnlineCountCaption();
}

// Sets the counter outright. Reaching zero refills the lists only if a RefreshLists was held back
// meanwhile; EndBulkChange, in contrast, repopulates them in any case.
void RizerodStore::SetPendingAdds(int count)
{
    m_pendingAdds = count;
    if (count > 0 || !m_listsStale)
        return;
    RefreshLists();
    UpdateOnlineCountCaption();
}

void RizerodStore::EndBulkChange()
{
    // Each call takes one off the counter, so after SetPendingAdds(3) the third call does the
    // work. Calls without a pending change return at once and cannot drive the counter below zero.
    if (m_pendingAdds <= 0 || --m_pendingAdds > 0)
        return;
    if (m_listsStale) {
        RefreshLists();
    } else {
        for (RizerodList* list : std::vector<RizerodList*>(m_lists))
            list->Repopulate();
    }
    UpdateOnlineCountCaption();
}

void RizerodStore::UpdateOnlineCountCaption()
{
    // Counted once when the bulk change or addition ends.
    if (m_pendingAdds > 0)
        return;
    // Without a sink the contacts are not counted at all.
    if (const OnlineCountSink& sink = CountSink()) {
        std::vector<std::string> online;
        sink(GetOnlineRizerods(online), CountListedRizerods());
    }
}

std::string RizerodStore::GetOtherGroupName() const
{
    return LoadResString(kOtherContactsTextId);
}

// A group with no stored state counts as expanded.
bool RizerodStore::IsGroupExpanded(const std::string& name) const
{
    auto it = m_groupExpanded.find(name);
    return it == m_groupExpanded.end() || it->second;
}

// The complete set of states is written on each toggle, so nothing is left to save at exit.
void RizerodStore::SetGroupExpanded(const std::string& name, bool expanded)
{
    m_groupExpanded[name] = expanded;
    WriteGroupStates();
}

void RizerodStore::SetAllGroupsExpanded(bool expanded)
{
    for (auto& [name, state] : m_groupExpanded)
        state = expanded;
    // Every heading the lists show now, not only the ones toggled before, takes the state.
    const std::string property = GetGroupingProperty();
    const std::string other = GetOtherGroupName();
    for (const std::string& id : GetRizerodIds()) {
        if (id == m_myId || IsTemporary(id))
            continue;
        const std::string name = GetRizerodProperty(id, property);
        // Contacts without a group fall under the "other" heading, whose state is kept under its
        // displayed text.
        m_groupExpanded[name.empty() ? other : name] = expanded;
    }
    WriteGroupStates();
}

void RizerodStore::OnLanguageChanged()
{
    // The "Other contacts" heading is named in the new language.
    RefreshLists();
}

// Two groups give Count 2 and the sections Groups\Group0 and Groups\Group1. The group's name is
// stored as a value and not in the section path, so a backslash in it cannot split the path.
// LoadGroupStates must read the same layout.
void RizerodStore::WriteGroupStates() const
{
    platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    platform::Registry::DeferWrites once(registry);
    registry.SetDword(kGroupsSection, "Count", static_cast<std::uint32_t>(m_groupExpanded.size()));
    int index = 0;
    for (const auto& [name, expanded] : m_groupExpanded) {
        const std::string section =
            std::string(kGroupsSection) + "\\Group" + std::to_string(index++);
        registry.SetString(section, "Name", name);
        registry.SetDword(section, "Expanded", expanded ? 1 : 0);
    }
}

void RizerodStore::LoadGroupStates()
{
    const platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    const std::uint32_t count = registry.GetDword(kGroupsSection, "Count", 0);
    // The cap keeps a damaged Count, which could be as high as 4294967295, from stalling the load.
    for (std::uint32_t i = 0; i < count && i < 100000; ++i) {
        const std::string section = std::string(kGroupsSection) + "\\Group" + std::to_string(i);
        const std::string name = registry.GetString(section, "Name");
        // A missing "Expanded" value reads as 0 and so as collapsed, although a group with no
        // entry at all counts as expanded.
        m_groupExpanded[name] = registry.GetDword(section, "Expanded", 0) == 1;
    }
}

// "$" marks an empty cell. A row without a key or a name is dropped, and a missing type becomes
// "text".
void RizerodStore::AddDictionaryRow(const std::string& key, const std::string& name,
                                    const std::string& type, const std::string& attribute)
{
    if (key.empty() || key == "$" || name.empty() || name == "$")
        return;
    Property field;
    field.key = key;
    field.name = name;
    field.type = type.empty() || type == "$" ? "text" : type;
    field.attribute = attribute == "$" ? std::string() : attribute;
    ChooseLabel(field);
    // A row with a known key replaces the entry in its place, so the dictionary order, which the
    // columns and the fallback names follow, does not shift.
    for (Property& existing : m_dictionary) {
        if (existing.key == key) {
            existing = std::move(field);
            return;
        }
    }
    m_dictionary.push_back(std::move(field));
}

// Pass null to ask only whether the property exists. When it does not, the caller's field is left
// unchanged.
bool RizerodStore::FindPropertyByName(Property* field, std::string_view name) const
{
    for (const Property& entry : m_dictionary) {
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
    ProcManager::GetInstance().ExecProc(nullptr, "getRizerodDictionary",
                                        new PropsHandler(continueLoading));
}

void RizerodStore::SetStatusWaitLimit(unsigned milliseconds)
{
    g_statusWaitLimitMs = milliseconds;
}

void RizerodStore::RequestStatuses()
{
    // A repeated request must stop the earlier timer first, or its id would be overwritten and the
    // timer could no longer be killed.
    DropStatusWait();
    // Answers that arrive while the loop is still subscribing only count down in this state. Under
    // kLoadWaiting, the first one to bring the count to zero would end the sign-in before the
    // other contacts were asked for.
    m_loadState = kLoadSubscribing;
    m_pendingNotifies = 0;
    auto* plugin = dynamic_cast<ProtocolPlugin*>(GetPluginManager().FindPlugin(u"ZENTRAVO"));
    const std::string idKey = KeyOf("ZENTRAVO");
    if (plugin && !idKey.empty()) {
        const std::string typeKey = KeyOf("type");
        for (const auto& [id, rizerod] : m_rizerods) {
            if (id == m_myId)
                continue;
            const std::string address = rizerod->GetProperty(idKey);
            if (address.empty() || (!typeKey.empty() && rizerod->GetProperty(typeKey) == "support"))
                continue;
            plugin->AddNotify(platform::Utf8ToUtf16(address).c_str());
        }
    }
    // With no answer outstanding there is nothing to wait for, so the session becomes ready right
    // here. The state goes idle first because RefreshRizerod ignores changes in any other state.
    if (m_pendingNotifies <= 0) {
        m_loadState = kLoadIdle;
        OnSessionReady();
    } else {
        m_loadState = kLoadWaiting;
        // An answer that never comes must not leave the sign-in unfinished.
        m_statusWaitTimer =
            platform::SetTimer(nullptr, 0, g_statusWaitLimitMs, StatusWaitTimerProc);
    }
}

// Ends the wait without making the session ready; that is left to the caller. Only the waiting
// state is reset, so a subscription loop in progress keeps its own.
void RizerodStore::DropStatusWait()
{
    if (m_statusWaitTimer != 0) {
        platform::KillTimer(nullptr, m_statusWaitTimer);
        m_statusWaitTimer = 0;
    }
    if (m_loadState == kLoadWaiting)
        m_loadState = kLoadIdle;
}

void RizerodStore::OnStatusWaitExpired()
{
    // The timer would fire again until it is killed, so this comes before any early return.
    if (m_statusWaitTimer != 0) {
        platform::KillTimer(nullptr, m_statusWaitTimer);
        m_statusWaitTimer = 0;
    }
    // A tick that was already queued when the last answer arrived ends here, so OnSessionReady
    // does not run a second time.
    if (m_loadState != kLoadWaiting)
        return;
    // Without a link there is no session to make ready.
    if (!GetSessionContext().signedIn) {
        m_loadState = kLoadIdle;
        return;
    }
    LogColor(0x0000FF, "%d status answers did not come; the sign-in ends without them.",
             m_pendingNotifies);
    // Late answers only count down from here on.
    m_loadState = kLoadIdle;
    OnSessionReady();
}

void RizerodStore::CountStatusAnswer()
{
    if (m_pendingNotifies <= 0)
        return;
    // Only the answer that brings the count to zero during the wait completes the sign-in. With 2
    // pending, the first answer changes just the count and the second stops the timer and makes
    // the session ready.
    if (--m_pendingNotifies == 0 && m_loadState == kLoadWaiting) {
        DropStatusWait();
        OnSessionReady();
    }
}

// Reached from three places: directly when nothing is pending, with the last status answer, or
// when the wait runs out. An empty own id means there is no signed-in contact to make ready.
void RizerodStore::OnSessionReady()
{
    Log("All notifies received.");
    if (m_myId.empty())
        return;
    SessionContext& session = GetSessionContext();
    session.sessionReady = true;
    Log("Session is ready.");
    GetPhoneManager().SaveInternalSipAccount();
    SendServerCommand(CmdGetConferences());
    SendServerCommand(CmdLoginEnd());
    SendServerCommand(CmdGetOfflineMsgs());
    if (!session.communicatorMode) {
        RequestGroupNames();
        VisitorsManager::Instance().RequestVisitorList();
    }
    // The states the operator's phone gave callback requests while the link was down go
    // first, so the list comes with them.
    GetCallbackManager().SendUnsentStates();
    if (GetRightsManager().HasRight("APPLICATION_OBJ_CALLBACK"))
        SendServerCommand(CmdGetCallbacks());
    ChatManager::Instance().ReplayQueuedChats();
    SessionFrame* frame = GetSessionFrame();
    if (frame)
        frame->OnSessionReady();
    session.signedOut = false;
    if (frame)
        frame->CloseLoginDialog();
    // Contacts the server no longer lists go before the lists are filled, so the refill does not
    // show them.
    RemoveStaleRizerods();
    MigrateListSettings();
    RefreshLists();
    UpdateOnlineCountCaption();
}

void RizerodStore::MigrateListSettings()
{
    Preferences& settings = GetSessionContext().settings;
    // The marker is written at the end, so both settings are reset to 0 only as long as it is
    // missing.
    if (!settings.GetBoolSetting("RizerodsNewFlags")) {
        settings.SetIntSetting("RizerodsShowGroups", 0, true);
        settings.SetIntSetting("RizerodsShowOffline", 0, true);
    }
    int flags = 0;
    settings.GetIntSetting("RizerodsFlag", &flags);
    // The old bits 1, 4 and 8 lead to the same pair of settings. A value of 6 (4 + 2) turns on
    // grouping here and the offline contacts below.
    if ((flags & (1 | 4 | 8)) != 0) {
        settings.SetIntSetting("RizerodsGroupBy", 1, true);
        settings.SetIntSetting("RizerodsShowGroups", 1, true);
    }
    if ((flags & 2) != 0)
        settings.SetIntSetting("RizerodsShowOffline", 1, true);
    settings.SetIntSetting("RizerodsNewFlags", 1, true);
}

// An exact match without temporary contacts; the own contact can be among the results. An empty
// value is allowed and lists the contacts that have none, for example those without a group.
int RizerodStore::ListRizerodsByValue(std::string_view value, std::vector<std::string>& ids,
                                      std::string_view name) const
{
    ids.clear();
    const std::string key = KeyOf(name);
    if (key.empty())
        return 0;
    const std::string typeKey = KeyOf("type");
    for (const auto& [id, rizerod] : m_rizerods) {
        if (rizerod->GetProperty(key) == value &&
            (typeKey.empty() || rizerod->GetProperty(typeKey) != "temporary"))
            ids.push_back(id);
    }
    return static_cast<int>(ids.size());
}

// Unlike ListRizerodsByValue, this includes temporary contacts and can ignore case, for the
// letters A to Z. The wanted text is folded once, ahead of the loop.
int RizerodStore::FindRizerodsByProperty(std::string_view name, std::string_view value,
                                         std::vector<std::string>& ids, bool exact) const
{
    ids.clear();
    const std::string key = KeyOf(name);
    if (key.empty())
        return 0;
    const auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    const std::string wanted = exact ? std::string(value) : lower(value);
    for (const auto& [id, rizerod] : m_rizerods) {
        const std::string have = rizerod->GetProperty(key);
        if ((exact ? have : lower(have)) == wanted)
            ids.push_back(id);
    }
    return static_cast<int>(ids.size());
}

// Replaces the previous sink; an empty one stops the reports.
void SetOnlineCountSink(OnlineCountSink sink)
{
    CountSink() = std::move(sink);
}

// The single store, created on the first call.
RizerodStore& GetRizerodStore()
{
    static RizerodStore store;
    return store;
}

// Uses the id unescaped. Local files need GetAvatarCacheFileName, which escapes it.
std::string GetAvatarFileName(std::string_view id)
{
    return id.empty() ? std::string() : std::string(id) + ".jpg";
}

std::string GetAvatarCacheFileName(std::string_view id)
{
    constexpr std::string_view kExtension = ".jpg";
    return id.empty() ? std::string()
                      : EscapeFolderName(id, kExtension.size()) + std::string(kExtension);
}

// A failure to create the folder is only logged and the path is returned all the same, so a caller
// must still check its own write.
std::string GetAvatarCacheFolder()
{
    // Contact pictures have a folder of their own: in the account's folder itself a contact
    // named "avatar", or like a logo, would share a file with the operator's default picture
    // or the logo the server named. The leading '.' keeps it apart from the operators'
    // folders beside it, whose escaped names never start with one.
    const std::string folder = GetProgramFolder(kAccountXmlFolder) + ".avatars/";
    // Made on demand: every download and every stored picture writes into it.
    if (!platform::EnsureFolder(folder))
        Log("Failed to create directory %s (%d)", folder.c_str(), errno);
    return folder;
}

// An empty id returns before the folder is created, so a caller must not append a name to an empty
// result.
std::string GetAvatarCachePath(std::string_view id)
{
    return id.empty() ? std::string() : GetAvatarCacheFolder() + GetAvatarCacheFileName(id);
}

std::string GetRizerodStatusText(std::string_view id)
{
    const RizerodStore& store = GetRizerodStore();
    std::string text = store.GetRizerodProperty(id, "status_text");
    // A colleague who set no text of his own is described by his presence on the service's
    // networks.
    for (const char* network : {"ZENTRAVO", "VEXLO"}) {
        if (!text.empty())
            break;
        text = store.GetRizerodUin(id, network).description;
    }
    return text;
}

} // namespace vexlo
