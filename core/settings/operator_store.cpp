#include "core/settings/operator_store.h"

#include "core/program_log.h"
#include "core/session_services.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>

namespace vexlo {

namespace {

constexpr const char* kOperatorsSection = "Operators";
constexpr const char* kOperatorSectionPrefix = "Operator_";

bool IsLoginStatus(std::uint32_t status)
{
    return status == kStatusOnline || status == kStatusAway || status == kStatusFreeForChat ||
           status == kStatusFreeForCall || status == kStatusInvisible;
}

// The index of a profile section's name ("Operator_12" gives 12); -1 for any other name.
int SectionIndex(std::string_view name)
{
    const std::string_view prefix = kOperatorSectionPrefix;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return -1;
    int index = 0;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9' || index > 100000000)
            return -1;
        index = index * 10 + (c - '0');
    }
    return index;
}

// The numbers below the count whose profile section exists, in order. The count alone is not
// walked: a damaged settings file may hold any number up to 4,294,967,295 there, and looking
// up every section name up to it would hold the start for many minutes.
std::vector<int> CountedSections(const platform::Registry& registry, std::uint32_t count)
{
    const std::string_view prefix = kOperatorSectionPrefix;
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    std::vector<int> indexes;
    for (const std::string& section : registry.EnumSubKeys("")) {
        // Key names compare without regard to case, as a lookup by the name does.
        if (section.size() <= prefix.size() ||
            !std::equal(prefix.begin(), prefix.end(), section.begin(),
                        [&](char a, char b) { return upper(a) == upper(b); }))
            continue;
        const int index = SectionIndex(std::string(prefix) + section.substr(prefix.size()));
        // The name the lookup uses: no leading zeros.
        if (index >= 0 && static_cast<std::uint32_t>(index) < count &&
            GetOperatorSectionName(index).size() == section.size())
            indexes.push_back(index);
    }
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// The names of the profile sections in memory and in the file as it is now, each once.
std::vector<std::string> AllSections(const platform::Registry& memory,
                                     const platform::Registry& current)
{
    std::map<std::string, std::string> sections; // by the name in upper case
    for (const platform::Registry* view : {&memory, &current}) {
        for (const std::string& section : view->EnumSubKeys("")) {
            if (SectionIndex(section) < 0)
                continue;
            std::string folded = section;
            for (char& c : folded)
                c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            sections.emplace(folded, section);
        }
    }
    std::vector<std::string> names;
    for (auto& [folded, section] : sections)
        names.push_back(std::move(section));
    return names;
}

// Deletes the section from the file too when this object's memory does not hold it (the
// registry writes only changes of its memory): made first, the key's deletion is a change.
void DeleteSection(platform::Registry& registry, const std::string& section)
{
    registry.CreateKey(section);
    registry.DeleteKey(section);
}

// One profile section; null when it has no id.
Operator* ReadProfile(const platform::Registry& registry, const std::string& section)
{
    const std::string id = registry.GetString(section, "ID");
    if (id.empty())
        return nullptr;
    auto* profile = new Operator(id);
    profile->m_savePassword = registry.GetDword(section, "SavePassword", 0) == 1;
    profile->SetStoredPassword(registry.GetString(section, "Password"));
    profile->SetServerAddress(registry.GetString(section, "Server"));
    profile->m_proxyType = static_cast<int>(registry.GetDword(section, "ProxyType", 0));
    profile->m_proxyHost = registry.GetString(section, "ProxyAddress");
    // A number that is no port is kept as 0, which no sign-in takes, rather than cut down to
    // an int that wraps to another port or below zero.
    const std::uint32_t proxyPort = registry.GetDword(section, "ProxyPort", 8080);
    profile->m_proxyPort = proxyPort <= 65535 ? static_cast<int>(proxyPort) : 0;
    profile->m_proxyLogin = registry.GetString(section, "ProxyLogin");
    profile->m_proxyPassword = registry.GetString(section, "ProxyPassword");
    const std::uint32_t status = registry.GetDword(section, "Status", kStatusOnline);
    if (IsLoginStatus(status))
        profile->m_status = static_cast<int>(status);
    const std::string licence = registry.GetString(section, "Licence");
    if (!licence.empty())
        profile->m_properties["licence"] = licence;
    return profile;
}

void WriteProfile(platform::Registry& registry, const std::string& section, const Operator& profile)
{
    registry.SetString(section, "ID", profile.GetId());
    registry.SetDword(section, "SavePassword", profile.m_savePassword ? 1 : 0);
    registry.SetString(section, "Password",
                       profile.m_savePassword ? profile.GetPassword() : std::string());
    registry.SetString(section, "Server", profile.GetServerAddress());
    registry.SetDword(section, "ProxyType", static_cast<std::uint32_t>(profile.m_proxyType));
    registry.SetString(section, "ProxyAddress", profile.m_proxyHost);
    registry.SetDword(section, "ProxyPort", static_cast<std::uint32_t>(profile.m_proxyPort));
    registry.SetString(section, "ProxyLogin", profile.m_proxyLogin);
    registry.SetString(section, "ProxyPassword", profile.m_proxyPassword);
    registry.SetDword(section, "Status", static_cast<std::uint32_t>(profile.m_status));
    const auto licence = profile.m_properties.find("licence");
    registry.SetString(section, "Licence",
                       licence != profile.m_properties.end() ? licence->second : std::string());
}

// The stored profile takes what was edited on its copy (edited against loaded, as the copy
// was made): a value left as it was keeps what the store holds now, which a password change
// or a sign-in may have written while the copy was edited.
void MergeEdits(Operator& stored, const Operator& edited, const Operator& loaded)
{
    const bool serverEdited = edited.GetServer() != loaded.GetServer() ||
                              edited.GetServerPort() != loaded.GetServerPort();
    Operator merged(stored.GetId());
    merged.CopyFrom(serverEdited ? edited : stored);
    merged.SetId(stored.GetId());
    const auto pick = [](const auto& now, const auto& copy, const auto& was) {
        return copy != was ? copy : now;
    };
    merged.SetStoredPassword(
        pick(stored.GetPassword(), edited.GetPassword(), loaded.GetPassword()));
    merged.m_savePassword =
        pick(stored.m_savePassword, edited.m_savePassword, loaded.m_savePassword);
    merged.m_proxyType = pick(stored.m_proxyType, edited.m_proxyType, loaded.m_proxyType);
    merged.m_proxyHost = pick(stored.m_proxyHost, edited.m_proxyHost, loaded.m_proxyHost);
    merged.m_proxyPort = pick(stored.m_proxyPort, edited.m_proxyPort, loaded.m_proxyPort);
    merged.m_proxyLogin = pick(stored.m_proxyLogin, edited.m_proxyLogin, loaded.m_proxyLogin);
    merged.m_proxyPassword =
        pick(stored.m_proxyPassword, edited.m_proxyPassword, loaded.m_proxyPassword);
    merged.m_properties = pick(stored.m_properties, edited.m_properties, loaded.m_properties);
    stored.CopyFrom(merged);
}

} // namespace

std::string GetOperatorSectionName(int index)
{
    return kOperatorSectionPrefix + std::to_string(index);
}

bool OperatorStore::Add(std::unique_ptr<Operator> profile)
{
    return Add(profile.release());
}

bool OperatorStore::Add(Operator* profile)
{
    if (!profile)
        return false;
    // Held for the call: a refused profile that had no other holder goes with this reference.
    const ResourceRef<Operator> held(profile);
    ResourceRef<Operator> existing;
    if (m_profiles.Lookup(profile->GetId(), existing))
        return false;
    m_profiles.SetAt(profile, profile->GetId());
    if (m_profiles.GetCount() == 1 && m_defaultId.empty())
        m_defaultId = profile->GetId();
    return true;
}

bool OperatorStore::Rekey(std::string_view oldId, const std::string& newId)
{
    ResourceRef<Operator> profile = Find(oldId);
    if (!profile || newId.empty() || Find(newId))
        return false;
    // The id may live in the profile only: keep a copy before the profile changes it.
    const std::string key(oldId);
    m_profiles.Remove(key);
    profile->SetId(newId);
    m_profiles.SetAt(profile.Get(), newId);
    if (m_defaultId == key)
        m_defaultId = newId;
    return true;
}

bool OperatorStore::Remove(std::string_view id, platform::Registry& registry)
{
    ResourceRef<Operator> removed = Find(id);
    if (!removed)
        return false;
    // The id may live in the removed profile only: keep a copy for what follows.
    const std::string key(id);
    if (m_defaultId == key) {
        m_defaultId.clear();
        for (const auto& [otherId, other] : m_profiles) {
            if (otherId != key) {
                m_defaultId = otherId;
                break;
            }
        }
    }
    m_profiles.Remove(key);
    RemoveRegistryEntry(key, registry);
    return true;
}

bool OperatorStore::Remove(std::string_view id)
{
    return Remove(id, GetSettings().GetRegistry());
}

void OperatorStore::RemoveRegistryEntry(std::string_view id, platform::Registry& registry)
{
    if (id.empty())
        return;
    // The file as it is now: another instance may have saved its own profile into a
    // section number that this one still remembers with the id.
    const std::unique_ptr<const platform::Registry> current = registry.ReadCurrent();
    platform::Registry::DeferWrites batch(registry);
    // Every section, not only those below the stored count: a section that an older save
    // left above it still holds a password digest.
    for (const std::string& section : AllSections(registry, *current)) {
        if (current->GetString(section, "ID") == id)
            DeleteSection(registry, section);
    }
}

void OperatorStore::SetCurrent(std::string_view id)
{
    ResourceRef<Operator> found;
    m_profiles.Lookup(id, found);
    m_current = std::move(found);
}

ResourceRef<Operator> OperatorStore::Find(std::string_view id) const
{
    ResourceRef<Operator> found;
    m_profiles.Lookup(id, found);
    return found;
}

std::vector<std::string> OperatorStore::GetIds() const
{
    std::vector<std::string> ids;
    ids.reserve(m_profiles.GetCount());
    for (const auto& entry : m_profiles)
        ids.push_back(entry.first);
    return ids;
}

void OperatorStore::Load(platform::Registry& registry)
{
    m_defaultId = registry.GetString(kOperatorsSection, "DefaultOperator");
    const std::uint32_t count = registry.GetDword(kOperatorsSection, "Count", 0);
    for (const int index : CountedSections(registry, count)) {
        Operator* profile = ReadProfile(registry, GetOperatorSectionName(index));
        if (!profile)
            continue;
        m_known.insert(profile->GetId());
        // Held here so that a profile the store refuses is freed.
        ResourceRef<Operator> held(profile);
        if (!Add(profile))
            Log("Settings.Error: Failed to add operator %s", profile->GetId().c_str());
    }
    if (m_defaultId.empty() || m_current)
        return;
    ResourceRef<Operator> profile = Find(m_defaultId);
    if (!profile)
        return;
    m_current = profile;
    GetSessionServices().SetStatus(profile->m_status);
}

void OperatorStore::Save(platform::Registry& registry) const
{
    // Sections are matched by the id they hold in the file as it is now, not by their
    // number: another instance may have put its own profiles into the numbers this one read,
    // and writing by number would put one login's values into another's section.
    const std::unique_ptr<const platform::Registry> current = registry.ReadCurrent();
    const std::uint32_t storedCount = current->GetDword(kOperatorsSection, "Count", 0);
    std::map<std::string, int, std::less<>> placed;
    std::set<int> kept;
    for (const int index : CountedSections(*current, storedCount)) {
        const std::string id = current->GetString(GetOperatorSectionName(index), "ID");
        if (id.empty())
            continue;
        if (Find(id)) {
            // A second section of the same id is not read back; it goes.
            if (placed.emplace(id, index).second)
                kept.insert(index);
        } else if (!m_known.contains(id)) {
            kept.insert(index); // another instance's profile
        }
    }
    int next = 0;
    for (const auto& [id, profile] : m_profiles) {
        if (placed.contains(id))
            continue;
        while (kept.contains(next))
            ++next;
        placed.emplace(id, next);
        kept.insert(next);
    }

    platform::Registry::DeferWrites batch(registry);
    registry.SetString(kOperatorsSection, "DefaultOperator", m_defaultId);
    registry.SetDword(kOperatorsSection, "Count",
                      kept.empty() ? 0u : static_cast<std::uint32_t>(*kept.rbegin() + 1));
    for (const auto& [id, profile] : m_profiles) {
        const std::string section = GetOperatorSectionName(placed.at(id));
        // A section taken over from nothing or from a profile gone keeps none of its values:
        // a value equal to this object's memory would not be written over the file's.
        if (current->GetString(section, "ID") != id)
            DeleteSection(registry, section);
        WriteProfile(registry, section, *profile);
        m_known.insert(id);
    }
    for (const std::string& section : AllSections(registry, *current)) {
        if (!kept.contains(SectionIndex(section)))
            DeleteSection(registry, section);
    }
}

void OperatorStore::ApplyEditedCopies(const Copies& copies, const Copies& loaded,
                                      platform::Registry& registry)
{
    for (const std::string& id : GetIds()) {
        const auto was = loaded.find(id);
        if (was == loaded.end() || !was->second)
            continue;
        const auto copy = copies.find(id);
        if (copy == copies.end() || !copy->second) {
            Remove(id, registry);
            continue;
        }
        ResourceRef<Operator> profile = Find(id);
        if (profile)
            MergeEdits(*profile, *copy->second, *was->second);
    }
}

OperatorStore& GetOperatorStore()
{
    static OperatorStore store;
    return store;
}

std::string GetCurrentOperatorId()
{
    const Operator* current = GetOperatorStore().GetCurrent();
    return current ? current->GetId() : std::string();
}

bool IsCurrentOperatorId(std::string_view id)
{
    return !id.empty() && EqualsIgnoringAsciiCase(id, GetCurrentOperatorId());
}

void AssignOperatorRef(Operator* profile, OperatorStore& store)
{
    store.m_current.Reset(profile);
}

} // namespace vexlo
